// The math, conversion and encoding natives below the language: the checks
// they make when runtime code asks, and the size rule of `enbase`. Their
// behaviour and errors at the language level are script tests.
#include <string>
#include <vector>

#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "evaluator/natives.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov {
namespace {

using test::InterpreterTest;

// Runtime callers ask a native to check its arguments; the refusal names
// the native, the type and the argument by its place in the spec.
TEST_F(InterpreterTest, MathAndConversionNativesCheckTheirArgumentsWhenAsked) {
    struct Case {
        NativeEntry entry;
        const char* name;
        std::string args;  // loaded, then pushed as the call's arguments
        std::vector<int32_t> refinements;
        const char* first_line;
    };
    const Case cases[] = {
        {natives::shift, "shift", "1 \"a\"", {-1, -1}, "*** Script Error: shift does not allow string! for its bits argument"},
        {natives::to_hex, "to-hex", "1 2.0", {1}, "*** Script Error: to-hex does not allow float! for its length argument"},
        {natives::sign_q, "sign?", "\"a\"", {}, "*** Script Error: sign? does not allow string! for its number argument"},
        {natives::negative_q, "negative?", "1x2", {}, "*** Script Error: negative? does not allow pair! for its number argument"},
        {natives::max, "max", "1 #a", {}, "*** Script Error: max does not allow issue! for its value2 argument"},
        {natives::checksum, "checksum", "\"a\" 'md5 1.5", {2}, "*** Script Error: checksum does not allow float! for its spec argument"},
        {natives::enbase, "enbase", "%a", {-1}, "*** Script Error: enbase does not allow file! for its value argument"},
        {natives::as_pair, "as-pair", "1 $1", {}, "*** Script Error: as-pair does not allow money! for its y argument"},
    };
    for (const Case& c : cases) {
        Cell* args = load(c.args);
        Cell word = test::word_named(c.name);
        std::string line;
        try {
            stack::mark_word(&word, stack::FRAME_NATIVE);
            uint32_t n = uint32_t(block::cell_count(args));
            for (uint32_t i = 0; i < n; i++) {
                Cell v = *block::cell_at(args, i);
                if (cell::type(&v) == TYPE_LIT_WORD) cell::set_type(&v, TYPE_WORD);
                stack::push(&v);
            }
            (void)c.entry(true, c.refinements.data());
            line = "(no error)";
        } catch (const Throw& t) {
            Cell e = t.value;
            std::string all = error::text(&e);
            line = all.substr(0, all.find('\n'));
        }
        EXPECT_EQ(line, c.first_line) << c.name;
    }
}

TEST(EnbaseCapacity, ReservesTheRoomOfEachBaseAndRefusesWhatLeaves32Bits) {
    struct Case {
        int64_t n;
        int32_t base;
        int64_t capacity;
    };
    const Case cases[] = {
        {0, 64, 5},      {3, 64, 9},       {4, 64, 10},        {96, 64, 139},
        {0, 58, 0},      {5, 58, 10},      {0, 16, 32},        {64, 16, 162},
        {0, 2, 4},       {8, 2, 70},       {5, 10, 0},         {268435455, 2, -1},
        {268435456, 2, -1}, {1073741824, 58, -1}, {1073741823, 58, 2147483646}, {1610612736, 64, -1},
        {1000000000, 16, 2031250032},      {1100000000, 16, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(natives::enbase_capacity(c.n, c.base), c.capacity) << c.n << " bytes in base " << c.base;
}

}  // namespace
}  // namespace kov
