/*
 * Checks the registry that gives each datatype a name, a parent and a row of action functions, and
 * then the argument stack and call frames. Registering a type fills its row from its own functions
 * and from copies of its parent's; datatype::slot then reads an entry and answers null where the
 * type lacks the action, while actions::get raises an error instead. Forming, molding and
 * comparing are also run on real datatype values. Registry and stacks are shared state, so the
 * highest id of 54 holds only until a test registers 55 or 56. The two death tests start the
 * runtime inside the statement that is expected to exit.
 */
#include <cstdio>
#include <set>

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/hooks.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "tests/unit/runtime-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

// The tests compare these only as slot addresses. The different bodies matter: a linker that folds
// identical functions could otherwise give both one address and upset the inequality check.
int parent_form(Cell*, Cell*, Cell*, int part) { return part - 1; }
int child_form(Cell*, Cell*, Cell*, int part) { return part - 2; }
int parent_compare(Cell*, Cell*, int) { return 0; }

// Renders into a fresh string cell and answers its text as UTF-8. The limit is handed on, not
// applied here, and all has an effect only together with mold, since form takes no such argument.
std::string formed(Cell* value, bool mold = false, bool all = false, int limit = kNoLimit) {
    Cell buffer;
    string::make_at(&buffer, 16, 1);
    if (mold) actions::mold(value, &buffer, false, all, false, nullptr, limit, 0);
    else actions::form(value, &buffer, nullptr, limit);
    return string::to_utf8(&buffer);
}

}  // namespace

TEST_F(RuntimeTest, StartUpRegistersTheTypesInTheirOrderAndEventByNameOnly) {
    EXPECT_EQ(datatype::highest(), 54u);
    struct Case {
        uint32_t type;
        const char* name;
        uint32_t parent;
    };
    // A parent of 0 means the type inherits from none, as with datatype! and point3D!.
    const Case cases[] = {
        {TYPE_DATATYPE, "datatype!", 0}, {TYPE_BLOCK, "block!", TYPE_SERIES}, {TYPE_FILE, "file!", TYPE_URL},
        {TYPE_PERCENT, "percent!", TYPE_FLOAT}, {TYPE_TIME, "time!", TYPE_FLOAT}, {TYPE_HANDLE, "handle!", TYPE_INTEGER},
        {TYPE_POINT3D, "point3D!", 0}, {TYPE_IMAGE, "image!", TYPE_SERIES}, {TYPE_ERROR, "error!", TYPE_OBJECT},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(datatype::name(c.type), c.name);
        EXPECT_EQ(datatype::parent(c.type), c.parent) << c.name;
    }
    // event! has its name and word, but no action until the GUI registers it.
    EXPECT_STREQ(datatype::name(TYPE_EVENT), "event!");
    EXPECT_EQ(datatype::parent(TYPE_EVENT), 0u);
    // Action numbers start at 1 and run up to kActionCount inclusive.
    for (uint32_t a = 1; a <= kActionCount; a++) EXPECT_EQ(datatype::slot(TYPE_EVENT, a), nullptr) << a;
    // Registering it again, as the GUI will, keeps the highest id.
    datatype::register_type(TYPE_EVENT, 0, "event!", ActionRow::empty());
    EXPECT_EQ(datatype::highest(), 54u);
}

TEST_F(RuntimeTest, PercentAndTimeRowsHoldTheirOwnAndInheritedSlots) {
    // An action listed in neither set must have a null slot, so a newly supported action has to be
    // added to one of them.
    struct Row {
        uint32_t type;
        std::set<uint32_t> own, inherited;
    } rows[] = {
        {TYPE_PERCENT,
         {ACT_FORM, ACT_MOLD},
         {ACT_MAKE, ACT_RANDOM, ACT_TO, ACT_COMPARE, ACT_ABSOLUTE, ACT_ADD, ACT_DIVIDE, ACT_MULTIPLY, ACT_NEGATE,
          ACT_POWER, ACT_REMAINDER, ACT_ROUND, ACT_SUBTRACT, ACT_EVEN_Q, ACT_ODD_Q}},
        {TYPE_TIME,
         {ACT_MAKE, ACT_TO, ACT_FORM, ACT_MOLD, ACT_EVAL_PATH, ACT_ADD, ACT_DIVIDE, ACT_MULTIPLY, ACT_ROUND,
          ACT_SUBTRACT, ACT_EVEN_Q, ACT_ODD_Q, ACT_PICK},
         {ACT_RANDOM, ACT_COMPARE, ACT_ABSOLUTE, ACT_NEGATE, ACT_REMAINDER}},
    };
    for (const Row& row : rows) {
        for (uint32_t a = 1; a <= kActionCount; a++) {
            // Both rows have float! as parent, so its slots serve as the reference for either
            // type.
            auto slot = datatype::slot(row.type, a), parents = datatype::slot(TYPE_FLOAT, a);
            SCOPED_TRACE(std::string(datatype::name(row.type)) + " slot " + std::to_string(a));
            if (row.own.count(a)) {
                EXPECT_NE(slot, nullptr);
                EXPECT_NE(slot, parents);
            } else if (row.inherited.count(a)) {
                // Without this check two null slots would compare equal and pass as inherited.
                EXPECT_NE(slot, nullptr);
                EXPECT_EQ(slot, parents);
            } else {
                // Null is required even where float! has the action: percent! inherits ACT_POWER
                // from it, but time! lists it in neither set.
                EXPECT_EQ(slot, nullptr);
            }
        }
    }
}

TEST_F(RuntimeTest, InheritanceIsCopiedAtRegistration) {
    // The first two ids above the 54 of start-up, which is why the highest ends at 56.
    const uint32_t parent = 55, child = 56;
    datatype::register_type(parent, 0, "parent!",
                            ActionRow::empty().set<ACT_FORM>(parent_form).set<ACT_COMPARE>(parent_compare));
    // The parent has to be registered first, as its slots are copied now. It does have a compare
    // function, so a null in the child shows that unsupported wins over inheriting.
    datatype::register_type(child, parent, "child!", ActionRow::inheriting().unsupported(ACT_COMPARE));
    EXPECT_EQ(datatype::slot(child, ACT_FORM), datatype::slot(parent, ACT_FORM));
    EXPECT_EQ(datatype::slot(child, ACT_COMPARE), nullptr) << "a child's 0 stays unsupported";
    // The parent's form slot now holds child_form while the child keeps the parent_form it copied
    // earlier, so the two differ.
    datatype::register_type(parent, 0, "parent!", ActionRow::empty().set<ACT_FORM>(child_form));
    EXPECT_NE(datatype::slot(child, ACT_FORM), datatype::slot(parent, ACT_FORM)) << "later parent changes stay out";
    EXPECT_EQ(datatype::highest(), 56u);
}

TEST_F(RuntimeTest, AnEmptySlotRaisesExpectArgWithTheDatatype) {
    Throw t = test::raised([] { actions::get<ACT_APPEND>(TYPE_INTEGER); });
    EXPECT_EQ(t.error, err::script::expect_arg);
    // Stops the test here on a wrong count, before args[1] is read.
    ASSERT_EQ(t.arg_count, 3);
    EXPECT_EQ(cell::type(&t.args[1]), TYPE_DATATYPE);
    EXPECT_EQ(t.args[1].data1, TYPE_INTEGER);
}

TEST_F(RuntimeTest, DatatypesFormMoldAndCompare) {
    Cell blk, blk2, other;
    datatype::make_at(&blk, TYPE_BLOCK);
    datatype::make_at(&blk2, TYPE_BLOCK);
    datatype::make_at(&other, TYPE_STRING);
    EXPECT_EQ(formed(&blk), "block");
    EXPECT_EQ(formed(&blk, true), "block!");
    EXPECT_EQ(formed(&blk, true, true), "#(block!)");
    // The limit cuts the text itself: 3 leaves "blo" of "block!", and 0 leaves nothing.
    EXPECT_EQ(formed(&blk, true, false, 3), "blo");
    EXPECT_EQ(formed(&blk, false, false, 0), "");
    EXPECT_TRUE(actions::compare(&blk, &blk2, COMP_EQUAL));
    EXPECT_FALSE(actions::compare(&blk, &other, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(&blk, &other, COMP_NOT_EQUAL));
    Cell one;
    cell::make(&one, TYPE_INTEGER, 0, 1);
    // A value that is no datatype is simply unequal; only an ordering comparison such as
    // COMP_LESSER raises.
    EXPECT_FALSE(actions::compare(&blk, &one, COMP_EQUAL));
    Throw t = test::raised([&] { actions::compare(&blk, &blk2, COMP_LESSER); });
    EXPECT_EQ(t.error, err::script::invalid_compare);
}

TEST(RegistryDeathTest, AnUnknownCompareCodeIsFatal) {
    auto run = [] {
        boot::init_runtime();
        Cell a;
        datatype::make_at(&a, TYPE_BLOCK);
        actions::compare(&a, &a, 13);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(101), "no value matched in SWITCH");
}

TEST_F(RuntimeTest, ArgumentStackOverflowBacksOffAndRaises) {
    Cell v;
    cell::make(&v, TYPE_NONE);
    Throw t = test::raised([&] {
        // Only the error raised by push ends this loop.
        for (;;) stack::push(&v);
    });
    EXPECT_EQ(t.error, err::internal::stack_overflow);
    // The last push that fits leaves top one below the end; the failing push
    // leaves it 4 cells below where it was.
    EXPECT_EQ(stack::g_args.top, stack::g_args.end - 1 - 4);
    stack::reset_all();
    EXPECT_EQ(stack::top(), stack::g_args.bottom);
}

TEST_F(RuntimeTest, FramesSaveAndRestoreTheArgumentsBase) {
    Cell v;
    cell::make(&v, TYPE_INTEGER, 0, 7);
    stack::push(&v);
    Cell* caller = stack::arguments();
    stack::mark_native(0);
    // The frame's first pushed cell gets 42, and that is the value found on top after unwind,
    // although another cell was pushed after it.
    stack::push(&v)->data2 = 42;
    stack::push(&v);
    stack::unwind();
    EXPECT_EQ(stack::arguments(), caller);
    EXPECT_EQ(stack::g_args.top - caller, 2) << "the call's result stays as one pushed cell";
    EXPECT_EQ(stack::top()->data2, 42u);
    stack::mark_native(0);
    stack::push(&v);
    // Drops the frame together with the cell pushed in it, so the distance from the caller's base
    // is still 2.
    stack::revert();
    EXPECT_EQ(stack::g_args.top - caller, 2) << "revert leaves nothing";
    Throw t = test::raised([] {
        for (;;) stack::mark_native(0);
    });
    EXPECT_EQ(t.error, err::internal::stack_overflow);
    EXPECT_EQ(stack::frame_depth(), 0u) << "with no try frame the error unrolls every frame";
}

TEST(RegistryDeathTest, ARowOfAnotherActionCountStopsStartUp) {
    auto run = [] {
        boot::init_runtime();
        // EXPECT_EXIT matches its pattern against the child process's stderr, so the runtime's
        // printed text has to be sent there.
        hooks::add(nullptr, [](const void* text, uint32_t length, uint32_t) { std::fwrite(text, 1, length, stderr); });
        // Setting the entry at kRowSize - 1 makes the row count as 63 actions where 62 are
        // expected, and registration ends the process with code 1.
        datatype::register_type(55, 0, "odd!", ActionRow::empty().inherit(Action(kRowSize - 1)));
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                "\\*\\*\\* Datatype Error: invalid actions count for type: 55\n\\*\\*\\* Found: 63\n\\*\\*\\* Expected: 62\n");
}
