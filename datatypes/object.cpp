// object!: constructors, field helpers, making, copying and construct.
// Reflection, printing, paths and comparison are in object-actions.cpp;
// change handlers in object-handlers.cpp.
#include "datatypes/object.h"

#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/deferred-value.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "datatypes/number.h"
#include "datatypes/object-layout.h"
#include "runtime/actions.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::object {

namespace {

// Builds object! values, each a cell naming a context in `data1`, a class id in `data2` and a
// change-handler record in `data3`. `make` collects a spec block's set-words as fields, binds the
// block, evaluates it and then looks for handlers; given an object as spec, it merges the fields
// instead. Copies go through `copy_into`, which rebinds methods to the new context, while
// `construct` fills fields from a block without evaluating it. The context's self cell repeats the
// object's cell, so code that changes one must write the other. `g_making` lets `call_on_change`
// stay silent while a spec runs.
int32_t g_class_counter = kFirstClassId;

// The contexts whose spec `make` is running, innermost last. A guard pops
// its entry however the spec ends (an error or a throw passes through).
std::vector<Node> g_making;
struct Making {
    explicit Making(Node ctx) { g_making.push_back(ctx); }
    ~Making() { g_making.pop_back(); }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
};

Cell* values_of(Node ctx) {
    // Deferred values are resolved before the raw pointer is handed out. Growing the values can
    // move them, so callers ask again at each use instead of keeping the pointer.
    if (context::cell_of(ctx)->header & context::kDeferredFlag) deferred::resolve_all(ctx);
    return reinterpret_cast<Cell*>(memory::buffer_of(context::cell_of(ctx)->data2)->head_ptr());
}

// Series whose copies an object must not share: deep-copied by `copy/deep`.
bool copied_by_deep_copy(uint32_t t) {
    switch (t) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
            return true;
        default:
            return false;
    }
}

// The value's deep copy in place of it.
void deep_copy_in_place(Cell* slot) {
    Cell v = *slot, copy;
    // The copy function gets a valid cell to write its result into.
    cell::make(&copy, TYPE_UNSET);
    // A series type whose own copy is not in yet is copied unit by unit.
    auto copy_fn = datatype::slot(cell::type(&v), ACT_COPY) ? actions::get_for<ACT_COPY>(&v) : series::copy;
    copy_fn(&v, &copy, nullptr, true, nullptr);
    copy.header = v.header;  // keep the type and the new-line flag
    *slot = copy;
}

// The set-words of the block from its head: room for every field a spec
// can give, so that a new object's blocks are never grown nor left half
// empty.
int64_t set_word_count(const Cell* block) {
    Cell b = *block;
    const Cell* c = block::head_cell(&b);
    int32_t n = block::cell_count(&b);
    int64_t count = 0;
    // Repeated names are counted each time, so this is an upper bound: `[a: b: 1 a: 2]` gives 3
    // for two fields.
    for (int32_t i = 0; i < n; i++) count += cell::type(c + i) == TYPE_SET_WORD;
    return count;
}

void rebind_words(Node ctx) {
    uint32_t n = context::word_count(ctx);
    // A context created from another's words still has words naming the old one; without this they
    // would lead to the source's values.
    for (uint32_t i = 0; i < n; i++) context::word_at(ctx, i)->data1 = ctx;
}

}  // namespace

bool object_type(uint32_t type) { return type == TYPE_OBJECT || type == TYPE_ERROR || type == TYPE_PORT; }

// ---- Constructors and fields -------------------------------------------------

void sync_values(Node ctx) {
    Node values = context::cell_of(ctx)->data2;
    SeriesBuffer* b = memory::buffer_of(values);
    uint64_t want = uint64_t(context::word_count(ctx)) * 16;
    // Values never shrink here: a context with at least as many values as words is left as it is.
    if (b->used() >= want) return;
    // The sizes are in bytes from the head. With three words and two values, `want` is 48 against
    // 32 used, so one unset cell is added at index 2. Growing may give another buffer, hence `b`
    // is replaced before `cells` is taken.
    if (b->head + want > b->capacity) b = memory::expand_series_copy(b, b->head + want);
    auto* cells = reinterpret_cast<Cell*>(b->head_ptr());
    for (uint32_t i = b->used() / 16; i < want / 16; i++) cell::make(cells + i, TYPE_UNSET);
    b->tail = b->head + uint32_t(want);
}

// `slots` is only room to grow into; the object starts with class id 0 and no handler record.
Cell* make_at(Cell* c, int64_t slots) {
    Node ctx = context::create(slots, false, true, 0, context::KIND_OBJECT);
    cell::make(c, TYPE_OBJECT, ctx, 0, 0);
    *context::self_cell(ctx) = *c;
    return c;
}

Cell* push(Node ctx, int32_t class_id) {
    // Words may have been added to the context without values, and every field needs a cell before
    // the object is seen.
    sync_values(ctx);
    Cell obj;
    // The pushed object has no handler record, and the self cell is overwritten to match.
    cell::make(&obj, TYPE_OBJECT, ctx, uint32_t(class_id), 0);
    *context::self_cell(ctx) = obj;
    return stack::push(&obj);
}

int32_t field_index_of_symbol(Node ctx, uint32_t symbol) { return context::find_symbol(ctx, symbol, true); }

int32_t field_index(const Cell* obj, const Cell* word) { return field_index_of_symbol(obj->data1, word->data2); }

Cell* select_field(const Cell* obj, const Cell* word) {
    int32_t i = field_index(obj, word);
    // An absent field gives the shared none cell with its const cast away, so the caller may read
    // the result but must not write through it without knowing the field exists.
    if (i < 0) return const_cast<Cell*>(none::value());
    Cell* v = context::value_at(obj->data1, uint32_t(i));
    return v ? v : const_cast<Cell*>(none::value());
}

uint32_t field_count(const Cell* obj) { return context::word_count(obj->data1); }
Cell* first_word(const Cell* obj) { return context::word_at(obj->data1, 0); }
Cell* values_head(const Cell* obj) { return values_of(obj->data1); }

Cell* word_of_value(const Cell* obj, const Cell* value) {
    Node ctx = obj->data1;
    Cell* head = values_of(ctx);
    uint32_t n = context::word_count(ctx);
    // Accepts only a pointer into this object's own values. The distance from the head in cells is
    // the field index, so `head + 2` gives the third word; anything outside gives null.
    if (value < head || value >= head + n) return nullptr;
    return context::word_at(ctx, uint32_t(value - head));
}

bool is_class_q(const Cell* word, int32_t class_id) {
    const Cell* v = word::get_value(word);
    // The class id is compared only for object!, since `data2` means something else in other
    // types.
    return cell::type(v) == TYPE_OBJECT && int32_t(v->data2) == class_id;
}

bool field_of_class_q(Node ctx, uint32_t n, int32_t class_id) {
    const Cell* v = context::value_at(ctx, n);
    return v && cell::type(v) == TYPE_OBJECT && int32_t(v->data2) == class_id;
}

// Incremented before use, so the first id given out is `kFirstClassId + 1`.
int32_t next_class_id() { return ++g_class_counter; }

// ---- Methods -----------------------------------------------------------------------

void rebind_method(Cell* fn, Node object_ctx) {
    // Replaces the function with a new one whose body is a deep clone bound to `object_ctx`, so
    // that the copied object's method works on its own fields while the original keeps its body.
    Cell f = *fn;
    Cell body = *function::payload(&f, function::PAYLOAD_BODY);
    if (cell::type(&body) != TYPE_BLOCK) error::fire(err::script::bad_func_def, &f);
    // Cloning the body and making the function leave values on the argument stack; the top is put
    // back once the result has been read.
    Cell* saved_top = stack::g_args.top;
    Node fctx = context::create(context::word_count(f.data1), true, false, f.data1, context::KIND_FUNCTION);
    // The new function context came from the old one's words, which must name the new context
    // before the body is bound to it.
    rebind_words(fctx);
    Cell copied = *block::clone(&body, true, true);
    copied.header = TYPE_BLOCK;
    // The object comes first and the function second, so a parameter or local with the same name
    // as a field wins. Swapping the two lines would make such words reach the field instead.
    context::bind_block(&copied, object_ctx, true);
    context::bind_block(&copied, fctx, false);
    Cell spec;
    cell::make(&spec, TYPE_BLOCK, 0, f.data2);
    const Cell* made_with = function::payload(&f, function::PAYLOAD_SPEC_CACHE);
    // A function made without a digest has no block in this slot, and 0 is passed on for it.
    Node digest = cell::type(made_with) == TYPE_BLOCK ? made_with->data2 : 0;
    // Only the two trace flags carry over from the old header.
    function::make_value(&spec, &copied, fctx, f.header & (function::kTraceFlag | function::kNoTraceFlag), digest);
    Cell made = *stack::top();
    stack::g_args.top = saved_top;
    *fn = made;
}

void inherit_values(Node source, Node target, bool copy_others) {
    uint32_t n = context::word_count(source);
    // Fields are paired by position, which holds because the target began as a copy of the source
    // and new fields were added after the old ones.
    if (context::word_count(target) < n) n = context::word_count(target);
    for (uint32_t i = 0; i < n; i++) {
        // Copied out of the source's values, so nothing points into them while the deep copy
        // allocates.
        Cell v = values_of(source)[i];
        uint32_t t = cell::type(&v);
        if (series::is_series(t)) {
            Cell held = v;
            deep_copy_in_place(&held);
            // Words inside an inherited block must lead to the new object's fields, not to the
            // prototype's.
            if (series::is_block_like(t)) context::bind_block(&held, target, true);
            values_of(target)[i] = held;
        } else if (copy_others) {
            // `make` passes false here, as its `copy_into` has already brought the other values
            // over.
            values_of(target)[i] = v;
        }
    }
}

bool extend_from(Node target, Node source) {
    sync_values(target);
    // Taken before merging, so the result tells whether the source brought any new field; `make`
    // gives the object a new class id if so.
    uint32_t before = context::word_count(target);
    uint32_t n = context::word_count(source);
    for (uint32_t i = 0; i < n; i++) {
        Cell w = *context::word_at(source, i);
        Cell v = values_of(source)[i];
        // A field of the same name takes the source's value, and any other is added at the end.
        context::set_or_add(target, &w, &v);
    }
    // Goes over all of the target's fields, not only those just merged, so series and methods that
    // came from a prototype are copied and rebound as well.
    uint32_t count = context::word_count(target);
    for (uint32_t i = 0; i < count; i++) {
        Cell v = values_of(target)[i];
        uint32_t t = cell::type(&v);
        if (series::is_series(t)) {
            deep_copy_in_place(&v);
            values_of(target)[i] = v;
        } else if (t == TYPE_FUNCTION) {
            rebind_method(&v, target);
            values_of(target)[i] = v;
        }
    }
    return count > before;
}

void copy_matching_values(Node source, Node target) {
    uint32_t n = context::word_count(source);
    for (uint32_t i = 0; i < n; i++) {
        int32_t at = context::find_symbol(target, context::word_at(source, i)->data2, true);
        // Nothing is added: a source field the target lacks is dropped.
        if (at < 0) continue;
        Cell v = values_of(source)[i];
        if (series::is_series(cell::type(&v))) deep_copy_in_place(&v);
        values_of(target)[at] = v;
    }
}

// ---- Copying -------------------------------------------------------------------------

Cell* copy_into(const Cell* source, Cell* target, bool deep, const Cell* types, bool new_handlers) {
    const Cell src = *source;
    Node sctx = src.data1;
    uint32_t n = context::word_count(sctx);
    Node ctx = context::create(n, false, true, sctx, context::KIND_OBJECT);
    // An error! or port! keeps its type and the copy keeps the class id. Without `new_handlers` it
    // carries the source's handler record until the caller refreshes it, as `make` does after the
    // spec has run.
    cell::make(target, cell::type(&src), ctx, src.data2, new_handlers ? 0 : src.data3);
    *context::self_cell(ctx) = *target;
    if (n > 0) {
        rebind_words(ctx);
        sync_values(ctx);
        // Copies the cells as they are, so series and functions are still shared with the source
        // until the loops below replace them.
        std::memcpy(values_of(ctx), values_of(sctx), size_t(n) * 16);

        if (deep && !types) {
            for (uint32_t i = 0; i < n; i++) {
                Cell v = values_of(ctx)[i];
                uint32_t t = cell::type(&v);
                if (copied_by_deep_copy(t)) deep_copy_in_place(&v);
                else if (t == TYPE_FUNCTION) rebind_method(&v, ctx);
                else continue;
                values_of(ctx)[i] = v;
            }
        } else {
            // Even a shallow copy, or one limited to some types, rebinds its methods; other values
            // stay shared unless `types` selects them below.
            for (uint32_t i = 0; i < n; i++) {
                Cell v = values_of(ctx)[i];
                if (cell::type(&v) != TYPE_FUNCTION) continue;
                rebind_method(&v, ctx);
                values_of(ctx)[i] = v;
            }
            if (types) {
                cycles::Guard guard;
                if (deep) {
                    // An object met again while its own copy is under way would copy forever, so
                    // it raises an error; the chain is reset first because the copy is abandoned.
                    if (cycles::find(sctx)) {
                        cycles::reset();
                        error::fire(err::internal::no_cycle);
                    }
                    cycles::push(sctx);
                }
                block::copy_typed_values(values_of(ctx), values_of(ctx) + n, 1, deep, types);
            }
        }
    }
    // Comes last, as the record must describe the rebound functions and not those of the source.
    if (new_handlers) refresh_handlers(target);
    return target;
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    // An object has no order to take a part of, so the refinement is refused before anything is
    // built.
    if (part) {
        Cell refinement = *words::refinements.part, arg = *part;
        error::fire(err::script::invalid_refine_arg, &refinement, &arg);
    }
    // Copying reaches no safepoint, so the copy can be built in place.
    Cell source = *value;
    // A none in `types` counts as no restriction.
    return copy_into(&source, result, deep, types && cell::type(types) != TYPE_NONE ? types : nullptr, true);
}

// ---- make ----------------------------------------------------------------------------

bool being_made(Node ctx) {
    // The whole stack is searched, not just its end, because a nested spec may set fields of an
    // outer object still being made.
    for (auto it = g_making.rbegin(); it != g_making.rend(); ++it)
        if (*it == ctx) return true;
    return false;
}

Cell* make(Cell* proto, Cell* spec, int type) {
    // Both arguments are copied before anything is pushed or evaluated, and the result lives in a
    // stack slot left for the caller.
    const Cell prototype = *proto;
    const Cell s = *spec;
    bool has_proto = object_type(cell::type(&prototype));
    uint32_t spec_type = cell::type(&s);
    Cell* result = cell::make(stack::push_slot(), TYPE_UNSET);

    if (spec_type == TYPE_OBJECT || spec_type == TYPE_ERROR || spec_type == TYPE_PORT) {
        if (has_proto) copy_into(&prototype, result, false, nullptr, false);
        else make_at(result, 4);
        bool added = extend_from(result->data1, s.data1);
        // The prototype's class id is kept only when no field was added: merging `x` into an
        // object with `x` and `y` keeps it, while merging `z` takes a new one.
        result->data2 = uint32_t(added || !has_proto ? next_class_id() : int32_t(prototype.data2));
        // The merged fields may include handlers, and this also writes the finished cell to the
        // self cell.
        refresh_handlers(result);
        return result;
    }
    if (spec_type != TYPE_BLOCK) {
        error::fire(err::syntax::malconstruct, &s);
    }

    // A prototype's series are copied once, deep, and bound to the new
    // object by `inherit_values`; its methods are rebound by the copy.
    Cell body = s;
    // Called for its effect on `body`, not its result: the record is looked up by the head index,
    // which must be repaired first.
    block::head_cell(&body);
    // Records serve only objects without a prototype, whose fields would come first and shift the
    // recorded indexes.
    const object_layout::Layout* layout = has_proto ? nullptr : object_layout::find(&body);
    Node ctx;
    bool added = true;
    if (layout) {
        ctx = object_layout::make_context(*layout);
        cell::make(result, TYPE_OBJECT, ctx, 0, 0);
        object_layout::bind(*layout, ctx, &body);
    } else {
        Cell* made = has_proto ? copy_into(&prototype, result, false, nullptr, false)
                               : make_at(result, set_word_count(&body));
        ctx = made->data1;
        added = context::collect_set_words(ctx, &body);
        // The words just collected have no values yet; the cells must exist before inherited
        // values are stored and the spec sets them.
        sync_values(ctx);
        context::bind_block(&body, ctx, true);
        // Recording has to happen here, after the binding and before the evaluation, which can
        // change both the block and the context.
        if (has_proto) inherit_values(prototype.data1, ctx, false);
        else object_layout::note(&body, ctx);
    }
    // Set, together with the self cell, before the spec runs, so that code in the spec that uses
    // `self` finds a complete object.
    result->data2 = uint32_t(added || !has_proto ? next_class_id() : int32_t(prototype.data2));
    *context::self_cell(ctx) = *result;
    // The spec may make objects itself, which may replace the record.
    bool plain_layout = layout && !layout->handlers;
    uint32_t layout_fields = layout ? layout->fields : 0;

    {
        // Covers only the evaluation: once this scope ends, changes to the object can reach its
        // handlers again.
        Making making(ctx);
        interpreter::eval(&body);
    }

    // Assignments made by the spec are the object's initial state, so they do not count as
    // changes.
    context::clear_changed(ctx);
    // Counted after the evaluation, since the spec may have added fields to its own object.
    uint32_t n = context::word_count(ctx);
    for (uint32_t i = 0; i < n; i++) cell::clear_new_line(values_of(ctx) + i);
    // A different count means fields were added while the spec ran, and one of them may be a
    // handler, so the full look-up runs.
    if (plain_layout && n == layout_fields) {
        // The fields are the layout's still: no handler to look for.
        result->data3 = 0;
        *context::self_cell(ctx) = *result;
    } else {
        refresh_handlers(result);
    }
    (void)type;
    return result;
}

// ---- construct ---------------------------------------------------------------------

bool construct_fields(Node ctx, const Cell* spec, bool only) {
    sync_values(ctx);
    // Lets the result say whether the block brought a field the context did not have.
    uint32_t before = context::word_count(ctx);
    Cell s = *spec;
    uint32_t n = memory::buffer_of(s.data2)->used() / 16;
    for (uint32_t i = 0; i < n; i++) {
        Cell w = *block::cell_at(&s, i);
        if (cell::type(&w) != TYPE_SET_WORD) continue;
        // Skips to the first cell that is not a set-word, so in `a: b: 1` both fields get 1: `a:`
        // looks past `b:`, and `b:` finds the same value on its own turn.
        uint32_t j = i + 1;
        while (j < n && cell::type(block::cell_at(&s, j)) == TYPE_SET_WORD) j++;
        // A set-word with nothing after it gives none.
        Cell v = j < n ? *block::cell_at(&s, j) : *none::value();
        // Nothing is evaluated, so the usual words for logic values and none are translated by
        // hand. Other words stay words, and `only` keeps even these as written.
        if (!only && cell::type(&v) == TYPE_WORD) {
            // Both sides are compared in canonical form, so aliases of one symbol match.
            uint32_t sym = symbol::canonical(v.data2);
            auto is = [sym](uint32_t s) { return sym == symbol::canonical(s); };
            if (is(words::sym.true_) || is(words::sym.yes) || is(words::sym.on)) logic::make_at(&v, true);
            else if (is(words::sym.false_) || is(words::sym.no) || is(words::sym.off)) logic::make_at(&v, false);
            else if (is(words::sym.none)) v = *none::value();
        }
        cell::clear_new_line(&v);
        // A name repeated later in the block sets the same field again, so the last value stands.
        context::set_or_add(ctx, &w, &v);
    }
    return context::word_count(ctx) > before;
}

Cell* construct(const Cell* spec, const Cell* proto, bool only) {
    Cell* result = cell::make(stack::push_slot(), TYPE_UNSET);
    if (proto && object_type(cell::type(proto))) {
        Cell p = *proto;
        // The prototype is copied deep with its own handler record, so filling the new object
        // leaves the prototype's series untouched.
        copy_into(&p, result, true, nullptr, true);
    } else {
        make_at(result, 4);
        // Without a prototype the object starts a class of its own; a copy keeps the prototype's
        // id.
        result->data2 = uint32_t(next_class_id());
    }
    construct_fields(result->data1, spec, only);
    *context::self_cell(result->data1) = *result;
    return result;
}

// ---- Registration --------------------------------------------------------------------

namespace {

// Adapter with the signature the number hooks expect; it passes the change on to `call_on_change`.
void on_change_hook(Cell* object, const Cell* word, const Cell* old_value, const Cell* new_value) {
    call_on_change(object, word, old_value, new_value);
}

}  // namespace

void init() {
    g_class_counter = kFirstClassId;
    // Starts with no layout records, so the first `make` of each block takes the general path.
    object_layout::init();
    number::hooks().object_on_change = on_change_hook;
    // Converting an object to a block gives the same block as its body.
    block::set_conversion(TYPE_OBJECT, [](Cell* result, const Cell* spec) {
        *result = body_of(spec);
        return result;
    });
    datatype::register_type(TYPE_OBJECT, 0, "object!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_REFLECT>(reflect)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_COPY>(copy)
                                .set<ACT_PUT>(put)
                                .set<ACT_SELECT>(select)
                                .set<ACT_MODIFY>(modify));
}

}  // namespace kov::object
