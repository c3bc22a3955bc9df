// The hash-table engine and value hashing.
//
// One engine indexes five kinds of data:
//   0  a `hash!` block: every cell is indexed; cells that are equal (the `=`
//      comparison) share one bucket, whose key word then names a chain of
//      their positions;
//   1  a `map!` block of key/value pairs: only the keys are indexed; removing
//      a key keeps its bucket and marks the pair by a value header of 0;
//   2  the symbol index and every context's word table;
//   3  a node-keyed side table, whose entries live in the table itself;
//   4  the ownership table (a kind-3 table with three value cells per entry).
//
// Everything lives in series buffers behind nodes, so the collector moves and
// reclaims tables like any series, and a table is named by the node of its
// record. Buckets are open-addressed: two flag bits each (empty, deleted,
// used), a power-of-two count, triangular probing (i, i+1, i+3, i+6 ...,
// which visits every bucket) and a bound of 0.77 of the buckets on the
// occupied (used plus deleted) count, past which the table grows or is
// rebuilt. A probe stops at the first empty bucket, so a table always keeps
// one.
//
// A map of a few keys (ten words, or four keys of other kinds) has no
// buckets at all (buckets, flags and keys 0): its look-ups walk the keys
// it entered, which are the first `occupied` pairs of its block, and answer
// what an index would. The key past that gives it its index for good.
//
// Kinds 0-2 store in each bucket the position of a key cell in the data
// block: a cell index from the buffer head, not from a value's head index.
// A map stores the key's hash beside it, so probes pass other keys unread,
// and the node of the key's series, so a text key's bytes are reached
// without waiting for its cell.
// Kinds 3-4 store the byte offset of an entry in their own entry block.
//
// Invariants callers keep:
// - Kinds 0 and 1 index cells in place. Code that moves cells of an indexed
//   block tells the engine (`update_moved_cells`, `move_part`) or rebuilds
//   (`resize`); code that overwrites an indexed cell enters it again
//   afterwards, or tells the engine it left (`leave`). Entering cells stops once the engine reports a rebuild,
//   which has entered every cell.
// - The engine holds raw buffer pointers across key comparisons, so a
//   datatype's comparison must not reach a safepoint.
// - Pointers the engine answers (entry values of kinds 3-4) are valid until
//   the next change of that table or the next safepoint.
//
// Hashes are MurmurHash3 x86 32-bit with the runtime's fixed seed, and its
// finaliser for 32-bit keys. Equal values hash equally under the `=`
// comparison, with one deliberate exception: floats, percents and times hash
// by their bits, so near-equal numbers and 0.0 / -0.0 hash apart and an index
// finds only bit-equal keys where a block scan finds near-equal ones. A key
// equal to nothing (a NaN) is seated apart from others of its bits.
//
// The architecture chapter: docs/architecture/text-and-hash-tables.md
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/murmur3.h"

namespace kov::hashtable {

enum Kind : int32_t {
    KIND_HASH = 0,
    KIND_MAP = 1,
    KIND_WORDS = 2,
    KIND_NODES = 3,
    KIND_OWNERSHIP = 4,
};

// The table record: 13 signed 32-bit words (52 bytes) in a byte series.
struct Record {
    int32_t size;      // live keys (kind 0: buckets in use, not cells)
    uint32_t reverse;  // kind 0: node of the reverse index; kinds 3-4: entry width in bytes
    Node chains;       // kind 0: node of the chain list
    Node flags;        // node of the bucket flags, 2 bits per bucket
    Node keys;         // node of one 32-bit key word per bucket (a map: the key word, its hash and its series node)
    Node data;         // node of the data block (kinds 3-4: the entries)
    int32_t occupied;  // buckets that are not empty: used plus deleted
    int32_t buckets;   // a power of two, at least 4
    int32_t bound;     // grow or rebuild when occupied reaches it
    int32_t kind;      // Kind
    int32_t stamp;     // always 0: nodes never change identity here
    Node pending;            // kind 0: node of the positions left out of the index (`leave`), or 0
    uint32_t pending_types;  // kind 0: bit (type & 31) of the type of every cell left out
};
static_assert(sizeof(Record) == 52, "the table record is 13 words");

inline Record* record(Node table) {
    return reinterpret_cast<Record*>(memory::buffer_of(table)->head_ptr());
}

// ---- Hashing -----------------------------------------------------------

// MurmurHash3 of the bytes with the runtime's hashing seed.
uint32_t murmur3(const void* bytes, size_t length);

// The MurmurHash3 finaliser: how 32-bit keys (ids, nodes) are hashed.
using murmur3::fmix32;

// How each datatype's cells hash. A datatype whose cells hash differently
// from its layout's row below sets its own rule at registration.
enum class HashRule : uint8_t {
    zero,           // 0: the type is never a useful key
    none,           // -1
    unset,          // -2
    fmix_word1,     // finaliser of payload word 1
    fmix_word2,
    fmix_word3,
    word_symbol,    // finaliser of the canonical symbol id (case variants alike)
    symbol_name,    // UTF-8 name with ASCII capitals lowered, as interning hashes it
    text,           // code points from the head, folded toward upper case unless case?
    words_1_2,      // the 8 bytes of payload words 1-2 (series identity and position)
    words_2_3,      // the 8 bytes of words 2-3 (doubles, pairs, times: by their bits)
    words_1_3,      // the 12 bytes of words 1-3
    tuple_bytes,    // as many bytes from word 1 as the tuple's size
    binary_bytes,   // the bytes from the head to the tail
    money_cell,     // the whole cell, its header reduced to the type and the sign
};

void set_hash_rule(uint32_t type, HashRule rule);
HashRule hash_rule(uint32_t type);

// The hash of a value. case_sensitive makes text hashing case-sensitive;
// every other value hashes the same either way.
int32_t hash_value(const Cell* value, bool case_sensitive);

// ---- Formulas ----------------------------------------------------------

// x - 1 smeared right, plus 1: an exact power of two maps to itself and 0
// maps to 0. Above 2^31 there is no 32-bit power: internal `no-memory`.
uint32_t next_power_of_two(uint64_t x);

struct Sizing {
    int32_t buckets;
    int32_t bound;
};
Sizing sizing_for_new(int32_t size, int32_t kind);  // a new table for that many keys
Sizing sizing_for_resize(int32_t size);             // a kind-0 rebuild
Sizing sizing_for_growth(int64_t wanted);           // growth in place, kinds 3-4 rebuild

// ---- Tables over a data block (kinds 0-2) -------------------------------

// A new table of the kind for `size` keys. Kinds 0-2 index the block value's
// cells from its head index (kind 1 two cells per entry), or make a new data
// block of `size` cells when block is null. Kinds 3-4 keep `mode` value
// cells per entry. A kind-2 table made with mode 1 becomes the symbol index:
// its data block is the symbol table. (A context made from a prototype
// takes a `copy` of the prototype's table over its copied words block.)
// Answers the table's node.
Node new_table(int32_t size, const Cell* block, int32_t kind, int32_t mode);

// Enters the data block's cells from `position` to the tail, every `step`
// cells. For a map (step 2), a key already entered (strictly equal) takes
// the later value and the later pair leaves the block; keys are expected
// already normalised by the map.
void index_block(Node table, int32_t position, int32_t step);

enum class Added : int32_t {
    added = 0,    // a new bucket holds the key
    found = 1,    // an equal key was indexed: kind 0 chained the position to it
    rebuilt = 2,  // kind 0 rebuilt the whole table instead (every cell is indexed)
};

// Enters the cell at `position` of the data block (a position outside it
// enters nothing and answers -1). Kind 0 first takes a position that is
// already indexed out of its old bucket, so entering a changed cell again
// is safe. Kinds 1-2 answer the position of the indexed key equal to it
// when there is one (nothing is added); otherwise the position itself.
int32_t find_or_add(Node table, int32_t position, Added* status = nullptr);
inline void add_key(Node table, int32_t position) { find_or_add(table, position); }
// Enters a map key that a look-up of the table under `=` or `==` has just
// missed, with nothing entered since: what add_key does, without a map of
// a few pairs walking them again for an equal key.
void add_absent_key(Node table, int32_t position);

// Searches the key (any cell) under the comparison op. Kind 0 walks the
// positions of the cells equal to it (`=`) in every bucket of its probe
// sequence: a position g qualifies when the cell compares true and
// F mod skip = 0, with F = g - head searching forward and head - g - 1 with
// last or reverse. Forward answers the smallest g >= head, last the largest
// g >= head, reverse the largest g < head, as a block scan would. Kinds 1-2
// answer the first indexed cell of the key's type that compares true; a map
// looks every word key up as a set-word. Answers a data-block position or
// -1.
int32_t find(Node table, const Cell* key, int32_t head = 0, int32_t skip = 1, int op = 0,
             bool last = false, bool reverse = false);

// Kinds 1-2: `find` from the head with no skip, last or reverse (which only
// kind 0 heeds); a map's key look-up. Kind 0 answers what `find` does.
int32_t find_key(Node table, const Cell* key, int op);

// Where a walk of `find_next` stands along a probe sequence.
struct Probe {
    int32_t bucket = -1;  // -1 before the first step
    int32_t start = 0;    // the first bucket of the sequence
    int32_t step = 0;     // probes made
};

// The next indexed cell of the key's type that equals it (`=`) along the
// probe sequence, or -1. Walks every equal key of a map; kind-0 chains are
// not followed.
int32_t find_next(Node table, const Cell* key, Probe& probe);

// Kind 0: the cell at `position` has just been overwritten with a value of
// the type given. It leaves its bucket now and is entered again only when
// a look-up could meet it (`find` of a key whose equality reaches its type,
// `find_next`) or an edit needs every cell in place (moving, removing or
// copying cells, where the engine enters every cell left out first): a
// count kept beside its key in a hash! (`p/2: p/2 + 1`) costs no bucket of
// its new number while only texts are looked up. A cell left out twice is
// listed once.
void leave(Node table, int32_t position, uint32_t type);
// Kind 0: enters every cell left out (`leave`) that is still out.
void enter_left(Node table);

// Removes the cell at `position` from the index. Kind 0 takes it from its
// chain (the bucket is freed with the chain's last position); kind 1 marks
// the pair removed by setting the value cell's header to 0.
void remove(Node table, int32_t position);

// Kind 0: removes `count` positions from `position` (cut to the block), to
// be called before the cells leave the block. All of them resets the table.
// The caller corrects the later cells' positions.
void remove_part(Node table, int32_t position, int32_t count);

// Empties the table and its data block.
void clear(Node table);

// A table over `data` (a copied data block; 0 for kinds 3-4 copies their
// entries) that shares no series with the source.
Node copy(Node table, Node data);

// Tables are reclaimed by the collector; this does nothing.
inline void destroy(Node) {}

// Kind 0: rebuilds the whole index over the data block, sized for `size`.
void resize(Node table, int32_t size);

// Above this many moved cells, patching costs more than a rebuild.
constexpr int32_t kMaxPatchedCells = 30000;

// Kind 0: `count` cells that stood from `from` now stand d places away.
// Positions in [from, from + count) of every bucket and chain move by d.
// With shift: for d < 0 the -d positions before `from` (the removed cells)
// leave the index first; the reverse index then follows the moved cells.
// Answers true, doing nothing, when count exceeds kMaxPatchedCells: the
// caller then rebuilds with `resize`.
bool update_moved_cells(Node table, int32_t d, int32_t from, int32_t count, bool shift);

// Kind 0: the cells [from, from + count) were taken out and put back at
// `to`, a position counted before the move (the cell then standing at `to`
// follows them; `to` may be the block's length). The cells between move to
// close the gap. A `to` within from .. from + count changes nothing.
void move_part(Node table, int32_t to, int32_t from, int32_t count);

// ---- Symbols and context words (kind 2) ----------------------------------

// The symbol index (0 until a kind-2 table is made with mode 1).
Node symbol_index();

// The canonical id of a symbol: its alias when it has one, else itself.
uint32_t canonical_symbol(uint32_t id);

// The symbol index's entries (entry id - 1's word 1 is the alias when
// above 0) and their count, 0 before the index exists: for a walk that maps
// many ids to canonical ones and interns nothing meanwhile (binding), so the
// entries stay where they are.
const Cell* symbol_entries(uint32_t* count);
// The canonical id of a symbol read from those entries.
inline uint32_t canonical_in(const Cell* entries, uint32_t count, uint32_t id) {
    if (id == 0 || id > count) return id;
    auto alias = int32_t(entries[id - 1].data1);
    return alias > 0 ? uint32_t(alias) : id;
}

// Interns the UTF-8 text in the symbol index: the symbol's id. Exact
// interning answers an identical spelling, or adds a new symbol whose alias
// is the canonical id of a spelling equal without ASCII case. Any-case
// interning answers any such spelling and adds only when there is none.
uint32_t intern_symbol(Node table, const char* text, uint32_t length, bool any_case);

// Looks a symbol up in a context's word table (any_case: by canonical id):
// its position in the words block, or -1. With a context node, a missing
// word is appended as a word! bound to it and -1 is answered. *position
// (when given) gets the position found or added.
int32_t find_context_symbol(Node table, uint32_t symbol, bool any_case, Node context, int32_t* position);
// A context of a few words keeps its words block alone, with no table:
// the position of the symbol's word among the n words, or -1, found by
// comparing symbols (any_case: canonical ids). Outside the global context a
// spelling in any case has one word, so the first match is the one a
// table would answer.
int32_t find_in_words(const Cell* words, uint32_t n, uint32_t symbol, bool any_case);
// A word table whose data block is the words block, its words seated in
// order as a table that took them one by one seats them, sized for `size`
// words.
Node table_over_words(Node words, int32_t size);

// ---- Node-keyed tables (kinds 3-4) ---------------------------------------

// The value cells of the key's entry, made (all unset!) when missing.
Cell* put(Node table, Node key);
// The value cells of the key's entry, or null.
Cell* get(Node table, Node key);
// Removes the key's entry (its first cell's header becomes 0); answers its
// value cells, or null when the key is absent.
Cell* delete_(Node table, Node key);

// Calls fn(key, value cells) for every live entry of a kind-3 or -4 table.
template <typename Fn>
void each_entry(Node table, Fn fn) {
    Record* r = record(table);
    SeriesBuffer* b = memory::buffer_of(r->data);
    uint32_t width = r->reverse;
    for (uint32_t at = 0; at + width <= b->used(); at += width) {
        auto* entry = reinterpret_cast<Cell*>(b->head_ptr() + at);
        if (entry->header != 0) fn(Node(entry->data1), entry + 1);
    }
}

// ---- Marking ---------------------------------------------------------------

// The collector's marking steps, as the engine needs them.
struct Marker {
    bool (*node)(Node node);   // marks one buffer; true when newly marked
    void (*block)(Node node);  // marks a block buffer and what its cells reach
};

// Marks the table's own series: the record, flags and keys; kind 0 its
// reverse index, chain list and chains; the data block's buffer without its
// cells. What a weakly held table (ownership) keeps alive.
void mark_structure(Node table, const Marker& marker);

// Marks everything the table holds: its structure, the key of every live
// entry of kinds 3-4 (as a block when its series holds cells), and the data
// block with its cells.
void mark(Node table, const Marker& marker);

// Forgets the symbol index and the scratch state of a previous runtime.
void init();

}  // namespace kov::hashtable
