// The evaluator's stacks, exits and calls, seen from C++: frame shapes,
// unrolling, exits crossing runtime callbacks, and what an error restores.
#include <algorithm>

#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/function.h"
#include "datatypes/word.h"
#include "evaluator/function-call.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/words.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov {
namespace {

using test::InterpreterTest;
using test::raised;
using test::RuntimeTest;

// ---- Stacks -----------------------------------------------------------------

TEST_F(RuntimeTest, RootCellsZeroToTwoAreTheStacksAndTheSymbolTable) {
    SeriesBuffer* args = memory::buffer_of(root::cell(0)->data2);
    SeriesBuffer* frames = memory::buffer_of(root::cell(1)->data2);
    EXPECT_EQ(reinterpret_cast<Cell*>(args->data()), stack::g_args.bottom);
    EXPECT_EQ(args->capacity / 16, stack::kArgumentCells);
    EXPECT_EQ(frames->capacity / 16, stack::kFrameSeriesCells);
    EXPECT_EQ(cell::type(root::cell(2)), TYPE_BLOCK) << "the symbol table";
}

TEST_F(RuntimeTest, FrameReportsSkipUnnamedFrames) {
    stack::mark_native(words::cells.body_label->data2);
    stack::mark_native(words::cells.anon->data2);
    EXPECT_EQ(stack::get_call().data2, words::cells.not_found->data2);
    Cell w = *word::load("named");
    stack::mark_word(&w, stack::FRAME_NATIVE);
    stack::mark_native(words::cells.anon->data2);
    EXPECT_EQ(stack::get_call().data2, w.data2);
}

TEST_F(RuntimeTest, UnrollingStopsAtATryAllFrame) {
    Cell w = *word::load("f");
    stack::mark_word(&w, stack::FRAME_LOOP);
    stack::mark_word(&w, stack::FRAME_TRY_ALL);
    uint32_t wall = stack::frame_depth();
    stack::mark_word(&w, stack::FRAME_NATIVE);
    stack::mark_word(&w, stack::FRAME_NATIVE);
    stack::unroll_to(stack::FRAME_LOOP, false);
    EXPECT_EQ(stack::frame_depth(), wall) << "the try/all frame stays on top";
    EXPECT_EQ(stack::top_frame()->kind(), uint32_t(stack::FRAME_TRY_ALL));
}

TEST_F(RuntimeTest, RevertCheckedOnTheLastFrameEmptiesBothStacks) {
    Cell v;
    cell::make(&v, TYPE_INTEGER, 0, 1);
    stack::push(&v);
    stack::mark_native(0);
    stack::push(&v);
    stack::revert_checked();
    EXPECT_EQ(stack::frame_depth(), 0u);
    EXPECT_EQ(stack::g_args.arguments, stack::g_args.bottom);
    EXPECT_EQ(stack::g_args.top, stack::g_args.bottom);
}

TEST_F(RuntimeTest, FrameOverflowIsCaughtByATryAtItsLevel) {
    Cell v;
    cell::make(&v, TYPE_INTEGER, 0, 1);
    stack::push(&v);
    stack::mark_native(0);
    stack::push(&v);
    Cell* entering = stack::arguments();
    uint32_t depth = stack::frame_depth();
    stack::mark(0, 0, stack::FRAME_TRY);
    Throw t = raised([] {
        for (;;) {
            stack::mark_native(0);
            stack::push(stack::g_args.bottom);
        }
    });
    EXPECT_EQ(t.error, err::internal::stack_overflow);
    // The try frame went with the error: the code that entered it is current.
    EXPECT_EQ(stack::frame_depth(), depth);
    EXPECT_EQ(stack::arguments(), entering);
    stack::adjust_post_try();
    EXPECT_EQ(stack::g_args.top, stack::arguments() + 1);
}

TEST_F(RuntimeTest, AnErrorCaughtByRuntimeCodeLeavesTheTryAroundIt) {
    Cell v;
    cell::make(&v, TYPE_INTEGER, 0, 1);
    stack::push(&v);
    stack::mark(0, 0, stack::FRAME_TRY);
    stack::mark_native(0);
    stack::push(&v);
    Cell* arguments = stack::arguments();
    Cell* top = stack::g_args.top;
    uint32_t depth = stack::frame_depth();
    try {
        stack::Catching level;
        stack::mark_native(0);
        stack::push(&v);
        error::fire(err::script::invalid_arg, &v);
    } catch (const Throw&) {
    }
    EXPECT_EQ(stack::frame_depth(), depth) << "the frames up to the catching code's stay";
    EXPECT_EQ(stack::arguments(), arguments);
    EXPECT_EQ(stack::g_args.top, top);
    {
        stack::Catching level;  // nothing raised: it takes its frame away again
    }
    EXPECT_EQ(stack::frame_depth(), depth);
    // The outer try is still there for the next error.
    EXPECT_EQ(raised([&] { error::fire(err::script::invalid_arg, &v); }).error, err::script::invalid_arg);
    EXPECT_EQ(stack::frame_depth(), 0u);
}

// Runtime code that stands its catch point when the language's frames are
// all taken: the point itself must not raise (the error would unroll to
// the outer try and then be caught here as the guarded code's), and the
// overflow of the code inside lands on it.
TEST_F(RuntimeTest, ACatchPointStoodAtTheFrameStacksEndKeepsTheTryAroundIt) {
    Cell v;
    cell::make(&v, TYPE_INTEGER, 0, 1);
    stack::push(&v);
    stack::mark(0, 0, stack::FRAME_TRY);
    while (stack::g_frames.top < stack::g_frames.end) stack::mark_native(0);
    uint32_t depth = stack::frame_depth();
    Cell* arguments = stack::arguments();
    bool caught = false;
    try {
        stack::Catching level;
        stack::mark_native(0);
    } catch (const Throw& t) {
        caught = t.error == err::internal::stack_overflow;
    }
    EXPECT_TRUE(caught) << "the frame pushed inside overflowed";
    EXPECT_EQ(stack::frame_depth(), depth) << "the frames below the catch point stay";
    EXPECT_EQ(stack::arguments(), arguments);
    // Nested catch points take the reserve one frame each.
    {
        stack::Catching outer;
        stack::Catching inner;
        EXPECT_EQ(stack::frame_depth(), depth + 2);
    }
    EXPECT_EQ(stack::frame_depth(), depth);
    // The outer try is still there for the next error.
    EXPECT_EQ(raised([&] { error::fire(err::script::invalid_arg, &v); }).error, err::script::invalid_arg);
    EXPECT_EQ(stack::frame_depth(), 0u);
}

// Runtime code that cleans up and passes the error on: once its catch point
// has put the frames back, the error must drop them again, or the code
// around would go on under the frames of the call that failed.
TEST_F(RuntimeTest, AnErrorPassedOnByRuntimeCodeDropsTheFramesAgain) {
    Cell v;
    cell::make(&v, TYPE_INTEGER, 0, 1);
    stack::push(&v);
    stack::mark(0, 0, stack::FRAME_TRY);
    uint32_t below_try = stack::frame_depth() - 1;
    stack::mark_native(0);
    stack::push(&v);
    Throw t = raised([&] {
        try {
            stack::Catching level;
            stack::mark_native(0);
            error::fire(err::script::invalid_arg, &v);
        } catch (const Throw& caught) {
            stack::rethrow(caught);
        }
    });
    EXPECT_EQ(t.error, err::script::invalid_arg);
    EXPECT_EQ(stack::frame_depth(), below_try) << "the try frame and everything above it are gone";
    // With no try at all an error passed on leaves no frame.
    stack::mark_native(0);
    raised([&] {
        try {
            stack::Catching level;
            error::fire(err::script::invalid_arg, &v);
        } catch (const Throw& caught) {
            stack::rethrow(caught);
        }
    });
    EXPECT_EQ(stack::frame_depth(), 0u);
}

// ---- Calls and exits ----------------------------------------------------------

std::vector<uint32_t>& seen_frames() {
    static std::vector<uint32_t> frames;
    return frames;
}

Status record_frames(bool, const int32_t*) {
    seen_frames().clear();
    for (uint32_t i = 0; i < stack::frame_depth(); i++) seen_frames().push_back(stack::frame_at(i)->type_bits());
    stack::set_result(none::value());
    return STATUS_OK;
}

TEST_F(InterpreterTest, ACompiledFunctionRunsInFunctionAndBodyFrames) {
    native("frames", 110, record_frames);
    Cell fn;
    ASSERT_EQ(eval("make function! [[] [frames]]", &fn), STATUS_OK);
    Cell w = *word::load("cf");
    word::set_value(&w, &fn);
    function::set_compiled(&fn, true);
    ASSERT_EQ(eval("cf"), STATUS_OK);
    auto& f = seen_frames();
    ASSERT_GE(f.size(), 3u);
    // ... 0x01 (function), 0x12 with the body flag, then the block and native.
    auto at = std::find(f.begin(), f.end(), uint32_t(stack::FRAME_FUNCTION));
    ASSERT_NE(at, f.end()) << "a 0x01 frame without the interpreter flag";
    EXPECT_EQ(*(at + 1), uint32_t(stack::FRAME_FUNCTION_BODY | 0x10));

    function::set_compiled(&fn, false);
    ASSERT_EQ(eval("cf"), STATUS_OK);
    EXPECT_NE(std::find(f.begin(), f.end(), uint32_t(stack::FRAME_INTERP_FUNCTION | 0x10)), f.end())
        << "an interpreted call: 0x81 with the body flag while its body runs";
}

Status break_now(bool, const int32_t*) { return stack::throw_break(false, false); }

// Calls its function argument from C++, as a sort comparator would.
Status call_back(bool, const int32_t*) {
    Cell fn = *stack::arg(0);
    Cell answer;
    cell::make(&answer, TYPE_UNSET);
    gc::Roots roots;
    roots.add(&fn);
    roots.add(&answer);
    function_call::call(&fn, stack::arg(0), 0, &answer);
    stack::set_result(&answer);
    return STATUS_OK;
}

TEST_F(InterpreterTest, ABreakCrossingACallbackIsAStatusAgainAtTheCallSite) {
    native("brk", 111, break_now);
    native("call-back", 112, call_back, "[f]", "1");
    Cell* code = load("call-back make function! [[] [brk 1]]");
    Cell w = *word::load("loop");
    stack::mark_word(&w, stack::FRAME_LOOP);
    uint32_t loop_depth = stack::frame_depth();
    EXPECT_EQ(interpreter::eval_block(code, false), STATUS_BREAK);
    EXPECT_EQ(stack::frame_depth(), loop_depth) << "the loop frame is on top";
    EXPECT_EQ(cell::type(stack::result_slot()), TYPE_UNSET) << "a plain break leaves unset! for the loop";

    stack::revert();
    Throw t = raised([&] { (void)interpreter::eval_block(code, false); });
    EXPECT_EQ(t.error, err::throw_::break_) << "with no loop the break is an error";
}

// ---- What an error restores ---------------------------------------------------

Status raise_now(bool, const int32_t*) { error::fire(err::math::zero_divide); }

TEST_F(InterpreterTest, AnErrorRestoresContextsPrintBufferAndCurrentCode) {
    native("raise", 113, raise_now);
    ASSERT_EQ(eval("f: make function! [[a] [print [a raise]]] g: make function! [[b] [f b + 1]]"), STATUS_OK);
    Cell f = *word::get_value(word::load("f"));
    Cell g = *word::get_value(word::load("g"));
    Cell code_before = *interpreter::current_code();
    Cell buffer_before = *natives::print_buffer();

    Cell* entering = stack::arguments();
    uint32_t depth = stack::frame_depth();
    stack::mark(0, 0, stack::FRAME_TRY);
    Throw t = raised([] { (void)eval("g 1"); });
    EXPECT_EQ(t.error, err::math::zero_divide);
    EXPECT_EQ(stack::frame_depth(), depth) << "back at the level that entered the try";
    EXPECT_EQ(stack::arguments(), entering);
    EXPECT_EQ(context::stack_position(f.data1), 0u) << "f's words no longer read the stack";
    EXPECT_EQ(context::stack_position(g.data1), 0u);
    EXPECT_EQ(natives::print_buffer()->data1, buffer_before.data1);
    EXPECT_EQ(block::cell_count(natives::print_buffer()), block::cell_count(&buffer_before));
    EXPECT_EQ(interpreter::current_code()->data2, code_before.data2);
    EXPECT_EQ(interpreter::current_code()->data1, code_before.data1);
    EXPECT_EQ(test::InterpreterTest::output(), "");
}

TEST_F(InterpreterTest, APrintInsideAPrintedBlockPrintsFirst) {
    ASSERT_EQ(eval("print [1 print [2 3] 4]"), STATUS_OK);
    ASSERT_EQ(printed().size(), 2u);
    EXPECT_EQ(printed()[0], "2 3\n");
    EXPECT_EQ(block::cell_count(natives::print_buffer()), 0);
    EXPECT_EQ(natives::print_buffer()->data1, 0u);
}

TEST_F(InterpreterTest, AParenContainingItselfOverflowsAsALanguageError) {
    Cell* p = load("(0)");
    cell::set_type(p, TYPE_PAREN);
    Cell* first = block::cell_at(p, 0);
    *first = *p;  // the paren's only value is the paren itself
    Cell* code = load("0");
    *block::cell_at(code, 0) = *p;
    Throw t = raised([&] { (void)interpreter::eval_block(code, false); });
    EXPECT_EQ(t.error, err::internal::stack_overflow);
    EXPECT_EQ(stack::frame_depth(), 0u);
}

TEST_F(InterpreterTest, EveryFilledSlotIsDeclaredByTheStartUpSource) {
    // A slot's first value is its declaration, which natives rely on for
    // their argument types: it must come from the library.
    for (uint32_t i = 1; i <= natives::kTableSize; i++) {
        if (!natives::get(i)) continue;
        EXPECT_FALSE(natives::declaration(i).empty()) << "native slot " << i;
    }
    for (uint32_t i = 1; i <= dispatcher::kTableSize; i++) {
        // The language names no eval-path or compare action.
        if (!dispatcher::get(i) || i == ACT_EVAL_PATH || i == ACT_COMPARE) continue;
        EXPECT_FALSE(dispatcher::declaration(i).empty()) << "action slot " << i;
    }
}

// Collects from inside a path's paren key.
Status collect_now(bool, const int32_t*) {
    gc::collect();
    Cell* fresh = block::push_new(4000);  // moves later allocations elsewhere
    (void)fresh;
    integer::set_result(2);
    stack::keep();
    return STATUS_OK;
}

TEST_F(InterpreterTest, AParenKeyThatCollectsStillSelectsFromItsParent) {
    native("collect-two", 114, collect_now);
    EXPECT_EQ(run("b: [[1 2] [3 [4 5]]] b/(collect-two)/(collect-two)"), "[4 5]");
    EXPECT_EQ(run("b/(collect-two)/(collect-two)/(collect-two)"), "5");
    EXPECT_EQ(run("o: make object! [x: [7 8]] o/x/(collect-two)"), "8");
    EXPECT_EQ(run("b/2/(collect-two): 9 b"), "[[1 2] [3 9]]");
}

// ---- Arithmetic fast path -------------------------------------------------------

TEST_F(InterpreterTest, TheInlineArithmeticGivesTheActionsResults) {
    struct Case {
        const char* code;
        const char* molded;
    } cases[] = {
        {"1 + 2 * 3", "9"},
        {"2147483647 + 1", "2147483648.0"},
        {"-2147483648 - 1", "-2147483649.0"},
        {"65536 * 65536", "4294967296.0"},
        {"1.5 * 2", "3.0"},
        {"n: 4 n - 1", "3"},
        {"plus: :+ 1 plus 2", "3"},
        {"+: make op! :subtract 5 + 2", "3"},  // a redefined + is no longer the built-in
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.molded) << c.code;
}

}  // namespace
}  // namespace kov
