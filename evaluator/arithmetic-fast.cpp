#include "evaluator/arithmetic-fast.h"

#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-table.h"
#include "evaluator/natives.h"
#include "evaluator/stack.h"

namespace kov::interpreter::fast {

namespace {

constexpr uint32_t kActionOp = TYPE_OP | (TYPE_ACTION << 16);
constexpr uint32_t kNativeOp = TYPE_OP | (TYPE_NATIVE << 16);

inline bool number_type(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT; }

inline bool inline_action(uint32_t action) {
    switch (action) {
        case ACT_ADD: case ACT_SUBTRACT: case ACT_MULTIPLY: case ACT_DIVIDE: case ACT_REMAINDER:
        case ACT_AND: case ACT_OR: case ACT_XOR: return true;
        default: return false;
    }
}

// The seven comparisons sit in consecutive slots; none of them takes a
// refinement or runs code.
inline bool inline_comparison(uint32_t slot) {
    return slot >= natives::SLOT_EQUAL_Q && slot <= natives::SLOT_GREATER_OR_EQUAL_Q;
}

const int32_t kNoRefinements[1] = {-1};

}  // namespace

bool try_infix(const Cell* op, const Cell* name, Cursor& at, Cell* left) {
    bool action_op = op->header == kActionOp;
    if (action_op ? !inline_action(op->data1) : !(op->header == kNativeOp && inline_comparison(op->data1)))
        return false;
    if (!number_type(cell::type(left))) return false;
    // A type without the action (a float! has no `and`) takes the ordinary
    // call, which raises the error.
    StackEntry entry = nullptr;
    if (action_op) {
        entry = reinterpret_cast<StackEntry>(datatype::slot(cell::type(left), op->data1));
        if (!entry) return false;
    }
    const Cell* right = at.cell();
    if (!right) return false;
    if (cell::type(right) == TYPE_WORD) {
        const Cell* v = global_value(right);
        if (!v) {
            if (!right->data1 || right->data3 == word::kUnresolved) return false;
            v = context::value_at(right->data1, right->data3);
            if (!v) return false;
        }
        right = v;
    }
    if (!number_type(cell::type(right))) return false;
    Cell r = *right;
    at.index++;
    stack::g_args.top = left;
    stack::mark_word(name, stack::FRAME_INTERP_NATIVE);
    stack::g_args.top = left + 1;
    stack::push(&r);
    if (entry) {
        entry();
    } else {
        // Comparisons answer in the result slot and never exit.
        (void)natives::get(op->data1)(false, kNoRefinements);
    }
    stack::unwind();
    return true;
}

}  // namespace kov::interpreter::fast
