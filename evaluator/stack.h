// The evaluator's two stacks.
//
// The argument stack is an array of cells on which arguments are pushed and
// results returned. Each call has an arguments base: the cell at the base is
// the call's result slot and also its first argument; argument i is i cells
// above it; `top` is the next free cell. Natives and actions read their
// arguments from the base and leave their result in the result slot.
//
// The frame stack holds one record per call, loop, try and catch, marking
// where it began. Pushing a frame sets the arguments base to the current top,
// so the new call's arguments start there; unwinding restores the caller's.
//
// Both stacks live in fixed buffers (they never move), anchored in the root
// block, so raw cell pointers into the argument stack stay valid. Cells above
// `top` are stale and never read as live.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::stack {

constexpr uint32_t kArgumentCells = 20000;
constexpr uint32_t kFrameCapacity = 12000;

enum FrameType : uint32_t {
    FRAME_FUNCTION       = 0x01,
    FRAME_NATIVE         = 0x02,
    FRAME_FUNCTION_BODY  = 0x12,
    FRAME_TRY            = 0x04,
    FRAME_TRY_ALL        = 0x05,
    FRAME_CATCH          = 0x06,
    FRAME_LOOP           = 0x08,
    FRAME_INTERP_FUNCTION = 0x81,
    FRAME_INTERP_NATIVE  = 0x82,
    FRAME_INTERP_BLOCK   = 0x87,
};

constexpr uint32_t kFrameBodyFlag = 0x10000000;
constexpr uint32_t kFrameInterpFlag = 0x80000000;

struct Frame {
    uint32_t header;          // symbol id in bits 0-23, frame type in bits 24-31
    uint32_t saved_arguments; // the caller's arguments base, as a cell index from the bottom
    Node word_context;        // context of the word naming the call
    Node function_context;    // a function frame's context, else 0
    uint32_t saved_values;    // the function context's values position when pushed
    uint32_t type() const { return (header >> 24) & 0xFF; }
    uint32_t symbol() const { return header & 0xFFFFFF; }
};

struct ArgStack {
    Cell* bottom;
    Cell* arguments;  // current call's arguments base; its first cell is the result slot
    Cell* top;        // next free cell
    Cell* end;
};

extern ArgStack g_args;

void init();
void free_all();

// Cells pushed past the end raise internal `stack-overflow`.
Cell* push_slot();
inline Cell* push(const Cell* value) {
    Cell v = *value;  // the value may live in the cell about to be reused
    Cell* c = push_slot();
    *c = v;
    return c;
}
void pop(uint32_t n);
// The last pushed cell, or the bottom when nothing is pushed.
inline Cell* top() { return g_args.top > g_args.bottom ? g_args.top - 1 : g_args.bottom; }

inline Cell* arguments() { return g_args.arguments; }
inline Cell* result_slot() { return g_args.arguments; }
inline Cell* arg(uint32_t i) { return g_args.arguments + i; }

// top := arguments base (drops everything of the current call); answers it.
Cell* reset();
// top := arguments base + 1 (keeps only the result slot); answers the base.
Cell* keep();
void set_last(const Cell* value);
void set_result(const Cell* value);

// Frames.
void mark(uint32_t symbol, Node word_context, uint32_t type_bits);
inline void mark_native(uint32_t symbol) { mark(symbol, 0, FRAME_NATIVE); }
void unwind();
void unwind_last();
void revert();
Frame* top_frame();
uint32_t frame_depth();

// For the collector: calls `mark_context` with every context node a call
// frame holds (the naming word's context, a function frame's context).
void mark_frames(void (*mark_context)(Node node));

// Unsets every cell of the argument stack above top (stale cells stay
// harmless for the collector) and empties both stacks.
void reset_all();

}  // namespace kov::stack
