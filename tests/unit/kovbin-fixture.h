// A started runtime for the binary value format's tests: values made by
// evaluating Kov text, files written and read by the C++ entries, bytes as
// hexadecimal text. Every value a test keeps is held in the root block, so
// the checking build's collections never take it away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "io/kovbin.h"
#include "runtime/root.h"
#include "tests/unit/evaluator-stack.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {

class KovbinTest : public InterpreterTest {
protected:
    void TearDown() override {
        kovbin::set_level_hook(nullptr);
        InterpreterTest::TearDown();
    }

public:
    // The value of the Kov text, held for the test.
    static Cell* value_of(const std::string& text) {
        Cell v;
        cell::make(&v, TYPE_UNSET);
        EXPECT_EQ(eval(text, &v), STATUS_OK) << text;
        return root::append(&v);
    }

    static std::vector<uint8_t> bytes_of(const Cell* binary) {
        Cell b = *binary;
        const uint8_t* p = binary::rs_head(&b);
        return std::vector<uint8_t>(p, p + binary::rs_length(&b));
    }

    static std::vector<uint8_t> encode(const Cell* value, bool compact) {
        Cell out;
        cell::make(&out, TYPE_NONE);
        if (compact) kovbin::encode_compact(value, &out);
        else kovbin::encode(value, &out);
        return bytes_of(&out);
    }

    // A new block, held for the test, of everything the bytes decode to.
    static Cell* decode(const std::vector<uint8_t>& bytes) {
        Cell target;
        cell::make(&target, TYPE_UNSET);
        Cell* held = root::append(block::make_at(&target, 4));
        kovbin::decode(bytes.data(), bytes.size(), held, nullptr);
        return held;
    }

    // The single value decoded from the bytes.
    static Cell* decode_one(const std::vector<uint8_t>& bytes) {
        Cell* all = decode(bytes);
        EXPECT_EQ(block::cell_count(all), 1);
        return root::append(block::cell_at(all, 0));
    }

    static std::string hex(const std::vector<uint8_t>& bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (uint8_t b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

    static std::vector<uint8_t> unhex(const std::string& text) {
        std::vector<uint8_t> out;
        std::string digits;
        for (char c : text)
            if (c != ' ') digits += c;
        for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
        return out;
    }

    // The compact records of the value: its file after the prefix and the
    // symbol section.
    static std::string compact_records(const Cell* value) {
        std::vector<uint8_t> file = encode(value, true);
        size_t at = 8;
        auto varint = [&file, &at] {
            uint32_t v = 0;
            for (int shift = 0; at < file.size(); shift += 7) {
                uint8_t b = file[at++];
                v |= uint32_t(b & 0x7F) << shift;
                if (!(b & 0x80)) break;
            }
            return v;
        };
        varint();
        varint();
        if (file[7] & 4) {
            uint32_t n = varint(), s = varint();
            at += 4 * n + s;
        }
        return hex(std::vector<uint8_t>(file.begin() + long(at), file.end()));
    }

    // The error decoding the bytes raises.
    static Throw decode_error(const std::vector<uint8_t>& bytes) {
        return raised([&] { decode(bytes); });
    }
};

}  // namespace kov::test
