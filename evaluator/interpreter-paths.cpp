// Paths: the head word's value, then one eval-path action per element.
//
// A step answers a cell that may lie inside the parent's series or context
// (so that setting a field of an immediate inside a block writes the block's
// cell), and the walk keeps that raw pointer from one step to the next.
// Nothing between two steps reaches a safepoint, except the evaluation of a
// paren element: before it the walk notes how to find the parent again
// (the head word, a stack cell, cell k of the grandparent's series, value k
// of the grandparent object, or else a copy) and copies the grandparent to
// the stack, and after it finds the parent anew.
//
// A step may answer a value it made rather than a cell it found (a date's
// time, a pair's coordinate): such a cell lies on the stack at or above
// the top, and the walk pushes it at once so the next push cannot overwrite
// it. A set-path whose last step writes into such a made value has changed
// only the copy: `write_back` sets it into the step before, and so on up.
//
// The field sites at the end answer the commonest paths, fields of objects
// reached through words (bound to each object on the way as the general
// walk binds them), and the map
// sites the entries of a map named by a word (`m/:key`, `m/key`), without
// any of this: they take the general walk on any doubt.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/datatype.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::interpreter {

namespace {

bool is_object(uint32_t t) { return t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT; }

// The holder the head's value lives in, for change notification: the
// owner of the head word's context when that is neither the global
// context nor an object; else none.
Cell* head_holder(const Cell* head) {
    Node ctx = head->data1;
    if (!ctx || ctx == context::global()) return nullptr;
    Cell* self = context::self_cell(ctx);
    if (is_object(cell::type(self)) || cell::type(self) == TYPE_UNSET) return nullptr;
    return self;
}

// How to find the parent again after a paren ran.
enum class Refind { head, stack, series, object, copy };

struct Walk {
    Cell* parent;
    Cell* holder;  // the grandparent, or null
    Refind how = Refind::copy;
    uint32_t k = 0;
    Cell* saved = nullptr;  // the record: the parent's copy, then the grandparent's
};

void note_parent(Walk& w, const Cell* head, uint32_t index) {
    Cell* bottom = stack::g_args.bottom;
    if (!w.saved) w.saved = stack::push_slot(), stack::push_slot();
    w.saved[0] = *w.parent;
    if (w.holder) w.saved[1] = *w.holder;
    else cell::make(&w.saved[1], TYPE_UNSET);
    w.how = Refind::copy;
    if (index == 1) {
        w.how = Refind::head;
    } else if (w.parent >= bottom && w.parent < stack::g_args.top) {
        w.how = Refind::stack;
        w.k = uint32_t(w.parent - bottom);
    } else if (w.holder) {
        uint32_t t = cell::type(w.holder);
        if (series::is_block_like(t) || t == TYPE_MAP) {
            SeriesBuffer* b = memory::buffer_of(w.holder->data2);
            auto* first = reinterpret_cast<Cell*>(b->head_ptr());
            if (w.parent >= first && w.parent < first + b->used() / 16) {
                w.how = Refind::series;
                w.k = uint32_t(w.parent - first);
            }
        } else if (is_object(t) && !context::on_stack(w.holder->data1)) {
            Cell* first = context::value_at(w.holder->data1, 0);
            uint32_t n = context::word_count(w.holder->data1);
            if (first && w.parent >= first && w.parent < first + n) {
                w.how = Refind::object;
                w.k = uint32_t(w.parent - first);
            }
        }
    }
    (void)head;
}

void refind_parent(Walk& w, const Cell* head) {
    w.holder = cell::type(&w.saved[1]) == TYPE_UNSET ? nullptr : &w.saved[1];
    w.parent = &w.saved[0];
    switch (w.how) {
        case Refind::head: {
            Cell h = *head;
            w.parent = word::get_value(&h);
            w.holder = head_holder(&h);
            break;
        }
        case Refind::stack: w.parent = stack::g_args.bottom + w.k; break;
        case Refind::series: {
            SeriesBuffer* b = memory::buffer_of(w.holder->data2);
            if (w.k < b->used() / 16) w.parent = reinterpret_cast<Cell*>(b->head_ptr()) + w.k;
            break;
        }
        case Refind::object: {
            Cell* v = context::value_at(w.holder->data1, w.k);
            if (v && w.k < context::word_count(w.holder->data1)) w.parent = v;
            break;
        }
        case Refind::copy: break;
    }
}

[[noreturn]] void bad_path_type(const Cell* path, uint32_t index, const Cell* parent, const Cell* element) {
    Cell p = *path, type;
    datatype::make_at(&type, cell::type(parent));
    // The path shown as far as the element that failed.
    Cell* prefix = block::clone(&p, false, false);
    block::truncate_at(prefix, index + 1);
    Cell shown = *prefix;
    cell::set_type(&shown, TYPE_PATH);
    error::fire(err::script::bad_path_type, &p, &type, &shown);
    (void)element;
}

using PathStep = ActionSig<ACT_EVAL_PATH>::type;

PathStep step_of(const Cell* path, uint32_t index, const Cell* parent, const Cell* element) {
    auto fn = reinterpret_cast<PathStep>(datatype::slot(cell::type(parent), ACT_EVAL_PATH));
    if (!fn) bad_path_type(path, index, parent, element);
    return fn;
}

// Whether a set at step `index` (the path's element `index` being its last)
// tells the grandparent: an object with change handlers or a series, for
// a path of three elements or more.
bool notifies(const Cell* holder, uint32_t index) {
    if (index < 2 || !holder) return false;
    uint32_t gt = cell::type(holder);
    return (is_object(gt) && holder->data3) || series::is_series(gt);
}

// Whether a cell is one of the walk's own: on the stack, at or above where
// the walk began.
bool walks_own(const Cell* c, const Cell* start) { return c >= start && c < stack::g_args.end; }

// The stack cell a step answered when it made its value (it lies at or
// above the top): pushed, so it stays put; any other cell as it is.
Cell* kept(Cell* reached) {
    if (reached >= stack::g_args.top && reached < stack::g_args.end) return stack::push(reached);
    return reached;
}

// After a set-path's last step wrote into a value that an earlier step made
// (`made`, now holding the new value): sets it back as the value of step
// `count - 2`, with get? on, which marks a write-back. The path is read
// again from its head with the keys and elements the walk kept
// (`kept_steps`: key then element, two cells a step), so no paren runs
// twice; and the write goes on up while the cell set into was itself made
// by a step and changed.
void write_back(const Cell* path, const Cell* head, const Cell* kept_steps, uint32_t count, const Cell* start,
                const Cell* made, bool case_) {
    Cell changed = *made;
    Cell* mark = stack::g_args.top;
    for (uint32_t j = count - 2; j >= 1; j--) {
        stack::g_args.top = mark;
        Cell* value = stack::push(&changed);
        Cell h = *head;
        Cell* parent = word::get_value(&h);
        Cell* holder = head_holder(&h);
        Cell previous = h;
        for (uint32_t i = 1; i < j; i++) {
            Cell* key = const_cast<Cell*>(&kept_steps[2 * i]);
            Cell* reached = kept(step_of(path, i, parent, key)(parent, key, nullptr, const_cast<Cell*>(path), holder,
                                                              &previous, int(i), case_, false, false, false));
            holder = parent;
            parent = reached;
            previous = kept_steps[2 * i + 1];
        }
        Cell* key = const_cast<Cell*>(&kept_steps[2 * j]);
        const Cell old = *parent;
        step_of(path, j, parent, key)(parent, key, value, const_cast<Cell*>(path), holder, &previous, int(j), case_,
                                      true, true, notifies(holder, j));
        if (!walks_own(parent, start) || std::memcmp(&old, parent, sizeof(Cell)) == 0) break;
        changed = *parent;
    }
    stack::g_args.top = mark;
}

}  // namespace

Status eval_path(const Cell* path_in, Cursor& at, PathMode mode, Cell* value, bool case_) {
    Cell* start = stack::g_args.top;
    const Cell path = *path_in;  // the caller holds the path on the stack
    int32_t count = block::cell_count(&path);
    if (count <= 0) error::fire(err::script::empty_path);
    Cell head = *block::cell_at(&path, path.data1);
    if (cell::type(&head) != TYPE_WORD) error::fire(err::script::word_first, &path);

    Cell* head_value = word::get_value(&head);
    uint32_t ht = cell::type(head_value);
    if (callable_type(ht)) {
        if (mode == PathMode::set) error::fire(err::script::invalid_path_set, &path);
        if (mode == PathMode::get) error::fire(err::script::invalid_path_get, &path);
        Cell callee = *head_value;
        CallPath refinements{path_in, 0};
        if (ht == TYPE_FUNCTION) return call_function_path(&callee, at, &head, &refinements);
        return call(&callee, at, &head, path_in, &refinements, nullptr);
    }
    if (ht == TYPE_UNSET) error::fire(err::script::unset_path, &path, &head);

    Walk w{head_value, head_holder(&head)};
    Cell previous = head;
    bool get = mode == PathMode::get, set = mode == PathMode::set;
    // A set through three elements or more keeps each step's key and
    // element for `write_back`.
    Cell* kept_steps = nullptr;
    if (set && count >= 3) {
        kept_steps = stack::g_args.top;
        for (int32_t i = 0; i < 2 * count; i++) cell::make(stack::push_slot(), TYPE_UNSET);
    }
    for (uint32_t i = 1; i < uint32_t(count); i++) {
        Cell* element = block::cell_at(path_in, path.data1 + i);
        Cell* key = element;
        switch (cell::type(element)) {
            case TYPE_GET_WORD: {
                Cell g = *element;
                key = stack::push(word::get_value(&g));
                break;
            }
            case TYPE_PAREN: {
                note_parent(w, &head, i);
                Cell paren = *element;
                key = stack::push(&paren);
                if (Status s = eval_block(&paren, false)) return s;
                *key = *(stack::g_args.top - 1);
                stack::g_args.top = key + 1;
                refind_parent(w, &head);
                element = block::cell_at(path_in, path.data1 + i);
                break;
            }
            default: break;
        }
        if (cell::type(key) == TYPE_UNSET) {
            Cell e = *element;
            error::fire(err::script::invalid_path, &path, &e);
        }
        bool last = i + 1 == uint32_t(count);
        bool notify = set && last && notifies(w.holder, i);
        PathStep fn = step_of(&path, i, w.parent, element);
        if (kept_steps) {
            kept_steps[2 * i] = *key;
            kept_steps[2 * i + 1] = *element;
        }
        bool made = kept_steps && last && walks_own(w.parent, start);
        Cell old;
        if (made) old = *w.parent;
        Cell* reached = fn(w.parent, key, set && last ? value : nullptr, const_cast<Cell*>(path_in), w.holder,
                           &previous, int(i), case_, get, last, notify);
        if (made && std::memcmp(&old, w.parent, sizeof(Cell)) != 0) {
            write_back(path_in, &head, kept_steps, uint32_t(count), start, w.parent, case_);
        }
        // The step may have run language code (a change handler, an
        // accessor) that collected and moved the path's block.
        element = block::cell_at(path_in, path.data1 + i);
        reached = kept(reached);
        if (!get && !set && callable_type(cell::type(reached))) {
            // A function reached on the way is called as a method of its
            // parent, with the rest of the path as its refinements.
            Cell callee = *reached;
            Cell name = *element;
            CallPath refinements{path_in, i};
            stack::g_args.top = start;
            Status s = call(&callee, at, &name, path_in, &refinements, nullptr);
            return s;
        }
        w.holder = w.parent;
        w.parent = reached;
        previous = *element;
    }
    if (set) {
        stack::g_args.top = start;
        return STATUS_OK;
    }
    Cell result = *w.parent;
    stack::g_args.top = start;
    stack::push(&result);
    return STATUS_OK;
}

// ---- Field sites ------------------------------------------------------------

namespace {

// The longest field chain the field sites walk (`a/b/c/d`); a longer path
// takes the general walk.
constexpr uint32_t kFieldChain = 4;

// Whether a path's head is an object's `self`: a word left unresolved in
// the object's context, whose value is the object (word::value_in).
inline bool self_head(const Cell* head) {
    return cell::type(head) == TYPE_WORD && head->data3 == word::kUnresolved && head->data1 &&
           head->data2 == words::sym.self && cell::type(context::self_cell(head->data1)) == TYPE_OBJECT;
}

// What the general walk reads for a path's head word: its value, or for
// an object's `self` the object itself, as the word's evaluation gives it.
inline const Cell* head_value(const Cell* head) {
    if (const Cell* v = word_value(head)) [[likely]] return v;
    return self_head(head) ? context::self_cell(head->data1) : nullptr;
}

// The elements of a path value and how many there are, when it has from 2
// to kFieldChain elements and a word! head; else null.
const Cell* field_chain(const Cell* path, uint32_t& count) {
    SeriesBuffer* b = memory::buffer_of(path->data2);
    uint32_t used = uint32_t(b->used() / 16);
    count = used - path->data1;  // a path past its tail wraps and is refused
    if (count - 2 > kFieldChain - 2) return nullptr;
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr()) + path->data1;
    return cell::type(cells) == TYPE_WORD ? cells : nullptr;
}

// Whether the element already names a field of the object `obj`: a word!
// bound to the object's context by an earlier walk or by the object's
// making, so the object's eval-path action would not look it up.
inline bool names_field(const Cell* obj, const Cell* e) {
    return cell::type(e) == TYPE_WORD && e->data1 == obj->data1 && e->data3 != word::kUnresolved;
}

// Field `e` of the object `obj` as the object's eval-path action reads it
// when the element names the field: null when the action would look the
// word up, or answer a missing field.
inline Cell* bound_field(const Cell* obj, const Cell* e) {
    if (!names_field(obj, e)) return nullptr;
    Cell* v = context::value_at_or_null(obj->data1, e->data3);
    return v && cell::type(v) != TYPE_UNSET ? v : nullptr;
}

// Binds the element to the field of the object `obj` it names, as the
// object's eval-path action binds it before it reads or sets the field: a
// word found by its symbol in any case. An object made anew by the same
// code at every call (a function's argument, a loop's item) so costs one
// look-up, where the general walk would run. The field's index, or -1 when
// the action would do anything else: another kind of element, a missing
// word, or the global context, whose library entries the action reads its
// own way.
int32_t bind_to_field(const Cell* obj, const Cell* e) {
    if (names_field(obj, e)) return int32_t(e->data3);
    Node ctx = obj->data1;
    if (cell::type(e) != TYPE_WORD || ctx == g_global_context) return -1;
    if (e->data1 == ctx && e->data2 == words::sym.self) return -1;  // the action's own test
    int32_t found = context::find_symbol_near(ctx, e->data2, e->data3);
    if (found < 0) return -1;
    Cell* element = const_cast<Cell*>(e);
    element->data1 = ctx;
    element->data3 = uint32_t(found);
    return found;
}

// Field `e` of the object `obj` as the object's eval-path action reads it,
// the element bound to it first: null when the action would answer a
// missing field or look further (see bind_to_field).
inline Cell* named_field(const Cell* obj, const Cell* e) {
    if (Cell* v = bound_field(obj, e)) [[likely]] return v;
    if (bind_to_field(obj, e) < 0) return nullptr;
    return bound_field(obj, e);
}

// The object the elements before the last one reach, every step a field
// that holds an object!; else null.
const Cell* field_parent(const Cell* cells, uint32_t count) {
    const Cell* v = head_value(cells);
    if (!v || cell::type(v) != TYPE_OBJECT) return nullptr;
    for (uint32_t i = 1; i + 1 < count; i++) {
        v = named_field(v, cells + i);
        if (!v || cell::type(v) != TYPE_OBJECT) return nullptr;
    }
    return v;
}

// Whether the general walk stays within the made cells of the argument
// stack: it pushes the path, for a set of three elements or more two cells
// an element, and the result; so its overflow point is kept.
inline bool walk_room(uint32_t count) { return stack::g_args.end - stack::g_args.top > ptrdiff_t(2 * count + 2); }

// Whether a context record is an object's own context (not a function's
// on the stack).
inline bool object_context(const Cell* record) {
    return (record->header & (context::kOnStackFlag | context::kKindMask)) == context::KIND_OBJECT << context::kKindShift;
}

// The value cell and the word cell (which takes the changed mark) of word
// `index` of the object context `ctx`; false when it has no such value.
bool field_cells(Node ctx, uint32_t index, FieldCells& cells) {
    cells.slot = context::value_at_or_null(ctx, index);
    if (!cells.slot) return false;
    cells.word = context::word_at(ctx, index);
    return true;
}

// Stores `value` with the changed mark word::set_value_in gives a field
// set without notice.
inline void store_field(const FieldCells& cells, const Cell* value) {
    cells.word->header |= context::kChangedFlag;
    *cells.slot = *value;
}

// The cells a set of the path's last field writes, when the elements
// before it reach an object with no change handler record that the last
// element names a field of. Kept out of line: the map sets that share
// field_write with it would pay for its registers at every call.
[[gnu::noinline]] bool object_target(const Cell* cells, uint32_t count, FieldCells& target) {
    const Cell* obj = field_parent(cells, count);
    // An object with a change handler record takes the general set, which
    // calls them.
    if (!obj || obj->data3 || !walk_room(count)) return false;
    const Cell* e = cells + count - 1;
    if (bind_to_field(obj, e) < 0) return false;
    Node ctx = obj->data1;
    return object_context(context::cell_of(ctx)) && field_cells(ctx, e->data3, target);
}

// The key a map site's element gives, as the general walk takes it: a
// get-word's value, or the word itself; null for any other element, an
// unresolved get-word, and a key of a type no map holds (the walk then
// raises or answers none). In line: every map site's read and set asks it.
[[gnu::always_inline]] inline const Cell* map_key(const Cell* element) {
    const Cell* key = element;
    if (cell::type(element) == TYPE_GET_WORD) key = word_value(element);
    else if (cell::type(element) != TYPE_WORD) return nullptr;
    return key && map::valid_key_type(cell::type(key)) ? key : nullptr;
}

}  // namespace

const Cell* map_entry(const Cell* map, const Cell* element) {
    const Cell* key = map_key(element);
    if (!key) return nullptr;
    Cell* v = map::value_of(map, key);
    if (!v) return none::value();
    // The general walk calls a function it reaches as a method; an unset
    // value is left to it as well.
    uint32_t t = cell::type(v);
    return callable_type(t) || t == TYPE_UNSET ? nullptr : v;
}

const Cell* field_read(const Cell* path, uint32_t& method) {
    uint32_t count;
    const Cell* cells = field_chain(path, count);
    if (!cells) return nullptr;
    const Cell* v = head_value(cells);
    if (!v) return nullptr;
    if (cell::type(v) == TYPE_MAP && count == 2) {
        method = 0;
        return walk_room(count) ? map_entry(v, cells + 1) : nullptr;
    }
    if (cell::type(v) != TYPE_OBJECT) return nullptr;
    method = 0;
    for (uint32_t i = 1; i < count; i++) {
        if (cell::type(v) != TYPE_OBJECT) return nullptr;
        v = named_field(v, cells + i);
        if (!v) return nullptr;
        // The general walk calls a function reached on the way as a method,
        // with the rest of the path as its refinements.
        if (callable_type(cell::type(v))) {
            if (cell::type(v) != TYPE_FUNCTION) return nullptr;
            method = i;
            return v;
        }
    }
    return walk_room(count) ? v : nullptr;
}

const Cell* path_head_value(const Cell* head) { return head_value(head); }

Status field_method(const Cell* path, const Cell* method, uint32_t index, Cursor& at) {
    Cell callee = *method;
    Cell* p = stack::push(path);  // the path stays rooted while the call runs
    Cell name = *block::cell_at(p, p->data1 + index);
    CallPath refinements{p, index};
    Status s = call_function_path(&callee, at, &name, &refinements);
    at.sync();
    if (s) return s;
    *p = *(stack::g_args.top - 1);
    stack::g_args.top = p + 1;
    return STATUS_OK;
}

bool field_write(const Cell* path, const Cell* value) {
    uint32_t count;
    const Cell* cells = field_chain(path, count);
    if (!cells || cell::type(value) == TYPE_UNSET) return false;
    if (count == 2) {
        // A map's entry that exists already: its value is replaced in place,
        // as the general set does; a new key takes the general set.
        const Cell* m = word_value(cells);
        if (m && cell::type(m) == TYPE_MAP) {
            const Cell* key = map_key(cells + 1);
            return key && walk_room(count) && map::set_existing(const_cast<Cell*>(m), key, value);
        }
    }
    FieldCells target;
    if (!object_target(cells, count, target)) return false;
    store_field(target, value);
    return true;
}

Cell* map_entry_cell(const Cell* path) {
    uint32_t count;
    const Cell* cells = field_chain(path, count);
    if (!cells || count != 2) return nullptr;
    auto kept = [](const Cell* w) {
        return w->data1 && w->data3 != word::kUnresolved &&
               (w->data1 == g_global_context || !context::on_stack(w->data1));
    };
    if (!kept(cells) || (cell::type(cells + 1) == TYPE_GET_WORD && !kept(cells + 1))) return nullptr;
    const Cell* m = word_value(cells);
    if (!m || cell::type(m) != TYPE_MAP || !walk_room(count)) return nullptr;
    const Cell* key = map_key(cells + 1);
    return key ? map::value_of(m, key) : nullptr;
}

bool field_word_cells(const Cell* word, FieldCells& target) {
    Node ctx = word->data1;
    if (!ctx || word->data3 == word::kUnresolved) return false;
    const Cell* record = context::cell_of(ctx);
    if (!object_context(record)) return false;
    // An owning object with a change handler record is told: the general
    // set calls it.
    const Cell* owner = record + 1;
    if ((record->header & context::kSelfFlag) && cell::type(owner) == TYPE_OBJECT && owner->data3) return false;
    return field_cells(ctx, word->data3, target);
}

namespace {

// The head word's value cell when it holds while the layout epoch does: a
// word of the global context or of an object, or an object's `self`.
const Cell* kept_head(const Cell* head) {
    Node ctx = head->data1;
    if (self_head(head)) return context::self_cell(ctx);
    if (!ctx || head->data3 == word::kUnresolved) return nullptr;
    if (ctx == g_global_context) return global_value(head);
    if (context::on_stack(ctx)) return nullptr;
    return context::value_at_or_null(ctx, head->data3);
}

// Keeps the chain of the path's fields that the field site has just
// followed (`method` its answer), with the last field's word cell for a
// write. A path whose head word is of a function's context or holds no
// object (a map) keeps none from then on: it goes to the field site at
// once.
void keep_chain(const Cell* path, FieldChain& c, uint32_t method, bool write) {
    c.epoch = 0;
    uint32_t count;
    const Cell* cells = field_chain(path, count);
    if (!cells) return;
    const Cell* v = kept_head(cells);
    if (!v || cell::type(v) != TYPE_OBJECT) {
        c.unkept = true;
        return;
    }
    uint32_t steps = method ? method : count - 1;
    if (steps > FieldChain::kSteps) return;
    const SeriesBuffer* b = memory::buffer_of(path->data2);
    c.buffer = b;
    c.head = b->head;
    c.tail = b->tail;
    c.cells = cells;
    c.steps = steps;
    c.method = method;
    c.value = v;
    c.head_ctx = cells->data1;
    c.head_index = cells->data3;
    for (uint32_t i = 1; i <= steps; i++) {
        if (!names_field(v, cells + i)) return;
        Node ctx = v->data1;
        Cell* slot = context::value_at(ctx, cells[i].data3);
        if (!slot) return;
        c.ctx[i] = ctx;
        c.index[i] = cells[i].data3;
        c.slot[i] = slot;
        v = slot;
    }
    c.word = write ? context::word_at(c.ctx[steps], c.index[steps]) : nullptr;
    if (memory::detail::g_layout_epoch) c.epoch = memory::detail::g_layout_epoch;
}

}  // namespace

const Cell* chain_read_slow(const Cell* path, FieldChain& c, uint32_t& method) {
    if (c.unkept) return shape_load(path, c, method);
    const Cell* v = field_read(path, method);
    if (v) keep_chain(path, c, method, false);
    return v;
}

const Cell* self_method(const Cell* path, uint32_t& method) {
    uint32_t count;
    const Cell* cells = field_chain(path, count);
    if (!cells || !self_head(cells) || series::library_q(path)) return nullptr;
    const Cell* v = context::self_cell(cells->data1);
    for (uint32_t i = 1; i < count; i++) {
        if (cell::type(v) != TYPE_OBJECT || cell::type(cells + i) != TYPE_WORD) return nullptr;
        // The object's path action binds the element to the field its
        // symbol names, then reads the field.
        Node ctx = v->data1;
        Cell* e = const_cast<Cell*>(cells + i);
        if (e->data1 != ctx || e->data3 == word::kUnresolved) {
            int32_t found = context::find_symbol_near(ctx, e->data2, e->data3);
            if (found < 0) return nullptr;
            e->data1 = ctx;
            e->data3 = uint32_t(found);
        }
        v = context::value_at(ctx, e->data3);
        if (!v || cell::type(v) == TYPE_UNSET) return nullptr;
        if (callable_type(cell::type(v))) {
            if (cell::type(v) != TYPE_FUNCTION) return nullptr;
            method = i;
            return v;
        }
    }
    return nullptr;
}

const Cell* chain_method_slow(const Cell* path, FieldChain& c, uint32_t& method) {
    const Cell* v = chain_read_slow(path, c, method);
    if (v) return v;
    v = self_method(path, method);
    if (v) keep_chain(path, c, method, false);
    return v;
}

bool chain_store_slow(const Cell* path, FieldChain& c, const Cell* value) {
    if (c.unkept) return shape_store(path, c, value);
    if (!field_write(path, value)) return false;
    keep_chain(path, c, 0, true);
    return true;
}

bool field_set_word(const Cell* word, const Cell* value) {
    FieldCells target;
    if (!field_word_cells(word, target)) return false;
    store_field(target, value);
    return true;
}

}  // namespace kov::interpreter
