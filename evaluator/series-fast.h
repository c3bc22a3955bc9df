// The inline entries of `pick` by integer and the series navigation
// words.
//
// On a block! these answer without a call frame or a table look-up, from
// the block's index and its number of cells left (n, from the index to
// the tail): `length?` n (at least 0), `index?` index + 1, `head?` index
// = 0, `tail?` n <= 0, `next` one further when n > 0, `back` one back but
// not below 0, `head` and `tail` the two ends, and `pick` the cell at
// index + i - 1 for i from 1 to n (none! otherwise). Any other value goes
// the full way: a native frame named by the word, the operands pushed,
// the action's stack entry (eval-path for pick, the same access as the
// path series/index), the unwind, so results and errors are the action's.
//
// Each entry pushes its result and answers that cell. The interpreter
// calls them only where their answer equals the ordinary call's (see
// `call_series` in interpreter-calls.cpp and `path_pick` below): a block
// not past its tail, and for pick an index from 1 to n, where the full
// action counts back from the position instead of answering none.
//
// The architecture chapter: docs/architecture/fast-paths.md
#pragma once

#include <cstdint>

#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kov::interpreter::fast {

enum SeriesOp : int {
    SERIES_LENGTH_Q = 1,
    SERIES_INDEX_Q,
    SERIES_HEAD_Q,
    SERIES_TAIL_Q,
    SERIES_NEXT,
    SERIES_BACK,
    SERIES_HEAD,
    SERIES_TAIL,
};

// The actions with a block site: a word whose value is one of them goes to
// call_series. One shift and test on the action's number.
constexpr uint64_t kSeriesSiteActions = 1ull << ACT_LENGTH_Q | 1ull << ACT_INDEX_Q | 1ull << ACT_HEAD_Q |
                                        1ull << ACT_TAIL_Q | 1ull << ACT_NEXT | 1ull << ACT_BACK |
                                        1ull << ACT_HEAD | 1ull << ACT_TAIL | 1ull << ACT_PICK;
static_assert(kActionCount < 64, "the action numbers fit one mask");
// The shift takes the number modulo 64: a made action! numbered beyond the
// table passes here and is refused by the call plan's shape check.
inline bool series_site(uint32_t action) { return (kSeriesSiteActions >> (action & 63)) & 1; }

// The SeriesOp of a site action other than pick.
SeriesOp series_op_of(uint32_t action);

namespace detail {
// The full action on the operands (index null for the navigation words),
// under a native frame named by the word; an op outside SeriesOp is fatal
// runtime error 101. The result is left pushed.
Cell* full_pick(const Cell* series, int32_t index, const Cell* word);
Cell* full_series_op(const Cell* series, int op, const Cell* word);
}  // namespace detail

// The cells of a block from its index to the tail; negative past the tail.
inline int32_t values_left(const Cell* blk) {
    return int32_t(memory::buffer_of(series::node_of(blk))->used() / 16) - int32_t(series::index_of(blk));
}

// word names the fallback's frame (a word! cell).
inline Cell* fast_pick(const Cell* series, int32_t index, const Cell* word) {
    if (cell::type(series) != TYPE_BLOCK) return detail::full_pick(series, index, word);
    if (index < 1 || index > values_left(series)) {
        return cell::make(stack::push_slot(), TYPE_NONE);
    }
    const Cell* cells = reinterpret_cast<const Cell*>(memory::buffer_of(series::node_of(series))->head_ptr());
    return stack::push(cells + series::index_of(series) + uint32_t(index - 1));
}

// Whether op is one of SeriesOp (block_series_op answers it).
inline bool block_series_op_q(int op) { return uint32_t(op - SERIES_LENGTH_Q) <= SERIES_TAIL - SERIES_LENGTH_Q; }

// The answer of op for a block with n values left (any count; past the
// tail it is negative), made in r, which holds the block's cell.
inline void block_series_op(Cell* r, int op, int32_t n) {
    int32_t index = int32_t(series::index_of(r));
    switch (op) {  // the navigation words keep the cell, moving its index
        case SERIES_LENGTH_Q: cell::make(r, TYPE_INTEGER, 0, uint32_t(n > 0 ? n : 0)); break;
        case SERIES_INDEX_Q: cell::make(r, TYPE_INTEGER, 0, uint32_t(index + 1)); break;
        case SERIES_HEAD_Q: cell::make(r, TYPE_LOGIC, index == 0 ? 1 : 0); break;
        case SERIES_TAIL_Q: cell::make(r, TYPE_LOGIC, n <= 0 ? 1 : 0); break;
        case SERIES_NEXT: series::put_index(r, uint32_t(n > 0 ? index + 1 : index)); break;
        case SERIES_BACK: series::put_index(r, uint32_t(index > 0 ? index - 1 : 0)); break;
        case SERIES_HEAD: series::put_index(r, 0); break;
        default: series::put_index(r, uint32_t(index + n)); break;  // SERIES_TAIL
    }
}

// An op outside SeriesOp is fatal runtime error 101: no caller makes one.
inline Cell* fast_series_op(const Cell* series, int op, const Cell* word) {
    if (cell::type(series) != TYPE_BLOCK || !block_series_op_q(op)) {
        return detail::full_series_op(series, op, word);
    }
    Cell r = *series;
    block_series_op(&r, op, values_left(series));
    Cell* c = stack::push_slot();
    *c = r;
    return c;
}

// The path site: `cells` are the two elements of a path whose second one
// is an integer! or a get-word (the walker has checked that much). When
// the first is a word whose value is a block! (or a hash!, which picks as
// a block) and the key is an integer
// (the literal, or the get-word's value) from 1 to the values left, and
// the value there is not callable (the general walk would call it), the
// picked value is pushed and answered. A map! first word is a map site
// (`map_entry`): the entry's value, or none, is pushed. Null, having done
// nothing, when the general walk must run. The caller tests the switches
// and tracing.
Cell* path_pick(const Cell* cells);

// The same through nested blocks: `count` (two to four) elements, a word
// and then integers or get-words, each step a block! with the key in it,
// as the general walk picks them one after the other; a path of two is
// path_pick. The value pushed and answered, or null having done nothing.
Cell* path_picks(const Cell* cells, uint32_t count);

// The set-path's twin of path_picks, for a set-path of two to four
// elements: they pick through blocks as path_picks does, the last index
// from 1 to the values left, and the value (not unset!) is stored into
// that cell by the series' poke, as the general set stores it (a hash!
// enters the new cell in its index). The block must be one that no owner
// watches and no instruction list was made from: poke would tell the
// owner (running its handler) or count a code write, which the general
// set takes on. False, having done nothing, otherwise.
bool path_poke(const Cell* path, const Cell* value);

// The interpreter's block sites (on by default). Tests and benchmarks turn
// them off to compare both ways; no language word reaches it.
extern bool g_block_sites;

}  // namespace kov::interpreter::fast
