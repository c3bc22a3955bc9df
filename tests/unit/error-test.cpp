// Errors: the catalog in step with the runtime's ids, numeric codes, making
// errors from codes, blocks and text, and the exact text the console shows.
#include <string>

#include "runtime/error-catalog.h"
#include "runtime/hooks.h"
#include "tests/unit/objects-fixture.h"

namespace kov {
namespace {

using test::ObjectsTest;
using test::raised;
namespace doubles = test::doubles;

// A catalog spelling from the C++ name: break_ -> break, no_value -> no-value.
std::string spelling(std::string name) {
    // The last underscore has to go before the others become hyphens, or break_ would end up as
    // "break-".
    if (!name.empty() && name.back() == '_') name.pop_back();
    for (char& c : name) {
        if (c == '_') c = '-';
    }
    return name;
}

// Walks the C++ ids and the catalog objects side by side. An id is only a category number and an
// index, so a name inserted or moved on one side alone would make every later id of that category
// show the wrong message.
TEST_F(ObjectsTest, CatalogIdsFollowTheRuntimeOrder) {
    struct Entry {
        ErrorId id;
        const char* category;
        const char* name;
    };
// Each entry takes the id and both spellings from the same tokens, so the expected name cannot
// drift from the constant it belongs to.
#define ID(cat, name) {err::cat::name, #cat, #name},
    // The order inside a category matters here: each id must have the index right after the one
    // listed before it.
    const Entry entries[] = {
    ID(throw_, break_) ID(throw_, return_) ID(throw_, throw_) ID(throw_, continue_) ID(throw_, while_cond)
    ID(note, no_load) ID(syntax, invalid) ID(syntax, missing) ID(syntax, no_header) ID(syntax, no_ks_header)
    ID(syntax, bad_header) ID(syntax, malconstruct) ID(syntax, bad_char) ID(script, no_value)
    ID(script, need_value) ID(script, not_defined) ID(script, not_in_context) ID(script, no_arg)
    ID(script, expect_arg) ID(script, expect_val) ID(script, expect_type) ID(script, cannot_use)
    ID(script, invalid_arg) ID(script, invalid_type) ID(script, invalid_type_spec) ID(script, invalid_key_type)
    ID(script, invalid_op) ID(script, no_op_arg) ID(script, bad_op_spec) ID(script, invalid_data)
    ID(script, invalid_part) ID(script, not_same_type) ID(script, not_same_class) ID(script, not_related)
    ID(script, bad_func_def) ID(script, bad_func_arg) ID(script, bad_func_extern) ID(script, no_refine)
    ID(script, bad_refines) ID(script, bad_refine) ID(script, dup_refine) ID(script, word_first)
    ID(script, empty_path) ID(script, unset_path) ID(script, invalid_path) ID(script, invalid_path_set)
    ID(script, invalid_path_get) ID(script, bad_path_type) ID(script, bad_path_type2) ID(script, bad_path_set)
    ID(script, bad_field_set) ID(script, dup_vars) ID(script, past_end) ID(script, missing_arg)
    ID(script, out_of_range) ID(script, invalid_chars) ID(script, invalid_compare) ID(script, wrong_type)
    ID(script, invalid_refine_arg) ID(script, type_limit) ID(script, size_limit) ID(script, no_return)
    ID(script, throw_usage) ID(script, locked_word) ID(script, protected_) ID(script, bad_bad)
    ID(script, bad_make_arg) ID(script, bad_to_arg) ID(script, invalid_months) ID(script, invalid_spec_field)
    ID(script, missing_spec_field) ID(script, move_bad) ID(script, too_long) ID(script, invalid_char)
    ID(script, bad_loop_series) ID(script, wrong_denom) ID(script, bad_denom) ID(script, invalid_obj_evt)
    ID(script, parse_rule) ID(script, parse_end) ID(script, parse_invalid_ref) ID(script, parse_block)
    ID(script, parse_unsupported) ID(script, parse_infinite) ID(script, parse_stack) ID(script, parse_keep)
    ID(script, parse_into_bad) ID(script, parse_into_type) ID(script, draw_invalid) ID(script, draw_infinite)
    ID(script, invalid_data_facet) ID(script, face_type) ID(script, not_window) ID(script, bad_window)
    ID(script, not_linked) ID(script, not_event_type) ID(script, invalid_facet_type)
    ID(script, vid_invalid_syntax) ID(script, rtd_invalid_syntax) ID(script, rtd_no_match)
    ID(script, react_bad_func) ID(script, react_not_enough) ID(script, react_no_match) ID(script, react_bad_obj)
    ID(script, react_gctx) ID(script, lib_invalid_arg) ID(script, kb_invalid_record) ID(math, zero_divide)
    ID(math, overflow) ID(math, positive) ID(access, cannot_open) ID(access, cannot_close)
    ID(access, invalid_utf8) ID(access, not_open) ID(access, no_connect) ID(access, no_scheme)
    ID(access, unknown_scheme) ID(access, invalid_spec) ID(access, invalid_port) ID(access, invalid_actor)
    ID(access, no_port_action) ID(access, no_create) ID(access, no_codec) ID(access, bad_media)
    ID(access, invalid_cmd) ID(user, message) ID(internal, bad_path) ID(internal, not_here)
    ID(internal, no_memory) ID(internal, wrong_mem) ID(internal, stack_overflow) ID(internal, limit_hit)
    ID(internal, too_deep) ID(internal, no_cycle) ID(internal, feature_na) ID(internal, not_done)
    ID(internal, invalid_error) ID(internal, routines) ID(internal, kov_system) ID(internal, deprecated)
    };
#undef ID
    // The catalog is an object whose words are the categories in numeric order, and each value is
    // in turn an object holding that category's messages.
    Node catalog = error::catalog()->data1;
    // -1 stands for "none seen yet", so the first id of a category must have index 0. There is one
    // initializer per category; with a larger category count, the entries left out would start at
    // 0 and fail the checks.
    int last_in_category[kErrorCategoryCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (const Entry& e : entries) {
        int c = int(e.id.category);
        EXPECT_EQ(name_of(context::word_at(catalog, uint32_t(c))->data2), spelling(e.category));
        Node category = context::value_at(catalog, uint32_t(c))->data1;
        // Two words precede the messages in each category object, so the id with index n sits at
        // word n + 2. The assertion stops the test before a lookup past the last word.
        ASSERT_LT(e.id.index + 2u, context::word_count(category)) << e.name;
        EXPECT_EQ(name_of(context::word_at(category, e.id.index + 2u)->data2), spelling(e.name));
        EXPECT_EQ(e.id.index, uint8_t(last_in_category[c] + 1)) << "ids are listed in field order: " << e.name;
        last_in_category[c] = e.id.index;
    }
    // The loop above finds ids without a catalog entry; this one finds catalog entries without an
    // id. A category with no ids keeps -1 and must therefore hold just its two leading words.
    for (int c = 0; c < kErrorCategoryCount; c++) {
        Node category = context::value_at(catalog, uint32_t(c))->data1;
        EXPECT_EQ(int(context::word_count(category)) - 2, last_in_category[c] + 1) << "every catalog id has a name";
    }
}

TEST_F(ObjectsTest, CodesNameTheCategoryAndTheId) {
    struct Case {
        int32_t code;
        const char* type;
        const char* id;
    };
    // A code is the category number times 100 plus the index: 393 is category 3, script, index 93.
    // The rows take the first and last id of several categories, where an off-by-one error would
    // show.
    const Case cases[] = {
        {0, "throw", "break"}, {4, "throw", "while-cond"}, {100, "note", "no-load"},
        {200, "syntax", "invalid"}, {206, "syntax", "bad-char"}, {300, "script", "no-value"},
        {302, "script", "not-defined"}, {305, "script", "expect-arg"}, {393, "script", "kb-invalid-record"},
        {400, "math", "zero-divide"}, {402, "math", "positive"}, {500, "access", "cannot-open"},
        {514, "access", "invalid-cmd"}, {800, "user", "message"}, {900, "internal", "bad-path"},
        {913, "internal", "deprecated"},
    };
    for (const Case& c : cases) {
        Cell e = error_value(integer(c.code));
        EXPECT_EQ(cell::type(&e), TYPE_ERROR);
        EXPECT_EQ(int32_t(e.data2), object::kErrorClassId);
        EXPECT_EQ(int32_t(error::field(&e, error::FIELD_CODE)->data2), c.code);
        EXPECT_EQ(name_of(error::type_symbol(&e)), c.type) << c.code;
        EXPECT_EQ(name_of(error::id_symbol(&e)), c.id) << c.code;
    }
    // Most of these lie one past the last id of a category, such as 394 after 393. 600 and 700
    // fall in categories that have no ids, 1000 is past the last category, and -1 and the largest
    // integer check the arithmetic at the extremes.
    for (int32_t code : {394, 1000, -1, 5, 101, 207, 403, 515, 600, 700, 801, 914, 2147483647}) {
        Throw t = raised([&] { error_value(integer(code)); });
        EXPECT_EQ(t.error, err::script::out_of_range) << code;
        // The rejected code travels as the first argument, so the message can show it.
        EXPECT_EQ(int32_t(t.args[0].data2), code);
    }
}

TEST_F(ObjectsTest, ErrorsFromBlocksAndText) {
    struct Case {
        const char* spec;
        const char* line;
    };
    // A block gives either category and id by position, in any letter case, or named fields with
    // set-words. Text makes a user error, and an integer is taken as a code. Arguments left out
    // show as none in the message.
    const Case cases[] = {
        {"[math zero-divide]", "*** Math Error: attempt to divide by zero"},
        {"[Script No-Value]", "*** Script Error: none has no value"},
        {"[type: 'script id: 'no-value arg1: 'x]", "*** Script Error: x has no value"},
        {"\"boom\"", "*** User Error: boom"},
        {"302", "*** Script Error: none word is not bound to a context"},
    };
    for (const Case& c : cases) EXPECT_EQ(first_line(error_value(value(c.spec))), c.line) << c.spec;
    // The code is worked out from the names as well: math is category 4 and zero-divide its index
    // 0, which gives 400.
    Cell math = error_value(value("[math zero-divide]"));
    EXPECT_EQ(int32_t(error::field(&math, error::FIELD_CODE)->data2), 400);

    // The kind of failure depends on how far the spec is understood. A known category with a bad
    // or absent id blames the id field, an unknown category blames the type field, and a block
    // that starts with neither a word nor a set-word gives the internal error with none.
    const Case refused[] = {
        {"[script foo]", "*** Script Error: invalid id field in spec block"},
        {"[script]", "*** Script Error: invalid id field in spec block"},
        {"[foo bar]", "*** Script Error: invalid type field in spec block"},
        {"[script 1]", "*** Script Error: invalid argument: 1"},
        {"[type: 'script id: 'nope]", "*** Script Error: invalid id field in spec block"},
        {"[type: 1 id: 'no-value]", "*** Script Error: invalid type field in spec block"},
        {"[1 2]", "*** Internal Error: invalid error object field value: none"},
        {"[]", "*** Internal Error: invalid error object field value: none"},
        {"1.5", "*** Script Error: cannot MAKE error! from: 1.5"},
        {"394", "*** Script Error: value out of range: 394"},
    };
    for (const Case& c : refused) EXPECT_EQ(raised_line([&] { error_value(value(c.spec)); }), c.line) << c.spec;
}

TEST_F(ObjectsTest, ErrorPathsReachTheFields) {
    // The path action is fetched from the dispatch table and called directly, without the
    // evaluator. Code 302 supplies known field values to read back.
    Cell e = error_value(integer(302));
    Cell id = word("id"), code = word("code"), path = value("e/id");
    EXPECT_EQ(mold(*actions::get<ACT_EVAL_PATH>(TYPE_ERROR)(&e, &id, nullptr, &path, nullptr, nullptr, 1, false,
                                                              true, true, false)),
              "not-defined");
    EXPECT_EQ(mold(*actions::get<ACT_EVAL_PATH>(TYPE_ERROR)(&e, &code, nullptr, &path, nullptr, nullptr, 1, false,
                                                              true, true, false)),
              "302");
    Cell stack = word("stack"), n = integer(3);
    // Passing a value cell where the reads above pass null turns the same action into an
    // assignment.
    actions::get<ACT_EVAL_PATH>(TYPE_ERROR)(&e, &stack, &n, &path, nullptr, nullptr, 1, false, false, true, false);
    EXPECT_EQ(mold(*error::field(&e, error::FIELD_STACK)), "3") << "the stack field is reached like any other";
}

TEST_F(ObjectsTest, TheFormedErrorLineByLine) {
    Cell x = word("x");
    Cell e;
    error::create_at(&e, err::script::no_value, &x, nullptr, nullptr);
    EXPECT_EQ(error::text(&e), "*** Script Error: x has no value\n*** Where: ???\n*** Near : none");

    // The outer brackets of a near block are not printed, but those of nested blocks are, hence "a
    // b [c]".
    Cell where = word("foo"), near = value("[a b [c]]");
    error::set_where(&e, &where);
    *error::field(&e, error::FIELD_NEAR) = near;
    Cell other = word("bar");
    error::set_where(&e, &other);
    EXPECT_EQ(error::text(&e), "*** Script Error: x has no value\n*** Where: foo\n*** Near : a b [c]")
        << "where is set once";

    *error::field(&e, error::FIELD_STACK) = value("[f g]");
    *error::field(&e, error::FIELD_FILES) = value("[\"a.kov\"]");
    // The two optional lines differ in style: the stack block is formed, giving plain words, while
    // the file name is molded and keeps its quotes.
    EXPECT_EQ(error::text(&e), "*** Script Error: x has no value\n*** Where: foo\n*** Near : a b [c]"
                               "\n*** Stack: f g\n*** Files: \"a.kov\"");

    // A frame index goes through the call trace; a setting that is no
    // positive integer turns the Stack line off.
    services::hooks().form_calls = [](int depth, int frame, Cell* buffer, int part) {
        string::append_c_text(buffer, ("depth " + std::to_string(depth) + " frame " + std::to_string(frame)).c_str());
        return part;
    };
    *error::field(&e, error::FIELD_STACK) = integer(7);
    *error::field(&e, error::FIELD_FILES) = *none::value();
    *error::stack_trace_setting() = integer(4);
    EXPECT_NE(error::text(&e).find("\n*** Stack: depth 4 frame 7"), std::string::npos);
    *error::stack_trace_setting() = integer(0);
    // The stack field still holds 7 here, so it is the setting alone that removes the line.
    EXPECT_EQ(error::text(&e).find("Stack"), std::string::npos);
}

TEST_F(ObjectsTest, MessagesSpaceTheirPiecesAndBoundTheirArguments) {
    // The message decides where the arguments go, not the order in which they are passed: the path
    // is the first argument and c the second, yet c is printed first.
    Cell path = value("a/b"), c = word("c");
    Cell e;
    error::create_at(&e, err::script::invalid_path, &path, &c, nullptr);
    EXPECT_EQ(first_line(e), "*** Script Error: cannot access c in path a/b");

    Cell name = text("x.kov");
    error::create_at(&e, err::note::no_load, &name, nullptr, nullptr);
    EXPECT_EQ(first_line(e), "*** note: cannot load:  \"x.kov\"") << "the trailing space is kept, args molded";

    // The same cell fills all three arguments, so the line shows each position being used. The
    // text has no quotes here, unlike the molded file name above.
    Cell s = text("here");
    error::create_at(&e, err::syntax::invalid, &s, &s, &s);
    EXPECT_EQ(first_line(e), "*** Syntax Error: here invalid here at here") << "syntax arguments are formed";

    // A thousand items of five characters make about 5000, far above both limits: 80 characters
    // for an argument and 40 for the near text.
    std::string many = "[";
    for (int i = 0; i < 1000; i++) many += "1234 ";
    Cell huge = value(many + "]");
    error::create_at(&e, err::script::invalid_arg, &huge, nullptr, nullptr);
    *error::field(&e, error::FIELD_NEAR) = huge;
    std::string t = error::text(&e);
    std::string line = t.substr(0, t.find('\n'));
    EXPECT_EQ(line.size(), std::string("*** Script Error: invalid argument: ").size() + 80);
    // The 11 skips the label "*** Near : ". The rest of the text can be measured as it is because
    // Near is the last line when stack and files are unset.
    EXPECT_EQ(t.substr(t.find("*** Near : ") + 11).size(), 40u);

    Cell one = word("one"), two = word("two");
    error::create_at(&e, err::internal::deprecated, &one, &two, nullptr);
    EXPECT_EQ(first_line(e), "*** Internal Error: one is DEPRECATED, please use two instead");
}

TEST_F(ObjectsTest, FormingAChangedErrorNeverFailsNorChangesIt) {
    struct Case {
        const char* field;
        const char* value;
        const char* line;
    };
    // An id must be a word that names a message of its category, and a type must be a word that
    // names a category. A string with the right spelling is refused, and so is 'code, although
    // errors do have a field of that name.
    const Case cases[] = {
        {"id", "'foo", "*** Internal Error: invalid error object field value: foo"},
        {"id", "\"no-value\"", "*** Internal Error: invalid error object field value: \"no-value\""},
        {"id", "'code", "*** Internal Error: invalid error object field value: code"},
        {"type", "123", "*** Internal Error: invalid error object field value: 123"},
        {"type", "'nothing", "*** Internal Error: invalid error object field value: nothing"},
    };
    for (const Case& c : cases) {
        // Each round starts from a fresh, valid no-value error, so the one changed field is the
        // sole cause of the different message.
        Cell e = error_value(integer(300));
        Cell source = value(c.value);
        Cell v = doubles::spec_value(&source);
        Cell w = word(c.field);
        // The field is named by text in the table, so it is reached through a word. The word has
        // to be bound to the error's context before a value can be set through it.
        context::bind_word(e.data1, &w);
        word::set_value_in(&w, &v, e.data1, false);
        // The snapshot is taken after the field was changed, so a difference found later can only
        // come from forming the message.
        std::string before = mold(e);
        EXPECT_EQ(first_line(e), c.line) << c.field << " " << c.value;
        EXPECT_EQ(mold(e), before) << "forming leaves the fields as they were";
    }

    // A user error's message is its first argument: a block of odd cells
    // prints only the spaces between them, any other kind nothing.
    Cell e = error_value(integer(800));
    *error::field(&e, error::FIELD_ARG1) = value("[1 [2]]");
    // The line ends in two spaces: one belongs to the prefix, the other separates the two cells,
    // which themselves print nothing.
    EXPECT_EQ(first_line(e), "*** User Error:  ");
    *error::field(&e, error::FIELD_ARG1) = integer(7);
    EXPECT_EQ(first_line(e), "*** User Error: ");

    // An argument of a datatype that has no printed form shows as nothing.
    Cell odd, err;
    cell::make(&odd, TYPE_EVENT);
    error::create_at(&err, err::script::invalid_arg, &odd, nullptr, nullptr);
    // Both stack levels are recorded before forming. An argument that cannot be printed must not
    // leave cells or frames behind, since the code that asked for the message goes on using the
    // same stacks.
    Cell* top = stack::g_args.top;
    uint32_t frames = stack::frame_depth();
    EXPECT_EQ(first_line(err), "*** Script Error: invalid argument: ");
    EXPECT_EQ(stack::g_args.top, top);
    EXPECT_EQ(stack::frame_depth(), frames);
}

TEST_F(ObjectsTest, AnErrorMoldsItsFieldsOnePerLine) {
    Cell e = error_value(integer(302));
    // All ten fields appear in a fixed order, even those that are none, and type and id are molded
    // with a leading tick.
    EXPECT_EQ(mold(e),
              "make error! [\n    code: 302\n    type: 'script\n    id: 'not-defined\n    arg1: none\n"
              "    arg2: none\n    arg3: none\n    near: none\n    where: none\n    stack: none\n    files: none\n]");
    // Copying the cell copies the reference, so e and same share one object and pass the strict
    // comparison. The second error has equal fields in its own object: equal, but not the same.
    Cell same = e, other = error_value(integer(302));
    EXPECT_EQ(compare(e, same, COMP_SAME), 0);
    EXPECT_EQ(compare(e, other, COMP_EQUAL), 0) << "errors compare as objects";
    EXPECT_EQ(compare(e, other, COMP_SAME), -1);
    // An ordinary object cannot be compared with an error, which is a different answer from
    // unequal.
    EXPECT_EQ(compare(e, object("[a: 1]"), COMP_EQUAL), kNotComparable);
}

TEST_F(ObjectsTest, EveryRaisedErrorCarriesItsValue) {
    // The word has never been given a value, so pushing it raises from inside the runtime rather
    // than through a direct call as below.
    Cell x = word("never-set-here");
    EXPECT_EQ(raised_line([&] { word::push_value(&x); }), "*** Script Error: never-set-here has no value");
    Throw t = raised([] { error::fire(err::math::zero_divide); });
    // The thrown object holds a complete error value beside its id, so a handler can print the
    // message without building the error again.
    EXPECT_EQ(first_line(t.value), "*** Math Error: attempt to divide by zero");
    EXPECT_EQ(t.error, err::math::zero_divide) << "the category and id travel as before";
}

// This has to be a global: the hook that fills it is a lambda without captures and cannot reach a
// local variable.
std::string g_printed;

TEST_F(ObjectsTest, PrintingAnErrorGoesThroughTheValueHooks) {
    // Emptied first, so that text from an earlier run cannot satisfy the check.
    g_printed.clear();
    hooks::add([](const Cell* v, uint32_t) { g_printed = string::to_utf8(v); }, nullptr);
    Cell* top = stack::g_args.top;
    uint32_t frames = stack::frame_depth();
    Cell n = integer(5);
    error::print(err::script::out_of_range, &n, nullptr, nullptr);
    // Only the first line is compared, because the printed text goes on with the where and near
    // lines.
    EXPECT_EQ(g_printed.substr(0, g_printed.find('\n')), "*** Script Error: value out of range: 5");
    // Printing must leave the argument stack and the frame depth at the levels recorded before the
    // call.
    EXPECT_EQ(stack::g_args.top, top);
    EXPECT_EQ(stack::frame_depth(), frames);
}

}  // namespace
}  // namespace kov
