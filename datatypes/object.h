// object!: named fields in a context of their own, with a class id and the
// record of its change handlers. error! and port! are objects under other
// type ids and share everything here.
//
// An object cell:
//   word 0  header: type 32 (34 error!, 48 port!)
//   word 1  node of the object's context (kind 2, values owned, self flag);
//           the context's self cell holds a copy of the object cell, so the
//           context always leads back to its object
//   word 2  class id (signed): objects of one shape share it; new shapes
//           take ids from a counter above 1,000,000; errors have 1
//   word 3  node of the handlers record, 0 when the object has neither an
//           `on-change*` nor an `on-deep-change*` field
//
// Field i is word i of the context's words block and value i of its values
// block; the values block's tail is kept at the word count. A field's word
// carries the changed flag (0x2000) once the field has been set.
//
// The handlers record is a block of two pair!-typed cells, 0 for
// `on-change*` and 1 for `on-deep-change*`: word 2 holds the handler's
// field index << 16 | the frame cells of its /local part (index -1 when
// absent), word 3 the node of the spec that count was taken from; a handler
// replaced by one with another spec has its count recomputed before the
// next call.
//
// Calling a handler is a safepoint: the handler may change any field and
// any series. Code that notifies keeps what it needs in gc::Roots and
// re-reads positions afterwards. A handler's error reaches the code that
// made the change; the field keeps its new value.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::object {

constexpr int32_t kFirstClassId = 1000000;
constexpr int32_t kErrorClassId = 1;

bool object_type(uint32_t type);  // object!, error! or port!

// ---- Constructors and fields -------------------------------------------------

// The cell becomes an empty object with room for `slots` fields.
Cell* make_at(Cell* c, int64_t slots);
// Pushes an object of the context (stored as the context's self).
Cell* push(Node ctx, int32_t class_id);

inline Node context_of(const Cell* obj) { return obj->data1; }
// The value of the field (any case), or the shared none!.
Cell* select_field(const Cell* obj, const Cell* word);
int32_t field_index(const Cell* obj, const Cell* word);
int32_t field_index_of_symbol(Node ctx, uint32_t symbol);
uint32_t field_count(const Cell* obj);
Cell* first_word(const Cell* obj);
Cell* values_head(const Cell* obj);
// The word of the field whose value cell is `value`, or null.
Cell* word_of_value(const Cell* obj, const Cell* value);
bool is_class_q(const Cell* word, int32_t class_id);
bool field_of_class_q(Node ctx, uint32_t n, int32_t class_id);
int32_t next_class_id();

// Keeps the values block's tail at the word count (cells past it unset!).
void sync_values(Node ctx);

// ---- Making and copying ----------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int type);
Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
Cell* copy_into(const Cell* source, Cell* target, bool deep, const Cell* types, bool new_handlers);
// Replaces the function in the cell by a copy whose body sees the object's
// fields. Script `bad-func-def` for a function without body.
void rebind_method(Cell* fn, Node object_ctx);
void inherit_values(Node source, Node target, bool copy_others);
bool extend_from(Node target, Node source);
void copy_matching_values(Node source, Node target);
// The `construct` native: pushes the new object.
Cell* construct(const Cell* spec, const Cell* proto, bool only);
bool construct_fields(Node ctx, const Cell* spec, bool only);

// ---- Change handlers ------------------------------------------------------------

Node make_handlers(Node spec1, Node spec2, int32_t index1, int32_t count1, int32_t index2, int32_t count2);
Node handlers_of(Node ctx);
// Rebuilds the record of the object (in place) and stores it as its
// context's self; an `on-deep-change*` handler makes it own its series.
void refresh_handlers(Cell* obj);
bool deep_handler_q(const Cell* obj);
// Field indexes of the two handlers (-1 when absent), from the record.
int32_t handler_index(const Cell* obj, int which);

// Whether `make` is running the spec of the object with this context: its
// assignments then call no `on-change*`.
bool being_made(Node ctx);
void call_on_change(const Cell* obj, const Cell* word, const Cell* old_value, const Cell* new_value);
void call_on_deep_change(const Cell* owner, const Cell* field_word, const Cell* target, const Cell* action_word,
                         const Cell* new_value, int32_t index, int32_t part);

// The `set` native on an object.
void set_from(const Cell* obj, const Cell* value, bool any, bool only, bool some);

// ---- Actions -------------------------------------------------------------------------

void reflect(Cell* value, int field_symbol);
// The body reflection: each field as a set-word (on a new line) and its
// value, words and paths as their literal forms.
Cell body_of(const Cell* obj);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
int mold_fields(const Cell* obj, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part,
                bool indent, int level, bool mold);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify);
int compare(Cell* value1, Cell* value2, int op);
Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse);
Cell* put(Cell* series, Cell* key, Cell* value, bool case_);
void modify(Cell* target, Cell* field, Cell* value, bool case_);

void init();

}  // namespace kov::object
