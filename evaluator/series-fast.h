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
#pragma once

#include <cstdint>

#include "datatypes/datatype.h"
#include "runtime/cell.h"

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
static_assert(ACT_TAIL_Q < 64, "the site actions fit one mask");
inline bool series_site(uint32_t action) { return action < 64 && ((kSeriesSiteActions >> action) & 1); }

// The SeriesOp of a site action other than pick.
SeriesOp series_op_of(uint32_t action);

// word names the fallback's frame (a word! cell).
Cell* fast_pick(const Cell* series, int32_t index, const Cell* word);

// An op outside SeriesOp is fatal runtime error 101: no caller makes one.
Cell* fast_series_op(const Cell* series, int op, const Cell* word);

// The path site: a path of two elements, a word whose value is a block!
// not past its tail and an integer (a literal, or a get-word whose value
// is one) from 1 to the number of values left, whose value there is not
// callable (the general walk would call it). Answers the picked value,
// pushed, or null having done nothing when the general walk must run. The
// caller tests the switches and tracing.
Cell* path_pick(const Cell* path);

// The interpreter's block sites (on by default). Tests and benchmarks turn
// them off to compare both ways; no language word reaches it.
extern bool g_block_sites;

}  // namespace kov::interpreter::fast
