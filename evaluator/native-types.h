// Type masks for natives that check their own arguments.
//
// The interpreter checks a native's arguments against its spec before the
// call; runtime callers ask the native to check them itself (`check` set).
// A mask has bit n set for type id n, so a check is one shift and one AND,
// and the typesets of the natives' specs are written once as constants.
#pragma once

#include <cstdint>

#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "evaluator/services.h"
#include "runtime/cell.h"
#include "runtime/error.h"

namespace kov::native_types {

using Mask = uint64_t;

constexpr Mask bit(uint32_t type) { return Mask(1) << type; }

constexpr Mask kNumber = bit(TYPE_INTEGER) | bit(TYPE_FLOAT) | bit(TYPE_PERCENT);
constexpr Mask kFloatInteger = bit(TYPE_INTEGER) | bit(TYPE_FLOAT);
constexpr Mask kPoint = bit(TYPE_POINT2D) | bit(TYPE_POINT3D);
constexpr Mask kScalar = kNumber | kPoint | bit(TYPE_MONEY) | bit(TYPE_CHAR) | bit(TYPE_PAIR) | bit(TYPE_TUPLE) |
                         bit(TYPE_TIME) | bit(TYPE_DATE);
constexpr Mask kAnyString =
    bit(TYPE_STRING) | bit(TYPE_FILE) | bit(TYPE_URL) | bit(TYPE_TAG) | bit(TYPE_EMAIL) | bit(TYPE_REF);
constexpr Mask kAnyPath = bit(TYPE_PATH) | bit(TYPE_LIT_PATH) | bit(TYPE_SET_PATH) | bit(TYPE_GET_PATH);
constexpr Mask kAnyList = bit(TYPE_BLOCK) | bit(TYPE_PAREN) | bit(TYPE_HASH);
constexpr Mask kSeries = bit(TYPE_BINARY) | bit(TYPE_IMAGE) | bit(TYPE_VECTOR) | kAnyList | kAnyPath | kAnyString;

inline bool matches(Mask mask, const Cell* value) { return (mask & bit(cell::type(value))) != 0; }

// Script `expect-arg` for the value as argument n (its position in the
// spec, refinements counted) of the running native.
[[noreturn]] inline void refuse(const Cell* value, int argument) {
    Cell call = stack::get_call(), type, word = error::argument_word(argument);
    datatype::make_at(&type, cell::type(value));
    error::fire(err::script::expect_arg, &call, &type, &word);
}

// With checks asked for, a value the native's own test did not accept is
// refused as argument n.
inline void check_type(bool asked, const Cell* value, int argument, bool accepted) {
    if (asked && !accepted) refuse(value, argument);
}

// Checks the value when the caller asked for checks.
inline void require(bool asked, const Cell* value, Mask mask, int argument) {
    if (asked && !matches(mask, value)) refuse(value, argument);
}

}  // namespace kov::native_types
