// The table of decoded blocks and the decoder (see decoded-blocks.h).
#include "evaluator/decoded-blocks.h"

#include "evaluator/natives.h"

namespace kov::interpreter::decoded {

bool g_on = true;
Form g_forms[1u << kFormBits];

namespace {

// The cells of an if, unless or either condition at `from` that the
// decoded call computes itself: 1 for an operand at hand, 3 for an operand
// at hand, an operator and a number at hand (decoded_control computes
// two integers in place), with a block after; 0 for anything else.
uint32_t condition_cells(const Cell* cells, uint32_t count, uint32_t from) {
    if (from + 1 >= count || !operand_at_hand(cells + from)) return 0;
    if (cell::type(cells + from + 1) == TYPE_BLOCK) return 1;
    if (from + 3 >= count || !operator_of(cells + from + 1)) return 0;
    const Cell* right = cells + from + 2;
    bool number = cell::type(right) == TYPE_INTEGER || (cell::type(right) == TYPE_WORD && operand_at_hand(right));
    return number && cell::type(cells + from + 3) == TYPE_BLOCK ? 3 : 0;
}

// The entry of the expression at cell i as the values of its words are
// now, or false for one that walks; e.length is the cells it takes (1 for
// a walk).
bool decode_one(const Cell* cells, uint32_t count, uint32_t end, uint32_t i, Entry& e) {
    const Cell* c = cells + i;
    e = Entry{i, 0, 1, KIND_CALL, 0, 0};
    if (cell::type(c) != TYPE_WORD) return false;
    const Cell* v = word_value(c);
    if (!v) return false;
    if (cell::type(v) == TYPE_FUNCTION) {
        int32_t n = lean_arity(v);
        if (n < 0 || n >= 256 || i + 1 + uint32_t(n) > end || !simple_operands(cells, count, i + 1, uint32_t(n))) {
            return false;
        }
        e.detail = uint8_t(n);
        e.length = uint16_t(1 + n);
        return true;
    }
    if (cell::type(v) != TYPE_NATIVE || v->data1 - natives::SLOT_IF >= 3u) return false;
    uint32_t blocks = v->data1 == natives::SLOT_EITHER ? 2 : 1;
    uint32_t condition = condition_cells(cells, count, i + 1);
    uint32_t after = i + 1 + condition + blocks;  // the cell after the last block
    if (!condition || after > end) return false;
    for (uint32_t k = i + 1 + condition; k < after; k++) {
        if (cell::type(cells + k) != TYPE_BLOCK) return false;
    }
    if (after < count && cell::type(cells + after) == TYPE_WORD) return false;
    e.kind = KIND_CONTROL;
    e.detail = uint8_t(condition);
    e.slot = v->data1;
    e.length = uint16_t(after - i);
    return true;
}

// One entry per expression from the block value's index, as its cells
// and its words' values are now. An expression the decoder cannot tell
// the end of (a set-word's, a path's) is skipped a cell at a time: entries
// that do not start a statement are never used.
void decode(Form& form, const Cursor& at) {
    form.entries.clear();
    form.copy.clear();
    uint32_t end = at.count - at.index > kMaxCells ? at.index + kMaxCells : at.count;
    for (uint32_t i = at.index; i < end;) {
        Entry e;
        if (decode_one(at.cells, at.count, end, i, e)) {
            e.copy = uint32_t(form.copy.size());
            form.copy.insert(form.copy.end(), at.cells + i, at.cells + i + e.length);
            form.entries.push_back(e);
        }
        i += e.length;
        // An operator after the value goes on with the expression.
        while (i + 1 < end && operator_of(at.cells + i)) i += 2;
    }
    form.decoded = true;
}

}  // namespace

Form* claim_or_decode(Form& form, const Cursor& at) {
    if (form.node != at.node || form.index != at.index) {
        form.node = at.node;
        form.index = at.index;
        form.stamp++;
        form.decoded = false;
        return nullptr;
    }
    if (!form.decoded) decode(form, at);
    return form.entries.empty() ? nullptr : &form;
}

}  // namespace kov::interpreter::decoded
