// The decoded form of a block: what the walker finds out about each of a
// block's expressions, found once and kept beside the block.
//
// The walker pays at every pass for things a block that does not change
// answers the same way each time: the type dispatch of the first cell, the
// kind of the value a word names, whether the arguments of a call are
// single cells. A block entered a second time (at the same index) is
// decoded: one entry per expression the walker would start at a statement,
// with its kind, the cells it was decoded from and a copy of them. The
// statement loop (interpreter.cpp) then starts each statement from its
// entry instead of the generic step.
//
// Nothing is stored in the block, and nothing of a running block is ever
// rewritten. An entry is trusted only while the block's live cells of its
// range are the same 16 bytes as its copy, compared at every use: any edit
// of the block by any path (a raw write into the buffer included) makes
// the statement walk from there. An entry holds no address: the values of
// its words are read at every use and tested as the walker tests them (a
// word rebound to another function, native or operator takes the general
// call at once), so no layout epoch guards it either.
//
// The forms are kept in a small table keyed by the block's node and index.
// The table is not a root and its copies are never used as values: a
// block the collector frees leaves a form that no live block matches, and
// a node given to another block is told apart by its cells. A slot given to
// another block changes its stamp, which a statement loop still running
// over the old entries tests before each statement.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluator/interpreter-internal.h"
#include "runtime/cell.h"

namespace kov::interpreter::decoded {

// Only the kinds that save more than their guard costs get an entry: a
// statement that is a value or a word read walks as fast as an entry
// would run it.
enum Kind : uint8_t {
    KIND_CALL,     // a word naming a lean function, each argument one cell at hand
    KIND_CONTROL,  // if, unless or either: a condition of 1 or 3 cells, then literal blocks
};

struct Entry {
    uint32_t start;   // index of the expression's first cell in the block
    uint32_t copy;    // index of its first cell in the form's copy
    uint16_t length;  // cells decoded and guarded
    uint8_t kind;     // Kind
    uint8_t detail;   // a call's argument count; a control native's condition cells
    uint32_t slot;    // a control native's slot
};

struct Form {
    Node node = 0;       // the key: the block's node (0 for a free slot)
    uint32_t index = 0;  // and the index the block value starts at
    uint32_t stamp = 0;  // changes when the slot is given to another block
    bool decoded = false;  // false until the block's second entry
    std::vector<Entry> entries;  // by start
    std::vector<Cell> copy;      // the entries' cells as they were decoded
};

// The most cells of a block decoded (from its index): the rest walks.
constexpr uint32_t kMaxCells = 512;

// The walker's statement loop uses the forms unless this is cleared (only
// tests and bench/ clear it, to compare the two with every other fast
// path on).
extern bool g_on;

constexpr uint32_t kFormBits = 8;
extern Form g_forms[1u << kFormBits];

inline Form& slot_of(Node node, uint32_t index) {
    return g_forms[((node + index * 0x9E3779B1u) * 0x9E3779B1u) >> (32 - kFormBits)];
}

// What form_of does when the slot holds no decoded form of the block: a
// first entry claims the slot, a second decodes the block.
Form* claim_or_decode(Form& form, const Cursor& at);

// The form of the block at the cursor (synced, at the block value's
// index), or null when it has none to use: not decoded yet, or with no
// entry worth using (a block of plain values and reads walks as fast).
inline Form* form_of(const Cursor& at) {
    Form& form = slot_of(at.node, at.index);
    if (form.node != at.node || form.index != at.index || !form.decoded) [[unlikely]] {
        return claim_or_decode(form, at);
    }
    return form.entries.empty() ? nullptr : &form;
}

// Whether the block's live cells of the entry's range are its copy.
inline bool unchanged(const Form& form, const Entry& e, const Cursor& at) {
    if (e.start + e.length > at.count) return false;
    const uint64_t* live = reinterpret_cast<const uint64_t*>(at.cells + e.start);
    const uint64_t* copy = reinterpret_cast<const uint64_t*>(form.copy.data() + e.copy);
    uint64_t diff = 0;
    for (uint32_t k = 0; k < 2u * e.length; k++) diff |= live[k] ^ copy[k];
    return diff == 0;
}

// Whether a cell is an operand the walker's step would push as it stands
// without running anything: a value that pushes itself, or a word whose
// value is set and not callable.
inline bool operand_at_hand(const Cell* c) {
    if (pushes_itself(cell::type(c))) return true;
    if (cell::type(c) != TYPE_WORD) return false;
    const Cell* v = word_value(c);
    return v && pushed_as_is(cell::type(v));
}

// Whether the n cells from `from` are n arguments of one cell each, as
// the walker would take them now: each an operand at hand, none followed
// by a word whose value is an op! (it would take the operand as its left
// one). Reads only.
inline bool simple_operands(const Cell* cells, uint32_t count, uint32_t from, uint32_t n) {
    for (uint32_t k = from; k < from + n; k++) {
        if (!operand_at_hand(cells + k)) return false;
        if (k + 1 < count && operator_of(cells + k + 1)) return false;
    }
    return true;
}

}  // namespace kov::interpreter::decoded
