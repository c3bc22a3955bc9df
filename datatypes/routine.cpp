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
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/native-table.h"
#include "runtime/actions.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/words.h"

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

[[noreturn]] void bad_make(const Cell* spec) {
    Cell t, s = *spec;
    datatype::make_at(&t, TYPE_ROUTINE);
    error::fire(err::script::bad_make_arg, &t, &s);
}

// The type an argument of a routine spec is checked against: the first
// word of its type block. `any-type!` (by name: the routines are made
// before the typesets) and an argument without a type block take any
// value, 0; `any-word!` (by name too) the four word types, kAnyWord; a
// word naming a datatype takes that one type. Anything else
// (a typeset, a value that is no type) answers -1: no entry reads such an
// argument.
int32_t first_type(const Cell* spec, int32_t i, int32_t n) {
    if (i + 1 >= n) return 0;
    Cell types = *block::cell_at(spec, spec->data1 + uint32_t(i + 1));
    if (cell::type(&types) != TYPE_BLOCK) return 0;
    if (block::cell_count(&types) == 0) return 0;
    Cell first = *block::head_cell(&types);
    if (cell::type(&first) != TYPE_WORD) return -1;
    if (symbol::canonical(first.data2) == symbol::canonical(words::sym.any_type)) return 0;
    if (symbol::canonical(first.data2) == symbol::canonical(symbol::from_c_text("any-word!"))) {
        return int32_t(routines::kAnyWord);
    }
    const Cell* v = word::get_value(&first);
    return v && cell::type(v) == TYPE_DATATYPE ? int32_t(v->data1) : -1;
}

// Whether the spec's arguments take exactly what the entry reads: as many
// arguments, each checked against the row's type. A refinement has no
// place in a routine's spec.
bool fits_row(const Cell* spec, const routines::Row& row) {
    int32_t n = block::cell_count(spec);
    uint32_t args = 0;
    for (int32_t i = 0; i < n; i++) {
        Cell c = *block::cell_at(spec, spec->data1 + uint32_t(i));
        uint32_t t = cell::type(&c);
        if (t == TYPE_REFINEMENT) return false;
        if (t != TYPE_WORD && t != TYPE_GET_WORD && t != TYPE_LIT_WORD) continue;
        if (t != TYPE_WORD || args >= row.args) return false;
        if (first_type(spec, i, n) != int32_t(row.types[args])) return false;
        args++;
    }
    return args == row.args;
}

}  // namespace

Cell* make(Cell*, Cell* spec, int) {
    // Routines bind native code: only the library's own boot code makes
    // them, whatever the request.
    if (!routines::making_allowed()) error::fire(err::internal::routines);
    Cell whole = *spec;
    if (cell::type(&whole) != TYPE_BLOCK || block::cell_count(&whole) != 4) bad_make(&whole);
    Cell* c = block::head_cell(&whole);
    Cell fn_spec = c[0], body = c[1], index = c[2], returns = c[3];
    if (cell::type(&fn_spec) != TYPE_BLOCK || cell::type(&body) != TYPE_BLOCK || cell::type(&index) != TYPE_INTEGER ||
        cell::type(&returns) != TYPE_INTEGER) {
        bad_make(&whole);
    }
    // An empty slot would make a value nothing can call.
    const routines::Row* row = routines::row(uint32_t(int32_t(index.data2)));
    if (!row) bad_make(&whole);
    if (int32_t(returns.data2) != row->return_type || !fits_row(&fn_spec, *row)) {
        error::fire(err::script::invalid_arg, &whole);
    }
    return make_value(&fn_spec, &body, int32_t(index.data2), row->return_type, false, row->types, row->args);
}

int32_t code_index(const Cell* routine) {
    return int32_t(function::payload(routine, function::PAYLOAD_CODE)->data2);
}

int32_t return_type(const Cell* routine) {
    return int32_t(function::payload(routine, function::PAYLOAD_METHOD)->data2);
}

Cell* make_value(const Cell* spec, const Cell* body, int32_t code_index, int32_t return_type, bool flag,
                 const uint32_t* types, uint32_t count) {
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
    if (types) call_digest::make_typed(pushed, types, count);
    else call_digest::make(pushed);
    return pushed;
}

uint32_t arity(const Cell* routine) { return (routine->header & kArityMask) >> kArityShift; }

void init() {
    datatype::register_type(TYPE_ROUTINE, TYPE_FUNCTION, "routine!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .inherit(ACT_REFLECT)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(function::compare));
}

}  // namespace kov::routine
