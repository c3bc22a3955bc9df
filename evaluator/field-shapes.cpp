// Field sites through a shape: the fields a path whose head is a
// function's word named last, by the layout of each object on the way
// (FieldShape, interpreter-internal.h). A hit answers what the field site
// (interpreter-paths.cpp) would, binding each element to the object it
// selects from as that site does; anything else is left to it.
#include "datatypes/context-layout.h"
#include "datatypes/context.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "runtime/hashtable.h"
#include "runtime/words.h"

namespace kov::interpreter {

namespace {

// The path's elements when it has `count` of them, a word! head first;
// else null.
inline Cell* path_cells(const Cell* path, uint32_t count) {
    SeriesBuffer* b = memory::buffer_of(path->data2);
    if (b->used() / 16 != uint64_t(path->data1) + count) return nullptr;
    Cell* cells = reinterpret_cast<Cell*>(b->head_ptr()) + path->data1;
    return cell::type(cells) == TYPE_WORD ? cells : nullptr;
}

// word_value for a head that is most often the running function's word.
inline const Cell* head_value(const Cell* head) {
    if (const Cell* v = running_cell(head)) return v;
    return word_value(head);
}

// The value cell of the field element i names in the object `v`, when the
// shape holds for it: `v` an object of the layout kept, the element the
// word kept. The element is bound to the field then, as the field site
// binds it. A read takes no unset! field (the field site's general walk
// raises there).
inline Cell* shape_field(const Cell* v, Cell* e, const FieldShape& s, uint32_t i, bool write) {
    if (cell::type(v) != TYPE_OBJECT) return nullptr;
    Node ctx = v->data1;
    const Cell* record = context::cell_of(ctx);
    if (context::known_layout(record) != s.layout[i]) return nullptr;
    uint32_t n = s.index[i];
    if (cell::type(e) != TYPE_WORD || e->data2 != s.symbol[i]) return nullptr;
    // An element bound to this object names its field already; under a
    // layout whose spellings are unique that is field n.
    if (e->data1 == ctx && e->data3 != n && e->data3 != word::kUnresolved) return nullptr;
    SeriesBuffer* values = memory::buffer_of(record->data2);
    if (n >= values->used() / 16) return nullptr;
    Cell* slot = reinterpret_cast<Cell*>(values->head_ptr()) + n;
    e->data1 = ctx;
    e->data3 = n;
    return write || cell::type(slot) != TYPE_UNSET ? slot : nullptr;
}


}  // namespace

const Cell* shape_read(const Cell* path, const FieldShape& s) {
    if (!s.count) return nullptr;
    Cell* e = path_cells(path, s.count);
    if (!e) return nullptr;
    const Cell* v = head_value(e);
    if (!v) return nullptr;
    for (uint32_t i = 1; i < s.count; i++) {
        v = shape_field(v, e + i, s, i, false);
        // A function on the way is a method: the field site calls it.
        if (!v || callable_type(cell::type(v))) return nullptr;
    }
    return field_walk_room(s.count) ? v : nullptr;
}

bool shape_write(const Cell* path, const FieldShape& s, const Cell* value) {
    if (!s.count || cell::type(value) == TYPE_UNSET) return false;
    Cell* e = path_cells(path, s.count);
    if (!e) return false;
    const Cell* v = head_value(e);
    uint32_t last = s.count - 1;
    for (uint32_t i = 1; v && i < last; i++) v = shape_field(v, e + i, s, i, false);
    // An object with a change handler record takes the general set, which
    // calls them.
    if (!v || cell::type(v) != TYPE_OBJECT || v->data3 || !field_walk_room(s.count)) return false;
    Cell* slot = shape_field(v, e + last, s, last, true);
    if (!slot) return false;
    SeriesBuffer* words = memory::buffer_of(context::words_block(v->data1));
    Cell* word = reinterpret_cast<Cell*>(words->head_ptr()) + s.index[last];
    word->header |= context::kChangedFlag;
    *slot = *value;
    return true;
}

// Keeps, after the field site's answer, the fields its walk found, or
// none: the walk binds every element it reads through.
static void shape_keep(const Cell* path, FieldShape& s) {
    s.count = 0;
    SeriesBuffer* b = memory::buffer_of(path->data2);
    uint32_t count = uint32_t(b->used() / 16) - path->data1;
    if (count - 2 > FieldShape::kSteps - 1) return;
    const Cell* e = reinterpret_cast<const Cell*>(b->head_ptr()) + path->data1;
    if (cell::type(e) != TYPE_WORD) return;
    const Cell* v = word_value(e);
    for (uint32_t i = 1; i < count; i++) {
        if (!v || cell::type(v) != TYPE_OBJECT) return;
        Node ctx = v->data1;
        const Cell* element = e + i;
        // The field site has just bound each element it read through; the
        // object's own `self` it reads its own way.
        if (cell::type(element) != TYPE_WORD || element->data1 != ctx || element->data3 == word::kUnresolved ||
            element->data2 == words::sym.self) {
            return;
        }
        uint32_t layout = context::layout(ctx);
        if (!layout) return;
        s.layout[i] = layout;
        s.symbol[i] = element->data2;
        s.index[i] = element->data3;
        v = context::value_at_or_null(ctx, element->data3);
    }
    s.count = count;
}

// Whether an object on the path's way had not been asked for its layout
// yet (one made since) and has the shape's now: objects made alike then
// hit from their first use. Kept apart, so that the shape's own walk calls
// nothing.
static bool layouts_learnt(const Cell* path, const FieldShape& s) {
    SeriesBuffer* b = memory::buffer_of(path->data2);
    if (b->used() / 16 != uint64_t(path->data1) + s.count) return false;
    const Cell* e = reinterpret_cast<const Cell*>(b->head_ptr()) + path->data1;
    if (cell::type(e) != TYPE_WORD) return false;
    const Cell* v = word_value(e);
    bool learnt = false;
    for (uint32_t i = 1; i < s.count && v && cell::type(v) == TYPE_OBJECT; i++) {
        Node ctx = v->data1;
        if (!context::known_layout(context::cell_of(ctx))) {
            if (context::layout(ctx) != s.layout[i]) return false;
            learnt = true;
        }
        if (cell::type(e + i) != TYPE_WORD) return false;
        v = context::value_at_or_null(ctx, s.index[i]);
    }
    return learnt;
}

const Cell* shape_load_slow(const Cell* path, FieldChain& c, uint32_t& method) {
    c.shape.misses++;
    if (c.shape.count && layouts_learnt(path, c.shape)) {
        if (const Cell* v = shape_read(path, c.shape)) {
            method = 0;
            return v;
        }
    }
    const Cell* v = field_read(path, method);
    if (v && !method) shape_keep(path, c.shape);
    return v;
}

bool shape_store_slow(const Cell* path, FieldChain& c, const Cell* value) {
    c.shape.misses++;
    if (c.shape.count && layouts_learnt(path, c.shape) && shape_write(path, c.shape, value)) return true;
    if (!field_write(path, value)) return false;
    shape_keep(path, c.shape);
    return true;
}

}  // namespace kov::interpreter
