// function! and routine!: spec validation, the payload, the `function`
// native's locals, reflection, printing and comparison.
#include <string>

#include "datatypes/logic.h"
#include "datatypes/call-digest.h"
#include "datatypes/typeset.h"
#include "runtime/hashtable.h"
#include "tests/unit/objects-fixture.h"

namespace kov {
namespace {

using test::ObjectsTest;
using test::raised;

// Validation runs while the arguments of make_value are evaluated, so a bad spec raises before
// anything is made. The new function is left on top of the argument stack; it is copied out and
// the saved top put back, so repeated calls do not grow the stack.
Cell made(Cell spec, Cell body) {
    Cell* top = stack::g_args.top;
    function::make_value(&spec, &body, 0, function::validate_spec(&spec));
    Cell fn = *stack::top();
    stack::g_args.top = top;
    return fn;
}

TEST_F(ObjectsTest, SpecValidation) {
    struct Case {
        const char* spec;
        ErrorId error;      // none when valid
        const char* arg;    // the error's argument, molded ("" for the whole spec)
        uint32_t flags;
    };
    // A marker for the valid rows: the loop compares against it to choose between checking the
    // returned flags and expecting a raise.
    const ErrorId ok{ErrorCategory::throw_, 255};
    const ErrorId bad = err::script::bad_func_def;
    const Case cases[] = {
        {"[a b]", ok, "", 0},
        {"[[trace] a]", ok, "", function::kTraceFlag},
        {"[[no-trace catch] a]", ok, "", function::kNoTraceFlag},
        {"[[1] a]", bad, "", 0},
        {"[a \"doc\" [integer!]]", bad, "", 0},
        {"[a [integer!] \"doc\"]", ok, "", 0},
        {"[/r [integer!]]", bad, "", 0},
        {"[/r \"doc\" x]", ok, "", 0},
        {"[a A]", err::script::dup_vars, "A", 0},
        {"[a /b :a]", err::script::dup_vars, ":a", 0},
        {"[return: [integer!] return: [integer!]]", bad, "", 0},
        {"[/local x return: [integer!]]", bad, "", 0},
        {"[return: integer!]", bad, "", 0},
        {"[return: [integer!] 1]", bad, "", 0},
        {"[return: [integer!] /r]", bad, "", 0},
        {"[a return: [integer!] b]", bad, "", 0},
        {"[a return: [integer!] /local b]", ok, "", 0},
        {"[/local 'x]", bad, "", 0},
        {"[x: 1]", bad, "", 0},
        {"[1]", bad, "", 0},
        {"[a [integer! block! number!]]", ok, "", 0},
        {"[a [1]]", err::script::invalid_type_spec, "1", 0},
        {"[a [\"x\"]]", err::script::invalid_type_spec, "\"x\"", 0},
        {"[a [never-given-a-type]]", err::script::no_value, "never-given-a-type", 0},
    };
    // Type words in a spec are looked up by value, so number! must hold a typeset before the loop
    // starts. never-given-a-type holds nothing, and its row ends in no_value instead of
    // invalid_type_spec.
    Cell number_type = word("number!"), typeset = value("[integer! float!]");
    Cell ts = make(TYPE_TYPESET, typeset);
    word::set_value(&number_type, &ts);
    for (const Case& c : cases) {
        Cell spec = value(c.spec);
        if (c.error == ok) {
            EXPECT_EQ(function::validate_spec(&spec), c.flags) << c.spec;
            continue;
        }
        Throw t = raised([&] { function::validate_spec(&spec); });
        EXPECT_EQ(t.error, c.error) << c.spec;
        // An empty arg means the error carries the whole spec. Otherwise it carries the offending
        // item as written: [a A] gives A, the second spelling, and [a /b :a] gives :a with its
        // colon.
        EXPECT_EQ(mold(t.args[0]), *c.arg ? c.arg : c.spec) << c.spec;
    }
}

TEST_F(ObjectsTest, FunctionSpecErrorsAsTheConsoleShowsThem) {
    struct Case {
        const char* spec;
        const char* line;
    };
    const Case cases[] = {
        {"[a A]", "*** Script Error: duplicate variable specified: A"},
        {"[a \"doc\" [integer!]]", "*** Script Error: invalid function definition: [a \"doc\" [integer!]]"},
        {"[/r [integer!]]", "*** Script Error: invalid function definition: [/r [integer!]]"},
    };
    for (const Case& c : cases) {
        std::string text = "[";
        text += c.spec;
        text += " []]";
        Cell fn = value(text);
        EXPECT_EQ(raised_line([&] { make(TYPE_FUNCTION, fn); }), c.line);
    }
}

TEST_F(ObjectsTest, AFunctionHoldsABoundDeepCopyOfItsBody) {
    Cell body = value("[a: b + 1 [a] (b) x/a :a]");
    Cell spec = value("[a b]");
    Cell fn = made(spec, body);
    EXPECT_EQ(cell::type(&fn), TYPE_FUNCTION);
    EXPECT_EQ(fn.data2, spec.data2) << "the spec is kept, not copied";
    Node ctx = fn.data1;
    EXPECT_TRUE(context::on_stack(ctx));
    EXPECT_EQ(context::kind(ctx), context::KIND_FUNCTION);
    EXPECT_EQ(context::self_cell(ctx)->data3, fn.data3) << "the context leads back to the function";

    Cell copy = *function::payload(&fn, function::PAYLOAD_BODY);
    EXPECT_NE(copy.data2, body.data2);
    EXPECT_EQ(mold(copy), mold(body));
    for (uint32_t i : {4u, 5u, 6u}) {
        EXPECT_NE(block::cell_at(&copy, i)->data2, block::cell_at(&body, i)->data2) << "nested series copied: " << i;
    }
    EXPECT_EQ(block::cell_at(&copy, 0)->data1, ctx) << "a: is bound to the function";
    EXPECT_EQ(block::cell_at(&body, 0)->data1, context::global()) << "the given body stays as it was";
    Cell inner = *block::cell_at(&copy, 4);
    EXPECT_EQ(block::cell_at(&inner, 0)->data1, ctx);
    Cell path = *block::cell_at(&copy, 6);
    EXPECT_EQ(block::cell_at(&path, 1)->data1, ctx) << "words inside paths are bound too";
    EXPECT_EQ(cell::type(function::payload(&fn, function::PAYLOAD_SPEC_CACHE)), TYPE_BLOCK)
        << "the call digest is made with the function";
    // The body and the digest fill slots 0 and 1; the slots after them stay unset in a function
    // built from a spec and a body.
    for (uint32_t n = 2; n < function::kPayloadCells; n++) {
        EXPECT_EQ(cell::type(function::payload(&fn, n)), TYPE_UNSET) << n;
    }

    Cell later = value("[x [a] b]");
    // data1 is the block's index, so the spec now starts at [a]. kept is a cell on the head of the
    // function's own spec block: were the given block shared, x would show there as well.
    later.data1 = 1;
    Cell from_index = made(later, value("[]"));
    Cell kept;
    cell::make(&kept, TYPE_BLOCK, 0, from_index.data2);
    EXPECT_EQ(mold(kept), "[[a] b]") << "a spec given past its head is copied from there";
}

TEST_F(ObjectsTest, FunctionsPrintAndCompareByPayload) {
    Cell fn = made(value("[a]"), value("[a]"));
    EXPECT_EQ(mold(fn), "func [a][a]");
    EXPECT_EQ(form(fn), "?function?");

    Cell spec = value("[a]");
    function::make_value(&spec, nullptr, 0, 0);
    Cell no_body = *stack::top();
    EXPECT_EQ(mold(no_body), "func [a] none");

    Cell twin = made(value("[a]"), value("[a]")), copy = fn;
    EXPECT_EQ(compare(fn, copy, COMP_EQUAL), 0);
    EXPECT_EQ(compare(fn, copy, COMP_SAME), 0);
    EXPECT_NE(compare(fn, twin, COMP_EQUAL), 0) << "equal only when sharing a payload";
    EXPECT_EQ(compare(fn, twin, COMP_LESSER), kNotComparable);
    EXPECT_EQ(compare(fn, integer(1), COMP_EQUAL), kNotComparable);

    // The mark is set after copy was taken, yet the two must stay strictly equal, and values that
    // compare equal need the same hash to be found in a hash table.
    function::set_compiled(&fn, true);
    EXPECT_TRUE(function::compiled_q(&fn));
    EXPECT_EQ(mold(fn), "func [a][a]") << "the library mark shows nowhere";
    EXPECT_EQ(compare(fn, copy, COMP_STRICT_EQUAL), 0);
    EXPECT_EQ(hashtable::hash_value(&fn, false), hashtable::hash_value(&copy, false));
}

TEST_F(ObjectsTest, MakeFunctionTakesASpecAndABody) {
    Cell fn = make(TYPE_FUNCTION, value("[[a] [a] extra]"));
    EXPECT_EQ(mold(fn), "func [a][a]");
    // In turn: no body, a spec that is no block, a body that is no block, and nothing at all. The
    // error carries the whole block given to make, not the spec inside it.
    for (const char* bad : {"[[a]]", "[1 []]", "[[a] 1]", "[]"}) {
        Throw t = raised([&] { make(TYPE_FUNCTION, value(bad)); });
        EXPECT_EQ(t.error, err::script::bad_func_def) << bad;
        EXPECT_EQ(mold(t.args[0]), bad);
    }
    Throw t = raised([&] { make(TYPE_FUNCTION, integer(1)); });
    EXPECT_EQ(t.error, err::script::bad_func_def);
}

TEST_F(ObjectsTest, FunctionReflection) {
    Cell spec = value("[a /r b]");
    Cell fn = made(spec, value("[a]"));
    // reflect writes its answer into this one slot, so each check has to come before the next call
    // overwrites it.
    Cell* result = stack::result_slot();
    function::reflect(&fn, int(words::sym.spec));
    EXPECT_EQ(result->data2, spec.data2) << "the spec itself, not a copy";
    function::reflect(&fn, int(words::sym.body));
    EXPECT_EQ(result->data2, function::payload(&fn, 0)->data2);
    // Refinements are listed as plain words: /r comes out as r.
    function::reflect(&fn, int(words::sym.words_));
    EXPECT_EQ(mold(*result), "[a r b]");
    EXPECT_EQ(block::cell_at(result, 1)->data1, fn.data1) << "words bound to the function";
    // reflect matches on symbol ids, and SPEC has an id different from that of spec, so it counts
    // as an unknown field.
    uint32_t other_case = symbol::from_c_text("SPEC");
    EXPECT_EQ(raised([&] { function::reflect(&fn, int(other_case)); }).error, err::internal::not_done);
}

TEST_F(ObjectsTest, CountingLocals) {
    struct Case {
        const char* spec;
        int32_t loose, strict;
    };
    // The count takes in /local itself: /local x y gives 3, a bare /local gives 1, and a doc
    // string adds nothing. Without /local the loose count is 0 and the strict one -1.
    const Case cases[] = {
        {"[a /local x y]", 3, 3}, {"[a]", 0, -1}, {"[/local]", 1, 1}, {"[a /r b /local c \"doc\"]", 2, 2},
    };
    for (const Case& c : cases) {
        Cell spec = value(c.spec);
        EXPECT_EQ(function::count_locals(spec.data2, 0, false), c.loose) << c.spec;
        EXPECT_EQ(function::count_locals(spec.data2, 0, true), c.strict) << c.spec;
    }
    Cell* top = stack::g_args.top;
    // Three cells are what [a /local x y] needs: false for the unused refinement, then none for
    // each of its words. top still points at the first pushed cell.
    function::push_refinement_off(3);
    EXPECT_EQ(stack::g_args.top - top, 3);
    EXPECT_EQ(cell::type(top), TYPE_LOGIC);
    EXPECT_FALSE(logic::get(top));
    EXPECT_EQ(cell::type(top + 2), TYPE_NONE);
}

TEST_F(ObjectsTest, TheFunctionNativeCollectsItsLocals) {
    struct Case {
        const char* spec;
        const char* body;
        const char* locals;
        const char* spec_after;
    };
    // Row one finds set-words inside nested parens and blocks, and the words handed to foreach,
    // remove-each and repeat; a is a parameter and the second x a duplicate, so neither is added.
    // /extern z keeps z out and is itself removed from the spec. A /local behind /extern is merged
    // into the list ahead of new words (q, then n), whereas a /local without /extern is extended
    // and its b stays out of the list. With nothing to add, the spec gets no /local.
    const Case cases[] = {
        {"[a]", "[x: 1 (y: [z: 2]) foreach [p :q] s [] remove-each r s [] repeat i 3 [] a: x: 3]",
         "[x y z p q r i]", "[a /local x y z p q r i]"},
        {"[a /extern z]", "[z: 1 w: 2]", "[w]", "[a /local w]"},
        {"[a /extern z /local q]", "[n: 1]", "[q n]", "[a /local q n]"},
        {"[a /local b]", "[local: 1 c: 2]", "[c]", "[a /local b c]"},
        {"[a]", "[a: 1 foreach a [] []]", "[]", "[a]"},
    };
    for (const Case& c : cases) {
        Cell spec = value(c.spec), body = value(c.body);
        // collect_locals edits the spec in place as well as returning the list, so the spec is
        // molded after the call.
        Cell list = *function::collect_locals(&spec, &body);
        EXPECT_EQ(mold(list), c.locals) << c.body;
        EXPECT_EQ(mold(spec), c.spec_after) << c.body;
    }
    Cell spec = value("[a /extern 1]"), body = value("[]");
    Throw t = raised([&] { function::collect_locals(&spec, &body); });
    EXPECT_EQ(t.error, err::script::bad_func_extern);
    EXPECT_EQ(mold(t.args[0]), "1");
}

TEST_F(ObjectsTest, Routines) {
    Cell spec = value("[a [integer!] b \"doc\" c return: [logic!]]");
    Cell r = *routine::make_value(&spec, nullptr, 7, TYPE_LOGIC, true);
    EXPECT_EQ(cell::type(&r), TYPE_ROUTINE);
    // Only a, b and c count; type blocks, the doc string and return: do not.
    EXPECT_EQ(routine::arity(&r), 3u);
    EXPECT_TRUE(r.header & routine::kMakerFlag);
    EXPECT_EQ(int32_t(function::payload(&r, function::PAYLOAD_CODE)->data2), 7);
    EXPECT_EQ(int32_t(function::payload(&r, function::PAYLOAD_METHOD)->data2), int32_t(TYPE_LOGIC));
    EXPECT_EQ(mold(r), "routine [a [integer!] b \"doc\" c return: [logic!]] none");
    EXPECT_EQ(form(r), "?routine?");
    EXPECT_EQ(mold(r, kNoLimit, true), "routine a [integer!] b \"doc\" c return: [logic!] none")
        << "only? reaches the spec";

    Cell body = value("[x]");
    // Unlike a function's body, this one is not copied, so later edits to the block reach the
    // routine.
    Cell with_body = *routine::make_value(&spec, &body, 8, -1, false);
    EXPECT_EQ(mold(with_body), "routine [a [integer!] b \"doc\" c return: [logic!]][x]");
    EXPECT_EQ(function::payload(&with_body, 0)->data2, body.data2) << "the body is kept as given";
    EXPECT_NE(compare(r, with_body, COMP_EQUAL), 0);
    Cell copy = r;
    EXPECT_EQ(compare(r, copy, COMP_EQUAL), 0);
}

TEST_F(ObjectsTest, WhatAFunctionOrRoutineTakesIsFixedWhenMade) {
    // The spec block stays the value's own and may be edited; the digest
    // that calls read is made with the value and does not follow.
    Cell spec = value("[a [integer!] b /r c]"), rspec = value("[a [integer!] b]");
    Cell fn = made(spec, value("[a]"));
    Cell r = *routine::make_value(&rspec, nullptr, 1, -1, false);
    // Since a function keeps a spec given at its head, this empties the function's own spec; a
    // count read from it now would be 0.
    block::truncate_at(&spec, 0);
    block::truncate_at(&rspec, 0);
    struct Case {
        Cell value;
        // positions counts the refinement too: a, b, /r and c make 4, and the routine's a and b
        // make 2.
        uint32_t positions;
    } cases[] = {{fn, 4}, {r, 2}};
    for (const Case& c : cases) {
        const Cell* cache = function::payload(&c.value, function::PAYLOAD_SPEC_CACHE);
        ASSERT_EQ(cell::type(cache), TYPE_BLOCK);
        Node digest = cache->data2;
        EXPECT_EQ(call_digest::positions(digest), c.positions);
        // Two for both values: the count stops at the first refinement, so /r and c are left out.
        EXPECT_EQ(call_digest::leading(digest), 2u);
        // The cells start with the typeset of the first parameter, a.
        EXPECT_TRUE(typeset::has(call_digest::cells(digest), TYPE_INTEGER));
        EXPECT_FALSE(typeset::has(call_digest::cells(digest), TYPE_BLOCK)) << "a takes what its type block said";
    }
}

}  // namespace
}  // namespace kov
