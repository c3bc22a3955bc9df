// The `parse` native: the grammar dialect's entry from the language.
//
// The engine (parse.h) does the work; the native checks its arguments when
// asked, passes /case, /part and /trace on, and turns the exits that paren
// code started for an enclosing loop or function back into its status.
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/series.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/parse-engine.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::natives {

namespace {

using stack::arg;

// Argument positions as the spec counts them: input, rules, /case, /part,
// length, /trace, callback.
enum ParseArg : int { ARG_INPUT = 0, ARG_RULES = 1, ARG_LENGTH = 4, ARG_CALLBACK = 6 };

void expect(bool ok, const Cell* value, int n) {
    if (ok) return;
    native_types::refuse(value, n);
}

bool number_q(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT; }

}  // namespace

Status parse(bool check, const int32_t* refinements) {
    const Cell* part = refinements[1] >= 0 ? arg(uint32_t(refinements[1])) : nullptr;
    const Cell* callback = refinements[2] >= 0 ? arg(uint32_t(refinements[2])) : nullptr;
    if (check) {
        expect(parse::input_type_q(cell::type(arg(0))), arg(0), ARG_INPUT);
        expect(cell::type(arg(1)) == TYPE_BLOCK, arg(1), ARG_RULES);
        if (part) expect(number_q(cell::type(part)) || series::is_series(cell::type(part)), part, ARG_LENGTH);
        if (callback) expect(cell::type(callback) == TYPE_FUNCTION, callback, ARG_CALLBACK);
    }
    Cell result;
    try {
        parse::run(arg(0), arg(1), refinements[0] >= 0, part, callback, &result);
    } catch (const Throw& t) {
        // The exit has already unrolled the frames to its loop or function:
        // its status goes back untouched, to the interpreter or a compiled
        // caller alike.
        if (travels_as_status(t.code)) return Status(t.code);
        throw;
    }
    stack::set_result(&result);
    return STATUS_OK;
}

}  // namespace kov::natives
