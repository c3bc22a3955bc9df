// block! sort: records of one or more cells, ordered by the cells' own
// compare actions or by a user function, with the generic sorts of
// runtime/sort.h moving whole records.
//
// Comparator flags: bit 0 reverse, bit 1 compare all fields of a record;
// flags >> 2 is the field offset, or with bit 1 the record size.
//
// A user comparator may do anything to the block being sorted. The buffer
// is pinned while the sort runs, and after each call the comparator checks
// that the node still names that buffer and that the sorted records are
// still inside its content; if not, the sort stops touching it
// (sort::Abandoned) and the block stays as the function left it. A long
// sort by a function over records that hold series tells the function's
// comparator which records come next, and fetches their buffers ahead
// (WarmingSort).
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "evaluator/function-call.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/root.h"
#include "runtime/sort.h"

namespace kov::block {

using ownership::Change;

namespace {

constexpr uint32_t FLAG_REVERSE = 1;
constexpr uint32_t FLAG_ALL = 2;
constexpr uint64_t kBigRecordBytes = 2097152;

// The two blocks that receive copies of the compared records when a user
// function compares whole records; root cells, made on first use.
Cell* g_record_scratch[2] = {nullptr, nullptr};

Cell* cells(const Cell* blk) { return reinterpret_cast<Cell*>(buffer(blk)->head_ptr()); }

int32_t compare_fields(const Cell* a, const Cell* b, int32_t code) {
    Cell x = *a, y = *b;
    int r = datatype::slot(cell::type(&x), ACT_COMPARE) ? actions::compare_values(&x, &y, code) : kNotComparable;
    // Values that cannot be ordered against each other go by type id.
    if (r == kNotComparable) return int32_t(cell::type(&x)) - int32_t(cell::type(&y));
    return r;
}

int32_t default_compare(const uint8_t* ra, const uint8_t* rb, int32_t code, uint32_t flags) {
    const Cell* a = reinterpret_cast<const Cell*>(ra);
    const Cell* b = reinterpret_cast<const Cell*>(rb);
    if (flags & FLAG_REVERSE) std::swap(a, b);
    uint32_t offset = flags >> 2;
    if (!(flags & FLAG_ALL)) return compare_fields(a + offset, b + offset, code);
    for (uint32_t f = 0; f < offset; f++) {
        if (int32_t r = compare_fields(a + f, b + f, code)) return r;
    }
    return 0;
}

// Sorting a block of texts: each record carries the 8-byte order key of its
// text (runs::order_key), so that most comparisons read only the records,
// not the texts' buffers scattered over memory. The keyed comparator
// answers exactly what default_compare answers for the same two cells, so
// either sort makes the same moves and leaves the same order.
struct KeyedText {
    uint64_t key;
    uint32_t keyed;  // the key stands for the text's first code points
    uint32_t short_; // the text is shorter than the key's 8 code points
    Cell cell;
};

int32_t keyed_compare(const uint8_t* ra, const uint8_t* rb, int32_t code, uint32_t flags) {
    const auto* a = reinterpret_cast<const KeyedText*>(ra);
    const auto* b = reinterpret_cast<const KeyedText*>(rb);
    if (flags & FLAG_REVERSE) std::swap(a, b);
    if (a->keyed && b->keyed) {
        if (a->key != b->key) return a->key < b->key ? -1 : 1;
        if (a->short_) return 0;  // equal keys: both end at the same place before 8
    }
    return compare_fields(&a->cell, &b->cell, code);
}

// Whether the n cells from `first` are texts of one type that the string
// comparison orders, so that their sort can go by keys.
bool all_texts(const Cell* first, int64_t n) {
    uint32_t t = cell::type(first);
    if (!string::any_string(t) || datatype::slot(t, ACT_COMPARE) != datatype::slot(TYPE_STRING, ACT_COMPARE))
        return false;
    for (int64_t i = 1; i < n; i++) {
        if (cell::type(first + i) != t) return false;
    }
    return true;
}

void sort_texts(Cell* first, int64_t n, int32_t code, uint32_t flags, bool stable) {
    std::vector<KeyedText> records(static_cast<size_t>(n));
    bool folding = code != COMP_CASE_SORT;
    for (int64_t i = 0; i < n; i++) {
        KeyedText& r = records[size_t(i)];
        r.cell = first[i];
        runs::Run text = string::run(&r.cell);
        r.keyed = runs::order_key(text, folding, &r.key);
        r.short_ = text.n < 8;
    }
    auto* base = reinterpret_cast<uint8_t*>(records.data());
    if (stable) sort::mergesort(base, int32_t(n), sizeof(KeyedText), code, flags, keyed_compare);
    else sort::quicksort(base, int32_t(n), sizeof(KeyedText), code, flags, keyed_compare);
    for (int64_t i = 0; i < n; i++) first[i] = records[size_t(i)].cell;
}

// A block of integers: the cells hold their own keys, and integer!'s
// compare orders two integers by value under either sort code, so the
// comparator reads them directly and answers what default_compare would.
int32_t integer_compare(const uint8_t* ra, const uint8_t* rb, int32_t, uint32_t flags) {
    const auto* a = reinterpret_cast<const Cell*>(ra);
    const auto* b = reinterpret_cast<const Cell*>(rb);
    if (flags & FLAG_REVERSE) std::swap(a, b);
    int32_t x = int32_t(a->data2), y = int32_t(b->data2);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool all_integers(const Cell* first, int64_t n) {
    for (int64_t i = 0; i < n; i++) {
        if (cell::type(first + i) != TYPE_INTEGER) return false;
    }
    return true;
}

Cell* record_scratch(int which, uint32_t size) {
    if (!g_record_scratch[which]) {
        g_record_scratch[which] = root::alloc_tail();
        make_at(g_record_scratch[which], size);
    }
    return g_record_scratch[which];
}

// Copies a record into a scratch block, which grows when the record is larger.
// A scratch block holding a record already (the comparator left it as it
// was) takes the next one over its cells.
void fill_scratch(Cell* scratch, const Cell* record, uint32_t size) {
    SeriesBuffer* b = buffer(scratch);
    scratch->data1 = 0;
    if (b->used() == uint64_t(size) * 16) [[likely]] {
        memory::note_write(b);
        Cell* to = reinterpret_cast<Cell*>(b->head_ptr());
        // Records of a few cells, the most common, are copied in place: a
        // call to copy so few bytes costs more than the copy, twice a call.
        switch (size) {
            case 4: to[3] = record[3]; [[fallthrough]];
            case 3: to[2] = record[2]; [[fallthrough]];
            case 2: to[1] = record[1]; to[0] = record[0]; return;
            default: std::memcpy(to, record, size_t(size) * 16);
        }
        return;
    }
    truncate_at(scratch, 0);
    scratch->data1 = 0;
    series::open_gap(scratch->data2, 0, size, true);
    std::memcpy(cells(scratch), record, size_t(size) * 16);
}

struct FunctionSort {
    Cell function;
    Cell series;          // the block being sorted, as it was when the sort began
    SeriesBuffer* pinned; // its buffer
    uint64_t end_bytes;   // the sorted records end here, from the buffer head
    uint32_t size;        // cells per record
    // The comparator's arguments and answer at each call, rooted for the
    // whole sort (the comparator's calls never overlap).
    Cell args[2];
    Cell answer;

    int32_t operator()(const uint8_t* ra, const uint8_t* rb, int32_t, uint32_t flags) {
        const Cell* a = reinterpret_cast<const Cell*>(ra);
        const Cell* b = reinterpret_cast<const Cell*>(rb);
        const Cell* first = flags & FLAG_REVERSE ? a : b;
        const Cell* second = flags & FLAG_REVERSE ? b : a;
        if (flags & FLAG_ALL) {
            fill_scratch(record_scratch(0, size), first, size);
            fill_scratch(record_scratch(1, size), second, size);
            args[0] = *record_scratch(0, size);
            args[1] = *record_scratch(1, size);
        } else {
            args[0] = *first;
            args[1] = *second;
        }
        cell::make(&answer, TYPE_UNSET);
        function_call::call(&function, args, 2, &answer, interpreter::CALL_SORT);
        SeriesBuffer* now = buffer(&series);
        if (now != pinned || uint64_t(now->tail) < uint64_t(now->head) + end_bytes) throw sort::Abandoned{};
        return series::sort_answer(&answer);
    }
};

// The first cells of a record a warming comparator fetches the series of.
constexpr uint32_t kWarmedCells = 4;
// Fewer records than this, with what they point to, stay in the caches
// for the whole sort: fetching ahead would only cost its instructions.
constexpr int64_t kWarmFrom = 2048;

// A function sort that fetches the buffers of the next record's first
// series values, and the slots that find those of the record after it,
// ahead: the function most likely reads them, and a sort reaches its
// records in an order that has nothing to do with where their buffers lie.
struct WarmingSort {
    FunctionSort& by;
    int32_t operator()(const uint8_t* a, const uint8_t* b, int32_t code, uint32_t flags) {
        return by(a, b, code, flags);
    }
    // Inlined into the comparator's warm entry: a call of it alone reads
    // as one with no effect, and the compiler drops it.
    [[gnu::always_inline]] void warm(const uint8_t* next, const uint8_t* after) const {
        uint32_t cells = by.size < kWarmedCells ? by.size : kWarmedCells;
        const Cell* c = reinterpret_cast<const Cell*>(next);
        for (uint32_t k = 0; k < cells; k++) {
            if (series::is_series(cell::type(c + k))) __builtin_prefetch(memory::buffer_of(c[k].data2));
        }
        if (!after) return;
        c = reinterpret_cast<const Cell*>(after);
        for (uint32_t k = 0; k < cells; k++) {
            if (series::is_series(cell::type(c + k))) __builtin_prefetch(memory::slot_of(c[k].data2));
        }
    }
};

// Whether a function sort of these records fetches ahead: enough of them,
// and series among their first cells.
bool worth_warming(const Cell* first, int64_t records, uint32_t size) {
    if (records < kWarmFrom) return false;
    uint32_t cells = size < kWarmedCells ? size : kWarmedCells;
    for (int64_t r = 0; r < records; r++) {
        for (uint32_t k = 0; k < cells; k++) {
            if (series::is_series(cell::type(first + r * size + k))) return true;
        }
    }
    return false;
}

}  // namespace

namespace detail {
void reset_sort_scratch() { g_record_scratch[0] = g_record_scratch[1] = nullptr; }
}  // namespace detail

Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all, bool reverse, bool stable) {
    int64_t index = series->data1;
    int64_t n = int64_t(series::buffer_length(series)) - index;
    if (n < 1) return series;
    if (part) {
        int64_t p = series::part_count(series, part);
        if (p < 0) {
            // That many cells before the index, the series moved back to them.
            if (-p > index) {
                series->data1 = 0;
                return series;
            }
            index += p;
            series->data1 = uint32_t(index);
            n = -p;
        } else if (p < n) {
            n = p;
        }
    }
    int64_t size = 1;
    if (skip) {
        int64_t s = cell::type(skip) == TYPE_INTEGER ? int32_t(skip->data2) : 0;
        if (s < 1 || s > n || n % s != 0) series::bad_refine_arg("skip", skip);
        size = s;
    } else if (all) {
        error::fire(err::script::bad_refines);
    }

    int32_t code = case_ ? COMP_CASE_SORT : COMP_SORT;
    uint32_t flags = reverse ? FLAG_REVERSE : 0;
    bool by_function = false;
    if (compare) {
        switch (cell::type(compare)) {
            case TYPE_FUNCTION:
                by_function = true;
                if (all) flags |= FLAG_ALL | uint32_t(size << 2);
                break;
            case TYPE_INTEGER: {
                if (!skip || all) error::fire(err::script::bad_refines);
                int64_t offset = int32_t(compare->data2);
                if (offset < 1 || offset > size) error::fire(err::script::out_of_range, compare);
                flags |= uint32_t((offset - 1) << 2);
                break;
            }
            default:
                series::bad_refine_arg("compare", compare);
        }
    } else if (all) {
        flags |= FLAG_ALL | uint32_t(size << 2);
    }

    bool told = series::notify(series, Change::sort, nullptr, index, n);
    if (told) {
        int64_t left = int64_t(series::buffer_length(series)) - index;
        if (n > left) n = left < 0 ? 0 : left - left % size;
    }
    int64_t records = n / size;
    if (records >= 2) {
        uint32_t width = uint32_t(size * 16);
        gc::Pin pin(series->data2);
        SeriesBuffer* b = buffer(series);
        uint8_t* base = b->head_ptr() + uint64_t(index) * 16;
        if (!by_function && size == 1 && all_texts(reinterpret_cast<Cell*>(base), records)) {
            sort_texts(reinterpret_cast<Cell*>(base), records, code, flags, stable);
        } else if (!by_function && size == 1 && all_integers(reinterpret_cast<Cell*>(base), records)) {
            if (stable) sort::mergesort(base, int32_t(records), width, code, flags, integer_compare);
            else sort::quicksort(base, int32_t(records), width, code, flags, integer_compare);
        } else if (!by_function) {
            if (stable) sort::mergesort(base, int32_t(records), width, code, flags, default_compare);
            else sort::quicksort(base, int32_t(records), width, code, flags, default_compare);
        } else {
            FunctionSort by{*compare, *series, b, uint64_t(index + records * size) * 16, uint32_t(size), {}, {}};
            bool warming = worth_warming(reinterpret_cast<const Cell*>(base), records, uint32_t(size));
            for (Cell* c : {&by.args[0], &by.args[1], &by.answer}) cell::make(c, TYPE_UNSET);
            gc::Roots roots;
            roots.add(&by.function);
            roots.add(&by.series);
            roots.add(&by.args[0]);
            roots.add(&by.args[1]);
            roots.add(&by.answer);
            try {
                if (stable) {
                    // The merge buffer holds cells while user code runs, so
                    // it is a block the collector sees.
                    Cell* temporary = push_new(records / 2 * size);
                    struct Drop {
                        ~Drop() { stack::pop(1); }
                    } drop;
                    gc::Pin held(temporary->data2);
                    void* merging = buffer(temporary)->data();
                    if (warming) sort::mergesort(base, int32_t(records), width, code, flags, WarmingSort{by}, merging);
                    else sort::mergesort(base, int32_t(records), width, code, flags, by, merging);
                } else if (warming) {
                    sort::quicksort(base, int32_t(records), width, code, flags, WarmingSort{by});
                } else {
                    sort::quicksort(base, int32_t(records), width, code, flags, by);
                }
            } catch (const sort::Abandoned&) {
                // The function moved or shortened the block: it stays as left.
            }
            if (uint64_t(size) * 16 >= kBigRecordBytes) {
                for (Cell* scratch : g_record_scratch) {
                    if (scratch) make_at(scratch, 1);
                }
            }
        }
    }
    if (told) series::notify(series, Change::sorted, nullptr, index, n);
    return series;
}

}  // namespace kov::block
