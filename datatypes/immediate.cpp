/*
 * Tells a holder that a value inside it changed through a path, and reads a single value from
 * text. The report repairs a hash's index first and then takes one of two routes, the object hook
 * or the ownership check. For text, scan_one builds on scan_whole and adds the type test.
 */
#include "datatypes/immediate.h"

#include <cstring>

#include "datatypes/hash-index.h"
#include "datatypes/none.h"
#include "datatypes/types.h"
#include "datatypes/number.h"
#include "evaluator/scan-value.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kov::immediate {

void report_set_path(Cell* holder, Cell* word, const Cell* old, const Cell* parent, const Cell* value, int index) {
    if (!holder) return;
    if (cell::type(holder) == TYPE_HASH) {
        // The cell changed in place, so the index holds it under its old
        // value: enter it anew before any handler can search the hash.
        SeriesBuffer* b = memory::buffer_of(holder->data2);
        auto* first = reinterpret_cast<const Cell*>(b->head_ptr());
        // Only a parent among the hash's own cells is indexed again; at 16 bytes a cell, a used()
        // of 48 covers offsets 0 to 2.
        if (parent >= first && parent < first + b->used() / 16) {
            auto at = uint32_t(parent - first);
            hash_index::removed(holder, at, 1);
            hash_index::entered(holder, at, 1);
        }
    }
    if (cell::type(holder) == TYPE_OBJECT) {
        // A missing word reaches the hook as none, not as a null pointer.
        number::hooks().object_on_change(holder, word ? word : none::value(), old, parent);
    } else {
        ownership::check(holder, ownership::Change::set_path, value, index, 1);
    }
}

bool scan_whole(const Cell* text, Cell* out) {
    Cell block;
    cell::make(&block, TYPE_NONE);
    try {
        stack::Catching level;
        *out = *lexer::scan_value(text, &block);
    } catch (const Throw& t) {
        if (t.code == THROW_ERROR && t.error.category == ErrorCategory::syntax) return false;
        stack::rethrow(t);
    }
    return true;
}

// The value is tested in a local cell, so out keeps its content when the answer is false.
bool scan_one(const Cell* text, uint32_t target, Cell* out) {
    Cell value;
    if (!scan_whole(text, &value) || cell::type(&value) != target) return false;
    *out = value;
    return true;
}

uint32_t float_bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float bits_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace kov::immediate
