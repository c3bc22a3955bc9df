/*
 * Runs bitset! values through make, pick, the set operations, in-place editing, owner notification
 * and comparison, and checks both the molded text and the raised errors. The helpers at the top
 * build specs as cells and call the action table directly, so a test can reach an action without
 * evaluating source. Two ideas recur: number n lives in byte n / 8, counted from the high bit, and
 * a complemented set treats each number past its array as a member. Most expectations follow from
 * those two, so a change to growth or to the background byte shows up in several tests at once.
 */
#include "datatypes/bitset.h"

#include <random>
#include <string>
#include <vector>

#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "runtime/ownership.h"
#include "tests/unit/scalar-fixture.h"
#include "tests/unit/evaluator-doubles.h"

using namespace kov;
using namespace kov::test;

namespace {

// The keywords of bitset specs, as loading them makes them.
Cell not_word() { return word_named("not"); }
// Between two characters or two integers in a block spec, this word makes a range with both ends
// included.
Cell dash_word() { return word_named("-"); }

Cell text(const char* t) {
    Cell s;
    string::make_at(&s, 16, 1);
    string::append_c_text(&s, t);
    return s;
}
Cell ch(uint32_t cp) { return plain_value(TYPE_CHAR, 0, cp); }
Cell bytes(std::initializer_list<uint8_t> b) {
    Cell c;
    std::vector<uint8_t> v(b);
    return *string::make_binary(&c, v.data(), uint32_t(v.size()));
}

// A bare integer spec gives a size in bits, while an integer inside a block names a member: 16
// makes two zero bytes, and a block of 0 and 9 makes 80 40.
Cell make_set(Cell spec) { return convert<ACT_MAKE>(TYPE_BITSET, spec); }
Cell complement_of(Cell bs) { return *actions::get<ACT_COMPLEMENT>(TYPE_BITSET)(&bs); }
// The index may be a character, a number, a string or a block spec; for those that name several
// numbers, pick answers true when all of them are members.
bool picked(Cell bs, Cell index) { return logic::get(actions::get<ACT_PICK>(TYPE_BITSET)(&bs, 0, &index)); }
bool picked(Cell bs, int n) { return picked(bs, integer_value(n)); }

// Calls a set operation the way a native is called, with its two operands pushed in a frame of
// their own. Needed for the codes that are tested by number rather than through an action.
Cell combine(int op, Cell a, Cell b) {
    stack::mark_native(0);
    stack::push(&a);
    stack::push(&b);
    Cell* r;
    try {
        r = bitset::set_op(op);
    } catch (...) {
        // The frame has to go before the error travels on, or the operands would stay on the stack
        // for the rest of the test; the rethrow lets raised() see the error.
        stack::revert();
        throw;
    }
    // The answer is copied out while the frame still stands, since the pointer may lead into the
    // stack that the next two calls take down.
    Cell result = *r;
    stack::unwind();
    stack::pop(1);
    return result;
}

}  // namespace

// The character A is 65, which is byte 8, second bit from the top, hence eight zero bytes and then
// 40. Sizes round up to whole bytes: 9 bits take two bytes, so length? answers 16.
TEST_F(RuntimeTest, BitsetConsoleExamples) {
    EXPECT_EQ(molded(make_set(text("A"))), "make bitset! #{000000000000000040}");
    EXPECT_EQ(molded(complement_of(make_set(text("A")))), "make bitset! [not #{000000000000000040}]");
    EXPECT_EQ(molded(make_set(integer_value(0))), "make bitset! #{}");
    Cell nine = make_set(integer_value(9));
    EXPECT_EQ(actions::get<ACT_LENGTH_Q>(TYPE_BITSET)(&nine), 16);
    EXPECT_TRUE(picked(make_set(text("abc")), text("ab")));
    EXPECT_FALSE(picked(make_set(text("abc")), text("az")));
    Cell not_a = complement_of(make_set(text("a")));
    // The character a is 97, so the array has 13 bytes; 1000000 is far past them and counts as a
    // member because the set is complemented.
    EXPECT_TRUE(picked(not_a, 1000000));
    EXPECT_EQ(bitset::byte_count(&not_a), 13u) << "picking never grows the array";
    // A range must run upwards and have both ends of one kind: c to a is past_end, and a character
    // paired with 99 is refused with 99 as the error's argument.
    EXPECT_EQ(raised([] { make_set(block_of({ch('c'), dash_word(), ch('a')})); }).error, err::script::past_end);
    Throw t = raised([] { make_set(block_of({ch('a'), dash_word(), integer_value(99)})); });
    EXPECT_EQ(t.error, err::script::invalid_arg);
    EXPECT_EQ(integer::get(&t.args[0]), 99);
}

// Pairs each accepted spec with its molded bytes. The range a to c gives 97 to 99, bits 1 to 3 of
// byte 12, so 70; x is 120, the top bit of byte 15, so 80. A float size is truncated, 9.9 to 9,
// and an empty block still gets one byte.
TEST_F(RuntimeTest, BitsetSpecs) {
    struct Case {
        Cell spec;
        const char* molded;
    } cases[] = {
        {ch('A'), "make bitset! #{000000000000000040}"},
        {integer_value(16), "make bitset! #{0000}"},
        {float_value(9.9), "make bitset! #{0000}"},
        {block_of({ch('a'), dash_word(), ch('c'), ch('x')}), "make bitset! #{00000000000000000000000070000080}"},
        {block_of({integer_value(0), integer_value(9)}), "make bitset! #{8040}"},
        {block_of({block_of({integer_value(1)}), text("")}), "make bitset! #{40}"},
        {block_of({not_word(), text("abc")}), "make bitset! [not #{00000000000000000000000070}]"},
        {block_of({not_word(), bytes({0xFF})}), "make bitset! [not #{FF}]"},
        {bytes({0x80}), "make bitset! #{80}"},
        {block_of({}), "make bitset! #{00}"},
        {block_of({not_word()}), "make bitset! [not #{00}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(molded(make_set(c.spec)), c.molded) << molded(c.spec);
    EXPECT_TRUE(picked(make_set(bytes({0x80})), 0));
    // The molded bytes of a complemented set name what is excluded: FF leaves out 0 to 7, and 8 is
    // the first number past the array, so it is a member.
    Cell not_ff = make_set(block_of({not_word(), bytes({0xFF})}));
    EXPECT_FALSE(picked(not_ff, 3));
    EXPECT_TRUE(picked(not_ff, 8));
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_BITSET, text("A"))), "make bitset! #{000000000000000040}");

    // The flag selects to instead of make. The integer 8 fails under to although make would take
    // it as a size, and a binary inside a block is accepted after the not word but raises not_done
    // without it.
    struct Failing {
        Cell spec;
        bool to;
        ErrorId error;
    } failing[] = {
        {integer_value(-1), false, err::script::out_of_range},
        {float_value(-1), false, err::script::out_of_range},
        {block_of({integer_value(-5)}), false, err::script::out_of_range},
        {block_of({integer_value(-5), dash_word(), integer_value(3)}), false, err::script::out_of_range},
        {block_of({ch('a'), dash_word()}), false, err::script::past_end},
        {block_of({bytes({1})}), false, err::internal::not_done},
        {plain_value(TYPE_NONE), false, err::script::bad_make_arg},
        {plain_value(TYPE_NONE), true, err::script::bad_to_arg},
        {integer_value(8), true, err::script::bad_to_arg},
        {block_of({plain_value(TYPE_NONE)}), false, err::script::bad_make_arg},
    };
    for (const Failing& f : failing) {
        Throw t = raised([&] { f.to ? convert<ACT_TO>(TYPE_BITSET, f.spec) : make_set(f.spec); });
        EXPECT_EQ(t.error, f.error) << molded(f.spec);
    }
    // Making another set from the same characters below must leave this one unaffected, which the
    // picks further down rely on.
    Cell a = make_set(text("abc"));
    Cell spec = block_of({not_word(), text("abc")});
    make_set(spec);
    // Reading past the not word must not move the caller's position or drop cells: data1 stays at
    // the head and both cells remain in use.
    EXPECT_EQ(spec.data1, 0u) << "the spec block is left as given";
    EXPECT_EQ(block::buffer(&spec)->used(), 2 * sizeof(Cell));
    EXPECT_TRUE(picked(a, block_of({ch('a'), dash_word(), ch('c')})));
    EXPECT_FALSE(picked(a, block_of({ch('a'), dash_word(), ch('d')})));
    // An empty spec names no number, and pick answers false for it instead of counting it as
    // trivially contained.
    EXPECT_FALSE(picked(a, block_of({})));
    EXPECT_FALSE(picked(a, text("")));
    // No array bit stands for a negative number, so it is handled like one past the end: absent
    // from a normal set, present in a complemented one.
    EXPECT_FALSE(picked(a, -1));
    EXPECT_TRUE(picked(complement_of(a), -1));
    EXPECT_EQ(raised([&] { picked(a, bytes({1})); }).error, err::internal::not_done);
}

// For every operation and random operands, normal and complemented: each
// number up to past both arrays is a member of the result exactly when the
// operation on the operands' memberships says so, and the spare capacity
// holds the result's background.
TEST_F(RuntimeTest, BitsetSetOperationsMatchMembership) {
    // The fixed seed repeats the same operands on each run, so a reported round can be reproduced.
    // Arrays are 0 to 20 bytes long, which includes the empty one.
    std::mt19937 rng(1234);
    auto random_set = [&](bool complement) {
        std::vector<uint8_t> b(rng() % 21);
        for (auto& x : b) x = uint8_t(rng());
        Cell c;
        string::make_binary(&c, b.data(), uint32_t(b.size()));
        Cell s = make_set(c);
        return complement ? complement_of(s) : s;
    };
    // Several codes share a rule: 5 and 9 are or, 6 and 10 are and, 7 and 12 are exclusive or, and
    // 11 keeps what is in the first operand but not in the second.
    struct Op {
        int code;
        bool (*rule)(bool, bool);
    } ops[] = {
        {5, [](bool a, bool b) { return a || b; }},  {9, [](bool a, bool b) { return a || b; }},
        {6, [](bool a, bool b) { return a && b; }},  {10, [](bool a, bool b) { return a && b; }},
        {7, [](bool a, bool b) { return a != b; }},  {12, [](bool a, bool b) { return a != b; }},
        {11, [](bool a, bool b) { return a && !b; }},
    };
    for (int round = 0; round < 150; round++) {
        // The two low bits of the round choose which operands are complemented, so four rounds in
        // a row go through the four combinations.
        Cell a = random_set(round & 1), b = random_set(round & 2);
        uint32_t la = bitset::byte_count(&a), lb = bitset::byte_count(&b);
        for (const Op& op : ops) {
            Cell r = combine(op.code, a, b);
            uint32_t lr = bitset::byte_count(&r);
            bool shorter_complemented = la <= lb ? bitset::complemented_q(&a) : bitset::complemented_q(&b);
            // Code 6 shortens its result, and just when the shorter operand is normal, as nothing
            // past that operand can be in both sets. If it is complemented, the longer operand's
            // extra bytes still decide membership and must be kept. Lengths 3 and 10 give 3 in the
            // first case and 10 in the second. Equal lengths give the same answer whichever
            // operand is asked.
            uint32_t expected_length = op.code == 6 && !shorter_complemented ? std::min(la, lb) : std::max(la, lb);
            ASSERT_EQ(lr, expected_length) << "op " << op.code;
            // Starts at -1 and runs three bytes past the longer array, so the comparison also
            // covers numbers that have no bit in either operand.
            for (int n = -1; n < int(std::max(la, lb) + 3) * 8; n++)
                ASSERT_EQ(bitset::member_q(&r, n), op.rule(bitset::member_q(&a, n), bitset::member_q(&b, n)))
                    << "op " << op.code << " bit " << n << " round " << round;
            SeriesBuffer* buf = bitset::buffer(&r);
            for (uint8_t* p = buf->tail_ptr(); p < buf->end_ptr(); p++)
                ASSERT_EQ(*p, bitset::background(&r)) << "spare capacity holds the background";
        }
    }
    // 1000 lies past both arrays, so these two picks depend on the result's complemented flag
    // alone: the first result must be normal, the second complemented.
    EXPECT_FALSE(picked(combine(10, make_set(text("a")), complement_of(make_set(text("b")))), 1000));
    EXPECT_TRUE(picked(combine(9, complement_of(make_set(text("a"))), complement_of(make_set(text("b")))), 1000));
    // Sizes 16 and 40 give two and five bytes; both sets are normal, so the result has the shorter
    // length.
    Cell anded = call_binary<ACT_AND>(make_set(integer_value(16)), make_set(integer_value(40)));
    EXPECT_EQ(bitset::byte_count(&anded), 2u);
    Cell first = make_set(text("a"));
    // Code 8 hands back the first operand itself, with the same data2, even though the second is
    // no bitset.
    EXPECT_EQ(combine(8, first, integer_value(1)).data2, first.data2) << "unique answers the first operand";
    Throw t = raised([] { call_binary<ACT_OR>(make_set(text("a")), integer_value(1)); });
    EXPECT_EQ(t.error, err::script::invalid_type);
    // The error carries the type of the offending operand, not its value.
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_INTEGER));
}

TEST_F(RuntimeTest, BitsetEditing) {
    Cell a = make_set(text("a"));
    Cell thousand = integer_value(1000);
    actions::get<ACT_APPEND>(TYPE_BITSET)(&a, &thousand, -1, false, 1, true);
    // 1000 is the first bit of byte 125, so 126 bytes are needed. The bytes added on the way must
    // be zero, which 800 and 999 check.
    EXPECT_EQ(bitset::byte_count(&a), 126u);
    EXPECT_TRUE(picked(a, 1000));
    EXPECT_FALSE(picked(a, 999));
    EXPECT_FALSE(picked(a, 800));

    Cell not_a = complement_of(make_set(text("a")));
    Cell big = integer_value(1000000);
    actions::get<ACT_APPEND>(TYPE_BITSET)(&not_a, &big, -1, false, 1, true);
    EXPECT_EQ(bitset::byte_count(&not_a), 13u) << "appending a member changes nothing";

    // poke: none, false, 0 and 0.0 clear; anything else sets.
    Cell s = make_set(text(""));
    for (Cell data : {logic_value(true), integer_value(5), text("x")}) {
        actions::get<ACT_POKE>(TYPE_BITSET)(&s, 40, &data, nullptr);
        EXPECT_TRUE(picked(s, 40)) << molded(data);
        for (Cell off : {plain_value(TYPE_NONE), logic_value(false), integer_value(0), float_value(0)}) {
            actions::get<ACT_POKE>(TYPE_BITSET)(&s, 40, &off, nullptr);
            EXPECT_FALSE(picked(s, 40)) << molded(off);
            // Sets the bit again, since the next clearing value would otherwise find it already
            // clear and prove nothing.
            actions::get<ACT_POKE>(TYPE_BITSET)(&s, 40, &data, nullptr);
        }
    }

    // remove/key takes members out of normal and complemented sets alike.
    Cell abc = make_set(text("abc")), key = ch('b');
    actions::get<ACT_REMOVE>(TYPE_BITSET)(&abc, nullptr, &key);
    EXPECT_FALSE(picked(abc, ch('b')));
    EXPECT_TRUE(picked(abc, ch('c')));
    Cell not_x = complement_of(make_set(text("x")));
    actions::get<ACT_REMOVE>(TYPE_BITSET)(&not_x, nullptr, &key);
    EXPECT_FALSE(picked(not_x, ch('b')));
    EXPECT_TRUE(picked(not_x, ch('c')));
    // 5000 is past the 16 bytes of this set, where each number counts as a member. Recording its
    // absence means growing to byte 625, and 5001, in that same byte, must remain a member, so the
    // growth has to fill with the complemented background.
    key = integer_value(5000);
    actions::get<ACT_REMOVE>(TYPE_BITSET)(&not_x, nullptr, &key);
    EXPECT_FALSE(picked(not_x, 5000));
    EXPECT_TRUE(picked(not_x, 5001));
    // Bitsets have no position to remove from, so the key is mandatory, and the error names the
    // missing refinement.
    Throw no_key = raised([&] { actions::get<ACT_REMOVE>(TYPE_BITSET)(&abc, nullptr, nullptr); });
    EXPECT_EQ(no_key.error, err::script::missing_arg);
    EXPECT_EQ(molded(no_key.args[0]), "key");

    Cell c = complement_of(make_set(text("a")));
    actions::get<ACT_CLEAR>(TYPE_BITSET)(&c);
    EXPECT_TRUE(picked(c, 'a')) << "a cleared complemented set holds every number";
    Cell n = make_set(text("a"));
    actions::get<ACT_CLEAR>(TYPE_BITSET)(&n);
    EXPECT_FALSE(picked(n, 'a'));

    Cell original = make_set(text("a")), result;
    Cell copied = *actions::get<ACT_COPY>(TYPE_BITSET)(&original, &result, nullptr, false, nullptr);
    Cell q = ch('q');
    // Appending to the copy must not show in the original, which holds if the copy has storage of
    // its own.
    actions::get<ACT_APPEND>(TYPE_BITSET)(&copied, &q, -1, false, 1, true);
    EXPECT_FALSE(picked(original, 'q'));
    EXPECT_NE(copied.data2, original.data2);

    Cell negated = make_set(text("a"));
    // Negate changes the cell it is given: the checks below read the same variable and ignore the
    // returned value.
    actions::get<ACT_NEGATE>(TYPE_BITSET)(&negated);
    EXPECT_FALSE(picked(negated, 'a'));
    EXPECT_TRUE(picked(negated, 'b'));

    Cell path = plain_value(TYPE_PATH), element = ch('z'), on = logic_value(true);
    Cell target = make_set(text("a"));
    // With a value cell the path action stores, here setting z; with a null value, as in the next
    // call, it reads the membership back.
    actions::get<ACT_EVAL_PATH>(TYPE_BITSET)(&target, &element, &on, &path, nullptr, nullptr, 1, false, false, true,
                                             false);
    EXPECT_TRUE(logic::get(actions::get<ACT_EVAL_PATH>(TYPE_BITSET)(&target, &element, nullptr, &path, nullptr,
                                                                    nullptr, 1, false, true, true, false)));
    // A path element that is a string is refused, although find below accepts the very same cell.
    Cell bad = text("z");
    Throw t = raised([&] {
        actions::get<ACT_EVAL_PATH>(TYPE_BITSET)(&target, &bad, nullptr, &path, nullptr, nullptr, 1, false, true,
                                                 true, false);
    });
    EXPECT_EQ(t.error, err::script::invalid_type);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_STRING));
    Cell found = *actions::get<ACT_FIND>(TYPE_BITSET)(&target, &bad, nullptr, false, false, false, false, nullptr,
                                                      nullptr, false, false, false, false);
    EXPECT_EQ(molded(found), "true");
    Cell missing = text("y");
    // A failed find answers none, not false.
    EXPECT_EQ(cell::type(actions::get<ACT_FIND>(TYPE_BITSET)(&target, &missing, nullptr, false, false, false, false,
                                                             nullptr, nullptr, false, false, false, false)),
              TYPE_NONE);
}

TEST_F(RuntimeTest, BitsetChangesNotifyTheOwner) {
    Cell s = make_set(text("a"));
    Cell owned = word_named("OWNED");
    test::doubles::own(s);
    // Drops whatever was recorded while the owner was set up, so the list below holds the four
    // edits alone.
    test::doubles::clear();
    Cell v = ch('b');
    actions::get<ACT_APPEND>(TYPE_BITSET)(&s, &v, -1, false, 1, true);
    actions::get<ACT_POKE>(TYPE_BITSET)(&s, 7, &v, nullptr);
    actions::get<ACT_REMOVE>(TYPE_BITSET)(&s, nullptr, &v);
    actions::get<ACT_CLEAR>(TYPE_BITSET)(&s);
    std::vector<ownership::Change> seen;
    // Each edit reports twice, once before and once after the change, in the order the edits were
    // made.
    for (const auto& r : test::doubles::deep_changes()) seen.push_back(r.action);
    using C = ownership::Change;
    EXPECT_EQ(seen, (std::vector<C>{C::insert, C::inserted, C::poke, C::poked, C::remove, C::removed, C::clear,
                                    C::cleared}));
    Cell none = plain_value(TYPE_NONE);
    // Setting the owned field to none releases the set, after which clear must report nothing.
    actions::get<ACT_MODIFY>(TYPE_BITSET)(&s, &owned, &none, false);
    test::doubles::clear();
    actions::get<ACT_CLEAR>(TYPE_BITSET)(&s);
    EXPECT_TRUE(test::doubles::deep_changes().empty());
}

TEST_F(RuntimeTest, BitsetComparison) {
    Cell a = make_set(text("abc")), b = make_set(text("abc"));
    EXPECT_TRUE(actions::compare(&a, &b, COMP_EQUAL));
    EXPECT_FALSE(actions::compare(&a, &b, COMP_SAME));
    EXPECT_TRUE(actions::compare(&a, &a, COMP_SAME));
    // Member 20 lies in byte 2, which makes the second set three bytes long; length decides before
    // any contents are looked at.
    Cell two = make_set(integer_value(16)), three = make_set(block_of({integer_value(0), integer_value(20)}));
    EXPECT_TRUE(actions::compare(&two, &three, COMP_LESSER)) << "a 2-byte set sorts before a 3-byte one";
    // Both sets come from the same 16-bit size, and the normal one sorts before its complement.
    Cell c = complement_of(make_set(integer_value(16)));
    EXPECT_TRUE(actions::compare(&two, &c, COMP_LESSER));
    // The names run against the order: the size 0 gives no bytes at all, so that set sorts before
    // the two bytes made for 15.
    Cell low = make_set(integer_value(15)), high = make_set(integer_value(0));
    EXPECT_TRUE(actions::compare(&high, &low, COMP_LESSER));
    Cell i = integer_value(1);
    EXPECT_EQ(actions::compare_values(&a, &i, COMP_EQUAL), kNotComparable);
}

// The largest 32-bit integer rounds up to 268435456 bytes, where adding 7 in signed 32 bits would
// overflow. Those bytes hold 2147483648 bits, one more than an integer can express, so length?
// raises instead of answering a negative number.
TEST_F(RuntimeTest, BitsetSizesBeyondThirtyOneBitsDoNotWrap) {
    Cell huge = make_set(integer_value(2147483647));
    EXPECT_EQ(bitset::byte_count(&huge), 268435456u);
    EXPECT_EQ(raised([&] { actions::get<ACT_LENGTH_Q>(TYPE_BITSET)(&huge); }).error, err::script::type_limit);
    EXPECT_FALSE(picked(huge, 2147483647));

    Cell s = make_set(integer_value(0));
    Cell n = integer_value(2000000000);
    actions::get<ACT_APPEND>(TYPE_BITSET)(&s, &n, -1, false, 1, true);
    // 2000000000 / 8 is 250000000, and one more byte holds the bit itself.
    EXPECT_EQ(bitset::byte_count(&s), 250000001u);
    EXPECT_TRUE(picked(s, 2000000000));
    EXPECT_FALSE(picked(s, 1999999999));
}
