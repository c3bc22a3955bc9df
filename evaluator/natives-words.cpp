// The word, context and value natives: get, set, unset, value?, bind, in,
// context?, extend, new-line, new-line? and type?.
//
// Setting a word may run an object's change handler, which is language
// code: a safepoint that may change or move any series. So the natives
// that set several words keep their blocks in their argument cells and
// read each word again, by index, after every assignment.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::natives {

namespace {

using stack::arg;

// Each type id takes one bit of a 64-bit word, so a set of types is an OR of bits and a membership
// test is one AND. This works only for ids below 64, since a wider shift is undefined.
constexpr uint64_t bit(uint32_t t) { return uint64_t(1) << t; }
constexpr uint64_t kAnyWord = bit(TYPE_WORD) | bit(TYPE_SET_WORD) | bit(TYPE_LIT_WORD) | bit(TYPE_GET_WORD);
constexpr uint64_t kAnyPath = bit(TYPE_PATH) | bit(TYPE_LIT_PATH) | bit(TYPE_SET_PATH) | bit(TYPE_GET_PATH);
constexpr uint64_t kAnyObject = bit(TYPE_OBJECT) | bit(TYPE_ERROR) | bit(TYPE_PORT);
constexpr uint64_t kAnyFunction =
    bit(TYPE_NATIVE) | bit(TYPE_ACTION) | bit(TYPE_OP) | bit(TYPE_FUNCTION) | bit(TYPE_ROUTINE);
constexpr uint64_t kLists = bit(TYPE_BLOCK) | bit(TYPE_PAREN) | bit(TYPE_HASH);

bool has_type(const Cell* v, uint64_t types) { return (types & bit(cell::type(v))) != 0; }

// A negative entry means the refinement was not given. For one that takes an argument the entry is
// also that argument's slot, as new_line uses it to find its step size.
bool used(const int32_t* refinements, int k) { return refinements[k] >= 0; }

Status answer(const Cell* value) {
    stack::set_result(value);
    stack::keep();
    return STATUS_OK;
}

Status answer_logic(bool flag) {
    logic::make_at(stack::result_slot(), flag);
    stack::keep();
    return STATUS_OK;
}

Status answer_none() {
    none::set_result();
    stack::keep();
    return STATUS_OK;
}

// The value a word holds now, or null when it has none to read: not bound,
// not resolved, or a function's word while no call of it runs.
const Cell* value_or_null(const Cell* word) {
    // Each of these cases gives null instead of an error, which lets value_q answer false for a
    // word that cannot be read.
    if (!word::context_of(word) || word::index_of(word) == word::kUnresolved) return nullptr;
    return context::value_at(word::context_of(word), word::index_of(word));
}

// ---- set on a block of words -----------------------------------------------

// The values a block of words takes one by one: the lists and the paths.
bool spreads(const Cell* value) { return has_type(value, kLists | kAnyPath); }

// Word i of the block gets item i of a spread value (none past its tail),
// else the value itself. Every element is checked to be a word, and every
// item to have a value, before the first word is set.
void set_words(Cell* words, Cell* value, bool any, bool only, bool some) {
    // With words [a b c] and value [1 2], a gets 1, b gets 2 and c gets none. With `only` each of
    // the three gets the whole block.
    bool spread = !only && spreads(value);
    int32_t count = block::cell_count(words);
    for (int32_t i = 0; i < count; i++) {
        Cell w = *block::item_at(words, uint32_t(i));
        if (!has_type(&w, kAnyWord)) error::fire(err::script::invalid_arg, &w);
    }
    // Only items that some word will take are looked at; words past the value's tail get none,
    // which is not unset. The error names the word left without a value. A value that is not
    // spread was already tested in set_.
    if (spread && !any) {
        int32_t items = block::cell_count(value);
        for (int32_t i = 0; i < count && i < items; i++) {
            if (cell::type(block::item_at(value, uint32_t(i))) != TYPE_UNSET) continue;
            Cell w = *block::item_at(words, uint32_t(i));
            error::fire(err::script::need_value, &w);
        }
    }
    for (int32_t i = 0; i < count; i++) {
        // A change handler run by the previous assignment may have changed
        // either block.
        if (i >= block::cell_count(words)) break;
        // The word is copied out of the block because the assignment below may move the series,
        // and a pointer into it would then dangle.
        Cell w = *block::item_at(words, uint32_t(i));
        // The check in the first loop no longer holds once a handler has run, as it may have put
        // something other than a word here.
        if (!has_type(&w, kAnyWord)) error::fire(err::script::invalid_arg, &w);
        Cell v = *value;
        if (spread) {
            // The value's length is read again on each turn, so a block shortened by a handler
            // yields none for the remaining words instead of a read past its tail.
            if (i < block::cell_count(value)) v = *block::item_at(value, uint32_t(i));
            else v = *none::value();
        }
        // A none leaves the word as it was, and that includes the none standing in for a missing
        // item: with `some`, words [a b c] and value [1], only a is set.
        if (some && cell::type(&v) == TYPE_NONE) continue;
        // The flag describes the layout of the block the item came from. It is cleared in the
        // copy, so the source block keeps its line breaks.
        cell::clear_new_line(&v);
        word::set_value(&w, &v);
    }
}

// ---- Contexts ------------------------------------------------------------------

// The context a native, action or op of one stands for: its spec's words,
// in a context of their own that never holds values.
Node spec_context(const Cell* fn) {
    Cell spec;
    cell::make(&spec, TYPE_BLOCK, 0, fn->data2);
    return context::make_from_spec(&spec, true, false, context::KIND_FUNCTION);
}

// Natives and actions have no context of their own, so one is built from their spec. The default
// case takes the context straight from the cell, which serves words, objects and functions alike.
Node context_of_value(const Cell* v) {
    switch (cell::type(v)) {
        case TYPE_NATIVE: case TYPE_ACTION: return spec_context(v);
        case TYPE_OP: {
            // Bits 16 to 23 of an op's header hold the type it was made from. One made from a
            // function or routine has a real context; any other is treated like a native.
            uint32_t source = (v->header >> 16) & 0xFF;
            return source == TYPE_FUNCTION || source == TYPE_ROUTINE ? function::context_of(v) : spec_context(v);
        }
        default: {
            // A word bound to nothing has no context to give, so the error is raised here, before
            // the caller has changed its target.
            if (!v->data1) {
                Cell w = *v;
                error::fire(err::script::not_defined, &w);
            }
            return v->data1;
        }
    }
}

}  // namespace

// With check off nothing is tested, so the caller must already know the types fit. The number n is
// for the error and counts refinements too: the size in new_line is argument 4, after two
// arguments and two refinements, whatever slot it sits in.
void expect_types(bool check, const Cell* value, int n, uint64_t types) {
    if (!check || has_type(value, types)) return;
    native_types::refuse(value, n);
}

Status get_(bool check, const int32_t* refinements) {
    Cell* target = arg(0);
    expect_types(check, target, 0, kAnyWord | kAnyPath | bit(TYPE_OBJECT));
    if (has_type(target, kAnyPath)) {
        interpreter::Cursor at = interpreter::cursor_of(target);
        // Evaluating a path can run code that exits. Any status other than OK is passed up at
        // once, before a result is looked for.
        if (Status s = interpreter::eval_path(target, at, interpreter::PathMode::get, nullptr, used(refinements, 1)))
            return s;
        // The path's value is left in the topmost stack slot, and top points one past it.
        return answer(stack::g_args.top - 1);
    }
    if (cell::type(target) == TYPE_OBJECT) {
        object::reflect(target, int(words::sym.values));
        stack::keep();
        return STATUS_OK;
    }
    Cell w = *target;
    const Cell* v = word::get_value(&w);
    if (cell::type(v) == TYPE_UNSET && !used(refinements, 0)) error::fire(err::script::no_value, &w);
    return answer(v);
}

Status set_(bool check, const int32_t* refinements) {
    Cell* target = arg(0);
    Cell* value = arg(1);
    expect_types(check, target, 0, kAnyWord | kAnyPath | bit(TYPE_BLOCK) | bit(TYPE_OBJECT));
    bool any = used(refinements, 0), case_ = used(refinements, 1);
    bool only = used(refinements, 2), some = used(refinements, 3);
    // This is tested ahead of every kind of target, so set_words has only the items of a spread
    // value left to check.
    if (!any && cell::type(value) == TYPE_UNSET) {
        Cell w = *target;
        error::fire(err::script::need_value, &w);
    }
    switch (cell::type(target)) {
        case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH: {
            interpreter::Cursor at = interpreter::cursor_of(target);
            if (Status s = interpreter::eval_path(target, at, interpreter::PathMode::set, value, case_)) return s;
            break;
        }
        case TYPE_OBJECT: object::set_from(target, value, any, only, some); break;
        case TYPE_BLOCK: set_words(target, value, any, only, some); break;
        default: {
            Cell w = *target;
            word::set_value(&w, value);
        }
    }
    // The answer is the value as given, not what each word received: setting [a b] to [1 2]
    // answers the block [1 2].
    return answer(arg(1));
}

Status unset(bool check, const int32_t*) {
    Cell* target = arg(0);
    expect_types(check, target, 0, bit(TYPE_WORD) | bit(TYPE_BLOCK));
    Cell nothing;
    cell::make(&nothing, TYPE_UNSET);
    if (cell::type(target) == TYPE_WORD) {
        Cell w = *target;
        word::set_value(&w, &nothing);
    } else {
        // The count is read on every turn because an assignment may run a handler that shortens
        // the block. Elements other than plain words, set-words included, are passed over, where
        // set_words would raise an error.
        for (int32_t i = 0; i < block::cell_count(target); i++) {
            Cell w = *block::item_at(target, uint32_t(i));
            if (cell::type(&w) == TYPE_WORD) word::set_value(&w, &nothing);
        }
    }
    cell::make(stack::result_slot(), TYPE_UNSET);
    stack::keep();
    return STATUS_OK;
}

Status value_q(bool check, const int32_t*) {
    Cell* v = arg(0);
    expect_types(check, v, 0, bit(TYPE_WORD));
    // With check off a value that is not a word can arrive here; being a value already, it answers
    // true.
    if (!word::any_word_type(cell::type(v))) return answer_logic(true);
    const Cell* held = value_or_null(v);
    return answer_logic(held && cell::type(held) != TYPE_UNSET);
}

Status bind(bool check, const int32_t* refinements) {
    Cell* target = arg(0);
    Cell* source = arg(1);
    expect_types(check, target, 0, bit(TYPE_BLOCK) | kAnyWord);
    expect_types(check, source, 1, kAnyWord | kAnyObject | bit(TYPE_FUNCTION));
    Node ctx = context_of_value(source);
    if (cell::type(target) != TYPE_BLOCK) {
        int32_t index = context::find_symbol(ctx, word::symbol_of(target), false);
        // A word the context does not have keeps its present binding and is still the answer,
        // without an error.
        if (index >= 0) {
            word::bind_to(target, ctx, uint32_t(index));
        }
        stack::keep();
        return STATUS_OK;
    }
    bool self = cell::type(source) == TYPE_OBJECT;
    // Without the copy the block's own series is bound in place, and everything else that refers
    // to that series sees the new bindings.
    if (used(refinements, 0)) {
        // Deep copy, paths included; the copy is what gets bound.
        Cell* copy = block::clone(target, true, true);
        *target = *copy;
    }
    context::bind_block(target, ctx, self);
    // No result is set here: the argument cell holding the bound block, or its copy, stands as the
    // answer.
    stack::keep();
    return STATUS_OK;
}

Status in(bool check, const int32_t*) {
    Cell* holder = arg(0);
    Cell* w = arg(1);
    expect_types(check, holder, 0, kAnyObject | kAnyFunction);
    expect_types(check, w, 1, kAnyWord | bit(TYPE_REFINEMENT));
    Node ctx = context_of_value(holder);
    int32_t index = context::find_symbol(ctx, word::symbol_of(w), true);
    if (index < 0) return answer_none();
    Cell bound = *w;
    // A refinement becomes a plain word so that the answer can be used to reach the value. Other
    // kinds keep their type: a set-word comes back as a set-word.
    if (cell::type(&bound) == TYPE_REFINEMENT) cell::set_type(&bound, TYPE_WORD);
    word::bind_to(&bound, ctx, uint32_t(index));
    return answer(&bound);
}

Status context_q(bool check, const int32_t*) {
    Cell* w = arg(0);
    expect_types(check, w, 0, kAnyWord);
    if (!word::context_of(w)) return answer_none();
    const Cell* owner = context::self_cell(word::context_of(w));
    // A context with no value standing for it has an unset cell here, and that is answered as none
    // rather than handed out as unset.
    if (cell::type(owner) == TYPE_UNSET) return answer_none();
    return answer(owner);
}

Status extend(bool check, const int32_t* refinements) {
    Cell* target = arg(0);
    Cell* spec = arg(1);
    expect_types(check, target, 0, bit(TYPE_OBJECT) | bit(TYPE_MAP));
    expect_types(check, spec, 1, bit(TYPE_BLOCK) | bit(TYPE_HASH) | bit(TYPE_MAP));
    if (cell::type(target) != TYPE_MAP) error::fire(err::internal::not_done);
    map::extend(target, spec, used(refinements, 0));
    stack::keep();
    return STATUS_OK;
}

Status new_line(bool check, const int32_t* refinements) {
    Cell* position = arg(0);
    expect_types(check, position, 0, kLists);
    expect_types(check, arg(1), 1, bit(TYPE_LOGIC));
    bool on = logic::get(arg(1));
    bool all = used(refinements, 0), skip = used(refinements, 1);
    int32_t step = 1;
    if (skip) {
        Cell* size = arg(uint32_t(refinements[1]));
        expect_types(check, size, 4, bit(TYPE_INTEGER));
        step = integer::get(size);
        // Refusing zero and negative steps also keeps the remainder in the loop below from
        // dividing by zero.
        if (step <= 0) error::fire(err::script::out_of_range, size);
    }
    int32_t count = block::cell_count(position);
    // With neither refinement only the cell at the position is touched, or nothing when the
    // position is at the tail. Either refinement carries on to the tail.
    if (!all && !skip) count = count > 0 ? 1 : 0;
    for (int32_t i = 0; i < count; i++) {
        Cell* c = block::item_at(position, uint32_t(i));
        // With step 3 and seven cells, cells 0, 3 and 6 are boundaries. When `on` is true they
        // gain the flag and the others lose it; when false it is the reverse. A step of 1 makes
        // every cell a boundary.
        bool boundary = step == 1 || i % step == 0;
        if (boundary == on) c->header |= kNewLineFlag;
        else c->header &= ~kNewLineFlag;
    }
    stack::keep();
    return STATUS_OK;
}

Status new_line_q(bool check, const int32_t*) {
    Cell* position = arg(0);
    expect_types(check, position, 0, kLists);
    // The count is tested first because at the tail there is no cell to look at; the answer there
    // is false.
    bool marked = block::cell_count(position) > 0 && cell::new_line(block::item_at(position, 0));
    return answer_logic(marked);
}

Status type_q(bool, const int32_t* refinements) {
    // The type is read before the result slot is written, so the answer does not depend on the
    // argument surviving that write.
    uint32_t t = cell::type(arg(0));
    if (!used(refinements, 0)) {
        datatype::make_at(stack::result_slot(), t);
        stack::keep();
        return STATUS_OK;
    }
    Cell w = *datatype::name_word(t);
    // Overwriting the whole header makes the copy a plain word and drops any flags the stored name
    // carried.
    w.header = TYPE_WORD;
    return answer(&w);
}

}  // namespace kov::natives
