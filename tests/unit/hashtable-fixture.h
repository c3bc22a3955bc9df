// A fresh runtime for hash-table tests, with the key values they build.
//
// The engine compares keys through each datatype's compare action. Types
// whose comparison is not registered yet get a plain one here (only where
// the slot is empty, so a real comparison takes over once it exists):
// integers, floats and chars by value, text by code points folded toward
// upper case unless strict, words by symbol (strict) or canonical symbol.
#pragma once

#include <string>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/case-folding.h"
#include "runtime/collector.h"
#include "runtime/hashtable.h"
#include "tests/unit/runtime-fixture.h"

namespace kov::test {

namespace stand_in {

inline int order(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

inline int compare_integer(Cell* a, Cell* b, int) {
    if (cell::type(b) != TYPE_INTEGER) return kNotComparable;
    return order(int32_t(a->data2), int32_t(b->data2));
}

inline int compare_char(Cell* a, Cell* b, int) {
    if (cell::type(b) != TYPE_CHAR) return kNotComparable;
    return order(a->data2, b->data2);
}

inline int compare_float(Cell* a, Cell* b, int) {
    if (cell::type(b) != TYPE_FLOAT) return kNotComparable;
    double x = cell::get_double(a), y = cell::get_double(b);
    return x < y ? -1 : x > y ? 1 : x == y ? 0 : 1;
}

inline int compare_text(Cell* a, Cell* b, int op) {
    if (cell::type(b) != cell::type(a)) return kNotComparable;
    bool strict = op == COMP_STRICT_EQUAL || op == COMP_CASE_SORT;
    SeriesBuffer* x = string::buffer(a);
    SeriesBuffer* y = string::buffer(b);
    uint32_t ux = x->unit(), uy = y->unit();
    const uint8_t* p = x->head_ptr() + a->data1 * ux;
    const uint8_t* q = y->head_ptr() + b->data1 * uy;
    for (;; p += ux, q += uy) {
        bool end_p = p >= x->tail_ptr(), end_q = q >= y->tail_ptr();
        if (end_p || end_q) return end_p && end_q ? 0 : end_p ? -1 : 1;
        int32_t c = int32_t(string::read_code_point(p, ux));
        int32_t d = int32_t(string::read_code_point(q, uy));
        if (!strict) {
            c = casefold::upper(c);
            d = casefold::upper(d);
        }
        if (c != d) return c < d ? -1 : 1;
    }
}

// none! and unset! values are all alike within their type.
inline int compare_unit_type(Cell* a, Cell* b, int) { return cell::type(a) == cell::type(b) ? 0 : kNotComparable; }

inline bool is_word(uint32_t t) { return t >= TYPE_WORD && t <= TYPE_REFINEMENT; }

inline int compare_word(Cell* a, Cell* b, int op) {
    if (!is_word(cell::type(b))) return kNotComparable;
    if (op == COMP_STRICT_EQUAL) return cell::type(a) == cell::type(b) && a->data2 == b->data2 ? 0 : 1;
    return hashtable::canonical_symbol(a->data2) == hashtable::canonical_symbol(b->data2) ? 0 : 1;
}

inline void install(uint32_t type, ActionSig<ACT_COMPARE>::type fn) {
    auto& slot = datatype::detail::g_table[type * kRowSize + ACT_COMPARE];
    if (!slot) slot = reinterpret_cast<ActionRow::Erased>(fn);
}

inline void install_all() {
    install(TYPE_INTEGER, compare_integer);
    install(TYPE_CHAR, compare_char);
    install(TYPE_FLOAT, compare_float);
    install(TYPE_NONE, compare_unit_type);
    install(TYPE_UNSET, compare_unit_type);
    for (uint32_t t : {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF}) install(t, compare_text);
    for (uint32_t t = TYPE_WORD; t <= TYPE_REFINEMENT; t++) install(t, compare_word);
}

}  // namespace stand_in

class HashTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        stand_in::install_all();
    }
};

inline Cell integer(int32_t v) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 0, uint32_t(v));
    return c;
}

inline Cell float_value(double d) {
    Cell c;
    cell::make(&c, TYPE_FLOAT);
    cell::put_double(&c, d);
    return c;
}

// A string! of the code points of the text (one per byte) in units of the
// given width.
inline Cell text(const std::string& s, uint32_t unit = 1) {
    Cell c;
    cell::make(&c, TYPE_UNSET);
    string::make_at(&c, uint32_t(s.size()), unit);
    SeriesBuffer* b = string::buffer(&c);
    for (unsigned char ch : s) b = string::append_code_point(b, ch);
    return c;
}

// A symbol index (the symbol table as its data block) for word keys.
inline Node make_symbol_index(int32_t size = 64) {
    Cell table;
    cell::make(&table, TYPE_BLOCK, 0, memory::alloc_cells(uint64_t(size)));
    return hashtable::new_table(size, &table, hashtable::KIND_WORDS, 1);
}

inline Cell word(uint32_t type, uint32_t symbol) {
    Cell c;
    cell::make(&c, type, 0, symbol, 0xFFFFFFFF);
    return c;
}

inline Cell* cells_of(Node block) { return reinterpret_cast<Cell*>(memory::buffer_of(block)->head_ptr()); }
inline int32_t length_of(Node block) { return int32_t(memory::buffer_of(block)->used() / 16); }

// What a randomized test holds in C++ containers while it runs collections:
// while the scope lives, a marker keeps the listed cells, tables (with
// their data blocks) and nodes.
class Kept {
public:
    Kept() {
        current() = this;
        gc::add_marker(&Kept::mark);
    }
    ~Kept() {
        gc::remove_marker(&Kept::mark);
        current() = nullptr;
    }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    void cells(const std::vector<Cell>* list) { cell_lists_.push_back(list); }
    void table(const Node* table) { tables_.push_back(table); }
    void nodes(const std::vector<Node>* list) { node_lists_.push_back(list); }

private:
    static Kept*& current() {
        static Kept* kept = nullptr;
        return kept;
    }
    static void mark() {
        Kept* k = current();
        for (const auto* list : k->cell_lists_) gc::mark_cells(list->data(), list->data() + list->size());
        for (const Node* table : k->tables_) {
            Cell indexed;
            cell::make(&indexed, TYPE_HASH, 0, hashtable::record(*table)->data, *table);
            gc::mark_cell(&indexed);
        }
        for (const auto* list : k->node_lists_) {
            for (Node n : *list) {
                if (memory::buffer_of(n)->unit() == 16) gc::mark_block(n);
                else gc::mark_node(n);
            }
        }
    }

    std::vector<const std::vector<Cell>*> cell_lists_;
    std::vector<const Node*> tables_;
    std::vector<const std::vector<Node>*> node_lists_;
};

// Moves a series to a new buffer, as an expansion does.
inline void relocate(Node node) {
    if (!node) return;
    SeriesBuffer* b = memory::buffer_of(node);
    memory::expand_series_copy(b, b->capacity);
}

// Moves every series of a table, and its data block, to new buffers, then
// collects: compaction slides them down over the abandoned ones, so the
// engine is checked to reach everything through nodes. What the test holds
// besides the table must be in a `Kept` scope (the symbol index is a root).
inline void relocate_table(Node table) {
    hashtable::Record* r = hashtable::record(table);
    relocate(r->flags);
    relocate(r->keys);
    relocate(r->data);
    if (r->kind == hashtable::KIND_HASH) {
        relocate(r->reverse);
        SeriesBuffer* list = memory::buffer_of(r->chains);
        auto* chains = reinterpret_cast<int32_t*>(list->head_ptr());
        for (uint32_t i = 0; i < list->used() / 4; i++) relocate(Node(chains[i]));
        relocate(r->chains);
        if (r->pending) relocate(r->pending);
    }
    relocate(table);
    gc::collect();
}

}  // namespace kov::test
