// block!: the language's universal container, and the runtime's interface
// to it.
//
// A block value is a series cell (head index in cells in word 1, the node of
// a 16-byte-unit series in word 2; word 3 unused, except that a hash! keeps
// its index table there). paren! is a block that evaluates when met; the
// path family and hash! are built on the same actions. "Block-like" below
// means any of these: only such a value is spread into its cells by
// append, insert and change without /only.
//
// Rules every caller keeps:
// - Cell pointers into a block are valid until that block grows (the
//   expanding routines here answer the cell at its new place) or until the
//   next safepoint. Never hold one across a call into language code.
// - An index may lie past the tail after another value shortened the block.
//   `head_cell` repairs it; the editing actions repair it before they read.
// - Constructors may allocate; a value being built must be reachable (on
//   the argument stack, in a rooted cell) before the next safepoint.
//
// Walks into nested blocks (form, mold, compare, deep copy) go through the
// cycle stack, so a block that holds itself stays finite.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::block {

// ---- Constructors ------------------------------------------------------

// The cell becomes a block! (its flags kept) at index 0 over a new series
// of `capacity` cells; a capacity below 1 gives 1, so the block can grow.
Cell* make_at(Cell* c, int64_t capacity);
// A block! with a whole fresh header: a fixed series (never moves) with
// `fixed`, else a movable one whose every cell is preset to unset!.
Cell* make_at_pinnable(Cell* c, int64_t capacity, bool fixed);
// A new block appended to the parent block, or to the root block when the
// parent is null; answers the new cell.
Cell* make_in(const Cell* parent, int64_t capacity);
Cell* make_pinned_in(const Cell* parent, int64_t capacity);
// Pushes a copy of the value on the argument stack.
Cell* push(const Cell* value);
// Pushes a new empty block.
Cell* push_new(int64_t capacity);
// Pushes a new block of copies of the cells from the index to the tail,
// typed as the source (its other header bits cleared). With deep, nested
// block! cells are cloned too, and with paths_too also paren! and path
// cells; each clone keeps the header of the cell it replaces. A block that
// holds itself raises internal `no-cycle`.
Cell* clone(const Cell* source, bool deep, bool paths_too);

// ---- Cell-level operations ---------------------------------------------

// Cells from the index to the tail; negative when the index is past it.
int32_t cell_count(const Cell* blk);
// The index cell; an index past the tail is first set to the tail.
Cell* head_cell(Cell* blk);
Cell* tail_cell(const Cell* blk);
// The index cell is exactly the tail.
bool at_tail(const Cell* blk);
// Index + 1 unless that passes the tail; answers whether it is then at the tail.
bool advance_head(Cell* blk);
// Cell n counted from the buffer head, not from the index. Inline: spec
// checks and walkers call it per cell.
inline Cell* cell_at(const Cell* blk, uint32_t n) { return reinterpret_cast<Cell*>(buffer(blk)->head_ptr()) + n; }
// Cell i counted from the index: the caller keeps i below cell_count.
inline Cell* item_at(const Cell* blk, uint32_t i) { return cell_at(blk, blk->data1 + i); }
void truncate_at(const Cell* blk, uint32_t n);
void truncate_at_head(const Cell* blk);
// Sets a buffer flag on the block's series and on every series reachable
// through its cells and those of nested blocks and maps (each once; a
// series already carrying the flag is not entered again). Allocates nothing.
void set_flag_deep(const Cell* blk, uint32_t flag);
// Appends a copy of the value (which may be a cell of this block); answers
// the new cell.
Cell* append_copy(const Cell* blk, const Cell* value);
// Appends copies of the other block's cells from its index to its tail.
void append_block(const Cell* blk, const Cell* other);
// Inserts a copy of the value at the index (at the buffer head with
// at_start), growing to twice the need; with advance the index moves past it.
void insert_value(Cell* blk, const Cell* value, bool advance, bool at_start);
// Inserts the source's cells at the index, in order, the index moving past them.
void insert_block(Cell* blk, const Cell* source);
// The cell after the first cell from the index equal to the value (find
// equality); a none cell when absent or when the match is the last cell.
const Cell* select_value(const Cell* blk, const Cell* value);
// Removes the first cell equal to the value, from the index or the head.
void remove_value(Cell* blk, const Cell* value, bool from_start);
// Replaces every step-th cell from first to end whose type is in `types`
// (a typeset! or a datatype!) and that holds a series, bitset!, object!,
// error! or map! by a copy of itself, deep when asked.
void copy_typed_values(Cell* first, Cell* end, uint32_t step, bool deep, const Cell* types);

// Whether a type is in a typeset! or equals a datatype! value.
bool types_match(const Cell* types, uint32_t type);

// ---- Hooks filled by later datatypes -----------------------------------

// Builds a block from a value of another kind (a string through the lexer,
// an object's or a map's body, a vector's elements, a typeset's types) into
// `result`. Without one, such a conversion raises internal `not-done`.
using Conversion = Cell* (*)(Cell* result, const Cell* spec);
void set_conversion(uint32_t spec_type, Conversion conversion);

// The value after a word in a block, matched by symbol (paths use it).
// Until words install it, a word element is selected like any value.
using WordSelect = const Cell* (*)(const Cell* blk, const Cell* word, bool exact);
void set_word_select(WordSelect select);

// ---- Actions -----------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int type);
Cell* to(Cell* proto, Cell* spec, int type);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
// The mold of block! and paren!, with their brackets.
int mold_with(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent,
              const char* open, const char* close);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify);
int compare(Cell* value1, Cell* value2, int op);
void append(Cell* series, Cell* value, int part, bool only, int dup, bool append);
void change(Cell* series, Cell* value, int part, bool only, int dup);
Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
           Cell* skip, bool last, bool reverse, bool tail, bool match);
Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse);
Cell* put(Cell* series, Cell* key, Cell* value, bool case_);
Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all, bool reverse, bool stable);
void swap(Cell* series1, Cell* series2);
Cell* take(Cell* series, Cell* part, bool deep, bool last);
void trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with);

// The set operations on blocks: code 8 unique, 9 union, 10 intersect,
// 11 exclude, 12 difference. set1 is replaced by the result; set2 is
// unused by unique.
enum SetOp : int { SET_UNIQUE = 8, SET_UNION, SET_INTERSECT, SET_EXCLUDE, SET_DIFFERENCE };
Cell* set_op(Cell* set1, Cell* set2, bool case_, Cell* skip, int op);
// The same with the sets in argument cells 0 and 1 of the current call.
Cell* set_op(bool case_, Cell* skip, int op);

void init();

}  // namespace kov::block
