#include "evaluator/arithmetic-fast.h"

#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/stack.h"

namespace kov::interpreter::fast {

namespace {

constexpr uint32_t kActionOp = TYPE_OP | (TYPE_ACTION << 16);

inline bool number_type(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT; }

}  // namespace

bool try_infix(const Cell* op, const Cell* name, Cursor& at, Cell* left) {
    if (op->header != kActionOp) return false;
    uint32_t action = op->data1;
    if (action != ACT_ADD && action != ACT_SUBTRACT && action != ACT_MULTIPLY) return false;
    if (!number_type(cell::type(left))) return false;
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
    reinterpret_cast<StackEntry>(datatype::slot(cell::type(left), action))();
    stack::unwind();
    return true;
}

}  // namespace kov::interpreter::fast
