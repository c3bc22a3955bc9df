// Helpers for the tests of the further datatypes (binary!, the text types,
// the immediates, vector!, map!, hash!): byte series from hex text, actions
// called through the action table as the evaluator calls them, and the
// texts of form and mold with their refinements.
#pragma once

#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/datatype.h"
#include "runtime/stack.h"
#include "tests/unit/action-calls.h"
#include "tests/unit/text-fixture.h"

namespace kov::test {

// A binary! of the bytes written in hex ("01FF").
inline Cell hex(const std::string& digits) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes(b);
}

// The bytes of a binary! from its head, in hex.
inline std::string hex_of(const Cell& binary) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t byte : bytes_of(binary)) {
        s.push_back(kDigits[byte >> 4]);
        s.push_back(kDigits[byte & 15]);
    }
    return s;
}

inline Cell datatype_of(uint32_t type) {
    Cell c;
    return *datatype::make_at(&c, type);
}

inline Cell typed_text(const char* utf8_text, uint32_t type) {
    Cell c = text(utf8_text);
    cell::set_type(&c, type);
    return c;
}

// The action calls of the scalar tests under the names these tests use.
template <Action A>
Cell call_stack(Cell left, Cell right) { return call_binary<A>(left, right); }

template <Action A>
Cell call_stack1(Cell value) { return call_unary<A>(value); }

// `make` or `to` of the target type from the spec.
template <Action A>
Cell made(uint32_t target, Cell spec) { return convert<A>(target, spec); }

struct MoldFlags {
    bool only = false, all = false, flat = false;
    int indent = 0;
};

inline std::string molded_with(Cell v, MoldFlags f, int limit = kNoLimit) {
    Cell out;
    string::make_at(&out, 16, 1);
    Cell part = integer(limit);
    actions::mold(&v, &out, f.only, f.all, f.flat, limit == kNoLimit ? nullptr : &part, limit, f.indent);
    return utf8(out);
}

// Path access through the value's eval-path slot: a read, and a write.
inline Cell path_get(Cell value, Cell element) {
    Cell none = test::none();
    return *actions::get<ACT_EVAL_PATH>(cell::type(&value))(&value, &element, nullptr, &none, &none, &none, 0,
                                                            false, true, true, false);
}

inline void path_set(Cell& value, Cell element, Cell v, bool notify = false) {
    Cell none = test::none();
    actions::get<ACT_EVAL_PATH>(cell::type(&value))(&value, &element, &v, &none, &none, &none, 0, false, false,
                                                    true, notify);
}

}  // namespace kov::test
