// Contexts: where words keep their values.
//
// A context maps words to value slots. Binding is static: a word cell holds
// its context's node and its index there, set when the word is made or
// bound, so reading or writing a bound word is an index into the values,
// never a look-up by name.
//
// A context is a node whose series is a block of exactly two cells:
//   cell 0  the context cell (type context!):
//     header  type 14; the kind in bits 11-12 (0 global, 1 function,
//             2 object); 0x400000 values on the argument stack; 0x1000000
//             the self cell holds the owning value; 0x10000 owner flag;
//             0x2000000 word 1 is the words block (kFewWordsFlag)
//     word 1  node of the word table: a kind-2 hash table whose data block
//             is the words block, one word! cell {15, this context, symbol,
//             value index} per word, found by the canonical id of its symbol;
//             or, with kFewWordsFlag, the node of the words block itself: a
//             context of up to kFewWords words has no table, its look-ups
//             compare the symbols of its words, and the word past that
//             number gives it its table, over the same words block
//     word 2  a context that owns its values: the node of the values
//             block, parallel to the words block. A context whose values
//             live on the argument stack: 0 while no call runs, else the
//             1-based argument-stack position of the running call's first
//             value (stack cell index + 1), which the evaluator sets and
//             restores; value i is i cells after it
//     word 3  an object's layout id, 0 while none is known
//             (context-layout.h)
//   cell 1  the self cell: unset! at creation; an object (error!, port!)
//           or a function stores its own value there
//
// In an object's words block a word cell may carry the changed flag 0x2000.
// An object whose context cell carries 0x800000 has values made at their
// first use (deferred-value.h).
//
// The global context (kind 0) gives every word ever loaded a slot. A case
// variant added to it by an exact look-up gets a word cell of its own whose
// value index is the existing spelling's, so foo and Foo share one value;
// its values block still gets a (never used) cell, so the blocks stay
// parallel. Everywhere else a word's position in the words block is its
// value index.
//
// The library's own values. At the end of the boot some global words get a
// second value: the cells the library was loaded with keep the value index
// they had, whose value is then the library's alone, while the word's entry
// (and so every word bound from now on: loaded, made, bound, found through
// `system/words`) names a new index holding a copy. A script that sets such
// a word changes the new value only. Each new value has an entry of its own
// at its position, so the two blocks stay parallel: the library entry,
// flagged kLibraryEntryFlag, which no look-up finds, carrying the word's
// symbol and, as value index, the library's index. Reflection over the
// global context skips library entries and reads each word's value through
// its entry.
//
// Rules for callers: cell pointers into a words or values block are valid
// until that block grows (adding a word) or the next safepoint; hold the
// context node and an index instead. Function contexts answer no values
// while no call runs: reading raises `not-in-context`, writing
// `not-defined`, and nothing ever reads a stale stack position.
#pragma once

#include <cstdint>

#include "runtime/stack.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::deferred {
[[gnu::noinline, gnu::cold]] Cell* value_after_making(Node ctx, uint32_t index);
}

namespace kov::context {

enum Kind : uint32_t { KIND_GLOBAL = 0, KIND_FUNCTION = 1, KIND_OBJECT = 2 };

constexpr uint32_t kKindShift = 11;
constexpr uint32_t kKindMask = 0x1800;
constexpr uint32_t kOnStackFlag = 0x400000;
constexpr uint32_t kSelfFlag = 0x1000000;
constexpr uint32_t kOwnerFlag = 0x10000;
constexpr uint32_t kChangedFlag = 0x2000;  // on a word cell of an object's words block
constexpr uint32_t kDeferredFlag = 0x800000;  // a value is still to be made (deferred-value.h)
constexpr uint32_t kLibraryEntryFlag = 0x4000;  // on an entry of the global words block (below)
constexpr uint32_t kFewWordsFlag = 0x2000000;  // word 1 names the words block: no word table

// The most words a context keeps without a word table. Most objects and
// functions have a few, and a table (its record, bucket flags and keys)
// took three of the six series of an object made by a constructor.
constexpr uint32_t kFewWords = 8;

constexpr uint32_t kGlobalSlots = 4000;

// Makes the global context and anchors it in the root block.
void init_global();
namespace detail {
extern Node g_global;  // read through global()
}
// The global context's node; one load, for the lexer's word maker.
inline Node global() { return detail::g_global; }

// ---- The record ---------------------------------------------------------

// The record is read on every word access, so these are inline: a node's
// buffer, then the cell.
inline Cell* cell_of(Node ctx) { return reinterpret_cast<Cell*>(memory::buffer_of(ctx)->head_ptr()); }
inline Cell* self_cell(Node ctx) { return cell_of(ctx) + 1; }
inline uint32_t kind(Node ctx) { return (cell_of(ctx)->header & kKindMask) >> kKindShift; }
inline bool on_stack(Node ctx) { return (cell_of(ctx)->header & kOnStackFlag) != 0; }
// The words block of a context cell: the context's own, or a copy of it
// kept elsewhere (a native keeps its spec's).
Node words_of(const Cell* context_cell);
inline Node words_block(Node ctx) { return words_of(cell_of(ctx)); }
uint32_t word_count(Node ctx);
// A context whose values are reachable now (owned, or a running call's).
inline bool has_values(Node ctx) { return cell_of(ctx)->data2 != 0; }
// The node of the values block of a context that owns its values.
inline Node values_node(Node ctx) { return cell_of(ctx)->data2; }

// Word 2 of a stack context as the evaluator saves and restores it.
inline uint32_t stack_position(Node ctx) { return cell_of(ctx)->data2; }
inline void set_stack_position(Node ctx, uint32_t position) { cell_of(ctx)->data2 = position; }
// Points a stack context's values at the first value of a running call.
inline void attach_stack_values(Node ctx, const Cell* first) {
    set_stack_position(ctx, stack::index_of(first) + 1);
}

// ---- Creation -------------------------------------------------------------

// A new context for `slots` words (0 counts as 1). With a prototype the
// word table is a copy of the prototype's: the same words at the same
// positions, the copied word cells still naming the prototype until the
// caller rebinds them. Owned values start as unset! cells (tail 0).
Node create(int64_t slots, bool on_stack, bool self, Node prototype, uint32_t kind);

// A new context owning its values whose words are the symbols, which
// differ from each other in any case, in order, each value unset!: what
// create and adding each word give, with no look-up.
Node create_with_words(const uint32_t* symbols, uint32_t n, bool self, uint32_t kind);

// A context for a function spec: every word!, get-word!, lit-word! and
// refinement! of the spec's whole series, in order, any case; strings,
// blocks and set-words are skipped. Owned values: one unset! per word.
Node make_from_spec(const Cell* spec, bool on_stack, bool self, uint32_t kind);

// ---- Look-up and adding -----------------------------------------------------

// The value index of the symbol, or -1.
int32_t find_symbol(Node ctx, uint32_t symbol, bool any_case);
// find_symbol in any case, the index `guess` tried first: a word bound to
// another object made by the same code finds its field where it was there,
// with no look-up.
int32_t find_symbol_near(Node ctx, uint32_t symbol, uint32_t guess);
// The index when found; -1 after appending a new word (no value), its index
// in *index.
int32_t find_or_add_symbol(Node ctx, uint32_t symbol, bool any_case, int32_t* index);
// Any case; a missing word is appended, with an unset! value when the
// context owns its values. Answers the index.
int32_t find_or_add_word(Node ctx, const Cell* word);
// Any case; the word's value becomes a copy of the value, the word added
// when missing.
void set_or_add(Node ctx, const Cell* word, const Cell* value);
// Adds the word with a copy of the value; null when the word (any case) is
// already there.
Cell* add_word_if_absent(Node ctx, const Cell* word, const Cell* value);
// Every set-word! of the block from its head goes through
// find_or_add_word; answers whether the context grew.
bool collect_set_words(Node ctx, Cell* block);

Cell* word_at(Node ctx, uint32_t n);
// Value n, or null for a stack context with no running call (or an index
// beyond the values). A word never reaches past its context's values, but
// an index is only data: one that would is refused rather than read. A
// value still to be made (kDeferredFlag, see deferred-value.h) is made
// first.
inline Cell* value_at(Node ctx, uint32_t n) {
    const Cell* c = cell_of(ctx);
    if (!c->data2) return nullptr;
    if (c->header & kOnStackFlag) {
        uint64_t at = uint64_t(c->data2 - 1) + n;
        return at < uint64_t(stack::g_args.end - stack::g_args.bottom) ? stack::g_args.bottom + at : nullptr;
    }
    // Only an object's own values wait to be made; out of line, so that
    // the readers that inline this keep no registers for the call.
    if (c->header & kDeferredFlag) [[unlikely]] return deferred::value_after_making(ctx, n);
    SeriesBuffer* b = memory::buffer_of(c->data2);
    return n < (b->capacity - b->head) / 16 ? reinterpret_cast<Cell*>(b->head_ptr()) + n : nullptr;
}
// value_at for the walker's short cuts, which read a word through its
// binding and take their general look-up when answered null: a value
// still to be made answers null here, so that the short cuts make no call
// (their code stays a leaf) and the general look-up makes it.
inline Cell* value_at_or_null(Node ctx, uint32_t n) {
    const Cell* c = cell_of(ctx);
    if (!c->data2) return nullptr;
    if (c->header & kOnStackFlag) {
        uint64_t at = uint64_t(c->data2 - 1) + n;
        return at < uint64_t(stack::g_args.end - stack::g_args.bottom) ? stack::g_args.bottom + at : nullptr;
    }
    if (c->header & kDeferredFlag) return nullptr;
    SeriesBuffer* b = memory::buffer_of(c->data2);
    return n < (b->capacity - b->head) / 16 ? reinterpret_cast<Cell*>(b->head_ptr()) + n : nullptr;
}
// Pushes a copy of value n; script `not-defined` with word n when no call runs.
Cell* push_value_at(Node ctx, uint32_t n);
// The word of the symbol in the context (exact), else the global word of
// the symbol. Valid until the next allocation.
const Cell* find_word(Node ctx, uint32_t symbol);
// The value of the symbol (any case) in the context; a stack context reads
// the global context instead. The shared none! when the symbol is absent.
const Cell* symbol_value(uint32_t symbol, Node ctx);
// Exact look-up in the global context, adding the word when missing; the
// value is copied to dest.
void get_global_value(uint32_t symbol, Cell* dest);
// The global value of the symbol, any case; the shared none! when absent.
const Cell* global_value_any_case(uint32_t symbol);
// The global word cell of the symbol (exact or any case), added when
// missing. With any_case and copy_variant, a word found under another
// spelling is copied to the root block carrying the asked symbol, so that
// spelling keeps its own name while sharing the value.
Cell* add_global_word(uint32_t symbol, bool any_case, bool copy_variant);
// Clears the changed flag of every word.
void clear_changed(Node ctx);

// ---- The library's own values (see the header note) ---------------------------

// Whether entry n of the context's words block is a library entry.
inline bool library_entry(Node ctx, uint32_t n);
// Gives every global word (any spelling of it) whose value `own` chooses a
// value of the library's own; answers how many. Run once, at the end of
// the boot.
uint32_t split_library_values(bool (*own)(const Cell* value));
// The value the library's code reads for the global word of the symbol
// (any case): its own when it has one, else the word's value; null when
// the context has no such word.
const Cell* library_value(uint32_t symbol);
// The index the library's code reads for value index n of the context: the
// library's own value's when the global word has one, else n.
inline uint32_t library_index(Node ctx, uint32_t n);
// The value index of entry n of the words block: position n, but for the
// global context, whose entries name their index (a case variant shares
// its spelling's, a word the library holds a value of its own for has
// moved on).
inline uint32_t value_index(Node ctx, uint32_t n);

// ---- Binding ------------------------------------------------------------------

// Any case: a word found in the context is rebound to it; otherwise the
// word is left as it was. Answers the index or -1.
int32_t bind_word(Node ctx, Cell* word);
// Binds the block's words in place, descending into blocks, parens, paths
// and hash!; issues are left alone. With self, the word `self` is bound to
// the context with index -1 (it reads the self cell). Guarded by the cycle
// stack: a block inside itself is bound once; nesting of 1,000 levels
// raises internal `too-deep` with the cycle stack emptied.
Cell* bind_block(Cell* block, Node ctx, bool self);

void init();

inline bool library_entry(Node ctx, uint32_t n) {
    return kind(ctx) == KIND_GLOBAL && (word_at(ctx, n)->header & kLibraryEntryFlag) != 0;
}

inline uint32_t library_index(Node ctx, uint32_t n) { return library_entry(ctx, n) ? word_at(ctx, n)->data3 : n; }

inline uint32_t value_index(Node ctx, uint32_t n) { return kind(ctx) == KIND_GLOBAL ? word_at(ctx, n)->data3 : n; }

}  // namespace kov::context
