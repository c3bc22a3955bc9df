#include "backend/utilities.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "runtime/error-ids.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::backend {

namespace {

struct FlagWord {
    const char* word;
    uint32_t bit;
};
const FlagWord kFlags[] = {
    {"all-over", 0x00000001},  {"focusable", 0x00000002}, {"tri-state", 0x00020000}, {"scrollable", 0x00040000},
    {"password", 0x00080000},  {"no-sync", 0x00100000},   {"fullscreen", 0x00200000}, {"popup", 0x01000000},
    {"modal", 0x02000000},     {"resize", 0x04000000},    {"no-buttons", 0x08000000}, {"no-max", 0x10000000},
    {"no-min", 0x20000000},    {"no-title", 0x40000000},  {"no-border", 0x80000000},
};

uint32_t flag_of(const Cell* item) {
    if (cell::type(item) == TYPE_WORD) {
        uint32_t want = symbol::canonical(item->data2);
        for (const FlagWord& f : kFlags)
            if (symbol::canonical(symbol::from_c_text(f.word)) == want) return f.bit;
    }
    error::fire(err::script::invalid_arg, item);
}

// The field of an object by spelling, nullptr when it has none.
Cell* field(const Cell* obj, const char* name) {
    if (cell::type(obj) != TYPE_OBJECT) return nullptr;
    Cell w = *word::load(name);
    return object::select_field(obj, &w);
}

}  // namespace

uint32_t get_flags(const Cell* flags) {
    uint32_t type = cell::type(flags);
    if (type == TYPE_WORD) return flag_of(flags);
    if (type != TYPE_BLOCK) return 0;
    uint32_t mask = 0;
    const Cell* end = block::tail_cell(flags);
    for (const Cell* p = block::cell_at(flags, flags->data1); p < end; ++p) {
        Cell item = *p;  // the error value is built from a copy
        mask |= flag_of(&item);
    }
    return mask;
}

uint32_t to_rgba(const Cell* t) {
    if (cell::type(t) != TYPE_TUPLE) return 0;
    const uint8_t* b = tuple::bytes(t);
    uint32_t n = tuple::size(t);
    uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    if (n >= 4) v |= uint32_t(b[3]) << 24;
    return v;
}

appkit::Color* to_color(uint32_t c) {
    return appkit::Color::device((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                                 (255 - (c >> 24)) / 255.0);
}

appkit::Color* tuple_to_color(const Cell* v) { return cell::type(v) == TYPE_TUPLE ? to_color(to_rgba(v)) : nullptr; }

int64_t adjust_utf16_count(const Cell* s, int64_t offset, int64_t count, int direction) {
    if (!series::is_text(cell::type(s))) return count;
    SeriesBuffer* b = string::buffer(s);
    if (series::unit_shift(b) != 2) return count;
    int64_t total = int64_t(b->used() >> 2);
    int64_t at = int64_t(s->data1) + offset;
    int64_t scan = count;
    int64_t result = count;
    for (int64_t i = 0; i < scan && at + i < total && at + i >= 0; ++i) {
        uint32_t cp = string::read_code_point(series::address(b, uint64_t(at + i)), 4);
        if (cp >= 0x10000) {
            result += direction;
            if (direction < 0) scan--;
        }
    }
    return result;
}

int64_t font_weight(const Cell* font, int64_t fallback) {
    Cell* w = field(font, "weight");
    if (!w || cell::type(w) != TYPE_INTEGER || integer::get(w) <= 0) return fallback;
    return integer::get(w) > 999 ? 999 : integer::get(w);
}

void font_set_weight(const Cell* font, int64_t weight) {
    if (weight <= 0 || weight == 400 || weight == 700) return;
    if (Cell* w = field(font, "weight")) integer::make_at(w, int32_t(weight > INT32_MAX ? INT32_MAX : weight));
}

bool font_has_state(const Cell* font) {
    Cell* st = field(font, "state");
    if (!st) return false;
    if (cell::type(st) == TYPE_BLOCK && st->data1 > 0) {
        const Cell* before = st->data1 <= uint32_t(block::tail_cell(st) - block::cell_at(st, 0))
                                 ? block::cell_at(st, st->data1 - 1)
                                 : nullptr;
        if (before && cell::type(before) == TYPE_OBJECT && before->data1 == font->data1) return true;
    }
    cell::make(st, TYPE_NONE);
    return false;
}

bool msg_super(objc::Object* obj, objc::Sel selector) {
    return objc::send_super(obj, objc::superclass_of(obj), selector).truth();
}

void msg_super_with(objc::Object* obj, objc::Sel selector, objc::Object* argument) {
    objc::Class* super = objc::superclass_of(obj);
    if (!super || super == objc::get_class("NSView")) return;
    objc::send_super(obj, super, selector, argument);
}

}  // namespace kov::backend
