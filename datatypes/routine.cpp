// routine!: compiled code named by its routine-table index, with a typed
// spec and no interpretable body.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/none.h"
#include "datatypes/call-digest.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/actions.h"
#include "runtime/stack.h"

namespace kov::routine {

namespace {

using string::emit;

// The word! cells of the spec's whole series, whatever its head.
uint32_t count_words(const Cell* spec) {
    SeriesBuffer* b = memory::buffer_of(spec->data2);
    auto* c = reinterpret_cast<const Cell*>(b->head_ptr());
    uint32_t n = b->used() / 16, words = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (cell::type(c + i) == TYPE_WORD) words++;
    }
    return words;
}

int form(Cell*, Cell* buffer, Cell*, int part) {
    emit(buffer, "?routine?", part);
    return part;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    Cell r = *value;
    emit(buffer, "routine ", part);
    Cell spec;
    cell::make(&spec, TYPE_BLOCK, 0, r.data2);
    part = actions::get<ACT_MOLD>(TYPE_BLOCK)(&spec, buffer, only, all, flat, part_arg, part, indent);
    Cell body = *function::payload(&r, function::PAYLOAD_BODY);
    if (cell::type(&body) == TYPE_BLOCK) {
        return actions::get<ACT_MOLD>(TYPE_BLOCK)(&body, buffer, false, all, flat, part_arg, part, indent);
    }
    emit(buffer, " ", part);
    return actions::mold(&body, buffer, false, all, flat, part_arg, part, indent);
}

}  // namespace

Cell* make_value(const Cell* spec, const Cell* body, int32_t code_index, int32_t return_type, bool flag) {
    Cell s = *spec;
    Node ctx = context::make_from_spec(&s, true, false, context::KIND_FUNCTION);
    Node payload = memory::alloc_unset_cells(function::kPayloadCells);
    memory::buffer_of(payload)->tail = function::kPayloadCells * 16;
    uint32_t words = count_words(&s);
    if (words > 31) words = 31;  // five bits of arity
    Cell r;
    cell::make(&r, TYPE_ROUTINE | (words << kArityShift) | (flag ? kMakerFlag : 0), ctx, s.data2, payload);
    Cell* p = function::payload(&r, 0);
    p[function::PAYLOAD_BODY] = body && cell::type(body) == TYPE_BLOCK ? *body : *none::value();
    cell::make(&p[function::PAYLOAD_CODE], TYPE_INTEGER, 0, uint32_t(code_index));
    cell::make(&p[function::PAYLOAD_METHOD], TYPE_INTEGER, 0, uint32_t(return_type));
    *context::self_cell(ctx) = r;
    Cell* pushed = stack::push(&r);
    call_digest::make(pushed);
    return pushed;
}

uint32_t arity(const Cell* routine) { return (routine->header & kArityMask) >> kArityShift; }

void init() {
    datatype::register_type(TYPE_ROUTINE, TYPE_FUNCTION, "routine!",
                            ActionRow::empty()
                                .inherit(ACT_REFLECT)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(function::compare));
}

}  // namespace kov::routine
