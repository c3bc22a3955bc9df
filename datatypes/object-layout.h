// What `make` of an object learns from a spec block and keeps for the next
// `make` of the same block.
//
// A constructor function makes its objects from one spec block, over and
// over: `make object! [x: a y: b]`. Each time, the block's set-words are
// collected into the new context (a look-up and an add per field), the
// block is bound to it (a look-up per word) and the finished object looks
// for its change handlers (two look-ups that miss). All of that depends
// only on the types and symbols of the block's cells from its head: the
// fields are its set-words, and a word is bound to the field of its
// symbol. So the first `make` of a block records them, with the types and
// symbols they came from, and a later `make` of a block whose cells still
// have those types and symbols makes the fields and binds the words from
// the record.
//
// A record is kept by the block's node and head index and holds no
// pointer: whether it serves is decided by comparing the cells, so a block
// edited since, or a node given to another block, is simply compared. The
// binding is taken from the record only for a block with no block, paren,
// path or hash! among its cells (binding descends into those, and what
// they hold is not compared); such a block gets its fields from the record
// and its binding from the general walk.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::object_layout {

constexpr uint32_t kMaxCells = 48;
constexpr uint32_t kMaxFields = 16;
constexpr uint32_t kLeftAlone = 0xFFFFFFFE;  // a cell the binding does not touch

struct Layout {
    Node series;                   // the spec block's node, 0 for a free record
    uint32_t head;                 // its head index
    uint32_t cells;                // cells from the head to the tail
    uint32_t fields;               // distinct set-words in any case: the fields
    bool flat;                     // no cell the binding descends into
    bool handlers;                 // a field is named `on-change*` or `on-deep-change*`
    uint32_t shape;                // the fields' interned layout (context-layout.h), 0 for none
    uint8_t types[kMaxCells];      // the type of each cell
    uint32_t symbols[kMaxCells];   // the symbol of each word cell, else 0
    uint32_t bound[kMaxCells];     // the index each cell is bound to (-1 for self), or kLeftAlone
    uint32_t field_symbols[kMaxFields];
};

// The record of the spec block (its head repaired) when its cells still
// have the types and symbols recorded, else null.
const Layout* find(const Cell* spec);

// Records the spec block, just collected into the new context `ctx` (which
// had no words before) and bound to it, for the next `make` of the block.
void note(const Cell* spec, Node ctx);

// A new object's context holding the layout's fields, unset!: what
// collecting the spec's set-words into an empty context gives. Its record
// names the fields' interned layout from the start (the same symbols in
// the same order give the same one), so that the readers that cache a
// field by layout hit on the object from its first use.
Node make_context(const Layout& layout);

// Binds the spec block's words to the context made for it, as binding the
// block with `self` does.
void bind(const Layout& layout, Node ctx, const Cell* spec);

// Records are kept and used only while the switch start-up points this at
// (the evaluator's fast-path switch) is on, so that with it off every make
// takes the general path, the reference the records are held to.
void follow_switch(const bool* on);

void init();

}  // namespace kov::object_layout
