/*
 * Checks typesets, which are 96 membership bits kept in the three data words of a cell. Most tests
 * build a set from source text through `set_of`, work on it, and compare its molded member list,
 * which comes out in id order whatever order the set was written in. Others read the data words
 * directly to pin the bit layout. Set operations go through `operate`, which supplies the native
 * frame and the two stack arguments they read.
 */
#include "datatypes/typeset.h"
#include "tests/unit/words-fixture.h"

namespace kov {
namespace {

using test::WordsTest;

class TypesetTest : public WordsTest {
public:
    // The text is wrapped in brackets and loaded as a block, so an empty string gives `[]` and
    // from that a set with no members.
    static Cell set_of(const std::string& types) { return make(TYPE_TYPESET, value("[" + types + "]")); }

    // A set operation on two values, as the actions and natives call it.
    static Cell operate(Cell a, Cell b, int op) {
        // The frame has to be opened before the pushes, since `set_op` takes its operands from the
        // stack. Its result is copied into `r` before `unwind` drops the frame, because the
        // returned pointer need not outlive it.
        stack::mark_native(0);
        stack::push(&a);
        stack::push(&b);
        Cell r = *typeset::set_op(op);
        stack::unwind();
        return r;
    }
};

TEST_F(TypesetTest, MembersSitInBitOrder) {
    Cell ts = set_of("integer!");
    // Bits count from the high end of each byte: id 11 is byte 11 / 8 = 1, bit 0x80 >> 3 = 0x10,
    // which reads as 0x1000 in the little-endian word.
    EXPECT_EQ(ts.data1, 0x00001000u) << "id 11: bit 0x10 of byte 1";
    Cell all = set_of("datatype! image!");
    // Id 1 lands in byte 0 as 0x80 >> 1 = 0x40.
    EXPECT_EQ(all.data1, 0x00000040u);
    EXPECT_EQ(all.data2, 0x00040000u) << "id 53: bit 0x04 of byte 6, the third byte of word 2";
    EXPECT_EQ(typeset::count_types(&all), 2);
}

TEST_F(TypesetTest, EachIdIsItsOwnMemberAndNoOther) {
    for (uint32_t id = 0; id < typeset::kBits; id++) {
        Cell ts;
        // The bits are cleared before the add, so the set holds `id` and nothing left over in the
        // fresh cell.
        typeset::add(typeset::clear_bits(cell::make(&ts, TYPE_TYPESET)), id);
        // Asking up to 255 goes past the 96 bits a set holds; such ids must be answered with
        // false, not read from whatever lies behind the words.
        for (uint32_t other = 0; other < 256; other++) {
            EXPECT_EQ(typeset::has(&ts, other), other == id) << "set of id " << id << ", asked for " << other;
        }
    }
}

// The match is exact in both directions: one extra member or one missing member is enough for
// `is_any_value` to say no.
TEST_F(TypesetTest, TheAnyValueSetIsKnownByItsBits) {
    Cell holder = value("[]");
    Cell any = *typeset::make_in_any_value(&holder);
    EXPECT_TRUE(typeset::is_any_value(&any));
    // The bits live in the cell itself, so changing this copy leaves `any` as it was for the next
    // check.
    Cell with_unset = any;
    typeset::add(&with_unset, TYPE_UNSET);
    EXPECT_FALSE(typeset::is_any_value(&with_unset));
    Cell without_block = any;
    without_block.data1 &= ~0x00000004u;  // id 5 (block!): bit 0x04 of byte 0
    EXPECT_FALSE(typeset::has(&without_block, TYPE_BLOCK));
    EXPECT_FALSE(typeset::is_any_value(&without_block));
}

TEST_F(TypesetTest, MoldListsTheMembersInIdOrder) {
    EXPECT_EQ(mold(set_of("integer! float!")), "make typeset! [integer! float!]");
    // With the last argument true, only the member names are molded, without the `make typeset!
    // [...]` around them.
    EXPECT_EQ(mold(set_of("float! integer!"), kNoLimit, true), "integer! float!");
    EXPECT_EQ(mold(set_of("")), "make typeset! []");
    EXPECT_EQ(mold(set_of(""), kNoLimit, true), "");
    EXPECT_EQ(form(set_of("block!")), "make typeset! [block!]");
    EXPECT_EQ(mold(to(TYPE_BLOCK, set_of("float! integer!"))), "[integer! float!]");

    Cell empty = set_of("");
    Cell full = *typeset::complement(&empty);
    // The AND of the three words is all ones only if each word is, so one comparison covers all 96
    // bits.
    EXPECT_EQ(full.data1 & full.data2 & full.data3, 0xFFFFFFFFu) << "all 96 bits, id 0 included";
    std::string everything = "make typeset! [";
    // Ids without a name are left out of the mold although their bits are set. The loop starts at
    // 1 because the set bit of id 0 prints nothing either.
    for (uint32_t t = 1; t <= datatype::highest(); t++)
        if (datatype::name(t)) everything += std::string(datatype::name(t)) + (t < datatype::highest() ? " " : "");
    EXPECT_EQ(mold(full), everything + "]");
}

TEST_F(TypesetTest, MakingFromAndAddingToTypesets) {
    Cell number = set_of("integer! float!");
    Cell w = word("my-numbers");
    word::set_value(&w, &number);
    // A word holding a typeset contributes all of that set's members, a type word or a datatype
    // value contributes one. The four resulting members mold by id, so `string!` comes first
    // although it was written last.
    Cell grown = set_of("my-numbers percent! #(string!)");
    EXPECT_EQ(mold(grown), "make typeset! [string! integer! float! percent!]");

    Throw t = test::raised([] { set_of("integer! 3"); });
    EXPECT_EQ(t.error, err::script::invalid_arg);
    // The error carries the offending value itself, here the integer 3.
    EXPECT_EQ(t.args[0].data2, 3u);
    EXPECT_EQ(test::raised([] { set_of("never-given-a-value"); }).error, err::script::no_value);
    t = test::raised([&] { make(TYPE_TYPESET, text("x")); });
    EXPECT_EQ(t.error, err::script::bad_to_arg);
    // For a source that cannot become a typeset, the first error argument is the target datatype,
    // with its id in `data1`.
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_TYPESET));
}

TEST_F(TypesetTest, FunctionSpecTypeBlocks) {
    Cell w = word("names-a-word"), target = word("target");
    word::set_value(&w, &target);
    Cell holder = value("[]");
    Cell spec = value("[integer! names-a-word [skipped] my-set]");
    Cell my_set = set_of("block!");
    Cell m = word("my-set");
    word::set_value(&m, &my_set);
    // `integer!` adds itself, `names-a-word` holds a word and so adds `object!`, the nested block
    // adds nothing, and `my-set` adds its member `block!`.
    Cell ts = *typeset::make_in_from_spec(&holder, &spec);
    EXPECT_EQ(mold(ts), "make typeset! [block! integer! object!]") << "a word's word value stands for object!";

    Cell bad = value("[integer! \"x\"]");
    Throw t = test::raised([&] { typeset::make_in_from_spec(&holder, &bad); });
    EXPECT_EQ(t.error, err::script::invalid_type_spec);
    // A word without a value raises `no_value`, an error distinct from the one for an element of
    // the wrong kind such as a string.
    Cell unset = value("[unset-in-spec]");
    EXPECT_EQ(test::raised([&] { typeset::make_in_from_spec(&holder, &unset); }).error, err::script::no_value);

    // The set leaves out `unset!` but does include id 0, which is not a printable type. Code that
    // walks the members has to allow for that.
    Cell any = *typeset::make_in_any_value(&holder);
    EXPECT_FALSE(typeset::has(&any, TYPE_UNSET));
    EXPECT_TRUE(typeset::has(&any, 0));
    EXPECT_TRUE(typeset::has(&any, TYPE_IMAGE));
}

TEST_F(TypesetTest, Comparison) {
    Cell a = set_of("integer! float!"), b = set_of("float! integer!"), c = set_of("integer!");
    // `a` and `b` list the same types in a different order. Order is not kept in the bits, so
    // every kind of equality reports 0.
    for (int op : {COMP_EQUAL, COMP_STRICT_EQUAL, COMP_SAME, COMP_FIND}) EXPECT_EQ(compare(a, b, op), 0) << op;
    EXPECT_EQ(compare(a, c, COMP_NOT_EQUAL), 1);
    EXPECT_EQ(compare(c, a, COMP_SORT), -1) << "sorted by member count";
    EXPECT_EQ(compare(a, c, COMP_CASE_SORT), 1);
    // Sets can be sorted by size but have no lesser or greater relation, so that request raises. A
    // value of another type is no error: it yields `kNotComparable`.
    EXPECT_EQ(test::raised([&] { actions::compare(&a, &c, COMP_LESSER); }).error, err::script::invalid_compare);
    EXPECT_EQ(compare(a, integer(1), COMP_EQUAL), kNotComparable);
}

TEST_F(TypesetTest, SetOperations) {
    Cell a = set_of("integer! float! block!"), b = set_of("float! string!");
    struct Case {
        int op;
        const char* members;
    };
    // Here `a` is {block, integer, float} and `b` is {string, float}. Codes 5 and 9 give the
    // union, 6 and 10 the shared `float!`, 7 and 12 the members in just one of the two, 11 `a`
    // without `b`, and 8 gives `a` unchanged.
    for (const Case& c : {Case{9, "block! string! integer! float!"}, Case{10, "float!"},
                          Case{11, "block! integer!"}, Case{12, "block! string! integer!"},
                          Case{5, "block! string! integer! float!"}, Case{6, "float!"},
                          Case{7, "block! string! integer!"}, Case{8, "block! integer! float!"}}) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(mold(operate(a, b, c.op), kNoLimit, true), c.members);
    }
    // A datatype operand acts as a set with one member, so `char!` simply joins the three members
    // of `a`.
    EXPECT_EQ(mold(operate(a, datatype(TYPE_CHAR), 5), kNoLimit, true), "block! char! integer! float!")
        << "or~ with a datatype!";
    Throw t = test::raised([&] { operate(a, integer(1), 9); });
    EXPECT_EQ(t.error, err::script::invalid_arg);
    EXPECT_EQ(t.args[0].data2, 1u);
}

TEST_F(TypesetTest, FindAndUnsupportedActions) {
    // `find` on a typeset answers with a logic value, not a position. It accepts a datatype to
    // look for and raises on other values such as an integer.
    Cell ts = set_of("integer!");
    Cell dt = datatype(TYPE_INTEGER);
    Cell found = *typeset::find(&ts, &dt, nullptr, false, false, false, false, nullptr, nullptr, false, false,
                                false, false);
    EXPECT_EQ(mold(found), "true");
    Cell other = set_of("integer!");
    Cell fl = datatype(TYPE_FLOAT);
    EXPECT_EQ(mold(*typeset::find(&other, &fl, nullptr, false, false, false, false, nullptr, nullptr, false, false,
                                  false, false)),
              "false");
    Cell one = integer(1);
    EXPECT_EQ(test::raised([&] {
                  typeset::find(&ts, &one, nullptr, false, false, false, false, nullptr, nullptr, false, false, false,
                                false);
              }).error,
              err::script::invalid_arg);
    for (Action a : {ACT_LENGTH_Q, ACT_APPEND, ACT_PICK, ACT_INDEX_Q})
        EXPECT_EQ(datatype::slot(TYPE_TYPESET, a), nullptr) << a;
    // Action numbers start at 1, so the loop runs up to and including `kActionCount`.
    for (uint32_t a = 1; a <= kActionCount; a++) EXPECT_EQ(datatype::slot(TYPE_CONTEXT, a), nullptr) << a;
}

}  // namespace
}  // namespace kov
