// transcode: text to values through the lexer, from native code's side.
//
// The source is read from its head (clamped to its tail) for the length
// /part gives, itself clamped to what lies between head and tail, so the
// lexer never reads past the source whatever the length asks for. A
// binary! starting with the UTF-8 byte order mark skips it.
//
// The lexer writes into cells that stay put while it runs: the output cell
// on the argument stack and the /into block's argument cell. A /next block
// is made only after the scan.
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/lexer-callback.h"
#include "evaluator/lexer.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::natives {

namespace {

using stack::arg;

enum TranscodeRefinement { R_NEXT, R_ONE, R_PRESCAN, R_SCAN, R_PART, R_INTO, R_TRACE };

void expect(const Cell* value, int n, std::initializer_list<uint32_t> types) {
    for (uint32_t t : types)
        if (cell::type(value) == t) return;
    native_types::refuse(value, n);
}

// Units from the source's head to its tail; the head is first clamped to
// the tail in the cell.
uint32_t units_to_tail(Cell* source) {
    if (cell::type(source) == TYPE_BINARY) return binary::rs_length(source);
    return string::count_to_tail(source);
}

// The length /part asks for, between 0 and what the source holds.
uint32_t part_length(const Cell* source, const Cell* part, uint32_t available) {
    int64_t n;
    if (cell::type(part) == TYPE_INTEGER) {
        n = integer::get(part);
    } else {
        if (cell::type(part) != cell::type(source)) error::fire(err::script::not_same_type);
        n = int64_t(series::index_of(part)) - int64_t(series::index_of(source));
    }
    if (n < 0) return 0;
    return n > int64_t(available) ? available : uint32_t(n);
}

}  // namespace

Status transcode(bool check, const int32_t* refinements) {
    auto used = [refinements](TranscodeRefinement r) { return refinements[r] >= 0; };
    Cell* source = arg(0);
    if (check) {
        expect(source, 0, {TYPE_BINARY, TYPE_STRING});
        if (used(R_PART)) expect(arg(refinements[R_PART]), 6, {TYPE_INTEGER, TYPE_BINARY, TYPE_STRING});
        if (used(R_INTO)) expect(arg(refinements[R_INTO]), 8, {TYPE_BLOCK});
        if (used(R_TRACE)) expect(arg(refinements[R_TRACE]), 10, {TYPE_FUNCTION, TYPE_ROUTINE});
    }
    bool next = used(R_NEXT);
    bool one_value = next || used(R_ONE) || used(R_SCAN);
    bool load = !used(R_PRESCAN);
    bool values = !used(R_SCAN);
    bool type_only = used(R_PRESCAN) || used(R_SCAN);
    bool pair_result = next && (!used(R_ONE) || used(R_SCAN));
    bool binary = cell::type(source) == TYPE_BINARY;

    uint32_t length = units_to_tail(source);
    if (used(R_PART)) length = part_length(source, arg(refinements[R_PART]), length);
    if (binary && length >= 3) {
        const uint8_t* p = binary::rs_head(source);
        if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            series::put_index(source, series::index_of(source) + 3);
            length -= 3;
        }
    }

    Cell* out = cell::make(stack::push_slot(), TYPE_UNSET);
    Cell* target = used(R_INTO) ? arg(refinements[R_INTO]) : nullptr;
    lexer::FunctionCallback traced;
    const lexer::Callback* callback = nullptr;
    if (used(R_TRACE)) {
        lexer::make_function_callback(&traced, arg(refinements[R_TRACE]), source);
        callback = &traced.callback;
    }

    uint32_t consumed = 0;
    if (type_only && length == 0) {
        cell::make(out, TYPE_NONE);
    } else {
        int type;
        if (binary)
            type = lexer::scan(out, binary::rs_head(source), length, one_value, load, values, false, &consumed,
                               callback, source, target);
        else
            type = lexer::scan_string(out, source, length, one_value, load, values, false, &consumed, callback,
                                      target);
        if (type_only) {
            if (type <= 0) cell::make(out, TYPE_NONE);
            else datatype::make_at(out, uint32_t(type));
        }
    }

    if (target) {
        stack::set_result(target);
    } else if (pair_result) {
        Cell* pair = block::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 2);
        block::append_copy(pair, out);
        Cell* rest = block::append_copy(pair, source);
        series::put_index(rest, series::index_of(rest) + consumed);
        stack::set_result(pair);
    } else {
        stack::set_result(out);
    }
    stack::keep();
    return STATUS_OK;
}

}  // namespace kov::natives
