// `replace` of text in text as a native body. It takes a string! whose
// pattern and new value are each a string! or a char!, without /deep, and
// makes the same calls of the string actions as the library source, in the
// same order, without evaluating the source's words between them:
//
//   without /all: find the pattern (folding case unless /case) from the
//   series' position and change that many characters to the value;
//
//   with /all: walk the series' finds, building a new text of the parts
//   between them and the value at each, and when anything was found
//   change the series from its position to its tail to that text. The
//   finds are the find action's kernel search, and the parts and values
//   are written straight into the new text's units wherever appending
//   them would neither widen nor grow it (the appends run otherwise); a
//   new text as long and as wide as the part it changes is written over
//   that part, as the change writes it. A value as long as the pattern
//   that the series' unit holds is written over each find in place,
//   which is what that comes to.
//
// A char! pattern is searched for as its formed text, as the source forms
// it. Declined, so that the source runs: other types, /deep, an empty
// pattern (whose finds the source steps over one by one), a pattern or
// value in the series' own buffer, and a series an object owns (its change
// handlers would run the caller's code).
#include "evaluator/replace-body.h"

#include <cstring>

#include "datatypes/char.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/native-bodies.h"
#include "evaluator/native-text.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/text-runs.h"

namespace kov::replace_body {

namespace {

bool text_or_char(const Cell* v) { return cell::type(v) == TYPE_STRING || cell::type(v) == TYPE_CHAR; }

// The series' cells from the index on: what `length?` answers.
uint32_t length_of(const Cell* s) { return native_text::total_of(s) - native_text::index_of(s); }

Cell* find_from(Cell* pos, Cell* pattern, bool case_) {
    return actions::get_for<ACT_FIND>(pos)(pos, pattern, nullptr, false, case_, false, false, nullptr, nullptr, false,
                                           false, false, false);
}

void append_part(Cell* out, Cell* value, int part) { actions::get_for<ACT_APPEND>(out)(out, value, part, false, 1, true); }

void change_part(Cell* at, Cell* value, int part) { actions::get_for<ACT_CHANGE>(at)(at, value, part, false, 1); }

// Where find answers the pattern's next start from `from` (the series
// searched from its head, the pattern from its position; folding case
// unless /case), or -1: the kernel's search that the find action runs for
// a text in a string!.
int64_t next_find(const Cell* series, uint32_t from, const Cell* pattern, bool case_) {
    runs::Run hay = string::run(series);
    SeriesBuffer* b = string::buffer(series);
    hay.p = b->head_ptr();
    hay.n = string::count_from_start(series);
    if (from >= hay.n) return -1;
    return runs::find(hay, from, hay.n, string::run(pattern), !case_);
}

// Appends the code points of a run at the text's tail when its unit holds
// them and its buffer has the room, as appending them would: false,
// having written nothing, when the append must widen or grow the text.
bool put_run(Cell* out, const runs::Run& r) {
    SeriesBuffer* b = string::buffer(out);
    uint32_t unit = b->unit();
    if (r.unit > unit || uint64_t(b->tail) + uint64_t(r.n) * unit > b->capacity) return false;
    uint8_t* w = b->tail_ptr();
    if (r.unit == unit) {
        std::memcpy(w, r.p, size_t(r.n) * unit);
    } else {
        for (uint32_t i = 0; i < r.n; i++) native_text::store(w + size_t(i) * unit, unit, runs::at(r, i));
    }
    b->tail += r.n * unit;
    return true;
}



// The value replacing each find as a run of code points (a char's in
// `bytes`).
runs::Run value_run(const Cell* value, uint8_t (&bytes)[4]) {
    if (cell::type(value) != TYPE_CHAR) return string::run(value);
    uint32_t cp = char_::get(value);
    uint8_t unit = uint8_t(string::char_unit(cp));
    native_text::store(bytes, unit, cp);
    return runs::Run{bytes, unit, 1};
}

// /all with a value as long as the pattern that the series' unit holds:
// each find written over in place. The rebuilt text would hold the same
// units, written over the old ones at the end; every search starts past
// the last find's end, so it never reads what was written.
void replace_in_place(Cell* series, Cell* pos, const Cell* pat, const runs::Run& with, bool case_) {
    for (;;) {
        int64_t found = next_find(series, series::index_of(pos), pat, case_);
        if (found < 0) break;
        SeriesBuffer* b = string::buffer(series);
        uint32_t unit = b->unit();
        uint8_t* w = b->head_ptr() + size_t(found) * unit;
        if (with.unit == unit) {
            std::memcpy(w, with.p, size_t(with.n) * unit);
        } else {
            for (uint32_t i = 0; i < with.n; i++) native_text::store(w + size_t(i) * unit, unit, runs::at(with, i));
        }
        series::put_index(pos, uint32_t(found) + with.n);
    }
}

Status replace(Cell* args, bool& declined) {
    Cell* series = &args[0];
    Cell* pattern = &args[1];
    Cell* value = &args[2];
    bool all = logic::truthy(&args[3]), deep = logic::truthy(&args[4]), case_ = logic::truthy(&args[5]);
    bool taken = cell::type(series) == TYPE_STRING && !deep && text_or_char(pattern) && text_or_char(value) &&
                 !(cell::type(pattern) == TYPE_STRING &&
                   (series::node_of(pattern) == series::node_of(series) || length_of(pattern) == 0)) &&
                 !(cell::type(value) == TYPE_STRING && series::node_of(value) == series::node_of(series)) &&
                 !ownership::owner_of(series::node_of(series));
    if (!taken) {
        declined = true;
        return STATUS_OK;
    }
    Cell* pat = pattern;
    if (cell::type(pattern) == TYPE_CHAR) {
        pat = string::make_at(stack::push_slot(), 1, 1);
        append_part(pat, pattern, -1);
    }
    int size = int(length_of(pat));
    Cell* pos = stack::push(series);
    if (!all) {
        if (cell::type(find_from(pos, pat, case_)) != TYPE_NONE) change_part(pos, value, size);
        stack::set_result(series);
        return STATUS_OK;
    }
    uint8_t bytes[4];
    runs::Run with = value_run(value, bytes);
    if (with.n == uint32_t(size) && with.unit <= string::buffer(series)->unit()) {
        replace_in_place(series, pos, pat, with, case_);
        stack::set_result(series);
        return STATUS_OK;
    }
    // The new text is made with the room the series' text takes, so that
    // it grows (and moves) only when the value is the longer.
    Cell* out = native_text::copy_part(series, native_text::index_of(series), 0, stack::push_slot(), length_of(series));
    // Each find, the part before it and the value are appended to the new
    // text straight from their units, or by the actions where the text
    // must widen or grow.
    bool any = false;
    for (;;) {
        int64_t found = next_find(series, series::index_of(pos), pat, case_);
        if (found < 0) break;
        any = true;
        runs::Run before = string::run(pos);
        before.n = uint32_t(found) - series::index_of(pos);
        if (!put_run(out, before)) append_part(out, pos, int(before.n));
        if (!put_run(out, value_run(value, bytes))) {
            Cell tail = *out;
            series::put_index(&tail, native_text::total_of(out));
            change_part(&tail, value, 0);
        }
        series::put_index(pos, uint32_t(found) + uint32_t(size));
    }
    if (any) {
        append_part(out, pos, -1);
        Cell at = *series;
        SeriesBuffer* from = string::buffer(out);
        SeriesBuffer* to = string::buffer(series);
        uint32_t n = length_of(series);
        if (from->unit() == to->unit() && length_of(out) == n) {
            // As many units of the same width as the change replaces: it
            // writes them over the old ones, which is all it does here.
            std::memcpy(to->head_ptr() + (size_t(native_text::index_of(series)) * to->unit()), from->head_ptr(),
                        size_t(n) * to->unit());
        } else {
            change_part(&at, out, int(n));
        }
    }
    stack::set_result(series);
    return STATUS_OK;
}

}  // namespace

void install() {
    native_bodies::set(native_bodies::SLOT_REPLACE, "replace", "series pattern value all deep case", replace);
}

}  // namespace kov::replace_body
