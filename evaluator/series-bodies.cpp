// `first` and `second` of a block!: `pick s 1` and `pick s 2` answer the
// value at that place from the block's position, or none past its tail.
// Every other type declines, and the library source runs.
#include "evaluator/series-bodies.h"

#include "datatypes/none.h"
#include "evaluator/native-bodies.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kov::series_bodies {

namespace {

Status pick_from_block(Cell* args, uint32_t n, bool& declined) {
    const Cell* s = &args[0];
    if (cell::type(s) != TYPE_BLOCK) {
        declined = true;
        return STATUS_OK;
    }
    if (const Cell* v = block_pick(s, n)) stack::set_result(v);
    else none::set_result();
    return STATUS_OK;
}

Status first(Cell* args, bool& declined) { return pick_from_block(args, 1, declined); }
Status second(Cell* args, bool& declined) { return pick_from_block(args, 2, declined); }

}  // namespace

void install() {
    native_bodies::set(native_bodies::SLOT_FIRST, "first", "s", first);
    native_bodies::set(native_bodies::SLOT_SECOND, "second", "s", second);
}

}  // namespace kov::series_bodies
