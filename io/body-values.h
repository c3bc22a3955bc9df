// What the codec bodies (codec-bodies.h) share for reading maps and
// objects: their keys as `reflect ... 'words` gives them, and a member's
// value as `select` gives it.
#pragma once

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "runtime/actions.h"
#include "runtime/stack.h"

namespace kov::body_values {

// A new block of a map's live keys (set-words as words) or an object's
// words, bound to it.
inline Cell keys_of(const Cell* container) {
    Cell keys;
    if (cell::type(container) == TYPE_MAP) {
        map::reflect_field(container, map::Field::words, &keys);
        return keys;
    }
    Node ctx = object::context_of(container);
    uint32_t n = context::word_count(ctx);
    block::make_at(cell::make(&keys, TYPE_UNSET), n);
    for (uint32_t i = 0; i < n; i++) {
        Cell w = *context::word_at(ctx, i);
        w.header = TYPE_WORD;
        w.data1 = ctx;
        block::append_copy(&keys, &w);
    }
    return keys;
}

// The member's value, or none: the map's own look-up (case-sensitive with
// case_), or the object's field.
inline Cell selected(Cell* container, Cell* key, bool case_) {
    if (cell::type(container) == TYPE_MAP) {
        Cell* top = stack::g_args.top;
        Cell v = *actions::get<ACT_SELECT>(TYPE_MAP)(container, key, nullptr, false, case_, false, false, nullptr,
                                                    nullptr, false, false);
        stack::g_args.top = top;  // a miss pushes its none
        return v;
    }
    const Cell* field = object::select_field(container, key);
    return field ? *field : *none::value();
}

}  // namespace kov::body_values
