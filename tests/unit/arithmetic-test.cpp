// Who computes a binary operation and of which type its result is, for
// every pair of operand types that integer!, float!, percent! and time! meet.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;
using namespace kov::number;

namespace {

// Turns an action known only at run time into the template argument that call_binary needs.
// Whatever has no case of its own runs as ACT_OR, so a table row with a new action needs a new
// case here first, or it would quietly test the wrong operation.
Cell run(Action action, Cell left, Cell right) {
    switch (action) {
        case ACT_ADD: return call_binary<ACT_ADD>(left, right);
        case ACT_SUBTRACT: return call_binary<ACT_SUBTRACT>(left, right);
        case ACT_MULTIPLY: return call_binary<ACT_MULTIPLY>(left, right);
        case ACT_DIVIDE: return call_binary<ACT_DIVIDE>(left, right);
        case ACT_REMAINDER: return call_binary<ACT_REMAINDER>(left, right);
        case ACT_AND: return call_binary<ACT_AND>(left, right);
        default: return call_binary<ACT_OR>(left, right);
    }
}

// Operands shared by the tables below, whose expected numbers depend on these values: T divided by
// a time of 30 gives 2.0, and P times P gives 0.25.
const Cell I = integer_value(3);
const Cell F = float_value(1.5);
const Cell P = percent_value(0.5);
const Cell T = time_value(60);
// The 65 is what arithmetic reads from the char: F + C is 1.5 + 65 = 66.5.
const Cell C = plain_value(TYPE_CHAR, 0, 65);
// From here on the operands carry no payload. The tests use them only for how their datatype is
// dispatched or refused, not for a numeric result.
const Cell M = plain_value(TYPE_MONEY);
const Cell PR = plain_value(TYPE_PAIR);
const Cell TU = plain_value(TYPE_TUPLE);
const Cell P2 = plain_value(TYPE_POINT2D);
const Cell P3 = plain_value(TYPE_POINT3D);
const Cell V = plain_value(TYPE_VECTOR);
const Cell D = plain_value(TYPE_DATE);
const Cell N = plain_value(TYPE_NONE);

// One expected outcome: either a result datatype or an error. A type of 0 selects the error check,
// and the error field is not looked at otherwise.
struct TypeCase {
    Cell left;
    Action action;
    Cell right;
    uint32_t type;  // 0 when the operation raises
    ErrorId error;
};

// Filler for rows that expect a result; the loop compares errors only where type is 0.
constexpr ErrorId kNone{};

}  // namespace

// The left operand does not always decide the type. Integer with float or percent gives float,
// while percent with integer or float stays percent. A time on either side gives a time, except
// time divided by time, which is a plain ratio and so a float. Integer 3 divided by 2 is a float
// too.
TEST_F(RuntimeTest, ResultTypesOfEveryOperandPair) {
    const ErrorId invalid = err::script::invalid_type, unrelated = err::script::not_related;
    const TypeCase cases[] = {
        {I, ACT_ADD, I, TYPE_INTEGER, kNone}, {I, ACT_ADD, C, TYPE_INTEGER, kNone},
        {I, ACT_ADD, F, TYPE_FLOAT, kNone}, {I, ACT_ADD, P, TYPE_FLOAT, kNone},
        {I, ACT_ADD, T, TYPE_TIME, kNone}, {I, ACT_DIVIDE, integer_value(2), TYPE_FLOAT, kNone},
        {I, ACT_AND, F, 0, err::script::cannot_use},
        {F, ACT_ADD, I, TYPE_FLOAT, kNone}, {F, ACT_ADD, C, TYPE_FLOAT, kNone},
        {F, ACT_ADD, F, TYPE_FLOAT, kNone}, {F, ACT_MULTIPLY, P, TYPE_FLOAT, kNone},
        {F, ACT_ADD, T, TYPE_TIME, kNone}, {F, ACT_AND, I, 0, err::script::expect_arg},
        {P, ACT_ADD, I, TYPE_PERCENT, kNone}, {P, ACT_ADD, F, TYPE_PERCENT, kNone},
        {P, ACT_MULTIPLY, P, TYPE_PERCENT, kNone}, {P, ACT_ADD, T, TYPE_TIME, kNone},
        {P, ACT_REMAINDER, I, TYPE_PERCENT, kNone}, {P, ACT_ADD, C, 0, invalid},
        {T, ACT_ADD, I, TYPE_TIME, kNone}, {T, ACT_ADD, F, TYPE_TIME, kNone},
        {T, ACT_SUBTRACT, P, TYPE_TIME, kNone}, {T, ACT_SUBTRACT, T, TYPE_TIME, kNone},
        {T, ACT_DIVIDE, I, TYPE_TIME, kNone}, {T, ACT_DIVIDE, T, TYPE_FLOAT, kNone},
        {T, ACT_REMAINDER, I, TYPE_TIME, kNone}, {T, ACT_MULTIPLY, T, 0, unrelated},
        {T, ACT_SUBTRACT, D, 0, unrelated}, {T, ACT_ADD, C, 0, invalid},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(std::string(datatype::name(cell::type(&c.left))) + " " + kActionNames[c.action] + " " +
                     datatype::name(cell::type(&c.right)));
        if (c.type) {
            Cell r = run(c.action, c.left, c.right);
            EXPECT_EQ(cell::type(&r), c.type);
        } else {
            // The result is dropped inside the lambda, since only the error that run raises
            // matters here.
            EXPECT_EQ(raised([&] { run(c.action, c.left, c.right); }).error, c.error);
        }
    }
    // A right operand no arithmetic takes is refused as a left one would
    // be: the action's word (no call names one here), its datatype, the
    // argument.
    for (const Cell& left : {I, F, P, T})
        for (const Cell& right : {N}) {
            Throw t = raised([&] { run(ACT_ADD, left, right); });
            EXPECT_EQ(t.error, err::script::expect_arg);
            // Words are compared by data2 and the datatype by data1, so other fields of the
            // argument cells may differ without failing the test.
            EXPECT_EQ(t.args[0].data2, word::named("add").data2);
            EXPECT_EQ(t.args[1].data1, cell::type(&right));
            EXPECT_EQ(t.args[2].data2, word::named("value2").data2);
        }
}

// Checks numbers where the test above checks types. Each row has an operand that is not an
// integer, because the result is read back as a double. A time counts in seconds here: 3600
// divided by 2 is 1800.
TEST_F(RuntimeTest, ArithmeticValuesAcrossTypes) {
    struct Case {
        Cell left;
        Action action;
        Cell right;
        double value;
    } cases[] = {
        {I, ACT_ADD, float_value(2.5), 5.5},  {I, ACT_ADD, time_value(2), 5},
        {P, ACT_ADD, integer_value(1), 1.5},  {integer_value(2), ACT_MULTIPLY, P, 1.0},
        {P, ACT_MULTIPLY, P, 0.25},           {float_value(0.5), ACT_ADD, P, 1.0},
        {P, ACT_ADD, float_value(0.5), 1.0},  {T, ACT_DIVIDE, time_value(30), 2.0},
        {time_value(3600), ACT_DIVIDE, integer_value(2), 1800},
        {float_value(5.5), ACT_REMAINDER, integer_value(2), 1.5},
        {float_value(-5.5), ACT_REMAINDER, integer_value(2), -1.5},
        {F, ACT_ADD, C, 66.5},
    };
    for (const auto& c : cases) {
        Cell r = run(c.action, c.left, c.right);
        // Exact comparison works because the operands and results, such as 5.5, 0.25 and 66.5,
        // have exact binary forms. A row with 0.1 would need a tolerance.
        EXPECT_EQ(cell::get_double(&r), c.value) << kActionNames[c.action];
    }
}

// A remainder takes the sign of its left side: -5.5 is -2 * 2 - 1.5, hence -1.5. A finite value
// over an infinity comes back unchanged, a zero divisor gives NaN for remainders, and division by
// zero gives a signed infinity, or NaN for 0 / 0. None of these raises.
TEST_F(RuntimeTest, FloatOp64RemaindersAndDivisionsNeverTrap) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double a, b;
        int op;
        double result;  // NaN expected when NaN
    } cases[] = {
        {5.5, 2, OP_REMAINDER, 1.5}, {-5.5, 2, OP_REMAINDER, -1.5}, {5.5, inf, OP_REMAINDER, 5.5},
        {5.5, -inf, OP_REMAINDER, 5.5}, {inf, inf, OP_REMAINDER, NAN}, {5.5, NAN, OP_REMAINDER, NAN},
        {5.5, 0, OP_REMAINDER, NAN}, {1, 0, OP_DIVIDE, inf}, {-1, 0, OP_DIVIDE, -inf}, {0, 0, OP_DIVIDE, NAN},
    };
    for (const auto& c : cases) {
        double r = float_::op_64(c.a, c.b, c.op);
        // NaN is unequal to itself, so a row expecting it has to be tested with isnan rather than
        // EXPECT_EQ.
        if (std::isnan(c.result)) EXPECT_TRUE(std::isnan(r)) << c.a << " op " << c.op << " " << c.b;
        else EXPECT_EQ(r, c.result) << c.a << " op " << c.op << " " << c.b;
    }
    // Only an operation that floats do not have raises, and the error's second argument names
    // float!.
    Throw t = raised([] { float_::op_64(1, 2, OP_OR); });
    EXPECT_EQ(t.error, err::script::cannot_use);
    EXPECT_EQ(t.args[1].data1, TYPE_FLOAT);
}

namespace {

// One worker call as recorded. Types and the second operand are copied, so a test can read them
// after the call has returned and the argument slots may hold something else.
struct Seen {
    uint32_t left, right;
    int op;
    Cell moved;  // argument 1 as the worker saw it
};
// The hooks are plain functions that capture nothing, so what they record reaches the tests
// through these globals. Each case resets them before it runs.
std::vector<Seen> g_seen;
int g_negated = 0;

// Reads both operands from the stack arguments and leaves them untouched. It computes nothing, so
// a test must not look at what run returns.
void recording_worker(int op) {
    g_seen.push_back({cell::type(stack::arg(0)), cell::type(stack::arg(1)), op, *stack::arg(1)});
}

// Counts the call without changing the cell; the tests check that negation was asked for, not its
// value.
void recording_negate(Cell*) { g_negated++; }

// Vectors arrive as pointers instead of stack arguments. The record has the same shape, so one
// table can check both paths.
Cell* recording_scalar_op(int op, Cell* vector, Cell* number) {
    g_seen.push_back({cell::type(vector), cell::type(number), op, *number});
    return vector;
}

// Fixed answers that do not depend on the text, so a test can tell that the value came through the
// hook. The double version answers 90 for a time and 0.25 otherwise, which shows that the target
// datatype is passed along.
int32_t text_to_integer(Cell*) { return 77; }
double text_to_double(Cell*, uint32_t target) { return target == TYPE_TIME ? 90 : 0.25; }

// Installs recording workers for the later types and takes them out again.
struct RecordingHooks {
    // Member initialisers run before the constructor body, so this copies the table before
    // anything is replaced. The destructor puts it back even when a failed ASSERT leaves the test
    // early.
    Hooks saved = hooks();
    RecordingHooks() {
        for (uint32_t t : {TYPE_PAIR, TYPE_POINT2D, TYPE_POINT3D, TYPE_TUPLE, TYPE_MONEY, TYPE_DATE})
            hooks().math[t] = recording_worker;
        hooks().vector_scalar_op = recording_scalar_op;
        hooks().to_integer[TYPE_STRING] = text_to_integer;
        hooks().to_double[TYPE_STRING] = text_to_double;
        g_seen.clear();
        g_negated = 0;
    }
    ~RecordingHooks() { hooks() = saved; }
};

}  // namespace

// Covers operands handed to another type's worker. For pairs, points, dates and vectors the scalar
// moves to argument 1, so that the other type comes first. Money keeps its place on the right. A
// tuple comes first under integer multiplication but stays second when added to a float.
TEST_F(RuntimeTest, LaterTypesReceiveTheirOperandsThroughTheirWorkers) {
    RecordingHooks installed;
    // Integer minus pair is done as negate, then add, so these types need a negate action that can
    // be counted. The row starts empty and gets nothing else.
    for (uint32_t t : {TYPE_PAIR, TYPE_POINT2D, TYPE_POINT3D})
        datatype::register_type(t, 0, datatype::name(t), ActionRow::empty().set<ACT_NEGATE>(recording_negate));

    struct Case {
        Cell left;
        Action action;
        Cell right;
        uint32_t seen_left, seen_right;  // what the worker saw in arguments 0 and 1
        int op;
        int negations;
    } cases[] = {
        {I, ACT_ADD, PR, TYPE_PAIR, TYPE_INTEGER, OP_ADD, 0},
        {I, ACT_SUBTRACT, PR, TYPE_PAIR, TYPE_INTEGER, OP_ADD, 1},  // 10 - 2x3 is -2x3 + 10
        {I, ACT_MULTIPLY, P2, TYPE_POINT2D, TYPE_INTEGER, OP_MULTIPLY, 0},
        {I, ACT_REMAINDER, P3, TYPE_POINT3D, TYPE_INTEGER, OP_REMAINDER, 0},
        {I, ACT_MULTIPLY, TU, TYPE_TUPLE, TYPE_INTEGER, OP_MULTIPLY, 0},
        {I, ACT_ADD, M, TYPE_INTEGER, TYPE_MONEY, OP_ADD, 0},
        {I, ACT_ADD, D, TYPE_DATE, TYPE_INTEGER, OP_ADD, 0},
        {I, ACT_ADD, V, TYPE_VECTOR, TYPE_INTEGER, OP_ADD, 0},
        {F, ACT_MULTIPLY, PR, TYPE_PAIR, TYPE_FLOAT, OP_MULTIPLY, 0},
        {P, ACT_ADD, P2, TYPE_POINT2D, TYPE_PERCENT, OP_ADD, 0},
        {F, ACT_ADD, TU, TYPE_FLOAT, TYPE_TUPLE, OP_ADD, 0},
        {F, ACT_DIVIDE, M, TYPE_FLOAT, TYPE_MONEY, OP_DIVIDE, 0},
        {F, ACT_SUBTRACT, V, TYPE_VECTOR, TYPE_FLOAT, OP_SUBTRACT, 0},
        {T, ACT_ADD, D, TYPE_DATE, TYPE_TIME, OP_ADD, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(datatype::name(cell::type(&c.left))) + " " + kActionNames[c.action] + " " +
                     datatype::name(cell::type(&c.right)));
        g_seen.clear();
        g_negated = 0;
        run(c.action, c.left, c.right);
        // Exactly one worker call per operation. This must be an ASSERT, since the checks below
        // index the first record.
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].left, c.seen_left);
        EXPECT_EQ(g_seen[0].right, c.seen_right);
        EXPECT_EQ(g_seen[0].op, c.op);
        EXPECT_EQ(g_negated, c.negations);
        // True only where the operands were swapped. The 12 bytes from data1 on must then equal
        // the left operand's, so the swap may not convert or cut the scalar.
        if (c.seen_right == cell::type(&c.left)) {
            EXPECT_EQ(std::memcmp(&g_seen[0].moved.data1, &c.left.data1, 12), 0) << "the left value moved intact";
        }
    }

    // Combinations that no swap can rescue, such as integer divided by pair. The 0 in the type
    // column plays no part in this loop.
    const TypeCase refused[] = {
        {I, ACT_DIVIDE, PR, 0, err::script::not_related}, {I, ACT_SUBTRACT, TU, 0, err::script::not_related},
        {I, ACT_DIVIDE, TU, 0, err::script::not_related}, {I, ACT_SUBTRACT, D, 0, err::script::not_related},
        {F, ACT_SUBTRACT, P3, 0, err::script::not_related}, {T, ACT_ADD, PR, 0, err::script::invalid_type},
        {T, ACT_SUBTRACT, D, 0, err::script::not_related},
    };
    for (const TypeCase& c : refused) {
        Throw t = raised([&] { run(c.action, c.left, c.right); });
        EXPECT_EQ(t.error, c.error);
        // An unrelated operand names the action's word.
        if (c.error == err::script::not_related) {
            EXPECT_EQ(molded(t.args[0]), kActionNames[c.action]);
        }
    }

    // The second argument of the error is the datatype blamed, and which side that is depends on
    // the operation.
    Throw t = raised([&] { run(ACT_DIVIDE, I, P2); });
    EXPECT_EQ(t.args[1].data1, TYPE_INTEGER) << "integer divided by a point names integer!";
    t = raised([&] { run(ACT_SUBTRACT, F, PR); });
    EXPECT_EQ(t.args[1].data1, TYPE_PAIR) << "float minus a pair names pair!";
}

TEST_F(RuntimeTest, ConversionsFromLaterTypesGoThroughTheirEntries) {
    // Each target is tried with each source in the loop below, apart from the one pair it skips: 4
    // * 3 - 1 = 11 conversions that must raise.
    const uint32_t targets[] = {TYPE_INTEGER, TYPE_FLOAT, TYPE_PERCENT, TYPE_TIME};
    const Cell text = plain_value(TYPE_STRING);
    {
        // Without their entries, text and issues convert to nothing.
        Hooks saved = hooks();
        // Clears the entries explicitly, so the outcome does not depend on what was installed
        // before the test.
        for (uint32_t t : {TYPE_STRING, TYPE_ISSUE}) {
            hooks().to_integer[t] = nullptr;
            hooks().to_double[t] = nullptr;
        }
        for (uint32_t target : targets) {
            for (uint32_t spec_type : {TYPE_STRING, TYPE_ISSUE, TYPE_DATE}) {
                if (target == TYPE_INTEGER && spec_type == TYPE_DATE) continue;  // the date's epoch seconds
                Throw t = raised([&] { convert<ACT_TO>(target, plain_value(spec_type)); });
                EXPECT_EQ(t.error, err::script::bad_to_arg)
                    << datatype::name(target) << " from " << datatype::name(spec_type);
                EXPECT_EQ(t.args[0].data1, target);
            }
        }
        // Must happen before RecordingHooks is built. That object saves the table as it finds it,
        // and would otherwise bring the null entries back at the end of the test.
        hooks() = saved;
    }
    RecordingHooks installed;
    Cell i = convert<ACT_TO>(TYPE_INTEGER, text);
    EXPECT_EQ(integer::get(&i), 77);
    Cell f = convert<ACT_TO>(TYPE_FLOAT, text), p = convert<ACT_TO>(TYPE_PERCENT, text),
         tm = convert<ACT_TO>(TYPE_TIME, text);
    EXPECT_EQ(cell::type(&f), TYPE_FLOAT);
    EXPECT_EQ(cell::get_double(&f), 0.25);
    // The same hook answer gets the datatype of the target, so percent and float differ only in
    // type here.
    EXPECT_EQ(cell::type(&p), TYPE_PERCENT);
    EXPECT_EQ(cell::type(&tm), TYPE_TIME);
    EXPECT_EQ(cell::get_double(&tm), 90);
}
