// Helpers for the scalar datatype tests: values built directly, actions
// called through the action table the way the evaluator calls them, and
// the texts of form and mold.
#pragma once

#include <initializer_list>
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "tests/unit/action-calls.h"
#include "tests/unit/runtime-fixture.h"

namespace kov::test {

inline Cell integer_value(int32_t v) {
    Cell c;
    return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(v));
}
inline Cell float_value(double d, uint32_t type = TYPE_FLOAT) {
    Cell c;
    return *float_::make_typed(&c, type, d);
}
inline Cell percent_value(double fraction) { return float_value(fraction, TYPE_PERCENT); }
inline Cell time_value(double seconds) { return float_value(seconds, TYPE_TIME); }
inline Cell logic_value(bool flag) {
    Cell c;
    return *cell::make(&c, TYPE_LOGIC, flag ? 1 : 0);
}
inline Cell datatype_value(uint32_t type) {
    Cell c;
    return *datatype::make_at(&c, type);
}
inline Cell plain_value(uint32_t type, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0) {
    Cell c;
    return *cell::make(&c, type, d1, d2, d3);
}

// A block! of the values.
inline Cell block_of(std::initializer_list<Cell> values) {
    Cell b = block_value(memory::alloc_cells(values.size() + 1));
    for (const Cell& v : values) *block::alloc_tail(&b) = v;
    return b;
}

inline std::string formed(Cell value, int limit = kNoLimit) {
    Cell buffer;
    string::make_at(&buffer, 16, 1);
    actions::form(&value, &buffer, nullptr, limit);
    return string::to_utf8(&buffer);
}

inline std::string molded(Cell value, bool all = false, int limit = kNoLimit) {
    Cell buffer;
    string::make_at(&buffer, 16, 1);
    actions::mold(&value, &buffer, false, all, false, nullptr, limit, 0);
    return string::to_utf8(&buffer);
}

// What the console shows as a result: the value molded, but a float! formed.
inline std::string shown(Cell value) {
    return cell::type(&value) == TYPE_FLOAT ? formed(value) : molded(value);
}

}  // namespace kov::test
