// native!, action! and op!: making from a table index, reflection, printing,
// comparison, and operators made from functions.
#include "datatypes/native.h"
#include "evaluator/native-table.h"
#include "runtime/hashtable.h"
#include "tests/unit/objects-fixture.h"

namespace kov {
namespace {

using test::ObjectsTest;
using test::raised;

// Gives the tests a non-null function to put in table slots. They only make, print, reflect,
// compare and wrap values, so it never has to do any work.
Status stand_in_native(bool, const int32_t*) { return STATUS_OK; }

TEST_F(ObjectsTest, NativesAndActionsComeFromFilledSlots) {
    // Slots must be filled before `make`, which refuses an empty slot as it does a bad index. 120
    // and 62 are the highest indexes accepted here; 121 and 63 are refused below.
    natives::set(1, stand_in_native, "1");
    natives::set(120, stand_in_native, "0");
    dispatcher::set(3, stand_in_native, "2");
    dispatcher::set(62, stand_in_native, "0");

    Cell n = make(TYPE_NATIVE, value("[[value \"doc\"] 1]"));
    EXPECT_EQ(cell::type(&n), TYPE_NATIVE);
    // The second item of the spec ends up in data1 as the slot index. Molding leaves it out:
    // `[[value "doc"] 1]` prints as `make native! [[value "doc"]]`.
    EXPECT_EQ(n.data1, 1u);
    EXPECT_EQ(mold(n), "make native! [[value \"doc\"]]");
    EXPECT_EQ(form(n), "?native?");
    // Comparing the whole header, not just its type, also shows that an empty spec sets no further
    // bits.
    EXPECT_EQ(make(TYPE_NATIVE, value("[[] 120]")).header, uint32_t(TYPE_NATIVE));
    Cell a = make(TYPE_ACTION, value("[[series value] 3]"));
    EXPECT_EQ(mold(a), "make action! [[series value]]");
    EXPECT_EQ(form(a), "?action?");
    EXPECT_EQ(make(TYPE_ACTION, value("[[] 62]")).header, uint32_t(TYPE_ACTION));

    struct Case {
        uint32_t type;
        const char* spec;
    };
    // Two kinds of refusal share one error: an index that is out of range or names an empty slot,
    // and a spec of the wrong shape, such as an extra item, a word as index, a first item that is
    // no block, a missing index or no block at all.
    const Case refused[] = {
        {TYPE_NATIVE, "[[] 0]"}, {TYPE_NATIVE, "[[] 121]"}, {TYPE_NATIVE, "[[] 108]"},  // slot 108 stays empty
        {TYPE_NATIVE, "[[] 1 x]"}, {TYPE_NATIVE, "[[] x]"}, {TYPE_NATIVE, "[x 1]"}, {TYPE_NATIVE, "[[]]"},
        {TYPE_NATIVE, "1"}, {TYPE_ACTION, "[[] 63]"}, {TYPE_ACTION, "[[] 0]"}, {TYPE_ACTION, "[[] 8]"},  // set-path has no dispatcher
    };
    for (const Case& c : refused) {
        Cell spec = value(c.spec);
        Throw t = raised([&] { make(c.type, spec); });
        EXPECT_EQ(t.error, err::script::bad_make_arg) << c.spec;
        EXPECT_EQ(mold(t.args[0]), c.type == TYPE_NATIVE ? "native!" : "action!");
        EXPECT_EQ(mold(t.args[1]), c.spec);
    }
    natives::reset();
    dispatcher::reset();
    // The printed line shows the two error arguments checked above in the same order: the type,
    // then the whole molded spec.
    EXPECT_EQ(raised_line([&] { make(TYPE_NATIVE, value("[[] 0]")); }),
              "*** Script Error: cannot MAKE native! from: [[] 0]");
    EXPECT_EQ(raised_line([&] { make(TYPE_ACTION, value("[[] 63]")); }),
              "*** Script Error: cannot MAKE action! from: [[] 63]");
}

TEST_F(ObjectsTest, NativeReflectionAndComparison) {
    natives::set(1, stand_in_native, "2");
    natives::set(5, stand_in_native, "0");
    dispatcher::set(7, stand_in_native, "0");
    // The spec is loaded on its own and written over the empty block in `body`, so the test holds
    // the very block the native receives and can compare data2 after reflection.
    Cell spec = value("[cond then-blk]");
    Cell body = value("[[] 1]");
    *block::head_cell(&body) = spec;
    Cell if_native = make(TYPE_NATIVE, body);
    // Each reflection overwrites this one slot, so its result has to be checked before the next
    // call.
    Cell* result = stack::result_slot();
    native::reflect(&if_native, int(words::sym.body));
    EXPECT_EQ(mold(*result), "1");
    native::reflect(&if_native, int(words::sym.spec));
    EXPECT_EQ(result->data2, spec.data2) << "the spec itself";
    EXPECT_EQ(raised([&] { native::reflect(&if_native, int(words::sym.words_)); }).error, err::internal::not_done);
    Cell act = make(TYPE_ACTION, value("[[] 7]"));
    actions::get<ACT_REFLECT>(TYPE_ACTION)(&act, int(words::sym.body));
    EXPECT_EQ(mold(*result), "7");

    // `again` has another spec but the same slot as `if_native`. `other` has another slot holding
    // the same function, so the -1 below comes from the indexes, 1 before 5, and not from the
    // function address.
    Cell again = make(TYPE_NATIVE, value("[[x y] 1]")), other = make(TYPE_NATIVE, value("[[] 5]"));
    EXPECT_EQ(compare(if_native, again, COMP_EQUAL), 0) << "the same slot";
    EXPECT_EQ(compare(if_native, other, COMP_SORT), -1);
    // Natives have an order for sorting only; asking for "lesser" gets no answer, and the checked
    // entry point below turns that into an error.
    EXPECT_EQ(compare(if_native, other, COMP_LESSER), kNotComparable);
    EXPECT_EQ(compare(if_native, act, COMP_EQUAL), kNotComparable);
    EXPECT_EQ(hashtable::hash_value(&if_native, false), hashtable::hash_value(&again, false))
        << "equal natives hash alike";
    EXPECT_EQ(raised([&] { actions::compare(&if_native, &other, COMP_LESSER); }).error,
              err::script::invalid_compare);
}

TEST_F(ObjectsTest, OperatorSpecs) {
    struct Case {
        const char* spec;
        bool valid;
    };
    // A valid spec has exactly two arguments, the first a plain word; the second may also be a
    // lit-word or get-word. Types, doc strings, `return:` and words after /local or /extern do not
    // count, but any other refinement refuses the spec, even after both arguments.
    const Case cases[] = {
        {"[a b]", true}, {"[a 'b]", true}, {"[a :b]", true}, {"[a [integer!] \"doc\" b [integer!]]", true},
        {"[a b /local c]", true}, {"[a b /extern c]", true}, {"[a b return: [integer!]]", true},
        {"['a b]", false}, {"[:a b]", false}, {"[a b c]", false}, {"[a]", false}, {"[a b /r]", false},
        {"[a /r b]", false},
    };
    for (const Case& c : cases) {
        Cell spec = value(c.spec);
        EXPECT_EQ(op::valid_spec_q(spec.data2), c.valid) << c.spec;
    }
}

TEST_F(ObjectsTest, OperatorsFromFunctionsAndNatives) {
    Cell spec = value("[[trace] a b]"), body = value("[a]");
    // The new function is left on top of the stack, so it is copied out before later calls can
    // push over it.
    function::make_value(&spec, &body, 0, function::validate_spec(&spec));
    Cell fn = *stack::top();
    Cell o = make(TYPE_OP, fn);
    EXPECT_EQ(cell::type(&o), TYPE_OP);
    EXPECT_EQ(op::source_type(&o), TYPE_FUNCTION);
    // An op! keeps its own type in the low bits and the type it was made from 16 bits higher.
    EXPECT_EQ(o.header, TYPE_OP | (TYPE_FUNCTION << 16)) << "the trace flag is dropped";
    // Equal data3 means the op! shares the function's payload, which is why reflecting its body
    // below gives the block in payload cell 0.
    EXPECT_EQ(o.data3, fn.data3);
    Cell stored = *function::payload(&fn, function::PAYLOAD_OP_SOURCE);
    EXPECT_EQ(stored.data3, fn.data3) << "the function is kept in its payload's cell 3";
    EXPECT_EQ(mold(o), "make op! func [[trace] a b][a]");
    EXPECT_EQ(form(o), "?op?");
    Cell* result = stack::result_slot();
    actions::get<ACT_REFLECT>(TYPE_OP)(&o, int(words::sym.body));
    EXPECT_EQ(result->data2, function::payload(&fn, 0)->data2);

    natives::set(9, stand_in_native, "2");
    Cell n = make(TYPE_NATIVE, value("[[a b] 9]"));
    Cell from_native = make(TYPE_OP, n);
    // An op! made from a native prints the spec alone, without the `func` and body seen above, and
    // its body reflects as the slot number.
    EXPECT_EQ(mold(from_native), "make op! [[a b]]");
    actions::get<ACT_REFLECT>(TYPE_OP)(&from_native, int(words::sym.body));
    EXPECT_EQ(mold(*result), "9");

    Cell rspec = value("[a [integer!] b [integer!]]");
    Cell r = *routine::make_value(&rspec, nullptr, 1, -1, true);
    Cell from_routine = make(TYPE_OP, r);
    EXPECT_EQ(from_routine.header, TYPE_OP | (TYPE_ROUTINE << 16)) << "no arity bits";

    Cell three = value("[a b c]");
    function::make_value(&three, &body, 0, 0);
    Cell f3 = *stack::top();
    // The three-argument function itself was made without error; the limit of two applies only
    // when an op! is made from it.
    EXPECT_EQ(raised_line([&] { make(TYPE_OP, f3); }),
              "*** Script Error: making an op! requires a function with only 2 arguments and no lit/get-word on "
              "left argument");
    EXPECT_EQ(raised_line([&] { make(TYPE_OP, integer(1)); }), "*** Script Error: integer! type is not allowed here");
}

}  // namespace
}  // namespace kov
