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
//   is not, with every other value appended. The join is taken when the
//   first value is a string!, a char! or a number and the others are
//   values `append` forms, so that appending is appending text. A block
//   whose values all evaluate to themselves is joined as it stands
//   (reducing it cannot run code or fail), and declined when the join is
//   not taken. A block of plain expressions (such values, words and field
//   paths naming values, operators the walker computes in place on
//   numbers) has its values found here as the walker would find them, no
//   code run and nothing raised, and joined when the join is taken; any
//   other block is reduced by the library source's first statement, which
//   the walker runs, and its values joined here or by the rest of the
//   source.
#include "evaluator/text-bodies.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/native-bodies.h"
#include "evaluator/native-text.h"
#include "evaluator/statement-walk.h"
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
            first = fold(char_::get(d));
            hits = latin1_hits(first, &only);
        } else if (type == TYPE_STRING) {
            pattern = units_of(d);
            pattern_start = native_text::index_of(d);
            length = native_text::total_of(d) - pattern_start;
            first = fold(pattern.at(pattern_start));
            // A text of one character matches where that char would.
            if (length == 1) hits = latin1_hits(first, &only);
        }
    }

    // Whether a match is one unit that folds to `first`: a char, or a text
    // of one character.
    bool one_unit() const { return hits != nullptr; }

    uint32_t find(const Units& in, uint32_t at, uint32_t end) const {
        if (type == TYPE_BITSET) {
            for (uint32_t i = at; i < end; i++) {
                if (bitset::member_q(dlm, in.at(i))) return i;
            }
            return end;
        }
        if (one_unit()) {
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
    if (d.one_unit() && d.only >= 0 && series::buffer(series)->unit() == 1 &&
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

// A string's units from its position: where they start, how many, their
// width.
struct Piece {
    const uint8_t* at;
    uint32_t n;
    uint32_t unit;
};

inline Piece piece_of(const Cell* s) {
    SeriesBuffer* b = memory::buffer_of(series::node_of(s));
    uint32_t unit = b->unit();
    uint32_t shift = unit == 1 ? 0 : unit == 2 ? 1 : 2;
    uint32_t total = b->used() >> shift;
    uint32_t index = series::index_of(s) < total ? series::index_of(s) : total;
    return Piece{b->head_ptr() + (size_t(index) << shift), total - index, unit};
}

// Appends a piece in the target's unit at w (the room is there).
inline uint8_t* put_piece(uint8_t* w, uint32_t tu, const Piece& p) {
    if (p.unit == tu) {
        size_t bytes = size_t(p.n) * tu;
        // Short pieces in two overlapping loads from within the piece,
        // which cover every byte of it.
        if (bytes >= 8 && bytes <= 16) {
            uint64_t head, last;
            std::memcpy(&head, p.at, 8);
            std::memcpy(&last, p.at + bytes - 8, 8);
            std::memcpy(w, &head, 8);
            std::memcpy(w + bytes - 8, &last, 8);
        } else if (bytes >= 4 && bytes < 8) {
            uint32_t head, last;
            std::memcpy(&head, p.at, 4);
            std::memcpy(&last, p.at + bytes - 4, 4);
            std::memcpy(w, &head, 4);
            std::memcpy(w + bytes - 4, &last, 4);
        } else if (bytes < 4) {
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

// What a join needs to know before it writes: the room and the unit the
// strings and chars need, so that the text grows and widens once, and
// whether other values are to be formed. Each string's units are kept in
// `pieces`, so the writing pass reads them from there rather than from the
// string's buffer header again.
struct JoinPlan {
    uint64_t units = 0;
    uint32_t unit = 1;
    bool only_text = true;
    Piece* pieces = nullptr;
};

// The characters an integer forms to: its decimal digits and a sign.
inline uint32_t integer_width(uint32_t bits) {
    int32_t v = int32_t(bits);
    uint32_t n = v < 0 ? 2 : 1;
    uint64_t m = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    while (m >= 10) {
        m /= 10;
        n++;
    }
    return n;
}

// What planning found: a join to make, values the join does not take, or
// (found first) a value that reducing would evaluate.
enum class Planned { join, other, to_reduce };

// Plans the join of n values (n > 0), having changed nothing when it
// answers other than `join`: `to_reduce` for a value that does not
// evaluate to itself, `other` when one of them is not a value the join
// forms as `append` does, or the first is not a string, a char or a
// number. One pass over the values, which may be many.
Planned plan_join(const Cell* cells, uint32_t n, JoinPlan& plan) {
    uint32_t first_type = cell::type(cells);
    bool joinable = first_type == TYPE_STRING || first_type == TYPE_CHAR || first_type == TYPE_INTEGER ||
                    first_type == TYPE_FLOAT;
    if (!joinable) {
        for (uint32_t i = 0; i < n; i++) {
            if (!inert(cell::type(cells + i))) return Planned::to_reduce;
        }
        return Planned::other;
    }
    // Counted in locals: the stores of the pieces could otherwise be read
    // as changing the plan's fields, which would then stay in memory.
    uint64_t units = 0;
    uint32_t unit = first_type == TYPE_STRING ? piece_of(cells).unit : 1;
    bool only_text = true;
    // The room is kept from call to call, its pages already there.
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
            uint32_t u = string::char_unit(char_::get(v));
            if (u > unit) unit = u;
        } else if (inert(t)) {
            // An integer's digits exactly, so that texts a program keeps by
            // the million take no room they never fill.
            only_text = false;
            units += t == TYPE_INTEGER ? integer_width(integer::get(v)) : 12;
        } else {
            return Planned::to_reduce;
        }
    }
    plan = JoinPlan{units, unit, only_text, pieces};
    return Planned::join;
}

// The join planned: a copy of the first string, or the first value formed,
// with every other value appended; the answer goes to the result slot.
// Nothing here reaches a safepoint, so the cells stay where they are.
void join(const Cell* cells, uint32_t n, const JoinPlan& plan) {
    Cell* target = stack::push_slot();
    cell::make(target, TYPE_UNSET);
    // The target is made with the room planned when its unit holds every
    // value's, so that it neither grows nor moves (a move costs every cache
    // that knows where buffers are).
    Cell first = *cells;
    if (plan.units > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    if (cell::type(cells) != TYPE_STRING) {
        string::make_at(target, uint32_t(plan.units) + 24, plan.unit);
        actions::form(&first, target, nullptr, kNoLimit);
    } else if (actions::get_for<ACT_COPY>(&first) == &series::copy) {
        const Piece& p = plan.pieces[0];
        uint32_t from = uint32_t(series::buffer_length(cells)) - p.n;
        series::copy_units(cells, from, p.n, target, p.unit == plan.unit ? uint32_t(plan.units) : 0);
    } else {
        actions::get_for<ACT_COPY>(&first)(&first, target, nullptr, false, nullptr);
    }
    SeriesBuffer* b = string::buffer(target);
    if (b->unit() < plan.unit) b = string::widen_to(b, b->unit(), plan.unit);
    uint64_t need = uint64_t(b->used()) + plan.units * plan.unit;
    if (need > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    if (need > uint64_t(b->capacity) - b->head) b = memory::expand_series_copy(b, need);
    if (plan.only_text) {
        // Strings and chars only: written straight into the room made.
        uint32_t tu = b->unit();
        uint8_t* w = b->tail_ptr();
        const Piece* pieces = plan.pieces;  // a local: the writes through w could alias the plan
        for (uint32_t i = 1; i < n; i++) {
            const Cell* v = cells + i;
            if (cell::type(v) == TYPE_STRING) {
                w = put_piece(w, tu, pieces[i]);
            } else {
                store(w, tu, char_::get(v));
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
                string::append_code_point(b, char_::get(&v));
            } else {
                actions::form(&v, target, nullptr, kNoLimit);
            }
        }
    }
    series::put_index(target, 0);
    stack::set_result(target);
}

// The reduced values of a block whose expressions the walker evaluates
// without running code or raising: each a value that evaluates to itself
// (an issue before a block may raise) or a word whose value the walker
// pushes as it is, then any operators after it that the walker's in-place
// step computes, a number on the left and the number at hand on the right
// (fast::number_in_place, the walker's own); a path the walker's field
// site reads is such a value too. False at the first expression
// of any other kind: then the walker must reduce the block, and nothing
// it could see has happened. Reading the words runs nothing, so the
// values are the ones the walker's reduce would find.
bool plain_values(const Cell* cells, uint32_t n, std::vector<Cell>& values) {
    values.clear();
    for (uint32_t i = 0; i < n;) {
        const Cell* c = cells + i++;
        uint32_t t = cell::type(c);
        Cell v;
        if (t == TYPE_WORD) {
            const Cell* value = interpreter::word_value(c);
            if (!value || !interpreter::pushed_as_is(cell::type(value))) return false;
            v = *value;
        } else if (t == TYPE_PATH && !interpreter::site_path(c)) {
            // A field the walker's field site reads with no call.
            uint32_t method = 0;
            const Cell* value = interpreter::field_read(c, method);
            if (!value || method) return false;
            v = *value;
        } else if (inert(t) && !(t == TYPE_ISSUE && i < n && cell::type(cells + i) == TYPE_BLOCK)) {
            v = *c;
        } else {
            return false;
        }
        while (i < n && cell::type(cells + i) == TYPE_WORD) {
            const Cell* op = interpreter::bound_value(cells + i);
            if (!op || cell::type(op) != TYPE_OP) break;
            const Cell* right = i + 1 < n ? interpreter::fast::number_at_hand(cells + i + 1) : nullptr;
            if (!right || !interpreter::fast::number_type(cell::type(&v)) ||
                !interpreter::fast::number_in_place(op, &v, right))
                return false;
            i += 2;
        }
        values.push_back(v);
    }
    return true;
}

// A block's values from its index: where they start and how many.
inline const Cell* values_of(const Cell* blk, uint32_t& n) {
    uint32_t total = series::buffer_length(blk);
    uint32_t index = series::index_of(blk) < total ? series::index_of(blk) : total;
    n = total - index;
    return block::cell_at(blk, index);
}

Status rejoin(Cell* args, bool& declined) {
    uint32_t n;
    const Cell* cells = values_of(args, n);
    if (n == 0) {
        stack::set_result(block::push_new(1));
        return STATUS_OK;
    }
    JoinPlan plan;
    Planned planned = plan_join(cells, n, plan);
    if (planned != Planned::to_reduce) {
        // Reducing the block gives the same values: no code runs.
        if (planned == Planned::join) join(cells, n, plan);
        else declined = true;
        return STATUS_OK;
    }
    // Plain expressions: their values joined here, as the source would
    // join the block reduced.
    static std::vector<Cell> values;
    if (plain_values(cells, n, values) &&
        plan_join(values.data(), uint32_t(values.size()), plan = JoinPlan{}) == Planned::join) {
        join(values.data(), uint32_t(values.size()), plan);
        return STATUS_OK;
    }
    // Reducing runs code: the walker runs the library source's first
    // statement, which reduces the block into `block` (or returns the empty
    // block), and the second too unless its join is a plain one.
    Cell body = native_bodies::running_body();
    interpreter::StatementWalk walk(&body);
    if (Status s = walk.next()) return s;
    if (!walk.at_end() && cell::type(args) == TYPE_BLOCK) {
        cells = values_of(args, n);
        if (n > 0 && plan_join(cells, n, plan = JoinPlan{}) == Planned::join) {
            walk.drop();
            join(cells, n, plan);
            return STATUS_OK;
        }
    }
    return walk.finish();
}

}  // namespace

void install() {
    native_bodies::set(native_bodies::SLOT_SPLIT, "split", "series dlm", split);
    native_bodies::set(native_bodies::SLOT_REJOIN, "rejoin", "block", rejoin);
}

}  // namespace kov::text_bodies
