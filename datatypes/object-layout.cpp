// The records `make` keeps of spec blocks: see object-layout.h.
#include "datatypes/object-layout.h"

#include <cstring>

#include "datatypes/context-layout.h"
#include "datatypes/context.h"
#include "runtime/memory.h"
#include "runtime/words.h"

namespace kov::object_layout {

namespace {

// A few records, chosen by the block's node and head: a program makes its
// objects from a handful of blocks at a time.
constexpr uint32_t kRecords = 64;
// Each block has a single slot, and a later block that falls on it takes it over. The loser only
// goes back to the general path.
Layout g_records[kRecords];
const bool* g_switch = nullptr;

// Until `follow_switch` gives a pointer, records are in use.
bool switched_off() { return g_switch && !*g_switch; }

Layout& record_for(Node series, uint32_t head) {
    uint32_t h = (series * 0x9E3779B1u) ^ (head * 0x85EBCA6Bu);
    // The mask works only while `kRecords` is a power of two.
    return g_records[(h >> 16) & (kRecords - 1)];
}

bool is_word(uint32_t type) { return type >= TYPE_WORD && type <= TYPE_REFINEMENT; }

// The types a binding walk descends into.
bool descended(uint32_t type) {
    return type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH || (type >= TYPE_PATH && type <= TYPE_GET_PATH);
}

const Cell* cells_from_head(const Cell* spec, uint32_t* count) {
    SeriesBuffer* b = memory::buffer_of(spec->data2);
    uint32_t total = b->used() / 16;
    // A head past the tail is clamped so that the count cannot wrap: head 7 in a block of 5 cells
    // gives a count of 0.
    uint32_t head = spec->data1 < total ? spec->data1 : total;
    *count = total - head;
    return reinterpret_cast<const Cell*>(b->head_ptr()) + head;
}

}  // namespace

const Layout* find(const Cell* spec) {
    Node series = spec->data2;
    if (!series || switched_off()) return nullptr;
    const Layout& r = record_for(series, spec->data1);
    if (r.series != series || r.head != spec->data1) return nullptr;
    uint32_t n;
    const Cell* c = cells_from_head(spec, &n);
    if (n != r.cells) return nullptr;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t t = cell::type(c + i);
        // Values of other cells are not compared, so a block edited from `[x: 1]` to `[x: 2]`
        // still matches.
        if (t != r.types[i] || (is_word(t) && c[i].data2 != r.symbols[i])) return nullptr;
    }
    return &r;
}

void note(const Cell* spec, Node ctx) {
    Node series = spec->data2;
    if (!series || switched_off()) return;
    Layout& r = record_for(series, spec->data1);
    // Freed first and claimed again by the last line, so leaving early for a block that is too
    // large never leaves a half-filled record to be found.
    r.series = 0;
    uint32_t n;
    const Cell* c = cells_from_head(spec, &n);
    uint32_t fields = context::word_count(ctx);
    if (n > kMaxCells || fields > kMaxFields) return;
    r.flat = true;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t t = cell::type(c + i);
        r.types[i] = uint8_t(t);
        r.symbols[i] = is_word(t) ? c[i].data2 : 0;
        // Reads the binding the general walk has just written into the cells, so the block must be
        // bound to `ctx` before this runs.
        r.bound[i] = is_word(t) && c[i].data1 == ctx ? c[i].data3 : kLeftAlone;
        if (descended(t)) r.flat = false;
    }
    for (uint32_t i = 0; i < fields; i++) r.field_symbols[i] = context::word_at(ctx, i)->data2;
    r.handlers = context::find_symbol(ctx, words::cells.on_change->data2, true) >= 0 ||
                 context::find_symbol(ctx, words::cells.on_deep_change->data2, true) >= 0;
    r.shape = context::layout(ctx);
    r.fields = fields;
    r.cells = n;
    r.head = spec->data1;
    r.series = series;
}

Node make_context(const Layout& layout) {
    Node ctx = context::create_with_words(layout.field_symbols, layout.fields, true, context::KIND_OBJECT);
    context::cell_of(ctx)->data3 = layout.shape;
    return ctx;
}

void bind(const Layout& layout, Node ctx, const Cell* spec) {
    if (!layout.flat) {
        Cell block = *spec;
        context::bind_block(&block, ctx, true);
        return;
    }
    SeriesBuffer* b = memory::buffer_of(spec->data2);
    memory::note_write(b);  // the binding writes the block, as bind_block's walk does
    uint32_t n;
    Cell* c = const_cast<Cell*>(cells_from_head(spec, &n));
    for (uint32_t i = 0; i < n; i++) {
        // Such cells keep whatever binding they have, as the walk left them when the record was
        // made.
        if (layout.bound[i] == kLeftAlone) continue;
        c[i].data1 = ctx;
        c[i].data3 = layout.bound[i];
    }
}

// Keeps the pointer, not the value, so turning the switch takes effect at the next `find` or
// `note`.
void follow_switch(const bool* on) { g_switch = on; }

// The switch stays as start-up pointed it: runtimes of one process share it.
void init() { std::memset(g_records, 0, sizeof g_records); }

}  // namespace kov::object_layout
