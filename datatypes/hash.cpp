// hash!: a block whose cells are indexed by a hash table, so that `find`
// and `select` look values up instead of scanning.
//
// Cell: the block's cell with type 36 and, in word 3, the node of a table of
// the hash kind over every cell of the series (positions counted from the
// buffer head). Every block and series action that moves, enters or removes
// cells tells the index through the hash-index upkeep installed here, so
// after any action the table indexes exactly the cells of the series. Sort
// and trim re-enter the part they changed; a series without a table (a new
// result of take or a set operation) gets one at its first upkeep.
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/hash-index.h"
#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"

namespace kov::hash {

namespace {

int32_t cell_count(const Cell* h) { return int32_t(memory::buffer_of(h->data2)->used() / 16); }
Cell* cells(const Cell* h) { return reinterpret_cast<Cell*>(memory::buffer_of(h->data2)->head_ptr()); }

// Indexes every cell of the block's series in a new table and types the
// cell hash!.
Cell* index_anew(Cell* h) {
    Cell whole = *h;
    whole.data1 = 0;
    Node table = hashtable::new_table(cell_count(&whole) < 1 ? 1 : cell_count(&whole), &whole,
                                      hashtable::KIND_HASH, 0);
    cell::set_type(h, TYPE_HASH);
    h->data3 = table;
    return h;
}

// ---- Upkeep -----------------------------------------------------------------------

void rebuild(const Cell* h) {
    if (!h->data3) {
        index_anew(const_cast<Cell*>(h));
        return;
    }
    hashtable::resize(h->data3, cell_count(h));
}

void moved(const Cell* h, uint32_t from, uint32_t count, int32_t by) {
    if (!h->data3) return rebuild(h);
    if (hashtable::update_moved_cells(h->data3, by, int32_t(from), int32_t(count), true)) rebuild(h);
}

void entered(const Cell* h, uint32_t from, uint32_t count) {
    if (!h->data3) return rebuild(h);
    for (uint32_t p = from; p < from + count; p++) {
        hashtable::Added status;
        hashtable::find_or_add(h->data3, int32_t(p), &status);
        if (status == hashtable::Added::rebuilt) return;  // the rebuild entered every cell
    }
}

void changed(const Cell* h, uint32_t at) {
    if (!h->data3) return rebuild(h);
    hashtable::leave(h->data3, int32_t(at), cell::type(cells(h) + at));
}

void removed(const Cell* h, uint32_t from, uint32_t count) {
    if (!h->data3) return;
    hashtable::remove_part(h->data3, int32_t(from), int32_t(count));
}

// Re-enters the part from the head after an action that rearranged it.
void reindex_from_head(Cell* h) {
    int32_t head = int32_t(h->data1);
    int32_t n = cell_count(h) - head;
    if (n < 0) return;
    if (!h->data3) {
        index_anew(h);
        return;
    }
    hashtable::remove_part(h->data3, head, n);
    hashtable::index_block(h->data3, head, 1);
}

// ---- Actions -----------------------------------------------------------------------

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
Cell* to(Cell* proto, Cell* spec, int type);

Cell* make(Cell* proto, Cell* spec, int type) {
    uint32_t st = cell::type(spec);
    Cell made;
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) {
        int32_t n = integer::of_number(spec);
        block::make_at(&made, n < 1 ? 1 : n);
    } else if (st == TYPE_BLOCK) {
        if (type == -1) {
            made = *spec;
        } else {
            made = *block::clone(spec, false, false);
            stack::pop(1);
        }
        made.header = TYPE_BLOCK;
    } else if (st == TYPE_HASH) {
        return copy(spec, proto, nullptr, false, nullptr);
    } else {
        return to(proto, spec, type);
    }
    made.data1 = 0;
    index_anew(&made);
    *proto = made;
    return proto;
}

Cell* to(Cell* proto, Cell* spec, int) {
    if (cell::type(spec) == TYPE_HASH) return copy(spec, proto, nullptr, false, nullptr);
    Cell converted = *actions::get<ACT_TO>(TYPE_BLOCK)(proto, spec, TYPE_BLOCK);
    converted.header = TYPE_BLOCK;
    return make(proto, &converted, -1);
}

int mold(Cell* value, Cell* out, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    if (!only) {
        string::append_c_text(out, "make hash! ");
        part -= 11;
    }
    return block::mold_with(value, out, only, all, flat, part_arg, part, indent, "[", "]");
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    Cell source = *value;
    Cell made;
    cell::make(&made, TYPE_UNSET);
    block::copy(&source, &made, part, deep, types);
    bool whole = source.data1 == 0 && !part && !deep && !types && source.data3;
    cell::set_type(&made, TYPE_HASH);
    if (whole) {
        made.data3 = hashtable::copy(source.data3, made.data2);
    } else {
        made.data3 = 0;
        index_anew(&made);
    }
    *result = made;
    return result;
}

Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all, bool reverse, bool stable) {
    try {
        block::sort(series, case_, skip, compare, part, all, reverse, stable);
    } catch (...) {
        // A comparator that raised left a permutation: the index follows it.
        reindex_from_head(series);
        throw;
    }
    reindex_from_head(series);
    return series;
}

void trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    block::trim(series, head, tail, auto_, lines, all, with);
    reindex_from_head(series);
}

// Look-ups through the index where it answers what a scan would: a single
// value whose equal cells hash alike. Under find's equality (and /case) an
// integer! or char! equals only a cell of its own type with the same
// number, which hashes as it does, so these go through the index; under
// /same they also meet each other, and so scan. Floats compare by
// nearness under `=` and a NaN cell meets every float under find, while
// the index finds only bit-equal cells: they, percents, times, money and
// points (whose coordinates compare alike) scan, as does every pattern, datatype or typeset search, and backward
// searches on a /skip grid, whose records the scan counts from the head
// itself.
bool indexable(const Cell* value, bool only, bool same, Cell* part, Cell* skip, bool backward) {
    uint32_t t = cell::type(value);
    if (part) return false;
    if (backward && skip && !(cell::type(skip) == TYPE_INTEGER && int32_t(skip->data2) == 1)) return false;
    switch (t) {
        case TYPE_INTEGER: case TYPE_CHAR:
            return !same;
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: case TYPE_MONEY: case TYPE_POINT2D: case TYPE_POINT3D:
        case TYPE_DATATYPE: case TYPE_TYPESET: case TYPE_OBJECT:
            return false;
        default:
            return only || !series::is_block_like(t);
    }
}

int32_t indexed_find(Cell* h, Cell* value, bool case_, bool same, Cell* skip, bool last, bool reverse) {
    int32_t step = 1;
    if (skip) {
        if (cell::type(skip) != TYPE_INTEGER) series::bad_refine_arg("skip", skip);
        step = int32_t(skip->data2);
        if (step < 1) error::fire(err::script::out_of_range, skip);
    }
    int32_t total = cell_count(h);
    int32_t head = int32_t(h->data1) > total ? total : int32_t(h->data1);
    if (total == 0 || (!reverse && head >= total)) return -1;
    int op = same ? COMP_SAME : case_ ? COMP_STRICT_EQUAL : COMP_FIND;
    if (!h->data3) index_anew(h);
    // /last looks back from the tail to the buffer head, as the scan does.
    return hashtable::find(h->data3, value, last ? 0 : head, step, op, last, reverse);
}

Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with, Cell* skip,
           bool last, bool reverse, bool tail, bool match) {
    if (match || !indexable(value, only, same, part, skip, last || reverse))
        return block::find(series, value, part, only, case_, same, any, with, skip, last, reverse, tail, match);
    Cell* result = stack::push(series);
    int32_t p = indexed_find(result, value, case_, same, skip, last, reverse);
    if (p < 0) return cell::make(result, TYPE_NONE);
    if (tail) {
        p += last || reverse ? 1 : (skip ? int32_t(skip->data2) : 1);
        if (p > cell_count(result)) p = cell_count(result);
    }
    result->data1 = uint32_t(p);
    return result;
}

Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse) {
    if (!indexable(value, only, same, part, skip, last || reverse))
        return block::select(series, value, part, only, case_, same, any, with, skip, last, reverse);
    Cell* result = stack::push(series);
    int32_t p = indexed_find(result, value, case_, same, skip, last, reverse);
    if (p < 0 || p + 1 >= cell_count(result)) return cell::make(result, TYPE_NONE);
    *result = cells(result)[p + 1];
    return result;
}

}  // namespace

void init() {
    hash_index::install({moved, entered, changed, removed, rebuild});
    datatype::register_type(TYPE_HASH, TYPE_BLOCK, "hash!",
                            ActionRow::inheriting()
                                .unsupported(ACT_SET_PATH)
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(to)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COPY>(copy)
                                .set<ACT_SORT>(sort)
                                .set<ACT_TRIM>(trim)
                                .set<ACT_FIND>(find)
                                .set<ACT_SELECT>(select));
}

}  // namespace kov::hash
