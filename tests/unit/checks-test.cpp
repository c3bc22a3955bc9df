// The argument checks, word and field helpers, the case search of `switch`
// and the conversion helpers that natives and the evaluator share.
#include <cmath>
#include <memory>

#include "datatypes/logic.h"
#include "datatypes/typeset.h"
#include "datatypes/unset.h"
#include "evaluator/checks.h"
#include "evaluator/scan-value.h"
#include "tests/unit/objects-fixture.h"

namespace kov {
namespace {

using test::ObjectsTest;
using test::raised;

// Sits at namespace scope so that the capture-less lambda installed as the get_call hook can reach
// it.
Cell g_call;

TEST_F(ObjectsTest, ArgumentChecksNameTheCallTheTypeAndTheArgument) {
    Cell ts = make(TYPE_TYPESET, value("[integer!]"));
    Cell one = integer(1), half = value("1.5");
    // An accepted argument comes back as the same pointer, so a check can wrap the value where it
    // is used.
    EXPECT_EQ(typecheck::check_arg(&ts, 0, &one), &one);
    Throw t = raised([&] { typecheck::check_arg(&ts, 1, &half); });
    EXPECT_EQ(t.error, err::script::expect_arg);
    EXPECT_EQ(mold(t.args[0]), "<not-found>") << "outside any call";
    EXPECT_EQ(mold(t.args[1]), "float!");
    EXPECT_EQ(mold(t.args[2]), "<anon>");

    // Inside a call of f the words come from f's spec.
    Cell f = word("f");
    Cell fn = test::doubles::make_function("[a [integer!] /r b [integer!]]");
    // The hook supplies only the word f. It needs a function as its value, since the argument's
    // name is looked up in that function's spec.
    word::set_value(&f, &fn);
    g_call = f;
    services::hooks().get_call = [] { return g_call; };
    // Index 2 counts the refinement as well: a is 0, /r is 1 and b is 2.
    t = raised([&] { typecheck::check_arg(&ts, 2, &half); });
    EXPECT_EQ(first_line(t.value), "*** Script Error: f does not allow float! for its b argument");

    Cell* base = stack::arguments();
    *stack::push_slot() = half;
    EXPECT_EQ(typecheck::check_stack_arg(-1, &ts, 0), nullptr) << "slot -1 checks nothing";
    // Slots count from the arguments base, so top - 1 - base is the float just pushed.
    EXPECT_EQ(raised([&] { typecheck::check_stack_arg(int(stack::g_args.top - 1 - base), &ts, 0); }).error,
              err::script::expect_arg);
    Cell unused_refinement, used;
    logic::make_at(&unused_refinement, false);
    logic::make_at(&used, true);
    // The refinement is off, so the float passes although the typeset allows only integers. With
    // it on, the same float is refused.
    EXPECT_EQ(typecheck::check_arg_if_set(&unused_refinement, &ts, 0, &half), &half);
    EXPECT_EQ(raised([&] { typecheck::check_arg_if_set(&used, &ts, 0, &half); }).error, err::script::expect_arg);
    t = raised([&] { typecheck::check_set(0, unset::value()); });
    EXPECT_EQ(mold(t.args[1]), "unset!");
    EXPECT_EQ(mold(t.args[2]), "a");
}

TEST_F(ObjectsTest, WordAndFieldHelpersRefuseMissingValues) {
    Cell x = word("never-set-x");
    EXPECT_EQ(first_line(raised([&] { word::get_checked(&x); }).value),
              "*** Script Error: never-set-x has no value");
    Cell y = word("y");
    // The value to store is taken from the stack. An unset one must raise an error and not reach
    // the word.
    stack::push(unset::value());
    EXPECT_EQ(raised([&] { word::set_from_result(&y); }).error, err::script::need_value);
    Cell* base = stack::arguments();
    // The temporary cell dies at the end of this statement, so the value must be on the stack by
    // then; set_from_result reads it from there.
    stack::push(&*std::make_unique<Cell>(integer(4)));
    word::set_from_result(&y);
    EXPECT_EQ(mold(*word::get_checked(&y)), "4");
    EXPECT_EQ(stack::g_args.top, base) << "the stack returns to the arguments base";

    Cell o = object("[a: 1 b: 2]");
    stack::push(unset::value());
    // Field indexes start at 0, so 1 is b, and the error names the field that was to be set.
    Throw t = raised([&] { object::set_field(o.data1, 1); });
    EXPECT_EQ(mold(t.args[0]), "b");
    stack::push(&*std::make_unique<Cell>(integer(9)));
    object::set_field_reset(o.data1, 1);
    EXPECT_EQ(mold(field(o, "b")), "9");
    Cell fn = test::doubles::make_function("[p q]");
    // The function's words exist without a call, so the error can still name q, but their values
    // exist only while it runs.
    t = raised([&] { object::field_cell(fn.data1, 1); });
    EXPECT_EQ(t.error, err::script::not_defined) << "a function that is not running has no values";
    EXPECT_EQ(mold(t.args[0]), "q");
    EXPECT_EQ(context::word_cell(context::cell_of(o.data1), 1)->data2, word("b").data2);
    EXPECT_EQ(context::words_node(context::cell_of(o.data1)), context::words_block(o.data1));
}

TEST_F(ObjectsTest, SwitchSelectsTheCase) {
    struct Case {
        const char* value;
        const char* cases;
        bool select, to_block;
        // The text "unset" means a match with no block after it, and "none" that nothing matched.
        // With to_block set, 2 skips x and "y" to reach [b]. 2.0 does not match 2, and a block
        // value does not match an equal block. In the plain mode 10 is not found in [1 10 2 20],
        // because the results between the keys are not compared.
        const char* found;
    };
    const Case cases[] = {
        {"2", "[1 [a] 2 x \"y\" [b] 3 [c]]", true, true, "[b]"},
        {"3", "[1 [a] 3]", true, true, "unset"},
        {"9", "[1 [a]]", true, true, "none"},
        {"2.0", "[2 [a]]", true, true, "none"},
        {"[1]", "[[1] [a]]", true, true, "none"},
        {"2", "[1 10 2 20]", false, false, "20"},
        {"10", "[1 10 2 20]", false, false, "none"},
        {"2", "[1 10 2]", false, false, "2"},
    };
    for (const Case& c : cases) {
        stack::reset();
        stack::push(&*std::make_unique<Cell>(value(c.value)));
        stack::push(&*std::make_unique<Cell>(value(c.cases)));
        // Taken after both arguments are pushed. Select mode leaves its finding as one more entry
        // above them, while the other mode writes it to the result slot.
        Cell* top = stack::g_args.top;
        Cell found = *switch_::select(c.select, c.to_block);
        std::string shown = cell::type(&found) == TYPE_UNSET ? "unset" : mold(found);
        EXPECT_EQ(shown, c.found) << c.value << " in " << c.cases;
        if (c.select) {
            EXPECT_EQ(stack::g_args.top, top + 1) << "select pushes what it found";
        } else {
            EXPECT_EQ(mold(*stack::result_slot()), c.found);
        }
    }
}

TEST_F(ObjectsTest, ConversionHelpers) {
    struct IntCase {
        const char* value;
        int32_t answer;
    };
    // Fractions are cut towards zero, so 2147483647.9 and -2147483648.9 still fit. The least
    // integer is spelt as -2147483647 - 1 because 2147483648 does not fit an int literal before
    // the minus sign is applied.
    const IntCase ints[] = {
        {"2147483647.9", 2147483647}, {"-2147483648.0", -2147483647 - 1}, {"-1.5", -1}, {"7", 7},
        {"-2147483648.9", -2147483647 - 1},
    };
    for (const IntCase& c : ints) EXPECT_EQ(number::get_integer(&*std::make_unique<Cell>(value(c.value))), c.answer);
    // The first two are the nearest whole numbers outside the range on either side. NaN must be
    // refused explicitly, as it compares false with both limits.
    for (double bad : {2147483648.0, -2147483649.0, std::nan(""), 1e300}) {
        Cell f;
        cell::make(&f, TYPE_FLOAT);
        cell::put_double(&f, bad);
        EXPECT_EQ(raised([&] { number::get_integer(&f); }).error, err::script::out_of_range) << bad;
    }

    struct AngleCase {
        double degrees;
        int mode;
        double answer;
    };
    // Mode 2 folds into -90 to 90 keeping the sine, so 135 becomes 45. Mode 0 keeps the tangent,
    // so 135 becomes -45. Mode 1 leaves 135 alone and takes whole turns off 720.
    const AngleCase angles[] = {
        {270, 2, -90}, {135, 0, -45}, {135, 2, 45}, {135, 1, 135}, {-270, 2, 90}, {720, 1, 0}, {-135, 0, 45},
    };
    for (const AngleCase& c : angles) {
        EXPECT_DOUBLE_EQ(math::normalize_angle(c.degrees, c.mode), c.answer * 3.141592653589793 / 180.0)
            << c.degrees << " mode " << c.mode;
    }

    Cell buffer;
    string::make_latin1_at(&buffer, 16);
    // Two levels are eight spaces, and the budget drops by those eight, from 100 to 92.
    EXPECT_EQ(mold::indent(&buffer, 2, 100), 92);
    EXPECT_EQ(string::to_utf8(&buffer), "        ");

    for (size_t count : {0u, 1u, 2u, 5u, 64u}) {
        // Room for the largest count, 64 patterns of 3 bytes, plus three dots to catch a write
        // past the end. The first pattern is already in place, and count includes it: 5 means four
        // more copies.
        std::string bytes(3 * 64 + 3, '.');
        bytes.replace(0, 3, "abc");
        uint8_t* start = reinterpret_cast<uint8_t*>(bytes.data());
        uint8_t* end = memory::fill_pattern(start, 3, count);
        EXPECT_EQ(size_t(end - start), 3 * count);
        std::string want;
        for (size_t i = 0; i < count; i++) want += "abc";
        if (count > 0) {
            EXPECT_EQ(bytes.substr(0, 3 * count), want);
        }
        // With count 0 the end is the start, where the seeded abc still stands, so the first dot
        // to look at is at index 3.
        EXPECT_EQ(bytes[3 * count < 3 ? 3 : 3 * count], '.') << "nothing past the end";
    }

    Cell target, two = text("1 2"), empty = text("");
    // Text holding two values gives none and empty text gives unset, so a caller can tell the two
    // apart.
    EXPECT_EQ(cell::type(lexer::scan_value(&two, &target)), TYPE_NONE);
    lexer::scan_value(&empty, &target);
    EXPECT_EQ(cell::type(&target), TYPE_UNSET);
}

}  // namespace
}  // namespace kov
