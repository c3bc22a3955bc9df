/*
 * Checks how actions on a port! reach its actor. A recording actor replaces the port hooks and
 * writes each call down as text, so argument order, optional arguments and the steps of read and
 * write can be compared as strings. Other tests put a table of native functions or an unusable
 * value in the actor's place. The last ones run a real scheme through the interpreter, where an
 * error raised inside an actor function has to unwind the frames and leave the port usable.
 */
#include "datatypes/port.h"

#include <functional>
#include <string>
#include <vector>

#include "datatypes/integer.h"
#include "tests/unit/interpreter-fixture.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;

namespace {

// The actor stands in as a recorder: every call is written down as the
// action's word and its argument list.
std::vector<std::string>* g_calls;
// What the actor_of hook answers for every port. The recorder makes it an object; a test may
// overwrite it afterwards with a handle or a block to reach the other ways of dispatch.
Cell g_actor;
// When set, the recorder raises an error after writing the call down, so a failing call still
// shows in the list.
bool g_raise = false;

// Types without a case show as their datatype name, so a string argument appears as "string!"
// whatever it holds.
std::string shown_argument(const Cell& c) {
    switch (cell::type(&c)) {
        case TYPE_PORT: return "port";
        case TYPE_LOGIC: return c.data1 == 1 ? "true" : "false";
        case TYPE_NONE: return "none";
        case TYPE_INTEGER: return std::to_string(integer::get(&c));
        default: return datatype::name(cell::type(&c));
    }
}

std::string call_text(Action action, const Cell* args, uint32_t count) {
    std::string s = kActionNames[action];
    for (uint32_t i = 0; i < count; i++) {
        s += ' ';
        s += shown_argument(args[i]);
    }
    return s;
}

// Installs the recorder for the length of a scope. The saved hooks are a member initialiser, so
// they are taken before the constructor body replaces them, and the destructor puts them back. The
// hooks capture nothing and reach the list through g_calls, so only one recorder should be alive
// at a time.
struct RecordingActor {
    std::vector<std::string> calls;
    port::Hooks saved = port::hooks();
    RecordingActor() {
        g_calls = &calls;
        g_raise = false;
        cell::make(&g_actor, TYPE_OBJECT);
        port::hooks().actor_of = [](const Cell*) -> const Cell* { return &g_actor; };
        port::hooks().call_object_actor = [](const Cell*, Action action, const Cell* args, uint32_t count,
                                             Cell* result) {
            g_calls->push_back(call_text(action, args, count));
            if (g_raise) error::fire(err::user::message);
            // The answer is the number of the call since the list was last cleared, which lets a
            // test tell which step's result an action gave back.
            cell::make(result, TYPE_INTEGER, 0, uint32_t(g_calls->size()));
        };
    }
    ~RecordingActor() { port::hooks() = saved; }
};

Cell the_port() { return plain_value(TYPE_PORT); }


}  // namespace

TEST_F(RuntimeTest, PortReadAndWriteRunTheirSteps) {
    RecordingActor actor;
    Cell p = the_port(), ten = integer_value(10), data = plain_value(TYPE_STRING);
    // Read runs open, copy and close. The part of 10 travels to copy, and the result is 2 because
    // copy was the second call, not 3 from close.
    Cell r = *actions::get<ACT_READ>(TYPE_PORT)(&p, &ten, nullptr, true, true, true, nullptr);
    EXPECT_EQ(actor.calls, (std::vector<std::string>{"open port false false false false false none",
                                                     "copy port true 10 false false none", "close port"}));
    EXPECT_EQ(integer::get(&r), 2) << "the result is copy's";

    actor.calls.clear();
    actions::get<ACT_READ>(TYPE_PORT)(&p, nullptr, &ten, false, false, false, nullptr);
    EXPECT_EQ(actor.calls[0], "open port false false false true false none") << "read's /seek reaches open";

    actor.calls.clear();
    // Write opens with the write flag set, inserts the data, copies the reply and closes. The
    // result of 3 is copy's, the third call. The seek argument reaches open and the part reaches
    // insert and copy.
    r = *actions::get<ACT_WRITE>(TYPE_PORT)(&p, &data, true, true, true, true, &ten, &ten, &ten, &ten);
    EXPECT_EQ(actor.calls, (std::vector<std::string>{"open port false false true true false none",
                                                     "insert port string! true 10 false false none",
                                                     "copy port true 10 false false none", "close port"}));
    EXPECT_EQ(integer::get(&r), 3);

    // A failing step leaves through the error; close is not run.
    actor.calls.clear();
    g_raise = true;
    EXPECT_EQ(raised([&] { actions::get<ACT_READ>(TYPE_PORT)(&p, nullptr, nullptr, false, false, false, nullptr); })
                  .error,
              err::user::message);
    // The first step raised, so only open is in the list.
    EXPECT_EQ(actor.calls.size(), 1u);
}

// Each case calls an action's native signature and gives the text the actor must see. An optional
// argument becomes two: a pointer shows as true and its value, a null as false and none. For
// append, insert and change a part of -1 and a count of 1 mean not given, so (-1, false, 1) shows
// as "false none false false none" and (2, true, 3) as "true 2 true true 3".
TEST_F(RuntimeTest, PortActionsPassTheirArgumentsInSpecOrder) {
    RecordingActor actor;
    Cell p = the_port(), v = integer_value(7), two = integer_value(2), none = plain_value(TYPE_NONE);
    Cell result;
    struct Case {
        std::function<void()> run;
        const char* call;
    } cases[] = {
        {[&] { actions::get<ACT_APPEND>(TYPE_PORT)(&p, &v, -1, false, 1, true); },
         "append port 7 false none false false none"},
        {[&] { actions::get<ACT_APPEND>(TYPE_PORT)(&p, &v, 2, true, 3, true); }, "append port 7 true 2 true true 3"},
        {[&] { actions::get<ACT_INSERT>(TYPE_PORT)(&p, &v, -1, false, 1, false); },
         "insert port 7 false none false false none"},
        {[&] { actions::get<ACT_CHANGE>(TYPE_PORT)(&p, &v, -1, false, 3); }, "change port 7 false none false true 3"},
        {[&] {
             // Plain flags and optional values are mixed here: &two becomes "true 2", &v "true 7"
             // and the null "false none", while each bool stays one word in its own place.
             actions::get<ACT_FIND>(TYPE_PORT)(&p, &v, &two, true, false, true, false, &v, nullptr, true, false, true,
                                               false);
         },
         "find port 7 true 2 true false true false true 7 false none true false true false"},
        {[&] {
             actions::get<ACT_SELECT>(TYPE_PORT)(&p, &v, nullptr, false, true, false, true, nullptr, &two, false,
                                                 true);
         },
         "select port 7 false none false true false true false none true 2 false true"},
        {[&] { actions::get<ACT_SORT>(TYPE_PORT)(&p, true, &two, nullptr, &v, false, true, false); },
         "sort port true true 2 false none true 7 false true false"},
        {[&] { actions::get<ACT_COPY>(TYPE_PORT)(&p, &result, &two, true, nullptr); }, "copy port true 2 true false none"},
        {[&] { actions::get<ACT_MOVE>(TYPE_PORT)(&p, &v, nullptr); }, "move port 7 false none"},
        {[&] { actions::get<ACT_REMOVE>(TYPE_PORT)(&p, &two, &v); }, "remove port true 2"},
        {[&] { actions::get<ACT_REVERSE>(TYPE_PORT)(&p, nullptr, &v); }, "reverse port false none"},
        {[&] { actions::get<ACT_TAKE>(TYPE_PORT)(&p, nullptr, true, false); }, "take port false none true false"},
        {[&] { actions::get<ACT_TRIM>(TYPE_PORT)(&p, true, false, true, false, true, &v); },
         "trim port true false true false true true 7"},
        {[&] { actions::get<ACT_MODIFY>(TYPE_PORT)(&p, &v, &two, true); }, "modify port 7 2 true"},
        {[&] { actions::get<ACT_PUT>(TYPE_PORT)(&p, &v, &none, false); }, "put port 7 none false"},
        {[&] { actions::get<ACT_POKE>(TYPE_PORT)(&p, 3, &v, nullptr); }, "poke port 3 7"},
        {[&] { actions::get<ACT_PICK>(TYPE_PORT)(&p, 4, nullptr); }, "pick port 4"},
        {[&] { actions::get<ACT_RENAME>(TYPE_PORT)(&p, &v); }, "rename port 7"},
        {[&] { actions::get<ACT_SWAP>(TYPE_PORT)(&p, &v); }, "swap port 7"},
        {[&] { actions::get<ACT_OPEN>(TYPE_PORT)(&p, true, false, true, false, &v); },
         "open port true false true false true 7"},
        {[&] { actions::get<ACT_CLEAR>(TYPE_PORT)(&p); }, "clear port"},
        {[&] { actions::get<ACT_CLOSE>(TYPE_PORT)(&p); }, "close port"},
        {[&] { actions::get<ACT_CREATE>(TYPE_PORT)(&p); }, "create port"},
        {[&] { actions::get<ACT_DELETE>(TYPE_PORT)(&p); }, "delete port"},
        {[&] { actions::get<ACT_QUERY>(TYPE_PORT)(&p); }, "query port"},
        {[&] { actions::get<ACT_UPDATE>(TYPE_PORT)(&p); }, "update port"},
        {[&] { call_binary<ACT_SKIP>(p, v); }, "skip port 7"},
        {[&] { call_binary<ACT_AT>(p, v); }, "at port 7"},
        {[&] { call_unary<ACT_HEAD>(p); }, "head port"},
        {[&] { call_unary<ACT_TAIL_Q>(p); }, "tail? port"},
        {[&] { call_unary<ACT_INDEX_Q>(p); }, "index? port"},
    };
    for (const Case& c : cases) {
        actor.calls.clear();
        // Some actions leave their answer on the argument stack and others do not, so the check
        // below allows growth of one cell at most.
        Cell* before = stack::g_args.top;
        c.run();
        ASSERT_EQ(actor.calls.size(), 1u) << c.call;
        EXPECT_EQ(actor.calls[0], c.call);
        EXPECT_LE(stack::g_args.top - before, 1) << "only the answer stays: " << c.call;
    }
    EXPECT_EQ(cell::type(&result), TYPE_INTEGER) << "copy writes the dispatcher's result cell";
    actor.calls.clear();
    // The native form answers a plain number instead of a cell; 1 is the recorder's count for the
    // first call after the clear.
    EXPECT_EQ(actions::get<ACT_LENGTH_Q>(TYPE_PORT)(&p), 1) << "length? answers the actor's integer";
    EXPECT_EQ(actor.calls[0], "length? port");
}

TEST_F(RuntimeTest, PortActorErrorsUnwindAndTheNextActionWorks) {
    RecordingActor actor;
    Cell p = the_port(), v = integer_value(1);
    Cell* before = stack::g_args.top;
    g_raise = true;
    EXPECT_EQ(raised([&] { actions::get<ACT_APPEND>(TYPE_PORT)(&p, &v, -1, false, 1, true); }).error,
              err::user::message);
    // The error left in the middle of the dispatch, so the arguments pushed for the actor must be
    // gone again, or the stack would grow with every failure.
    EXPECT_EQ(stack::g_args.top, before);
    g_raise = false;
    Cell r = *actions::get<ACT_CLOSE>(TYPE_PORT)(&p);
    EXPECT_EQ(cell::type(&r), TYPE_INTEGER);
    EXPECT_EQ(actor.calls.back(), "close port");
}

TEST_F(RuntimeTest, PortNativeActorTablesAndBadActors) {
    RecordingActor actor;
    static int seen = 0;
    port::ActorFunction table[port::kNativeTableSize] = {};
    // The table is indexed from the first port action, not from zero, so the offset must be taken
    // off. All other entries stay null.
    table[ACT_CLOSE - port::kFirstPortAction] = [](const Cell* args, uint32_t count, Cell* result) {
        // Folds two checks into one number: one argument gives 1 and a port in first place adds
        // 100, hence 101.
        seen = int(count) + (cell::type(&args[0]) == TYPE_PORT ? 100 : 0);
        cell::make(result, TYPE_INTEGER, 0, 42);
    };
    uint32_t id = port::register_native_table(table);
    // A handle actor names its table by the registered id, kept in the cell's second data word.
    g_actor = plain_value(TYPE_HANDLE, 0, id);
    Cell p = the_port();
    Cell r = *actions::get<ACT_CLOSE>(TYPE_PORT)(&p);
    EXPECT_EQ(integer::get(&r), 42);
    EXPECT_EQ(seen, 101);
    EXPECT_EQ(raised([&] { actions::get<ACT_QUERY>(TYPE_PORT)(&p); }).error, err::access::no_port_action)
        << "an empty entry";
    // No table has this id, and the error is the same as for an empty entry. The block below is no
    // kind of actor at all and gives invalid_port instead.
    g_actor = plain_value(TYPE_HANDLE, 0, id + 5);
    EXPECT_EQ(raised([&] { actions::get<ACT_CLOSE>(TYPE_PORT)(&p); }).error, err::access::no_port_action);
    g_actor = block_of({});
    EXPECT_EQ(raised([&] { actions::get<ACT_CLOSE>(TYPE_PORT)(&p); }).error, err::access::invalid_port);
    // Neither handles nor blocks go through the object hook, so the recorder saw nothing.
    EXPECT_TRUE(actor.calls.empty());

    // Unsupported for ports.
    EXPECT_EQ(datatype::slot(TYPE_PORT, ACT_RANDOM), nullptr);
    EXPECT_EQ(datatype::slot(TYPE_PORT, ACT_ADD), nullptr);
    EXPECT_EQ(datatype::slot(TYPE_PORT, ACT_OPEN_Q), nullptr);
}

// ---- Object actors run by the interpreter ------------------------------------------

namespace {

// A scheme whose actor counts its opens, fails in copy by dividing by zero, and answers the count
// from close. Reading from p therefore fails after open, and closing it afterwards tells how often
// open ran.
const char* kRaisingScheme = R"(
    append system/schemes [t]
    append system/schemes make system/standard/scheme [
        name: 't
        actor: make object! [
            opened: 0
            open: make function! [[port new read write seek allow access] [opened: opened + 1]]
            copy: make function! [[port part? length deep? types? kind] [1 / 0]]
            close: make function! [[port] [opened]]
        ]
    ]
    p: make port! [scheme: 't]
)";

}  // namespace

TEST_F(InterpreterTest, AnActorErrorUnwindsAndTheNextPortActionWorks) {
    ASSERT_EQ(eval(kRaisingScheme), STATUS_OK);
    // Taken before the read, so the depth after the error can show whether the actor's frame was
    // removed.
    uint32_t depth = stack::frame_depth();
    Throw t{};
    try {
        (void)eval("read p");
        ADD_FAILURE() << "copy raises";
    } catch (const Throw& e) {
        t = e;
    }
    EXPECT_EQ(t.error, err::math::zero_divide);
    EXPECT_EQ(stack::frame_depth(), depth) << "the actor's frame went with the error";
    EXPECT_EQ(run("close p"), "1") << "open ran once; close was not run by the failed read";
    // The count lives in the actor object and goes on from the failed read, so one more open gives
    // 2.
    EXPECT_EQ(run("open p close p"), "2");
}

TEST_F(InterpreterTest, AnActorFunctionDeclaringMoreWordsReadsNoneInTheRest) {
    ASSERT_EQ(eval(kRaisingScheme), STATUS_OK);
    // Replaces close by a function with two more parameters than the dispatcher has arguments for.
    // It keeps one of them in last-extra and answers its local word, so both can be seen to be
    // none and not leftovers of the stack.
    ASSERT_EQ(eval("p/actor/close: make function! [[port extra1 extra2 /local x] [last-extra: extra2 x]]"),
              STATUS_OK);
    EXPECT_EQ(run("close p"), "none");
    EXPECT_EQ(run("last-extra"), "none");
}
