/*
 * Keeps the argument stack and the frame stack in two buffers that init allocates and anchors in
 * the root block. A mark saves the caller's arguments base in a frame record and starts a new base
 * at top; unwind, unwind_last and revert each pop one record and differ in what they leave of the
 * call's cells. Marks and pops must therefore pair up, innermost first.
 */
#include "evaluator/stack.h"

#include "runtime/error.h"
#include "runtime/root.h"

namespace kov::stack {

ArgStack g_args;

namespace {

Frame* g_frames_bottom = nullptr;
Frame* g_frames_top = nullptr;
Frame* g_frames_end = nullptr;

[[noreturn]] void overflow() {
    // Leave room for raising the error itself.
    g_args.top = g_args.top - 5 < g_args.bottom ? g_args.bottom : g_args.top - 5;
    error::fire(err::internal::stack_overflow);
}

}  // namespace

void init() {
    Node args = memory::alloc_fixed_series(kArgumentCells, 16);
    SeriesBuffer* b = memory::buffer_of(args);
    Cell anchor;
    cell::make(&anchor, TYPE_BLOCK, 0, args);
    root::append(&anchor);
    g_args.bottom = g_args.arguments = g_args.top = reinterpret_cast<Cell*>(b->data());
    g_args.end = g_args.bottom + b->capacity / 16;
    for (Cell* c = g_args.bottom; c < g_args.end; c++) cell::make(c, TYPE_UNSET);

    // The frame records live in a root series of 15,000 cells used as raw memory.
    Node frames = memory::alloc_fixed_series(15000, 16);
    // The series must hold kFrameCapacity records: at 20 bytes a Frame, 12,000 take 240,000 bytes,
    // exactly 15,000 cells of 16. A larger Frame or capacity needs a larger series.
    SeriesBuffer* fb = memory::buffer_of(frames);
    cell::make(&anchor, TYPE_BINARY, 0, frames);
    root::append(&anchor);
    g_frames_bottom = g_frames_top = reinterpret_cast<Frame*>(fb->data());
    g_frames_end = g_frames_bottom + kFrameCapacity;
}

void free_all() {
    g_args = {};
    g_frames_bottom = g_frames_top = g_frames_end = nullptr;
}

Cell* push_slot() {
    Cell* c = g_args.top;
    // The last cell is not handed out: of 100 cells, a push at cell 99 raises the error.
    if (c + 1 >= g_args.end) {
        g_args.top = c + 1;
        overflow();
    }
    g_args.top = c + 1;
    return c;
}

void pop(uint32_t n) {
    // The limit is the bottom of the whole stack, not the current call's base, so a caller must
    // not pop more than it pushed.
    g_args.top = uint32_t(g_args.top - g_args.bottom) < n ? g_args.bottom : g_args.top - n;
}

Cell* reset() {
    g_args.top = g_args.arguments;
    return g_args.arguments;
}

Cell* keep() {
    g_args.top = g_args.arguments + 1;
    return g_args.arguments;
}

// Leaves top alone, so cells above the base stay live, where set_result drops them.
void set_last(const Cell* value) { cell::copy(value, g_args.arguments); }

void set_result(const Cell* value) {
    cell::copy(value, g_args.arguments);
    g_args.top = g_args.arguments + 1;
}

// With base 10 and top 13, the record saves 10 and the new base is 13.
void mark(uint32_t symbol, Node word_context, uint32_t type_bits) {
    if (g_frames_top >= g_frames_end) overflow();
    *g_frames_top++ = Frame{(symbol & 0xFFFFFF) | (type_bits << 24),
                            uint32_t(g_args.arguments - g_args.bottom), word_context, 0, 0};
    g_args.arguments = g_args.top;
}

void unwind() {
    Frame* f = --g_frames_top;
    // Top is set from the callee's base before that base is replaced: the result stays as the
    // caller's last pushed cell.
    g_args.top = g_args.arguments + 1;
    g_args.arguments = g_args.bottom + f->saved_arguments;
}

void unwind_last() {
    // Taken before the unwind, which moves the base back to the caller's.
    Cell* result = g_args.arguments;
    unwind();
    cell::copy(result, g_args.arguments);
}

void revert() {
    Frame* f = --g_frames_top;
    g_args.top = g_args.arguments;  // the frame's own base: nothing of the call stays
    g_args.arguments = g_args.bottom + f->saved_arguments;
}

Frame* top_frame() { return g_frames_top > g_frames_bottom ? g_frames_top - 1 : nullptr; }

uint32_t frame_depth() { return uint32_t(g_frames_top - g_frames_bottom); }

void mark_frames(void (*mark_context)(Node node)) {
    for (Frame* f = g_frames_bottom; f < g_frames_top; f++) {
        if (f->word_context) mark_context(f->word_context);
        if (f->function_context) mark_context(f->function_context);
    }
}

void reset_all() {
    g_args.arguments = g_args.top = g_args.bottom;
    g_frames_top = g_frames_bottom;
}

}  // namespace kov::stack
