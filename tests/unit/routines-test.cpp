// Routines from runtime code, and what the type predicates cost.
#include <gtest/gtest.h>

#include "datatypes/function.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-table.h"
#include "evaluator/routines.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

using RoutinesTest = InterpreterTest;

// A million predicate calls make no series: the bytes in use stay as they
// were, with the collector off so that nothing is reclaimed meanwhile.
TEST_F(RoutinesTest, PredicatesAllocateNothing) {
    ASSERT_EQ(eval("pb: [1 2] ps: \"text\""), STATUS_OK);
    Cell* code = load("loop 500000 [block? pb series? ps]");
    ASSERT_EQ(eval("loop 10 [block? pb series? ps]"), STATUS_OK);  // any first-use work done
    gc::collect();
    gc::set_enabled(false);
    double before = memory::stats(nullptr, 1);
    Cell* top = stack::g_args.top;
    ASSERT_EQ(interpreter::eval_block(code, false), STATUS_OK);
    stack::g_args.top = top;
    double after = memory::stats(nullptr, 1);
    gc::set_enabled(true);
    EXPECT_EQ(after, before);
}

// Runtime code calls a routine as the interpreter does.
TEST_F(RoutinesTest, CalledWithValuesFromRuntimeCode) {
    Cell as_color = *word::get_value(word::load("as-color"));
    ASSERT_EQ(cell::type(&as_color), TYPE_ROUTINE);
    Cell args[3];
    for (int i = 0; i < 3; i++) cell::make(&args[i], TYPE_INTEGER, 0, uint32_t(i + 254));
    Cell* top = stack::g_args.top;
    ASSERT_EQ(interpreter::call_with_values(&as_color, args, 3), STATUS_OK);
    EXPECT_EQ(mold(*(stack::g_args.top - 1)), "254.255.0");
    stack::g_args.top = top;
    Cell block_q = *word::get_value(word::load("block?"));
    ASSERT_EQ(interpreter::call_with_values(&block_q, args, 1), STATUS_OK);
    EXPECT_EQ(mold(*(stack::g_args.top - 1)), "false");
    stack::g_args.top = top;
}

// The predicates' rows: one argument of any type, unset! too, and a
// logic! answer.
TEST_F(RoutinesTest, PredicatesAnswerLogicValues) {
    for (uint32_t slot = routines::SLOT_FIRST_PREDICATE; slot <= routines::SLOT_LAST_PREDICATE; slot++) {
        const routines::Row* row = routines::row(slot);
        ASSERT_NE(row, nullptr) << slot;
        EXPECT_EQ(row->return_type, int32_t(TYPE_LOGIC)) << slot;
        EXPECT_EQ(row->args, 1u) << slot;
    }
    EXPECT_EQ(run("reduce [block? () series? () number? () unset? ()]"), "[false false false true]");
}

}  // namespace
}  // namespace kov::test
