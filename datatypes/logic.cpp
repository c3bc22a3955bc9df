/*
 * Implements truth values, held as 0 or 1 in word 1 of the cell, and the truth tests applied to
 * other values. The actions create, print, compare and combine logic cells, with make_at as the
 * common way to write one. The tests read a given cell, the result slot or the top of the stack
 * and leave the decision to truthy; they differ in whether an unset! value raises an error first.
 */
#include "datatypes/logic.h"

#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::logic {

namespace {

// make: numbers decide by being zero (NaN counts as non-zero); anything
// else converts as `to` does.
Cell* to(Cell* proto, Cell* spec, int type);

Cell* make(Cell* proto, Cell* spec, int type) {
    switch (cell::type(spec)) {
        case TYPE_INTEGER: return make_at(proto, spec->data2 != 0);
        case TYPE_FLOAT:
        // Negative zero equals 0.0 in C++, so it gives false as well.
        case TYPE_PERCENT: return make_at(proto, !(cell::get_double(spec) == 0.0));
        default: return to(proto, spec, type);
    }
}

// to: only none! and false convert to false.
Cell* to(Cell* proto, Cell* spec, int) {
    switch (cell::type(spec)) {
        // A logic spec is answered as its own cell, with proto left unwritten.
        case TYPE_LOGIC: return spec;
        case TYPE_NONE: return make_at(proto, false);
        default: return make_at(proto, true);
    }
}

void random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        random::seed(value->data1);
        cell::make(value, TYPE_UNSET);
        return;
    }
    int32_t r = secure ? random::next_secure() : random::next();
    // 0x3FFFFFFF is 2 to the 30th minus 1, so draws from 2 to the 30th upward give true.
    make_at(value, r > 0x3FFFFFFF);
}

int form(Cell* value, Cell* buffer, Cell*, int part) {
    bool flag = get(value);
    string::append_c_text(buffer, flag ? "true" : "false");
    // The subtracted counts are the lengths of "true" and "false" and must change together with
    // the texts.
    return part - (flag ? 4 : 5);
}

int mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell* part_arg, int part, int) {
    if (!all) return form(value, buffer, part_arg, part);
    bool flag = get(value);
    string::append_c_text(buffer, flag ? "#(true)" : "#(false)");
    return part - (flag ? 7 : 8);
}

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_LOGIC) return kNotComparable;
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SORT: case COMP_CASE_SORT:
        case COMP_SAME: case COMP_FIND:
            // With both words 0 or 1 the difference is -1, 0 or 1, so false sorts before true. The
            // remaining operators, such as an ordering test, are not comparable.
            return int(value1->data1) - int(value2->data1);
        default: return kNotComparable;
    }
}

Cell* complement(Cell* value) {
    // Flipping the lowest bit alone swaps 0 and 1; a full bitwise complement would leave that
    // range.
    value->data1 ^= 1;
    return value;
}

void bitwise(int op) {
    Cell* left = stack::arg(0);
    Cell* right = stack::arg(1);
    // The type is checked before word 1 is read, because the operations below combine that word
    // directly.
    if (cell::type(right) != TYPE_LOGIC) {
        actions::raise_unsupported(cell::type(right), op == number::OP_AND ? ACT_AND
                                                      : op == number::OP_OR ? ACT_OR : ACT_XOR, 1);
    }
    switch (op) {
        case number::OP_AND: left->data1 &= right->data1; break;
        case number::OP_OR: left->data1 |= right->data1; break;
        default: left->data1 ^= right->data1; break;
    }
}

}  // namespace

Cell* make_at(Cell* c, bool flag) { return cell::make(c, TYPE_LOGIC, flag ? 1 : 0); }
Cell* set_result(bool flag) { return make_at(stack::result_slot(), flag); }
Cell* push(bool flag) { return make_at(stack::push_slot(), flag); }
Cell* make_in(const Cell* block_value, bool flag) { return make_at(block::alloc_tail(block_value), flag); }

// With check set, an unset! value raises no-value naming the word; without it, the value goes
// straight to truthy.
bool value_true_q(const Cell* value, bool check, const Cell* word) {
    if (check && cell::type(value) == TYPE_UNSET) error::fire(err::script::no_value, word);
    return truthy(value);
}

bool strictly_truthy(const Cell* c) {
    if (cell::type(c) == TYPE_UNSET) error::fire(err::script::no_return);
    return truthy(c);
}

bool result_true_q() {
    const Cell* result = stack::result_slot();
    if (cell::type(result) == TYPE_UNSET) error::fire(err::script::no_return);
    return truthy(result);
}

// Unlike result_true_q, this does not raise an error for an unset! result.
bool result_false_q() { return !truthy(stack::result_slot()); }

bool top_true_q() {
    // The top pointer stands one past the last pushed cell, hence the minus 1. When nothing lies
    // above the start of the arguments, the result slot is tested instead.
    Cell* top = stack::g_args.top > stack::arguments() ? stack::g_args.top - 1 : stack::result_slot();
    return truthy(top);
}

void init() {
    ActionRow row = ActionRow::empty()
            .set<ACT_MAKE>(make)
            .set<ACT_RANDOM>(random)
            .set<ACT_TO>(to)
            .set<ACT_FORM>(form)
            .set<ACT_MOLD>(mold)
            .set<ACT_COMPARE>(compare)
            .set<ACT_COMPLEMENT>(complement);
    number::set_bitwise<bitwise>(row);
    datatype::register_type(TYPE_LOGIC, 0, "logic!", row);
}

}  // namespace kov::logic
