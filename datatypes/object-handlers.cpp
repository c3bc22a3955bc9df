// Object change handlers: the record of where an object's `on-change*` and
// `on-deep-change*` fields are, the calls into them, and the `set` native's
// object form.
#include <exception>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/call-digest.h"
#include "datatypes/word.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/words.h"

namespace kov::object {

namespace {

// Keeps, for each object, a two-cell series in `data3` that tells which fields hold its change
// handlers. Cell 0 is for `on-change*` and cell 1 for `on-deep-change*`. Each packs the field
// index in the high half of `data2` and the local count in the low half, with the spec's node in
// `data3`. `refresh_handlers` builds this record from the context's fields. The two call functions
// use it to find the field, load the handler the field holds at that moment, and go through
// `run_handler`. `set_from` writes fields and reports each one, except the handler fields, through
// `call_on_change`.
Cell* record_cell(Node record, int which) {
    return reinterpret_cast<Cell*>(memory::buffer_of(record)->head_ptr()) + which;
}

// The shift is signed, so an absent handler comes back negative: 0x00030002 gives index 3, and
// 0xFFFF0000 gives -1.
int32_t index_in(const Cell* rec) { return int32_t(rec->data2) >> 16; }

uint32_t on_change_symbol() { return words::cells.on_change->data2; }
uint32_t on_deep_change_symbol() { return words::cells.on_deep_change->data2; }

// A handler's frame: the arguments pushed after the mark, unwound after the
// call. When the handler raises, the frames it left and the cells pushed
// since are dropped on the way out, so the code that made the change sees
// the stacks as they were.
class HandlerCall {
public:
    HandlerCall() : top_(stack::g_args.top), depth_(stack::frame_depth()), exceptions_(std::uncaught_exceptions()) {}
    ~HandlerCall() {
        // The comparison is with the count at construction, not with zero, so a call made while
        // another exception is already in flight still tells its own failure from a normal return.
        if (std::uncaught_exceptions() > exceptions_) {
            while (stack::frame_depth() > depth_) stack::revert();
        }
        stack::g_args.top = top_;
    }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;

private:
    Cell* top_;
    uint32_t depth_;
    int exceptions_;
};

// Keeps the record's cached local count in step with the handler the field
// holds now: the count its digest was made with (its spec block may have
// been edited since).
void note_handler(Cell* rec, const Cell* handler) {
    int32_t count = call_digest::locals(function::payload(handler, function::PAYLOAD_SPEC_CACHE)->data2);
    // Only the low half changes: index 3 with a new count of 5 becomes 0x00030005.
    rec->data2 = (uint32_t(index_in(rec)) << 16) | (uint32_t(count) & 0xFFFF);
    rec->data3 = handler->data2;
}

// The handler's locals are pushed as its digest counts them.
void run_handler(const Cell* handler, Node object_ctx, const Cell* label, int kind, const Cell* args, int count) {
    // Taken before the mark, so the depth it holds leaves out the handler's own frame, and a raise
    // reverts that frame too.
    HandlerCall call;
    stack::mark(label->data2, handler->data1, stack::FRAME_FUNCTION);
    for (int i = 0; i < count; i++) stack::push(&args[i]);
    function::push_rest_of_frame(handler);
    interpreter::call_function(handler, object_ctx, label, kind);
    // Skipped when the handler raises; the guard's destructor then drops the frame instead.
    stack::unwind();
}

}  // namespace

Node make_handlers(Node spec1, Node spec2, int32_t index1, int32_t count1, int32_t index2, int32_t count2) {
    Node record = memory::alloc_cells(2);
    // The tail is in bytes: two cells of 16.
    memory::buffer_of(record)->tail = 32;
    // An index of -1 shifts to 0xFFFF0000, which `index_in` reads back as -1, so a record can name
    // one handler without the other.
    cell::make(record_cell(record, 0), TYPE_PAIR, 0, (uint32_t(index1) << 16) | (uint32_t(count1) & 0xFFFF), spec1);
    cell::make(record_cell(record, 1), TYPE_PAIR, 0, (uint32_t(index2) << 16) | (uint32_t(count2) & 0xFFFF), spec2);
    return record;
}

Node handlers_of(Node ctx) {
    int32_t index[2] = {field_index_of_symbol(ctx, on_change_symbol()),
                        field_index_of_symbol(ctx, on_deep_change_symbol())};
    // Zero in an object's `data3` therefore means that neither handler exists, and callers test it
    // before touching the record.
    if (index[0] < 0 && index[1] < 0) return 0;
    Node spec[2] = {0, 0};
    int32_t count[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        if (index[k] < 0) continue;
        Cell v = *context::value_at(ctx, uint32_t(index[k]));
        uint32_t t = cell::type(&v);
        // A field with a handler's name must already hold a function or routine here; any other
        // value, unset included, raises an error naming the word and the value's type.
        if (t != TYPE_FUNCTION && t != TYPE_ROUTINE) {
            Cell word = k == 0 ? *words::cells.on_change : *words::cells.on_deep_change, type;
            datatype::make_at(&type, t);
            error::fire(err::script::bad_field_set, &word, &type);
        }
        spec[k] = v.data2;
        count[k] = call_digest::locals(function::payload(&v, function::PAYLOAD_SPEC_CACHE)->data2);
    }
    return make_handlers(spec[0], spec[1], index[0], count[0], index[1], count[1]);
}

void refresh_handlers(Cell* obj) {
    // The cell and the context's own self cell must carry the same record, so both are written.
    obj->data3 = handlers_of(obj->data1);
    *context::self_cell(obj->data1) = *obj;
    // Ownership is set up only for an object with `on-deep-change*`; `on-change*` alone does not
    // need it.
    if (obj->data3 && index_in(record_cell(obj->data3, 1)) >= 0) {
        Cell owner = *obj;
        ownership::set_and_mark(&owner, &owner, none::value());
    }
}

bool deep_handler_q(const Cell* obj) { return obj->data3 && index_in(record_cell(obj->data3, 1)) >= 0; }

int32_t handler_index(const Cell* obj, int which) {
    return obj->data3 ? index_in(record_cell(obj->data3, which)) : -1;
}

void call_on_change(const Cell* obj_in, const Cell* word_in, const Cell* old_value, const Cell* new_value) {
    Cell obj = *obj_in;
    // While `make` runs a spec over a prototype, the new object still carries the prototype's
    // record, so it is `being_made` that keeps its handlers quiet.
    if (!obj.data3 || being_made(obj.data1)) return;
    Cell* rec = record_cell(obj.data3, 0);
    int32_t index = index_in(rec);
    if (index < 0) return;
    Node ctx = obj.data1;
    // The handler fields themselves are set without telling anyone.
    bool is_word = word::any_word_type(cell::type(word_in));
    // A selector that is not a word matches no field, gets -1 and so still reaches the handler.
    int32_t changed = is_word ? context::find_symbol(ctx, word_in->data2, true) : -1;
    if (changed >= 0 && (changed == index || changed == index_in(record_cell(obj.data3, 1)))) return;
    // Read from the field at each call, so a handler replaced since the record was made is the one
    // that runs.
    Cell handler = *context::value_at(ctx, uint32_t(index));
    if (cell::type(&handler) != TYPE_FUNCTION) error::fire(err::script::invalid_obj_evt, &handler);
    note_handler(rec, &handler);

    Cell args[3] = {*word_in, *old_value, *new_value};
    // The handler receives the word bound to the changed object, wherever the caller's word was
    // bound.
    if (is_word && args[0].data1 != ctx) context::bind_word(ctx, &args[0]);
    args[0].header &= ~kNewLineFlag;
    gc::Roots roots;
    // The handler may overwrite its own field, so these local copies are rooted for the length of
    // the call.
    roots.add(&obj);
    roots.add(&handler);
    run_handler(&handler, ctx, words::cells.on_change, interpreter::CALL_CHANGE, args, 3);
}

void call_on_deep_change(const Cell* owner_in, const Cell* field_word, const Cell* target, const Cell* action_word,
                         const Cell* new_value, int32_t index, int32_t part) {
    Cell owner = *owner_in;
    // No record at all is an error here, while a record without a deep handler simply returns.
    if (!owner.data3) error::fire(err::script::invalid_obj_evt, &owner);
    Cell* rec = record_cell(owner.data3, 1);
    int32_t at = index_in(rec);
    if (at < 0) return;
    Cell handler = *context::value_at(owner.data1, uint32_t(at));
    if (cell::type(&handler) != TYPE_FUNCTION) return;
    note_handler(rec, &handler);

    Cell args[7];
    args[0] = owner;
    args[1] = *field_word;
    args[2] = *target;
    args[3] = *action_word;
    // A null new value reaches the handler as none.
    args[4] = new_value ? *new_value : *none::value();
    cell::make(&args[5], TYPE_INTEGER, 0, uint32_t(index));
    cell::make(&args[6], TYPE_INTEGER, 0, uint32_t(part));
    for (Cell& a : args) a.header &= ~kNewLineFlag;
    gc::Roots roots;
    roots.add(&owner);
    roots.add(&handler);
    run_handler(&handler, owner.data1, words::cells.on_deep_change, interpreter::CALL_DEEP_CHANGE, args, 7);
}

// ---- set -----------------------------------------------------------------------

void set_from(const Cell* obj_in, const Cell* value_in, bool any, bool only, bool some) {
    Cell obj = *obj_in, value = *value_in;
    gc::Roots roots;
    roots.add(&obj);
    roots.add(&value);
    Node ctx = obj.data1;
    // Both are -1 when there is no such handler, which no field index equals.
    int32_t skip1 = handler_index(&obj, 0), skip2 = handler_index(&obj, 1);
    uint32_t n = context::word_count(ctx);
    uint32_t vt = cell::type(&value);
    // With `only`, a block or object is not spread: every field gets the whole value.
    bool from_block = !only && vt == TYPE_BLOCK;
    bool from_object = !only && object_type(vt);

    // The new value of field i, or false when the field is left alone.
    auto source_of = [&](uint32_t i, Cell* out) -> bool {
        if (from_block) {
            Cell b = value;
            // Counted again for each field, since a handler called for an earlier one may have
            // changed the block. Fields past its end get none.
            int32_t count = block::cell_count(&b);
            *out = int32_t(i) < count ? *block::cell_at(&b, b.data1 + i) : *none::value();
        } else if (from_object) {
            // Objects are matched by symbol, not position, and a field the source lacks is left
            // alone.
            int32_t at = context::find_symbol(value.data1, context::word_at(ctx, i)->data2, true);
            if (at < 0) return false;
            *out = *context::value_at(value.data1, uint32_t(at));
        } else {
            *out = value;
        }
        // For a block shorter than the object, this also leaves the remaining fields as they are.
        if (some && (from_block || from_object) && cell::type(out) == TYPE_NONE) return false;
        out->header &= ~kNewLineFlag;
        return true;
    };

    if ((from_block || from_object) && !some && !any) {
        // Nothing changes when a value is missing: the check comes first.
        int32_t available = from_block ? block::cell_count(&value) : int32_t(n);
        for (uint32_t i = 0; i < n && int32_t(i) < available; i++) {
            Cell v;
            if (!source_of(i, &v)) continue;
            if (cell::type(&v) == TYPE_UNSET) {
                Cell w = *context::word_at(ctx, i);
                error::fire(err::script::need_value, &w);
            }
        }
    }

    for (uint32_t i = 0; i < n; i++) {
        Cell v;
        if (!source_of(i, &v)) continue;
        Cell word = *context::word_at(ctx, i);
        context::word_at(ctx, i)->header |= context::kChangedFlag;
        // Fetched anew on each round, after any handler run for the previous field.
        Cell* slot = context::value_at(ctx, i);
        bool notify = obj.data3 && int32_t(i) != skip1 && int32_t(i) != skip2;
        if (!notify) {
            *slot = v;
            continue;
        }
        // Saved before the store; the handler runs after it and finds the new value already in the
        // field.
        Cell old = *slot;
        *slot = v;
        // Overwriting the header gives the handler a plain word! without the context word's flags.
        word.header = TYPE_WORD;
        call_on_change(&obj, &word, &old, &v);
    }
}

}  // namespace kov::object
