/*
 * Maps code points to upper or lower case and changes text in place with that mapping. The
 * generated pairs are first spread into two flat tables, from which the 256-entry one is derived;
 * until init has run, code points up to 0xFFFF fold to themselves, since a zero entry means no
 * mapping. Folding reads those tables or searches the pairs above them, and change applies it to
 * each unit in the range before telling the owner.
 */
#include "runtime/case-folding.h"

#include <algorithm>

#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "runtime/ownership.h"

namespace kov::casefold {

namespace detail {
// Entry cp holds cp's mapping, or 0 when cp maps to itself.
uint32_t g_upper[65536];
// Every entry filled: the mapping, or the value itself.
uint32_t g_upper_latin1[256];
}  // namespace detail

namespace {

constexpr uint32_t kBmp = 65536;

using detail::g_upper;
using detail::g_upper_latin1;
uint32_t g_lower[kBmp];
bool g_ready = false;

void fill(uint32_t* table, const uint32_t* pairs, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) table[pairs[2 * i]] = pairs[2 * i + 1];
}

// Above 0xFFFF: a scan of the sorted keys, guarded by their range.
int32_t search(const uint32_t* pairs, uint32_t count, int32_t cp) {
    uint32_t c = uint32_t(cp);
    if (c < pairs[0] || c > pairs[2 * (count - 1)]) return cp;
    for (uint32_t i = 0; i < count; i++) {
        if (pairs[2 * i] > c) break;
        if (pairs[2 * i] == c) return int32_t(pairs[2 * i + 1]);
    }
    return cp;
}

}  // namespace

void init() {
    if (g_ready) return;
    fill(g_upper, tables::kUpperBmp, tables::kUpperBmp_count);
    fill(g_lower, tables::kLowerBmp, tables::kLowerBmp_count);
    // Must follow the upper fill, which it reads: 'a' (97) gets 65, while '1' has a zero entry and
    // gets its own 49.
    for (uint32_t c = 0; c < 256; c++) g_upper_latin1[c] = g_upper[c] ? g_upper[c] : c;
    g_ready = true;
}

int32_t fold_char(int32_t cp, bool upper) {
    // A negative value would pass the test below and index in front of the table.
    if (cp < 0) return cp;
    if (cp < int32_t(kBmp)) {
        uint32_t mapped = (upper ? g_upper : g_lower)[cp];
        return mapped ? int32_t(mapped) : cp;
    }
    return upper ? search(tables::kUpperAstral, tables::kUpperAstral_count, cp)
                 : search(tables::kLowerAstral, tables::kLowerAstral_count, cp);
}

uint32_t upper_entry(uint32_t cp) { return cp < kBmp ? g_upper[cp] : 0; }



Cell* change(Cell* value, int part_index, bool upper) {
    if (cell::type(value) == TYPE_CHAR) {
        value->data2 = uint32_t(fold_char(int32_t(value->data2), upper));
        return value;
    }
    int64_t length = string::count_to_tail(value);
    if (part_index > 0) {
        const Cell* part = value + part_index;
        int64_t count;
        if (cell::type(part) == TYPE_INTEGER) {
            count = int32_t(part->data2);
        } else if (cell::type(part) == cell::type(value) && part->data2 == value->data2) {
            // Both heads count units over one node, so a value at 2 and a part at 7 give 5; a part
            // before the value gives a negative count, which the clamp makes 0.
            count = int64_t(int32_t(part->data1)) - int32_t(value->data1);
        } else {
            Cell word = word::named("part");
            error::fire(err::script::invalid_refine_arg, &word, part);
        }
        length = std::clamp<int64_t>(count, 0, length);
    }
    uint32_t head = value->data1;
    for (int64_t i = 0; i < length; i++) {
        // Fetched anew on every pass: a write that needs wider units can change the buffer and its
        // unit size, leaving an earlier pointer stale.
        SeriesBuffer* b = string::buffer(value);
        uint32_t unit = b->unit();
        uint8_t* at = b->head_ptr() + (uint64_t(head) + uint64_t(i)) * unit;
        uint32_t cp = string::read_code_point(at, unit);
        uint32_t mapped = uint32_t(fold_char(int32_t(cp), upper));
        if (mapped != cp) string::write_code_point(b, at, mapped);
    }
    ownership::check(value, upper ? ownership::Change::uppercase : ownership::Change::lowercase, nullptr, int(head),
                     int(length));
    return value;
}

}  // namespace kov::casefold
