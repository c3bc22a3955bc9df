#include "runtime/hashtable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "evaluator/random.h"
#include "runtime/case-folding.h"
#include "runtime/error.h"
#include "runtime/text-runs.h"

namespace kov::hashtable {

namespace {

// Hashes n bytes read through byte_at(i), so a transformed text (a name
// with its capitals lowered) is hashed in place.
template <typename ByteAt>
uint32_t murmur_bytes(size_t n, uint32_t seed, ByteAt byte_at) {
    murmur3::Stream m(seed);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        m.block(uint32_t(byte_at(i)) | uint32_t(byte_at(i + 1)) << 8 | uint32_t(byte_at(i + 2)) << 16 |
                uint32_t(byte_at(i + 3)) << 24);
    }
    uint32_t k = 0;
    for (size_t j = n - i; j-- > 0;) k = k << 8 | byte_at(i + j);
    m.tail(k, uint32_t(n - i));
    return m.finish();
}

inline uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c | 0x20) : c; }

uint32_t murmur_lowered(const uint8_t* text, size_t n) {
    return murmur_bytes(n, random::hash_seed(), [text](size_t i) { return ascii_lower(text[i]); });
}

// ---- Per-type hash rules -------------------------------------------------

using R = HashRule;

constexpr HashRule rule_of_layout(uint32_t type) {
    switch (type) {
        case TYPE_NONE: return R::none;
        case TYPE_UNSET: return R::unset;
        case TYPE_DATATYPE: case TYPE_LOGIC:
        case TYPE_OBJECT: case TYPE_ERROR: case TYPE_PORT:
            return R::fmix_word1;
        case TYPE_CHAR: case TYPE_INTEGER: case TYPE_HANDLE: case TYPE_MAP: case TYPE_EVENT:
            return R::fmix_word2;
        case TYPE_NATIVE: case TYPE_ACTION: return R::fmix_word3;
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
        case TYPE_REFINEMENT: case TYPE_ISSUE:
            return R::word_symbol;
        case TYPE_SYMBOL: return R::symbol_name;
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
            return R::text;
        case TYPE_FLOAT: case TYPE_PAIR: case TYPE_PERCENT: case TYPE_TIME: return R::words_2_3;
        case TYPE_POINT2D: return R::words_1_2;
        case TYPE_POINT3D: case TYPE_OP: case TYPE_FUNCTION: case TYPE_TRIPLE: case TYPE_TYPESET:
        case TYPE_DATE:
            return R::words_1_3;
        case TYPE_TUPLE: return R::tuple_bytes;
        case TYPE_BINARY: return R::binary_bytes;
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
        case TYPE_GET_PATH: case TYPE_HASH: case TYPE_IMAGE:
            return R::words_1_2;
        case TYPE_MONEY: return R::money_cell;
        default: return R::zero;
    }
}

struct RuleTable {
    HashRule rules[TYPE_ID_LIMIT];
    constexpr RuleTable() : rules() {
        for (uint32_t t = 0; t < TYPE_ID_LIMIT; t++) rules[t] = rule_of_layout(t);
    }
};
RuleTable g_rules;

constexpr uint32_t kTupleSizeShift = 19;
constexpr uint32_t kMoneySignBit = 0x4000;

// Code points from the value's head to its tail, one 4-byte block each, so
// the hash does not depend on the unit width.
uint32_t hash_text(const Cell* v, bool case_sensitive) {
    runs::Run text;
    if (v->data2) text = string::run(v);
    return runs::hash(text, !case_sensitive, random::hash_seed());
}

uint32_t hash_series_bytes(const Cell* v) {
    if (!v->data2) return murmur3(nullptr, 0);
    SeriesBuffer* b = memory::buffer_of(v->data2);
    uint64_t skip = v->data1;
    if (skip > b->used()) skip = b->used();
    return murmur3(b->head_ptr() + skip, b->used() - skip);
}

uint32_t hash_symbol_name(const Cell* v) {
    if (!v->data3) return murmur_lowered(nullptr, 0);
    SeriesBuffer* b = memory::buffer_of(v->data3);
    return murmur_lowered(b->head_ptr(), b->used());
}

// ---- Buckets -------------------------------------------------------------

enum : uint32_t { kUsed = 0, kDeleted = 1, kEmpty = 2 };
constexpr uint32_t kNoBucket = 0xFFFFFFFF;  // a reverse-index entry of an unindexed cell
constexpr uint32_t kLeft = 0xFFFFFFFE;      // ... of a cell left out until a look-up could meet it

inline uint32_t flag_of(const uint32_t* flags, uint32_t i) { return (flags[i >> 4] >> ((i & 15) << 1)) & 3; }

inline void set_flag(uint32_t* flags, uint32_t i, uint32_t v) {
    uint32_t shift = (i & 15) << 1;
    flags[i >> 4] = (flags[i >> 4] & ~(3u << shift)) | (v << shift);
}

inline uint32_t* flags_of(const Record* r) {
    return reinterpret_cast<uint32_t*>(memory::buffer_of(r->flags)->head_ptr());
}
inline int32_t* keys_of(const Record* r) { return reinterpret_cast<int32_t*>(memory::buffer_of(r->keys)->head_ptr()); }

// A map's bucket keeps its key's hash beside the key's position, so a walk
// along a probe sequence passes other keys without reading their cells, and
// the node of the key cell's series (its word 2), so that a text key's
// bytes are reached while its cell is still being read, the cell then
// confirming the node. A fourth word holds the low half of the address at
// which a look-up last found that node's buffer (0 until one did): only a
// prefetch reads it, so the buffer's line is on its way while the node's
// slot is read, and a stale address costs nothing but that prefetch. The
// keys series holds four words a bucket there, one elsewhere. The hash is
// the key's when it was entered, taken again whenever the table is
// re-seated (an integer's, which cannot change, moves with its bucket);
// the node is the cell's when seated.
constexpr uint32_t kMapWords = 4;
inline uint32_t key_words(const Record* r) { return r->kind == KIND_MAP ? kMapWords : 1; }

// Whether integers hash by their number (the finaliser of word 2), as
// Lookup's integer comparison takes them: an integer key then equals,
// under every equality, exactly the integer cells of its number, and the
// integer paths of the maps' look-ups and adds need no Lookup.
inline bool integers_by_number() { return g_rules.rules[TYPE_INTEGER] == HashRule::fmix_word2; }
inline bool same_integer(const Cell* c, uint32_t number) { return cell::type(c) == TYPE_INTEGER && c->data2 == number; }

// An integer key's word 2 is its number, and its fourth word this mark,
// which no buffer's address has (buffers are aligned): the map's code
// alone writes its key cells, so the key stays that number while the
// bucket names it, and a look-up confirms it and a re-seating takes its
// hash from the bucket, neither reading the cell.
constexpr int32_t kIntegerMark = 1;

inline void seat_map_extras(int32_t* bucket, uint32_t hash, const Cell* key) {
    bucket[1] = int32_t(hash);
    bucket[2] = int32_t(key->data2);
    bucket[3] = cell::type(key) == TYPE_INTEGER && integers_by_number() ? kIntegerMark : 0;
}
inline int32_t key_at(const int32_t* keys, uint32_t words, uint32_t bucket) { return keys[bucket * words]; }
inline Cell* cells_of(const Record* r) { return reinterpret_cast<Cell*>(memory::buffer_of(r->data)->head_ptr()); }
inline int32_t cell_count(const Record* r) { return int32_t(memory::buffer_of(r->data)->used() / 16); }

// A byte series of n bytes set to the byte, all of it in use.
Node alloc_filled(uint64_t n, uint8_t byte) {
    Node node = memory::alloc_bytes_filled(n, byte);
    SeriesBuffer* b = memory::buffer_of(node);
    b->tail = b->capacity;
    return node;
}

void fill_all(Node node, uint8_t byte) {
    SeriesBuffer* b = memory::buffer_of(node);
    std::memset(b->data(), byte, b->capacity);
    b->head = 0;
    b->tail = b->capacity;
}

// Fresh flags and keys for the sizing; series of the same size are reused.
void reset_buckets(Record* r, Sizing s) {
    if (r->buckets == s.buckets && r->flags) {
        fill_all(r->flags, 0xAA);
        fill_all(r->keys, 0);
    } else {
        r->flags = alloc_filled(uint64_t(s.buckets) / 4, 0xAA);
        r->keys = alloc_filled(uint64_t(s.buckets) * 4 * key_words(r), 0);
    }
    r->buckets = s.buckets;
    r->bound = s.bound;
}

// ---- Integer lists (the chain list and the chains) -----------------------

namespace ints {

inline int32_t* items(Node list) { return reinterpret_cast<int32_t*>(memory::buffer_of(list)->head_ptr()); }
inline uint32_t count(Node list) { return memory::buffer_of(list)->used() / 4; }

void append(Node list, int32_t v) {
    uint8_t* at = series::reserve_tail(memory::buffer_of(list), 4);
    std::memcpy(at, &v, 4);
}

// Removes item i, the last one taking its place; answers the item that
// moved there (-1 when i was the last).
int32_t remove_at(Node list, uint32_t i) {
    SeriesBuffer* b = memory::buffer_of(list);
    int32_t* first = reinterpret_cast<int32_t*>(b->head_ptr());
    uint32_t n = b->used() / 4;
    b->tail -= 4;
    if (i + 1 == n) return -1;
    first[i] = first[n - 1];
    return first[i];
}

void clear(Node list) {
    SeriesBuffer* b = memory::buffer_of(list);
    b->tail = b->head;
}

}  // namespace ints

// ---- Kind-0 helpers: reverse index and chains ----------------------------

// A position's entry in the reverse index: its bucket (plus 1; kNoBucket
// for an unindexed cell) and, when the bucket names a chain, where in the
// chain it stands, so that a changed cell leaves its chain at once: a
// count kept in a hash! (`p/2: p/2 + 1`) leaves the chain of its old value
// and joins the one of its new value at every change, and those chains
// hold every cell of one value.
struct Seat {
    uint32_t bucket;
    uint32_t slot;
};
constexpr uint32_t kSeatBytes = sizeof(Seat);

inline Seat* reverse_of(const Record* r) {
    return reinterpret_cast<Seat*>(memory::buffer_of(r->reverse)->head_ptr());
}
inline uint32_t reverse_length(const Record* r) { return memory::buffer_of(r->reverse)->capacity / kSeatBytes; }

// Makes the reverse index hold at least n entries (new ones unindexed).
void reserve_reverse(Record* r, uint64_t n) {
    SeriesBuffer* b = memory::buffer_of(r->reverse);
    if (n <= b->capacity / kSeatBytes) return;
    b = memory::expand_series_fill(b, n * 2 * kSeatBytes, 0xFF);
    b->tail = b->capacity;
}

inline uint32_t reverse_at(const Record* r, int32_t position) {
    if (position < 0 || uint32_t(position) >= reverse_length(r)) return kNoBucket;
    return reverse_of(r)[position].bucket;
}

void set_reverse(Record* r, int32_t position, uint32_t entry) {
    reserve_reverse(r, uint64_t(position) + 1);
    reverse_of(r)[position].bucket = entry;
}

// Where a position stands in its bucket's chain.
inline void set_slot(Record* r, int32_t position, uint32_t slot) {
    reserve_reverse(r, uint64_t(position) + 1);
    reverse_of(r)[position].slot = slot;
}

// The cells left out of the index (`leave`): the bit of a type in
// pending_types, and the list emptied once every cell is in place.
inline uint32_t left_bit(uint32_t type) { return 1u << (type & 31); }
inline void forget_left(Record* r) {
    if (r->pending) ints::clear(r->pending);
    r->pending_types = 0;
}

inline Node chain_node(const Record* r, int32_t number) { return Node(ints::items(r->chains)[number - 1]); }

// Enters a chain in the chain list; answers its number (from 1). The list
// holds at most one live chain per bucket, so once it is as long as the
// bucket count a freed place (0) is taken again instead of growing it.
int32_t add_chain(Record* r, Node chain) {
    uint32_t n = ints::count(r->chains);
    if (n >= uint32_t(r->buckets)) {
        int32_t* items = ints::items(r->chains);
        for (uint32_t i = 0; i < n; i++) {
            if (items[i] == 0) {
                items[i] = int32_t(chain);
                return int32_t(i + 1);
            }
        }
    }
    ints::append(r->chains, int32_t(chain));
    return int32_t(n + 1);
}

// Marks which chains a patch has already corrected, without clearing.
std::vector<uint32_t> g_chain_seen;
uint32_t g_chain_epoch = 0;

uint32_t next_epoch(const Record* r) {
    size_t n = ints::count(r->chains) + 1;
    if (g_chain_seen.size() < n) g_chain_seen.resize(n, 0);
    if (++g_chain_epoch == 0) {
        std::fill(g_chain_seen.begin(), g_chain_seen.end(), 0);
        g_chain_epoch = 1;
    }
    return g_chain_epoch;
}

inline bool first_visit(int32_t chain, uint32_t epoch) {
    if (g_chain_seen[size_t(chain)] == epoch) return false;
    g_chain_seen[size_t(chain)] = epoch;
    return true;
}

// Gives every indexed position p in [low, high) its new place moved(p), in
// its bucket or in its chain; a chain is corrected once, however many of
// its positions lie in the window.
template <typename Moved>
void patch_positions(Record* r, int64_t low, int64_t high, Moved moved) {
    uint32_t epoch = next_epoch(r);
    int32_t* keys = keys_of(r);
    for (int64_t p = low; p < high; p++) {
        uint32_t entry = reverse_at(r, int32_t(p));
        if (entry == kNoBucket) continue;
        int32_t k = keys[entry - 1];
        if (k >= 0) {
            if (k == p) keys[entry - 1] = int32_t(moved(p));
        } else if (first_visit(-k, epoch)) {
            Node chain = chain_node(r, -k);
            int32_t* items = ints::items(chain);
            uint32_t n = ints::count(chain);
            for (uint32_t j = 0; j < n; j++) {
                if (items[j] >= low && items[j] < high) items[j] = int32_t(moved(items[j]));
            }
        }
    }
}

// The first position a kind-0 bucket holds.
inline int32_t first_position(const Record* r, int32_t key) {
    return key >= 0 ? key : ints::items(chain_node(r, -key))[0];
}

// ---- Key comparison ------------------------------------------------------

// A type without a comparison is equal only to an identical payload.
// Strings, the most common keys, go to the text comparison their compare
// action makes for two strings, without the dispatch.
bool keys_equal(const Cell* cell, const Cell* key, int op) {
    if (cell::type(cell) == TYPE_STRING && cell::type(key) == TYPE_STRING &&
        (op == COMP_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND || op == COMP_SAME)) {
        return string::compare_text(cell, key, op, false) == 0;
    }
    if (!datatype::slot(cell::type(cell), ACT_COMPARE)) {
        return cell::type(cell) == cell::type(key) && cell->data1 == key->data1 && cell->data2 == key->data2 &&
               cell->data3 == key->data3;
    }
    return actions::compare(const_cast<Cell*>(cell), const_cast<Cell*>(key), op);
}

inline uint32_t hash_key(const Cell* c) { return uint32_t(hash_value(c, false)); }

// Whether no `=` or `==` holds for the cell, with any cell: a NaN number,
// or a point with a NaN coordinate. (Sameness still meets a NaN of the same
// bits.) Such keys of one bit pattern would all share one probe sequence,
// each new one walking past every earlier one; they are seated by a hash
// of their position instead (`spread_hash`), as no look-up under `=` or
// `==` can be after them.
bool equals_nothing(const Cell* c) {
    switch (cell::type(c)) {
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: return std::isnan(cell::get_double(c));
        case TYPE_POINT2D: case TYPE_POINT3D: {
            float xyz[3];
            std::memcpy(xyz, &c->data1, sizeof xyz);
            int n = cell::type(c) == TYPE_POINT2D ? 2 : 3;
            for (int i = 0; i < n; i++) {
                if (std::isnan(xyz[i])) return true;
            }
            return false;
        }
        default: return false;
    }
}

inline uint32_t spread_hash(int32_t position) { return fmix32(uint32_t(position) ^ 0x9E3779B9u); }

inline bool equality_op(int op) { return op == COMP_EQUAL || op == COMP_STRICT_EQUAL; }

// A key made ready once for a walk along its probe sequence: its hash, and
// what comparing it with a cell of its own type takes for the common key
// types, so that those comparisons need neither the compare action nor a
// fresh look at the key. Texts compare by their runs (the text comparison's
// equality, code points folded unless case-sensitive), words by their
// symbols, integers by their numbers: what the types' compare actions
// answer for two cells of one type under the equality operations. Built
// and used with no allocation in between (the run is a raw address).
struct Lookup {
    enum class Fast : uint8_t { none, text, word, integer };
    const Cell* key;
    uint32_t type;
    uint32_t hash;
    Fast fast = Fast::none;
    runs::Run text;
    uint32_t canonical = 0;  // a word's canonical symbol

    explicit Lookup(const Cell* k) : key(k), type(cell::type(k)) {
        HashRule rule = hash_rule(type);
        auto compare_of = [](uint32_t t) { return datatype::slot(t, ACT_COMPARE); };
        if (rule == R::text && key->data2 && compare_of(type) == compare_of(TYPE_STRING)) {
            fast = Fast::text;
            text = string::run(key);
            hash = runs::hash(text, true, random::hash_seed());
        } else if (rule == R::word_symbol && compare_of(type) == compare_of(TYPE_WORD)) {
            fast = Fast::word;
            canonical = canonical_symbol(key->data2);
            hash = fmix32(canonical);
        } else {
            if (type == TYPE_INTEGER && rule == R::fmix_word2) fast = Fast::integer;
            hash = hash_key(key);
        }
    }

    static bool fast_op(int op) { return op == COMP_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND; }

    // Whether the cell equals the key under op.
    bool equals(const Cell* c, int op) const {
        if (fast != Fast::none && cell::type(c) == type && fast_op(op)) {
            switch (fast) {
                case Fast::text:
                    return c->data2 && runs::equal(string::run(c), text, op != COMP_STRICT_EQUAL);
                case Fast::word:
                    return op == COMP_STRICT_EQUAL ? c->data2 == key->data2 : canonical_symbol(c->data2) == canonical;
                case Fast::integer: return c->data2 == key->data2;
                case Fast::none: break;
            }
        }
        return keys_equal(c, key, op);
    }
};

// ---- Unindexed maps ------------------------------------------------------

// A map of a few pairs has no buckets (buckets, flags and keys all 0): a
// look-up walks its entered pairs, which are always the first `occupied`
// pairs of the block, in order. A loaded JSON record's map of nine keys
// spent 390 of its 700 bytes on its index. Words compare by their symbols
// in a few instructions, so a map of words walks up to kUnindexedWords of
// them; other keys (a text compares by its characters, where the index
// compares stored hashes first) only kUnindexedOthers. The pair past its
// limit gives the map its index, and it keeps it.
constexpr int32_t kUnindexedWords = 10;
constexpr int32_t kUnindexedOthers = 4;

inline bool indexed(const Record* r) { return r->buckets != 0; }

// Whether equal keys of the look-up's kind may hash apart (a float, a
// percent, a time: they hash by their bits), so that an index passes by a
// key its comparison would take: the walk then passes it too.
inline bool hash_decides(const Lookup& lookup) {
    return lookup.fast != Lookup::Fast::text && lookup.fast != Lookup::Fast::word &&
           lookup.fast != Lookup::Fast::integer;
}

// The first entered key of the look-up's type that compares true under op
// and hashes as the key where equal keys may hash apart: the key an index
// would answer (its probe sequence meets keys of one hash in the order
// they were entered). A word key is looked up as a set-word.
int32_t scan_map(const Record* r, const Cell* key, int op) {
    Cell as_set_word;
    uint32_t t = cell::type(key);
    if (t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD) {
        as_set_word = *key;
        cell::set_type(&as_set_word, TYPE_SET_WORD);
        key = &as_set_word;
    }
    if (equality_op(op) && equals_nothing(key)) return -1;
    const Cell* cells = cells_of(r);
    int32_t end = std::min(2 * r->occupied, cell_count(r) & ~1);
    t = cell::type(key);
    if (hash_rule(t) == R::word_symbol && datatype::slot(t, ACT_COMPARE) == datatype::slot(TYPE_WORD, ACT_COMPARE) &&
        equality_op(op)) {
        // Words, the usual keys: the same spelling answers at once, another
        // one by its canonical id (case variants alike) unless case counts.
        uint32_t symbol = key->data2;
        uint32_t count = 0;
        const Cell* entries = symbol_entries(&count);
        uint32_t canonical = canonical_in(entries, count, symbol);
        for (int32_t k = 0; k < end; k += 2) {
            const Cell* c = cells + k;
            if (cell::type(c) != t) continue;
            if (c->data2 == symbol) return k;
            if (op == COMP_EQUAL && canonical_in(entries, count, c->data2) == canonical) return k;
        }
        return -1;
    }
    Lookup lookup(key);
    bool by_hash = hash_decides(lookup);
    for (int32_t k = 0; k < end; k += 2) {
        const Cell* c = cells + k;
        if (cell::type(c) != lookup.type) continue;
        if (by_hash && hash_key(c) != lookup.hash) continue;
        if (lookup.equals(c, op)) return k;
    }
    return -1;
}

// The first empty bucket along the probe sequence of h, or -1 when there is
// none (never, while the bound holds). For placing keys known to be absent.
int32_t empty_bucket(const uint32_t* flags, uint32_t buckets, uint32_t h) {
    uint32_t mask = buckets - 1;
    uint32_t i = h & mask;
    for (uint32_t step = 0; step < buckets;) {
        if (flag_of(flags, i) == kEmpty) return int32_t(i);
        step++;
        i = (i + step) & mask;
    }
    return -1;
}

// Where a walk along a probe sequence ended.
struct Probed {
    int32_t found = -1;  // the used bucket whose key matched
    int32_t reuse = -1;  // the first deleted bucket passed
    int32_t empty = -1;  // the empty bucket that ended the walk
};

// Walks the probe sequence of h until matches(bucket) holds for a used
// bucket or an empty bucket ends the walk. `matches` must not reach a
// safepoint: the walk holds the flags' address.
template <typename Matches>
inline Probed probe(const Record* r, uint32_t h, Matches matches) {
    Probed p;
    const uint32_t* flags = flags_of(r);
    uint32_t mask = uint32_t(r->buckets) - 1;
    uint32_t i = h & mask;
    for (uint32_t step = 0; step < uint32_t(r->buckets);) {
        uint32_t f = flag_of(flags, i);
        if (f == kEmpty) {
            p.empty = int32_t(i);
            return p;
        }
        if (f == kDeleted) {
            if (p.reuse < 0) p.reuse = int32_t(i);
        } else if (matches(i)) {
            p.found = int32_t(i);
            return p;
        }
        step++;
        i = (i + step) & mask;
    }
    return p;
}

// Seats a key word of kinds 0-2 in the walk's first deleted bucket, else in
// the empty one that ended it; answers the bucket, or -1 when the walk met
// neither.
int32_t seat_key(Record* r, const Probed& p, int32_t key, uint32_t hash) {
    int32_t at = p.reuse >= 0 ? p.reuse : p.empty;
    if (at < 0) return -1;
    set_flag(flags_of(r), uint32_t(at), kUsed);
    uint32_t words = key_words(r);
    keys_of(r)[uint32_t(at) * words] = key;
    if (words == kMapWords) seat_map_extras(keys_of(r) + uint32_t(at) * kMapWords, hash, cells_of(r) + key);
    r->size++;
    if (at == p.empty) r->occupied++;
    return at;
}

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }

Node g_symbol_index = 0;

// ---- Growth --------------------------------------------------------------

// Re-seats every used bucket of a kind 0-2 table into `wanted` buckets;
// nothing when the live keys would not fit under the new bound.
void grow(Node table, int64_t wanted) {
    Record* r = record(table);
    Sizing s = sizing_for_growth(wanted);
    if (r->size >= s.bound) return;
    uint32_t words = key_words(r);
    Node new_flags = alloc_filled(uint64_t(s.buckets) / 4, 0xAA);
    Node new_keys = alloc_filled(uint64_t(s.buckets) * 4 * words, 0);
    uint32_t* old_flags = flags_of(r);
    int32_t* old_keys = keys_of(r);
    auto* flags = reinterpret_cast<uint32_t*>(memory::buffer_of(new_flags)->head_ptr());
    auto* keys = reinterpret_cast<int32_t*>(memory::buffer_of(new_keys)->head_ptr());
    Cell* cells = cells_of(r);
    int32_t seated = 0;
    for (uint32_t b = 0; b < uint32_t(r->buckets); b++) {
        if (flag_of(old_flags, b) != kUsed) continue;
        int32_t key = key_at(old_keys, words, b);
        if (words == kMapWords && old_keys[b * kMapWords + 3] == kIntegerMark) {
            // An integer key moves whole, its hash taken from its bucket.
            const int32_t* old = old_keys + b * kMapWords;
            auto at = uint32_t(empty_bucket(flags, uint32_t(s.buckets), uint32_t(old[1])));
            set_flag(flags, at, kUsed);
            std::memcpy(keys + at * kMapWords, old, kMapWords * sizeof(int32_t));
            seated++;
            continue;
        }
        int32_t first = r->kind == KIND_HASH ? first_position(r, key) : key;
        const Cell* c = cells + first;
        bool integer = cell::type(c) == TYPE_INTEGER && integers_by_number();
        uint32_t h = integer ? fmix32(c->data2) : hash_key(c);
        if (!integer && equals_nothing(c)) {
            // A map keeps the hash each such key was seated by: the first
            // of its bits keeps its own, which sameness looks up.
            if (r->kind == KIND_HASH) h = spread_hash(first);
            else if (words == kMapWords) h = uint32_t(old_keys[b * kMapWords + 1]);
        }
        int32_t at = empty_bucket(flags, uint32_t(s.buckets), h);
        set_flag(flags, uint32_t(at), kUsed);
        keys[uint32_t(at) * words] = key;
        if (words == kMapWords) seat_map_extras(keys + uint32_t(at) * kMapWords, h, cells + key);
        seated++;
        if (r->kind == KIND_HASH) {
            if (key >= 0) {
                set_reverse(r, key, uint32_t(at) + 1);
            } else {
                Node chain = chain_node(r, -key);
                for (uint32_t j = 0; j < ints::count(chain); j++) set_reverse(r, ints::items(chain)[j], uint32_t(at) + 1);
            }
        }
    }
    r->flags = new_flags;
    r->keys = new_keys;
    r->buckets = s.buckets;
    r->bound = s.bound;
    r->occupied = seated;
}

inline int64_t cleaned_or_doubled(const Record* r) {
    return 2 * int64_t(r->size) < r->buckets ? int64_t(r->buckets) - 1 : int64_t(r->buckets) + 1;
}

// ---- Kind-0 adding -------------------------------------------------------

// Enters the position into the bucket its probe found (`p.found`: a cell
// equal to it, whose chain it joins), else into a new bucket.
int32_t chain_or_seat(Node table, Record* r, const Probed& p, int32_t position, uint32_t hash, Added* status) {
    if (p.found >= 0) {
        int32_t k = keys_of(r)[p.found];
        if (k >= 0) {
            Node chain = memory::alloc_bytes(16);
            ints::append(chain, k);
            ints::append(chain, position);
            keys_of(r)[p.found] = -add_chain(r, chain);
            set_slot(r, k, 0);
            set_slot(r, position, 1);
        } else {
            Node chain = chain_node(r, -k);
            set_slot(r, position, ints::count(chain));
            ints::append(chain, position);
        }
        set_reverse(r, position, uint32_t(p.found) + 1);
        *status = Added::found;
        return position;
    }
    int32_t at = seat_key(r, p, position, hash);
    if (at < 0) {  // no free bucket: only a broken bound gets here
        resize(table, int32_t(int64_t(r->buckets) + 1));
        *status = Added::rebuilt;
        return position;
    }
    set_reverse(r, position, uint32_t(at) + 1);
    *status = Added::added;
    return position;
}

int32_t add_to_hash(Node table, int32_t position, Added* status) {
    Record* r = record(table);
    // A cell entered again (changed in place, or already entered by a
    // rebuild) leaves its old bucket first: a position is indexed once.
    if (reverse_at(r, position) != kNoBucket) remove(table, position);
    r = record(table);
    if (r->occupied >= r->bound) {
        resize(table, int32_t(cleaned_or_doubled(r)));
        *status = Added::rebuilt;
        return position;
    }
    const int32_t* keys = keys_of(r);
    const Cell* cells = cells_of(r);
    const Cell* added = cells + position;
    if (cell::type(added) == TYPE_INTEGER && integers_by_number()) {
        // A count kept in a hash! moves to the chain of its new number at
        // every change: its bucket is found by the number alone.
        uint32_t h = fmix32(added->data2);
        return chain_or_seat(table, r, probe(r, h, [&](uint32_t i) {
            return same_integer(cells + first_position(r, keys[i]), added->data2);
        }), position, h, status);
    }
    if (equals_nothing(added)) {  // chained with nothing
        uint32_t h = spread_hash(position);
        int32_t at = seat_key(r, probe(r, h, [](uint32_t) { return false; }), position, h);
        if (at < 0) {  // no free bucket: only a broken bound gets here
            resize(table, int32_t(int64_t(r->buckets) + 1));
            *status = Added::rebuilt;
            return position;
        }
        set_reverse(r, position, uint32_t(at) + 1);
        *status = Added::added;
        return position;
    }
    Lookup key(added);
    Probed p = probe(r, key.hash, [&](uint32_t i) {
        const Cell* first = cells + first_position(r, keys[i]);
        return cell::type(first) == key.type && key.equals(first, COMP_EQUAL);
    });
    return chain_or_seat(table, r, p, position, key.hash, status);
}

// ---- Kinds 1-2 adding ----------------------------------------------------

int32_t add_indexed(Node table, int32_t position, Added* status) {
    Record* r = record(table);
    if (r->occupied >= r->bound) grow(table, r->kind == KIND_MAP ? int64_t(r->buckets) + 1 : cleaned_or_doubled(r));
    for (;;) {
        const int32_t* keys = keys_of(r);
        const Cell* cells = cells_of(r);
        uint32_t words = key_words(r);
        const Cell* added = cells + position;
        uint32_t h;
        Probed p;
        if (cell::type(added) == TYPE_INTEGER && integers_by_number()) {
            h = fmix32(added->data2);
            p = probe(r, h, [&](uint32_t i) {
                if (words == kMapWords && uint32_t(keys[i * kMapWords + 1]) != h) return false;
                return same_integer(cells + keys[i * words], added->data2);
            });
        } else {
            Lookup key(added);
            h = key.hash;
            if (equals_nothing(added)) {
                // Never strictly equal to a key: it is added. The first of
                // its bits takes its own hash, so that sameness finds it;
                // later ones are seated apart.
                Probed same = probe(r, h, [&](uint32_t i) {
                    if (words == kMapWords && uint32_t(keys[i * kMapWords + 1]) != h) return false;
                    const Cell* c = cells + keys[i * words];
                    return cell::type(c) == key.type && key.equals(c, COMP_SAME);
                });
                if (same.found >= 0) {
                    h = spread_hash(position);
                    p = probe(r, h, [](uint32_t) { return false; });
                } else {
                    p = same;
                }
            } else {
                p = probe(r, h, [&](uint32_t i) {
                    if (words == kMapWords && uint32_t(keys[i * kMapWords + 1]) != h) return false;
                    const Cell* c = cells + keys[i * words];
                    return cell::type(c) == key.type && key.equals(c, COMP_STRICT_EQUAL);
                });
            }
        }
        if (p.found >= 0) {
            *status = Added::found;
            return key_at(keys, words, uint32_t(p.found));
        }
        if (seat_key(r, p, position, h) < 0) {  // no free bucket: only a broken bound gets here
            grow(table, int64_t(r->buckets) * 2);
            continue;
        }
        *status = Added::added;
        return position;
    }
}

// Gives an unindexed map its buckets: the entered pairs are seated in
// their order, as adding them one by one to an index would have seated
// them (the first key equal to nothing of its bits under its own hash).
// The live count stays: a removed pair keeps its bucket.
void index_entered(Node table) {
    Record* r = record(table);
    int32_t entered = r->occupied, live = r->size;
    reset_buckets(r, sizing_for_new(entered + 1, KIND_MAP));
    r->occupied = 0;
    r->size = 0;
    Added ignored;
    for (int32_t k = 0; k < 2 * entered; k += 2) add_indexed(table, k, &ignored);
    r->size = live;
}

int32_t add_unique(Node table, int32_t position, Added* status) {
    Record* r = record(table);
    if (r->kind == KIND_MAP && !indexed(r)) {
        // The next pair after the entered ones, while they are few: a walk
        // over them answers what the index would.
        const Cell* key = cells_of(r) + position;
        int32_t limit = cell::type(key) == TYPE_SET_WORD ? kUnindexedWords : kUnindexedOthers;
        if (r->occupied < limit && position == 2 * r->occupied) {
            int32_t at = equals_nothing(key) ? -1 : scan_map(r, key, COMP_STRICT_EQUAL);
            if (at >= 0) {
                *status = Added::found;
                return at;
            }
            r->occupied++;
            r->size++;
            *status = Added::added;
            return position;
        }
        index_entered(table);
    }
    return add_indexed(table, position, status);
}

// ---- The key a map found last ---------------------------------------------

// The position the last look-up of a map found, kept with the key cell it
// was looked up with while no map entered a key or had its keys seated or
// moved (`g_map_keys_changed` counts every such change, of any map). A
// look-up of the same table under the same equality, with a key cell of
// the same bits whose value still equals the key standing there, answers
// that position again with no probe, as the read and then the write of one
// entry do (`m/:k: m/:k + 1`, `select` then `put`). That is the position a
// probe would find: for texts, words and integers equality is a relation
// of values (equal keys hash alike and equal each other), so the first key
// of the probe sequence equal to the old value is the first equal to the
// new one. A text's contents may have changed under the same cell, so they
// are compared again; a word's or an integer's are its bits. A removed
// entry keeps its position and is found as before; the caller looks at its
// value's header.
struct FoundKey {
    Node table = 0;
    int32_t position = -1;
    int op = 0;
    uint64_t changes = 0;
    Cell key{};
};
FoundKey g_found;
uint64_t g_map_keys_changed = 1;

inline void map_keys_changed() { g_map_keys_changed++; }

// How a key of each type may take the found position: not, by its bits
// (words and integers), or by its bits and its text compared again. Made
// at the first look-up of the type, when every datatype has its rules.
enum class Memo : uint8_t { unknown, never, bits, text };
Memo g_memo_by_type[256];

Memo memo_of_type(uint32_t t) {
    Memo& m = g_memo_by_type[t & 255];
    if (m != Memo::unknown) return m;
    auto compare_of = [](uint32_t type) { return datatype::slot(type, ACT_COMPARE); };
    bool words = t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD;
    if (t == TYPE_INTEGER && hash_rule(t) == R::fmix_word2) m = Memo::bits;
    else if (words && hash_rule(TYPE_SET_WORD) == R::word_symbol && compare_of(t) == compare_of(TYPE_WORD)) m = Memo::bits;
    else if (hash_rule(t) == R::text && compare_of(t) == compare_of(TYPE_STRING)) m = Memo::text;
    else m = Memo::never;
    return m;
}

inline bool same_key_bits(const Cell* a, const Cell* b) {
    return ((a->header ^ b->header) & ~kNewLineFlag) == 0 && a->data1 == b->data1 && a->data2 == b->data2 &&
           a->data3 == b->data3;
}

// The position found last, when it answers this look-up; else -1.
inline int32_t found_again(Node table, const Record* r, const Cell* key, int op) {
    const FoundKey& f = g_found;
    if (f.table != table || f.changes != g_map_keys_changed || f.op != op || !same_key_bits(&f.key, key)) return -1;
    if (g_memo_by_type[cell::type(key) & 255] == Memo::bits) return f.position;
    // A text: the same series at the same index, whose units may have
    // changed since.
    if (f.position + 1 >= cell_count(r)) return -1;
    const Cell* c = cells_of(r) + f.position;
    bool same = cell::type(c) == cell::type(key) && c->data2 &&
                runs::equal(string::run(c), string::run(key), op != COMP_STRICT_EQUAL);
    return same ? f.position : -1;
}

inline void remember_found(Node table, int32_t position, const Cell* key, int op) {
    if (position < 0 || (op != COMP_EQUAL && op != COMP_STRICT_EQUAL)) return;
    Memo m = memo_of_type(cell::type(key));
    if (m == Memo::never || (m == Memo::text && !key->data2)) return;
    g_found = FoundKey{table, position, op, g_map_keys_changed, *key};
}

// ---- Kind-1 indexing -----------------------------------------------------

void index_map(Node table, int32_t position) {
    map_keys_changed();
    Record* r = record(table);
    int32_t p = position < 0 ? 0 : position;
    while (p + 1 < cell_count(r)) {
        // Entering the key answers the position of an equal key entered
        // before it, when there is one.
        Added status;
        int32_t at = find_or_add(table, p, &status);
        if (status != Added::found) {
            p += 2;
            continue;
        }
        // A repeated key: the later value wins and the later pair leaves.
        Cell* cells = cells_of(r);
        if (cells[at + 1].header == 0) r->size++;  // a removed entry lives again
        cells[at + 1] = cells[p + 1];
        SeriesBuffer* b = memory::buffer_of(r->data);
        int32_t n = cell_count(r);
        std::memmove(cells + p, cells + p + 2, size_t(n - p - 2) * 16);
        b->tail -= 32;
    }
    map_keys_changed();
}

// ---- Kinds 3-4 -----------------------------------------------------------

inline Cell* entry_at(const Record* r, int32_t offset) {
    return reinterpret_cast<Cell*>(memory::buffer_of(r->data)->head_ptr() + offset);
}

// A new entry block holding only the live entries, in new buckets.
void rebuild_nodes(Node table, int64_t wanted) {
    Record* r = record(table);
    Sizing s = sizing_for_growth(wanted);
    uint32_t width = r->reverse;
    uint32_t cells_per_entry = width / 16;
    Node new_flags = alloc_filled(uint64_t(s.buckets) / 4, 0xAA);
    Node new_keys = alloc_filled(uint64_t(s.buckets) * 4, 0);
    Node new_data = memory::alloc_cells(uint64_t(r->size > 0 ? r->size : 1) * cells_per_entry);
    auto* flags = reinterpret_cast<uint32_t*>(memory::buffer_of(new_flags)->head_ptr());
    auto* keys = reinterpret_cast<int32_t*>(memory::buffer_of(new_keys)->head_ptr());
    SeriesBuffer* old = memory::buffer_of(r->data);
    int32_t live = 0;
    for (uint32_t at = 0; at + width <= old->used(); at += width) {
        auto* entry = reinterpret_cast<Cell*>(old->head_ptr() + at);
        if (entry->header == 0) continue;
        SeriesBuffer* fresh = memory::buffer_of(new_data);
        uint32_t offset = fresh->used();
        std::memcpy(series::reserve_tail(fresh, width), entry, width);
        int32_t b = empty_bucket(flags, uint32_t(s.buckets), fmix32(entry->data1));
        set_flag(flags, uint32_t(b), kUsed);
        keys[b] = int32_t(offset);
        live++;
    }
    r->flags = new_flags;
    r->keys = new_keys;
    r->data = new_data;
    r->buckets = s.buckets;
    r->bound = s.bound;
    r->size = live;
    r->occupied = live;
}

Probed probe_node(const Record* r, Node key) {
    const int32_t* keys = keys_of(r);
    return probe(r, fmix32(key), [&](uint32_t i) { return entry_at(r, keys[i])->data1 == key; });
}

inline void make_entry(Cell* entry, uint32_t width, Node key) {
    for (uint32_t c = 0; c < width / 16; c++) cell::make(entry + c, TYPE_UNSET);
    entry->data1 = key;
}

// ---- Marking -------------------------------------------------------------

void mark_own(Node table, const Marker& m) {
    m.node(table);
    Record* r = record(table);
    m.node(r->flags);
    m.node(r->keys);
    if (r->kind == KIND_HASH) {
        m.node(r->reverse);
        m.node(r->chains);
        if (r->pending) m.node(r->pending);
        for (uint32_t i = 0; i < ints::count(r->chains); i++) {
            if (Node chain = Node(ints::items(r->chains)[i])) m.node(chain);
        }
    }
}

}  // namespace

// ---- Hashing -------------------------------------------------------------

uint32_t murmur3(const void* bytes, size_t length) { return murmur3::hash32(bytes, length, random::hash_seed()); }

void set_hash_rule(uint32_t type, HashRule rule) {
    if (type < TYPE_ID_LIMIT) g_rules.rules[type] = rule;
}

HashRule hash_rule(uint32_t type) { return type < TYPE_ID_LIMIT ? g_rules.rules[type] : HashRule::zero; }

int32_t hash_value(const Cell* v, bool case_sensitive) {
    switch (hash_rule(cell::type(v))) {
        case R::zero: return 0;
        case R::none: return -1;
        case R::unset: return -2;
        case R::fmix_word1: return int32_t(fmix32(v->data1));
        case R::fmix_word2: return int32_t(fmix32(v->data2));
        case R::fmix_word3: return int32_t(fmix32(v->data3));
        case R::word_symbol: return int32_t(fmix32(canonical_symbol(v->data2)));
        case R::symbol_name: return int32_t(hash_symbol_name(v));
        case R::text: return int32_t(hash_text(v, case_sensitive));
        case R::words_1_2: return int32_t(murmur3(&v->data1, 8));
        case R::words_2_3: return int32_t(murmur3(&v->data2, 8));
        case R::words_1_3: return int32_t(murmur3(&v->data1, 12));
        case R::tuple_bytes: {
            uint32_t size = (v->header >> kTupleSizeShift) & 0xF;
            return int32_t(murmur3(&v->data1, size > 12 ? 12 : size));
        }
        case R::binary_bytes: return int32_t(hash_series_bytes(v));
        case R::money_cell: {
            // The new-line flag and other header bits never change the hash.
            Cell bare = *v;
            bare.header = TYPE_MONEY | (v->header & kMoneySignBit);
            return int32_t(murmur3(&bare, sizeof bare));
        }
    }
    return 0;
}

// ---- Formulas ------------------------------------------------------------

uint32_t next_power_of_two(uint64_t x) {
    if (x > 0x80000000u) no_memory();
    uint32_t v = uint32_t(x) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

namespace {

// More buckets than this would need a keys series above the largest buffer.
constexpr uint32_t kMaxBuckets = 1u << 28;

int32_t checked_buckets(uint32_t power) {
    if (power > kMaxBuckets) no_memory();
    return int32_t(power < 4 ? 4 : power);
}

}  // namespace

Sizing sizing_for_new(int32_t size, int32_t kind) {
    int64_t n = size < 4 ? 4 : size;
    if (kind == KIND_WORDS && n >= 4000) n *= 2;
    int32_t buckets = checked_buckets(next_power_of_two(uint64_t(double(n) / 0.77)));
    return {buckets, int32_t(double(buckets) * 0.77)};
}

Sizing sizing_for_resize(int32_t size) {
    uint64_t n = size < 0 ? 0 : uint64_t(size);
    uint32_t power = next_power_of_two(n + n / 2);
    int32_t bound = int32_t(double(power) * 0.77);  // before the minimum of 4
    return {checked_buckets(power), bound};
}

Sizing sizing_for_growth(int64_t wanted) {
    int32_t buckets = checked_buckets(next_power_of_two(uint64_t(wanted < 0 ? 0 : wanted)));
    return {buckets, int32_t(double(buckets) * 0.77 + 0.5)};
}

// ---- Tables over a data block -------------------------------------------

Node new_table(int32_t size, const Cell* block, int32_t kind, int32_t mode) {
    Sizing s = sizing_for_new(size, kind);
    Node table = memory::alloc_bytes(sizeof(Record));
    SeriesBuffer* rb = memory::buffer_of(table);
    rb->tail = sizeof(Record);
    Record* r = record(table);
    std::memset(r, 0, sizeof(Record));
    r->kind = kind;
    if (kind == KIND_MAP) map_keys_changed();
    if (kind != KIND_MAP || size > kUnindexedWords) reset_buckets(r, s);
    uint64_t entries = uint64_t(size < 1 ? 1 : size);
    if (kind == KIND_NODES || kind == KIND_OWNERSHIP) {
        uint32_t value_cells = mode < 0 ? 0 : uint32_t(mode);
        r->reverse = (value_cells + 1) * 16;
        r->data = memory::alloc_cells(entries * (value_cells + 1));
        return table;
    }
    if (kind == KIND_HASH) {
        r->reverse = alloc_filled(entries * kSeatBytes, 0xFF);
        r->chains = memory::alloc_bytes(16);
    }
    if (kind == KIND_WORDS && mode == 1) g_symbol_index = table;
    if (!block) {
        r->data = memory::alloc_cells(entries);
        return table;
    }
    // Indexing reaches no safepoint (comparisons run no language code), so
    // the new table needs no root while it fills.
    r->data = block->data2;
    index_block(table, int32_t(block->data1), kind == KIND_MAP ? 2 : 1);
    return table;
}

void index_block(Node table, int32_t position, int32_t step) {
    Record* r = record(table);
    if (r->kind == KIND_MAP) {
        index_map(table, position);
        return;
    }
    if (step < 1) step = 1;
    for (int32_t p = position < 0 ? 0 : position; p < cell_count(r); p += step) {
        Added status;
        find_or_add(table, p, &status);
        if (status == Added::rebuilt) return;  // the rebuild entered every cell
    }
}

void add_absent_key(Node table, int32_t position) {
    Record* r = record(table);
    if (r->kind == KIND_MAP && !indexed(r) && position == 2 * r->occupied && position + 1 < cell_count(r) &&
        r->occupied < (cell::type(cells_of(r) + position) == TYPE_SET_WORD ? kUnindexedWords : kUnindexedOthers)) {
        // The walk over the entered pairs that add_unique would make again
        // has just been made by the look-up.
        map_keys_changed();
        r->occupied++;
        r->size++;
        return;
    }
    add_key(table, position);
}

int32_t find_or_add(Node table, int32_t position, Added* status) {
    Added ignored;
    if (!status) status = &ignored;
    Record* r = record(table);
    if (position < 0 || position >= cell_count(r)) {  // no such cell: nothing to enter
        *status = Added::found;
        return -1;
    }
    if (r->kind == KIND_MAP) map_keys_changed();
    return r->kind == KIND_HASH ? add_to_hash(table, position, status) : add_unique(table, position, status);
}

namespace {

// Whether a key of the type compares by the text comparison and hashes as
// text, so that the text path below answers what the compare action would.
inline bool text_key(uint32_t type) {
    return hash_rule(type) == R::text && datatype::slot(type, ACT_COMPARE) == datatype::slot(TYPE_STRING, ACT_COMPARE);
}

// The text of a map's key series from its start: the key cell's run when
// its head index is 0.
inline runs::Run seated_text(SeriesBuffer* b) {
    return {b->head_ptr(), b->unit(), uint32_t(b->used() >> series::unit_shift(b))};
}

// The hash of the last text key of 4 to 16 one-byte units that a look-up
// hashed, kept by its length, its bytes (the first and the last eight or
// four, which cover all of them) and the seed: the hash is a function of
// those alone, so a look-up of the same text, as the read and then the
// write of one entry are, takes it from here. Shorter texts hash in fewer
// steps than the check takes.
struct HashedText {
    uint64_t first = 0, last = 0;
    uint32_t n = 0, seed = 0, hash = 0;
};
HashedText g_last_hashed;

inline uint32_t text_key_hash(const runs::Run& text) {
    uint32_t seed = random::hash_seed();
    if (text.unit != 1 || text.n < 4 || text.n > 16) return runs::hash(text, true, seed);
    uint64_t first = 0, last = 0;
    if (text.n >= 8) {
        std::memcpy(&first, text.p, 8);
        std::memcpy(&last, text.p + text.n - 8, 8);
    } else {
        uint32_t a, b;
        std::memcpy(&a, text.p, 4);
        std::memcpy(&b, text.p + text.n - 4, 4);
        first = a;
        last = b;
    }
    HashedText& m = g_last_hashed;
    if (m.n == text.n && m.first == first && m.last == last && m.seed == seed) return m.hash;
    uint32_t hash = runs::hash(text, true, seed);
    m = {first, last, text.n, seed, hash};
    return hash;
}

// find_key of an integer under an equality: the bucket along its hash's
// probe sequence that holds the same hash and an integer of the number.
int32_t find_integer_key(const Record* r, uint32_t number) {
    uint32_t hash = fmix32(number);
    const uint32_t* flags = flags_of(r);
    const int32_t* keys = keys_of(r);
    const Cell* cells = cells_of(r);
    uint32_t words = key_words(r);
    uint32_t mask = uint32_t(r->buckets) - 1;
    uint32_t i = hash & mask;
    for (uint32_t step = 0; step < uint32_t(r->buckets);) {
        uint32_t f = flag_of(flags, i);
        if (f == kEmpty) break;
        if (f == kUsed && (words == 1 || uint32_t(keys[i * words + 1]) == hash)) {
            const int32_t* bucket = keys + i * words;
            if (words == kMapWords && bucket[3] == kIntegerMark) {
                if (uint32_t(bucket[2]) == number) return bucket[0];
            } else if (same_integer(cells + bucket[0], number)) {
                return bucket[0];
            }
        }
        step++;
        i = (i + step) & mask;
    }
    return -1;
}

// find_key for any key but a text one under an equality (an integer by its
// number: kept here, out of the text keys' way).
[[gnu::noinline]] int32_t find_other_key(const Record* r, const Cell* key, int op) {
    Cell as_set_word;
    uint32_t t = cell::type(key);
    if (t == TYPE_INTEGER && Lookup::fast_op(op) && integers_by_number()) return find_integer_key(r, key->data2);
    if (r->kind == KIND_MAP && (t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD)) {
        as_set_word = *key;
        cell::set_type(&as_set_word, TYPE_SET_WORD);
        key = &as_set_word;
    }
    if (equality_op(op) && equals_nothing(key)) return -1;
    Lookup lookup(key);
    const uint32_t* flags = flags_of(r);
    const int32_t* keys = keys_of(r);
    const Cell* cells = cells_of(r);
    uint32_t words = key_words(r);
    uint32_t mask = uint32_t(r->buckets) - 1;
    uint32_t i = lookup.hash & mask;
    // Under sameness a key meets only its own series, which hashes as it
    // does; every other comparison finds only keys equal under `=`, which
    // hash alike: other hashes are passed by.
    for (uint32_t step = 0; step < uint32_t(r->buckets);) {
        uint32_t f = flag_of(flags, i);
        if (f == kEmpty) break;
        if (f == kUsed && (words == 1 || uint32_t(keys[i * words + 1]) == lookup.hash)) {
            int32_t k = keys[i * words];
            if (cell::type(cells + k) == lookup.type && lookup.equals(cells + k, op)) return k;
        }
        step++;
        i = (i + step) & mask;
    }
    return -1;
}

}  // namespace

namespace {

// find_key of a map or a context's words.
inline int32_t find_indexed_key(Record* r, const Cell* key, int op) {
    if (!indexed(r)) return scan_map(r, key, op);
    uint32_t type = cell::type(key);
    if (!key->data2 || !Lookup::fast_op(op) || !text_key(type)) return find_other_key(r, key, op);
    // A text key, the usual one: its hash and the comparisons read the
    // key's run and the candidates' runs in place.
    bool folding = op != COMP_STRICT_EQUAL;
    runs::Run text = string::run(key);
    uint32_t hash = text_key_hash(text);
    const uint32_t* flags = flags_of(r);
    int32_t* keys = keys_of(r);
    const Cell* cells = cells_of(r);
    // The high half of the buffers' addresses, for the buckets' hints: the
    // series frames lie close together, so the data block's serves.
    uintptr_t high = reinterpret_cast<uintptr_t>(cells) & ~uintptr_t(0xFFFFFFFF);
    uint32_t words = key_words(r);
    uint32_t buckets = uint32_t(r->buckets);
    uint32_t mask = buckets - 1;
    uint32_t i = hash & mask;
    for (uint32_t step = 0; step < buckets;) {
        uint32_t f = flag_of(flags, i);
        if (f == kEmpty) break;
        if (f == kUsed && (words == 1 || uint32_t(keys[i * words + 1]) == hash)) {
            int32_t* bucket = keys + i * words;
            int32_t k = bucket[0];
            const Cell* c = cells + k;
            Node node = words == kMapWords ? Node(bucket[2]) : 0;
            uint32_t hint = words == kMapWords ? uint32_t(bucket[3]) : 0;
            if (hint) __builtin_prefetch(reinterpret_cast<const void*>((high | hint) + 16));
            if (node && c->data2 == node && c->data1 == 0 && cell::type(c) == type) {
                // The bytes are read through the bucket's node, not the
                // cell's equal one: the empty asm hides the equality from
                // the compiler, so the text's reads need not wait for the
                // cell's.
                asm("" : "+r"(node));
                SeriesBuffer* b = memory::buffer_of(node);
                auto seen = uint32_t(reinterpret_cast<uintptr_t>(b));
                if (seen != hint) bucket[3] = int32_t(seen);
                if (runs::equal(seated_text(b), text, folding)) return k;
            } else if (cell::type(c) == type && c->data2 && runs::equal(string::run(c), text, folding)) {
                return k;
            }
        }
        step++;
        i = (i + step) & mask;
    }
    return -1;
}

}  // namespace

int32_t find_key(Node table, const Cell* key, int op) {
    Record* r = record(table);
    if (r->kind == KIND_HASH) return find(table, key, 0, 1, op);
    if (r->kind != KIND_MAP) return find_indexed_key(r, key, op);
    int32_t again = found_again(table, r, key, op);
    if (again >= 0) return again;
    int32_t k = find_indexed_key(r, key, op);
    remember_found(table, k, key, op);
    return k;
}

// Whether a look-up of the key under op meets no cell of the types given:
// under find's equality and `==` a text, an integer or a char meets only
// cells of its own type (the fast kinds of `Lookup`).
static bool own_type_elsewhere(const Cell* key, int op, uint32_t types) {
    if (op != COMP_FIND && op != COMP_STRICT_EQUAL) return false;
    uint32_t t = cell::type(key);
    bool own_only = t == TYPE_INTEGER || t == TYPE_CHAR ||
                    (hash_rule(t) == R::text && key->data2 &&
                     datatype::slot(t, ACT_COMPARE) == datatype::slot(TYPE_STRING, ACT_COMPARE));
    return own_only && !(types & left_bit(t));
}

int32_t find(Node table, const Cell* key, int32_t head, int32_t skip, int op, bool last, bool reverse) {
    Record* r = record(table);
    if (r->kind != KIND_HASH) return find_key(table, key, op);
    // Every bucket is entered by a cell equal to its key under `=`.
    if (equals_nothing(key)) return -1;
    if (skip < 1) skip = 1;
    if (r->pending_types && !own_type_elsewhere(key, op, r->pending_types)) {
        enter_left(table);
        r = record(table);
    }
    uint32_t* flags = flags_of(r);
    int32_t* keys = keys_of(r);
    Cell* cells = cells_of(r);
    Lookup lookup(key);
    uint32_t mask = uint32_t(r->buckets) - 1;
    uint32_t i = lookup.hash & mask;
    bool backward = last || reverse;
    // Kind 0 chains only cells of one type, so cells equal to the key under
    // `=` (a word and a set-word of one spelling) may sit in several buckets
    // of its probe sequence: the best position over all of them answers, as
    // a scan of the block would. Under find's equality and `==` a text, an
    // integer or a char meets only cells of its own type, and those equal
    // to it under `=` share one bucket: the walk ends with that bucket.
    bool own_type_only = (lookup.fast == Lookup::Fast::text || lookup.type == TYPE_INTEGER ||
                          lookup.type == TYPE_CHAR) &&
                         (op == COMP_FIND || op == COMP_STRICT_EQUAL);
    int32_t best = -1;
    for (uint32_t step = 0; step < uint32_t(r->buckets);) {
        uint32_t f = flag_of(flags, i);
        if (f == kEmpty) break;
        if (f == kUsed) {
            int32_t k = keys[i];
            int32_t at_first = first_position(r, k);
            const Cell* first = cells + at_first;
            if (lookup.equals(first, COMP_EQUAL)) {
                // The bucket's first cell answers find's equality as it
                // answered `=`: for a key of the look-up's fast kinds and a
                // cell of its type the two compare alike.
                bool first_found = lookup.fast != Lookup::Fast::none && cell::type(first) == lookup.type &&
                                   (op == COMP_EQUAL || op == COMP_FIND);
                const int32_t* positions = &k;
                uint32_t n = 1;
                if (k < 0) {
                    Node chain = chain_node(r, -k);
                    positions = ints::items(chain);
                    n = ints::count(chain);
                }
                for (uint32_t j = 0; j < n; j++) {
                    int32_t g = positions[j];
                    if (reverse ? g >= head : g < head) continue;
                    if (best >= 0 && (backward ? g <= best : g >= best)) continue;
                    int64_t distance = backward ? int64_t(head) - g - 1 : int64_t(g) - head;
                    if (((distance % skip) + skip) % skip != 0) continue;
                    if (!(first_found && g == at_first) && !lookup.equals(cells + g, op)) continue;
                    best = g;
                }
                if (own_type_only && cell::type(first) == lookup.type) break;
            }
        }
        step++;
        i = (i + step) & mask;
    }
    return best;
}

int32_t find_next(Node table, const Cell* key, Probe& probe) {
    Record* r = record(table);
    if (r->kind == KIND_HASH && r->pending_types) {
        enter_left(table);
        r = record(table);
    }
    if (!indexed(r)) {
        // The walk goes pair by pair; `bucket` holds the last pair met.
        int32_t end = std::min(2 * r->occupied, cell_count(r) & ~1);
        if (equals_nothing(key)) {
            probe.bucket = end;
            return -1;
        }
        Lookup lookup(key);
        bool by_hash = hash_decides(lookup);
        const Cell* cells = cells_of(r);
        for (int32_t k = probe.bucket < 0 ? 0 : probe.bucket + 2; k < end; k += 2) {
            probe.bucket = k;
            const Cell* c = cells + k;
            if (cell::type(c) != lookup.type || (by_hash && hash_key(c) != lookup.hash)) continue;
            if (lookup.equals(c, COMP_EQUAL)) return k;
        }
        probe.bucket = end;
        return -1;
    }
    uint32_t* flags = flags_of(r);
    int32_t* keys = keys_of(r);
    Cell* cells = cells_of(r);
    uint32_t mask = uint32_t(r->buckets) - 1;
    if (equals_nothing(key)) {  // equal to no key under `=`
        probe.step = r->buckets;
        return -1;
    }
    Lookup lookup(key);
    uint32_t i;
    if (probe.bucket < 0) {
        i = lookup.hash & mask;
        probe.start = int32_t(i);
        probe.step = 0;
    } else {
        probe.step++;
        i = (uint32_t(probe.bucket) + uint32_t(probe.step)) & mask;
    }
    for (; uint32_t(probe.step) < uint32_t(r->buckets);) {
        probe.bucket = int32_t(i);
        uint32_t f = flag_of(flags, i);
        if (f == kEmpty) break;
        uint32_t words = key_words(r);
        if (f == kUsed && (words == 1 || uint32_t(keys[i * words + 1]) == lookup.hash)) {
            int32_t k = r->kind == KIND_HASH ? first_position(r, keys[i]) : keys[i * words];
            if (cell::type(cells + k) == lookup.type && lookup.equals(cells + k, COMP_EQUAL)) return k;
        }
        probe.step++;
        i = (i + uint32_t(probe.step)) & mask;
    }
    probe.step = r->buckets;  // the walk is over
    return -1;
}

void leave(Node table, int32_t position, uint32_t type) {
    Record* r = record(table);
    if (r->kind != KIND_HASH || position < 0 || position >= cell_count(r)) return;
    uint32_t entry = reverse_at(r, position);
    if (entry != kLeft) {
        if (entry != kNoBucket) remove(table, position);
        if (!r->pending) {
            Node list = memory::alloc_bytes(16);
            r = record(table);
            r->pending = list;
        }
        ints::append(r->pending, position);
        set_reverse(r, position, kLeft);
    }
    r->pending_types |= left_bit(type);
    // Cells left out again after an edit entered them are listed again:
    // past twice the block's length the list is worked off.
    if (ints::count(r->pending) > 2 * uint32_t(cell_count(r)) + 16) enter_left(table);
}

void enter_left(Node table) {
    Record* r = record(table);
    if (r->kind != KIND_HASH || !r->pending_types) return;
    Node list = r->pending;
    r->pending_types = 0;
    for (uint32_t i = 0; i < ints::count(list); i++) {
        int32_t p = ints::items(list)[i];
        r = record(table);
        if (reverse_at(r, p) != kLeft) continue;  // removed or entered since
        reverse_of(r)[p].bucket = kNoBucket;
        if (p >= cell_count(r)) continue;
        Added status;
        add_to_hash(table, p, &status);
        if (status == Added::rebuilt) break;  // the rebuild entered every cell and emptied the list
    }
    ints::clear(list);
}

void remove(Node table, int32_t position) {
    Record* r = record(table);
    if (r->kind == KIND_MAP) {
        if (position < 0 || position + 1 >= cell_count(r)) return;
        Cell* value = cells_of(r) + position + 1;
        if (value->header == 0) return;  // already removed
        value->header = 0;
        r->size--;
        return;
    }
    if (r->kind != KIND_HASH) return;
    uint32_t entry = reverse_at(r, position);
    if (entry == kNoBucket) return;
    if (entry == kLeft) {  // in no bucket; the list of left cells passes it over from now on
        reverse_of(r)[position].bucket = kNoBucket;
        return;
    }
    uint32_t slot = reverse_of(r)[position].slot;
    reverse_of(r)[position].bucket = kNoBucket;
    uint32_t b = entry - 1;
    int32_t* keys = keys_of(r);
    int32_t k = keys[b];
    if (k < 0) {
        Node chain = chain_node(r, -k);
        uint32_t n = ints::count(chain);
        int32_t* items = ints::items(chain);
        if (slot >= n || items[slot] != position) {
            slot = uint32_t(std::find(items, items + n, position) - items);
        }
        if (slot < n) {
            int32_t moved = ints::remove_at(chain, slot);
            if (moved >= 0) reverse_of(r)[moved].slot = slot;
        }
        if (ints::count(chain) > 0) return;
        ints::items(r->chains)[-k - 1] = 0;
    } else if (k != position) {
        return;  // the bucket holds another cell: nothing of this one is left
    }
    set_flag(flags_of(r), b, kDeleted);
    r->size--;
}

void remove_part(Node table, int32_t position, int32_t count) {
    Record* r = record(table);
    if (r->kind != KIND_HASH) return;
    int32_t cells = cell_count(r);
    if (position < 0) position = 0;
    if (count > cells - position) count = cells - position;
    if (count <= 0) return;
    if (position == 0 && count == cells) {
        fill_all(r->flags, 0xAA);
        fill_all(r->reverse, 0xFF);
        ints::clear(r->chains);
        forget_left(r);
        r->size = 0;
        r->occupied = 0;
        return;
    }
    // The later cells move next: every cell must stand in its bucket.
    enter_left(table);
    for (int32_t p = position; p < position + count; p++) remove(table, p);
}

void clear(Node table) {
    Record* r = record(table);
    if (r->kind == KIND_MAP) map_keys_changed();
    if (r->flags) fill_all(r->flags, 0xAA);
    if (r->keys) fill_all(r->keys, 0);
    SeriesBuffer* data = memory::buffer_of(r->data);
    data->tail = data->head;
    if (r->kind == KIND_HASH) {
        fill_all(r->reverse, 0xFF);
        ints::clear(r->chains);
        forget_left(r);
    }
    r->size = 0;
    r->occupied = 0;
}

Node copy(Node table, Node data) {
    if (record(table)->kind == KIND_HASH) enter_left(table);
    Node fresh = memory::copy_series(memory::buffer_of(table));
    Record* source = record(table);
    if (source->kind == KIND_MAP) map_keys_changed();
    Record* r = record(fresh);
    if (source->flags) r->flags = memory::copy_series(memory::buffer_of(source->flags));
    if (source->keys) r->keys = memory::copy_series(memory::buffer_of(source->keys));
    if (r->kind == KIND_MAP && data && indexed(r)) {
        // A deep copy gave the keys new series: the buckets name them.
        const uint32_t* flags = flags_of(r);
        int32_t* keys = keys_of(r);
        SeriesBuffer* b = memory::buffer_of(data);
        const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
        auto n = int32_t(b->used() / 16);
        for (uint32_t i = 0; i < uint32_t(r->buckets); i++) {
            int32_t* bucket = keys + i * kMapWords;
            // No address of the new keys' buffers is known yet.
            if (flag_of(flags, i) == kUsed && bucket[0] < n) seat_map_extras(bucket, uint32_t(bucket[1]), cells + bucket[0]);
        }
    }
    if (r->kind == KIND_HASH) {
        r->pending = 0;  // the source's cells are all in place: the copy lists none
        r->pending_types = 0;
        r->reverse = memory::copy_series(memory::buffer_of(source->reverse));
        r->chains = memory::copy_series(memory::buffer_of(source->chains));
        for (uint32_t i = 0; i < ints::count(r->chains); i++) {
            Node chain = Node(ints::items(r->chains)[i]);
            if (!chain) continue;
            Node copied = memory::copy_series(memory::buffer_of(chain));
            ints::items(r->chains)[i] = int32_t(copied);
        }
    }
    if (!data && (r->kind == KIND_NODES || r->kind == KIND_OWNERSHIP)) {
        data = memory::copy_series(memory::buffer_of(source->data));
    }
    if (data) r->data = data;
    return fresh;
}

void resize(Node table, int32_t size) {
    Record* r = record(table);
    if (r->kind != KIND_HASH) return;
    reset_buckets(r, sizing_for_resize(size));
    fill_all(r->reverse, 0xFF);
    ints::clear(r->chains);
    forget_left(r);
    r->size = 0;
    r->occupied = 0;
    index_block(table, 0, 1);
}

bool update_moved_cells(Node table, int32_t d, int32_t from, int32_t count, bool shift) {
    if (count > kMaxPatchedCells) return true;
    Record* r = record(table);
    if (r->kind != KIND_HASH || count < 0 || from < 0) return false;
    enter_left(table);
    r = record(table);
    if (shift && d < 0) {
        for (int32_t p = from + d < 0 ? 0 : from + d; p < from; p++) remove(table, p);
    }
    int64_t end = int64_t(from) + count;
    patch_positions(r, from, end, [d](int64_t p) { return p + d; });
    if (shift && d != 0 && count > 0) {
        int64_t target = from + int64_t(d);
        if (target < 0) return false;  // nothing can have stood before the block
        reserve_reverse(r, uint64_t(end + (d > 0 ? d : 0)));
        Seat* rev = reverse_of(r);
        std::memmove(rev + target, rev + from, size_t(count) * kSeatBytes);
        const Seat none{kNoBucket, kNoBucket};
        if (d > 0) std::fill(rev + from, rev + from + d, none);
        else std::fill(rev + end + d, rev + end, none);
    }
    return false;
}

void move_part(Node table, int32_t to, int32_t from, int32_t count) {
    Record* r = record(table);
    if (r->kind != KIND_HASH || count <= 0 || from < 0 || to < 0) return;
    int64_t part_end = int64_t(from) + count;
    if (to >= from && to <= part_end) return;
    enter_left(table);
    r = record(table);
    int64_t low = to < from ? to : from;
    int64_t high = to < from ? part_end : to;
    if (high - low > kMaxPatchedCells) {
        resize(table, cell_count(r));
        return;
    }
    // Where a cell of the window [low, high) stands after the move.
    auto moved = [&](int64_t p) -> int64_t {
        if (p >= from && p < part_end) return to < from ? p - (from - to) : p + (to - part_end);
        return to < from ? p + count : p - count;
    };
    patch_positions(r, low, high, moved);
    reserve_reverse(r, uint64_t(high));
    Seat* rev = reverse_of(r);
    if (to < from) std::rotate(rev + to, rev + from, rev + part_end);
    else std::rotate(rev + from, rev + part_end, rev + to);
}

// ---- Symbols and context words ------------------------------------------

Node symbol_index() { return g_symbol_index; }

const Cell* symbol_entries(uint32_t* count) {
    *count = 0;
    if (!g_symbol_index) return nullptr;
    Record* r = record(g_symbol_index);
    *count = uint32_t(cell_count(r));
    return cells_of(r);
}

uint32_t canonical_symbol(uint32_t id) {
    uint32_t count;
    const Cell* entries = symbol_entries(&count);
    return canonical_in(entries, count, id);
}

namespace {

bool same_name(const Cell* entry, const char* text, uint32_t length, bool any_case) {
    SeriesBuffer* b = memory::buffer_of(entry->data3);
    if (b->used() != length) return false;
    const uint8_t* name = b->head_ptr();
    if (!any_case) return std::memcmp(name, text, length) == 0;
    for (uint32_t i = 0; i < length; i++) {
        if (ascii_lower(name[i]) != ascii_lower(uint8_t(text[i]))) return false;
    }
    return true;
}

// Walks the probe sequence of a name: the position of the first entry it
// matches, or -1 with *stop at the empty bucket that ended the walk.
int32_t probe_name(const Record* r, uint32_t h, const char* text, uint32_t length, bool any_case, int32_t* stop) {
    const int32_t* keys = keys_of(r);
    const Cell* cells = cells_of(r);
    Probed p = probe(r, h, [&](uint32_t i) { return same_name(cells + keys[i], text, length, any_case); });
    *stop = p.empty;
    return p.found >= 0 ? keys[p.found] : -1;
}

inline int64_t words_growth(const Record* r) {
    return 16 * (2 * int64_t(r->size) < r->buckets ? int64_t(r->buckets) - 1 : int64_t(r->buckets) + 1);
}

// Appends a cell to the data block and indexes it in the bucket; answers
// the cell (at its possibly new place) and its position.
Cell* append_indexed(Record* r, int32_t bucket, int32_t* position) {
    Cell* c = series::alloc_tail(memory::buffer_of(r->data));
    *position = cell_count(r) - 1;
    set_flag(flags_of(r), uint32_t(bucket), kUsed);
    keys_of(r)[bucket] = *position;
    r->size++;
    r->occupied++;
    return c;
}

}  // namespace

uint32_t intern_symbol(Node table, const char* text, uint32_t length, bool any_case) {
    Record* r = record(table);
    if (r->occupied >= r->bound) grow(table, words_growth(r));
    uint32_t h = murmur_lowered(reinterpret_cast<const uint8_t*>(text), length);
    int32_t stop = -1;
    int32_t alias = -1;
    if (!any_case) {
        int32_t exact = probe_name(r, h, text, length, false, &stop);
        if (exact >= 0) return uint32_t(exact) + 1;
    }
    int32_t empty = -1;
    int32_t variant = probe_name(r, h, text, length, true, &empty);
    if (any_case) {
        if (variant >= 0) return uint32_t(variant) + 1;
        stop = empty;
    } else if (variant >= 0) {
        // Name the variant's own canonical spelling, whatever order growth
        // left the variants in along the probe sequence.
        alias = int32_t(canonical_symbol(uint32_t(variant) + 1));
    }
    if (stop < 0) {  // no free bucket: only a broken bound gets here
        grow(table, int64_t(r->buckets) * 2);
        return intern_symbol(table, text, length, any_case);
    }
    Node name = memory::alloc_bytes(uint64_t(length) + 1);
    SeriesBuffer* nb = memory::buffer_of(name);
    if (length) std::memcpy(nb->data(), text, length);
    nb->data()[length] = 0;
    nb->tail = length;
    int32_t position;
    Cell* entry = append_indexed(r, stop, &position);
    cell::make(entry, TYPE_SYMBOL, uint32_t(alias), 0, name);
    return uint32_t(position) + 1;
}

int32_t find_in_words(const Cell* words, uint32_t n, uint32_t symbol, bool any_case) {
    for (uint32_t i = 0; i < n; i++) {
        if (words[i].data2 == symbol) return int32_t(i);
    }
    if (!any_case) return -1;
    uint32_t count;
    const Cell* entries = symbol_entries(&count);
    uint32_t canonical = canonical_in(entries, count, symbol);
    for (uint32_t i = 0; i < n; i++) {
        if (canonical_in(entries, count, words[i].data2) == canonical) return int32_t(i);
    }
    return -1;
}

Node table_over_words(Node words, int32_t size) {
    Node table = new_table(size, nullptr, KIND_WORDS, 0);
    Record* r = record(table);
    r->data = words;  // the block new_table made is left to the collector
    uint32_t* flags = flags_of(r);
    int32_t* keys = keys_of(r);
    const Cell* cells = cells_of(r);
    int32_t n = cell_count(r);
    for (int32_t i = 0; i < n; i++) {
        auto at = uint32_t(empty_bucket(flags, uint32_t(r->buckets), fmix32(canonical_symbol(cells[i].data2))));
        set_flag(flags, at, kUsed);
        keys[at] = i;
    }
    r->size = n;
    r->occupied = n;
    return table;
}

int32_t find_context_symbol(Node table, uint32_t symbol, bool any_case, Node context, int32_t* position) {
    Record* r = record(table);
    uint32_t canonical = canonical_symbol(symbol);
    bool grown = false;
    for (;;) {
        const int32_t* keys = keys_of(r);
        const Cell* cells = cells_of(r);
        Probed p = probe(r, fmix32(canonical), [&](uint32_t i) {
            uint32_t other = cells[keys[i]].data2;
            return other == symbol || (any_case && canonical_symbol(other) == canonical);
        });
        if (p.found >= 0) {
            if (position) *position = keys[p.found];
            return keys[p.found];
        }
        if (!context) return -1;
        // The table grows only for a word it will take, so a look-up that
        // finds the word leaves the buckets (and so the probe order of case
        // variants) as they were.
        if (!grown && r->occupied >= r->bound) {
            grow(table, words_growth(r));
            grown = true;
            continue;
        }
        if (p.empty < 0) {  // no free bucket: only a broken bound gets here
            grow(table, int64_t(r->buckets) * 2);
            continue;
        }
        int32_t at;
        Cell* word = append_indexed(r, p.empty, &at);
        cell::make(word, TYPE_WORD, context, symbol, uint32_t(at));
        if (position) *position = at;
        return -1;
    }
}

// ---- Node-keyed tables ---------------------------------------------------

Cell* put(Node table, Node key) {
    Record* r = record(table);
    if (r->occupied >= r->bound) rebuild_nodes(table, cleaned_or_doubled(r));
    Probed p = probe_node(r, key);
    if (p.found >= 0) return entry_at(r, keys_of(r)[p.found]) + 1;
    uint32_t width = r->reverse;
    Cell* entry;
    if (p.reuse >= 0) {
        // A deleted bucket still names its dead entry: reuse both, so churn
        // of one key does not grow the entry block.
        entry = entry_at(r, keys_of(r)[p.reuse]);
        set_flag(flags_of(r), uint32_t(p.reuse), kUsed);
    } else {
        if (p.empty < 0) {  // no free bucket: only a broken bound gets here
            rebuild_nodes(table, int64_t(r->buckets) * 2);
            return put(table, key);
        }
        SeriesBuffer* b = memory::buffer_of(r->data);
        uint32_t offset = b->used();
        series::reserve_tail(b, width);
        entry = entry_at(r, int32_t(offset));
        set_flag(flags_of(r), uint32_t(p.empty), kUsed);
        keys_of(r)[p.empty] = int32_t(offset);
        r->occupied++;
    }
    r->size++;
    make_entry(entry, width, key);
    return entry + 1;
}

Cell* get(Node table, Node key) {
    Record* r = record(table);
    Probed p = probe_node(r, key);
    return p.found >= 0 ? entry_at(r, keys_of(r)[p.found]) + 1 : nullptr;
}

Cell* delete_(Node table, Node key) {
    Record* r = record(table);
    Probed p = probe_node(r, key);
    if (p.found < 0) return nullptr;
    set_flag(flags_of(r), uint32_t(p.found), kDeleted);
    r->size--;
    Cell* entry = entry_at(r, keys_of(r)[p.found]);
    entry->header = 0;
    return entry + 1;
}

// ---- Marking -------------------------------------------------------------

void mark_structure(Node table, const Marker& marker) {
    mark_own(table, marker);
    marker.node(record(table)->data);
}

void mark(Node table, const Marker& marker) {
    mark_own(table, marker);
    Record* r = record(table);
    if (r->kind == KIND_NODES || r->kind == KIND_OWNERSHIP) {
        each_entry(table, [&marker](Node key, Cell*) {
            if (memory::buffer_of(key)->unit() == 16) marker.block(key);
            else marker.node(key);
        });
    }
    marker.block(r->data);
}

void init() {
    g_symbol_index = 0;
    g_chain_seen.clear();
    g_chain_epoch = 0;
}

}  // namespace kov::hashtable
