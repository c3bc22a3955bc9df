// symbol!: the symbol table, interning and decoded names. The probing and
// growth of the index belong to the hash-table engine (kind 2).
#include "datatypes/symbol.h"

#include <cstring>
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/hashtable.h"
#include "runtime/root.h"
#include "runtime/unicode.h"

namespace kov::symbol {

namespace {

Node g_table = 0;

Cell* entries() { return reinterpret_cast<Cell*>(memory::buffer_of(g_table)->head_ptr()); }

// One code point of a name in the standard bit layout. Names come from the
// runtime's own encoder or from checked source text; a byte that starts no
// well-formed sequence stands for itself, so decoding never fails.
uint32_t next_code_point(const uint8_t*& p, const uint8_t* end) {
    uint8_t lead = *p;
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? (lead < 0xF0 ? 2 : 0) : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || end - p <= extra) {
        p++;
        return lead;
    }
    uint32_t cp = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            p++;
            return lead;
        }
        cp = cp << 6 | (p[i] & 0x3F);
    }
    p += extra + 1;
    return cp;
}

// The name as code points in a new series of the smallest unit that holds them.
Node decode(Node utf8) {
    SeriesBuffer* b = memory::buffer_of(utf8);
    uint32_t length = b->used();
    uint32_t count = 0, widest = 0;
    for (const uint8_t *p = b->head_ptr(), *end = p + length; p < end; count++) {
        uint32_t cp = next_code_point(p, end);
        if (cp > widest) widest = cp;
    }
    uint32_t unit = widest > 0xFFFF ? 4 : widest > 0xFF ? 2 : 1;
    Node node = memory::alloc_codepoints(count, unit);
    SeriesBuffer* out = memory::buffer_of(node);
    b = memory::buffer_of(utf8);
    uint8_t* w = out->data();
    for (const uint8_t *p = b->head_ptr(), *end = p + length; p < end; w += unit) {
        uint32_t cp = next_code_point(p, end);
        if (unit == 1) *w = uint8_t(cp);
        else if (unit == 2) {
            uint16_t v = uint16_t(cp);
            std::memcpy(w, &v, 2);
        } else {
            std::memcpy(w, &cp, 4);
        }
    }
    out->tail = count * unit;
    return node;
}

Cell text_of(Node node) {
    Cell c;
    cell::make(&c, TYPE_STRING, 0, node);
    return c;
}

// The decoded name of a symbol! cell: its own when made, else a new one.
Node name_of_entry(const Cell* e) { return e->data2 ? e->data2 : decode(e->data3); }

}  // namespace

void init_table() {
    Cell anchor;
    cell::make(&anchor, TYPE_BLOCK, 0, memory::alloc_cells(kTableEntries));
    root::append(&anchor);
    g_table = anchor.data2;
    hashtable::new_table(int32_t(kTableEntries), &anchor, hashtable::KIND_WORDS, 1);
}

Node table() { return g_table; }

uint32_t count() { return g_table ? memory::buffer_of(g_table)->used() / 16 : 0; }

uint32_t from_utf8(const char* text, uint32_t length) {
    return hashtable::intern_symbol(hashtable::symbol_index(), text, length, false);
}

uint32_t from_c_text(const char* text) { return from_utf8(text, uint32_t(std::strlen(text))); }

uint32_t from_c_text_any_case(const char* text) {
    return hashtable::intern_symbol(hashtable::symbol_index(), text, uint32_t(std::strlen(text)), true);
}

uint32_t from_string(const Cell* string) {
    std::string text = unicode::utf8_string(string);
    return from_utf8(text.data(), uint32_t(text.size()));
}

Node name(uint32_t id) {
    Cell* e = entries() + (id - 1);
    if (!e->data2) {
        Node decoded = decode(e->data3);
        entries()[id - 1].data2 = decoded;  // the decode allocated: read the entry again
    }
    return entries()[id - 1].data2;
}

Cell* entry(uint32_t id) {
    name(id);
    return entries() + (id - 1);
}

std::string_view utf8_name(uint32_t id) {
    SeriesBuffer* b = memory::buffer_of(entries()[id - 1].data3);
    return {reinterpret_cast<const char*>(b->head_ptr()), b->used()};
}

uint32_t canonical(uint32_t id) { return hashtable::canonical_symbol(id); }

int32_t alias(uint32_t id) { return int32_t(entries()[id - 1].data1); }

Cell* copy_name(uint32_t id, Cell* out) {
    Node copy = memory::copy_series(memory::buffer_of(name(id)));
    return cell::make(out, TYPE_STRING, 0, copy);
}

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_SYMBOL) return kNotComparable;
    Cell a = text_of(name_of_entry(value1));
    Cell b = text_of(name_of_entry(value2));
    int r = string::compare_text(&a, &b, op, false);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

namespace {

// The spelling hook of the text actions: a word's or a symbol's name as a
// new string, never the shared decoded name.
void spelling(const Cell* word, Cell* out) {
    if (cell::type(word) == TYPE_SYMBOL) {
        Node decoded = name_of_entry(word);
        if (decoded == word->data2) decoded = memory::copy_series(memory::buffer_of(decoded));
        cell::make(out, TYPE_STRING, 0, decoded);
        return;
    }
    copy_name(word->data2, out);
}

}  // namespace

void init() {
    g_table = 0;
    string::hooks().spelling = spelling;
    datatype::register_type(TYPE_SYMBOL, 0, "symbol!", ActionRow::empty().set<ACT_COMPARE>(compare));
}

}  // namespace kov::symbol
