// Layouts: interning the word sequences of object contexts.
#include "datatypes/context-layout.h"

#include <vector>

#include "datatypes/symbol.h"
#include "runtime/hashtable.h"
#include "runtime/murmur3.h"

namespace kov::context {

namespace {

// Past these an object gets no layout: hashing its words at a cache's miss
// would cost more than the cache saves, and the table stays small.
constexpr uint32_t kMaxWords = 64;
constexpr uint32_t kMaxLayouts = 1u << 14;

struct Layout {
    uint32_t hash;
    uint32_t start;  // its first symbol in g_symbols
    uint32_t count;  // its words
    bool unique;     // no two of its words equal but for case
};

std::vector<Layout> g_layouts;    // layout id - 1
std::vector<uint32_t> g_symbols;  // every layout's symbols, one after another
std::vector<uint32_t> g_slots;    // open addressing by hash: layout id, 0 for empty

// The words block, whether the context has a word table or names the
// block itself.
const Cell* words_of(Node ctx, uint32_t& count) {
    SeriesBuffer* b = memory::buffer_of(words_block(ctx));
    count = b->used() / 16;
    return reinterpret_cast<const Cell*>(b->head_ptr());
}

uint32_t hash_words(const Cell* words, uint32_t count) {
    uint32_t h = count;
    for (uint32_t i = 0; i < count; i++) h = murmur3::fmix32(h * 31 + words[i].data2);
    return h;
}

bool same_words(const Layout& l, const Cell* words, uint32_t count) {
    if (l.count != count) return false;
    const uint32_t* s = g_symbols.data() + l.start;
    for (uint32_t i = 0; i < count; i++)
        if (s[i] != words[i].data2) return false;
    return true;
}

bool unique_in_any_case(const Cell* words, uint32_t count) {
    uint32_t canonical[kMaxWords];
    for (uint32_t i = 0; i < count; i++) {
        canonical[i] = symbol::canonical(words[i].data2);
        for (uint32_t j = 0; j < i; j++)
            if (canonical[j] == canonical[i]) return false;
    }
    return true;
}

void grow_slots() {
    std::vector<uint32_t> slots(g_slots.empty() ? 256 : g_slots.size() * 2, 0);
    size_t mask = slots.size() - 1;
    for (uint32_t id = 1; id <= g_layouts.size(); id++) {
        size_t at = g_layouts[id - 1].hash & mask;
        while (slots[at]) at = (at + 1) & mask;
        slots[at] = id;
    }
    g_slots.swap(slots);
}

// The id of the layout of these words, interned when new; 0 past the cap.
uint32_t intern(const Cell* words, uint32_t count) {
    uint32_t h = hash_words(words, count);
    if (!g_slots.empty()) {
        size_t mask = g_slots.size() - 1;
        for (size_t at = h & mask; g_slots[at]; at = (at + 1) & mask) {
            const Layout& l = g_layouts[g_slots[at] - 1];
            if (l.hash == h && same_words(l, words, count)) return g_slots[at];
        }
    }
    if (g_layouts.size() >= kMaxLayouts) return 0;
    if (2 * (g_layouts.size() + 1) > g_slots.size()) grow_slots();
    g_layouts.push_back(Layout{h, uint32_t(g_symbols.size()), count, unique_in_any_case(words, count)});
    for (uint32_t i = 0; i < count; i++) g_symbols.push_back(words[i].data2);
    uint32_t id = uint32_t(g_layouts.size());
    size_t mask = g_slots.size() - 1;
    size_t at = h & mask;
    while (g_slots[at]) at = (at + 1) & mask;
    g_slots[at] = id;
    return id;
}

}  // namespace

uint32_t layout(Node ctx) {
    Cell* record = cell_of(ctx);
    if (record->data3) return record->data3;
    if ((record->header & (kOnStackFlag | kDeferredFlag | kKindMask)) != KIND_OBJECT << kKindShift) return 0;
    if (!record->data2) return 0;
    uint32_t count;
    const Cell* words = words_of(ctx, count);
    if (count > kMaxWords || memory::buffer_of(record->data2)->used() / 16 < count) return 0;
    uint32_t id = intern(words, count);
    if (!id || !g_layouts[id - 1].unique) return 0;
    record->data3 = id;
    return id;
}

uint32_t layout_count() { return uint32_t(g_layouts.size()); }

}  // namespace kov::context
