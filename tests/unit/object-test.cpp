// object!: making from specs and prototypes, class ids, copying, construct,
// printing, paths, comparison, select, put and modify.
#include <memory>

#include "datatypes/context-layout.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "tests/unit/objects-fixture.h"

namespace kov {
namespace {

using test::ObjectsTest;
using test::raised;
namespace doubles = test::doubles;

// The object comes in by value, so reflect works on a local copy of its cell. Its answer is left
// in the stack's result slot; returning that cell by value lets a test hold one answer while a
// later call fills the slot again.
Cell reflected(Cell obj, uint32_t field) {
    object::reflect(&obj, int(field));
    return *stack::result_slot();
}

TEST_F(ObjectsTest, MakingFromASpecBlock) {
    // `c: d: "t"` is a chain of two set-words before one value, so both fields must come out
    // holding "t", in the order the words stand in the spec.
    Cell o = object("[a: 1 b: 'x c: d: \"t\"]");
    EXPECT_EQ(cell::type(&o), TYPE_OBJECT);
    EXPECT_EQ(mold(o), "make object! [\n    a: 1\n    b: 'x\n    c: \"t\"\n    d: \"t\"\n]");
    // The number holds because this is the first object the test makes in its fresh runtime.
    // Making another object without a prototype above this line would move the id on and break the
    // expectation.
    EXPECT_EQ(int32_t(o.data2), object::kFirstClassId + 1) << "the first class id handed out";
    EXPECT_EQ(context::self_cell(o.data1)->data1, o.data1) << "the context leads back to its object";
    EXPECT_EQ(mold(reflected(o, words::cells.changed->data2)), "[]") << "changed flags are cleared";
    EXPECT_EQ(o.data3, 0u) << "no handlers, no record";

    Cell other = object("[a: 1]");
    EXPECT_NE(other.data2, o.data2) << "every object made without prototype is a new shape";
    // The text "1" loads as an integer, not a block, so this checks that make refuses a spec of
    // the wrong type instead of building an empty object.
    EXPECT_EQ(raised([&] { object("1"); }).error, err::syntax::malconstruct);
}

// The readers that keep a field by layout (a path on a function's word)
// hit on an object from its first use when make names its layout at once.
TEST_F(ObjectsTest, ObjectsMadeAgainFromOneSpecCarryTheirLayoutFromTheStart) {
    Cell proto = datatype(TYPE_OBJECT), spec = value("[x: 1 y: 2]");
    Cell first = *object::make(&proto, &spec, TYPE_OBJECT);
    Cell again = *object::make(&proto, &spec, TYPE_OBJECT);
    // known_layout is asked before context::layout is called on either object, since the point is
    // that make itself named the layout. Zero stands for a layout not named yet, so the first
    // expectation rules that out before the two numbers are compared.
    uint32_t known = context::known_layout(context::cell_of(again.data1));
    EXPECT_NE(known, 0u) << "named when made, before any reader asked";
    EXPECT_EQ(known, context::layout(first.data1)) << "the fields' own layout";
    EXPECT_EQ(mold(again), "make object! [\n    x: 1\n    y: 2\n]");

    // A spec whose fields are not the same as the context's words at the end
    // (a word added while it runs) leaves the layout to the next reader.
    Cell grows = value("[x: 1 y: 2]");
    Cell grown = *object::make(&proto, &grows, TYPE_OBJECT);
    Cell z = value("z");
    context::find_or_add_word(grown.data1, &z);
    EXPECT_EQ(context::known_layout(context::cell_of(grown.data1)), 0u);
    // The two contexts hold different values (1 and 2 in one, 0 throughout the other) but the same
    // words in the same order, x y z. Equal numbers show that a layout depends on the fields and
    // not on what they hold. This check must follow the one for zero, because asking for the
    // layout may name it.
    EXPECT_EQ(context::layout(grown.data1), context::layout(object("[x: y: z: 0]").data1));
}

TEST_F(ObjectsTest, MakingFromAPrototype) {
    Cell proto = object("[s: \"text\" b: [1 [2]] n: 5 bin: none]");
    Cell bin;
    string::make_binary(&bin, reinterpret_cast<const uint8_t*>("\x01\x02"), 2);
    Cell w = word("bin");
    // A field is written from outside in two steps used throughout these tests: bind_word first
    // ties the word to the object's context, then set_value_in stores through that binding. An
    // unbound word would not lead to the field.
    context::bind_word(proto.data1, &w);
    word::set_value_in(&w, &bin, proto.data1, false);

    Cell same_shape = object_from(proto, value("[n: 6]"));
    EXPECT_EQ(same_shape.data2, proto.data2) << "no new field keeps the class id";
    EXPECT_EQ(field(same_shape, "n").data2, 6u);
    EXPECT_EQ(field(proto, "n").data2, 5u);
    // For a series cell, data2 tells which buffer it uses, so different numbers mean the new
    // object has its own copy. The equal lengths then show that the copy was filled. field returns
    // a temporary, and buffer_length wants an address, hence the cell put on the heap for the
    // length of the call.
    for (const char* series : {"s", "b", "bin"}) {
        EXPECT_NE(field(same_shape, series).data2, field(proto, series).data2) << series << " is not shared";
        EXPECT_EQ(series::buffer_length(&*std::make_unique<Cell>(field(same_shape, series))),
                  series::buffer_length(&*std::make_unique<Cell>(field(proto, series))));
    }
    Cell inner_copy = field(same_shape, "b"), inner_proto = field(proto, "b");
    // Index 1 of `[1 [2]]` is the inner block. Its buffer must differ too, otherwise changing the
    // inner block through the new object would change the prototype's.
    EXPECT_NE(block::cell_at(&inner_copy, 1)->data2, block::cell_at(&inner_proto, 1)->data2) << "deep";

    Cell wider = object_from(proto, value("[extra: 1]"));
    EXPECT_NE(wider.data2, proto.data2) << "a new field is a new shape";
    // Four fields come from the prototype (s, b, n, bin) and one from the spec, which makes five.
    EXPECT_EQ(object::field_count(&wider), 5u);

    // An object can serve as the spec as well: its n replaces the 5 of the prototype and its z is
    // added. The added field is what gives a new class id; the last line passes only n and keeps
    // the prototype's.
    Cell from_object = object_from(proto, object("[n: 7 z: 8]"));
    EXPECT_EQ(mold(field(from_object, "n")), "7");
    EXPECT_EQ(mold(field(from_object, "z")), "8");
    EXPECT_NE(from_object.data2, proto.data2);
    EXPECT_EQ(object_from(proto, object("[n: 9]")).data2, proto.data2);
}

TEST_F(ObjectsTest, MethodsAreRebuiltForEachCopy) {
    Cell proto = object("[x: 1 get-x: none]");
    Cell fn = doubles::make_function("[]", "[x]");
    Cell w = word("get-x");
    context::bind_word(proto.data1, &w);
    // The method's body sees the prototype's x, as `make` would bind it.
    Cell body = *function::payload(&fn, 0);
    context::bind_block(&body, proto.data1, true);
    word::set_value_in(&w, &fn, proto.data1, false);
    // The flag is set on the prototype's method so that the loop below can see it cleared on the
    // copies. Without it, the check for an uncompiled method would pass for a method that was
    // never marked.
    function::set_compiled(&fn, true);

    // The same rules are checked for two ways of getting a copy: make with an empty spec, and the
    // copy action called deep. The second writes into a fresh stack slot.
    Cell copies[] = {object_from(proto, value("[]")), *actions::get<ACT_COPY>(TYPE_OBJECT)(
                                                          &proto, stack::push_slot(), nullptr, true, nullptr)};
    for (Cell& copy : copies) {
        Cell method = field(copy, "get-x");
        ASSERT_EQ(cell::type(&method), TYPE_FUNCTION);
        EXPECT_NE(method.data3, fn.data3) << "a new payload";
        EXPECT_FALSE(function::compiled_q(&method)) << "a rebound library method runs from its body";
        Cell b = *function::payload(&method, 0);
        // Payload cell 0 is the method's body, and the data1 of its first word is the context that
        // word is bound to. Were it still the prototype's, calling get-x on the copy would read
        // the prototype's x.
        EXPECT_EQ(block::cell_at(&b, 0)->data1, copy.data1) << "x is the copy's field";
    }

    Cell spec = value("[]");
    // make_value leaves the new function on top of the stack, here one without a body. Since
    // methods are rebuilt from their bodies, making an object from a prototype that holds it has
    // to raise an error.
    function::make_value(&spec, nullptr, 0, 0);
    Cell bodiless = *stack::top();
    word::set_value_in(&w, &bodiless, proto.data1, false);
    EXPECT_EQ(raised([&] { object_from(proto, value("[]")); }).error, err::script::bad_func_def);
}

TEST_F(ObjectsTest, CopyingObjects) {
    Cell o = object("[s: \"t\" b: [1] bin: none m: none inner: none]");
    Cell inner = object("[q: 1]");
    Cell w = word("inner");
    context::bind_word(o.data1, &w);
    word::set_value_in(&w, &inner, o.data1, false);
    w = word("bin");
    context::bind_word(o.data1, &w);
    Cell bin;
    string::make_binary(&bin, reinterpret_cast<const uint8_t*>("\x01"), 1);
    word::set_value_in(&w, &bin, o.data1, false);

    Cell shallow, deep;
    object::copy(&o, &shallow, nullptr, false, nullptr);
    object::copy(&o, &deep, nullptr, true, nullptr);
    // A shallow copy gives the object its own fields but leaves the series shared, so the string's
    // buffer is the same one. The deep copy below must have new buffers for the string and the
    // block.
    EXPECT_EQ(field(shallow, "s").data2, field(o, "s").data2);
    EXPECT_NE(field(deep, "s").data2, field(o, "s").data2);
    EXPECT_NE(field(deep, "b").data2, field(o, "b").data2);
    EXPECT_EQ(field(deep, "bin").data2, field(o, "bin").data2) << "binary values stay shared";
    EXPECT_EQ(field(deep, "inner").data1, inner.data1) << "objects stay shared";
    EXPECT_EQ(deep.data2, o.data2) << "a copy keeps the class";

    Cell part = integer(1);
    Throw t = raised([&] { object::copy(&o, &shallow, &part, false, nullptr); });
    EXPECT_EQ(t.error, err::script::invalid_refine_arg);

    // A self-containing object copies without looping; a self-containing
    // block inside it refuses a deep copy, as block copy does.
    Cell self_ref = object("[me: none]");
    w = word("me");
    context::bind_word(self_ref.data1, &w);
    word::set_value_in(&w, &self_ref, self_ref.data1, false);
    object::copy(&self_ref, &deep, nullptr, true, nullptr);
    // The copy's me still leads to the original object, not to the copy. A deep copy stops at
    // object values, and that is why the cycle is never entered.
    EXPECT_EQ(field(deep, "me").data1, self_ref.data1);
    Cell cyclic = value("[1]");
    // Appending the block to itself makes its second cell refer to the same buffer, a cycle that a
    // deep copy would otherwise follow without end.
    block::append_copy(&cyclic, &cyclic);
    Cell holder = object("[c: none]");
    w = word("c");
    context::bind_word(holder.data1, &w);
    word::set_value_in(&w, &cyclic, holder.data1, false);
    EXPECT_EQ(raised([&] { object::copy(&holder, &deep, nullptr, true, nullptr); }).error, err::internal::no_cycle);
    Cell types = datatype(TYPE_OBJECT);
    EXPECT_EQ(raised([&] { object::copy(&self_ref, &deep, nullptr, true, &types); }).error, err::internal::no_cycle)
        << "/types follows objects, so a cycle is refused";
    // Despite its name, this cell holds the string datatype. The string is therefore copied, while
    // the block, which is not named, keeps the original's buffer.
    Cell block_types = datatype(TYPE_STRING);
    object::copy(&o, &deep, nullptr, true, &block_types);
    EXPECT_NE(field(deep, "s").data2, field(o, "s").data2);
    EXPECT_EQ(field(deep, "b").data2, field(o, "b").data2) << "/types copies only the types named";
}

TEST_F(ObjectsTest, ConstructDoesNotEvaluate) {
    Cell spec = value("[p: q: yes r: none s: off t: x u: (1 + 2) v:]");
    // Words such as yes, off and none become the values they stand for, while the word x stays a
    // word and the paren stays unevaluated. A set-word with nothing after it, like v:, gets none;
    // p: takes the value that follows q:.
    Cell o = *object::construct(&spec, nullptr, false);
    EXPECT_EQ(mold(o), "make object! [\n    p: true\n    q: true\n    r: none\n    s: false\n    t: 'x\n"
                       "    u: (1 + 2)\n    v: none\n]");
    Cell only = *object::construct(&spec, nullptr, true);
    EXPECT_EQ(mold(field(only, "p")), "yes");
    EXPECT_EQ(mold(field(only, "r")), "none");
    // The word none and the value none mold to the same text, so only the type tells that the last
    // argument of construct kept the word as written.
    EXPECT_EQ(cell::type(&*std::make_unique<Cell>(field(only, "r"))), TYPE_WORD);

    Cell s3 = value("[p: q: yes r: none]");
    EXPECT_EQ(mold(*object::construct(&s3, nullptr, false)),
              "make object! [\n    p: true\n    q: true\n    r: none\n]");
    Cell extra = value("[z: 1]");
    Cell from = *object::construct(&extra, &o, false);
    // The prototype o has seven fields, p to v, and z makes the eighth. Counting o again shows
    // that its own context was not extended.
    EXPECT_EQ(object::field_count(&from), 8u);
    EXPECT_EQ(object::field_count(&o), 7u);
}

TEST_F(ObjectsTest, ObjectsPrint) {
    Cell o = object("[a: 1 b: 'x]");
    EXPECT_EQ(mold(o), "make object! [\n    a: 1\n    b: 'x\n]");
    Cell buffer;
    string::make_latin1_at(&buffer, 16);
    actions::mold(&o, &buffer, false, false, true, nullptr, kNoLimit, 0);
    EXPECT_EQ(string::to_utf8(&buffer), "make object! [a: 1 b: 'x]");
    EXPECT_EQ(form(o), "a: 1\nb: 'x");
    EXPECT_EQ(mold(o, kNoLimit, true), "a: 1\nb: 'x") << "only? drops the wrapper";
    EXPECT_EQ(mold(object("[]")), "make object! []");

    Cell s = object("[s: none]");
    Cell w = word("s");
    context::bind_word(s.data1, &w);
    word::set_value_in(&w, &s, s.data1, false);
    // The marker [...] stands where printing comes back to an object it is already inside. Without
    // that check, molding would recurse until the stack ran out.
    EXPECT_EQ(mold(s), "make object! [\n    s: make object! [...]\n]");
    EXPECT_EQ(form(s), "s: make object! [...]");

    Cell nested = object("[n: none]");
    w = word("n");
    context::bind_word(nested.data1, &w);
    word::set_value_in(&w, &o, nested.data1, false);
    EXPECT_EQ(mold(nested), "make object! [\n    n: make object! [\n        a: 1\n        b: 'x\n    ]\n]");
    // The limit counts characters of the whole text: 14 for "make object! [", one for the newline,
    // four of indentation and the n make 20.
    EXPECT_EQ(mold(nested, 20), "make object! [\n    n");
}

TEST_F(ObjectsTest, ObjectReflection) {
    Cell o = object("[a: 1 b: 'x p: none]");
    Cell path = value("q/r"), w = word("p");
    context::bind_word(o.data1, &w);
    word::set_value_in(&w, &path, o.data1, false);
    // Only p is listed, as it was set after the object was made; the values given by the spec do
    // not count as changes.
    EXPECT_EQ(mold(reflected(o, words::cells.changed->data2)), "[p]");
    EXPECT_EQ(mold(reflected(o, words::sym.class_)), std::to_string(int32_t(o.data2)));
    Cell words_block = reflected(o, words::sym.words_);
    EXPECT_EQ(mold(words_block), "[a b p]");
    EXPECT_EQ(block::cell_at(&words_block, 0)->data1, o.data1);
    EXPECT_EQ(mold(reflected(o, words::sym.values)), "[1 x q/r]");
    // The body writes the word and the path with a quote mark, unlike the values above, so that
    // evaluating the block gives the same values back instead of looking x or q/r up.
    EXPECT_EQ(mold(reflected(o, words::sym.body)), "[\n    a: 1\n    b: 'x\n    p: 'q/r\n]");
    EXPECT_EQ(mold(make(TYPE_BLOCK, o)), "[\n    a: 1\n    b: 'x\n    p: 'q/r\n]") << "make block! gives the body";
    EXPECT_EQ(mold(reflected(o, words::sym.owner)), "false");
    EXPECT_EQ(mold(reflected(o, words::sym.events_q)), "false");
    EXPECT_EQ(raised([&] { reflected(o, words::sym.spec); }).error, err::internal::not_done);
}

TEST_F(ObjectsTest, ObjectPaths) {
    Cell o = object("[a: 1 b: none]");
    Cell path = value("o/a"), a = word("a"), missing = word("zz"), two = integer(2);
    auto eval = actions::get<ACT_EVAL_PATH>(TYPE_OBJECT);
    // A null third argument reads the field; passing a cell, as two lines below, stores it.
    EXPECT_EQ(mold(*eval(&o, &a, nullptr, &path, nullptr, nullptr, 1, false, true, true, false)), "1");
    EXPECT_EQ(a.data1, o.data1) << "the path's word is bound to the object for next time";
    eval(&o, &a, &two, &path, nullptr, nullptr, 1, false, false, true, false);
    EXPECT_EQ(mold(field(o, "a")), "2");
    EXPECT_EQ(cell::type(eval(&o, &missing, nullptr, &path, nullptr, nullptr, 1, false, true, true, false)),
              TYPE_UNSET);
    EXPECT_EQ(raised([&] { eval(&o, &missing, &two, &path, nullptr, nullptr, 1, false, false, true, false); }).error,
              err::script::invalid_path);
    // The same missing field read as unset above is an error here. The calls differ only in the
    // flag before the last, which decides whether an unset result is let through.
    EXPECT_EQ(raised([&] { eval(&o, &missing, nullptr, &path, nullptr, nullptr, 1, false, true, false, false); })
                  .error,
              err::script::unset_path);
    Cell one = integer(1);
    EXPECT_EQ(raised([&] { eval(&o, &one, nullptr, &path, nullptr, nullptr, 1, false, true, true, false); }).error,
              err::script::invalid_path);

    EXPECT_EQ(mold(*object::select(&o, &a, nullptr, false, false, false, false, nullptr, nullptr, false, false)),
              "2");
    // select answers none for a field that does not exist, where the path read gives unset. A key
    // that is not a word, like the integer below, is an error in both.
    EXPECT_EQ(cell::type(object::select(&o, &missing, nullptr, false, false, false, false, nullptr, nullptr, false,
                                        false)),
              TYPE_NONE);
    EXPECT_EQ(raised([&] {
                  object::select(&o, &one, nullptr, false, false, false, false, nullptr, nullptr, false, false);
              }).error,
              err::script::invalid_type);
    Cell b = word("b"), nine = integer(9);
    object::put(&o, &b, &nine, false);
    EXPECT_EQ(mold(field(o, "b")), "9");
    // put does not add fields: a word the object lacks raises invalid_path, and a string is
    // refused as a key even when its text spells a field.
    Throw t = raised([&] { object::put(&o, &missing, &nine, false); });
    EXPECT_EQ(t.error, err::script::invalid_path);
    EXPECT_EQ(cell::type(&t.args[0]), TYPE_NONE);
    Cell text_key = text("b");
    EXPECT_EQ(raised([&] { object::put(&o, &text_key, &nine, false); }).error, err::script::invalid_key_type);
}

TEST_F(ObjectsTest, ObjectComparison) {
    // b differs from a in number type (1 against 1.0) and in letter case, so loose equality holds
    // and strict equality fails. c differs in the value of x, and 1 before 2 gives the sort its
    // -1.
    Cell a = object("[x: 1 y: \"t\"]"), b = object("[x: 1.0 y: \"T\"]"), c = object("[x: 2 y: \"t\"]");
    EXPECT_EQ(compare(a, b, COMP_EQUAL), 0) << "numbers and text compare as values do";
    EXPECT_NE(compare(a, b, COMP_STRICT_EQUAL), 0);
    EXPECT_EQ(compare(a, b, COMP_SAME), -1);
    // Copying the cell copies the reference to the same context, and that is what COMP_SAME looks
    // for. Two objects with equal fields are not the same, as the line before shows.
    Cell a2 = a;
    EXPECT_EQ(compare(a, a2, COMP_SAME), 0);
    EXPECT_EQ(compare(a, c, COMP_SORT), -1);
    EXPECT_EQ(compare(a, object("[x: 1]"), COMP_EQUAL), 1) << "more fields sort later";
    EXPECT_EQ(compare(a, integer(1), COMP_EQUAL), kNotComparable);

    Cell s1 = object("[me: none]"), s2 = object("[me: none]");
    for (Cell* s : {&s1, &s2}) {
        Cell w = word("me");
        context::bind_word(s->data1, &w);
        word::set_value_in(&w, s, s->data1, false);
    }
    EXPECT_EQ(compare(s1, s2, COMP_EQUAL), 0) << "self-containing objects compare without looping";
}

TEST_F(ObjectsTest, ModifyingTheChangedFlags) {
    Cell o = object("[a: 1]");
    Cell w = word("a"), two = integer(2);
    context::bind_word(o.data1, &w);
    word::set_value_in(&w, &two, o.data1, false);
    Cell changed = *words::cells.changed, none_value = *none::value(), five = integer(5);
    // The changed flags can only be cleared, by giving none. The next line makes sure that a
    // refused value left the flag on a standing.
    EXPECT_EQ(raised([&] { object::modify(&o, &changed, &five, false); }).error, err::script::invalid_arg);
    EXPECT_EQ(mold(reflected(o, changed.data2)), "[a]");
    object::modify(&o, &changed, &none_value, false);
    EXPECT_EQ(mold(reflected(o, changed.data2)), "[]");
    Cell owner_word = word("owner");
    object::modify(&o, &owner_word, &none_value, false);
    EXPECT_EQ(mold(reflected(o, words::sym.owner)), "true");
}

}  // namespace
}  // namespace kov
