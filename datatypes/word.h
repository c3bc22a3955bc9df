// The word family: word!, set-word!, lit-word!, get-word!, refinement! (and
// issue!, which shares the cell).
//
// A word cell carries its binding, fixed when the word is made or bound:
//   word 0  header: type 15-20, the usual flags (0x40000000 new line)
//   word 1  node of the context the word is bound to (the global context
//           for words made from text; 0 for the unbound refinements of
//           start-up)
//   word 2  symbol id: the exact spelling the word was made from
//   word 3  index of the word's value in that context, -1 while not
//           resolved (setting the word resolves it or adds the word); the
//           word `self` bound by a self binding keeps -1 and reads the
//           context's self cell
//
// Getting and setting a word is an index into its context's values. Words
// made from text are bound to the global context at once, so every word
// ever loaded has a global slot. Equality under `=` compares canonical
// symbol ids, so foo, Foo and FOO are equal but not `==`.
//
// Rules for callers: a word cell inside a words block or values block is
// valid until that block grows; `load` and `load_symbol` answer a root
// copy (valid for the whole run) while the start-up flag is set, else the
// global words block's own cell, which the caller copies before the next
// allocation.
#pragma once

#include <cstdint>

#include "datatypes/context.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::word {

constexpr uint32_t kUnresolved = 0xFFFFFFFF;

// Types 15-20: word!, set-word!, lit-word!, get-word!, refinement!, issue!.
bool any_word_type(uint32_t type);

// ---- Constructors ---------------------------------------------------------

// The cell becomes a global word! of the symbol (its flags kept), the
// word added (any case) to the global context when missing.
Cell* make_at(uint32_t symbol, Cell* c);
Cell* make_in(uint32_t symbol, const Cell* block);
Cell* push_symbol(uint32_t symbol);
Cell* make_result(uint32_t symbol);

// The global word of the text (interned exactly; a case variant shares the
// existing value). See the header note on what the answer points into.
Cell* load(const char* text);
// The same for a symbol id, with an exact look-up.
Cell* load_symbol(uint32_t symbol);
// Appends a global word of the text (exact intern) to the block.
Cell* load_in(const char* text, const Cell* block, uint32_t type = TYPE_WORD);
// `load` retyped: a root copy at start-up, else a pushed copy.
Cell* load_as(const char* text, uint32_t type);

// A global word! of the text by value, for error arguments; none! while
// the symbol table does not exist yet.
Cell named(const char* text);

// Pushes a copy of any cell; with a type, the copy is retyped (flags kept).
Cell* push(const Cell* c, uint32_t type = 0);
// Pushes a copy of word n of the context, retyped when a type is given.
Cell* push_at(Node ctx, uint32_t n, uint32_t type = 0);
Cell* cell_at(Node ctx, uint32_t n);
Cell* root_copy(const Cell* c);
Cell* symbol_entry(const Cell* word);

// Pushes a new string! holding a copy of the word's name.
Cell* push_name(const Cell* word);

// What the whole name lexes as when scanned as one value: its datatype id,
// or 0 when the name is not exactly one value.
int lex_name(const Cell* word);

// The word names `any-type!` (canonical symbols compared).
bool any_type_q(const Cell* word);

// ---- The cell's binding ----------------------------------------------------

// The node of the context the word is bound to (0 while unbound).
inline Node context_of(const Cell* word) { return word->data1; }
// The symbol id of the exact spelling the word was made from.
inline uint32_t symbol_of(const Cell* word) { return word->data2; }
// The index of the word's value in its context, kUnresolved while not resolved.
inline uint32_t index_of(const Cell* word) { return word->data3; }
// Binds the word to value n of the context, its symbol kept.
inline void bind_to(Cell* word, Node ctx, uint32_t n) {
    word->data1 = ctx;
    word->data3 = n;
}

// ---- Get and set ----------------------------------------------------------

// The value cell of the word in the context. An unresolved word that is
// not `self` raises script `no-value`; a context with no values now (a
// function not running) raises `not-in-context`. Valid until the next
// allocation.
Cell* value_in(const Cell* word, Node ctx);
// The word's value in its own context. A resolved word whose context has
// its values now is read inline; the rest (self, errors) goes through
// value_in.
inline Cell* get_value(const Cell* word) {
    if (index_of(word) != kUnresolved && context_of(word)) {
        if (Cell* v = context::value_at(context_of(word), index_of(word))) return v;
    }
    return value_in(word, context_of(word));
}
// Writes the value; an unresolved word is resolved or added first, and the
// word cell records the index. A context with no values raises
// `not-defined`. In an object context the word gets the changed flag, and
// with notify an owning object's `on-change*` is told.
Cell* set_value_in(Cell* word, const Cell* value, Node ctx, bool notify);
Cell* set_value(Cell* word, const Cell* value);
// Pushes the value; an unset! value raises `no-value` (after the push).
Cell* push_value(const Cell* word);
Cell* push_value_any(const Cell* word);
void set_integer(Cell* word, int32_t n);

// The set-word step: argument 0 the word, argument 1 the value, which goes
// to the result slot. With check, an unset! value raises `need-value`.
void set_from_arguments(bool check = true);
// The value of argument 0's word into the result slot.
void get_to_result();
// Copies the result slot to the cell; an unset! result raises `need-value`.
void store_result(Cell* destination);

// The cell after the first word!, set-word!, lit-word! or get-word! of the
// block (from its head) whose symbol is the word's: by canonical id unless
// exact. The shared none! when absent or last. Paths select with it.
const Cell* select_word(const Cell* blk, const Cell* word, bool exact);

// ---- Actions ----------------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int type);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
// Appends the name, then answers the budget less its length.
int append_name(const Cell* value, Cell* buffer, int part);
int compare(Cell* value1, Cell* value2, int op);
void index_q();

// Forgets the value indexes the lexer's word maker remembers for
// spellings, after the global context gave words new ones.
void forget_spellings();

void init();

}  // namespace kov::word
