// The console examples of the scalar types, built directly: each line is
// what a user types and what the console answers (the result molded, a
// float! formed). They become script tests once scripts run.
#include <functional>

#include "datatypes/integer.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;

namespace {

// The bits combine in one int, which round_of splits into the separate flags the action takes. 0
// means no refinement, and then a half goes away from zero: 2.5 gives 3.0 and -2.5 gives -3.0.
enum { EVEN = 1, DOWN = 2, HALF_DOWN = 4, FLOOR = 8, CEILING = 16, HALF_CEILING = 32 };

// The action rounds in the cell it is handed, so the by-value parameter is both operand and
// result, and the caller's cell keeps its value.
Cell round_of(Cell value, int refinements, const Cell* scale = nullptr) {
    // Left unset when there is no scale: the action then gets a null pointer and never sees this
    // cell.
    Cell s;
    if (scale) s = *scale;
    actions::get_for<ACT_ROUND>(&value)(&value, scale ? &s : nullptr, refinements & EVEN, refinements & DOWN,
                                        refinements & HALF_DOWN, refinements & FLOOR, refinements & CEILING,
                                        refinements & HALF_CEILING);
    return value;
}

// An ordering that the types do not support raises inside actions::compare, before any logic! cell
// is made; the block! < block! row below depends on that.
Cell compared(Cell a, Cell b, int op) { return logic_value(actions::compare(&a, &b, op)); }

// Built without the loader, so the text arrives exactly as written: the leading blank of " 1" is
// kept, and that blank is what its failing row is about.
Cell text_value(const char* text) {
    Cell s;
    string::make_at(&s, 16, 1);
    string::append_c_text(&s, text);
    return s;
}

// The typed text is only the label of a failure and is never evaluated; run builds the same call
// by hand. Being a function, it is executed in the loop and not while the table is filled.
struct Example {
    const char* typed;
    std::function<Cell()> run;
    const char* shown;
};

// Here run answers nothing, because it is expected to raise. The last two fields describe the
// error's arguments, and a 0 in arg1_type also sets the expected argument count to 1 instead of 2.
struct Failing {
    const char* typed;
    std::function<void()> run;
    ErrorId error;
    uint32_t arg0_type;  // the first argument: a datatype! names this type
    uint32_t arg1_type;  // the second argument's type, 0 when absent
};

}  // namespace

TEST_F(RuntimeTest, ConsoleExamplesOfScalarTypes) {
    // Shared by the first two printed rows, where form and mold differ for the same number: 1.0e16
    // against all seventeen digits.
    const Cell one_e16 = float_value(1e16);
    // Integer overflow moves to float!, as 2147483647 + 1 shows. A scale rounds to its multiples:
    // 7.3 / 2 is 3.65, which rounds to 4 and gives 8, an integer! like the scale. Adding a
    // percent! and a float! keeps the left operand's type, so 50% + 0.5 is 100% but 0.5 + 50% is
    // 1.0. A time! counts seconds: 3723 is 3600 + 2 * 60 + 3, or 1:02:03.
    const Example examples[] = {
        {"equal? block! block!", [] { return compared(datatype_value(TYPE_BLOCK), datatype_value(TYPE_BLOCK), COMP_EQUAL); }, "true"},
        {"block! = 1", [] { return compared(datatype_value(TYPE_BLOCK), integer_value(1), COMP_EQUAL); }, "false"},
        {"make logic! 0", [] { return convert<ACT_MAKE>(TYPE_LOGIC, integer_value(0)); }, "false"},
        {"to logic! 0", [] { return convert<ACT_TO>(TYPE_LOGIC, integer_value(0)); }, "true"},
        {"make logic! \"false\"", [] { return convert<ACT_MAKE>(TYPE_LOGIC, text_value("false")); }, "true"},
        {"to logic! none", [] { return convert<ACT_TO>(TYPE_LOGIC, plain_value(TYPE_NONE)); }, "false"},
        {"complement true", [] { Cell t = logic_value(true); return *actions::get<ACT_COMPLEMENT>(TYPE_LOGIC)(&t); }, "false"},
        {"2147483647 + 1", [] { return call_binary<ACT_ADD>(integer_value(2147483647), integer_value(1)); }, "2147483648.0"},
        {"-2147483648 - 1", [] { return call_binary<ACT_SUBTRACT>(integer_value(-2147483648), integer_value(1)); }, "-2147483649.0"},
        {"65536 * 65536", [] { return call_binary<ACT_MULTIPLY>(integer_value(65536), integer_value(65536)); }, "4294967296.0"},
        {"round 2.5", [] { return round_of(float_value(2.5), 0); }, "3.0"},
        {"round -2.5", [] { return round_of(float_value(-2.5), 0); }, "-3.0"},
        {"round/even 2.5", [] { return round_of(float_value(2.5), EVEN); }, "2.0"},
        {"round/even 3.5", [] { return round_of(float_value(3.5), EVEN); }, "4.0"},
        {"round/half-down 2.5", [] { return round_of(float_value(2.5), HALF_DOWN); }, "2.0"},
        {"round/half-ceiling -2.5", [] { return round_of(float_value(-2.5), HALF_CEILING); }, "-2.0"},
        {"round/down -2.7", [] { return round_of(float_value(-2.7), DOWN); }, "-2.0"},
        {"round/floor -2.1", [] { return round_of(float_value(-2.1), FLOOR); }, "-3.0"},
        {"round/to 1.2345 0.01", [] { Cell s = float_value(0.01); return round_of(float_value(1.2345), 0, &s); }, "1.23"},
        {"round/to 7.3 2", [] { Cell s = integer_value(2); return round_of(float_value(7.3), 0, &s); }, "8"},
        {"round/to 7.3 0.5", [] { Cell s = float_value(0.5); return round_of(float_value(7.3), 0, &s); }, "7.5"},
        {"to time! [1 2 3.5]", [] { return convert<ACT_TO>(TYPE_TIME, block_of({integer_value(1), integer_value(2), float_value(3.5)})); }, "1:02:03.5"},
        {"to time! [-1 30]", [] { return convert<ACT_TO>(TYPE_TIME, block_of({integer_value(-1), integer_value(30)})); }, "-1:30:00"},
        {"to time! 3723", [] { return convert<ACT_TO>(TYPE_TIME, integer_value(3723)); }, "1:02:03"},
        {"to time! 0.5", [] { return convert<ACT_TO>(TYPE_TIME, float_value(0.5)); }, "0:00:00.5"},
        {"to time! 12.3456789", [] { return convert<ACT_TO>(TYPE_TIME, float_value(12.3456789)); }, "0:00:12.3457"},
        {"to time! 360000", [] { return convert<ACT_TO>(TYPE_TIME, integer_value(360000)); }, "100:00:00"},
        {"to percent! 50", [] { return convert<ACT_TO>(TYPE_PERCENT, integer_value(50)); }, "5000%"},
        {"50% + 1", [] { return call_binary<ACT_ADD>(percent_value(0.5), integer_value(1)); }, "150%"},
        {"2 * 50%", [] { return call_binary<ACT_MULTIPLY>(integer_value(2), percent_value(0.5)); }, "1.0"},
        {"50% * 50%", [] { return call_binary<ACT_MULTIPLY>(percent_value(0.5), percent_value(0.5)); }, "25%"},
        {"0.5 + 50%", [] { return call_binary<ACT_ADD>(float_value(0.5), percent_value(0.5)); }, "1.0"},
        {"50% + 0.5", [] { return call_binary<ACT_ADD>(percent_value(0.5), float_value(0.5)); }, "100%"},
    };
    // A mismatch does not stop the loop, so one run reports every wrong row, each under its typed
    // text.
    for (const Example& e : examples) EXPECT_EQ(shown(e.run()), e.shown) << e.typed;

    // Unlike the examples above, these texts are computed while the table is built, so each row
    // picks form or mold itself. Mold turns to an exponent between 1e16 and 1e17, and between 1e-7
    // and 1e-8. Form also hides the rounding noise of 0.1 + 0.7, which mold shows.
    struct Printed {
        const char* typed;
        std::string text;
        const char* printed;
    } printed[] = {
        {"print form 1e16", formed(one_e16), "1.0e16"},
        {"print mold 1e16", molded(one_e16), "10000000000000000.0"},
        {"print mold 1e17", molded(float_value(1e17)), "1.0e17"},
        {"print mold 1e-7", molded(float_value(1e-7)), "0.0000001"},
        {"print mold 1e-8", molded(float_value(1e-8)), "1.0e-8"},
        {"print form 1e-5", formed(float_value(1e-5)), "1.0e-5"},
        {"print form 1e-15", formed(float_value(1e-15)), "1.0e-15"},
        {"print form 1e-20", formed(float_value(1e-20)), "0.0"},
        {"print mold 123.0", molded(float_value(123.0)), "123.0"},
        {"print form 0.1 + 0.7", formed(call_binary<ACT_ADD>(float_value(0.1), float_value(0.7))), "0.8"},
        {"print mold 0.1 + 0.7", molded(call_binary<ACT_ADD>(float_value(0.1), float_value(0.7))), "0.7999999999999999"},
        {"print form 1.0 / 3", formed(call_binary<ACT_DIVIDE>(float_value(1.0), integer_value(3))), "0.3333333333333333"},
        {"form 12.5%", formed(percent_value(0.125)), "12.5%"},
    };
    for (const Printed& p : printed) EXPECT_EQ(p.text, p.printed) << p.typed;
}

// The limit is tested before the fraction is dropped: 2147483647.5 would truncate to a valid
// integer! and is still refused. A float! out of range gives type_limit, while a string! out of
// range gives bad_to_arg.
TEST_F(RuntimeTest, ConsoleExamplesThatRaise) {
    const Failing failing[] = {
        {"block! < block!", [] { compared(datatype_value(TYPE_BLOCK), datatype_value(TYPE_BLOCK), COMP_LESSER); },
         err::script::invalid_compare, TYPE_BLOCK, TYPE_DATATYPE},
        {"to integer! \"2147483648\"", [] { convert<ACT_TO>(TYPE_INTEGER, text_value("2147483648")); },
         err::script::bad_to_arg, TYPE_INTEGER, TYPE_STRING},
        {"to integer! \" 1\"", [] { convert<ACT_TO>(TYPE_INTEGER, text_value(" 1")); }, err::script::bad_to_arg,
         TYPE_INTEGER, TYPE_STRING},
        {"to integer! 2147483647.5", [] { convert<ACT_TO>(TYPE_INTEGER, float_value(2147483647.5)); },
         err::script::type_limit, TYPE_INTEGER, 0},
        {"to time! [1 2 3 4]",
         [] { convert<ACT_TO>(TYPE_TIME, block_of({integer_value(1), integer_value(2), integer_value(3), integer_value(4)})); },
         err::script::bad_to_arg, TYPE_TIME, TYPE_BLOCK},
    };
    for (const Failing& f : failing) {
        // When nothing is raised the helper records a failure and returns an empty Throw, so the
        // checks below still have an object to read.
        Throw t = raised(f.run);
        EXPECT_EQ(t.error, f.error) << f.typed;
        // An ASSERT, because the reads of the arguments below rely on this count; a mismatch ends
        // the whole test, not only this row.
        ASSERT_EQ(t.arg_count, f.arg1_type ? 2 : 1) << f.typed;
        EXPECT_EQ(cell::type(&t.args[0]), TYPE_DATATYPE) << f.typed;
        // A datatype! cell keeps the number of the type it names in data1, while its own type is
        // datatype!. Both are checked, since the first argument has to name the right type.
        EXPECT_EQ(t.args[0].data1, f.arg0_type) << f.typed;
        if (f.arg1_type) {
            EXPECT_EQ(cell::type(&t.args[1]), f.arg1_type) << f.typed;
        }
    }
}
