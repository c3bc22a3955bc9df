/*
 * Answers picks, pokes and navigation words on series, either straight from a block's cells or
 * through the full action. The path functions check the first word and then the keys one by one,
 * and push or store only when each check has passed, so a caller that gets null or false can still
 * run the general walk. The functions in detail take the other way: they run the action itself
 * under a native frame and hand back its pushed result.
 */
#include "evaluator/series-fast.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-table.h"
#include "runtime/fatal.h"

namespace kov::interpreter::fast {

bool g_block_sites = true;

namespace {

const int32_t kNoRefinements[1] = {-1};

// The full action on the operands, under a native frame named by the
// word: its result is left pushed where the frame began.
Cell* full_action(uint32_t action, const Cell* word, const Cell* series, const Cell* index) {
    // The operands are copied before the pushes, which would overwrite one that stands in a cell
    // at or above top.
    Cell name = *word;
    Cell operands[2] = {*series, index ? *index : Cell{}};
    // Top before the mark becomes the new frame's base, and so its result slot. The unwind leaves
    // top one above it, which makes this cell the last pushed one.
    Cell* base = stack::g_args.top;
    stack::mark_word(&name, native_frame_kind());
    stack::push(&operands[0]);
    if (index) stack::push(&operands[1]);
    (void)dispatcher::get(action)(false, kNoRefinements);
    stack::unwind();
    return base;
}

// Takes a plain int because fast_series_op also sends ops outside SeriesOp here.
uint32_t action_of(int op) {
    switch (op) {
        case SERIES_LENGTH_Q: return ACT_LENGTH_Q;
        case SERIES_INDEX_Q: return ACT_INDEX_Q;
        case SERIES_HEAD_Q: return ACT_HEAD_Q;
        case SERIES_TAIL_Q: return ACT_TAIL_Q;
        case SERIES_NEXT: return ACT_NEXT;
        case SERIES_BACK: return ACT_BACK;
        case SERIES_HEAD: return ACT_HEAD;
        case SERIES_TAIL: return ACT_TAIL;
        default: sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    }
}

}  // namespace

// The inverse of action_of: a new op needs a case in both. ACT_PICK passes series_site but has no
// op, so callers must sort it out before this call.
SeriesOp series_op_of(uint32_t action) {
    switch (action) {
        case ACT_LENGTH_Q: return SERIES_LENGTH_Q;
        case ACT_INDEX_Q: return SERIES_INDEX_Q;
        case ACT_HEAD_Q: return SERIES_HEAD_Q;
        case ACT_TAIL_Q: return SERIES_TAIL_Q;
        case ACT_NEXT: return SERIES_NEXT;
        case ACT_BACK: return SERIES_BACK;
        case ACT_HEAD: return SERIES_HEAD;
        case ACT_TAIL: return SERIES_TAIL;
        default: sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    }
}

namespace detail {

Cell* full_pick(const Cell* series, int32_t index, const Cell* word) {
    Cell i;
    integer::make_at(cell::make(&i, TYPE_NONE), index);
    return full_action(ACT_EVAL_PATH, word, series, &i);
}

Cell* full_series_op(const Cell* series, int op, const Cell* word) {
    uint32_t action = action_of(op);  // fatal outside the table, whatever the value
    return full_action(action, word, series, nullptr);
}

}  // namespace detail

Cell* path_pick(const Cell* cells) {
    if (cell::type(cells) != TYPE_WORD) return nullptr;
    const Cell* series = bound_value(cells);
    if (!series) return nullptr;
    if (cell::type(series) == TYPE_MAP) {
        const Cell* v = map_entry(series, cells + 1);
        return v ? stack::push(v) : nullptr;
    }
    // A hash! picks as the block it is.
    if (cell::type(series) != TYPE_BLOCK && cell::type(series) != TYPE_HASH) return nullptr;
    const Cell* key = cells + 1;
    if (cell::type(key) == TYPE_GET_WORD) key = bound_value(key);
    if (!key || cell::type(key) != TYPE_INTEGER) return nullptr;
    int32_t index = integer::get(key);
    // Past the tail values_left is negative, so no index passes. With 5 cells and the position at
    // index 2, 3 values are left, and key 3 picks cell 2 + 3 - 1 = 4, the last.
    if (index < 1 || index > values_left(series)) return nullptr;
    const Cell* picked = reinterpret_cast<const Cell*>(memory::buffer_of(series::node_of(series))->head_ptr()) +
                         series::index_of(series) + uint32_t(index - 1);
    if (callable_type(cell::type(picked))) return nullptr;
    return stack::push(picked);
}

Cell* path_picks(const Cell* cells, uint32_t count) {
    // A two-element path may start at a map, which the loop below refuses.
    if (count == 2) return path_pick(cells);
    if (cell::type(cells) != TYPE_WORD) return nullptr;
    const Cell* v = bound_value(cells);
    // Each pass needs v to be a block or hash and replaces it with the picked value. For a/2/3 the
    // first pass takes a's second value, the next that value's third.
    for (uint32_t i = 1; i < count; i++) {
        if (!v || (cell::type(v) != TYPE_BLOCK && cell::type(v) != TYPE_HASH)) return nullptr;
        const Cell* key = cells + i;
        if (cell::type(key) == TYPE_GET_WORD) key = bound_value(key);
        if (!key || cell::type(key) != TYPE_INTEGER) return nullptr;
        int32_t index = integer::get(key);
        if (index < 1 || index > values_left(v)) return nullptr;
        v = reinterpret_cast<const Cell*>(series::buffer(v)->head_ptr()) + series::index_of(v) + uint32_t(index - 1);
    }
    // Only the final value needs this test: a callable met earlier fails the type check of the
    // next pass.
    if (callable_type(cell::type(v))) return nullptr;
    return stack::push(v);
}

bool path_poke(const Cell* path, const Cell* value) {
    SeriesBuffer* b = memory::buffer_of(series::node_of(path));
    uint32_t used = uint32_t(b->used() / 16);
    uint32_t count = used - series::index_of(path);
    // The subtraction is unsigned, so one comparison keeps counts 2 to 4: a count of 1 wraps to a
    // huge number and is refused.
    if (series::index_of(path) >= used || count - 2 > 2u || cell::type(value) == TYPE_UNSET) return false;
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr()) + series::index_of(path);
    if (cell::type(cells) != TYPE_WORD) return false;
    const Cell* v = bound_value(cells);
    int32_t index;
    for (uint32_t i = 1;; i++) {
        if (!v || (cell::type(v) != TYPE_BLOCK && cell::type(v) != TYPE_HASH)) return false;
        const Cell* key = cells + i;
        if (cell::type(key) == TYPE_GET_WORD) key = bound_value(key);
        if (!key || cell::type(key) != TYPE_INTEGER) return false;
        index = integer::get(key);
        if (index < 1 || index > values_left(v)) return false;
        // Stops before stepping into the last value, so v stays the block to write to and index
        // the place in it.
        if (i + 1 >= count) break;
        v = reinterpret_cast<const Cell*>(series::buffer(v)->head_ptr()) + series::index_of(v) + uint32_t(index - 1);
    }
    // Only the block written to is tested; those passed on the way are just read.
    if (memory::buffer_of(series::node_of(v))->flags & (SERIES_OWNED | SERIES_WATCHED)) return false;
    // No owner to tell: poke's store of a block's or a hash!'s cell.
    Cell series = *v;
    Cell stored = *value;
    series::store_cell(&series, series::index_of(&series) + uint32_t(index - 1), &stored);
    return true;
}

}  // namespace kov::interpreter::fast
