// logic!: true or false, and the truth of every value.
//
// A logic! cell holds 1 (true) or 0 (false) in word 1 and counts as true
// only when word 1 is exactly 1. Truth for the whole language: a value is
// false when it is none! or logic! false, and true otherwise (0, empty
// series and, in the tests that do not raise, unset! included). The tests
// differ only in what they do with unset!.
#pragma once

#include "runtime/cell.h"

namespace kov::logic {

inline bool get(const Cell* c) { return c->data1 == 1; }

// The lenient truth test: false only for none! and logic! false.
inline bool truthy(const Cell* c) {
    uint32_t t = cell::type(c);
    return t != TYPE_NONE && !(t == TYPE_LOGIC && !get(c));
}
// The strict truth test: as truthy, but an unset! raises script `no-return`.
bool strictly_truthy(const Cell* c);

Cell* make_at(Cell* c, bool flag);   // whole header written
Cell* set_result(bool flag);
Cell* push(bool flag);
Cell* make_in(const Cell* block_value, bool flag);

// The truth of the cell; with check, an unset! raises script `no-value`
// with the word.
bool value_true_q(const Cell* value, bool check, const Cell* word);
// The truth of the result slot; an unset! result raises script `no-return`.
bool result_true_q();
// The result slot holds none or false; never raises (unset! counts as true).
bool result_false_q();
// The truth of the last pushed cell, or of the result slot when nothing was
// pushed after it; never raises.
bool top_true_q();

void init();

}  // namespace kov::logic
