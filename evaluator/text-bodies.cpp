// `split` and `rejoin` as native bodies. Each does what its library source
// does, step for step:
//
//   split: parse the series from its position, collecting: at the end a
//   new empty string! and stop; else a copy (of the series' own type) up
//   to the next delimiter or the end, and past the delimiter. The search
//   folds case as parse without /case does (a bitset matches as it is).
//   An empty string delimiter raises in the library source: declined.
//
//   rejoin: reduce the block; an empty result is that new block; else a
//   copy of the first value when it is a series, its formed text when it
//   is not, with every other value appended. Only a block whose values
//   all evaluate to themselves is taken (reducing it cannot run code or
//   fail), and only when the first value is a string!, a char! or a
//   number, so that appending is appending text; every other block goes
//   to the library source untouched.
#include "evaluator/text-bodies.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "evaluator/native-bodies.h"
#include "evaluator/native-text.h"
#include "runtime/actions.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kov::text_bodies {

namespace {

using native_text::fold;
using native_text::store;
using native_text::Units;
using native_text::units_of;

// ---- split --------------------------------------------------------------

// Which Latin-1 characters fold to the folded character, for the search
// in 1-byte text, and the one that does when only one does (else -1);
// kept for the last character asked for.
const bool* latin1_hits(uint32_t folded, int32_t* only) {
    static uint32_t last = 0xFFFFFFFF;
    static bool hits[256];
    static int32_t single = -1;
    if (folded != last) {
        int matched = 0;
        for (uint32_t c = 0; c < 256; c++) {
            hits[c] = fold(c) == folded;
            if (hits[c]) {
                matched++;
                single = int32_t(c);
            }
        }
        if (matched != 1) single = -1;
        last = folded;
    }
    *only = single;
    return hits;
}

// The index of the first unit equal to u in data[at, end), or end: eight
// units at a time, a word whose bytes hold no u passed in one test.
inline uint32_t find_unit(const uint8_t* data, uint32_t at, uint32_t end, uint8_t u) {
    const uint64_t ones = 0x0101010101010101ull, pattern = ones * u;
    for (; at + 8 <= end; at += 8) {
        uint64_t w;
        std::memcpy(&w, data + at, 8);
        w ^= pattern;
        // The lowest byte of w that is zero sets its high bit here, and no
        // byte below it does (a borrow only runs upward from a zero byte).
        uint64_t zero = (w - ones) & ~w & (ones << 7);
        if (zero) return at + uint32_t(__builtin_ctzll(zero) >> 3);
    }
    while (at < end && data[at] != u) at++;
    return at;
}

// What `to dlm` finds from `at` before `end`: the position of the next
// match, or end when there is none.
struct Delimiter {
    const Cell* dlm;
    uint32_t type;
    uint32_t length = 1;  // the units a match covers (`num skip`)
    uint32_t first = 0;   // a char's, or a text's first unit, folded
    Units pattern{nullptr, 1};
    uint32_t pattern_start = 0;

    const bool* hits = nullptr;  // a char's Latin-1 matches
    int32_t only = -1;           // the one Latin-1 unit a char matches, when it matches one

    explicit Delimiter(const Cell* d) : dlm(d), type(cell::type(d)) {
        if (type == TYPE_CHAR) {
            first = fold(d->data2);
            hits = latin1_hits(first, &only);
        } else if (type == TYPE_STRING) {
            pattern = units_of(d);
            pattern_start = native_text::index_of(d);
            length = native_text::total_of(d) - pattern_start;
            first = fold(pattern.at(pattern_start));
        }
    }

    uint32_t find(const Units& in, uint32_t at, uint32_t end) const {
        if (type == TYPE_BITSET) {
            for (uint32_t i = at; i < end; i++) {
                if (bitset::member_q(dlm, in.at(i))) return i;
            }
            return end;
        }
        if (type == TYPE_CHAR) {
            if (in.unit == 1 && only >= 0) return find_unit(in.data, at, end, uint8_t(only));
            if (in.unit == 1) {
                for (uint32_t i = at; i < end; i++) {
                    if (hits[in.data[i]]) return i;
                }
                return end;
            }
            for (uint32_t i = at; i < end; i++) {
                if (fold(in.at(i)) == first) return i;
            }
            return end;
        }
        for (uint32_t i = at; i + length <= end; i++) {
            if (fold(in.at(i)) != first) continue;
            uint32_t k = 1;
            while (k < length && fold(in.at(i + k)) == fold(pattern.at(pattern_start + k))) k++;
            if (k == length) return i;
        }
        return end;
    }
};

// A copy of n 1-byte units of the series from unit `at`, into `out`, as
// the copy action makes it (series::copy_units): a new series of the
// series' type and buffer flags, at least one unit of room.
inline void copy_piece(const Cell* series, uint32_t at, uint32_t n, Cell* out) {
    Node node = memory::alloc_series(n ? n : 1, 1);
    SeriesBuffer* source = series::buffer(series);  // read again: the allocation may have moved it
    SeriesBuffer* b = memory::buffer_of(node);
    const uint32_t placement = SERIES_BIG | SERIES_FIXED | SERIES_IN_USE;
    b->flags = (source->flags & ~(placement | SERIES_OWNED | SERIES_WATCHED | SERIES_MARK)) | (b->flags & placement);
    const uint8_t* from = source->head_ptr() + at;
    uint8_t* to = b->data();
    // Short pieces in two overlapping loads from within the piece, which
    // cover every byte of it.
    if (n >= 8 && n <= 16) {
        uint64_t head, last;
        std::memcpy(&head, from, 8);
        std::memcpy(&last, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &last, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, last;
        std::memcpy(&head, from, 4);
        std::memcpy(&last, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &last, 4);
    } else if (n < 4) {
        for (uint32_t k = 0; k < n; k++) to[k] = from[k];
    } else {
        std::memcpy(to, from, n);
    }
    b->tail = n;
    cell::make(out, cell::type(series), 0, node, 0);
}

// split of 1-byte text at a delimiter that matches one unit: the pieces
// are the delimiters plus one, so the block is made at its size from a
// count, then each piece is copied in turn; the last is a new empty
// string! when the text ends at a delimiter (or is empty), as below.
Status split_units(Cell* series, uint32_t start, uint32_t end, uint8_t u) {
    // The first delimiters' places are kept as they are counted (a line's
    // words, as a rule); past those the copies look for the rest again.
    constexpr uint32_t kKept = 64;
    uint32_t kept[kKept];
    uint32_t pieces = 1;
    const uint8_t* data = units_of(series).data;
    for (uint32_t at = find_unit(data, start, end, u); at < end; at = find_unit(data, at + 1, end, u)) {
        if (pieces <= kKept) kept[pieces - 1] = at;
        pieces++;
    }
    Cell* out = block::push_new(pieces);
    uint32_t at = start;
    for (uint32_t k = 0; k < pieces; k++) {
        Cell* piece = series::alloc_tail(series::buffer(out));
        if (at == end) {  // the last piece
            string::make_at(cell::make(piece, TYPE_UNSET), 0, 1);
            break;
        }
        uint32_t found = k + 1 == pieces ? end : k < kKept ? kept[k] : find_unit(units_of(series).data, at, end, u);
        copy_piece(series, at, found - at, piece);
        at = found + 1;
    }
    stack::set_result(out);
    return STATUS_OK;
}

Status split(Cell* args, bool& declined) {
    Cell* series = args;
    Cell* dlm = args + 1;
    if (cell::type(dlm) == TYPE_STRING && string::count_to_tail(static_cast<const Cell*>(dlm)) == 0) {
        declined = true;  // the library source raises invalid-arg
        return STATUS_OK;
    }
    Delimiter d(dlm);
    uint32_t start = native_text::index_of(series);
    uint32_t end = native_text::total_of(series);
    if (d.type == TYPE_CHAR && d.only >= 0 && series::buffer(series)->unit() == 1 &&
        actions::get_for<ACT_COPY>(series) == &series::copy) {
        return split_units(series, start, end, uint8_t(d.only));
    }
    // The pieces' bounds first, so the block is made at its size and
    // never moves while the copies are made. The last piece is a new
    // empty string! when the text ends at a delimiter (or is empty).
    static std::vector<uint32_t> bounds;
    bounds.clear();
    Units in = units_of(series);
    uint32_t at = start;
    bool empty_last = false;
    while (true) {
        if (at == end) {
            empty_last = true;
            break;
        }
        uint32_t found = d.find(in, at, end);
        bounds.push_back(at);
        bounds.push_back(found);
        if (found == end) break;
        at = found + d.length;
    }
    uint32_t pieces = uint32_t(bounds.size() / 2) + (empty_last ? 1 : 0);
    Cell* out = block::push_new(pieces);
    for (size_t k = 0; k < bounds.size(); k += 2) {
        native_text::copy_part(series, bounds[k], bounds[k + 1] - bounds[k], block::alloc_tail(out));
    }
    if (empty_last) string::make_at(cell::make(block::alloc_tail(out), TYPE_UNSET), 0, 1);
    stack::set_result(out);
    return STATUS_OK;
}

// ---- rejoin -------------------------------------------------------------

// Values that evaluate to themselves: reducing a block of them gives the
// same values, runs no code and raises nothing.
bool inert(uint32_t type) {
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
        case TYPE_CHAR: case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_PAIR: case TYPE_TUPLE:
        case TYPE_TIME: case TYPE_DATE: case TYPE_MONEY: case TYPE_BINARY: case TYPE_ISSUE:
            return true;
        default:
            return false;
    }
}

// The unit an appended code point brings (appending keeps only ASCII in
// 1-byte units).
uint32_t unit_for(uint32_t cp) { return cp < 0x80 ? 1 : cp <= 0xFFFF ? 2 : 4; }

// A string's units from its position: where they start, how many, their
// width.
struct Piece {
    const uint8_t* at;
    uint32_t n;
    uint32_t unit;
};

inline Piece piece_of(const Cell* s) {
    SeriesBuffer* b = memory::buffer_of(s->data2);
    uint32_t unit = b->unit();
    uint32_t shift = unit == 1 ? 0 : unit == 2 ? 1 : 2;
    uint32_t total = b->used() >> shift;
    uint32_t index = s->data1 < total ? s->data1 : total;
    return Piece{b->head_ptr() + (size_t(index) << shift), total - index, unit};
}

// Appends a piece in the target's unit at w (the room is there).
inline uint8_t* put_piece(uint8_t* w, uint32_t tu, const Piece& p) {
    if (p.unit == tu) {
        size_t bytes = size_t(p.n) * tu;
        if (bytes <= 16) {
            for (size_t k = 0; k < bytes; k++) w[k] = p.at[k];
        } else {
            std::memcpy(w, p.at, bytes);
        }
        return w + bytes;
    }
    Units from{p.at, p.unit};
    for (uint32_t k = 0; k < p.n; k++, w += tu) store(w, tu, from.at(k));
    return w;
}

Status rejoin(Cell* args, bool& declined) {
    const Cell* blk = args;
    uint32_t total = series::buffer_length(blk);
    uint32_t index = blk->data1 < total ? blk->data1 : total;
    uint32_t n = total - index;
    // Nothing here reaches a safepoint, so the cells stay where they are.
    const Cell* cells = block::cell_at(blk, index);
    if (n == 0) {
        stack::set_result(block::push_new(1));
        return STATUS_OK;
    }
    uint32_t first_type = cell::type(cells);
    if (first_type != TYPE_STRING && first_type != TYPE_CHAR && first_type != TYPE_INTEGER &&
        first_type != TYPE_FLOAT) {
        declined = true;
        return STATUS_OK;
    }
    // One pass: every value must evaluate to itself; the room and the unit
    // the strings and chars need are found on the way, so the text grows
    // and widens once. Other values are formed at the end of the text.
    uint64_t units = 0;
    uint32_t unit = first_type == TYPE_STRING ? piece_of(cells).unit : 1;
    bool only_text = true;
    // Each string's units are found once: the second pass reads them from
    // here rather than from the string's buffer header again. The room is
    // kept from call to call, its pages already there.
    static std::vector<Piece> kept;
    if (kept.size() < n) kept.resize(n);
    Piece* pieces = kept.data();
    for (uint32_t i = 0; i < n; i++) {
        const Cell* v = cells + i;
        uint32_t t = cell::type(v);
        if (t == TYPE_STRING) {
            Piece p = pieces[i] = piece_of(v);
            if (i) units += p.n;
            if (p.unit > unit) unit = p.unit;
        } else if (t == TYPE_CHAR) {
            units++;
            uint32_t u = unit_for(v->data2);
            if (u > unit) unit = u;
        } else if (inert(t)) {
            only_text = false;
            units += 12;
        } else {
            declined = true;
            return STATUS_OK;
        }
    }
    // The target: a copy of the first string, or the first value formed.
    Cell* target = stack::push_slot();
    cell::make(target, TYPE_UNSET);
    if (first_type == TYPE_STRING) {
        Cell first = *cells;
        actions::get_for<ACT_COPY>(&first)(&first, target, nullptr, false, nullptr);
    } else {
        string::make_at(target, 16, 1);
        Cell first = *cells;
        actions::form(&first, target, nullptr, kNoLimit);
    }
    SeriesBuffer* b = string::buffer(target);
    if (b->unit() < unit) b = string::widen_to(b, b->unit(), unit);
    uint64_t need = uint64_t(b->used()) + units * unit;
    if (need > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    if (need > uint64_t(b->capacity) - b->head) b = memory::expand_series_copy(b, need);
    if (only_text) {
        // Strings and chars only: written straight into the room made.
        uint32_t tu = b->unit();
        uint8_t* w = b->tail_ptr();
        for (uint32_t i = 1; i < n; i++) {
            const Cell* v = cells + i;
            if (cell::type(v) == TYPE_STRING) {
                w = put_piece(w, tu, pieces[i]);
            } else {
                store(w, tu, v->data2);
                w += tu;
            }
        }
        b->tail = uint32_t(w - b->data());
    } else {
        for (uint32_t i = 1; i < n; i++) {
            Cell v = cells[i];
            uint32_t t = cell::type(&v);
            b = string::buffer(target);
            if (t == TYPE_STRING) {
                Piece p = piece_of(&v);
                uint64_t bytes = uint64_t(p.n) * b->unit();
                if (uint64_t(b->tail) + bytes > b->capacity) {
                    b = memory::expand_series_copy(b, std::max<uint64_t>(b->used() + bytes, b->capacity * 2ull));
                    p = piece_of(&v);
                }
                b->tail = uint32_t(put_piece(b->tail_ptr(), b->unit(), p) - b->data());
            } else if (t == TYPE_CHAR) {
                string::append_code_point(b, v.data2);
            } else {
                actions::form(&v, target, nullptr, kNoLimit);
            }
        }
    }
    target->data1 = 0;
    stack::set_result(target);
    return STATUS_OK;
}

}  // namespace

void install() {
    native_bodies::set(native_bodies::SLOT_SPLIT, "split", "series dlm", split);
    native_bodies::set(native_bodies::SLOT_REJOIN, "rejoin", "block", rejoin);
}

}  // namespace kov::text_bodies
