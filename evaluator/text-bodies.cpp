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
using native_text::Units;
using native_text::units_of;

// ---- split --------------------------------------------------------------

// What `to dlm` finds from `at` before `end`: the position of the next
// match, or end when there is none.
struct Delimiter {
    const Cell* dlm;
    uint32_t type;
    uint32_t length = 1;  // the units a match covers (`num skip`)
    uint32_t first = 0;   // a char's, or a text's first unit, folded
    Units pattern{nullptr, 1};
    uint32_t pattern_start = 0;

    explicit Delimiter(const Cell* d) : dlm(d), type(cell::type(d)) {
        if (type == TYPE_CHAR) {
            first = fold(d->data2);
        } else if (type == TYPE_STRING) {
            pattern = units_of(d);
            pattern_start = native_text::index_of(d);
            length = native_text::total_of(d) - pattern_start;
            first = fold(pattern.at(pattern_start));
        }
    }

    // Re-read after anything that may have moved a buffer.
    void refresh() {
        if (type == TYPE_STRING) pattern = units_of(dlm);
    }

    uint32_t find(const Units& in, uint32_t at, uint32_t end) const {
        if (type == TYPE_BITSET) {
            for (uint32_t i = at; i < end; i++) {
                if (bitset::member_q(dlm, in.at(i))) return i;
            }
            return end;
        }
        if (type == TYPE_CHAR) {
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
    // The pieces are counted first, so the block is made at its size and
    // never moves while the copies are made.
    uint32_t pieces = 0;
    {
        Units in = units_of(series);
        uint32_t at = start;
        while (true) {
            pieces++;
            if (at == end) break;
            uint32_t found = d.find(in, at, end);
            if (found == end) break;
            at = found + d.length;
        }
    }
    Cell* out = block::push_new(pieces);
    uint32_t at = start;
    while (true) {
        Cell piece;
        if (at == end) {
            string::make_at(cell::make(&piece, TYPE_UNSET), 0, 1);
            block::append_copy(out, &piece);
            break;
        }
        d.refresh();
        uint32_t found = d.find(units_of(series), at, end);
        native_text::copy_part(series, at, found - at, &piece);
        block::append_copy(out, &piece);
        if (found == end) break;
        at = found + d.length;
    }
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

void store(uint8_t* p, uint32_t unit, uint32_t cp) {
    if (unit == 1) {
        *p = uint8_t(cp);
    } else if (unit == 2) {
        uint16_t v = uint16_t(cp);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &cp, 4);
    }
}

Status rejoin(Cell* args, bool& declined) {
    const Cell* blk = args;
    uint32_t total = series::buffer_length(blk);
    uint32_t index = blk->data1 < total ? blk->data1 : total;
    uint32_t n = total - index;
    const Cell* cells = block::cell_at(blk, index);
    for (uint32_t i = 0; i < n; i++) {
        if (!inert(cell::type(cells + i))) {
            declined = true;
            return STATUS_OK;
        }
    }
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
    // The room and the unit the strings and chars need, found first, so
    // the text grows and widens once.
    cells = block::cell_at(blk, index);
    uint64_t units = 0;
    uint32_t unit = string::buffer(target)->unit();
    for (uint32_t i = 1; i < n; i++) {
        const Cell* v = cells + i;
        uint32_t t = cell::type(v);
        if (t == TYPE_STRING) {
            units += string::count_to_tail(v);
            unit = std::max(unit, string::buffer(v)->unit());
        } else if (t == TYPE_CHAR) {
            units++;
            unit = std::max(unit, unit_for(v->data2));
        } else {
            units += 12;
        }
    }
    SeriesBuffer* b = string::buffer(target);
    if (b->unit() < unit) b = string::widen_to(b, b->unit(), unit);
    uint64_t need = uint64_t(b->used()) + units * unit;
    if (need > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    if (need > uint64_t(b->capacity) - b->head) b = memory::expand_series_copy(b, need);
    for (uint32_t i = 1; i < n; i++) {
        Cell v = *block::cell_at(blk, index + i);
        uint32_t t = cell::type(&v);
        b = string::buffer(target);
        if (t == TYPE_STRING) {
            SeriesBuffer* sb = string::buffer(&v);
            uint32_t su = sb->unit(), tu = b->unit();
            uint32_t len = string::count_to_tail(static_cast<const Cell*>(&v));
            if (len == 0) continue;
            uint64_t bytes = uint64_t(len) * tu;
            if (uint64_t(b->tail) + bytes > b->capacity) {
                b = memory::expand_series_copy(b, std::max<uint64_t>(uint64_t(b->used() + bytes), b->capacity * 2ull));
                sb = string::buffer(&v);
            }
            const uint8_t* r = sb->head_ptr() + (uint64_t(native_text::index_of(&v)) * su);
            uint8_t* w = b->tail_ptr();
            if (su == tu) {
                std::memcpy(w, r, size_t(bytes));
            } else {
                Units from{r, su};
                for (uint32_t k = 0; k < len; k++) store(w + uint64_t(k) * tu, tu, from.at(k));
            }
            b->tail += uint32_t(bytes);
        } else if (t == TYPE_CHAR) {
            string::append_code_point(b, v.data2);
        } else {
            actions::form(&v, target, nullptr, kNoLimit);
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
