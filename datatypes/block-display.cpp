// block! and paren! form and mold: single spaces between values, line
// breaks and four-space indentation where values carry the new-line flag,
// and the cycle marker in place of a block that is already being walked.
//
// Every character appended is taken from the budget; with /part the walk
// stops once the budget is spent (the caller cuts the text to the limit).
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/cycles.h"

namespace kov::block {

namespace {

Cell* cell_of(const Cell* blk, int64_t i) { return reinterpret_cast<Cell*>(buffer(blk)->head_ptr()) + i; }

using string::emit;
using string::emit_indent;

// Whether the text so far ends with a tab, a line feed or a carriage return.
bool ends_with_break(const Cell* buffer) {
    SeriesBuffer* b = string::buffer(buffer);
    if (b->used() == 0) return false;
    uint32_t unit = b->unit();
    uint32_t last = string::read_code_point(b->tail_ptr() - unit, unit);
    return last == '\t' || last == '\n' || last == '\r';
}

}  // namespace

int form(Cell* value, Cell* buffer, Cell* part_arg, int part) {
    if (cycles::detect(value, buffer, part, false)) return part;
    cycles::Guard guard;
    cycles::push(value->data2);
    const Cell blk = *value;
    for (int64_t i = blk.data1; i < int64_t(series::buffer_length(&blk)); i++) {
        if (part_arg && part <= 0) break;
        Cell item = *cell_of(&blk, i);
        part = actions::form(&item, buffer, part_arg, part);
        if (i + 1 < int64_t(series::buffer_length(&blk)) && !ends_with_break(buffer)) emit(buffer, " ", part);
    }
    return part;
}

namespace {

// The values of a block from its index, each preceded by a space or, when
// it carries the new-line flag, by a line break and indentation.
int mold_values(const Cell* blk, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    cycles::Guard guard;
    cycles::push(blk->data2);
    int level = indent;
    bool opened_on_new_line = false;
    for (int64_t i = blk->data1; i < int64_t(series::buffer_length(blk)); i++) {
        if (part_arg && part <= 0) return part;
        Cell item = *cell_of(blk, i);
        bool first = i == int64_t(blk->data1);
        if (!flat && cell::new_line(&item)) {
            if (!(only && first)) emit(buffer, "\n", part);
            if (first && !only) {
                // A block whose first value starts a line indents its values
                // one level deeper and closes on a line of its own.
                level = indent + 1;
                opened_on_new_line = true;
            }
            emit_indent(buffer, level, part);
        } else if (!first) {
            emit(buffer, " ", part);
        }
        part = actions::mold(&item, buffer, false, all, flat, part_arg, part, level);
    }
    if (opened_on_new_line) {
        emit(buffer, "\n", part);
        emit_indent(buffer, level - 1, part);
    }
    return part;
}

}  // namespace

int mold_with(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent,
              const char* open, const char* close) {
    if (cycles::detect(value, buffer, part, true)) return part;
    const Cell blk = *value;
    if (!only) emit(buffer, open, part);
    part = mold_values(&blk, buffer, only, all, flat, part_arg, part, indent);
    if (!only) emit(buffer, close, part);
    return part;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    return mold_with(value, buffer, only, all, flat, part_arg, part, indent, "[", "]");
}

}  // namespace kov::block
