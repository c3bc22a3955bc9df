// The set natives: union, intersect, unique, difference, exclude, and
// complement?.
//
// Each picks an operation code and hands both sets to the routine of the
// first set's type. Blocks and strings get their result as a new series in
// the result slot: the series the caller passed never changes, so
// `a: [1 1] unique a` leaves `a` as it was. The result has the first set's
// type (a block! united with a hash! stays a block!).
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/date.h"
#include "datatypes/error.h"
#include "datatypes/logic.h"
#include "datatypes/string-actions.h"
#include "datatypes/typeset.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::natives {

namespace {

constexpr uint64_t bit(uint32_t t) { return uint64_t(1) << t; }
constexpr uint64_t kSetTypes = bit(TYPE_BLOCK) | bit(TYPE_HASH) | bit(TYPE_STRING) | bit(TYPE_BITSET) | bit(TYPE_TYPESET);
constexpr uint64_t kUniqueTypes = bit(TYPE_BLOCK) | bit(TYPE_HASH) | bit(TYPE_STRING);

enum SetCode : int { CODE_UNIQUE = 8, CODE_UNION = 9, CODE_INTERSECT = 10, CODE_EXCLUDE = 11, CODE_DIFFERENCE = 12 };

bool list_type(uint32_t t) { return t == TYPE_BLOCK || t == TYPE_HASH; }

[[noreturn]] void bad_set_type(const Cell* value, int n) {
    native_types::refuse(value, n);
}

// refinements[0] is /case, refinements[1] /skip with its size.
Status set_operation(bool check, const int32_t* refinements, int code) {
    Cell* set1 = stack::arg(0);
    bool two = code != CODE_UNIQUE;
    bool case_ = refinements[0] >= 0;
    Cell* skip = refinements[1] >= 0 ? stack::arg(uint32_t(refinements[1])) : nullptr;
    uint64_t allowed = !two ? kUniqueTypes : code == CODE_DIFFERENCE ? kSetTypes | bit(TYPE_DATE) : kSetTypes;
    expect_types(check, set1, 0, allowed);
    if (two) {
        Cell* set2 = stack::arg(1);
        expect_types(check, set2, 1, allowed);
        uint32_t t1 = cell::type(set1), t2 = cell::type(set2);
        if (list_type(t1) ? !list_type(t2) : t1 != t2) {
            Cell expected, found;
            datatype::make_at(&expected, t1);
            datatype::make_at(&found, t2);
            error::fire(err::script::expect_val, &expected, &found);
        }
    }
    if (skip) expect_types(check, skip, two ? 4 : 3, bit(TYPE_INTEGER));

    switch (cell::type(set1)) {
        case TYPE_BLOCK:
        case TYPE_HASH: {
            // The routine makes a hash! when either side is one; the answer
            // keeps the first set's type, so the second is read as a block.
            Cell set2;
            if (two) {
                set2 = *stack::arg(1);
                if (cell::type(set1) == TYPE_BLOCK) cell::set_type(&set2, TYPE_BLOCK);
            } else {
                cell::make(&set2, TYPE_NONE);
            }
            block::set_op(set1, &set2, case_, skip, code);
            break;
        }
        case TYPE_STRING: string::set_op(case_, skip, code); break;
        case TYPE_BITSET: bitset::set_op(code); break;
        case TYPE_TYPESET: typeset::set_op(code); break;
        case TYPE_DATE:
            if (code != CODE_DIFFERENCE) bad_set_type(set1, 1);
            date::difference(set1, stack::arg(1));
            break;
        default: bad_set_type(set1, two ? 1 : 0);
    }
    stack::keep();
    return STATUS_OK;
}

}  // namespace

Status union_(bool check, const int32_t* refinements) { return set_operation(check, refinements, CODE_UNION); }
Status intersect(bool check, const int32_t* refinements) { return set_operation(check, refinements, CODE_INTERSECT); }
Status unique(bool check, const int32_t* refinements) { return set_operation(check, refinements, CODE_UNIQUE); }
Status difference(bool check, const int32_t* refinements) {
    return set_operation(check, refinements, CODE_DIFFERENCE);
}
Status exclude(bool check, const int32_t* refinements) { return set_operation(check, refinements, CODE_EXCLUDE); }

// Tests its argument's type itself, whoever calls it.
Status complement_q(bool, const int32_t*) {
    Cell* bits = stack::arg(0);
    if (cell::type(bits) != TYPE_BITSET) bad_set_type(bits, 0);
    logic::make_at(bits, bitset::complemented_q(bits));
    stack::keep();
    return STATUS_OK;
}

}  // namespace kov::natives
