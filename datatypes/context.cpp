// Contexts: creation, look-up, adding words and binding blocks. The word
// tables are kind-2 tables of the hash-table engine.
#include "datatypes/context.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context-layout.h"
#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/types.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"
#include "runtime/root.h"
#include "runtime/words.h"

namespace kov::context {

namespace detail {
Node g_global = 0;
}
using detail::g_global;

namespace {

inline Cell* cells_of(Node node) { return reinterpret_cast<Cell*>(memory::buffer_of(node)->head_ptr()); }
inline Node table_of(Node ctx) { return cell_of(ctx)->data1; }
inline bool few_words(Node ctx) { return (cell_of(ctx)->header & kFewWordsFlag) != 0; }
inline bool owns_values(Node ctx) { return !(cell_of(ctx)->header & kOnStackFlag); }

bool is_word(uint32_t type) { return type >= TYPE_WORD && type <= TYPE_REFINEMENT; }

// The value index behind a position of the words block.
int32_t index_at(Node ctx, int32_t position) {
    return position < 0 ? -1 : int32_t(word_at(ctx, uint32_t(position))->data3);
}

void append_value(Node ctx, const Cell* value) {
    Cell v = *value;  // the value may live in the block about to grow
    Cell* c = series::alloc_tail(memory::buffer_of(cell_of(ctx)->data2));
    *c = v;
}

// The position of the symbol's word in the context's words (any_case: by
// canonical id), or -1. With `add`, a missing word is appended (bound to
// the context, its position in *position) and -1 answered, as
// hashtable::find_context_symbol does for a context with a table; the word
// past kFewWords gives the context its table.
int32_t look_up(Node ctx, uint32_t symbol, bool any_case, bool add, int32_t* position) {
    if (!few_words(ctx)) return hashtable::find_context_symbol(table_of(ctx), symbol, any_case, add ? ctx : 0, position);
    Node words = table_of(ctx);
    SeriesBuffer* b = memory::buffer_of(words);
    uint32_t n = b->used() / 16;
    int32_t found = hashtable::find_in_words(reinterpret_cast<const Cell*>(b->head_ptr()), n, symbol, any_case);
    if (found >= 0 && position) *position = found;
    if (found >= 0 || !add) return found;
    if (n >= kFewWords) {
        Node table = hashtable::table_over_words(words, int32_t(n) + 1);
        Cell* c = cell_of(ctx);
        c->data1 = table;
        c->header &= ~kFewWordsFlag;
        return hashtable::find_context_symbol(table, symbol, any_case, ctx, position);
    }
    Cell* w = series::alloc_tail(b);
    cell::make(w, TYPE_WORD, ctx, symbol, n);
    if (position) *position = int32_t(n);
    return -1;
}

// Appends a word known to be missing (exactly, or in any case when
// any_case); answers its value index. A case variant added to the global
// context takes the value index of the spelling already there.
int32_t add_word(Node ctx, uint32_t symbol, bool any_case) {
    int32_t variant = -1;
    if (!any_case && kind(ctx) == KIND_GLOBAL) {
        variant = index_at(ctx, hashtable::find_context_symbol(table_of(ctx), symbol, true, 0, nullptr));
    }
    int32_t position = -1;
    look_up(ctx, symbol, false, true, &position);
    forget_layout(ctx);
    if (variant >= 0) word_at(ctx, uint32_t(position))->data3 = uint32_t(variant);
    return position;
}

}  // namespace

// ---- The record ---------------------------------------------------------

Node words_of(const Cell* context_cell) {
    if (context_cell->header & kFewWordsFlag) return context_cell->data1;
    return hashtable::record(context_cell->data1)->data;
}
uint32_t word_count(Node ctx) { return memory::buffer_of(words_block(ctx))->used() / 16; }

// ---- Creation -------------------------------------------------------------

Node create(int64_t slots, bool on_stack_, bool self, Node prototype, uint32_t kind_) {
    if (slots < 1) slots = 1;
    if (slots > int64_t(memory::kMaxCapacity / 16)) error::fire(err::internal::no_memory);
    Node ctx = memory::alloc_cells(2);
    SeriesBuffer* b = memory::buffer_of(ctx);
    b->tail = 32;
    cell::make(cells_of(ctx), TYPE_UNSET);
    cell::make(cells_of(ctx) + 1, TYPE_UNSET);

    Node table;
    bool few = false;
    if (prototype) {
        Node words = memory::copy_series(memory::buffer_of(words_block(prototype)));
        few = few_words(prototype);
        table = few ? words : hashtable::copy(table_of(prototype), words);
        if (int64_t(word_count(prototype)) > slots) slots = word_count(prototype);
    } else if (slots <= int64_t(kFewWords) && kind_ != KIND_GLOBAL) {
        table = memory::alloc_cells(uint64_t(slots));
        few = true;
    } else {
        table = hashtable::new_table(int32_t(slots), nullptr, hashtable::KIND_WORDS, 0);
    }
    Node values = on_stack_ ? 0 : memory::alloc_unset_cells(uint64_t(slots));
    uint32_t header = TYPE_CONTEXT | ((kind_ << kKindShift) & kKindMask);
    if (few) header |= kFewWordsFlag;
    if (on_stack_) header |= kOnStackFlag;
    if (self) header |= kSelfFlag;
    cell::make(cells_of(ctx), header, table, values);
    return ctx;
}

Node create_with_words(const uint32_t* symbols, uint32_t n, bool self, uint32_t kind_) {
    if (n > memory::kMaxCapacity / 16) error::fire(err::internal::no_memory);
    if (n > kFewWords) {
        Node ctx = create(n, false, self, 0, kind_);
        for (uint32_t i = 0; i < n; i++) {
            int32_t position;
            hashtable::find_context_symbol(table_of(ctx), symbols[i], true, ctx, &position);
        }
        SeriesBuffer* vb = memory::buffer_of(cell_of(ctx)->data2);
        vb->tail = vb->head + n * 16;
        return ctx;
    }
    Node ctx = memory::alloc_cells(2);
    memory::buffer_of(ctx)->tail = 32;
    cell::make(cells_of(ctx) + 1, TYPE_UNSET);
    Node words = memory::alloc_cells(n ? n : 1);
    SeriesBuffer* wb = memory::buffer_of(words);
    auto* w = reinterpret_cast<Cell*>(wb->head_ptr());
    for (uint32_t i = 0; i < n; i++) cell::make(w + i, TYPE_WORD, ctx, symbols[i], i);
    wb->tail = wb->head + n * 16;
    Node values = memory::alloc_unset_cells(n ? n : 1);
    SeriesBuffer* vb = memory::buffer_of(values);
    vb->tail = vb->head + n * 16;
    uint32_t header = TYPE_CONTEXT | ((kind_ << kKindShift) & kKindMask) | kFewWordsFlag;
    if (self) header |= kSelfFlag;
    cell::make(cells_of(ctx), header, words, values);
    return ctx;
}

Node make_from_spec(const Cell* spec, bool on_stack_, bool self, uint32_t kind_) {
    Cell s = *spec;
    int32_t cells = block::cell_count(&s);
    Node ctx = create(cells < 1 ? 1 : cells, on_stack_, self, 0, kind_);
    SeriesBuffer* sb = memory::buffer_of(s.data2);
    uint32_t n = sb->used() / 16;
    for (uint32_t i = 0; i < n; i++) {
        const Cell* c = reinterpret_cast<Cell*>(memory::buffer_of(s.data2)->head_ptr()) + i;
        uint32_t t = cell::type(c);
        if (t != TYPE_WORD && t != TYPE_GET_WORD && t != TYPE_LIT_WORD && t != TYPE_REFINEMENT) continue;
        int32_t index;
        find_or_add_symbol(ctx, c->data2, true, &index);
    }
    if (!on_stack_) {
        SeriesBuffer* vb = memory::buffer_of(cell_of(ctx)->data2);
        uint32_t count = word_count(ctx);
        if (uint64_t(count) * 16 > vb->capacity) vb = memory::expand_series_copy(vb, uint64_t(count) * 16);
        Cell* v = reinterpret_cast<Cell*>(vb->data());
        for (uint32_t i = 0; i < count; i++) cell::make(v + i, TYPE_UNSET);
        vb->tail = count * 16;
    }
    return ctx;
}

// ---- Look-up and adding -----------------------------------------------------

int32_t find_symbol(Node ctx, uint32_t symbol, bool any_case) {
    return index_at(ctx, look_up(ctx, symbol, any_case, false, nullptr));
}

int32_t find_symbol_near(Node ctx, uint32_t symbol, uint32_t guess) {
    // Every context but the global one holds one word for each spelling in
    // any case, at the position that is its value index: the word of that
    // very spelling at `guess` is the one the look-up would find.
    if (kind(ctx) != KIND_GLOBAL) {
        Node words = words_block(ctx);
        if (guess < memory::buffer_of(words)->used() / 16 && cells_of(words)[guess].data2 == symbol) {
            return int32_t(guess);
        }
    }
    return find_symbol(ctx, symbol, true);
}

int32_t find_or_add_symbol(Node ctx, uint32_t symbol, bool any_case, int32_t* index) {
    int32_t found = find_symbol(ctx, symbol, any_case);
    if (found >= 0) {
        *index = found;
        return found;
    }
    *index = add_word(ctx, symbol, any_case);
    return -1;
}

int32_t find_or_add_word(Node ctx, const Cell* word) {
    // One walk of the table: a word missing in any case is added where the
    // walk ended, as add_word would add it.
    int32_t position = -1;
    if (look_up(ctx, word->data2, true, true, &position) >= 0) return index_at(ctx, position);
    forget_layout(ctx);
    if (owns_values(ctx)) append_value(ctx, unset::value());
    return position;
}

void set_or_add(Node ctx, const Cell* word, const Cell* value) {
    Cell v = *value;
    int32_t index = find_or_add_word(ctx, word);
    Cell* slot = value_at(ctx, uint32_t(index));
    if (!slot) error::fire(err::script::not_defined, word);
    *slot = v;
}

Cell* add_word_if_absent(Node ctx, const Cell* word, const Cell* value) {
    if (find_symbol(ctx, word->data2, true) >= 0) return nullptr;
    Cell v = *value;
    int32_t index = add_word(ctx, word->data2, true);
    if (owns_values(ctx)) append_value(ctx, &v);
    Cell* slot = value_at(ctx, uint32_t(index));
    if (slot) *slot = v;
    return slot;
}

bool collect_set_words(Node ctx, Cell* block) {
    uint32_t before = word_count(ctx);
    Cell b = *block;
    block::head_cell(&b);
    block->data1 = b.data1;
    int32_t n = block::cell_count(&b);
    for (int32_t i = 0; i < n; i++) {
        Cell c = *block::cell_at(&b, b.data1 + uint32_t(i));
        if (cell::type(&c) == TYPE_SET_WORD) find_or_add_word(ctx, &c);
    }
    return word_count(ctx) > before;
}

Cell* word_at(Node ctx, uint32_t n) { return cells_of(words_block(ctx)) + n; }

Cell* push_value_at(Node ctx, uint32_t n) {
    Cell* v = value_at(ctx, n);
    if (!v) {
        Cell w = n < word_count(ctx) ? *word_at(ctx, n) : *none::value();
        error::fire(err::script::not_defined, &w);
    }
    return stack::push(v);
}

const Cell* find_word(Node ctx, uint32_t symbol) {
    int32_t position = look_up(ctx, symbol, false, false, nullptr);
    if (position >= 0) return word_at(ctx, uint32_t(position));
    return word::load_symbol(symbol);
}

const Cell* symbol_value(uint32_t symbol, Node ctx) {
    if (!ctx || on_stack(ctx)) ctx = g_global;
    int32_t index = find_symbol(ctx, symbol, true);
    const Cell* v = index < 0 ? nullptr : value_at(ctx, uint32_t(index));
    return v ? v : none::value();
}

void get_global_value(uint32_t symbol, Cell* dest) {
    Cell* w = add_global_word(symbol, false, false);
    *dest = *value_at(g_global, w->data3);
}

const Cell* global_value_any_case(uint32_t symbol) { return symbol_value(symbol, g_global); }

Cell* add_global_word(uint32_t symbol, bool any_case, bool copy_variant) {
    Node table = table_of(g_global);
    int32_t position = hashtable::find_context_symbol(table, symbol, any_case, 0, nullptr);
    if (position < 0) {
        position = add_word(g_global, symbol, any_case);
        append_value(g_global, unset::value());
        return word_at(g_global, uint32_t(position));
    }
    Cell* w = word_at(g_global, uint32_t(position));
    if (any_case && copy_variant && w->data2 != symbol) {
        Cell copy = *w;
        copy.data2 = symbol;
        return root::append(&copy);
    }
    return w;
}

void clear_changed(Node ctx) {
    uint32_t n = word_count(ctx);
    Cell* w = word_at(ctx, 0);
    for (uint32_t i = 0; i < n; i++) w[i].header &= ~kChangedFlag;
}

// ---- The library's own values ----------------------------------------------------

uint32_t split_library_values(bool (*own)(const Cell* value)) {
    Node g = g_global;
    uint32_t n = word_count(g);
    // A word's own spelling (a case variant names another's index) that
    // `own` chooses; library entries are never chosen again.
    auto chosen = [&](const Cell* words, const Cell* values, uint32_t p) {
        return words[p].data3 == p && !(words[p].header & kLibraryEntryFlag) && own(values + p);
    };
    uint32_t k = 0;
    const Cell* words_before = word_at(g, 0);
    const Cell* values_before = value_at(g, 0);
    for (uint32_t p = 0; p < n; p++) k += chosen(words_before, values_before, p);
    if (k) {
        // Room for the new entries and values first: nothing moves after.
        series::reserve_tail(memory::buffer_of(words_block(g)), k * 16);
        series::reserve_tail(memory::buffer_of(cell_of(g)->data2), k * 16);
        Cell* words = word_at(g, 0);
        Cell* values = value_at(g, 0);
        uint32_t moved = n;
        for (uint32_t p = 0; p < n; p++) {
            if (!chosen(words, values, p)) continue;
            cell::make(words + moved, TYPE_WORD | kLibraryEntryFlag, g, words[p].data2, p);
            values[moved] = values[p];
            words[p].data3 = moved++;
        }
        // A case variant names the index of the spelling it shares a value
        // with (a word given a new index above names one past n).
        for (uint32_t p = 0; p < n; p++) {
            uint32_t at = words[p].data3;
            if (at != p && at < n && words[at].data3 != at) words[p].data3 = words[at].data3;
        }
    }
    // The lexer's word maker remembers indexes of spellings.
    word::forget_spellings();
    return k;
}

const Cell* library_value(uint32_t symbol) {
    int32_t index = find_symbol(g_global, symbol, true);
    if (index < 0) return nullptr;
    const Cell* e = word_at(g_global, uint32_t(index));
    if (e->header & kLibraryEntryFlag) index = int32_t(e->data3);
    return value_at(g_global, uint32_t(index));
}

// ---- Binding ------------------------------------------------------------------

int32_t bind_word(Node ctx, Cell* word) {
    int32_t index = find_symbol(ctx, word->data2, true);
    if (index >= 0) {
        word->data1 = ctx;
        word->data3 = uint32_t(index);
    }
    return index;
}

namespace {

// What one binding walk has learnt: the value index (or -1) of each
// spelling met, so a word repeated through a body costs one table look-up.
// The walk neither adds words nor allocates, so an answer stays true for the
// whole walk. Slots are picked by the symbol's low bits; a slot belongs to
// the walk whose number it holds, so a new walk starts without clearing.
//
// A context of a few words (a function's) also gets a filter: one bit per
// canonical id modulo 256 of its words. A spelling whose bit is clear has no
// word there in any case, and most words of a body (the natives and
// functions it calls) are of that kind.
struct BindMemo {
    static constexpr uint32_t kSlots = 512;
    static constexpr uint32_t kFilteredWords = 64;
    struct Slot {
        uint32_t walk;
        uint32_t symbol;
        int32_t index;
    };
    Slot slots[kSlots];
    uint32_t walk = 0;
    bool filtered = false;
    uint64_t filter[4] = {};
    // The symbol index's entries, read once a walk (nothing is interned
    // during one), for hashtable::canonical_symbol's answer inline.
    const Cell* symbols = nullptr;
    uint32_t symbol_count = 0;

    static uint64_t bit(uint32_t canonical) { return uint64_t(1) << (canonical & 63); }

    uint32_t canonical(uint32_t id) const { return hashtable::canonical_in(symbols, symbol_count, id); }

    void start(Node ctx) {
        if (++walk == 0) {
            std::memset(slots, 0, sizeof slots);
            walk = 1;
        }
        uint32_t n = word_count(ctx);
        filtered = n <= kFilteredWords;
        if (!filtered) return;
        symbols = hashtable::symbol_entries(&symbol_count);
        filter[0] = filter[1] = filter[2] = filter[3] = 0;
        const Cell* words = word_at(ctx, 0);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t c = canonical(words[i].data2);
            filter[(c >> 6) & 3] |= bit(c);
        }
    }

    int32_t index_of(Node ctx, uint32_t symbol) {
        Slot& s = slots[symbol & (kSlots - 1)];
        if (s.walk == walk && s.symbol == symbol) return s.index;
        int32_t index = -1;
        uint32_t c = filtered ? canonical(symbol) : 0;
        if (!filtered || (filter[(c >> 6) & 3] & bit(c))) index = find_symbol(ctx, symbol, true);
        s = {walk, symbol, index};
        return index;
    }
};
BindMemo g_memo{};

// Binds the cells of a block-like value from its head. Binding rewrites
// words in place and never allocates, so the buffer stays put for the walk.
void bind_value(const Cell* value, Node ctx, bool self) {
    Node series = value->data2;
    if (!series || cycles::find(series)) return;
    cycles::push(series);
    SeriesBuffer* b = memory::buffer_of(series);
    memory::note_write(b);
    Cell* c = reinterpret_cast<Cell*>(b->head_ptr());
    Cell* end = reinterpret_cast<Cell*>(b->tail_ptr());
    c = value->data1 < uint32_t(end - c) ? c + value->data1 : end;
    for (; c < end; c++) {
        uint32_t t = cell::type(c);
        if (is_word(t)) {
            if (self && t == TYPE_WORD && c->data2 == words::sym.self) {
                c->data1 = ctx;
                c->data3 = 0xFFFFFFFF;
            } else if (int32_t index = g_memo.index_of(ctx, c->data2); index >= 0) {
                c->data1 = ctx;
                c->data3 = uint32_t(index);
            }
        } else if (t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH || (t >= TYPE_PATH && t <= TYPE_GET_PATH)) {
            bind_value(c, ctx, self);
        }
    }
    cycles::pop();
}

}  // namespace

Cell* bind_block(Cell* block, Node ctx, bool self) {
    cycles::Guard guard;
    block::head_cell(block);
    g_memo.start(ctx);
    bind_value(block, ctx, self);
    return block;
}

void init_global() {
    g_global = create(kGlobalSlots, false, false, 0, KIND_GLOBAL);
    Cell anchor;
    cell::make(&anchor, TYPE_BLOCK, 0, g_global);
    root::append(&anchor);
}


void init() {
    g_global = 0;
    datatype::register_type(TYPE_CONTEXT, 0, "context!", ActionRow::empty());
}

}  // namespace kov::context
