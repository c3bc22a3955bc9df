// The word, comparison and set natives where the language alone cannot
// show the behaviour: what an error leaves unchanged, and the argument
// checks natives make when runtime code calls them.
#include <string>

#include "datatypes/block.h"
#include "datatypes/word.h"
#include "evaluator/native-table.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov {
namespace {

using test::InterpreterTest;

// Evaluates the text under a try frame and answers the error it raised.
Throw error_of(const std::string& text) {
    stack::mark(0, 0, stack::FRAME_TRY);
    return test::raised([&] { (void)InterpreterTest::eval(text); });
}

TEST_F(InterpreterTest, BadInputRaisesTheNativesErrors) {
    struct Case {
        const char* code;
        ErrorId error;
    };
    // Set operands of different types give expect_val, while two of the same unsupported type,
    // such as two dates, give expect_arg. A size below 1 is invalid_refine_arg for the set natives
    // but out_of_range for `new-line/skip`.
    const Case cases[] = {
        {"union [1 2] \"a\"", err::script::expect_val},
        {"intersect \"a\" [1]", err::script::expect_val},
        {"exclude make bitset! [1] make typeset! [integer!]", err::script::expect_val},
        {"difference 1-Jan-2000 [1]", err::script::expect_val},
        {"union 1-Jan-2000 1-Jan-2000", err::script::expect_arg},
        {"unique/skip [1 2] 0", err::script::invalid_refine_arg},
        {"union/skip \"ab\" \"cd\" -1", err::script::invalid_refine_arg},
        {"complement? 1", err::script::expect_arg},
        {"1 < \"a\"", err::script::invalid_compare},
        {"greater-or-equal? [1] 1", err::script::invalid_compare},
        {"get 'never-set-word", err::script::no_value},
        {"set 'x ()", err::script::need_value},
        {"set [x y] append copy [1] ()", err::script::need_value},
        {"set [x 1 y] [5 6 7]", err::script::invalid_arg},
        {"f: make function! [[x] [x]] get in :f 'x", err::script::not_in_context},
        {"new-line/skip [1 2] true 0", err::script::out_of_range},
        {"extend make object! [] [a 1]", err::internal::not_done},
        {"extend make map! [] [a]", err::script::invalid_arg},
        {"o: make object! [] b: [1] append/only b b bind/copy b o", err::internal::no_cycle},
    };
    // The cases run in one interpreter, so words set by one remain for the next; each case
    // therefore sets f, o or b itself before reading it.
    for (const Case& c : cases) {
        Throw t = error_of(c.code);
        EXPECT_EQ(t.error, c.error) << c.code;
    }
}

TEST_F(InterpreterTest, SetChecksEveryWordAndItemBeforeAssigningAny) {
    ASSERT_EQ(eval("x: y: 0"), STATUS_OK);
    // Both failures sit at the end of the input. Assigning item by item would already have made x
    // 5 and y 6 before reaching the target 1, or x 5 before reaching the unset value.
    for (const char* code : {"set [x y 1] [5 6 7]", "set [x y] append copy [5] ()"}) {
        (void)error_of(code);
        EXPECT_EQ(run("x"), "0") << code;
        EXPECT_EQ(run("y"), "0") << code;
    }
}

TEST_F(InterpreterTest, SetOperationsFailBeforeChangingAnything) {
    // Both series hold duplicates, so a change made before the check would show: `[1 1 2]` would
    // shrink to `[1 2]`.
    ASSERT_EQ(eval("a: [1 1 2] s: \"aab\""), STATUS_OK);
    (void)error_of("union a \"x\"");
    (void)error_of("unique/skip s 0");
    EXPECT_EQ(run("a"), "[1 1 2]");
    EXPECT_EQ(run("s"), "\"aab\"");
}

TEST_F(InterpreterTest, BindEndsOnBlocksThatHoldThemselvesOrNestTooDeep) {
    // b is a block whose second item is b itself, so a walk that did not notice the cycle would
    // never end. Plain `bind` succeeds here, whereas `bind/copy` on such a block raises no_cycle
    // in the table above.
    ASSERT_EQ(eval("o: make object! [a: 1] b: [a] append/only b b bind b o"), STATUS_OK);
    EXPECT_EQ(run("get pick b 1"), "1");
    // Loading 2000 nested blocks must succeed first, so that the too_deep error below can only
    // come from `bind`.
    ASSERT_EQ(eval("d: " + std::string(2000, '[') + "a" + std::string(2000, ']')), STATUS_OK);
    EXPECT_EQ(error_of("bind d o").error, err::internal::too_deep);
}

// Runtime code calls a native with its check flag set: the native itself
// names the wrong argument.
Throw checked_call(uint32_t slot, const char* name, const Cell* args, uint32_t count, const int32_t* refinements) {
    // The order matters: the try frame goes first, then the native's own frame with its name, then
    // the arguments on top of that frame. The name marked here is the one the error reports.
    stack::mark(0, 0, stack::FRAME_TRY);
    stack::mark_word(word::load(name), stack::FRAME_NATIVE);
    for (uint32_t i = 0; i < count; i++) stack::push(&args[i]);
    return test::raised([&] { (void)natives::get(slot)(true, refinements); });
}

TEST_F(InterpreterTest, NativesCalledWithTheCheckFlagNameTheBadArgument) {
    struct Case {
        const char* name;
        uint32_t slot;
        const char* args;        // loaded, then taken as the argument values
        int32_t refinements[4];  // as the native's spec has them
        const char* argument;    // the word the error names
    };
    // In `refinements`, -1 stands for a refinement not used, and another number is the position of
    // its argument. For `unique`, {-1, 1} makes value 1, the word x, the size, and a word is
    // refused there.
    const Case cases[] = {
        {"union", natives::SLOT_UNION, "[1] 2", {-1, -1}, "set2"},
        {"unique", natives::SLOT_UNIQUE, "[1] x", {-1, 1}, "size"},
        {"get", natives::SLOT_GET, "1", {-1, -1}, "word"},
        {"set", natives::SLOT_SET, "\"w\" 1", {-1, -1, -1, -1}, "word"},
        {"bind", natives::SLOT_BIND, "[a] 1", {-1}, "context"},
        {"in", natives::SLOT_IN, "1 a", {}, "object"},
        {"new-line", natives::SLOT_NEW_LINE, "[1] 1", {-1, -1}, "value"},
        {"extend", natives::SLOT_EXTEND, "#[] 1", {-1}, "spec"},
    };
    for (const Case& c : cases) {
        // The values are loaded but not evaluated, so x and a reach the native as words. No case
        // has more than two values, which keeps the copy within the four cells of `args`.
        Cell* values = load(c.args);
        int32_t n = block::cell_count(values);
        Cell args[4];
        for (int32_t i = 0; i < n; i++) args[i] = *block::cell_at(values, uint32_t(i));
        Throw t = checked_call(c.slot, c.name, args, uint32_t(n), c.refinements);
        // This stops the test on another error, because the argument positions read next are those
        // of expect_arg: the native's name at 0 and the argument's name at 2.
        ASSERT_EQ(t.error, err::script::expect_arg) << c.name;
        EXPECT_EQ(t.args[0].data2, word::load(c.name)->data2) << c.name;
        EXPECT_EQ(t.args[2].data2, word::load(c.argument)->data2) << c.name;
    }
}

}  // namespace
}  // namespace kov
