// path!: construction, conversion and the text of the whole path family,
// and path!'s registration row, which the other three inherit.
#include "datatypes/path.h"

#include <cmath>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/actions.h"
#include "evaluator/scan-value.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "runtime/error.h"

namespace kov::path {

namespace {

// The capacity a number asks for, truncated toward zero; NaN asks for
// nothing and a size beyond every buffer stays beyond it, so the
// allocation refuses it.
int64_t capacity_of(const Cell* spec) {
    if (cell::type(spec) == TYPE_INTEGER) return int32_t(spec->data2);
    double d = std::trunc(cell::get_double(spec));
    if (std::isnan(d)) return 0;
    if (d > 1e12) return int64_t(1e12);
    return d < 0 ? 0 : int64_t(d);
}

Cell* element(Node series, uint32_t i) {
    return reinterpret_cast<Cell*>(memory::buffer_of(series)->head_ptr()) + i;
}

// Forms or molds every element from the head, "/" between them.
int write(Cell* value, Cell* buffer, Cell* part_arg, int part, bool mold, bool only, bool all, bool flat) {
    if (cycles::detect(value, buffer, part, mold)) return part;
    cycles::Guard guard;
    Cell path = *value;
    cycles::push(path.data2);
    int32_t n = block::cell_count(&path);
    for (int32_t i = 0; i < n; i++) {
        // Elements are read through the node each time: writing text may
        // allocate, and the path must be read where it is now.
        Cell* e = element(path.data2, path.data1 + uint32_t(i));
        if (mold) part = actions::get_for<ACT_MOLD>(e)(e, buffer, only, all, flat, part_arg, part, 0);
        else part = actions::get_for<ACT_FORM>(e)(e, buffer, part_arg, part);
        if (part_arg && part <= 0) return part;
        if (i + 1 < n) {
            string::append_c_text(buffer, "/");
            part--;
        }
        n = block::cell_count(&path);
    }
    cycles::pop();
    return part;
}

}  // namespace

Cell* make_at(Cell* c, int64_t capacity) {
    cell::make(c, TYPE_UNSET);
    Node node = memory::alloc_cells(uint64_t(capacity < 1 ? 1 : capacity));
    return cell::make(c, TYPE_PATH, 0, node);
}

Cell* push(Cell* c, uint32_t type) {
    c->header = type;
    return stack::push(c);
}

Cell* make(Cell* proto, Cell* spec, int type) {
    uint32_t spec_type = cell::type(spec);
    if (spec_type == TYPE_INTEGER || spec_type == TYPE_FLOAT || spec_type == TYPE_PERCENT) {
        int64_t capacity = capacity_of(spec);
        make_at(proto, capacity);
        proto->header = uint32_t(type);
        return proto;
    }
    if (spec_type == TYPE_BLOCK || spec_type == TYPE_PAREN || spec_type == TYPE_HASH ||
        (spec_type >= TYPE_PATH && spec_type <= TYPE_GET_PATH)) {
        return block::to(proto, spec, type);
    }
    Cell target, s = *spec;
    datatype::make_at(&target, uint32_t(type));
    error::fire(err::script::bad_make_arg, &target, &s);
}

Cell* to(Cell* proto, Cell* spec, int type) {
    uint32_t spec_type = cell::type(spec);
    Cell* result;
    if (spec_type == TYPE_MAP || spec_type == TYPE_OBJECT || spec_type == TYPE_TYPESET) {
        // Kept whole, not spread into its contents as `to block!` does.
        Cell s = *spec;
        result = block::push_new(1);
        block::append_copy(result, &s);
    } else {
        result = block::to(proto, spec, type);
    }
    result->header = uint32_t(type);
    return result;
}

int form(Cell* value, Cell* buffer, Cell* part_arg, int part) {
    return write(value, buffer, part_arg, part, false, false, false, false);
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int) {
    return write(value, buffer, part_arg, part, true, only, all, flat);
}

void init() {
    block::set_conversion(TYPE_STRING, lexer::scan_block);
    ActionRow row = ActionRow::inheriting()
                        .set<ACT_MAKE>(make)
                        .set<ACT_TO>(to)
                        .set<ACT_FORM>(form)
                        .set<ACT_MOLD>(mold)
                        .unsupported(ACT_RANDOM)
                        .unsupported(ACT_SORT)
                        .unsupported(ACT_TRIM)
                        .unsupported(ACT_SET_PATH);
    for (uint32_t a = ACT_ABSOLUTE; a <= ACT_XOR; a++) row.unsupported(Action(a));
    for (uint32_t a = ACT_CREATE; a <= ACT_WRITE; a++) row.unsupported(Action(a));
    datatype::register_type(TYPE_PATH, TYPE_BLOCK, "path!", row);
}

}  // namespace kov::path
