// string! construction and display: make, to, form, mold with its caret
// escapes and its choice of braces or double quotes, and path access.
#include <cmath>
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::string {

namespace {

// Caret letters of the code points below 0x5F; 0 where there is none.
constexpr char kEscapeLetters[0x5F] = {
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '-', '/', 'K', 'L', 'M', 'N', 'O',   // 0x00-0x0F
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', 0, '_',    // 0x10-0x1F
    0, 0, '"', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                  // 0x20-0x2F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                    // 0x30-0x3F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                    // 0x40-0x4F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '^',                                     // 0x50-0x5E
};

Cell datatype_cell(uint32_t type) {
    Cell c;
    datatype::make_at(&c, type);
    return c;
}

// A number spec as a 32-bit count: floats truncate toward zero; NaN or a
// value outside 32 bits raises `out-of-range`.
int32_t spec_integer(const Cell* spec) {
    if (cell::type(spec) == TYPE_INTEGER) return int32_t(spec->data2);
    double d = std::trunc(cell::get_double(spec));
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) error::fire(err::script::out_of_range, spec);
    return int32_t(d);
}

// A fresh empty string of the type: a 1-byte buffer of n bytes.
Cell* fresh(Cell* c, uint32_t type, uint32_t n) {
    cell::make(c, TYPE_UNSET);
    Node node = memory::alloc_series(n ? n : 16, 1);
    return cell::make(c, type, 0, node, 0);
}

// The units of a text from its head into a new buffer of the same unit.
Node copy_text(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    uint32_t unit = b->unit();
    uint32_t n = count_to_tail(s);
    Node node = memory::alloc_series(n ? n : 1, unit);
    SeriesBuffer* copy = memory::buffer_of(node);
    std::memcpy(copy->data(), head_unit(s), size_t(n) * unit);
    copy->tail = n * unit;
    return node;
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
    uint32_t st = cell::type(spec);
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) {
        int32_t n = spec_integer(spec);
        if (n < 0) error::fire(err::script::out_of_range, spec);
        return fresh(proto, uint32_t(type), uint32_t(n));
    }
    if (type == TYPE_BINARY) {
        if (st == TYPE_MONEY) {
            Cell target = datatype_cell(TYPE_BINARY);
            error::fire(err::script::bad_make_arg, &target, spec);
        }
        return hooks().binary_to(proto, spec, type);
    }
    return to(proto, spec, type);
}

Cell* to(Cell* proto, Cell* spec, int type) {
    uint32_t st = cell::type(spec);
    Cell result;
    if (any_string(st)) {
        Node node = copy_text(spec);
        result = *spec;
        result.data1 = 0;
        result.data2 = node;
        result.data3 = 0;
    } else if (st == TYPE_BINARY) {
        SeriesBuffer* b = buffer(spec);
        uint32_t n = b->used() > spec->data1 ? b->used() - spec->data1 : 0;
        result = *load_utf8_checked(b->head_ptr() + (b->used() - n), n);
        stack::pop(1);
    } else if (st == TYPE_BLOCK || st == TYPE_PAREN || st == TYPE_HASH) {
        fresh(&result, TYPE_STRING, 16);
        append(&result, spec, -1, false, 1, false);
    } else if (st == TYPE_NONE) {
        Cell target = datatype_cell(TYPE_STRING);
        error::fire(err::script::bad_to_arg, &target, spec);
    } else if (st == TYPE_REFINEMENT && type != TYPE_STRING) {
        fresh(&result, TYPE_STRING, 16);
        actions::mold(spec, &result, true, true, true, nullptr, kNoLimit, 0);
    } else {
        fresh(&result, TYPE_STRING, 16);
        actions::form(spec, &result, nullptr, kNoLimit);
    }
    cell::set_type(&result, uint32_t(type));
    *proto = result;
    return proto;
}

int form(Cell* value, Cell* buffer, Cell* part_arg, int part) {
    int limit = part_arg ? int32_t(part_arg->data2) : -1;
    concatenate(buffer, value, limit, 0, true, Mode::append);
    return part - int(count_to_tail(value));
}

void append_escaped_char(Cell* out, uint32_t c, bool all) {
    SeriesBuffer* b = string::buffer(out);
    if (c == 0x1E || (c >= 0x80 && c <= 0x9F) || (all && c > 0x7F)) {
        Hex hex = int_to_hex(int32_t(c), true);
        b = append_code_point(b, '^');
        b = append_code_point(b, '(');
        for (int i = 0; i < hex.length; i++) b = append_code_point(b, uint8_t(hex.digits[i]));
        append_code_point(b, ')');
    } else if (c < 0x5F && kEscapeLetters[c]) {
        b = append_code_point(b, '^');
        append_code_point(b, uint8_t(kEscapeLetters[c]));
    } else if (c == 0x7F) {
        b = append_code_point(b, '^');
        append_code_point(b, '~');
    } else {
        append_code_point(b, c);
    }
}

int mold(Cell* value, Cell* out, bool, bool all, bool, Cell* part_arg, int part, int) {
    uint32_t length = count_to_tail(value);
    uint32_t n = length;
    if (part_arg && int32_t(part_arg->data2) != 0) n = part < 0 ? 0 : std::min<uint32_t>(n, uint32_t(part));
    SeriesBuffer* b = buffer(value);
    uint32_t unit = b->unit();
    const uint8_t* head = head_unit(value);
    uint32_t quotes = 0, lines = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = read_code_point(head + i * unit, unit);
        quotes += c == '"';
        lines += c == '\n';
    }
    bool braces = lines >= 3 || quotes > 0 || length >= 50;
    append_code_point(buffer(out), braces ? '{' : '"');
    // Appending to the output never moves the value's own buffer, unless
    // both are one series: read the units through the node every time.
    bool balanced = true;
    int depth = 0;
    for (uint32_t i = 0; i < n; i++) {
        b = buffer(value);
        head = b->head_ptr() + size_t(value->data1) * unit;
        uint32_t c = read_code_point(head + i * unit, unit);
        if (!braces) {
            append_escaped_char(out, c, all);
            continue;
        }
        if (c == '{') {
            if (balanced) {
                // Does this brace close within the range?
                int local = 0;
                uint32_t j = i;
                for (; j < n; j++) {
                    uint32_t d = read_code_point(head + j * unit, unit);
                    if (d == '{') local++;
                    else if (d == '}' && --local == 0) break;
                }
                if (j == n) balanced = false;
            }
            if (balanced) {
                append_code_point(buffer(out), '{');
                depth++;
            } else {
                append_c_text(out, "^{");
            }
        } else if (c == '}') {
            if (depth > 0) {
                depth--;
                append_code_point(buffer(out), '}');
            } else {
                append_c_text(out, "^}");
            }
        } else if (c == '"') {
            append_code_point(buffer(out), '"');
        } else if (c == '^') {
            append_c_text(out, "^^");
        } else {
            append_escaped_char(out, c, all);
        }
    }
    append_code_point(buffer(out), braces ? '}' : '"');
    return part - int(n) - 2;
}

// A read is told from a write by the value alone: an ordinary path read
// passes no value and get? false, so get? says nothing about the direction.
// `select` and `find` answer into their first cell, so they work on a copy
// on the stack, never on the parent, which may be a word's or a block's cell.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int, bool, bool, bool, bool) {
    uint32_t et = cell::type(element);
    uint32_t pt = cell::type(parent);
    if (et == TYPE_INTEGER) {
        int index = int32_t(element->data2);
        if (!value) return actions::get<ACT_PICK>(pt)(parent, index, element);
        actions::get<ACT_POKE>(pt)(parent, index, value, element);
        return value;
    }
    if (et == TYPE_WORD) error::fire(err::script::invalid_path, path ? path : none::value(), element);
    Cell* found = stack::push(parent);
    if (!value) return select(found, element, nullptr, false, false, false, false, nullptr, nullptr, false, false);
    find(found, element, nullptr, false, false, false, false, nullptr, nullptr, false, false, false, false);
    if (cell::type(found) == TYPE_NONE) error::fire(err::script::bad_path_set, path ? path : none::value(), element);
    actions::get<ACT_POKE>(pt)(found, 2, value, element);
    return value;
}

}  // namespace kov::string
