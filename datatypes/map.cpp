// map!: construction, key normalisation, look-up through the table, holes
// left by removal, the pair writer of form and mold, order-independent
// comparison, copying and the `foreach` step.
#include "datatypes/map.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/field-word.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"

namespace kov::map {

namespace {

// Null until `init` installs `set_word`; while it is null, `set_foreach_words` raises `not_done`
// before it touches any word.
WordSetter g_word_setter = nullptr;

Node table_of(const Cell* m) { return m->data3; }
hashtable::Record* record_of(const Cell* m) { return hashtable::record(table_of(m)); }
Cell* cells(const Cell* m) { return reinterpret_cast<Cell*>(memory::buffer_of(m->data2)->head_ptr()); }
// The buffer counts bytes and a cell takes 16, so a block with 96 bytes used holds 6 cells, or 3
// pairs. Removed pairs are part of this count, since their cells stay in place.
int32_t cell_count(const Cell* m) { return int32_t(memory::buffer_of(m->data2)->used() / 16); }
// `key_position` is the index of the key's cell, and the header tested belongs to the value cell
// right after it. Look-ups also find removed keys, so a reader has to ask this before it uses the
// value.
bool live(const Cell* m, int32_t key_position) { return cells(m)[key_position + 1].header != 0; }

Cell none_cell() {
    Cell c;
    return *cell::make(&c, TYPE_NONE);
}

// A none answer that lives past the call, as a path or action result.
Cell* pushed_none() {
    // The slot is pushed and popped at once: the cell stays readable above the stack top, but the
    // next push overwrites it, so the caller must use or copy the answer first.
    Cell* c = cell::make(stack::push_slot(), TYPE_NONE);
    stack::pop(1);
    return c;
}

[[noreturn]] void bad_to(const Cell* spec) { number::fire_bad_to(TYPE_MAP, spec); }

// The position of the key's cell in the block, or -1; removed entries are
// found too (the caller looks at the value's header).
int32_t lookup(const Cell* m, const Cell* key, int mode) {
    // A key of an unsupported type counts as absent and does not reach the table. Reading with
    // such a key therefore gives none, while writing goes on to `normalize_key`, which raises.
    if (!valid_key_type(cell::type(key))) return -1;
    return hashtable::find_key(table_of(m), key, mode);
}

// `same` wins when both flags are given.
int mode_of(bool case_, bool same) { return same ? COMP_SAME : case_ ? COMP_STRICT_EQUAL : COMP_EQUAL; }

// Counts a removed entry that is about to take a value again as live.
void revive(const Cell* m, int32_t at) {
    // Must run before `store_at`: the hole is recognised by the value's zero header, which the
    // store overwrites. With the two swapped, the entry would hold a value but be missing from the
    // live count.
    if (!live(m, at)) record_of(m)->size++;
}

// Stores the value into the entry whose key cell stands at `at`; answers
// the value cell.
Cell* store_at(const Cell* m, int32_t at, const Cell* value) {
    Cell* entry = cells(m) + at + 1;
    *entry = *value;
    // The value may come from a source block where it began a line; that layout mark is not
    // carried into the map.
    cell::clear_new_line(entry);
    return entry;
}

// Writes the value for the key, adding a normalised copy of the key when it
// is absent and reviving a removed entry. Answers the entry's value cell.
Cell* set_entry(Cell* map_cell, const Cell* key, const Cell* value, const Cell* path, bool case_) {
    Cell v = *value;  // the value may be a cell of this very map
    // So may the map itself (`m/self/key:` through a map holding itself):
    // adding the key moves the block, so nothing is read through that cell.
    Cell map = *map_cell;
    // The local copy names the same block and table nodes as the caller's cell, so the writes
    // below reach the real map even if the caller's cell has gone stale.
    Cell* m = &map;
    int32_t at = lookup(m, key, case_ ? COMP_STRICT_EQUAL : COMP_EQUAL);
    if (at < 0) {
        // The key is copied before it is normalised, because normalising rewrites the cell in
        // place and the caller's key must stay as it was.
        Cell k = *key;
        normalize_key(&k, path);
        block::append_copy(m, &k);
        // An unset! stands in as the value, so the pair is complete before the table learns of the
        // key. The real value arrives through `store_at` at the end, by the same route as for an
        // existing entry.
        Cell unset;
        cell::make(&unset, TYPE_UNSET);
        block::append_copy(m, &unset);
        // The new key is the last cell but one: a map of 3 pairs had 6 cells, now has 8, and its
        // new key stands at 6.
        at = cell_count(m) - 2;
        hashtable::add_absent_key(table_of(m), at);  // counts the new entry
    } else {
        // An existing entry keeps its key cell and its place in the order. Setting a removed key
        // again therefore brings it back at its old position, not at the end.
        revive(m, at);
    }
    return store_at(m, at, &v);
}

// Copies a block-like spec's cells from its head into the cell as a new
// block, new-line flags cleared.
void copy_pairs(Cell* c, const Cell* spec, uint32_t count) {
    // `block_items` sets `count` again from the spec, so the value passed in does not matter.
    const Cell* from = number::block_items(spec, &count);
    Cell made;
    // An empty spec still gets room for one pair.
    block::make_at(&made, count ? count : 2);
    SeriesBuffer* b = memory::buffer_of(made.data2);
    for (uint32_t i = 0; i < count; i++) {
        Cell* to = reinterpret_cast<Cell*>(b->head_ptr()) + i;
        *to = from[i];
        cell::clear_new_line(to);
    }
    // The cells were written straight into the buffer, so the tail has to be moved by hand; until
    // then the new block counts as empty.
    b->tail = b->head + count * 16;
    *c = made;
}

Cell* copy_map(Cell* m, Cell* result, bool deep, Cell* types);

// The worker behind `make` and `to`. Each branch builds the map in a local cell and `proto` is
// written at the very end, so an error on the way leaves `proto` unchanged. The two actions differ
// in one point: a number is a size for `make` and is refused by `to`.
Cell* make_or_to(Cell* proto, Cell* spec, bool to) {
    uint32_t st = cell::type(spec);
    Cell result;
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) {
        if (to) bad_to(spec);
        int32_t n = integer::of_number(spec);
        if (n < 0) error::fire(err::script::out_of_range, spec);
        // Two cells an entry, counted in 64 bits: a block of more cells
        // than a size can name cannot be made.
        int64_t cells = n ? 2 * int64_t(n) : 2;
        // The largest count that passes is 1073741823, which needs 2147483646 cells; one more
        // entry would need 2147483648, past the range of the 32-bit size.
        if (cells > INT32_MAX) error::fire(err::internal::no_memory);
        make_at(&result, nullptr, int32_t(cells));
    } else if (number::block_type_q(st)) {
        uint32_t count = 0;
        number::block_items(spec, &count);
        if (count % 2) error::fire(err::script::invalid_arg, spec);
        // The pairs go into a block of their own because `make_at` normalises keys in place and
        // would otherwise rewrite the caller's block.
        copy_pairs(&result, spec, count);
        make_at(&result, &result, int32_t(count ? count : 2));
    } else if (st == TYPE_MAP) {
        // The copy is shallow: series held as values are shared by both maps.
        copy_map(spec, &result, false, nullptr);
    } else {
        bad_to(spec);
    }
    *proto = result;
    return proto;
}

Cell* make(Cell* proto, Cell* spec, int) { return make_or_to(proto, spec, false); }
Cell* to(Cell* proto, Cell* spec, int) { return make_or_to(proto, spec, true); }

// ---- Display ---------------------------------------------------------------------------

void emit(Cell* out, const char* text, int& part) {
    string::append_c_text(out, text);
    // The budget may go below zero, so code that stops on it tests for `part <= 0` and not for
    // zero.
    part -= int(std::strlen(text));
}

int form(Cell* m, Cell* out, Cell* part_arg, int part) {
    // `write_entries` enters the map's node in the cycle list, so finding it here means the map is
    // being written inside itself. Dots stand for the inner occurrence and end the recursion.
    if (cycles::find(m->data2)) {
        emit(out, "...", part);
        return part;
    }
    return write_entries(m, out, false, false, false, part_arg, part, false, 0, false);
}

// Entries are indented one step deeper than the closing bracket. At indent 0, a map of one pair
// gives the opening bracket, a new line, four spaces, the pair, a new line and the closing
// bracket. A map without live entries gives `#[]`, and `flat` keeps everything on one line.
int mold(Cell* m, Cell* out, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    if (cycles::find(m->data2)) {
        emit(out, "#[...]", part);
        return part;
    }
    if (!only) emit(out, "#[", part);
    bool any = count_entries(m) > 0;
    part = write_entries(m, out, only, all, flat, part_arg, part, true, indent + 1, true);
    if (only) return part;
    if (any && indent > 0 && !flat)
        for (int i = 0; i < indent; i++) emit(out, "    ", part);
    emit(out, "]", part);
    return part;
}

// ---- Compare ----------------------------------------------------------------------------

int compare(Cell* m1, Cell* m2, int op) {
    if (cell::type(m2) != TYPE_MAP) return kNotComparable;
    switch (op) {
        // These codes ask for equality, so a nonzero answer from `compare_entries` means different
        // and its sign gives no order.
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SAME: case COMP_FIND:
            return compare_entries(m1, m2, op);
        case COMP_SORT: case COMP_CASE_SORT:
            // A fixed order of identities; it means nothing beyond that.
            return m1->data2 < m2->data2 ? -1 : m1->data2 > m2->data2 ? 1 : 0;
        default:
            return kNotComparable;
    }
}

// ---- Actions --------------------------------------------------------------------------

Cell* eval_path(Cell* m, Cell* key, Cell* value, Cell* path, Cell*, Cell*, int, bool case_, bool, bool, bool) {
    // A null `value` means a read. The answer is then the stored cell itself and not a copy, so it
    // is valid until the map's block grows.
    if (!value) {
        int32_t at = lookup(m, key, case_ ? COMP_STRICT_EQUAL : COMP_EQUAL);
        if (at < 0 || !live(m, at)) return pushed_none();
        return cells(m) + at + 1;
    }
    return set_entry(m, key, value, path, case_);
}

Cell* put(Cell* m, Cell* key, Cell* value, bool case_) {
    set_entry(m, key, value, none::value(), case_);
    // Answers the caller's value cell, not the entry inside the map.
    return value;
}

Cell* find(Cell* m, Cell* value, Cell*, bool, bool case_, bool same, bool, Cell*, Cell*, bool, bool, bool, bool) {
    int32_t at = lookup(m, value, mode_of(case_, same));
    if (at < 0 || !live(m, at)) return pushed_none();
    // The key is copied to the stack before it is retyped; changing the stored cell would break
    // the rule that word keys are kept as set-words. As with `pushed_none`, the popped slot is
    // valid until the next push.
    Cell* key = stack::push(cells(m) + at);
    if (cell::type(key) == TYPE_SET_WORD) {
        cell::set_type(key, TYPE_WORD);
        cell::clear_new_line(key);
    }
    stack::pop(1);
    return key;
}

Cell* select(Cell* m, Cell* value, Cell*, bool, bool case_, bool same, bool, Cell*, Cell*, bool, bool) {
    int32_t at = lookup(m, value, mode_of(case_, same));
    if (at < 0 || !live(m, at)) return pushed_none();
    // Unlike `find`, which answers a copy of the key, this answers the value cell inside the map's
    // block.
    return cells(m) + at + 1;
}

void remove(Cell* m, Cell*, Cell* key) {
    if (!key) {
        Cell word = word::named("key");
        error::fire(err::script::missing_arg, &word);
    }
    // The look-up is strict, so removing the text key "A" leaves an entry under "a" alone. A key
    // without an entry is passed over silently.
    int32_t at = lookup(m, key, COMP_STRICT_EQUAL);
    if (at >= 0) hashtable::remove(table_of(m), at);
}

void clear(Cell* m) { hashtable::clear(table_of(m)); }

int length_q(Cell* m) { return count_entries(m); }

// Copies the cells first and then the table against the new block. Holes are copied along with
// live pairs, because the table refers to keys by position and the positions must be the same in
// both blocks.
Cell* copy_map(Cell* m, Cell* result, bool deep, Cell* types) {
    cycles::Guard guard;
    if (deep && types) {
        // Tracked for a deep copy limited to given types, where the values are copied one by one
        // below and may lead back to this map. That raises `no_cycle`, as the copy would not end.
        if (cycles::find(m->data2)) {
            cycles::reset();
            error::fire(err::internal::no_cycle);
        }
        cycles::push(m->data2);
    }
    Cell source = *m;
    source.data1 = 0;
    // The local cell is retyped as a block at head 0 so that `block::clone` can copy the pairs as
    // ordinary cells.
    cell::set_type(&source, TYPE_BLOCK);
    Cell made = *block::clone(&source, deep && !types, true);
    // `made` already holds the clone's cell, so the stack slot it was answered in can be given
    // back.
    stack::pop(1);
    Node table = hashtable::copy(table_of(m), made.data2);
    cell::make(result, TYPE_MAP, 0, made.data2, table);
    if (types) {
        // Starts at the first value and steps by two cells, so keys are left alone whatever types
        // are asked for.
        Cell* first = cells(result) + 1;
        block::copy_typed_values(first, cells(result) + cell_count(result), 2, deep, types);
    }
    return result;
}

Cell* copy(Cell* m, Cell* result, Cell*, bool deep, Cell* types) { return copy_map(m, result, deep, types); }

void reflect(Cell* m, int field_symbol) {
    Cell word;
    cell::make(&word, TYPE_WORD, 0, uint32_t(field_symbol), 0xFFFFFFFF);
    // The order must match the `Field` enum. `index_of` answers from 1, with 0 for an unknown
    // word, so "values" gives 2 and becomes `Field(1)`.
    static const char* const kFields[] = {"words", "values", "body", nullptr};
    int k = field_word::index_of(&word, kFields);
    if (!k) error::fire(err::internal::not_done);
    Cell result;
    reflect_field(m, Field(k - 1), &result);
    *stack::result_slot() = result;
}

Cell* block_from_map(Cell* result, const Cell* spec) { return reflect_field(spec, Field::body, result); }

}  // namespace

// ---- Keys and construction ---------------------------------------------------------------

void normalize_key(Cell* key, const Cell* path) {
    uint32_t t = cell::type(key);
    if (!valid_key_type(t)) {
        Cell type;
        datatype::make_at(&type, t);
        error::fire(err::script::invalid_path, path ? path : none::value(), &type);
    }
    switch (t) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
            // The whole header is replaced, which drops flags such as the new-line mark together
            // with the word's original kind.
            key->header = TYPE_SET_WORD;
            return;
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
        case TYPE_BINARY: {
            Cell copied;
            cell::make(&copied, TYPE_UNSET);
            // The key needs its own series: if the original text could still be changed through
            // another cell, the key's content would no longer match the place the table gave it.
            series::copy(key, &copied, nullptr, false, nullptr);
            cell::clear_new_line(&copied);
            *key = copied;
            return;
        }
        default:
            cell::clear_new_line(key);
            return;
    }
}

// Changes `c` in steps: first a block cell at head 0, then keys normalised in place, then the
// table, and the map header and table node last. An unsupported key raises before the table is
// built. When `block` is another cell, `c` shares its series, so the normalised keys show there
// too.
Cell* make_at(Cell* c, const Cell* block, int32_t size) {
    if (!block) {
        block::make_at(c, size < 1 ? 1 : size);
    } else if (block != c) {
        *c = *block;
    }
    c->data1 = 0;
    cell::set_type(c, TYPE_BLOCK);
    // Keys are normalised before the table enters them; errors come first.
    SeriesBuffer* b = memory::buffer_of(c->data2);
    uint32_t n = b->used() / 16;
    for (uint32_t i = 0; i + 1 < n; i += 2) normalize_key(reinterpret_cast<Cell*>(b->head_ptr()) + i, nullptr);
    // Sized by cells, a table had twice the buckets its entries need: a
    // loaded JSON record's map of nine keys took 536 bytes of them.
    Node table = hashtable::new_table(size < 2 ? 1 : size / 2, c, hashtable::KIND_MAP, 0);
    c->header = TYPE_MAP;
    c->data3 = table;
    return c;
}

Cell* push(const Cell* map) { return stack::push(map); }

// Read from the table's record, since half the cell count would include removed pairs.
int32_t count_entries(const Cell* map) { return record_of(map)->size; }

Cell* value_of(const Cell* map, const Cell* key) {
    int32_t at = lookup(map, key, COMP_EQUAL);
    return at < 0 || !live(map, at) ? nullptr : cells(map) + at + 1;
}

void set_value(Cell* map, const Cell* key, const Cell* value) { set_entry(map, key, value, none::value(), false); }

bool set_existing(Cell* map, const Cell* key, const Cell* value) {
    int32_t at = lookup(map, key, COMP_EQUAL);
    // A removed entry is found as well and takes the value again, so the answer is false just for
    // a key that has no cells in the block.
    if (at < 0) return false;
    revive(map, at);
    store_at(map, at, value);
    return true;
}

Cell* extend(Cell* m, const Cell* spec, bool case_) {
    if (cell::type(spec) == TYPE_MAP) {
        Cell other = *spec;
        // The spec may be `m` itself, so the bound is read again each round and the pair is copied
        // out before `set_entry`, which may move the block.
        for (int32_t i = 0; i + 1 < cell_count(&other); i += 2) {
            if (!live(&other, i)) continue;
            Cell key = cells(&other)[i], value = cells(&other)[i + 1];
            set_entry(m, &key, &value, none::value(), case_);
        }
        return m;
    }
    uint32_t count = 0;
    const Cell* items = number::block_items(spec, &count);
    if (count % 2) error::fire(err::script::invalid_arg, spec);
    // Every key is checked before the map changes.
    for (uint32_t i = 0; i < count; i += 2) {
        if (valid_key_type(cell::type(&items[i]))) continue;
        Cell k = items[i];
        // Called for its error alone: the key is known to be of an unsupported type here, and this
        // raises with that type.
        normalize_key(&k, nullptr);
    }
    std::vector<Cell> pairs(items, items + count);  // the spec may be this map's own block
    // Pairs are set in order, so a later one wins: extending with `a 1 a 2` leaves one entry for
    // `a`, holding 2.
    for (uint32_t i = 0; i < count; i += 2) set_entry(m, &pairs[i], &pairs[i + 1], none::value(), case_);
    return m;
}

void set_word_setter(WordSetter setter) { g_word_setter = setter; }

bool set_foreach_words(const Cell* words, Cell* position, int count) {
    if (!g_word_setter) error::fire(err::internal::not_done);
    uint32_t n = 0;
    const Cell* word_cells = number::block_items(words, &n);
    // All words are checked before the first is set, so a bad word list raises without having
    // changed any of them.
    for (uint32_t i = 0; i < n; i++) {
        uint32_t t = cell::type(&word_cells[i]);
        if (t != TYPE_WORD && t != TYPE_SET_WORD && t != TYPE_GET_WORD && t != TYPE_LIT_WORD)
            error::fire(err::script::invalid_arg, &word_cells[i]);
    }
    int set = 0;
    uint32_t w = 0;
    int32_t p = int32_t(position->data1);
    while (set < count && w < n && p < cell_count(position)) {
        if (set % 2 == 0 && p + 1 < cell_count(position) && !live(position, p)) {
            p += 2;
            // The caller's position moves past the removed pair. Cells handed to words advance the
            // local `p` alone and are not added to the position here.
            position->data1 += 2;
            continue;
        }
        Cell value = cells(position)[p];
        if (cell::type(&value) == TYPE_SET_WORD) cell::set_type(&value, TYPE_WORD);
        g_word_setter(&word_cells[w], &value);
        set++;
        w++;
        p++;
    }
    bool any = set > 0;
    Cell none = none_cell();
    // When the map runs out before the words do, the remaining words are set to none: four words
    // over a map with one live pair get the key, its value, none and none.
    for (; w < n && int(w) < count; w++) g_word_setter(&word_cells[w], &none);
    return any;
}

int write_entries(Cell* m, Cell* out, bool only, bool all, bool flat, Cell* part_arg, int part, bool indented,
                  int indent, bool mold) {
    if (count_entries(m) == 0) return part;
    bool indenting = indented && !flat && !only;
    const char* separator = flat ? " " : "\n";
    if (mold && !only && !flat) emit(out, "\n", part);
    cycles::Guard guard;
    // Marks the map as being written; `form` and `mold` look for this mark when a value leads back
    // to it.
    cycles::push(m->data2);
    int32_t n = cell_count(m);
    for (int32_t i = 0; i + 1 < n; i += 2) {
        if (!live(m, i)) continue;
        if (indenting)
            for (int k = 0; k < indent; k++) emit(out, "    ", part);
        Cell key = cells(m)[i], value = cells(m)[i + 1];
        // Keys and values are molded even when called from `form`, so text inside a formed map is
        // written the way `mold` writes it.
        part = actions::mold(&key, out, only, all, flat, part_arg, part, indent);
        emit(out, " ", part);
        part = actions::mold(&value, out, only, all, flat, part_arg, part, indent);
        // The separator follows every pair when indenting, else only
        // between live pairs.
        bool another = false;
        // Looks ahead for a live pair, because holes at the end must not leave a separator behind
        // the last pair written.
        for (int32_t j = i + 2; j + 1 < cell_count(m) && !another; j += 2) another = live(m, j);
        if (indenting || another) emit(out, separator, part);
        if (part_arg && part <= 0) return part;
    }
    return part;
}

// Answers 0 for equal and a nonzero code otherwise. The order of the tests matters: identity
// first, then the cycle check, then the live counts, and the entries last.
int compare_entries(Cell* m1, Cell* m2, int op) {
    bool same = m1->data2 == m2->data2 && m1->data1 == m2->data1;
    if (op == COMP_SAME) return same ? 0 : -1;
    if (same) return 0;
    // `m1` is already being compared further out. If `m2` is too, the pair is taken as equal at
    // this depth and the outer comparison decides; without this test, maps that hold themselves
    // would recurse without end.
    if (cycles::find(m1->data2)) return cycles::find(m2->data2) ? 0 : -1;
    if (count_entries(m1) != count_entries(m2)) return 1;
    if (count_entries(m1) == 0) return 0;
    cycles::Guard guard;
    cycles::push(m1->data2);
    cycles::push(m2->data2);
    for (int32_t i = 0; i + 1 < cell_count(m1); i += 2) {
        if (!live(m1, i)) continue;
        Cell key = cells(m1)[i], value = cells(m1)[i + 1];
        if (op == COMP_STRICT_EQUAL) {
            // In strict mode a key selects one entry, so a single look-up settles it.
            int32_t at = lookup(m2, &key, COMP_STRICT_EQUAL);
            if (at < 0 || !live(m2, at)) return 1;
            Cell other = cells(m2)[at + 1];
            if (!actions::compare(&value, &other, COMP_STRICT_EQUAL)) return 1;
            continue;
        }
        // Any entry of m2 whose key matches in the default mode may hold it.
        bool matched = false;
        // Keys that differ in case can be separate entries yet match each other in the default
        // mode. For "a" holding 1, a map with "A" holding 2 and "a" holding 1 is probed until the
        // entry with 1 turns up.
        hashtable::Probe probe;
        for (int32_t at = hashtable::find_next(table_of(m2), &key, probe); at >= 0 && !matched;
             at = hashtable::find_next(table_of(m2), &key, probe)) {
            if (!live(m2, at)) continue;
            Cell other = cells(m2)[at + 1];
            matched = actions::compare(&value, &other, COMP_EQUAL);
        }
        if (!matched) return 1;
    }
    return 0;
}

Cell* reflect_field(const Cell* m, Field field, Cell* result) {
    // `m` is copied first and `result` written last, so both may be the same cell.
    Cell source = *m;
    int32_t live_count = count_entries(&source);
    Cell made;
    block::make_at(&made, field == Field::body ? 2 * live_count : live_count);
    for (int32_t i = 0; i + 1 < cell_count(&source); i += 2) {
        if (!live(&source, i)) continue;
        Cell key = cells(&source)[i], value = cells(&source)[i + 1];
        if (field != Field::values) {
            if (field == Field::words && cell::type(&key) == TYPE_SET_WORD) key.header = TYPE_WORD;
            // Each key begins a new line, so the resulting block shows one pair per line. Word
            // keys stay set-words here, while the `words` field turns them into plain words.
            if (field == Field::body) key.header |= kNewLineFlag;
            block::append_copy(&made, &key);
        }
        if (field != Field::words) block::append_copy(&made, &value);
    }
    *result = made;
    return result;
}

namespace {

// `foreach` sets its words as any word is set: in the word's context.
void set_word(const Cell* word, const Cell* value) {
    Cell w = *word;
    word::set_value(&w, value);
}

}  // namespace

void init() {
    g_word_setter = set_word;
    // Lets a map be turned into a block as its body, in the same layout that `reflect` gives for
    // that field.
    block::set_conversion(TYPE_MAP, block_from_map);
    datatype::register_type(TYPE_MAP, 0, "map!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(to)
                                .set<ACT_REFLECT>(reflect)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_CLEAR>(clear)
                                .set<ACT_COPY>(copy)
                                .set<ACT_FIND>(find)
                                .set<ACT_LENGTH_Q>(length_q)
                                .set<ACT_PUT>(put)
                                .set<ACT_REMOVE>(remove)
                                .set<ACT_SELECT>(select));
}

}  // namespace kov::map
