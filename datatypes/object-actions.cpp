// object! actions other than make and copy: reflection, printing, paths,
// comparison, select, put and modify. error! and port! share them.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/words.h"

namespace kov::object {

namespace {

using string::emit;
using string::emit_indent;

bool handler_field(uint32_t symbol) {
    // Both sides are reduced to their canonical symbol, so another spelling of a handler's name
    // that shares it matches too.
    uint32_t c = symbol::canonical(symbol);
    return c == symbol::canonical(words::cells.on_change->data2) ||
           c == symbol::canonical(words::cells.on_deep_change->data2);
}

bool any_word(uint32_t t) { return t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD; }

bool number_type(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT; }

// Errors need a cell as argument, and put evaluates without a path, so none! fills that place.
Cell path_or_none(const Cell* path) { return path ? *path : *none::value(); }

// A new block answered through the result slot; pushing it first keeps it
// reachable while it is filled.
Cell* new_result_block(int64_t capacity) { return block::push_new(capacity); }

}  // namespace

// Answers a block of set-word and value pairs, so 3 fields need room for 6 cells. The block is on
// the stack only while it is filled: once the top is restored, the caller must store the returned
// cell before anything else can allocate.
Cell body_of(const Cell* obj) {
    Node ctx = obj->data1;
    uint32_t n = context::word_count(ctx);
    Cell* saved_top = stack::g_args.top;
    Cell answer = *new_result_block(int64_t(n) * 2);
    for (uint32_t i = 0; i < n; i++) {
        if (context::library_entry(ctx, i)) continue;
        Cell w = *context::word_at(ctx, i);
        // Replacing the header drops the stored word's flags, such as the changed mark, and the
        // new-line flag starts each pair on its own line.
        w.header = TYPE_SET_WORD | kNewLineFlag;
        w.data1 = ctx;
        Cell v = *context::value_at(ctx, context::value_index(ctx, i));
        // Words and paths become their lit forms, so evaluating the body yields the value itself:
        // a field holding the word foo is written as 'foo.
        if (cell::type(&v) == TYPE_WORD) cell::set_type(&v, TYPE_LIT_WORD);
        else if (cell::type(&v) == TYPE_PATH) cell::set_type(&v, TYPE_LIT_PATH);
        block::append_copy(&answer, &w);
        block::append_copy(&answer, &v);
    }
    stack::g_args.top = saved_top;
    return answer;
}

// ---- reflect ------------------------------------------------------------------------

void reflect(Cell* value, int field_symbol) {
    Cell obj = *value;
    Node ctx = obj.data1;
    uint32_t field = uint32_t(field_symbol);
    uint32_t n = context::word_count(ctx);
    Cell* saved_top = stack::g_args.top;
    Cell answer;
    if (field == words::cells.changed->data2) {
        answer = *new_result_block(n);
        for (uint32_t i = 0; i < n; i++) {
            Cell w = *context::word_at(ctx, i);
            // The words are copied as the context stores them, without the new header and binding
            // that the words field gives.
            if ((w.header & context::kChangedFlag) && !context::library_entry(ctx, i)) block::append_copy(&answer, &w);
        }
    } else if (field == words::sym.class_) {
        cell::make(&answer, TYPE_INTEGER, 0, obj.data2);
    } else if (field == words::sym.words_) {
        answer = *new_result_block(n);
        for (uint32_t i = 0; i < n; i++) {
            if (context::library_entry(ctx, i)) continue;
            Cell w = *context::word_at(ctx, i);
            // A clean word header and a binding to this context let each answered word be used to
            // reach its field.
            w.header = TYPE_WORD;
            w.data1 = ctx;
            block::append_copy(&answer, &w);
        }
    } else if (field == words::sym.values) {
        answer = *new_result_block(n);
        for (uint32_t i = 0; i < n; i++) {
            if (!context::library_entry(ctx, i)) block::append_copy(&answer, context::value_at(ctx, context::value_index(ctx, i)));
        }
    } else if (field == words::sym.body) {
        answer = body_of(&obj);
    } else if (field == words::sym.owner) {
        logic::make_at(&answer, (context::cell_of(ctx)->header & context::kOwnerFlag) != 0);
    } else if (field == words::sym.events_q) {
        // Word 3 of the object cell is non-zero when changes are to be reported; eval_path makes
        // the same test before it calls the handler.
        logic::make_at(&answer, obj.data3 != 0);
    } else {
        // This must not return, since answer has not been filled on this branch.
        error::fire(err::internal::not_done);
    }
    stack::g_args.top = saved_top;
    *stack::result_slot() = answer;
}

// ---- form and mold ------------------------------------------------------------------

int mold_fields(const Cell* obj_in, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part,
                bool indent, int level, bool mold) {
    const Cell obj = *obj_in;
    Node ctx = obj.data1;
    uint32_t n = context::word_count(ctx);
    // Leaving before the line break below makes an object without fields mold as "make object!
    // []".
    if (n == 0) return part;
    const char* separator = "\n";
    if (flat) {
        // Flat output overrides the caller's indentation: fields are parted by one space and no
        // line break is written.
        indent = false;
        separator = " ";
    } else if (mold) {
        if (only) indent = false;
        else emit(buffer, "\n", part);
    }

    // Library entries stay hidden even with all set; the two change handlers are hidden only
    // without it.
    auto shown = [&](uint32_t i) {
        return !context::library_entry(ctx, i) && (all || !handler_field(context::word_at(ctx, i)->data2));
    };
    // Finds the last field that will be printed, not the last that exists: for a, b and on-change*
    // without all it is 1, so b gets no trailing separator. If nothing is shown it stays n, and
    // the loop below prints nothing.
    uint32_t last = n;
    for (uint32_t i = n; i-- > 0;) {
        if (shown(i)) {
            last = i;
            break;
        }
    }

    cycles::Guard guard;
    // While its fields are printed the context counts as being visited, so a field leading back to
    // it is caught by cycles::detect instead of recursing for ever.
    cycles::push(ctx);
    for (uint32_t i = 0; i < n; i++) {
        if (part <= 0) break;
        if (!shown(i)) continue;
        if (indent) emit_indent(buffer, level, part);
        Cell w = *context::word_at(ctx, i);
        part = word::append_name(&w, buffer, part);
        emit(buffer, ": ", part);
        Cell* slot = context::value_at(ctx, context::value_index(ctx, i));
        // This changes the context's own slot, not just the copy, so printing turns an unwritten
        // field into unset! for good.
        if (cell::type(slot) == TYPE_UNWRITTEN) cell::make(slot, TYPE_UNSET);
        Cell v = *slot;
        if (cell::type(&v) == TYPE_WORD) emit(buffer, "'", part);
        part = actions::mold(&v, buffer, false, all, flat, part_arg, part, level);
        // Indented output ends the last field with a line break too, which puts the closing
        // bracket on its own line; otherwise separators stand only between fields.
        if (indent || i != last) emit(buffer, separator, part);
    }
    return part;
}

int form(Cell* value, Cell* buffer, Cell* part_arg, int part) {
    if (cycles::detect(value, buffer, part, false)) return part;
    return mold_fields(value, buffer, false, false, false, part_arg, part, false, 0, false);
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    if (cycles::detect(value, buffer, part, true)) return part;
    if (!only) emit(buffer, "make object! [", part);
    // Fields sit one level deeper than the closing bracket, which goes back to the object's own
    // level.
    part = mold_fields(value, buffer, only, all, flat, part_arg, part, true, indent + 1, true);
    if (!flat && indent > 0) emit_indent(buffer, indent, part);
    if (!only) emit(buffer, "]", part);
    return part;
}

// ---- Paths ---------------------------------------------------------------------------

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int, bool, bool get, bool last,
                bool) {
    const Cell obj = *parent;
    Node ctx = obj.data1;
    Cell p = path_or_none(path);
    if (!any_word(cell::type(element))) {
        Cell e = *element;
        error::fire(err::script::invalid_path, &p, &e);
    }
    // A write to self through a word bound to this object is refused before any lookup.
    if (value && element->data1 == ctx && element->data3 == word::kUnresolved && element->data2 == words::sym.self) {
        Cell e = *element;
        error::fire(err::script::invalid_path, &p, &e);
    }

    // What a missing field does depends on its place: a get read ending on it answers unset!, any
    // other path ending on it raises invalid-path, and a path that would go on past it raises
    // unset-path.
    auto missing = [&]() -> Cell* {
        Cell e = *element;
        if (get && last && !value) return stack::push(unset::value());
        if (last) error::fire(err::script::invalid_path, &p, &e);
        error::fire(err::script::unset_path, &p, &e);
    };

    // The element doubles as a cache. Once it holds this context and an index the search is
    // skipped, and an element last used on another object is looked up again.
    if (element->data1 != ctx || element->data3 == word::kUnresolved) {
        int32_t found = context::find_symbol(ctx, element->data2, true);
        if (found < 0) return missing();
        // The library's own paths (`system/words/all` where a refinement
        // hides the native) read the library's values, as its words do.
        if (path && series::library_q(path)) found = int32_t(context::library_index(ctx, uint32_t(found)));
        element->data1 = ctx;
        element->data3 = uint32_t(found);
    }
    uint32_t index = element->data3;

    if (!value) {
        Cell* v = context::value_at(ctx, index);
        // A field holding unset! counts as missing, just as one that does not exist.
        if (!v || cell::type(v) == TYPE_UNSET) return missing();
        // The answer is the context's own cell, not a copy, so a write through it changes the
        // field.
        return v;
    }

    Cell nv = *value;
    // An element of another word type is replaced by the context's own word, and the header is
    // then reset to a plain word for the setter and the handler.
    Cell word = cell::type(element) == TYPE_WORD ? *element : *context::word_at(ctx, index);
    word.header = TYPE_WORD;
    if (!obj.data3) {
        word::set_value_in(&word, &nv, ctx, false);
        return value;
    }
    gc::Roots roots;
    Cell old = *context::value_at(ctx, index);
    // After the write the context no longer holds the old value, so the root keeps it alive while
    // the handler runs and may trigger a collection.
    roots.add(&old);
    roots.add(&nv);
    word::set_value_in(&word, &nv, ctx, false);
    call_on_change(&obj, &word, &old, &nv);
    return value;
}

// ---- compare -------------------------------------------------------------------------

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_OBJECT) return kNotComparable;
    Node a = value1->data1, b = value2->data1;
    if (a == b) return 0;
    // The contexts are already known to differ, so two objects with equal fields are still not the
    // same.
    if (op == COMP_SAME) return -1;
    // A pair already under comparison is taken as equal here, which ends the recursion on cyclic
    // objects; any real difference is found by the outer comparison.
    if (cycles::find(a)) return cycles::find(b) ? 0 : -1;
    uint32_t na = context::word_count(a), nb = context::word_count(b);
    // The field count decides before any content: 2 fields sort before 3 whatever they hold.
    if (na != nb) return na < nb ? -1 : 1;
    if (na == 0) return 0;

    cycles::Guard guard;
    cycles::push(a);
    cycles::push(b);
    for (uint32_t i = 0; i < na; i++) {
        // Fields are matched by position, so the same fields in another order make the objects
        // differ, and the lower canonical symbol sorts first.
        uint32_t sa = symbol::canonical(context::word_at(a, i)->data2);
        uint32_t sb = symbol::canonical(context::word_at(b, i)->data2);
        if (sa != sb) return sa < sb ? -1 : 1;
        Cell va = *context::value_at(a, i), vb = *context::value_at(b, i);
        uint32_t ta = cell::type(&va), tb = cell::type(&vb);
        // Values of different types are compared only within the word family or among numbers, as
        // with 1 and 1.0; otherwise the type number sets the order.
        bool related = (word::any_word_type(ta) && word::any_word_type(tb)) || (number_type(ta) && number_type(tb));
        if (ta != tb && !related) return ta < tb ? -1 : 1;
        int r = actions::compare_values(&va, &vb, op);
        if (r != 0) return r;
    }
    return 0;
}

// ---- select, put and modify ---------------------------------------------------------

Cell* select(Cell* series, Cell* value, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool, bool) {
    if (!any_word(cell::type(value))) {
        Cell type;
        datatype::make_at(&type, cell::type(value));
        error::fire(err::script::invalid_type, &type);
    }
    return stack::push(select_field(series, value));
}

Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
    if (cell::type(key) != TYPE_WORD) {
        Cell type;
        datatype::make_at(&type, cell::type(key));
        error::fire(err::script::invalid_key_type, &type);
    }
    Cell k = *key;
    // Shares the path code, so a put also refuses unknown fields and reports the change. It works
    // on a copy of the key because eval_path writes the binding into its element.
    eval_path(series, &k, value, nullptr, nullptr, nullptr, 0, case_, false, true, false);
    return value;
}

void modify(Cell* target, Cell* field, Cell* value, bool) {
    Cell obj = *target, v = *value;
    uint32_t sym = symbol::canonical(field->data2);
    if (sym == symbol::canonical(words::cells.changed->data2)) {
        // The changed marks can only be cleared, and none! is the one value that asks for it.
        if (cell::type(&v) != TYPE_NONE) error::fire(err::script::invalid_arg, &v);
        context::clear_changed(obj.data1);
    } else if (sym == symbol::canonical(words::sym.owner)) {
        // The object becomes the owner of its own content; the given value is not looked at.
        ownership::set_and_mark(&obj, &obj, none::value());
    } else if (sym == symbol::canonical(words::sym.owned)) {
        if (cell::type(&v) == TYPE_NONE) {
            ownership::unset(&obj);
        } else if (cell::type(&v) == TYPE_BLOCK && block::cell_count(&v) >= 2) {
            // The block is read as an owner and a word, and cells after the second are ignored.
            // The owner is given the value of each field, not the object itself.
            Cell owner = *block::head_cell(&v), word = *(block::head_cell(&v) + 1);
            if (object_type(cell::type(&owner))) {
                Node ctx = obj.data1;
                for (uint32_t i = 0; i < context::word_count(ctx); i++) {
                    ownership::set(context::value_at(ctx, i), &owner, &word);
                }
            }
        }
    }
}

}  // namespace kov::object
