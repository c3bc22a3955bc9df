// Construction, conversion, printing and truth of the small scalar values.
#include <cmath>

#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/triple.h"
#include "datatypes/unset.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;

// The all flag changes only unset, none and logic, which gain the #(...) spelling; triple and
// percent! read the same in all three columns. Unset is the one value here whose form is empty
// while its mold is not.
TEST_F(RuntimeTest, UnsetNoneLogicAndTripleTexts) {
    Cell triple;
    triple::make_at(&triple, 1, -2, 3);
    Cell extremes;
    // Both ends of the 32-bit range, so that the sign and every digit of the widest fields must
    // come through.
    triple::make_at(&extremes, -2147483648, 2147483647, 0);
    struct Case {
        Cell value;
        const char* form;
        const char* mold;
        const char* mold_all;
    } cases[] = {
        {plain_value(TYPE_UNSET), "", "unset", "#(unset)"},
        {plain_value(TYPE_NONE), "none", "none", "#(none)"},
        {logic_value(true), "true", "true", "#(true)"},
        {logic_value(false), "false", "false", "#(false)"},
        {triple, "make triple! [1 -2 3]", "make triple! [1 -2 3]", "make triple! [1 -2 3]"},
        {extremes, "make triple! [-2147483648 2147483647 0]", "make triple! [-2147483648 2147483647 0]",
         "make triple! [-2147483648 2147483647 0]"},
        {percent_value(0.125), "12.5%", "12.5%", "12.5%"},
        {percent_value(0.001), "0.1%", "0.1%", "0.1%"},
        {percent_value(1.0 / 3), "33.33333333333%", "33.33333333333%", "33.33333333333%"},
        {percent_value(-0.015), "-1.5%", "-1.5%", "-1.5%"},
        {percent_value(1e14), "1e16%", "1e16%", "1e16%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formed(c.value), c.form);
        EXPECT_EQ(molded(c.value), c.mold);
        // The second argument is the all flag, passed on to the mold action.
        EXPECT_EQ(molded(c.value, true), c.mold_all);
    }
}

// A writer returns the budget less the characters of its text, even when that goes below zero. The
// unset value molds as 5 characters and leaves 5 of 10; with the all flag it takes 8 and leaves 2.
// The triple's text has 21 characters, so 10 - 21 is -11.
TEST_F(RuntimeTest, BudgetsCountTheCharactersWritten) {
    Cell triple;
    triple::make_at(&triple, 1, -2, 3);
    // The all field matters only in rows that mold, since the form action has no such parameter.
    struct Case {
        Cell value;
        bool mold, all;
        int left;  // from a budget of 10
    } cases[] = {
        {plain_value(TYPE_UNSET), false, false, 10}, {plain_value(TYPE_UNSET), true, false, 5},
        {plain_value(TYPE_UNSET), true, true, 2},    {plain_value(TYPE_NONE), true, true, 3},
        {logic_value(false), true, true, 2},         {logic_value(true), false, false, 6},
        {integer_value(-45), false, false, 7},       {float_value(0.5), true, false, 7},
        {triple, false, false, 10 - 21},             {percent_value(0.5), true, false, 7},
    };
    for (auto& c : cases) {
        // A new buffer for each row, so that the text printed with a failure is this row's alone.
        Cell buffer;
        string::make_at(&buffer, 16, 1);
        // Taken straight from the action table and not through actions::form, because the test is
        // after the raw count a writer returns, and formed drops it.
        auto writer = actions::get_for<ACT_FORM>(&c.value);
        int left = c.mold ? actions::get_for<ACT_MOLD>(&c.value)(&c.value, &buffer, false, c.all, false, nullptr, 10, 0)
                          : writer(&c.value, &buffer, nullptr, 10);
        EXPECT_EQ(left, c.left) << string::to_utf8(&buffer);
    }
    // The same triple through the dispatcher: the writer may run over the budget, but only the
    // first 10 of its 21 characters remain.
    EXPECT_EQ(formed(triple, 10), "make tripl") << "the dispatcher cuts what the writer wrote";
    // A limit of 0 is a real limit that leaves nothing; unlimited output has its own constant,
    // kNoLimit.
    EXPECT_EQ(molded(triple, false, 0), "");
}

// Make and to agree on most rows but part on logic!: make takes 0 as false, while to takes it as
// true. The expected cells are built by the same helpers as the inputs, so results can be compared
// word by word.
TEST_F(RuntimeTest, MakeAndToForEachScalarType) {
    struct Case {
        Action action;
        uint32_t target;
        Cell spec;
        Cell expected;
    };
    const Cell inf = float_value(std::numeric_limits<double>::infinity());
    // Float! and percent! drop the fraction toward zero, -3.9 to -3 and 50% to 0. A time! differs:
    // 3600.5 gives 3601 and -1.7 gives -1, which fits adding a half before the fraction is
    // dropped. A block of two numbers is a mantissa and a power of ten: 15 and -1 make 1.5, and
    // 2.5 with 2.9 makes 250, because the exponent loses its fraction. For make logic!, -0.0 is
    // false like 0.0, but NaN is true.
    const Case cases[] = {
        {ACT_TO, TYPE_INTEGER, integer_value(7), integer_value(7)},
        {ACT_TO, TYPE_INTEGER, plain_value(TYPE_CHAR, 0, 65), integer_value(65)},
        {ACT_TO, TYPE_INTEGER, float_value(-3.9), integer_value(-3)},
        {ACT_TO, TYPE_INTEGER, float_value(2147483647.0), integer_value(2147483647)},
        {ACT_TO, TYPE_INTEGER, float_value(-2147483648.0), integer_value(-2147483648)},
        {ACT_TO, TYPE_INTEGER, percent_value(0.5), integer_value(0)},
        {ACT_TO, TYPE_INTEGER, percent_value(2.5), integer_value(2)},
        {ACT_TO, TYPE_INTEGER, time_value(3600.5), integer_value(3601)},
        {ACT_TO, TYPE_INTEGER, time_value(-1.7), integer_value(-1)},
        {ACT_MAKE, TYPE_INTEGER, logic_value(true), integer_value(1)},
        {ACT_MAKE, TYPE_INTEGER, logic_value(false), integer_value(0)},
        {ACT_MAKE, TYPE_INTEGER, float_value(2.9), integer_value(2)},
        {ACT_TO, TYPE_FLOAT, integer_value(7), float_value(7)},
        {ACT_TO, TYPE_FLOAT, percent_value(0.5), float_value(0.5)},
        {ACT_TO, TYPE_FLOAT, time_value(90), float_value(90)},
        {ACT_TO, TYPE_FLOAT, plain_value(TYPE_CHAR, 0, 65), float_value(65)},
        {ACT_TO, TYPE_FLOAT, block_of({integer_value(15), integer_value(-1)}), float_value(1.5)},
        {ACT_MAKE, TYPE_FLOAT, block_of({float_value(2.5), float_value(2.9)}), float_value(250)},
        {ACT_TO, TYPE_PERCENT, float_value(0.5), percent_value(0.5)},
        {ACT_TO, TYPE_PERCENT, integer_value(50), percent_value(50)},
        {ACT_MAKE, TYPE_PERCENT, percent_value(0.25), percent_value(0.25)},
        {ACT_MAKE, TYPE_LOGIC, integer_value(0), logic_value(false)},
        {ACT_MAKE, TYPE_LOGIC, integer_value(-1), logic_value(true)},
        {ACT_MAKE, TYPE_LOGIC, float_value(0.0), logic_value(false)},
        {ACT_MAKE, TYPE_LOGIC, float_value(-0.0), logic_value(false)},
        {ACT_MAKE, TYPE_LOGIC, float_value(std::nan("")), logic_value(true)},
        {ACT_MAKE, TYPE_LOGIC, percent_value(0.0), logic_value(false)},
        {ACT_MAKE, TYPE_LOGIC, plain_value(TYPE_STRING), logic_value(true)},
        {ACT_MAKE, TYPE_LOGIC, plain_value(TYPE_NONE), logic_value(false)},
        {ACT_TO, TYPE_LOGIC, integer_value(0), logic_value(true)},
        {ACT_TO, TYPE_LOGIC, plain_value(TYPE_NONE), logic_value(false)},
        {ACT_TO, TYPE_LOGIC, logic_value(false), logic_value(false)},
        {ACT_TO, TYPE_LOGIC, plain_value(TYPE_UNSET), logic_value(true)},
        {ACT_MAKE, TYPE_UNSET, integer_value(1), plain_value(TYPE_UNSET)},
        {ACT_TO, TYPE_UNSET, plain_value(TYPE_NONE), plain_value(TYPE_UNSET)},
        {ACT_MAKE, TYPE_NONE, integer_value(1), plain_value(TYPE_NONE)},
        {ACT_TO, TYPE_NONE, logic_value(true), plain_value(TYPE_NONE)},
    };
    for (const Case& c : cases) {
        // The action is a template argument of convert, so a value known only at run time has to
        // choose between two instantiations. Anything but ACT_MAKE runs as ACT_TO.
        Cell r = c.action == ACT_MAKE ? convert<ACT_MAKE>(c.target, c.spec) : convert<ACT_TO>(c.target, c.spec);
        // Names the row in each failure reported until the end of this pass, the three word
        // comparisons included.
        SCOPED_TRACE(std::string(kActionNames[c.action]) + " " + datatype::name(c.target) + " from " +
                     datatype::name(cell::type(&c.spec)));
        // Stops here on a wrong type, because the payload words of two different types say nothing
        // when compared.
        ASSERT_EQ(cell::type(&r), cell::type(&c.expected));
        // The payload is compared raw and without tolerance: a float! must match to the last bit,
        // and a stray value left in a word that the type does not use fails as well.
        EXPECT_EQ(r.data1, c.expected.data1);
        EXPECT_EQ(r.data2, c.expected.data2);
        EXPECT_EQ(r.data3, c.expected.data3);
    }

    // No action field here: each of these rows goes through to. Numbers that do not fit, NaN and
    // infinity give type_limit, while a spec of the wrong type or shape, such as a block of one or
    // three values, gives bad_to_arg.
    struct Failure {
        uint32_t target;
        Cell spec;
        ErrorId error;
    } failures[] = {
        {TYPE_INTEGER, float_value(2147483647.5), err::script::type_limit},
        {TYPE_INTEGER, float_value(-2147483649.0), err::script::type_limit},
        {TYPE_INTEGER, float_value(std::nan("")), err::script::type_limit},
        {TYPE_INTEGER, inf, err::script::type_limit},
        {TYPE_INTEGER, percent_value(1e10), err::script::type_limit},
        {TYPE_INTEGER, time_value(1e12), err::script::type_limit},
        {TYPE_INTEGER, logic_value(true), err::script::bad_to_arg},
        {TYPE_INTEGER, plain_value(TYPE_NONE), err::script::bad_to_arg},
        {TYPE_FLOAT, logic_value(true), err::script::bad_to_arg},
        {TYPE_FLOAT, block_of({integer_value(15)}), err::script::bad_to_arg},
        {TYPE_FLOAT, block_of({integer_value(1), integer_value(2), integer_value(3)}), err::script::bad_to_arg},
        {TYPE_FLOAT, block_of({integer_value(15), percent_value(1)}), err::script::bad_to_arg},
        {TYPE_PERCENT, plain_value(TYPE_NONE), err::script::bad_to_arg},
    };
    for (const auto& f : failures) {
        Throw t = raised([&] { convert<ACT_TO>(f.target, f.spec); });
        EXPECT_EQ(t.error, f.error) << datatype::name(f.target) << " from " << datatype::name(cell::type(&f.spec));
        // Built by the datatype helper, so the check compares like with like: the first argument
        // of the error must name the target type, not the type of the spec.
        Cell expected_type = datatype_value(f.target);
        EXPECT_EQ(t.args[0].data1, expected_type.data1);
    }
    // Not bad_to_arg: triple! answers with expect_arg, the same error that looking up a missing
    // action raises in the none test below.
    EXPECT_EQ(raised([] { convert<ACT_TO>(TYPE_TRIPLE, integer_value(1)); }).error, err::script::expect_arg);
}

TEST_F(RuntimeTest, LogicActions) {
    // A local cell, because the action takes a mutable one; the answer is read through the
    // returned pointer, wherever that points.
    Cell t = logic_value(true);
    Cell* c = actions::get<ACT_COMPLEMENT>(TYPE_LOGIC)(&t);
    EXPECT_FALSE(logic::get(c));

    struct Case {
        Action action;
        bool a, b, result;
    } cases[] = {
        {ACT_AND, true, false, false}, {ACT_AND, true, true, true},  {ACT_OR, false, false, false},
        {ACT_OR, true, false, true},   {ACT_XOR, true, true, false}, {ACT_XOR, false, true, true},
    };
    for (const auto& k : cases) {
        // The action is a template argument again. Whatever is neither and nor or runs as xor, so
        // a row with a further action needs its own branch here.
        Cell r = k.action == ACT_AND  ? call_binary<ACT_AND>(logic_value(k.a), logic_value(k.b))
                 : k.action == ACT_OR ? call_binary<ACT_OR>(logic_value(k.a), logic_value(k.b))
                                      : call_binary<ACT_XOR>(logic_value(k.a), logic_value(k.b));
        EXPECT_EQ(logic::get(&r), k.result) << kActionNames[k.action] << " " << k.a << " " << k.b;
    }
    Throw e = raised([] { call_binary<ACT_AND>(logic_value(true), integer_value(1)); });
    EXPECT_EQ(e.error, err::script::expect_arg);
    // The second argument of the error names the offending operand's type, integer!, and not its
    // value.
    EXPECT_EQ(e.args[1].data1, TYPE_INTEGER);

    // With even odds 200 of the 400 draws are true, with a standard deviation of 10. The bounds of
    // 100 and 300 lie ten deviations away, so chance alone practically never fails the test.
    int trues = 0;
    for (int i = 0; i < 400; i++) {
        // Starts each draw from false, so a true can only come from the action.
        Cell r = logic_value(false);
        // The third argument is on for i = 0, 40, up to 360, so ten of the draws take that variant
        // and count toward the same total.
        actions::get<ACT_RANDOM>(TYPE_LOGIC)(&r, false, i % 40 == 0, false);
        ASSERT_EQ(cell::type(&r), TYPE_LOGIC);
        trues += logic::get(&r);
    }
    EXPECT_TRUE(trues > 100 && trues < 300) << trues;
    Cell seed = logic_value(true);
    // With the first flag set the cell serves as a seed and not as a range, and it comes back as
    // unset! instead of a logic! value.
    actions::get<ACT_RANDOM>(TYPE_LOGIC)(&seed, true, false, false);
    EXPECT_EQ(cell::type(&seed), TYPE_UNSET);
}

// Some of these actions leave their answer in the result slot and others return a cell. Before
// each one read from the slot, an integer! is put there, so that a none left by an earlier step
// cannot pass for the answer.
TEST_F(RuntimeTest, NoneAnswersNoneToSeriesActions) {
    Cell n = plain_value(TYPE_NONE), one = integer_value(1);
    auto result_is_none = [] { return cell::type(stack::result_slot()) == TYPE_NONE; };
    *stack::result_slot() = one;
    actions::get<ACT_CLEAR>(TYPE_NONE)(&n);
    EXPECT_TRUE(result_is_none());
    *stack::result_slot() = one;
    Cell* found = actions::get<ACT_FIND>(TYPE_NONE)(&n, &one, nullptr, false, false, false, false, nullptr, nullptr,
                                                    false, false, false, false);
    EXPECT_EQ(cell::type(found), TYPE_NONE);
    Cell* selected = actions::get<ACT_SELECT>(TYPE_NONE)(&n, &one, nullptr, false, false, false, false, nullptr,
                                                         nullptr, false, false);
    EXPECT_EQ(cell::type(selected), TYPE_NONE);
    *stack::result_slot() = one;
    actions::get<ACT_REMOVE>(TYPE_NONE)(&n, nullptr, nullptr);
    EXPECT_TRUE(result_is_none());
    EXPECT_EQ(cell::type(actions::get<ACT_TAKE>(TYPE_NONE)(&n, nullptr, false, false)), TYPE_NONE);
    // This action returns a plain int, which cannot hold none, so -1 stands for it.
    EXPECT_EQ(actions::get<ACT_LENGTH_Q>(TYPE_NONE)(&n), -1);
    // The lookup itself raises; no action is called. Append is missing for none!, and length? is
    // missing for unset!, which the next line checks.
    EXPECT_EQ(raised([] { actions::get<ACT_APPEND>(TYPE_NONE); }).error, err::script::expect_arg);
    EXPECT_EQ(raised([] { actions::get<ACT_LENGTH_Q>(TYPE_UNSET); }).error, err::script::expect_arg);
}

// Only none and a false logic! count as false; 0, 0.0 and unset are true. The logic! cell holding
// 2 is false as well, so its truth is not a plain test for nonzero.
TEST_F(RuntimeTest, TruthTestsAndUnset) {
    // The 9 is only a mark: it is looked for again in the arguments of the no_value error below.
    const Cell word = plain_value(TYPE_WORD, 0, 9);
    struct Case {
        Cell value;
        bool truth;
    } cases[] = {
        {plain_value(TYPE_NONE), false}, {logic_value(false), false}, {plain_value(TYPE_LOGIC, 2), false},
        {logic_value(true), true},       {integer_value(0), true},    {float_value(0.0), true},
        {plain_value(TYPE_UNSET), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(datatype::name(cell::type(&c.value)));
        // With the flag off an unset value passes as true; the same call with the flag on raises,
        // as checked after the loop.
        EXPECT_EQ(logic::value_true_q(&c.value, false, &word), c.truth);
        *stack::result_slot() = c.value;
        EXPECT_EQ(logic::result_false_q(), !c.truth);
        EXPECT_EQ(logic::top_true_q(), c.truth) << "nothing pushed: the result slot decides";
        // Unset is left out because result_true_q raises for it, while result_false_q just above
        // accepts it.
        if (cell::type(&c.value) != TYPE_UNSET) {
            EXPECT_EQ(logic::result_true_q(), c.truth);
        }
    }

    const Cell unset = plain_value(TYPE_UNSET);
    Throw t = raised([&] { logic::value_true_q(&unset, true, &word); });
    EXPECT_EQ(t.error, err::script::no_value);
    EXPECT_EQ(t.args[0].data2, 9u) << "the word is the argument";
    unset::set_result();
    // An unset result slot gives no_return, a different error from the no_value of an unset word,
    // since no word is at hand to name.
    EXPECT_EQ(raised([] { logic::result_true_q(); }).error, err::script::no_return);

    // The last pushed cell decides over the result slot.
    stack::keep();
    // The two halves use opposite values, a true pushed over a none result and then a none pushed
    // over a true one, so reading the slot instead of the pushed cell would fail both.
    none::set_result();
    logic::push(true);
    EXPECT_TRUE(logic::top_true_q());
    stack::keep();
    logic::set_result(true);
    none::push();
    EXPECT_FALSE(logic::top_true_q());
}
