// block! comparison, find and select, and the set operations.
//
// Searching is linear (a hash! answers the same through the same code
// until its index serves look-ups). Cells are matched with the compare
// action of the cell's own type under the search's code: 12 by default
// (text folds case, numbers compare across types), 2 with /case, 9 with
// /same. The set operations find records through hash tables instead
// (see "Set operations" below).
#include <bit>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/hash-index.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"

namespace kov::block {

namespace {

Cell* cells(const Cell* blk) { return reinterpret_cast<Cell*>(buffer(blk)->head_ptr()); }
int64_t length(const Cell* blk) { return series::buffer_length(blk); }

int sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

bool is_number(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT; }
bool is_word(uint32_t t) { return t >= TYPE_WORD && t <= TYPE_ISSUE; }

bool in_equality_group(int op) {
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_STRICT_WORD:
        case COMP_EQUAL_WORD: case COMP_FIND: case COMP_SAME:
            return true;
        default:
            return false;
    }
}

// The raw comparison of two cells; a type without a compare action is not
// comparable with anything.
int compare_cells(Cell* a, Cell* b, int op) {
    if (!datatype::slot(cell::type(a), ACT_COMPARE)) return kNotComparable;
    return actions::compare_values(a, b, op);
}

bool equal_cells(Cell* a, Cell* b, int op) { return compare_cells(a, b, op) == 0; }

Cell* none_at(Cell* c) { return cell::make(c, TYPE_NONE); }

}  // namespace

// ---- compare -----------------------------------------------------------

int compare(Cell* value1, Cell* value2, int op) {
    uint32_t t1 = cell::type(value1), t2 = cell::type(value2);
    if (t1 != t2) {
        bool path_pair = (op == COMP_STRICT_WORD || op == COMP_EQUAL_WORD) &&
                         (t1 == TYPE_PATH || t1 == TYPE_LIT_PATH) && (t2 == TYPE_PATH || t2 == TYPE_LIT_PATH);
        if (!path_pair) return kNotComparable;
    }
    if (value1->data2 == value2->data2 && value1->data1 == value2->data1) return 0;
    if (op == COMP_SAME) return -1;
    if (cycles::find(value1->data2)) return cycles::find(value2->data2) ? 0 : -1;

    const Cell a = *value1, b = *value2;
    int64_t n1 = length(&a) - int64_t(a.data1), n2 = length(&b) - int64_t(b.data1);
    if (n1 < 0) n1 = 0;
    if (n2 < 0) n2 = 0;
    if (n1 != n2 && in_equality_group(op)) return 1;

    cycles::Guard guard;
    cycles::push(a.data2);
    cycles::push(b.data2);
    int64_t common = n1 < n2 ? n1 : n2;
    for (int64_t k = 0; k < common; k++) {
        // Re-read through the nodes: a nested comparison may not move these
        // blocks, but the cells are copied so nothing here points into them.
        Cell x = cells(&a)[a.data1 + k], y = cells(&b)[b.data1 + k];
        uint32_t tx = cell::type(&x), ty = cell::type(&y);
        bool comparable = tx == ty || (is_word(tx) && is_word(ty)) || (is_number(tx) && is_number(ty));
        if (!comparable) return sign(int64_t(tx) - int64_t(ty));
        int r = compare_cells(&x, &y, op);
        if (r != 0) return r;
    }
    return sign(n1 - n2);
}

// ---- find and select ---------------------------------------------------

namespace {

enum class Kind { single, datatype, typeset, sequence };

struct Search {
    Kind kind = Kind::single;
    int op = COMP_FIND;
    int64_t step = 1;
    int64_t end = 0;     // last cell of the range, inclusive
    int64_t length = 1;  // cells a match spans
    std::vector<Cell> sequence;
    Cell value;

    bool matches(const Cell* blk, int64_t p) {
        Cell* c = cells(blk) + p;
        switch (kind) {
            case Kind::datatype: return cell::type(c) == value.data1;
            case Kind::typeset: return types_match(&value, cell::type(c));
            case Kind::single: return equal_cells(c, &value, op);
            case Kind::sequence:
                if (p + length - 1 > end) return false;
                for (int64_t k = 0; k < length; k++) {
                    if (!equal_cells(c + k, &sequence[size_t(k)], op)) return false;
                }
                return true;
        }
        return false;
    }
};

int64_t step_of(Cell* skip) {
    if (!skip) return 1;
    if (cell::type(skip) != TYPE_INTEGER) series::bad_refine_arg("skip", skip);
    int64_t step = int32_t(skip->data2);
    if (step < 1) error::fire(err::script::out_of_range, skip);
    return step;
}

// The last position at or before `p` on the record grid that starts at the
// index, so /skip searches look at record starts only.
int64_t on_grid(int64_t p, int64_t index, int64_t step) {
    if (step == 1) return p;
    if (p >= index) return index + (p - index) / step * step;
    return index - (index - p + step - 1) / step * step;
}

// The types of a typeset as a mask with bit t for type t. A typeset keeps
// its 96 bits from the lowest byte of word 1, the highest bit of each byte
// first (see `types_match`): reversing the bits of each byte gives the mask.
void type_mask(const Cell* types, uint64_t mask[2]) {
    uint32_t words[3] = {types->data1, types->data2, types->data3};
    uint64_t bits[3];
    for (int k = 0; k < 3; k++) {
        uint32_t w = words[k];
        w = (w & 0xF0F0F0F0u) >> 4 | (w & 0x0F0F0F0Fu) << 4;
        w = (w & 0xCCCCCCCCu) >> 2 | (w & 0x33333333u) << 2;
        w = (w & 0xAAAAAAAAu) >> 1 | (w & 0x55555555u) << 1;
        bits[k] = w;
    }
    mask[0] = bits[0] | bits[1] << 32;
    mask[1] = bits[2];
}

constexpr int64_t kNoScan = -2;

// The forward searches most code makes, as loops over the cells that read
// only what decides a match: a type, or a word's symbol. A search by type
// reads one header a cell; a word is matched against a cell of its own
// type by symbol (folding case unless the search is /case), as the word
// types' compare does, and any other cell through its compare action.
// Answers the position, -1, or kNoScan for the searches left to the
// general loop.
int64_t scan_forward(const Cell* s, int64_t index, const Search& how) {
    Cell* c = cells(s);
    int64_t step = how.step, end = how.end;
    // The walk over record starts; a step of one, the common search, goes
    // cell by cell.
    auto walk = [&](auto matches) -> int64_t {
        if (step == 1) {
            for (const Cell *x = c + index, *last = c + end; x <= last; x++)
                if (matches(cell::type(x))) return x - c;
            return -1;
        }
        for (int64_t p = index; p <= end; p += step)
            if (matches(cell::type(c + p))) return p;
        return -1;
    };
    if (how.kind == Kind::datatype) {
        uint32_t wanted = how.value.data1;
        return walk([wanted](uint32_t t) { return t == wanted; });
    }
    if (how.kind == Kind::typeset) {
        // The set as one flag a type id, so a cell costs one load of it.
        bool wanted[256] = {};
        uint64_t mask[2];
        type_mask(&how.value, mask);
        for (uint32_t k = 0; k < 2; k++)
            for (uint64_t m = mask[k]; m; m &= m - 1) wanted[k * 64 + uint32_t(std::countr_zero(m))] = true;
        return walk([&wanted](uint32_t t) { return wanted[t]; });
    }
    uint32_t vt = cell::type(&how.value);
    if (how.kind == Kind::single && vt >= TYPE_WORD && vt <= TYPE_ISSUE &&
        (how.op == COMP_FIND || how.op == COMP_STRICT_EQUAL)) {
        bool fold = how.op == COMP_FIND;
        uint32_t wanted = fold ? symbol::canonical(how.value.data2) : how.value.data2;
        Cell value = how.value;
        for (int64_t p = index; p <= end; p += step) {
            const Cell* x = c + p;
            uint32_t t = cell::type(x);
            if (t == vt) {
                if ((fold ? symbol::canonical(x->data2) : x->data2) == wanted) return p;
                continue;
            }
            // Any other cell is matched by its own compare action, as the
            // general loop does; the cells are read again after it.
            if (equal_cells(cells(s) + p, &value, how.op)) return p;
            c = cells(s);
        }
        return -1;
    }
    return kNoScan;
}

// The position of the match, or -1; `length` is set to the cells it spans.
int64_t search(const Cell* s, Cell* value, Cell* part, bool only, bool case_, bool same, Cell* skip, bool last,
               bool reverse, bool match, Search& how) {
    int64_t total = length(s);
    int64_t index = s->data1 > total ? total : s->data1;
    if (total == 0 || (!reverse && index >= total)) return -1;
    how.step = step_of(skip);
    how.end = total - 1;
    if (part) {
        if (cell::type(part) == TYPE_INTEGER) {
            int64_t n = int32_t(part->data2);
            if (n < 1) return -1;
            how.end = index + n - 1;
        } else {
            if (cell::type(part) != cell::type(s) || part->data2 != s->data2) series::bad_refine_arg("part", part);
            how.end = part->data1;
        }
        if (how.end > total - 1) how.end = total - 1;
    }
    how.value = *value;
    uint32_t vt = cell::type(value);
    if (!only && vt == TYPE_DATATYPE) {
        how.kind = Kind::datatype;
    } else if (!only && vt == TYPE_TYPESET) {
        how.kind = Kind::typeset;
    } else if (!only && series::is_block_like(vt)) {
        how.kind = Kind::sequence;
        how.length = length(value) - int64_t(value->data1);
        if (how.length <= 0) return -1;
        how.sequence.assign(cells(value) + value->data1, cells(value) + value->data1 + how.length);
    }
    how.op = same ? COMP_SAME : case_ ? COMP_STRICT_EQUAL : COMP_FIND;

    if (last || reverse) {
        int64_t from;
        if (last) {
            from = on_grid(how.end - how.length + 1, index, how.step);
        } else {
            from = index - (how.step > 1 ? how.step : how.length);
            if (from < 0) return -1;
        }
        for (int64_t p = from; p >= 0; p -= how.step) {
            if (how.matches(s, p)) return p;
            if (match) break;
        }
        return -1;
    }
    if (!match) {
        int64_t p = scan_forward(s, index, how);
        if (p != kNoScan) return p;
    }
    for (int64_t p = index; p <= how.end; p += how.step) {
        if (how.matches(s, p)) return p;
        if (match) break;
    }
    return -1;
}

}  // namespace

Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool, Cell*, Cell* skip,
           bool last, bool reverse, bool tail, bool match) {
    Cell* result = stack::push(series);
    Search how;
    int64_t p = search(result, value, part, only, case_, same, skip, last, reverse, match, how);
    if (p < 0) return none_at(result);
    if (tail) {
        if (how.kind == Kind::sequence) p += how.length;
        else p += last || reverse ? 1 : how.step;
        int64_t total = length(result);
        if (p > total) p = total;
    }
    result->data1 = uint32_t(p);
    return result;
}

Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool, Cell*, Cell* skip,
             bool last, bool reverse) {
    Cell* result = stack::push(series);
    Search how;
    int64_t p = search(result, value, part, only, case_, same, skip, last, reverse, false, how);
    if (p < 0) return none_at(result);
    int64_t after = p + (how.kind == Kind::sequence ? how.length : 1);
    if (after >= length(result)) return none_at(result);
    *result = cells(result)[after];
    return result;
}

// ---- Set operations ----------------------------------------------------

namespace {

// Whether a record of `blk` (from its index, every `size` cells) starts
// with a cell equal to the block-like `first`, matched whole and folding
// case as find/only matches it. Such cells hash by identity, so no table
// can answer for them.
bool has_block_record(const Cell* blk, Cell* first, int64_t size) {
    int64_t total = length(blk);
    for (int64_t p = blk->data1; p < total; p += size) {
        if (equal_cells(cells(blk) + p, first, COMP_FIND)) return true;
    }
    return false;
}

// The first position from `head` on the record grid of `blk` whose cell
// the table finds equal to `key` under op and that hashes as the key does,
// or -1. The engine meets every equal cell along the key's probe sequence,
// and so also an equal cell that hashes apart when the two happen to
// collide (an object and an equal copy, 0.0 and -0.0): the hash test keeps
// the answer from depending on where cells fell.
int64_t find_alike(Node table, const Cell* blk, const Cell* key, int64_t head, int64_t size, int op) {
    int32_t hash = hashtable::hash_value(key, false);
    while (head < length(blk)) {
        int32_t g = hashtable::find(table, key, int32_t(head), int32_t(size), op);
        if (g < 0) return -1;
        if (hashtable::hash_value(cells(blk) + g, false) == hash) return g;
        head = int64_t(g) + size;
    }
    return -1;
}

// A set as a pass reads it: the series from its index, records of `size`
// cells, and a table that finds their first cells. The table is the set's
// own index when it is a hash! that has one; otherwise one made for the
// pass over the records' first cells, rooted by a hash! cell pushed over
// the set's series until the operation pops it.
struct Indexed {
    Cell set;
    Node table = 0;
};

Indexed indexed(const Cell* set, int64_t size) {
    Indexed ix{*set, 0};
    if (cell::type(set) == TYPE_HASH && set->data3 && hashtable::record(set->data3)->data == set->data2) {
        ix.table = set->data3;
        return ix;
    }
    int64_t total = length(set);
    int64_t records = (total - int64_t(set->data1) + size - 1) / size;
    Cell over = *set;
    over.data1 = uint32_t(total);  // the new table enters nothing itself
    ix.table = hashtable::new_table(int32_t(records < 1 ? 1 : records), &over, hashtable::KIND_HASH, 0);
    cell::set_type(&over, TYPE_HASH);
    over.data3 = ix.table;
    stack::push(&over);
    for (int64_t p = set->data1; p < total; p += size) {
        // A record whose first cell is strictly equal to an entered one
        // answers no look-up that one does not: it stays out of the chains.
        if (find_alike(ix.table, set, cells(set) + p, set->data1, size, COMP_STRICT_EQUAL) >= 0) continue;
        hashtable::Added status;
        hashtable::find_or_add(ix.table, int32_t(p), &status);
        if (status == hashtable::Added::rebuilt) break;  // the rebuild entered every cell
    }
    return ix;
}

// Whether a record of the set starts with a cell equal to `first` under op.
bool has_record(const Indexed& ix, Cell* first, int64_t size, int op) {
    if (series::is_block_like(cell::type(first))) return has_block_record(&ix.set, first, size);
    return find_alike(ix.table, &ix.set, first, ix.set.data1, size, op) >= 0;
}

// The result under construction: a block whose every cell its table
// indexes, so a record is added only when no record of the result starts
// with an equal cell.
struct Result {
    Cell block;  // a copy of the pushed cell that roots the series
    Node table;
};

void add_cell(Result& result, const Cell* value) {
    append_copy(&result.block, value);
    hashtable::Added status;
    hashtable::find_or_add(result.table, int32_t(length(&result.block) - 1), &status);
}

// Adds the records of `from` to the result: those found in `against` (or
// not found, with keep_found off), each only when its first cell is new.
void add_records(Result& result, const Cell* from, const Indexed* against, bool keep_found, int64_t size, int op) {
    int64_t total = length(from);
    Indexed added{result.block, result.table};
    added.set.data1 = 0;
    for (int64_t p = from->data1; p < total; p += size) {
        Cell first = cells(from)[p];
        if (against && has_record(*against, &first, size, op) != keep_found) continue;
        if (has_record(added, &first, size, op)) continue;
        int64_t end = p + size < total ? p + size : total;
        for (int64_t k = p; k < end; k++) add_cell(result, cells(from) + k);
    }
}

void repair(Cell* blk) {
    int64_t total = length(blk);
    if (blk->data1 > total) blk->data1 = uint32_t(total);
}

}  // namespace

Cell* set_op(Cell* set1, Cell* set2, bool case_, Cell* skip, int op) {
    int64_t size = 1;
    if (skip) {
        if (cell::type(skip) != TYPE_INTEGER || int32_t(skip->data2) < 1) series::bad_refine_arg("skip", skip);
        size = int32_t(skip->data2);
    }
    bool two = op != SET_UNIQUE;
    if (two && !series::is_block_like(cell::type(set2))) error::fire(err::script::invalid_arg, set2);
    repair(set1);
    if (two) repair(set2);
    if (op < SET_UNIQUE || op > SET_DIFFERENCE) error::fire(err::script::invalid_arg, set1);
    const Cell a = *set1;
    Cell b;
    if (two) b = *set2;
    else cell::make(&b, TYPE_NONE);
    int64_t capacity = cell_count(&a) + (op == SET_UNION ? cell_count(&b) : 0);
    int eq = case_ ? COMP_STRICT_EQUAL : COMP_FIND;

    Cell* base = stack::g_args.top;
    Cell block = *push_new(capacity);
    // The result's table: difference may take cells of both sets.
    int64_t most = op == SET_DIFFERENCE ? cell_count(&a) + cell_count(&b) : capacity;
    most = most < 1 ? 1 : most > INT32_MAX ? INT32_MAX : most;
    Result result{block, hashtable::new_table(int32_t(most), &block, hashtable::KIND_HASH, 0)};
    Cell root = block;  // roots the result's table until the end
    cell::set_type(&root, TYPE_HASH);
    root.data3 = result.table;
    stack::push(&root);
    switch (op) {
        case SET_UNIQUE: add_records(result, &a, nullptr, true, size, eq); break;
        case SET_UNION:
            add_records(result, &a, nullptr, true, size, eq);
            add_records(result, &b, nullptr, true, size, eq);
            break;
        case SET_INTERSECT:
        case SET_EXCLUDE: {
            Indexed other = indexed(&b, size);
            add_records(result, &a, &other, op == SET_INTERSECT, size, eq);
            break;
        }
        case SET_DIFFERENCE: {
            Indexed first = indexed(&a, size), second = indexed(&b, size);
            add_records(result, &a, &second, false, size, eq);
            add_records(result, &b, &first, false, size, eq);
            break;
        }
    }
    uint32_t type = cell::type(&a);
    if ((op == SET_UNION || op == SET_DIFFERENCE) && (type == TYPE_HASH || cell::type(&b) == TYPE_HASH)) {
        type = TYPE_HASH;
    }
    Cell made = result.block;
    stack::g_args.top = base;
    *set1 = made;
    set1->header = type;
    // A hash! answer keeps the table, which indexes every cell already.
    if (type == TYPE_HASH) set1->data3 = result.table;
    return set1;
}

Cell* set_op(bool case_, Cell* skip, int op) { return set_op(stack::arg(0), stack::arg(1), case_, skip, op); }

}  // namespace kov::block
