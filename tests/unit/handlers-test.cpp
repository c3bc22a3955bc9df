// Object change handlers and ownership: the handlers record, the calls of
// `on-change*` and `on-deep-change*`, the `set` native on objects, and the
// tracking of series owned by an object.
#include <memory>

#include "datatypes/logic.h"
#include "datatypes/vector.h"
#include "tests/unit/objects-fixture.h"

namespace kov {
namespace {

using test::ObjectsTest;
using test::raised;
namespace doubles = test::doubles;
using C = ownership::Change;

// The object cell's data3 names a buffer that starts with two cells: 0 describes `on-change*`, 1
// describes `on-deep-change*`. An object without handlers has 0 in data3, so call this on an
// object known to have a record. The answer is a copy: read it again after a handler is replaced.
Cell record_cell(const Cell& obj, int which) {
    return reinterpret_cast<Cell*>(memory::buffer_of(obj.data3)->head_ptr())[which];
}

// An object made from the spec with the handler functions put in its
// fields, then its record refreshed, as `make` does after its spec ran.
Cell with_handlers(const std::string& spec, const char* change_spec, const char* deep_spec) {
    // A null spec leaves that handler out. Handler fields go in after the fields of the spec, so
    // for `[a: 1]` the `on-change*` field has index 1, which the record test counts on.
    Cell o = ObjectsTest::object(spec);
    if (change_spec) {
        Cell fn = doubles::make_function(change_spec);
        context::set_or_add(o.data1, words::cells.on_change, &fn);
    }
    if (deep_spec) {
        Cell fn = doubles::make_function(deep_spec);
        context::set_or_add(o.data1, words::cells.on_deep_change, &fn);
    }
    // The handler fields were put in from C++ after the object was made, so the record has to be
    // brought up to date here. It must happen before the return, because callers read data3 from
    // the cell they get back.
    object::refresh_handlers(&o);
    return o;
}

// Sets the field as evaluated code would, through a word bound to the object's context, so the
// change handler is called. The word needs the binding first: a fresh word does not know which
// object it belongs to.
void set_field(const Cell& obj, const char* name, Cell v) {
    Cell w = ObjectsTest::word(name);
    context::bind_word(obj.data1, &w);
    word::set_value(&w, &v);
}

// Each record cell is a pair whose data2 packs two numbers: the handler's field index in the high
// 16 bits and the frame cells its locals need in the low 16. Here index 1 and count 3 (the /local
// refinement, x and y) give 1 * 65536 + 3 = 65539. A missing handler has index -1, which is why
// the shift is done on a signed value.
TEST_F(ObjectsTest, TheRecordCachesWhereTheHandlersAre) {
    Cell o = with_handlers("[a: 1]", "[word old new /local x y]", nullptr);
    ASSERT_NE(o.data3, 0u);
    Cell change = record_cell(o, 0), deep = record_cell(o, 1);
    EXPECT_EQ(cell::type(&change), TYPE_PAIR);
    EXPECT_EQ(int32_t(change.data2) >> 16, 1) << "on-change* is field 1";
    EXPECT_EQ(change.data2 & 0xFFFF, 3u) << "/local x y takes three frame cells";
    EXPECT_EQ(change.data3, field(o, "on-change*").data2) << "the spec the count was taken from";
    EXPECT_EQ(int32_t(deep.data2) >> 16, -1);
    EXPECT_EQ(object::handler_index(&o, 1), -1);
    EXPECT_FALSE(object::deep_handler_q(&o));
    EXPECT_EQ(object("[a: 1]").data3, 0u);

    // The error comes while the object is being made, so the construction itself has to run inside
    // `raised`.
    Throw t = raised([&] { object("[on-change*: 1]"); });
    EXPECT_EQ(t.error, err::script::bad_field_set);
    EXPECT_EQ(first_line(t.value), "*** Script Error: cannot set on-change* field to integer! datatype");
}

TEST_F(ObjectsTest, OnChangeHearsEachSetWithTheOldAndNewValue) {
    Cell o = with_handlers("[a: 1]", "[word old new]", nullptr);
    // The doubles keep every handler call until cleared, so the record is emptied right before the
    // change whose calls are counted.
    doubles::clear();
    set_field(o, "a", integer(2));
    auto calls = doubles::changes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(mold(calls[0].args[0]), "a");
    EXPECT_EQ(calls[0].args[0].data1, o.data1) << "the word is bound to the object";
    EXPECT_EQ(mold(calls[0].args[1]), "1");
    EXPECT_EQ(mold(calls[0].args[2]), "2");
    EXPECT_EQ(calls[0].object_context, o.data1);
    EXPECT_EQ(calls[0].args.size(), 3u);

    doubles::clear();
    // The replacement has the same parameters as the first handler, so the path set below can
    // expect the same three arguments from it.
    Cell other = doubles::make_function("[word old new]");
    set_field(o, "on-change*", other);
    EXPECT_TRUE(doubles::changes().empty()) << "setting the handler field itself tells nothing";

    // A path set through a set-word of another spelling passes the field's own word.
    Cell path = value("o/A"), element = value("A:"), three = integer(3);
    // The value cell `three` turns this path evaluation into a set. The element is the set-word
    // `A:` while the field is `a`, so the molded word below tells which of the two reached the
    // handler.
    actions::get<ACT_EVAL_PATH>(TYPE_OBJECT)(&o, &element, &three, &path, nullptr, nullptr, 1, false, false, true,
                                             true);
    calls = doubles::changes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(mold(calls[0].args[0]), "a");
    EXPECT_EQ(mold(field(o, "a")), "3");
}

// A handler's frame has room for its locals as well as its arguments. With `/local x` the call
// shows 5 cells: word, old and new, then the refinement as false and x as none. With `/local x y
// z` it is 3 + 1 + 3 = 7, of which the record counts the last 4.
TEST_F(ObjectsTest, HandlersWithLocalsAndReplacedHandlers) {
    Cell o = with_handlers("[a: 1]", "[word old new /local x]", nullptr);
    doubles::clear();
    set_field(o, "a", integer(2));
    ASSERT_EQ(doubles::changes().size(), 1u);
    std::vector<Cell> args = doubles::changes()[0].args;
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(mold(args[3]), "false") << "the /local slot";
    EXPECT_EQ(cell::type(&args[4]), TYPE_NONE);

    // A handler with more locals is picked up at the next call.
    Cell wider = doubles::make_function("[word old new /local x y z]");
    Cell w = word("on-change*");
    context::bind_word(o.data1, &w);
    // Nothing here refreshes the record by hand. The next field change has to notice that the
    // function is another one and rewrite both the local count and the spec kept in the record; a
    // stale count would give the new handler too small a frame.
    word::set_value_in(&w, &wider, o.data1, false);
    doubles::clear();
    set_field(o, "a", integer(3));
    EXPECT_EQ(doubles::changes()[0].args.size(), 7u);
    EXPECT_EQ(record_cell(o, 0).data2 & 0xFFFF, 4u);
    EXPECT_EQ(record_cell(o, 0).data3, wider.data2);

    Cell not_a_function = integer(5);
    // Storing a value that is no function raises nothing at this point. The error comes with the
    // next change of another field, after that field has taken its value, hence 4 and not 3 below.
    word::set_value_in(&w, &not_a_function, o.data1, false);
    Throw t = raised([&] { set_field(o, "a", integer(4)); });
    EXPECT_EQ(t.error, err::script::invalid_obj_evt);
    EXPECT_EQ(mold(field(o, "a")), "4") << "the field keeps its new value";
}

TEST_F(ObjectsTest, AHandlerThatRaisesLeavesTheNewValueAndTheStacks) {
    Cell o = with_handlers("[a: 1]", "[word old new]", nullptr);
    // The body runs in place of the handler's code, so the error starts inside the handler call,
    // in the middle of the path set.
    doubles::set_body([](const doubles::Call&) { error::fire(err::math::zero_divide); });
    // The stack top and frame depth are noted before the failing set. Finding the same values
    // afterwards shows that whatever the handler call pushed was unwound along with the error.
    Cell* top = stack::g_args.top;
    uint32_t frames = stack::frame_depth();
    Cell path = value("o/a"), element = word("a"), two = integer(2);
    Throw t = raised([&] {
        actions::get<ACT_EVAL_PATH>(TYPE_OBJECT)(&o, &element, &two, &path, nullptr, nullptr, 1, false, false, true,
                                                 true);
    });
    EXPECT_EQ(t.error, err::math::zero_divide) << "the handler's error reaches the code that set the field";
    EXPECT_EQ(mold(field(o, "a")), "2");
    EXPECT_EQ(stack::g_args.top, top);
    EXPECT_EQ(stack::frame_depth(), frames);
}

// Without a refinement a block is dealt out by position: missing values become none and extra ones
// are dropped. With `some`, a none or missing value keeps the old field, so `[7]` over 1 2 3 gives
// 7 2 3. With `only`, the whole block goes into each field, as a value that is no block does
// anyway.
TEST_F(ObjectsTest, SetOnObjects) {
    struct Case {
        const char* value;
        bool any, only, some;
        const char* after;  // the values block after set
    };
    const Case cases[] = {
        {"[7]", false, false, false, "[7 none none]"},
        {"[7 8 9 10]", false, false, false, "[7 8 9]"},
        {"[7 middle-none 9]", false, false, true, "[7 2 9]"},
        {"[7]", false, false, true, "[7 2 3]"},
        {"[7 8]", false, true, false, "[[7 8] [7 8] [7 8]]"},
        {"5", false, false, false, "[5 5 5]"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh object, since `set_from` changes the fields in place and the
        // kept values 2 and 3 are part of what is expected.
        Cell o = object("[a: 1 b: 2 c: 3]");
        Cell v = value(c.value);
        // Text read by `value` is not evaluated, so `none` written in it would be a word. The
        // placeholder word is replaced by a real none value at index 1, the middle of the block.
        if (std::string(c.value) == "[7 middle-none 9]") *block::cell_at(&v, 1) = *none::value();
        object::set_from(&o, &v, c.any, c.only, c.some);
        object::reflect(&o, int(words::sym.values));
        EXPECT_EQ(mold(*stack::result_slot()), c.after) << c.value;
    }

    Cell o = object("[a: 1 b: 2 c: 3]");
    Cell with_unset = value("[7 8 9]");
    // The same goes for unset, which is put straight into the cell at index 1 and so lines up with
    // field `b`.
    cell::make(block::cell_at(&with_unset, 1), TYPE_UNSET);
    // The check covers all values before any is stored. Field `a` comes first and its value 7 is
    // fine, so storing while checking would leave 7 there instead of 1.
    Throw t = raised([&] { object::set_from(&o, &with_unset, false, false, false); });
    EXPECT_EQ(t.error, err::script::need_value);
    EXPECT_EQ(mold(t.args[0]), "b");
    EXPECT_EQ(mold(field(o, "a")), "1") << "nothing changes when the check fails";
    object::set_from(&o, &with_unset, true, false, false);
    EXPECT_EQ(cell::type(&*std::make_unique<Cell>(field(o, "b"))), TYPE_UNSET) << "/any lets unset! in";

    // An object as the source is matched by name, not by position or case: `C: 30` reaches `c`,
    // `a` becomes 10, `z` has no counterpart and `b` keeps 2.
    Cell source = object("[C: 30 a: 10 z: 0]");
    Cell target = object("[a: 1 b: 2 c: 3]");
    object::set_from(&target, &source, false, false, false);
    object::reflect(&target, int(words::sym.values));
    EXPECT_EQ(mold(*stack::result_slot()), "[10 2 30]") << "only the fields both have, by name";

    Cell watched = with_handlers("[a: 1 b: 2]", "[word old new]", nullptr);
    doubles::clear();
    // The watched object has three fields, `a`, `b` and `on-change*`, so the third value, 7, lines
    // up with the handler's own field. That one must not add a third call.
    Cell two = value("[5 6 7]");
    object::set_from(&watched, &two, false, false, false);
    auto calls = doubles::changes();
    ASSERT_EQ(calls.size(), 2u) << "each field but the handler's own is told";
    EXPECT_EQ(mold(calls[1].args[0]), "b");
    EXPECT_EQ(mold(calls[1].args[2]), "6");
}

// Each change to an owned series makes two calls, one with the action before it and one with its
// past form after it. The object is already an owner once `with_handlers` returns; nothing here
// has to hand its series over.
TEST_F(ObjectsTest, DeepChangeHandlersHearChangesToOwnedSeries) {
    Cell o = with_handlers("[items: [1 [2]] name: \"n\"]", nullptr, "[owner word target action new index part]");
    EXPECT_TRUE(object::deep_handler_q(&o));
    object::reflect(&o, int(words::sym.owner));
    EXPECT_EQ(mold(*stack::result_slot()), "true");

    Cell items = field(o, "items");
    // This cell is a copy, but it refers to the same series node as the one inside `items`.
    // Ownership is kept per node, so a change made through the copy is still told.
    Cell inner = *block::cell_at(&items, 1);
    doubles::clear();
    Cell v = integer(3);
    actions::get<ACT_APPEND>(TYPE_BLOCK)(&inner, &v, -1, false, 1, true);
    auto seen = doubles::deep_changes();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].action, C::append);
    EXPECT_EQ(seen[1].action, C::appended);
    EXPECT_EQ(mold(seen[0].word), "items") << "a nested block reports under its outer field";
    EXPECT_EQ(seen[0].owner.data1, o.data1);
    // The word names the outer field, while the target is the series that really changed: the node
    // is the inner block's, not that of `items`.
    EXPECT_EQ(seen[0].node, inner.data2);
    EXPECT_EQ(mold(seen[0].value), "3");
    EXPECT_EQ(doubles::calls()[0].args.size(), 7u);
    EXPECT_EQ(doubles::calls()[0].kind, interpreter::CALL_DEEP_CHANGE);

    Cell name = field(o, "name");
    doubles::clear();
    actions::get<ACT_CLEAR>(TYPE_STRING)(&name);
    seen = doubles::deep_changes();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(mold(seen[0].word), "name");
    EXPECT_EQ(seen[1].action, C::cleared);
}

TEST_F(ObjectsTest, OwnershipWalksAndEnds) {
    Cell owner = doubles::object_with(false, true);
    Cell other = doubles::object_with(false, true);
    Cell field_word = word("f");

    // A block inside itself is recorded once.
    Cell cyclic = value("[1]");
    block::append_copy(&cyclic, &cyclic);
    ownership::set(&cyclic, &owner, &field_word);
    EXPECT_NE(ownership::owner_of(cyclic.data2), nullptr);

    // A series in two owners reports to the first only.
    Cell shared = value("[a]");
    ownership::set(&shared, &owner, &field_word);
    // The second `set` must leave the first record as it is. In the cells that `owner_of` answers,
    // index 1 is the owner and index 2 the word.
    ownership::set(&shared, &other, &field_word);
    EXPECT_EQ(ownership::owner_of(shared.data2)[1].data1, owner.data1);
    doubles::clear();
    Cell v = integer(1);
    actions::get<ACT_APPEND>(TYPE_BLOCK)(&shared, &v, -1, false, 1, true);
    for (const auto& d : doubles::deep_changes()) EXPECT_EQ(d.owner.data1, owner.data1);

    // A nested object passes ownership to its own series under their own
    // words; a nested owner is skipped.
    Cell nested = object("[s: \"x\"]");
    Cell nested_owner = doubles::object_with(false, true);
    Cell holder = object("[n: none m: none]");
    Cell w = word("n");
    context::bind_word(holder.data1, &w);
    word::set_value_in(&w, &nested, holder.data1, false);
    w = word("m");
    context::bind_word(holder.data1, &w);
    word::set_value_in(&w, &nested_owner, holder.data1, false);
    // The holder is given under `f`, and the walk goes through `n` into the nested object. Its
    // string is then recorded under `s`, the name of its own field, and not under `f` or `n`.
    ownership::set(&holder, &owner, &field_word);
    Cell s = field(nested, "s");
    ASSERT_NE(ownership::owner_of(s.data2), nullptr);
    EXPECT_EQ(mold(ownership::owner_of(s.data2)[2]), "s");

    // After unset nothing is told and nothing is recorded.
    ownership::unset(&shared);
    EXPECT_EQ(ownership::owner_of(shared.data2), nullptr);
    doubles::clear();
    actions::get<ACT_APPEND>(TYPE_BLOCK)(&shared, &v, -1, false, 1, true);
    EXPECT_TRUE(doubles::deep_changes().empty());
    // `check` answers false when there is no owner to tell.
    EXPECT_FALSE(ownership::check(&shared, C::append, nullptr, 0, 0));

    Cell plain = value("[1]");
    EXPECT_FALSE(ownership::check(&plain, C::append, nullptr, 0, 0)) << "no owner, no call";

    // Nesting beyond the cycle stack's depth raises too-deep and ends.
    Cell deep = value("[]");
    Cell at = deep;
    // `at` refers to the same series as the block just stored, so each round appends to the
    // innermost block. This builds 1100 levels inside `deep`, none of them a cycle, so the depth
    // alone stops the walk.
    for (int i = 0; i < 1100; i++) {
        Cell next = *block::push_new(1);
        block::append_copy(&at, &next);
        at = next;
    }
    EXPECT_EQ(raised([&] { ownership::set(&deep, &owner, &field_word); }).error, err::internal::too_deep);
}

// The cases work on one and the same block, in table order, so each starts from what the one
// before left. The key 3 that `put` looks for is there at the start, in `[3 1 2]`.
TEST_F(ObjectsTest, OwnedObjectsReachTheirFieldsWithActionPairs) {
    Cell o = with_handlers("[b: [3 1 2] s: \"ab\"]", nullptr, "[owner word target action new index part]");
    Cell b = field(o, "b");
    struct Case {
        const char* name;
        void (*act)(Cell& s);
        C before, after;
    };
    const Case cases[] = {
        {"put", [](Cell& s) {
             Cell k = integer(3), v = integer(9);
             actions::get<ACT_PUT>(TYPE_BLOCK)(&s, &k, &v, false);
         }, C::put, C::put_ed},
        {"swap", [](Cell& s) {
             Cell other = value("[x]");
             actions::get<ACT_SWAP>(TYPE_BLOCK)(&s, &other);
         }, C::swap, C::swaped},
        {"sort", [](Cell& s) {
             actions::get<ACT_SORT>(TYPE_BLOCK)(&s, false, nullptr, nullptr, nullptr, false, false, false);
         }, C::sort, C::sorted},
        {"reverse", [](Cell& s) { actions::get<ACT_REVERSE>(TYPE_BLOCK)(&s, nullptr, nullptr); }, C::reverse,
         C::reversed},
    };
    for (const Case& c : cases) {
        doubles::clear();
        c.act(b);
        auto seen = doubles::deep_changes();
        ASSERT_EQ(seen.size(), 2u) << c.name;
        EXPECT_EQ(seen[0].action, c.before) << c.name;
        EXPECT_EQ(seen[1].action, c.after) << c.name;
    }

    // modify 'owned gives an object's series to an owner and takes them back.
    Cell plain = object("[items: [2 1]]");
    // The cell is taken before the object is given away. That works because the owner is looked up
    // by series node, not kept in the cell.
    Cell items = field(plain, "items");
    Cell owner = doubles::object_with(false, true);
    // The value for `modify 'owned` is a block of two: the owner object, then the word to report
    // under. It is built on the stack and copied to a local cell, which the later calls can go on
    // using.
    Cell pair = *block::push_new(2);
    block::append_copy(&pair, &owner);
    Cell under = word("under");
    block::append_copy(&pair, &under);
    Cell owned = word("owned"), none_value = *none::value();
    object::modify(&plain, &owned, &pair, false);
    doubles::clear();
    actions::get<ACT_SORT>(TYPE_BLOCK)(&items, false, nullptr, nullptr, nullptr, false, false, false);
    ASSERT_EQ(doubles::deep_changes().size(), 2u);
    // The series hangs in the field `items`, but it reports under the word from the pair, unlike
    // the series of a nested object in the walk test above.
    EXPECT_EQ(mold(doubles::deep_changes()[0].word), "under");
    object::modify(&plain, &owned, &none_value, false);
    doubles::clear();
    actions::get<ACT_SORT>(TYPE_BLOCK)(&items, false, nullptr, nullptr, nullptr, false, false, false);
    EXPECT_TRUE(doubles::deep_changes().empty()) << "`modify owned none` releases the series";
}

// modify 'owned and reflect 'owned on the series row, which block, string,
// binary and vector inherit: the series is given to an owner under a word
// (and everything in a block with it), answered as [owner word], and taken
// back with none.
TEST_F(ObjectsTest, ModifyOwnedGivesASeriesToAnOwnerAndTakesItBack) {
    // A case pairs a series with an action that changes it, and with the two change codes expected
    // before and after. The table is not const because the vector is filled in below.
    struct Case {
        const char* name;
        Cell series;
        void (*act)(Cell& s);
        C before, after;
    };
    Case cases[] = {
        {"block", value("[1]"), [](Cell& s) {
             Cell v = integer(1);
             actions::get<ACT_APPEND>(TYPE_BLOCK)(&s, &v, -1, false, 1, true);
         }, C::append, C::appended},
        {"string", value("\"ab\""), [](Cell& s) {
             Cell v = value("\"c\"");
             actions::get<ACT_APPEND>(TYPE_STRING)(&s, &v, -1, false, 1, true);
         }, C::append, C::appended},
        {"binary", value("#{01}"), [](Cell& s) {
             Cell v = value("#{02}");
             actions::get<ACT_APPEND>(TYPE_BINARY)(&s, &v, -1, false, 1, true);
         }, C::append, C::appended},
        // A vector's own append tells no owner; its change does.
        {"vector", Cell{}, [](Cell& s) {
             Cell v = integer(7);
             actions::get<ACT_CHANGE>(TYPE_VECTOR)(&s, &v, -1, false, 1);
         }, C::change, C::changed},
    };
    // The vector is made at run time, into the row with index 3, so the rows must keep their
    // order. It gets one value for the case's `change` to replace with 7.
    vector::make_at(&cases[3].series, 2, TYPE_INTEGER, 4);
    Cell one = integer(1);
    vector::append_value(&cases[3].series, &one);

    Cell owned = word("owned"), none_value = *none::value();
    for (Case& c : cases) {
        Cell owner = doubles::object_with(false, true);
        Cell pair = *block::push_new(2);
        block::append_copy(&pair, &owner);
        Cell f = word("f");
        block::append_copy(&pair, &f);
        // The action is looked up by the series' own type, so the same steps go through each
        // type's row of the action table.
        uint32_t t = cell::type(&c.series);
        auto reflected = [&] {
            actions::get<ACT_REFLECT>(t)(&c.series, int(words::sym.owned));
            return mold(*stack::result_slot());
        };
        EXPECT_EQ(reflected(), "none") << c.name;

        actions::get<ACT_MODIFY>(t)(&c.series, &owned, &pair, false);
        ASSERT_NE(ownership::owner_of(c.series.data2), nullptr) << c.name;
        EXPECT_EQ(ownership::owner_of(c.series.data2)[1].data1, owner.data1) << c.name;
        // The answer is read as cells here, because the owner has to be compared by its context
        // and not by how it molds.
        actions::get<ACT_REFLECT>(t)(&c.series, int(words::sym.owned));
        Cell answer = *stack::result_slot();
        ASSERT_EQ(cell::type(&answer), TYPE_BLOCK) << c.name;
        EXPECT_EQ(block::head_cell(&answer)->data1, owner.data1) << c.name;
        EXPECT_EQ(mold(*(block::head_cell(&answer) + 1)), "f") << c.name;

        doubles::clear();
        c.act(c.series);
        auto seen = doubles::deep_changes();
        ASSERT_EQ(seen.size(), 2u) << c.name;
        EXPECT_EQ(seen[0].action, c.before) << c.name;
        EXPECT_EQ(seen[1].action, c.after) << c.name;
        EXPECT_EQ(mold(seen[0].word), "f") << c.name;
        EXPECT_EQ(seen[0].owner.data1, owner.data1) << c.name;

        actions::get<ACT_MODIFY>(t)(&c.series, &owned, &none_value, false);
        doubles::clear();
        c.act(c.series);
        EXPECT_TRUE(doubles::deep_changes().empty()) << c.name << ": `modify owned none` releases it";
        EXPECT_EQ(reflected(), "none") << c.name;

        // What does not name an owner changes nothing and raises nothing.
        const char* refused[] = {"[]", "[1 f]", "[f]"};
        for (const char* r : refused) {
            Cell v = value(r);
            actions::get<ACT_MODIFY>(t)(&c.series, &owned, &v, false);
            EXPECT_EQ(reflected(), "none") << c.name << " " << r;
        }
        // The pair is the valid one used above, so the field must be what makes these two calls do
        // nothing: a word other than `owned`, and a value that is no word.
        Cell other = word("other"), number = integer(5);
        actions::get<ACT_MODIFY>(t)(&c.series, &other, &pair, false);
        actions::get<ACT_MODIFY>(t)(&c.series, &number, &pair, false);
        EXPECT_EQ(reflected(), "none") << c.name;
    }

    // A block inside an owned block reports under the same word, and is
    // released with it.
    Cell outer = value("[1 [2]]");
    Cell inner = *block::cell_at(&outer, 1);
    Cell owner = doubles::object_with(false, true);
    Cell pair = *block::push_new(2);
    block::append_copy(&pair, &owner);
    Cell f = word("f");
    block::append_copy(&pair, &f);
    // Only the outer block is given away; the walk records the inner one as well, and releasing
    // the outer block below has to reach it the same way.
    actions::get<ACT_MODIFY>(TYPE_BLOCK)(&outer, &owned, &pair, false);
    doubles::clear();
    Cell v = integer(3);
    actions::get<ACT_APPEND>(TYPE_BLOCK)(&inner, &v, -1, false, 1, true);
    auto seen = doubles::deep_changes();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(mold(seen[0].word), "f");
    EXPECT_EQ(seen[0].node, inner.data2);
    actions::get<ACT_MODIFY>(TYPE_BLOCK)(&outer, &owned, &none_value, false);
    doubles::clear();
    actions::get<ACT_APPEND>(TYPE_BLOCK)(&inner, &v, -1, false, 1, true);
    EXPECT_TRUE(doubles::deep_changes().empty());

    // The object named becomes an owner, handlers or not.
    Cell plain = doubles::object_with(false, false);
    // Swaps the owner inside the existing pair and keeps its word, so the pair now reads as the
    // handlerless object followed by `f`.
    block::head_cell(&pair)[0] = plain;
    Cell lone = value("[x]");
    actions::get<ACT_MODIFY>(TYPE_BLOCK)(&lone, &owned, &pair, false);
    object::reflect(&plain, int(words::sym.owner));
    EXPECT_EQ(mold(*stack::result_slot()), "true");

    // Any other field is refused by reflect.
    EXPECT_EQ(raised([&] { actions::get<ACT_REFLECT>(TYPE_BLOCK)(&outer, int(words::sym.owner)); }).error,
              err::internal::not_done);
}

}  // namespace
}  // namespace kov
