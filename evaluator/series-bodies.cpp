// `first` and `second` of a block! or a text: `pick s 1` and `pick s 2`
// answer the value (a text's char) at that place from the series'
// position, or none past its tail. `empty?` of none, or of a block! or a
// text at or before its tail: whether its position is its tail, as
// `zero? length? data` answers. Every other type (a map, a series past its
// tail) declines, and the library source runs.
#include "evaluator/series-bodies.h"

#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "evaluator/native-bodies.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kov::series_bodies {

namespace {

Status pick_from_block(Cell* args, uint32_t n, bool& declined) {
    const Cell* s = &args[0];
    Cell held;
    const Cell* v;
    if (cell::type(s) == TYPE_BLOCK) {
        v = block_pick(s, n);
    } else if (series::is_text(cell::type(s))) {
        v = text_pick(s, n, &held);
    } else {
        declined = true;
        return STATUS_OK;
    }
    if (v) stack::set_result(v);
    else none::set_result();
    return STATUS_OK;
}

Status first(Cell* args, bool& declined) { return pick_from_block(args, 1, declined); }
Status second(Cell* args, bool& declined) { return pick_from_block(args, 2, declined); }

Status empty(Cell* args, bool& declined) {
    const Cell* s = &args[0];
    uint32_t type = cell::type(s);
    if (type == TYPE_NONE) {
        logic::set_result(true);
        return STATUS_OK;
    }
    if (series::is_text(type)) {
        int32_t answer = text_empty(s);
        if (answer < 0) declined = true;
        else logic::set_result(answer == 1);
        return STATUS_OK;
    }
    if (type != TYPE_BLOCK) {
        declined = true;
        return STATUS_OK;
    }
    uint32_t length = uint32_t(series::buffer(s)->used() / 16);
    if (series::index_of(s) > length) {
        declined = true;
        return STATUS_OK;
    }
    logic::set_result(series::index_of(s) == length);
    return STATUS_OK;
}

}  // namespace

void install() {
    native_bodies::set(native_bodies::SLOT_FIRST, "first", "s", first);
    native_bodies::set(native_bodies::SLOT_SECOND, "second", "s", second);
    native_bodies::set(native_bodies::SLOT_EMPTY, "empty?", "data", empty);
}

}  // namespace kov::series_bodies
