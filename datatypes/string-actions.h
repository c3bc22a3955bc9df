// The action functions of string! and the text helpers built on them.
//
// The whole string family (file!, url!, tag!, email!, ref!) and, for
// search and sort, binary! and vector! share these entries through
// inheritance, so each looks at the type of the value it receives where
// the families differ.
//
// Answers: `find`, `select`, `make` and `to` write their answer
// into their first argument cell (the call's result slot) and return it.
//
// Text comparison folds each code point toward upper case
// (runtime/case-folding.h) unless the code is strict (2) or the sort is
// case-sensitive (8); char! never folds.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::string {

// ---- Row entries ----------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int type);
Cell* to(Cell* proto, Cell* spec, int type);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify);
int compare(Cell* value1, Cell* value2, int op);
Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
           Cell* skip, bool last, bool reverse, bool tail, bool match);
Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse);
Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all, bool reverse, bool stable);
// The append and insert slots (the flag tells which action called).
void append_entry(Cell* series, Cell* value, int part, bool only, int dup, bool append);
void insert_entry(Cell* series, Cell* value, int part, bool only, int dup, bool append);
void change(Cell* series, Cell* value, int part, bool only, int dup);
void swap(Cell* series1, Cell* series2);
void trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with);

// ---- Editing workers ------------------------------------------------------

// append with notify = the append action; without it, the building block of
// insert, change and `to string!` (no owner is told). part -1 = no /part.
void append(Cell* series, Cell* value, int part, bool only, int dup, bool notify);
void insert(Cell* series, Cell* value, int part, bool only, int dup);

void trim_with(Cell* series, const Cell* with);
void trim_lines(Cell* series);
void trim_head_tail(Cell* series, bool head, bool tail);

// The set operations on text, series A in argument 0 and B in argument 1
// of the current call; code 8 unique, 9 union, 10 intersect, 11 exclude,
// 12 difference. A receives the result and is the answer.
enum SetOp : int { SET_UNIQUE = 8, SET_UNION, SET_INTERSECT, SET_EXCLUDE, SET_DIFFERENCE };
Cell* set_op(bool case_, const Cell* skip, int code);

// ---- Reading helpers ------------------------------------------------------

// Appends the code point in its molded form: a caret escape where one
// exists, "^(hex)" for 0x1E, 0x80-0x9F and (with all) everything above
// 0x7F, else the code point itself.
void append_escaped_char(Cell* buffer, uint32_t cp, bool all);

// -1, 0 or 1; under the equality codes 1 means "not equal". With match the
// second value is tested as a prefix of the first. An empty second value
// never matches under find equality (12).
int compare_text(const Cell* a, const Cell* b, int op, bool match);

// The value matches the text at the string's head (used by the parse
// engine): a char! against the head code point, a text as a prefix, a tag!
// between its brackets.
bool match_at_head(const Cell* s, const Cell* value, int op);
bool tag_brackets_at_head(const Cell* s, const Cell* tag);
bool head_in_bitset(const Cell* s, const Cell* bitset);

// Pushes one series element as a value: element type 0 or 10 a char!, 41
// an integer! of the byte, anything else a vector element.
Cell* push_element(const uint8_t* element, uint32_t unit, uint32_t element_type);

// Installs the text family's conversions to integer!, float!, percent! and
// time! (number.h); `init` calls it.
void install_number_conversions();

}  // namespace kov::string
