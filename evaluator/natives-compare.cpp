// The comparison natives, `same?` and `not`.
//
// The seven comparisons hand their two values and an operation code to
// the type's compare action; the ordering codes raise `invalid-compare`
// for values that have no order, the equality codes never raise. Every
// answer is a logic! written over the first argument's cell with a whole
// new header, so it never carries that argument's new-line flag. None of
// these natives checks its arguments: each accepts every type.
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "runtime/actions.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"

namespace kov::natives {

namespace {

Status answer(bool flag) {
    logic::make_at(stack::result_slot(), flag);
    stack::keep();
    return STATUS_OK;
}

Status compare_arguments(int op) { return answer(actions::compare(stack::arg(0), stack::arg(1), op)); }

bool series_identity_type(uint32_t t) {
    switch (t) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
        case TYPE_GET_PATH: case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
        case TYPE_REF: case TYPE_BINARY: case TYPE_VECTOR: case TYPE_IMAGE: case TYPE_MAP: return true;
        default: return false;
    }
}

constexpr uint32_t kTupleSizeShift = 19;
constexpr uint32_t kTupleSizeMask = 0xF;

}  // namespace

bool same_value(Cell* a, Cell* b) {
    uint32_t t = cell::type(a);
    if (t != cell::type(b)) return false;
    if (series_identity_type(t)) return a->data1 == b->data1 && a->data2 == b->data2;
    switch (t) {
        // Any two events are the same, as their compare says.
        case TYPE_NONE: case TYPE_UNSET: case TYPE_EVENT: return true;
        case TYPE_DATATYPE: case TYPE_LOGIC: case TYPE_OBJECT: return a->data1 == b->data1;
        case TYPE_CHAR: case TYPE_INTEGER: case TYPE_BITSET: return a->data2 == b->data2;
        // Bit identity: 0.0 and -0.0 differ, a NaN is the same as itself.
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_PAIR: case TYPE_TIME:
            return a->data2 == b->data2 && a->data3 == b->data3;
        case TYPE_TUPLE:
            return ((a->header >> kTupleSizeShift) & kTupleSizeMask) == ((b->header >> kTupleSizeShift) & kTupleSizeMask) &&
                   actions::compare_values(a, b, COMP_EQUAL) == 0;
        case TYPE_MONEY: return actions::compare_values(a, b, COMP_SAME) == 0;
        case TYPE_ACTION: case TYPE_NATIVE: case TYPE_POINT2D: return a->data1 == b->data1 && a->data2 == b->data2;
        case TYPE_OP: return a->data2 == b->data2 && a->data3 == b->data3;
        default: return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3;
    }
}

Status equal_q(bool, const int32_t*) { return compare_arguments(COMP_EQUAL); }
Status not_equal_q(bool, const int32_t*) { return compare_arguments(COMP_NOT_EQUAL); }
Status strict_equal_q(bool, const int32_t*) { return compare_arguments(COMP_STRICT_EQUAL); }
Status lesser_q(bool, const int32_t*) { return compare_arguments(COMP_LESSER); }
Status greater_q(bool, const int32_t*) { return compare_arguments(COMP_GREATER); }
Status lesser_or_equal_q(bool, const int32_t*) { return compare_arguments(COMP_LESSER_EQUAL); }
Status greater_or_equal_q(bool, const int32_t*) { return compare_arguments(COMP_GREATER_EQUAL); }

Status same_q(bool, const int32_t*) { return answer(same_value(stack::arg(0), stack::arg(1))); }

// Only none! and false are false; unset! counts as true here.
Status not_(bool, const int32_t*) {
    const Cell* v = stack::arg(0);
    uint32_t t = cell::type(v);
    return answer(t == TYPE_NONE || (t == TYPE_LOGIC && !logic::get(v)));
}

}  // namespace kov::natives
