// A block's statements walked one at a time (see the header).
#include "evaluator/statement-walk.h"

#include "datatypes/word.h"
#include "runtime/words.h"
#include "evaluator/native-stack.h"
#include "runtime/collector.h"
#include "runtime/stack.h"

namespace kov::interpreter {

namespace {

// The cursor at the block's index once its frame is marked, as run_block
// marks it.
Cursor framed_cursor(const Cell* block) {
    native_stack::check();
    stack::mark(word::symbol_of(words::cells.body_label), 0,
                g_compiled ? stack::FRAME_BLOCK : stack::FRAME_INTERP_BLOCK);
    return cursor_of(block);
}

}  // namespace

StatementWalk::StatementWalk(const Cell* block) : at_(framed_cursor(block)), entry_(at_), base_(stack::g_args.top) {}

Status StatementWalk::next() {
    at_.sync();
    stack::g_args.top = base_;
    if (gc::safepoint()) at_.sync();
    at_.start = at_.index;
    return step(at_, 0);
}

Status StatementWalk::finish() {
    if (Status s = walk_statements(at_, base_)) return s;
    stack::unwind_last();
    return STATUS_OK;
}

void StatementWalk::drop() { stack::unwind(); stack::g_args.top--; }

}  // namespace kov::interpreter
