// The natives that leave the normal flow: try, catch, throw, break,
// continue, return and exit.
//
// break, continue, return and exit unroll the frames to their target at
// once and travel back as a Status (stack.h); the loop or the call that
// owns the target consumes it. An error and a `throw` travel as a Throw
// after the frames were unrolled to the try or catch frame: `try` and
// `catch` are the C++ catch points for them. A try/all frame is a wall no
// exit passes: meeting it first turns the exit into its throw error, which
// the try/all takes like any other error.
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/symbol.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "evaluator/tracing.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::natives {

namespace {

using native_types::check_type;
using stack::arg;

bool is_block(const Cell* v) { return cell::type(v) == TYPE_BLOCK; }

// Where the native was called from, so that a catch point can put the
// stacks back exactly there whatever the exit unrolled.
struct NativeLevel {
    Cell* base;
    uint32_t depth;
    NativeLevel() : base(stack::arguments()), depth(stack::frame_depth()) {}
    // Drops whatever frames are left above the native's own and makes its
    // arguments current again, with the value as its result.
    void finish_with(const Cell* value) const {
        Cell v = *value;
        stack::set_frame_depth(depth);
        stack::g_args.arguments = base;
        *base = v;
        stack::g_args.top = base + 1;
    }
};

// A throw's name matches a catch's names (a word, or a block of words)
// when it is a word of the same spelling in any letter case.
bool name_matches(const Cell* thrown, const Cell* names) {
    if (cell::type(thrown) != TYPE_WORD) return false;
    uint32_t wanted = symbol::canonical(word::symbol_of(thrown));
    if (cell::type(names) == TYPE_WORD) return symbol::canonical(word::symbol_of(names)) == wanted;
    int32_t n = block::cell_count(names);
    for (int32_t i = 0; i < n; i++) {
        const Cell* w = block::item_at(names, uint32_t(i));
        if (symbol::canonical(word::symbol_of(w)) == wanted) return true;
    }
    return false;
}

// Every name of a block of names must be a word!.
void check_names(const Cell* names) {
    if (cell::type(names) != TYPE_BLOCK) return;
    int32_t n = block::cell_count(names);
    for (int32_t i = 0; i < n; i++) {
        if (cell::type(block::item_at(names, uint32_t(i))) == TYPE_WORD) continue;
        Cell refinement = *words::cells.name, given = *names;
        error::fire(err::script::invalid_refine_arg, &refinement, &given);
    }
}

}  // namespace

Status break_(bool, const int32_t* refinements) { return stack::throw_break(refinements[0] >= 0, false); }

Status continue_(bool, const int32_t*) { return stack::throw_break(false, true); }

Status exit_(bool, const int32_t*) { return stack::throw_return(false); }

Status return_(bool, const int32_t*) { return stack::throw_return(true); }

Status throw_(bool check, const int32_t* refinements) {
    int32_t name_at = refinements[0];
    if (name_at >= 0) {
        check_type(check, arg(uint32_t(name_at)), 2, cell::type(arg(uint32_t(name_at))) == TYPE_WORD);
    } else {
        // Without a name the name's cell holds unset!.
        stack::g_args.top = stack::arguments() + 1;
        unset::push();
    }
    stack::throw_value(THROW_THROW);
}

Status catch_(bool check, const int32_t* refinements) {
    check_type(check, arg(0), 0, is_block(arg(0)));
    int32_t name_at = refinements[0];
    const Cell* names = name_at >= 0 ? arg(uint32_t(name_at)) : nullptr;
    if (names) {
        uint32_t t = cell::type(names);
        check_type(check, names, 2, t == TYPE_WORD || t == TYPE_BLOCK);
        check_names(names);
    }
    NativeLevel level;
    Cell* block = arg(0);
    stack::g_catch_names_match = name_matches;
    if (names) stack::mark_named_catch(word::symbol_of(words::cells.body_label), names);
    else stack::mark(word::symbol_of(words::cells.body_label), 0, stack::FRAME_CATCH);
    const stack::Frame* mine = stack::g_frames.top - 1;
    try {
        if (Status s = interpreter::eval_block(block, true)) return s;
        // An interrupt asked for during the body's last native (a wait the
        // Ctrl-C ended) is taken before the catch ends, where the halt it
        // makes still has this frame to land on.
        if (interrupt::pending()) interrupt::take_pending();
    } catch (const Throw& t) {
        if (t.code != THROW_THROW) throw;
        // A throw this catch's names pass over landed further out.
        if (stack::g_frames.top - 1 != mine) throw;
        // The throw landed on this catch frame with its value and name as
        // the frame's first two cells.
        Cell value = *stack::arguments();
        Cell name = *(stack::arguments() + 1);
        if (names && !name_matches(&name, names)) {
            // Not ours: the throw goes on outward from this native's frame.
            stack::revert();
            *stack::arg(0) = value;
            *stack::arg(1) = name;
            stack::g_args.top = stack::arguments() + 2;
            stack::throw_value(THROW_THROW);
        }
        stack::clear_throw_origin();
        level.finish_with(&value);
        tracing::fire(tracing::EV_CATCH, stack::arguments());
        return STATUS_OK;
    }
    stack::unwind_last();
    stack::keep();
    return STATUS_OK;
}

Status try_(bool check, const int32_t* refinements) {
    check_type(check, arg(0), 0, is_block(arg(0)));
    bool all = refinements[0] >= 0;
    bool keep = refinements[1] >= 0;
    NativeLevel level;
    Cell* block = arg(0);
    // Compiled code's try lets the error of a throw nothing caught go on.
    bool compiled = interpreter::g_compiled;
    stack::mark_word(words::cells.try_, all ? stack::FRAME_TRY_ALL : stack::FRAME_TRY);
    try {
        // A break, continue, return or exit has already unrolled past this
        // native to its target (a try/all turned it into an error before).
        if (Status s = interpreter::eval_body(block, true)) return s;
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) throw;
        if (compiled && t.error == err::throw_::throw_) {
            Throw again = t;
            stack::raise_error(again);
        }
        level.finish_with(&t.value);
        stack::clear_throw_origin();
        if (keep) error::fill_call_trace(stack::result_slot());
        return STATUS_OK;
    }
    stack::unwind_last();
    stack::keep();
    return STATUS_OK;
}

}  // namespace kov::natives
