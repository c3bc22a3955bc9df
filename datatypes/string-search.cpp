// string! comparison and search: compare, the text comparison many types
// share, find and select, and the head-matching helpers of the parse
// engine. Everything works on the stored units, whatever the units of the
// two sides; nothing is re-encoded.
#include <algorithm>
#include <cmath>

#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/case-folding.h"
#include "runtime/error.h"

namespace kov::string {

namespace {

// The types whose text as_text and run_find fetch through the spelling hook. compare_text
// therefore does not take their data1 and data2 for a string's position and buffer.
bool word_like(uint32_t type) {
    switch (type) {
        case TYPE_SYMBOL: case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
        case TYPE_REFINEMENT: case TYPE_ISSUE: return true;
        default: return false;
    }
}

using Units = runs::Run;

Units view(const Cell* s) { return run(s); }

uint32_t fold(uint32_t c) { return runs::fold(c); }

// A word's spelling or a symbol's name stands for itself as text.
const Cell* as_text(const Cell* v, Cell* holder) {
    // The answer is either v itself or holder, so holder has to outlive every use of the returned
    // pointer.
    if (!word_like(cell::type(v))) return v;
    hooks().spelling(v, holder);
    return holder;
}

// Narrows a 64-bit difference to -1, 0 or 1; a plain cast to int could lose the sign of a large
// one.
int sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Overwrites the series cell itself, so nothing may read the series through it afterwards.
Cell* answer_none(Cell* series) { return cell::make(series, TYPE_NONE); }

// The count a /part argument gives from the series' head: an integer, or a
// series of the same type over the same buffer; else `invalid-refine-arg`.
int64_t part_count(const Cell* series, const Cell* part) {
    if (cell::type(part) == TYPE_INTEGER) return int32_t(part->data2);
    // Two positions over one buffer subtract: a series at 2 with a part at 5 gives 3. A part
    // before the series gives a negative count, which run_find takes as nothing to search.
    if (cell::type(part) == cell::type(series) && part->data2 == series->data2)
        return int64_t(int32_t(part->data1)) - int32_t(series->data1);
    series::bad_refine_arg("part", part);
}

bool bitset_has(const Cell* bitset, int64_t c) {
    SeriesBuffer* b = buffer(bitset);
    bool complement = (b->flags & SERIES_COMPLEMENT) != 0;
    // A code beyond the stored bits belongs to the set only when the set is complemented. The bit
    // count is taken in 64 bits so that a large capacity cannot wrap.
    if (c < 0 || uint64_t(c) >= uint64_t(b->capacity) * 8) return complement;
    // The highest bit of a byte stands for its lowest code: 65 is in byte 8 under mask 0x40.
    return (b->data()[c >> 3] & (0x80 >> (c & 7))) != 0;
}

}  // namespace

// ---- Comparison -----------------------------------------------------------

int compare_text(const Cell* a, const Cell* b, int op, bool match) {
    bool words = word_like(cell::type(a)) || word_like(cell::type(b));
    bool same = !words && a->data2 == b->data2 && a->data1 == b->data1;
    // Sameness is decided by buffer and position alone, before any text is read; equal text in two
    // buffers still answers -1.
    if (op == COMP_SAME) return same ? 0 : -1;
    bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND;
    if (same && equality) return 0;
    Cell ha, hb;
    Units x = words ? view(as_text(a, &ha)) : run(a);
    Units y = words ? view(as_text(b, &hb)) : run(b);
    uint32_t n;
    if (match) {
        // An empty pattern is at the head of any text, except under COMP_FIND, where it counts as
        // not found.
        if (y.n == 0) return op == COMP_FIND ? 1 : 0;
        if (y.n > x.n) return 1;
        // Only as many units as the pattern has are compared, so what follows it in x has no say
        // in the answer.
        n = y.n;
    } else {
        // Folding works unit by unit and keeps lengths, so unequal lengths settle an equality
        // without reading the text. Orderings go on, and place an empty text before a non-empty
        // one.
        if (x.n != y.n && equality) return 1;
        if (x.n == 0 && y.n == 0) return 0;
        if (y.n == 0) return 1;
        if (x.n == 0) return -1;
        n = std::min(x.n, y.n);
    }
    bool folding = op != COMP_STRICT_EQUAL && op != COMP_CASE_SORT;
    if (int r = runs::compare(x, y, n, folding)) return r;
    // With the common part equal the shorter text sorts first: "abc" against "abcd" agrees on 3
    // units, then sign(3 - 4) gives -1. In a head match the surplus of x is ignored.
    return match ? 0 : sign(int64_t(x.n) - int64_t(y.n));
}

// Values of different types compare only for plain equality or inequality, and only when value2 is
// a string type. Strict equality and the orderings across types answer kNotComparable.
int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value1) != cell::type(value2) &&
        !(any_string(cell::type(value2)) && (op == COMP_EQUAL || op == COMP_NOT_EQUAL)))
        return kNotComparable;
    return compare_text(value1, value2, op, false);
}

// ---- Head matching --------------------------------------------------------

bool tag_brackets_at_head(const Cell* s, const Cell* tag) {
    // A tag's buffer holds its text without the brackets, so "<b>" is tested with len 1: '<' at 0
    // and '>' at 2. Only the brackets are tested here; match_at_head compares what lies between.
    // The 64-bit sum keeps len + 1 from wrapping.
    Units x = view(s);
    uint32_t len = count_to_tail(tag);
    return x.n > 0 && runs::at(x, 0) == '<' && uint64_t(len) + 1 < x.n && runs::at(x, len + 1) == '>';
}

bool match_at_head(const Cell* s, const Cell* value, int op) {
    uint32_t vt = cell::type(value);
    if (vt == TYPE_CHAR) {
        Units x = view(s);
        if (x.n == 0) return false;
        uint32_t c = runs::at(x, 0), want = value->data2;
        if (op != COMP_STRICT_EQUAL) {
            c = fold(c);
            want = fold(want);
        }
        return c == want;
    }
    if (vt == TYPE_TAG) {
        if (!tag_brackets_at_head(s, value)) return false;
        // Steps over the '<' in a copy, leaving the caller's position alone. The minimum brings a
        // position beyond the end back to the end before 1 is added.
        Cell after = *s;
        after.data1 = std::min(s->data1, count_from_start(s)) + 1;
        return compare_text(&after, value, op, true) == 0;
    }
    if (any_string(vt)) return compare_text(s, value, op, true) == 0;
    return false;
}

bool head_in_bitset(const Cell* s, const Cell* bitset) {
    Units x = view(s);
    // At the tail there is no unit to test, so the answer is false even for a complemented set,
    // which would accept almost any code.
    if (x.n == 0) return false;
    return bitset_has(bitset, runs::at(x, 0));
}

// Leaves the element as a value on the stack and answers its cell; sort_callback pops one slot
// afterwards, whatever the type. Element type 0 stands for a string unit.
Cell* push_element(const uint8_t* element, uint32_t unit, uint32_t element_type) {
    Cell* c = stack::push_slot();
    switch (element_type) {
        case 0: case TYPE_CHAR: return cell::make(c, TYPE_CHAR, 0, read_code_point(element, unit));
        case TYPE_BINARY: return cell::make(c, TYPE_INTEGER, 0, *element);
        default:
            // Gives back the slot taken above before the hook supplies the element, or that slot
            // would remain below it after the caller's single pop.
            stack::pop(1);
            return hooks().push_vector_element(element, unit, element_type);
    }
}

// ---- find and select ------------------------------------------------------

namespace {

// What one search looks for: a single unit (char!, bitset!, a number in a
// byte series) or a pattern of units.
struct Target {
    enum Kind { unit_value, bitset, numeric, pattern } kind = pattern;
    uint32_t cp = 0;        // unit_value
    // Borrowed from the caller's value cell, which has to stay unchanged while the search runs.
    const Cell* set = nullptr;
    // Held as a double so that integer and float values share one test: 65 and 65.0 both match
    // byte 65, while 2.5 matches none.
    double number = 0;      // number
    Cell text;              // pattern: the text searched for
    Units units;            // pattern: its units (taken after all allocation)
};

// Indexes count from the buffer's start, not from the series' position, so a result can be stored
// in data1 as it is. The views are borrowed: the buffers must not change during a search.
struct Search {
    Units hay;              // the series from the buffer's start
    bool folding = false;
    Target* target = nullptr;
    uint32_t length() const { return target->kind == Target::pattern ? target->units.n : 1; }

    // Does no bounds check; the caller keeps i below the series' length. Folding applies to a
    // single char only, since bitsets and numbers test the stored unit.
    bool unit_at(uint32_t i) const {
        uint32_t c = runs::at(hay, i);
        switch (target->kind) {
            case Target::unit_value:
                return folding ? fold(c) == fold(target->cp) : c == target->cp;
            case Target::bitset: return bitset_has(target->set, c);
            case Target::numeric: return double(c) == target->number;
            default: return false;
        }
    }
    // The pattern at [start, start + length) inside [low, high).
    bool pattern_at(int64_t start, int64_t low, int64_t high) const {
        const Units& pat = target->units;
        // A backward search can pass a negative start, so the bounds are checked in 64 bits before
        // the cast to unsigned below.
        if (pat.n == 0 || start < low || start + pat.n > high) return false;
        return runs::mismatch(runs::skip(hay, uint32_t(start)), pat, pat.n, folding) == pat.n;
    }
};

// Runs find; answers the match's start (from the buffer's start) and its
// length in units, or -1.
int64_t run_find(Cell* series, Cell* value, Cell* part, bool case_, bool same, bool any, Cell* with, Cell* skip,
                 bool last, bool reverse, bool match, uint32_t* matched) {
    uint32_t st = cell::type(series);
    uint32_t total = count_from_start(series);
    if (total == 0) return -1;
    uint32_t head = std::min(series->data1, total);
    // At the tail nothing lies ahead, but a reverse search still has the units before the
    // position.
    if (head >= total && !reverse) return -1;
    if (any || with) error::fire(err::internal::not_done);
    uint32_t vt = cell::type(value);
    if (vt == TYPE_CHAR && !skip && !part && !last && !reverse && !match) {
        // The usual search for one char, forward from the position: the
        // kernel's, with nothing else to set up.
        *matched = 1;
        SeriesBuffer* b = buffer(series);
        bool folding = any_string(st) && !case_ && !same;
        return runs::find_code_point(Units{b->head_ptr(), b->unit(), total}, head, total, value->data2, folding);
    }
    int64_t step = 1;
    if (skip) {
        step = int32_t(skip->data2);
        // A step below 1 would keep the loops below from advancing, so it is refused before any of
        // them starts.
        if (cell::type(skip) != TYPE_INTEGER || step < 1) error::fire(err::script::out_of_range, skip);
    }
    // -1 means no /part was given. It cannot be confused with a real count, because a count of
    // zero or less returns at once.
    int64_t limit = -1;
    if (part) {
        limit = part_count(series, part);
        if (limit <= 0) return -1;
    }

    Target target;
    if (vt == TYPE_CHAR) {
        target.kind = Target::unit_value;
        target.cp = value->data2;
    } else if (vt == TYPE_BITSET) {
        target.kind = Target::bitset;
        target.set = value;
    } else if ((vt == TYPE_INTEGER || vt == TYPE_FLOAT) && st == TYPE_BINARY) {
        // Only in a byte series does a number mean one byte. In a string it reaches the last
        // branch and is searched for as formed text, so 12 looks for the units "12".
        target.kind = Target::numeric;
        target.number = vt == TYPE_INTEGER ? double(int32_t(value->data2)) : cell::get_double(value);
    } else if (word_like(vt)) {
        hooks().spelling(value, &target.text);
    } else if (any_string(vt) && vt != TYPE_TAG) {
        target.text = *value;
    } else if (vt == TYPE_BINARY) {
        if (st != TYPE_BINARY) error::fire(err::script::invalid_arg, value);
        target.text = *value;
    } else {
        make_latin1_at(&target.text, 16);
        // Covers every value not handled above, tag! included, by searching for its formed text.
        actions::form(value, &target.text, nullptr, kNoLimit);
    }
    // Taken only now because forming may replace the buffer's storage as the text grows, which
    // would leave an earlier view pointing at old units.
    if (target.kind == Target::pattern) target.units = view(&target.text);

    Search s;
    s.target = &target;
    s.folding = any_string(st) && !case_ && !same;
    SeriesBuffer* b = buffer(series);
    s.hay = {b->head_ptr(), b->unit(), total};
    bool single = target.kind != Target::pattern;
    if (!single && target.units.n == 0) return -1;  // an empty pattern never matches
    *matched = s.length();

    auto test = [&](int64_t p, int64_t low, int64_t high, bool backward) -> int64_t {
        if (single) return s.unit_at(uint32_t(p)) ? p : -1;
        // Going backward, p is the last unit of the candidate: with 3 units and p at 9 the match
        // starts at 7. Both directions answer the start.
        int64_t start = backward ? p - int64_t(target.units.n) + 1 : p;
        return s.pattern_at(start, low, high) ? start : -1;
    };

    if (match) {
        if (reverse) return -1;
        int64_t high = limit >= 0 ? std::min<int64_t>(head + limit, total) : total;
        return test(head, head, high, false);
    }
    if (reverse) {
        // The whole match has to lie in [low, head). For "ab" in "abcab" from position 5, p is 4,
        // the candidate starts at 3, and 3 is the answer.
        int64_t low = limit >= 0 ? std::max<int64_t>(int64_t(head) - limit, 0) : 0;
        for (int64_t p = int64_t(head) - 1; p >= low; p -= step) {
            // The start only gets smaller from here on, so no later candidate can fit either.
            if (!single && p - int64_t(target.units.n) + 1 < low) break;
            int64_t found = test(p, low, head, true);
            if (found >= 0) return found;
        }
        return -1;
    }
    int64_t high = limit >= 0 ? std::min<int64_t>(head + limit, total) : total;
    if (last) {
        // Works back from the end of the range, so under /skip the candidates are counted from
        // high - 1 and not from head.
        for (int64_t p = high - 1; p >= head; p -= step) {
            if (!single && p - int64_t(target.units.n) + 1 < head) break;
            int64_t found = test(p, head, high, true);
            if (found >= 0) return found;
        }
        return -1;
    }
    if (step == 1) {
        // Forward, position by position: the kernels' searches.
        if (single && target.kind == Target::unit_value)
            return runs::find_code_point(s.hay, head, uint32_t(high), target.cp, s.folding);
        if (!single) return runs::find(s.hay, head, uint32_t(high), target.units, s.folding);
    }
    // Left for steps above 1, and for bitsets and numbers, which the kernels above do not take.
    // pattern_at rejects a pattern that would run past high.
    for (int64_t p = head; p < high; p += step) {
        int64_t found = test(p, head, high, false);
        if (found >= 0) return found;
    }
    return -1;
}

}  // namespace

Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
           Cell* skip, bool last, bool reverse, bool tail, bool match) {
    if (cell::type(series) == TYPE_VECTOR || cell::type(value) == TYPE_VECTOR)
        return hooks().vector_find(series, value, part, only, case_, same, skip, last, reverse, tail, match);
    uint32_t matched = 0;
    int64_t at = run_find(series, value, part, case_, same, any, with, skip, last, reverse, match, &matched);
    if (at < 0) return answer_none(series);
    if (tail) {
        // A length of 1 is not enough to tell: a pattern can also be one unit long. The value's
        // type shows whether a single unit was looked for.
        bool single = matched == 1 && (cell::type(value) == TYPE_CHAR || cell::type(value) == TYPE_BITSET ||
                                       (cell::type(series) == TYPE_BINARY &&
                                        (cell::type(value) == TYPE_INTEGER || cell::type(value) == TYPE_FLOAT)));
        // Under /skip a single-unit match passes a whole record: found at 4 with skip 3, the
        // position becomes 7. A pattern passes its own length.
        at += single && skip ? int32_t(skip->data2) : matched;
    }
    // Adding a record's length can go beyond the tail when the last record is incomplete, hence
    // the limit.
    series->data1 = uint32_t(std::min<int64_t>(at, count_from_start(series)));
    return series;
}

Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse) {
    uint32_t st = cell::type(series);
    if (st == TYPE_VECTOR || cell::type(value) == TYPE_VECTOR) {
        // The vector search writes its answer, a position or none, into the cell it is given, so
        // it works on a copy.
        Cell found = *series;
        hooks().vector_find(&found, value, part, only, case_, same, skip, last, reverse, false, false);
        if (cell::type(&found) == TYPE_NONE) return answer_none(series);
        return hooks().vector_select(&found, found.data1);
    }
    uint32_t matched = 0;
    int64_t at = run_find(series, value, part, case_, same, any, with, skip, last, reverse, false, &matched);
    if (at < 0) return answer_none(series);
    // The element after the whole match (a formed pattern counts its units).
    int64_t next = at + matched;
    // A match that ends at the tail has no element after it. Otherwise "bc" in "abcd" is found at
    // 1, next is 3 and the answer is #"d".
    if (next >= count_from_start(series)) return answer_none(series);
    SeriesBuffer* b = buffer(series);
    uint32_t c = read_code_point(b->head_ptr() + size_t(next) * b->unit(), b->unit());
    if (st == TYPE_BINARY) return cell::make(series, TYPE_INTEGER, 0, c);
    return cell::make(series, TYPE_CHAR, 0, c);
}

}  // namespace kov::string
