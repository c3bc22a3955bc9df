// The natives that evaluate values: do, reduce, compose, and construct,
// which builds an object without evaluating.
//
// `do` is the road from scripts and the console into the interpreter, and
// the owner of trace runs (tracing.h): the run it opens is closed on every
// way out, and an exit that left the trace callback is raised again from
// `do`'s own frame, so it reaches the caller of `do/trace`.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/object.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/lexer.h"
#include "evaluator/native-stack.h"
#include "evaluator/natives.h"
#include "evaluator/scan-value.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "evaluator/tracing.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::natives {

namespace {

using stack::arg;

constexpr uint64_t bit(uint32_t type) { return uint64_t(1) << type; }
constexpr uint64_t kAnyBlock = bit(TYPE_BLOCK) | bit(TYPE_PAREN) | bit(TYPE_HASH) | bit(TYPE_PATH) |
                               bit(TYPE_LIT_PATH) | bit(TYPE_SET_PATH) | bit(TYPE_GET_PATH);

bool function_type(uint32_t t) {
    return t == TYPE_FUNCTION || t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_OP || t == TYPE_ROUTINE;
}

// Evaluates the value as a block of that one value would be, a function
// value written there being yielded, not called. The value is pushed.
Status eval_one(const Cell* value) {
    Cell* holder = block::push_new(1);
    block::append_copy(holder, value);
    interpreter::Cursor at = interpreter::cursor_of(holder);
    if (Status s = interpreter::eval_expression(at, interpreter::STEP_PASSIVE)) return s;
    *holder = *(stack::g_args.top - 1);
    stack::g_args.top = holder + 1;
    return STATUS_OK;
}

// A block value whose index lies past its tail reads as the tail.
void clamp_to_tail(Cell* block) { block::head_cell(block); }

// Runs a function of the language library for `do`: the library's value
// of the global word (what a script sets the word to is not seen), or the
// field of the object a global word holds, called inside a
// function frame of its own; its answer goes to `result`. A word or field
// without a function raises script `no-value` naming it. The frame is
// dropped again when the call ends by an error, so the error travels from
// do's own frame.
void call_library(const char* object_name, const char* name, Cell* args, uint32_t count, Cell* result) {
    gc::Roots roots;
    Cell holder, fn, label;
    for (Cell* c : {&holder, &fn, &label}) {
        cell::make(c, TYPE_NONE);
        roots.add(c);
    }
    for (uint32_t i = 0; i < count; i++) roots.add(&args[i]);
    label = word::named(name);
    Node object_context = 0;
    if (object_name) {
        if (const Cell* v = context::library_value(symbol::from_c_text(object_name))) holder = *v;
        if (object::object_type(cell::type(&holder))) {
            fn = *object::select_field(&holder, &label);
            object_context = object::context_of(&holder);
        }
    } else {
        if (const Cell* v = context::library_value(symbol::from_c_text(name))) fn = *v;
    }
    if (cell::type(&fn) != TYPE_FUNCTION) {
        Cell shown = object_name ? word::named(object_name) : label;
        error::fire(err::script::no_value, &shown);
    }
    Cell* top = stack::g_args.top;
    Cell* arguments = stack::g_args.arguments;
    uint32_t depth = stack::frame_depth();
    try {
        stack::mark_func(&label, 0);
        for (uint32_t i = 0; i < count; i++) stack::push(&args[i]);
        function::push_rest_of_frame(&fn);
        interpreter::call_function(&fn, object_context, &label, 0);
        *result = *stack::result_slot();
        stack::unwind();
        stack::g_args.top = top;
    } catch (...) {
        while (stack::frame_depth() > depth) stack::revert_func();
        if (stack::frame_depth() == depth) {
            stack::g_args.arguments = arguments;
            stack::g_args.top = top;
        }
        throw;
    }
}

// An error value raised by `do` from library code (`cause-error`) is the
// error of the function that called the library function: its `where`
// names that caller, not `do` (the library function itself when it was
// called from code a `do` runs, a typed command or a script's top level).
[[noreturn]] void raise_error_value(const Cell* err) {
    if (interpreter::g_compiled && cell::type(error::field(err, error::FIELD_WHERE)) == TYPE_NONE) {
        Cell caller = stack::caller_word(symbol::from_c_text("do"));
        error::set_where(err, &caller);
    }
    Throw t{};
    t.code = THROW_ERROR;
    t.value = *err;
    cell::make(&t.name, TYPE_NONE);
    stack::throw_error(t);
}

// ---- do ---------------------------------------------------------------------

// The body flag `do/trace` claims on its caller's frame, so that `return`
// and `exit` in the traced code stop there; cleared however `do` ends,
// unless that frame is gone.
class BodyClaim {
public:
    BodyClaim() {
        stack::Frame* f = stack::claim_body_flag();
        index_ = f ? int64_t(f - stack::g_frames.bottom) : -1;
    }
    ~BodyClaim() { release(); }
    BodyClaim(const BodyClaim&) = delete;
    BodyClaim& operator=(const BodyClaim&) = delete;

    void release() {
        if (index_ >= 0 && stack::frame_depth() > uint64_t(index_)) {
            stack::clear_body_flag(stack::frame_at(uint32_t(index_)));
        }
        index_ = -1;
    }
    // Whether the frame on top is the one claimed: an exit landed there.
    bool landed() const { return index_ >= 0 && stack::frame_depth() == uint64_t(index_) + 1; }

private:
    int64_t index_;
};

// `do/next`: one expression from the block's head; the position word gets
// the block at the position after it.
Status do_next(Cell* value, Cell* position) {
    Cell* copy = stack::push(value);
    interpreter::Cursor at = interpreter::cursor_of(copy);
    if (Status s = interpreter::eval_next(at)) return s;
    Cell result = *(stack::g_args.top - 1);
    stack::g_args.top = copy + 1;
    series::put_index(copy, at.index);
    Cell w = *position;
    word::set_value(&w, copy);
    stack::set_result(&result);
    return STATUS_OK;
}

// Evaluates do's value by its type; the value goes to the result slot.
Status do_value(const int32_t* refinements) {
    Cell* value = arg(0);
    switch (cell::type(value)) {
        case TYPE_STRING:
            lexer::scan_block(value, value);
            [[fallthrough]];
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH:
            clamp_to_tail(value);
            // Directives are expanded in place by the library's preprocessor.
            if (refinements[0] >= 0) {
                gc::Roots roots;
                roots.add(value);
                Cell args[3], answer;
                args[0] = *value;
                cell::make(&args[1], TYPE_NONE);  // job
                logic::make_at(&args[2], false);  // /clean
                cell::make(&answer, TYPE_NONE);
                roots.add(&answer);
                call_library("preprocessor", "expand", args, 3, &answer);
            }
            if (refinements[2] >= 0) return do_next(value, arg(uint32_t(refinements[2])));
            return interpreter::eval_block(value, true);
        case TYPE_PATH: {
            Cell* path = stack::push(value);
            Cell* rest = block::push_new(1);
            interpreter::Cursor at = interpreter::cursor_of(rest);
            if (Status s = interpreter::eval_path(path, at, interpreter::PathMode::normal, nullptr, false)) return s;
            stack::set_result(stack::g_args.top - 1);
            return STATUS_OK;
        }
        // Scripts are run by the library's do-file.
        case TYPE_FILE: case TYPE_URL: {
            Cell args[3], answer;
            args[0] = *value;
            cell::make(&args[1], TYPE_NONE);  // no trace callback
            if (refinements[1] >= 0) args[2] = *arg(uint32_t(refinements[1]));
            else cell::make(&args[2], TYPE_NONE);
            cell::make(&answer, TYPE_NONE);
            gc::Roots roots;
            roots.add(&answer);
            call_library(nullptr, "do-file", args, 3, &answer);
            stack::set_result(&answer);
            return STATUS_OK;
        }
        case TYPE_ERROR: raise_error_value(value);
        default:
            if (Status s = eval_one(value)) return s;
            stack::set_result(stack::g_args.top - 1);
            return STATUS_OK;
    }
}

// Raises again, from do's own frame, an exit that left the trace callback.
Status raise_from_do(const Throw& thrown) {
    Throw t = thrown;
    switch (t.code) {
        case THROW_ERROR: stack::throw_error(t);
        case THROW_THROW:
            *arg(0) = t.value;
            *arg(1) = t.name;
            stack::g_args.top = arg(2);
            stack::throw_value(THROW_THROW);
        default:
            *arg(0) = t.value;
            stack::g_args.top = arg(1);
            return stack::throw_break(true, t.code == THROW_CONTINUE);
    }
}

// Closes the run while an exit is on its way: the end event fires where
// the stacks now are, and an exit of the callback there is dropped.
void end_run_in_flight() {
    Cell* base = stack::g_args.arguments;
    Cell* top = stack::g_args.top;
    uint32_t depth = stack::frame_depth();
    try {
        tracing::end_run_here();
    } catch (const tracing::CallbackExit&) {
        tracing::abandon_run();
        stack::set_frame_depth(depth);
        stack::g_args.arguments = base;
        stack::g_args.top = top;
    }
}

Status do_traced(const int32_t* refinements, const Cell* callback) {
    tracing::check_callback(callback);
    BodyClaim claim;
    Status s;
    try {
        tracing::start_run(callback);
        s = do_value(refinements);
        if (s == STATUS_OK) {
            claim.release();
            tracing::end_run();
            return STATUS_OK;
        }
    } catch (tracing::CallbackExit& e) {
        claim.release();
        tracing::abandon_run();
        gc::Roots roots;
        roots.add(&e.thrown.value);
        roots.add(&e.thrown.name);
        return raise_from_do(e.thrown);
    } catch (Throw& t) {
        claim.release();
        gc::Roots roots;
        roots.add(&t.value);
        roots.add(&t.name);
        end_run_in_flight();
        throw;
    }
    // break, continue, return or exit left the traced code: frames already
    // stand at their target.
    bool landed = claim.landed();
    claim.release();
    end_run_in_flight();
    if ((s == STATUS_RETURN || s == STATUS_EXIT) && landed) return stack::throw_return(s == STATUS_RETURN);
    return s;
}

// ---- reduce and compose --------------------------------------------------------

// Where reduce and compose put their values: a new block, or `out` of
// /into, appended when it stands at its tail, else inserted at its index
// (which moves past each value).
struct Target {
    Cell* block;    // a stack cell
    bool into;
    bool appending;
    uint32_t start;  // out's index as given

    void add(const Cell* value) {
        Cell v = *value;
        if (into) block::append(block, &v, -1, true, 1, false);
        else block::append_copy(block, &v);
    }
    void splice(const Cell* blk) {
        Cell b = *blk;
        if (into) {
            block::append(block, &b, -1, false, 1, false);
        } else {
            block::append_block(block, &b);
        }
    }
    // The result: out at its given position when values were appended.
    void finish() {
        if (into && appending) series::put_index(block, start);
    }
};

// out (of /into) or null for a new block with room for the source's cells.
Target make_target(const Cell* source, const Cell* out) {
    Target t{};
    if (out) {
        t.block = stack::push(out);
        clamp_to_tail(t.block);
        t.into = true;
        t.appending = block::at_tail(t.block);
        t.start = series::index_of(t.block);
    } else {
        int32_t n = cell::type(source) == TYPE_BLOCK ? block::cell_count(source) : 1;
        t.block = block::push_new(n > 0 ? n : 1);
    }
    return t;
}

Status compose_block(const Cell* source, bool deep, bool only, Target& target);

// A nested block of compose/deep is composed into a new block, one level
// deeper on both stacks: a block that holds itself ends in stack-overflow.
Status compose_nested(const Cell* nested, bool only, Target& target) {
    native_stack::check();
    stack::mark_native(word::symbol_of(words::cells.body_label));
    Cell* source = stack::push(nested);
    Target inner = make_target(source, nullptr);
    if (Status s = compose_block(source, true, only, inner)) return s;
    Cell made = *inner.block;
    made.header = (nested->header & ~0xFFu) | TYPE_BLOCK;
    target.add(&made);
    stack::unwind();
    return STATUS_OK;
}

Status compose_block(const Cell* source_in, bool deep, bool only, Target& target) {
    Cell* source = stack::push(source_in);
    clamp_to_tail(source);
    Cell* base = stack::g_args.top;
    for (uint32_t i = series::index_of(source);; i++) {
        stack::g_args.top = base;
        if (int64_t(i) >= int64_t(series::index_of(source)) + block::cell_count(source)) break;
        Cell c = *block::cell_at(source, i);
        switch (cell::type(&c)) {
            case TYPE_BLOCK:
                if (deep) {
                    if (Status s = compose_nested(&c, only, target)) return s;
                } else {
                    target.add(&c);
                }
                break;
            case TYPE_PAREN: {
                if (block::cell_count(&c) <= 0) break;
                gc::safepoint();
                Cell* p = stack::push(&c);
                stack::mark_native(word::symbol_of(words::cells.body_label));
                if (Status s = interpreter::eval_block(p, true)) return s;
                stack::unwind();
                Cell* v = stack::g_args.top - 1;
                uint32_t t = cell::type(v);
                if (t == TYPE_UNSET) break;
                if (only || t != TYPE_BLOCK) target.add(v);
                else if (block::cell_count(v) > 0) target.splice(v);
                break;
            }
            default: target.add(&c); break;
        }
    }
    stack::g_args.top = base;
    return STATUS_OK;
}

Status reduce_block(const Cell* source, Target& target) { return reduce_into(source, target.block, target.into); }

}  // namespace

Status do_(bool check, const int32_t* refinements) {
    int32_t next_at = refinements[2], trace_at = refinements[3];
    if (next_at >= 0) expect_types(check, arg(uint32_t(next_at)), 5, bit(TYPE_WORD));
    if (trace_at >= 0) expect_types(check, arg(uint32_t(trace_at)), 7, bit(TYPE_FUNCTION));
    if (trace_at >= 0 && !tracing::run_active()) {
        Cell callback = *arg(uint32_t(trace_at));
        return do_traced(refinements, &callback);
    }
    return do_value(refinements);
}

Status reduce(bool check, const int32_t* refinements) {
    int32_t into_at = refinements[0];
    const Cell* out = into_at >= 0 ? arg(uint32_t(into_at)) : nullptr;
    if (out) expect_types(check, out, 2, kAnyBlock);
    stack::g_args.top = arg(into_at >= 0 ? uint32_t(into_at) + 1 : 1);
    Cell* value = arg(0);
    uint32_t type = cell::type(value);
    // A function value is not called: it is the answer, as it stands.
    if (function_type(type) && !out) {
        stack::keep();
        return STATUS_OK;
    }
    Target target = make_target(value, out);
    if (type == TYPE_BLOCK) {
        clamp_to_tail(value);
        if (Status s = reduce_block(value, target)) return s;
    } else {
        if (Status s = eval_one(value)) return s;
        Cell* v = stack::g_args.top - 1;
        if (!out) {
            stack::set_result(v);
            return STATUS_OK;
        }
        cell::clear_new_line(v);
        target.add(v);
        stack::g_args.top = target.block + 1;
    }
    target.finish();
    stack::set_result(target.block);
    return STATUS_OK;
}

Status compose(bool check, const int32_t* refinements) {
    bool deep = refinements[0] >= 0, only = refinements[1] >= 0;
    int32_t into_at = refinements[2];
    const Cell* out = into_at >= 0 ? arg(uint32_t(into_at)) : nullptr;
    if (out) expect_types(check, out, 4, kAnyBlock);
    Cell* value = arg(0);
    if (cell::type(value) != TYPE_BLOCK) {
        Cell expected, type;
        datatype::make_at(&expected, TYPE_BLOCK);
        datatype::make_at(&type, cell::type(value));
        error::fire(err::script::expect_val, &expected, &type);
    }
    Target target = make_target(value, out);
    if (Status s = compose_block(value, deep, only, target)) return s;
    target.finish();
    stack::set_result(target.block);
    return STATUS_OK;
}

Status construct(bool check, const int32_t* refinements) {
    int32_t with_at = refinements[0];
    bool only = refinements[1] >= 0;
    expect_types(check, arg(0), 0, bit(TYPE_BLOCK));
    const Cell* proto = with_at >= 0 ? arg(uint32_t(with_at)) : nullptr;
    if (proto) expect_types(check, proto, 2, bit(TYPE_OBJECT));
    Cell spec = *arg(0);
    clamp_to_tail(&spec);
    object::construct(&spec, proto, only);
    stack::set_result(stack::top());
    return STATUS_OK;
}

}  // namespace kov::natives
