// error!: the catalog at run time, making errors, and the text the console
// prints for them.
#include "datatypes/error.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "evaluator/lexer.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "evaluator/system-fields.h"
#include "runtime/cycles.h"
#include "runtime/error-catalog.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace kov::error {

namespace {

// The order is that of Field. build_catalog adds the prototype's words in this order, so a Field
// value is at once the index here, the slot in each error's context and the index into
// g_field_symbols. The three must change together.
const char* const kFieldNames[kFieldCount] = {"code", "type", "id", "arg1", "arg2",
                                              "arg3", "near", "where", "stack", "files"};

// Root cells: valid for the whole run.
Cell* g_catalog = nullptr;
// An error object with its ten fields at none!, which make_blank copies for each new error.
Cell* g_prototype = nullptr;
// The default depth, used by state_setting when system/state has no stack-trace field;
// g_source_files serves source-files in the same way.
Cell* g_stack_trace = nullptr;
Cell* g_source_files = nullptr;
Cell* g_travelling = nullptr;  // the error on its way to a catch point
// internal no-memory made at start-up: the error raised when making the
// error runs out of memory itself.
Cell* g_no_memory = nullptr;
uint32_t g_field_symbols[kFieldCount] = {};
uint32_t g_category_symbols[kErrorCategoryCount] = {};
uint32_t g_invalid_error_symbol = 0;

// The budget holds for each argument of a message separately, so a long first argument does not
// use up the room of the second.
constexpr int kArgumentBudget = 80;
constexpr int kNearBudget = 40;

using string::emit;

uint32_t length_of(const Cell* buffer) { return string::count_from_start(buffer); }

// For a bound word, index is the symbol's slot in ctx. Where only the symbol matters, callers pass
// ctx 0, mostly with kUnresolved.
Cell word_of(uint32_t symbol, Node ctx, uint32_t index) {
    Cell w;
    cell::make(&w, TYPE_WORD, ctx, symbol, index);
    return w;
}

Cell integer_cell(int32_t n) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 0, uint32_t(n));
    return c;
}

Cell string_cell(const char* text) {
    Cell c;
    Node node = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)));
    cell::make(&c, TYPE_STRING, 0, node, 0);
    return c;
}

// The first value of the source text.
Cell load_value(const char* source) {
    // The scan leaves a block here and its first cell is copied out, so the source must hold at
    // least one value.
    Cell out;
    cell::make(&out, TYPE_NONE);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(source), uint32_t(std::strlen(source)), false, true, true,
                false, nullptr, nullptr, nullptr, nullptr);
    return *block::head_cell(&out);
}

Node catalog_context() { return g_catalog->data1; }

// The category object of the catalog field, when it is one.
const Cell* category_object(int index) {
    // A failed find_symbol gives -1, and this test lets find_category pass that on unchecked.
    if (index < 0 || uint32_t(index) >= context::word_count(catalog_context())) return nullptr;
    const Cell* v = context::value_at(catalog_context(), uint32_t(index));
    return v && object::object_type(cell::type(v)) ? v : nullptr;
}

// The catalog field of the category named by the value (any case), or -1.
int find_category(const Cell* name) {
    // An issue! counts among the word types but names no category, so it is turned away before its
    // symbol is looked up.
    if (!word::any_word_type(cell::type(name)) || cell::type(name) == TYPE_ISSUE) return -1;
    int32_t i = context::find_symbol(catalog_context(), name->data2, true);
    return category_object(i) ? i : -1;
}

// The field of the id named by the value in the category (any case), or -1.
int32_t find_id(const Cell* category, const Cell* name) {
    if (!word::any_word_type(cell::type(name)) || cell::type(name) == TYPE_ISSUE) return -1;
    int32_t i = context::find_symbol(category->data1, name->data2, true);
    // Slots 0 and 1 of a category object are its own code and type, so the words "code" and "type"
    // are not accepted as ids.
    return i >= 2 ? i : -1;
}

void set_field(const Cell* err, Field f, const Cell* value) { *field(err, f) = *value; }

// An error made from a category and id position; the code, type and id
// fields are filled, the others are the prototype's none!.
Cell* make_blank(Cell* out) {
    Cell proto = *g_prototype;
    object::copy_into(&proto, out, false, nullptr, false);
    // The copy comes out as an object!, so its header and class words are rewritten as those of an
    // error!. The context's self cell is written after that, so that it holds the finished cell.
    out->header = TYPE_ERROR;
    out->data2 = uint32_t(object::kErrorClassId);
    out->data3 = 0;
    *context::self_cell(out->data1) = *out;
    return out;
}

void set_code(const Cell* err, int category, int32_t id_field) {
    Node cat_ctx = category_object(category)->data1;
    // The first id sits in slot 2 and counts as number 0. Category 3 with slot 7 gives 3 x 100 + 7
    // - 2 = 305, and make turns 305 back into category 3 and slot 7.
    Cell code = integer_cell(category * 100 + id_field - 2);
    // Both words are bound into the catalog: the type word to the category's slot, the id word to
    // the message's slot in the category object.
    Cell type = word_of(context::word_at(catalog_context(), uint32_t(category))->data2, catalog_context(),
                        uint32_t(category));
    Cell id = word_of(context::word_at(cat_ctx, uint32_t(id_field))->data2, cat_ctx, uint32_t(id_field));
    set_field(err, FIELD_CODE, &code);
    set_field(err, FIELD_TYPE, &type);
    set_field(err, FIELD_ID, &id);
}

// Takes the evaluation position as it is at this moment, so it has to run before evaluation moves
// on from the place to be reported.
void set_near(const Cell* err) {
    Cell near = interpreter::eval_position();
    set_field(err, FIELD_NEAR, &near);
}

// Never returns. make counts on this: after its checks it uses the category and id slots without
// testing them again.
[[noreturn]] void spec_field_error(Field f) {
    Cell w = word_of(g_field_symbols[f], 0, word::kUnresolved);
    w = *word::load_symbol(g_field_symbols[f]);
    fire(err::script::invalid_spec_field, &w);
}

// Fills Throw::value as the error travels; never re-entered by an error
// raised while an error value is made. Once made, the error is raised as
// any other: a trace callback run for its error event may raise errors of
// its own, and those are built and raised in full too.
// The `where` fire_where gives the error it raises, else null.
const Cell* g_given_where = nullptr;

void build_thrown(Throw& t) {
    static bool building = false;
    // The pointer is taken and cleared before any early return, so a place given for one error
    // cannot stick to a later one.
    const Cell* where = g_given_where;
    g_given_where = nullptr;
    // Before the catalog exists, or when making an error raises another, the Throw keeps only its
    // id and arguments and no error value is made.
    if (!g_catalog || !g_prototype || building) return;
    {
        // The destructor clears the flag on the normal way out and when an exception leaves the
        // block. The block closes before stack::throw_error runs, so errors raised from there are
        // built again.
        struct Flag {
            Flag() { building = true; }
            ~Flag() { building = false; }
        } flag;
        // Arguments that were not given stay null, and create_at stores none! for them.
        const Cell* args[3] = {};
        for (int i = 0; i < t.arg_count && i < 3; i++) args[i] = &t.args[i];
        try {
            create_at(&t.value, t.error, args[0], args[1], args[2]);
            // set_where fills only an empty field, so a place set here, before the error travels,
            // wins over one offered later.
            if (where) set_where(&t.value, where);
        } catch (const Throw& inner) {
            // The error could not be made for want of memory: that is the
            // error now, the one made in advance with its fields as made.
            // (A value kept from its last raise sees them change.)
            if (!(inner.error == err::internal::no_memory)) throw;
            t.error = err::internal::no_memory;
            t.arg_count = 0;
            // One error value serves each such failure, so whatever an earlier raise left in arg1
            // to files is set back to none!. Code, type and id come before arg1 and stay.
            for (uint32_t f = FIELD_ARG1; f < kFieldCount; f++) set_field(g_no_memory, Field(f), none::value());
            t.value = *g_no_memory;
        }
    }
    *g_travelling = t.value;
    stack::throw_error(t);
}


// ---- Forming --------------------------------------------------------------------

// What is printed for an error: its category, message and arguments, with
// an unknown category or id shown as internal invalid-error naming it.
struct View {
    const Cell* category = nullptr;
    Cell message;
    // When set, arg1 is read from replaced_arg1 instead of the error, whose own fields are left
    // unchanged.
    bool replaced = false;
    Cell replaced_arg1;
    bool syntax = false;
};

// Resolves the error's type and id words against the catalog anew on each call, because a script
// can put other values in these fields. Its answer has a category object even for an error that
// names none.
View view_of(const Cell* err) {
    View v;
    Cell type = *field(err, FIELD_TYPE), id = *field(err, FIELD_ID);
    int category = find_category(&type);
    int32_t at = -1;
    if (category < 0) {
        v.replaced = true;
        v.replaced_arg1 = type;
    } else {
        // The id is looked up only in a category that was found. With both unknown, the message
        // therefore names the type and not the id.
        at = find_id(category_object(category), &id);
        if (at < 0) {
            v.replaced = true;
            v.replaced_arg1 = id;
        }
    }
    if (v.replaced) {
        category = int(ErrorCategory::internal);
        // find_id compares the symbol alone, so the word needs no context.
        Cell invalid = word_of(g_invalid_error_symbol, 0, 0);
        at = find_id(category_object(category), &invalid);
    }
    v.category = category_object(category);
    // Should even the replacement id be absent, the message is none!, and form prints the title
    // with nothing after the colon.
    v.message = at >= 0 ? *context::value_at(v.category->data1, uint32_t(at)) : *none::value();
    v.syntax = category == int(ErrorCategory::syntax);
    return v;
}

// The error's field named by the word (any case), through the view.
Cell field_by_name(const Cell* err, const View& v, const Cell* name) {
    // The word is looked up in the error's own context, so a message can show any field by name
    // and not just the three arguments. A name the error lacks gives none!.
    int32_t i = context::find_symbol(err->data1, name->data2, true);
    if (v.replaced && i == int32_t(FIELD_ARG1)) return v.replaced_arg1;
    if (i < 0) return *none::value();
    Cell* c = context::value_at(err->data1, uint32_t(i));
    return c ? *c : *none::value();
}

// Appends the value formed or molded (flat) within a budget of its own. A
// value that cannot be shown (its datatype has no printed form yet) shows
// as nothing: printing an error never fails.
void emit_value(Cell* value, Cell* buffer, bool molded, bool only, int budget, int& part) {
    // This length serves twice: as the point to cut back to after a failure, and as the base for
    // charging part. With part at 100, a value that adds 12 code points leaves 88.
    uint32_t before = length_of(buffer);
    Cell limit = integer_cell(budget);
    try {
        // An error raised while molding unrolls to the nearest try frame:
        // this one, so the frames of the code printing the error stay.
        stack::Catching level;
        stack::mark_native(words::cells.body_label->data2);
        if (molded) actions::mold(value, buffer, only, false, true, &limit, budget, 0);
        else actions::form(value, buffer, &limit, budget);
    } catch (const Throw&) {
        // Text written before the failure is cut off again, so the buffer holds no half-printed
        // value and part is charged nothing.
        string::truncate_buffer(string::buffer(buffer), before);
    }
    part -= int(length_of(buffer) - before);
}

int form_message_in(const Cell* message, Cell* buffer, const Cell* err, const View& v, int part) {
    Cell m = *message;
    int32_t n = block::cell_count(&m);
    for (int32_t i = 0; i < n; i++) {
        Cell c = *block::cell_at(&m, m.data1 + uint32_t(i));
        uint32_t t = cell::type(&c);
        if (t == TYPE_STRING) {
            uint32_t before = length_of(buffer);
            string::concatenate(buffer, &c, -1, 0, true, string::Mode::append);
            part -= int(length_of(buffer) - before);
        } else if (t == TYPE_WORD || t == TYPE_GET_WORD) {
            Cell value = field_by_name(err, v, &c);
            // Arguments are molded, so a string shows its quotes. In syntax errors they are formed
            // and appear as plain text.
            emit_value(&value, buffer, !v.syntax, false, kArgumentBudget, part);
        }
        // Each element but the last is followed by a space, also one that printed nothing. Message
        // texts therefore carry no spaces of their own at the joins.
        if (i + 1 < n) emit(buffer, " ", part);
    }
    return part;
}

}  // namespace

void fire_where(const Cell* where, ErrorId id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
    // The global will point at this local copy, so build_thrown must take it while this frame
    // still exists; it clears the pointer as it does so.
    Cell w = *where;
    g_given_where = &w;
    fire(id, arg1, arg2, arg3);
}

// ---- The catalog ------------------------------------------------------------------

void build_catalog() {
    // The symbols come first: the prototype and the category objects below are built from them.
    for (uint32_t i = 0; i < kFieldCount; i++) g_field_symbols[i] = symbol::from_c_text(kFieldNames[i]);
    g_invalid_error_symbol = symbol::from_c_text("invalid-error");

    Cell proto;
    object::make_at(&proto, kFieldCount);
    // Added in index order to an empty object, each word lands in the slot equal to its Field
    // value, which is what field() relies on.
    for (uint32_t i = 0; i < kFieldCount; i++) {
        Cell w = word_of(g_field_symbols[i], 0, word::kUnresolved);
        context::set_or_add(proto.data1, &w, none::value());
    }
    *context::self_cell(proto.data1) = proto;
    g_prototype = root::append(&proto);

    Cell cat;
    object::make_at(&cat, kErrorCategoryCount);
    // The catalog is made a root while still empty and is filled through its context, so the
    // category objects are reachable as soon as they are added.
    g_catalog = root::append(&cat);
    for (int c = 0; c < kErrorCategoryCount; c++) {
        const catalog::Category& data = catalog::kCategories[c];
        g_category_symbols[c] = symbol::from_c_text(data.name);
        Cell obj;
        object::make_at(&obj, 2 + data.count);
        Node ctx = obj.data1;
        // A category's own code is the base of its errors' codes: category 3 holds 300, and its
        // ids count up from there.
        Cell code = integer_cell(c * 100), title = string_cell(data.title);
        Cell w = word_of(g_field_symbols[FIELD_CODE], 0, word::kUnresolved);
        // Code and type must go in before the ids. They take slots 0 and 1, and the + 2 and - 2 in
        // set_code, make and find_id depend on it.
        context::set_or_add(ctx, &w, &code);
        w = word_of(g_field_symbols[FIELD_TYPE], 0, word::kUnresolved);
        context::set_or_add(ctx, &w, &title);
        for (int i = 0; i < data.count; i++) {
            // Messages are written as source text, so one loads as a string, as a block of strings
            // and field words, or as a single word naming a field.
            Cell message = load_value(data.ids[i].message);
            cell::clear_new_line(&message);
            w = word_of(symbol::from_c_text(data.ids[i].name), 0, word::kUnresolved);
            context::set_or_add(ctx, &w, &message);
        }
        *context::self_cell(ctx) = obj;
        w = word_of(g_category_symbols[c], 0, word::kUnresolved);
        // Categories are added in the order of ErrorCategory, so its values serve directly as
        // slots of the catalog.
        context::set_or_add(g_catalog->data1, &w, &obj);
    }
    *context::self_cell(g_catalog->data1) = *g_catalog;

    Cell one = integer_cell(1);
    g_stack_trace = root::append(&one);
    Cell files;
    block::make_at(cell::make(&files, TYPE_UNSET), 4);
    g_source_files = root::append(&files);
    g_travelling = root::append(none::value());
    // Near nothing: no evaluation runs yet.
    Cell no_memory;
    // Needs the prototype and the filled catalog, so it comes after both.
    make_blank(cell::make(&no_memory, TYPE_UNSET));
    set_code(&no_memory, int(err::internal::no_memory.category), int32_t(err::internal::no_memory.index) + 2);
    g_no_memory = root::append(&no_memory);
    // Installed last, when all that build_thrown reads exists.
    set_builder(build_thrown);
}

const Cell* catalog() { return g_catalog; }
const Cell* prototype() { return g_prototype; }
Cell* stack_trace_setting() { return g_stack_trace; }
Cell* source_files() { return g_source_files; }

// ---- Making -------------------------------------------------------------------------

Cell* create_at(Cell* out, ErrorId id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
    Cell args[3];
    const Cell* given[3] = {arg1, arg2, arg3};
    // The arguments are copied before make_blank writes to out, so one of them may lie in out
    // itself.
    for (int i = 0; i < 3; i++) args[i] = given[i] ? *given[i] : *none::value();
    make_blank(out);
    set_code(out, int(id.category), int32_t(id.index) + 2);
    for (int i = 0; i < 3; i++) set_field(out, Field(FIELD_ARG1 + i), &args[i]);
    // A user message keeps near at none!; make goes through here for a string and so gives an
    // error without a position.
    if (id != err::user::message) set_near(out);
    return out;
}

// Answers the live slot in the error's context: set_field writes through it, and copies of the
// error cell share the same fields.
Cell* field(const Cell* err, Field f) { return context::value_at(err->data1, f); }
// The field's second data word is a symbol only while the field holds a word!, as set_code leaves
// it.
uint32_t type_symbol(const Cell* err) { return field(err, FIELD_TYPE)->data2; }
uint32_t id_symbol(const Cell* err) { return field(err, FIELD_ID)->data2; }

void set_where(const Cell* err, const Cell* value) {
    // The first place recorded stays; later calls for the same error change nothing.
    if (cell::type(field(err, FIELD_WHERE)) == TYPE_NONE) set_field(err, FIELD_WHERE, value);
}

// Finds the name of parameter n, counted from 0, in the spec of the function being called.
// Refinements count too: for the spec [a /only b], n = 1 gives /only and n = 2 gives b. When there
// is no such call or parameter the anonymous word is answered.
Cell argument_word(int n) {
    Cell anon = *words::cells.anon;
    Cell call = stack::get_call();
    if (!word::any_word_type(cell::type(&call)) || !call.data1 || call.data3 == word::kUnresolved) return anon;
    const Cell* v = context::value_at(call.data1, call.data3);
    if (!v) return anon;
    switch (cell::type(v)) {
        case TYPE_FUNCTION: case TYPE_ACTION: case TYPE_NATIVE: case TYPE_OP: case TYPE_ROUTINE: break;
        default: return anon;
    }
    SeriesBuffer* b = memory::buffer_of(v->data2);
    auto* c = reinterpret_cast<const Cell*>(b->head_ptr());
    int seen = 0;
    for (uint32_t i = 0; i < b->used() / 16; i++) {
        uint32_t t = cell::type(c + i);
        // Doc strings, type blocks and set-words in the spec are passed over without being
        // counted.
        if (t != TYPE_WORD && t != TYPE_LIT_WORD && t != TYPE_GET_WORD && t != TYPE_REFINEMENT) continue;
        if (seen++ == n) return c[i];
    }
    return anon;
}

// A setting of system/state, or its stand-in while the system object lacks it.
Cell state_setting(const char* name, const Cell* stand_in) {
    const Cell* v = system_fields::find({"state", name});
    return v ? *v : *stand_in;
}

void fill_call_trace(const Cell* err_in) {
    if (cell::type(err_in) != TYPE_ERROR) return;
    // The copy shares the error's context, so the fields set below are seen by the caller, and it
    // stays valid while the stack is pushed.
    Cell err = *err_in;
    Cell frame = *field(&err, FIELD_STACK);
    // An integer is the frame noted at the raise, still to be turned into calls. Once it is a
    // block or none! this returns, so a second call does nothing.
    if (cell::type(&frame) != TYPE_INTEGER) return;
    Cell setting = state_setting("stack-trace", g_stack_trace);
    // At least one call is recorded: a setting of 5 gives 5, while 0, a negative number or another
    // type gives 1.
    int depth = cell::type(&setting) == TYPE_INTEGER && int32_t(setting.data2) > 0 ? int32_t(setting.data2) : 1;
    Cell* saved_top = stack::g_args.top;
    try {
        Cell calls = *block::push_new(20);
        stack::capture_calls(depth, &calls, int32_t(frame.data2));
        set_field(&err, FIELD_STACK, &calls);
        Cell files = state_setting("source-files", g_source_files);
        if (cell::type(&files) == TYPE_BLOCK && block::cell_count(&files) > 0) {
            // Cloned, so that later changes to the list of source files do not alter the error.
            Cell copy = *block::clone(&files, false, false);
            set_field(&err, FIELD_FILES, &copy);
        }
    } catch (const Throw& t) {
        // With no room for the calls the error goes on without them: the
        // frame it names is gone once the try returns.
        if (!(t.error == err::internal::no_memory)) throw;
        set_field(&err, FIELD_STACK, none::value());
    }
    stack::g_args.top = saved_top;
}

void bad_make_arg(uint32_t type, const Cell* spec) {
    Cell t, s = *spec;
    datatype::make_at(&t, type);
    fire(err::script::bad_make_arg, &t, &s);
}

Cell* make(Cell*, Cell* spec, int) {
    // Copied before the push below, so the spec no longer depends on the caller's cell.
    const Cell s = *spec;
    uint32_t t = cell::type(&s);
    Cell* result = cell::make(stack::push_slot(), TYPE_UNSET);
    if (t == TYPE_STRING) return create_at(result, err::user::message, &s, nullptr, nullptr);
    if (t != TYPE_INTEGER && t != TYPE_BLOCK) bad_make_arg(TYPE_ERROR, &s);

    if (t == TYPE_INTEGER) {
        int32_t code = int32_t(s.data2);
        // A negative code is sent to -1 explicitly, because division truncates toward zero and -5
        // / 100 would otherwise name category 0.
        int category = code < 0 ? -1 : code / 100;
        const Cell* obj = category >= 0 && category < kErrorCategoryCount ? category_object(category) : nullptr;
        int32_t at = code % 100 + 2;
        // The slot must exist in the category: 399 asks for slot 101 of category 3 and is refused
        // unless that many ids are there.
        if (!obj || uint32_t(at) >= context::word_count(obj->data1)) fire(err::script::out_of_range, &s);
        make_blank(result);
        set_code(result, category, at);
        set_near(result);
        return result;
    }

    Cell b = s;
    int32_t n = block::cell_count(&b);
    // An empty block gets 0 here, matches neither form and ends in invalid-error.
    uint32_t first = n > 0 ? cell::type(block::head_cell(&b)) : 0;
    if (first == TYPE_WORD) {
        Cell category_word = *block::head_cell(&b);
        int category = find_category(&category_word);
        if (category < 0) spec_field_error(FIELD_TYPE);
        if (n < 2) spec_field_error(FIELD_ID);
        Cell id_word = *(block::head_cell(&b) + 1);
        if (cell::type(&id_word) != TYPE_WORD) fire(err::script::invalid_arg, &id_word);
        int32_t at = find_id(category_object(category), &id_word);
        if (at < 0) spec_field_error(FIELD_ID);
        make_blank(result);
        set_code(result, category, at);
        // The spec's own words replace the catalog's, which keeps their spelling and binding.
        // Lookup ignores case, so they still resolve to the same entry.
        set_field(result, FIELD_TYPE, &category_word);
        set_field(result, FIELD_ID, &id_word);
    } else if (first == TYPE_SET_WORD) {
        make_blank(result);
        // Binding makes the block's set-words refer to the new error's fields, so evaluating the
        // block fills them in directly.
        context::bind_block(&b, result->data1, true);
        interpreter::eval(&b);
        Cell type = *field(result, FIELD_TYPE), id = *field(result, FIELD_ID);
        // The block can have stored any value, so both fields are tested to be words before their
        // symbols are looked up.
        int category = cell::type(&type) == TYPE_WORD ? find_category(&type) : -1;
        if (category < 0) spec_field_error(FIELD_TYPE);
        int32_t at = cell::type(&id) == TYPE_WORD ? find_id(category_object(category), &id) : -1;
        if (at < 0) spec_field_error(FIELD_ID);
        // Computed from type and id, replacing any code the block set, so the three agree. near is
        // likewise overwritten below.
        Cell code = integer_cell(category * 100 + at - 2);
        set_field(result, FIELD_CODE, &code);
    } else {
        fire(err::internal::invalid_error);
    }
    set_near(result);
    return result;
}

// ---- Forming -------------------------------------------------------------------------

int form_message(const Cell* message, Cell* buffer, const Cell* err, int part) {
    // The message comes from the caller; the view supplies only the arguments and the syntax flag.
    View v = view_of(err);
    return form_message_in(message, buffer, err, v, part);
}

int form(Cell* value, Cell* buffer, Cell*, int part) {
    const Cell err = *value;
    View v = view_of(&err);
    emit(buffer, "*** ", part);

    // A category object keeps its title in the slot that an error uses for its type, hence the
    // same index.
    Cell title = *context::value_at(v.category->data1, FIELD_TYPE);
    emit_value(&title, buffer, false, false, kNoLimit, part);
    uint32_t before;
    emit(buffer, ": ", part);

    Cell message = v.message;
    // A message that is a single word stands for the error field of that name. If that field holds
    // a string it is printed as it is, and if a block, it is formed like a catalog message.
    if (cell::type(&message) == TYPE_WORD) message = field_by_name(&err, v, &message);
    if (cell::type(&message) == TYPE_STRING) {
        before = length_of(buffer);
        string::concatenate(buffer, &message, -1, 0, true, string::Mode::append);
        part -= int(length_of(buffer) - before);
    } else if (cell::type(&message) == TYPE_BLOCK) {
        part = form_message_in(&message, buffer, &err, v, part);
    }

    emit(buffer, "\n*** Where: ", part);
    Cell where = *field(&err, FIELD_WHERE);
    if (word::any_word_type(cell::type(&where)) || cell::type(&where) == TYPE_STRING) {
        emit_value(&where, buffer, false, false, kNoLimit, part);
    } else {
        emit(buffer, "???", part);
    }

    emit(buffer, "\n*** Near : ", part);
    Cell near = *field(&err, FIELD_NEAR);
    emit_value(&near, buffer, true, true, kNearBudget, part);

    Cell setting = state_setting("stack-trace", g_stack_trace);
    if (cell::type(&setting) == TYPE_INTEGER && int32_t(setting.data2) > 0) {
        Cell stack = *field(&err, FIELD_STACK);
        // An integer means the calls were never captured, so they are formed straight from the
        // live stack. A block holds calls that fill_call_trace has captured.
        if (cell::type(&stack) == TYPE_INTEGER) {
            emit(buffer, "\n*** Stack: ", part);
            part = stack::form_calls(int32_t(setting.data2), int32_t(stack.data2), buffer, part);
        } else if (cell::type(&stack) == TYPE_BLOCK) {
            emit(buffer, "\n*** Stack: ", part);
            emit_value(&stack, buffer, false, false, kNoLimit, part);
        }
    }

    Cell files = *field(&err, FIELD_FILES);
    if (cell::type(&files) == TYPE_BLOCK) {
        emit(buffer, "\n*** Files: ", part);
        emit_value(&files, buffer, true, true, kNearBudget, part);
    }
    return part;
}

std::string text(const Cell* err) {
    Cell* saved_top = stack::g_args.top;
    Cell* buffer = cell::make(stack::push_slot(), TYPE_UNSET);
    string::make_latin1_at(buffer, 64);
    Cell e = *err;
    form(&e, buffer, nullptr, kNoLimit);
    // The text is copied out before the stack top is put back, since the buffer's slot is given up
    // there.
    std::string out = string::to_utf8(buffer);
    stack::g_args.top = saved_top;
    return out;
}

void print(ErrorId id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
    Cell* saved_top = stack::g_args.top;
    stack::mark_native(words::cells.body_label->data2);
    Cell* err = create_at(stack::push_slot(), id, arg1, arg2, arg3);
    // The error is copied out of its slot before the frame is unwound and the top restored;
    // print_value then pushes it again in a frame of its own.
    Cell e = *err;
    stack::unwind();
    stack::g_args.top = saved_top;
    print_value(&e);
}

void print_value(const Cell* err) {
    Cell* saved_top = stack::g_args.top;
    stack::mark_native(words::cells.body_label->data2);
    Cell* e = stack::push(err);
    Cell* buffer = cell::make(stack::push_slot(), TYPE_UNSET);
    string::make_latin1_at(buffer, 64);
    form(e, buffer, nullptr, kNoLimit);
    hooks::call_print(buffer, 1);  // as `print` does: a line of its own
    stack::unwind();
    stack::g_args.top = saved_top;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    // An error met again inside its own fields is dealt with by the cycle check, which ends the
    // recursion.
    if (cycles::detect(value, buffer, part, true)) return part;
    if (!only) emit(buffer, "make error! [", part);
    part = object::mold_fields(value, buffer, only, all, flat, part_arg, part, true, indent + 1, true);
    // Puts the closing bracket at the level of the opening line, one less than the fields: indent
    // 2 writes 8 spaces.
    if (!flat && indent > 0) {
        for (int i = 0; i < indent; i++) emit(buffer, "    ", part);
    }
    if (!only) emit(buffer, "]", part);
    return part;
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify) {
    return object::eval_path(parent, element, value, path, holder, word, index, case_, get, last, notify);
}

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_ERROR) return kNotComparable;
    Cell other = *value2;
    // Only the local copy is retagged as an object!, so the caller's value stays an error!.
    cell::set_type(&other, TYPE_OBJECT);
    return object::compare(value1, &other, op);
}

void init() {
    // Drops what an earlier run left behind. With the builder also removed, errors raised before
    // build_catalog are not made into values.
    g_catalog = g_prototype = g_stack_trace = g_source_files = g_travelling = g_no_memory = nullptr;
    set_builder(nullptr);
    datatype::register_type(TYPE_ERROR, TYPE_OBJECT, "error!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .inherit(ACT_REFLECT)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .inherit(ACT_COPY)
                                .inherit(ACT_FIND)
                                .inherit(ACT_SELECT));
}

}  // namespace kov::error
