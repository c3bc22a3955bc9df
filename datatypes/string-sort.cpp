// string! sort: records of units in place, through the runtime's record
// sorts, with the text comparators and the user-function comparator.
#include "datatypes/string-sort.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "runtime/stack.h"
#include "runtime/case-folding.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/sort.h"
#include "evaluator/function-call.h"
#include "evaluator/services.h"

namespace kov::string::sorting {

namespace {


template <uint32_t Unit>
uint32_t unit_at(const uint8_t* p, uint32_t i) {
    return read_code_point(p + size_t(i) * Unit, Unit);
}

// One comparator body for each unit; only the folding differs.
template <uint32_t Unit>
int compare_units(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags) {
    bool folding = arg != COMP_CASE_SORT;
    // Bits 2 and up hold an offset or a record size, depending on bit 1. Flags 8 compare only unit
    // 2 of each record; flags 18 (4 << 2 | 2) compare units 0 to 3 until two differ.
    uint32_t count = flags >> 2;
    uint32_t first = (flags & 2) ? 0 : count;
    uint32_t end = (flags & 2) ? count : count + 1;
    int64_t d = 0;
    for (uint32_t i = first; i < end; i++) {
        uint32_t c1 = unit_at<Unit>(a, i), c2 = unit_at<Unit>(b, i);
        if (folding) {
            if (Unit == 1) {
                // Single bytes fold the ASCII letters only.
                if (c1 >= 'A' && c1 <= 'Z') c1 += 32;
                if (c2 >= 'A' && c2 <= 'Z') c2 += 32;
            } else {
                c1 = uint32_t(casefold::upper(int32_t(c1)));
                c2 = uint32_t(casefold::upper(int32_t(c2)));
            }
        }
        // The difference is taken in 64 bits, since two 4-byte units could wrap in 32 and turn the
        // order round.
        d = int64_t(c1) - int64_t(c2);
        if (d) break;
    }
    int r = d < 0 ? -1 : d > 0 ? 1 : 0;
    // Reverse negates the answer and leaves 0 as it is, so equal records keep their order in a
    // stable sort under /reverse too.
    return (flags & 1) ? -r : r;
}

}  // namespace

bool quicksort_is_enough(bool case_, uint32_t skip, bool user_compare, bool all, bool stable) {
    // Equal records can be told apart only when they are compared in part
    // (a skip without /all), folded, or by a user function.
    bool whole_record = skip == 1 || all;
    // With case respected and every unit compared, records that compare equal are identical, so
    // swapping them cannot be seen.
    return !stable || (case_ && whole_record && !user_compare);
}

int compare_units1(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags) {
    return compare_units<1>(a, b, arg, flags);
}
int compare_units2(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags) {
    return compare_units<2>(a, b, arg, flags);
}
int compare_units4(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags) {
    return compare_units<4>(a, b, arg, flags);
}

int sort_callback(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags) {
    const auto* context = reinterpret_cast<const CallbackContext*>(arg);
    // Undoes the packing done in sort: a 2-byte unit arrives as 8, and the element type sits above
    // it. The record size does not fit this layout and comes through the context.
    uint32_t unit = (flags >> 2) & 15;
    uint32_t element_type = (flags >> 6) & 63;
    const uint8_t* first = (flags & 1) ? a : b;
    const uint8_t* second = (flags & 1) ? b : a;
    Cell args[2];
    Cell result;
    // The cells get valid values before they are rooted, because a collection may read them before
    // the arguments are built.
    cell::make(&args[0], TYPE_NONE);
    cell::make(&args[1], TYPE_NONE);
    cell::make(&result, TYPE_UNSET);
    gc::Roots roots;  // held across the call into language code
    roots.add(&args[0]);
    roots.add(&args[1]);
    roots.add(&result);
    const uint8_t* elements[2] = {first, second};
    for (int i = 0; i < 2; i++) {
        // A whole record is handed over as a new series holding a copy, so a function that changes
        // its argument does not touch the records being sorted.
        if ((flags & 2) && context->record_size > 0) {
            uint32_t s = context->record_size;
            if (element_type == 0) {
                make_at(&args[i], s, unit);
                SeriesBuffer* buf = buffer(&args[i]);
                std::memcpy(buf->data(), elements[i], size_t(s) * unit);
                // The tail is in bytes, not units: 3 units of 2 bytes set it to 6.
                buf->tail = s * unit;
            } else if (element_type == TYPE_BINARY) {
                make_binary(&args[i], elements[i], s);
            } else {
                error::fire(err::internal::not_done);  // whole vector records come with vector!
            }
        } else {
            // The cell is copied out before its slot is popped, as a later push may reuse the
            // slot.
            args[i] = *push_element(elements[i], unit, element_type);
            stack::pop(1);
        }
    }
    function_call::call(context->function, args, 2, &result, interpreter::CALL_SORT);
    return series::sort_answer(&result);
}

}  // namespace kov::string::sorting

namespace kov::string {

namespace {

[[noreturn]] void bad_refine_arg(const char* refinement, const Cell* arg) {
    series::bad_refine_arg(refinement, arg);
}

}  // namespace

Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all, bool reverse, bool stable) {
    using namespace sorting;
    if (cell::type(series) == TYPE_VECTOR)
        return hooks().vector_sort(series, case_, skip, compare, part, all, reverse, stable);
    series::SortSpan span = series::sort_span(series, count_to_tail(series), part, skip, all);
    // With nothing to sort the function returns before the ownership checks, so no change is
    // announced.
    if (span.units == 0) return series;
    uint32_t n = span.units, s = span.record;

    uint32_t type = cell::type(series);
    uint32_t unit = buffer(series)->unit();
    // Bytes of a binary! are numbers, not letters, so they are compared unfolded even without
    // /case.
    bool sensitive = case_ || type == TYPE_BINARY;
    Comparator comparator = unit == 1 ? compare_units1 : unit == 2 ? compare_units2 : compare_units4;
    uint32_t flags = reverse ? 1 : 0;
    intptr_t arg = sensitive ? COMP_CASE_SORT : COMP_SORT;
    // arg can point at this local because the sort finishes before the function returns.
    CallbackContext context{compare, s};
    if (compare) {
        switch (cell::type(compare)) {
            case TYPE_FUNCTION:
                comparator = sort_callback;
                flags |= unit << 2 | (type == TYPE_BINARY ? uint32_t(TYPE_BINARY) : 0u) << 6;
                if (all && skip) flags |= 2;
                arg = reinterpret_cast<intptr_t>(&context);
                break;
            case TYPE_INTEGER: {
                // A column number makes sense only for records compared in part, so it needs /skip
                // and excludes /all.
                if (!skip || all) error::fire(err::script::bad_refines);
                int32_t k = int32_t(compare->data2);
                if (k < 1 || uint32_t(k) > s) error::fire(err::script::out_of_range, compare);
                // Columns count from 1 and the comparator's offsets from 0: column 2 becomes
                // offset 1, so 4 is added to the flags.
                flags |= uint32_t(k - 1) << 2;
                break;
            }
            default: bad_refine_arg("compare", compare);
        }
    } else if (all && skip) {
        flags |= 2 | s << 2;
    }

    uint32_t head = series->data1;
    bool owned = ownership::check(series, ownership::Change::sort, nullptr, int(head), int(n));
    // A change handler may have changed the series: read everything again.
    unit = buffer(series)->unit();
    if (!compare || cell::type(compare) != TYPE_FUNCTION) {
        comparator = unit == 1 ? compare_units1 : unit == 2 ? compare_units2 : compare_units4;
    } else {
        // Replaces only the four unit bits; the reverse, whole-record and element type bits stay
        // as chosen.
        flags = (flags & ~(15u << 2)) | unit << 2;
    }
    uint32_t left = count_to_tail(series);
    // The series may be shorter by now, and the division drops an incomplete record: with n 10, 7
    // units left and records of 3, two records are sorted.
    uint32_t records = std::min(n, left) / s;
    // Any compare argument counts as a user comparison here, a column number too, since both can
    // leave differing records equal.
    bool quick = quicksort_is_enough(case_, s, compare != nullptr, all, stable);
    if (records > 1) {
        // The record sorts pass a 32-bit argument; the comparator's own
        // argument (a compare code or a callback context) rides in the lambda.
        auto with_arg = [comparator, arg](const uint8_t* a, const uint8_t* b, int32_t, uint32_t f) {
            return int32_t(comparator(a, b, arg, f));
        };
        // A user comparator runs language code: the records stay in place.
        gc::Pin pin(series->data2);
        // The address is taken once the buffer is pinned; the record sorts keep using it across
        // calls into the user function.
        uint8_t* base = head_unit(series);
        uint32_t width = s * unit;
        if (quick) sort::quicksort(base, int32_t(records), width, 0, flags, with_arg);
        else sort::mergesort(base, int32_t(records), width, 0, flags, with_arg);
    }
    // Pairs with the check before the sort and reports the same head and count, even if fewer
    // records were sorted.
    if (owned) ownership::check(series, ownership::Change::sorted, nullptr, int(head), int(n));
    return series;
}

}  // namespace kov::string
