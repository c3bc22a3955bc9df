/*
 * Lets a function written in the language follow and steer a scan. make_function_callback wraps
 * the function in a callback record with a mask, read from the function's body, of the events it
 * wants. When such an event is fired, fire_function turns the event's numbers into five argument
 * cells, calls the function through the interpreter, and hands back two things: whether the answer
 * is truthy, and a new scan offset if the function moved its input.
 */
#include "evaluator/lexer-callback.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/services.h"
#include "runtime/error.h"
#include "runtime/throw.h"
#include "runtime/stack.h"
#include "runtime/status.h"
#include "runtime/words.h"

namespace kov::lexer {

namespace {

struct EventWord {
    Event event;
    Cell* const* word;
};

// The entries hold the address of each word pointer, which is followed only at use, so the table
// does not depend on when words::cells is filled.
const EventWord kEventWords[] = {
    {EV_PRESCAN, &words::cells.prescan}, {EV_SCAN, &words::cells.scan},   {EV_LOAD, &words::cells.load},
    {EV_OPEN, &words::cells.open},       {EV_CLOSE, &words::cells.close}, {EV_ERROR, &words::cells.error},
};

const Cell* event_word(Event event) {
    for (const EventWord& e : kEventWords)
        if (e.event == event) return *e.word;
    return *kEventWords[0].word;
}

// What the lexer reports as the type of a token without a datatype, by its
// exit-state index (1-based), when the system object does not say: the
// object's own default list.
struct ExitState {
    const char* word;  // a word, or null for the datatype
    uint32_t type;
};
// The position is the meaning: exit state n is entry n - 1, so state 12 is the word `comment`. An
// entry inserted in the middle shifts every later state.
const ExitState kExitStates[] = {
    {"eof", 0},           {nullptr, TYPE_ERROR},   {nullptr, TYPE_BLOCK},   {nullptr, TYPE_BLOCK},
    {nullptr, TYPE_PAREN}, {nullptr, TYPE_PAREN},  {nullptr, TYPE_STRING},  {nullptr, TYPE_STRING},
    {nullptr, TYPE_MAP},  {nullptr, TYPE_PATH},    {nullptr, TYPE_DATATYPE}, {"comment", 0},
    {nullptr, TYPE_STRING}, {nullptr, TYPE_WORD},  {nullptr, TYPE_ISSUE},   {nullptr, TYPE_INTEGER},
    {nullptr, TYPE_REFINEMENT}, {nullptr, TYPE_CHAR}, {nullptr, TYPE_FILE}, {nullptr, TYPE_BINARY},
    {nullptr, TYPE_PERCENT}, {nullptr, TYPE_FLOAT}, {nullptr, TYPE_FLOAT},  {nullptr, TYPE_TUPLE},
    {nullptr, TYPE_DATE}, {nullptr, TYPE_PAIR},    {nullptr, TYPE_TIME},    {nullptr, TYPE_MONEY},
    {nullptr, TYPE_TAG},  {nullptr, TYPE_URL},     {nullptr, TYPE_EMAIL},   {"hex", 0},
    {"rawstring", 0},     {nullptr, TYPE_REF},
};
constexpr int kExitStateCount = int(sizeof kExitStates / sizeof kExitStates[0]);

// `system/lexer/exit-states` when the system object exists: the block, or
// null when a field on the way is not what it should be.
const Cell* system_exit_states(bool* exists) {
    *exists = false;
    const Cell* system = context::library_value(words::sym.system);
    if (!system || cell::type(system) != TYPE_OBJECT) return nullptr;
    *exists = true;
    const Cell* lexer = context::symbol_value(symbol::from_c_text("lexer"), object::context_of(system));
    if (cell::type(lexer) != TYPE_OBJECT) return nullptr;
    const Cell* states = context::symbol_value(symbol::from_c_text("exit-states"), object::context_of(lexer));
    return cell::type(states) == TYPE_BLOCK ? states : nullptr;
}

// Leaves none for an index out of range. The built-in list serves only while there is no system
// object: once that exists, a malformed exit-states field gives none, not the default.
void exit_state_value(int index, Cell* out) {
    cell::make(out, TYPE_NONE);
    bool exists;
    if (const Cell* states = system_exit_states(&exists)) {
        if (index >= 1 && index <= block::cell_count(states)) *out = *block::item_at(states, uint32_t(index - 1));
        return;
    }
    if (exists || index < 1 || index > kExitStateCount) return;
    const ExitState& e = kExitStates[index - 1];
    if (e.word) *out = word::named(e.word);
    else datatype::make_at(out, e.type);
}

// Only none and a false logic value count as false; unset and zero are true.
bool truthy(const Cell* v) {
    uint32_t t = cell::type(v);
    return t != TYPE_NONE && !(t == TYPE_LOGIC && !logic::get(v));
}

bool fire_function(void* context, const EventInfo& e, uint32_t* input) {
    auto* self = static_cast<FunctionCallback*>(context);
    Cell args[5];
    args[0] = *event_word(e.event);
    args[1] = self->source;
    // The function sees the source at the scan point: a source at index 2 with e.input 5 is passed
    // at index 7.
    series::put_index(&args[1], series::index_of(&args[1]) + e.input);
    args[1].header &= ~kNewLineFlag;
    // The sign selects the form: positive is a datatype id, zero gives none, and negative is an
    // exit state, so -3 looks up state 3.
    if (e.type > 0) datatype::make_at(&args[2], uint32_t(e.type));
    else if (e.type == 0) cell::make(&args[2], TYPE_NONE);
    else exit_state_value(-e.type, &args[2]);
    integer::make_at(cell::make(&args[3], TYPE_NONE), int32_t(e.line));
    // Without a value the token's span is passed, one-based: offsets 0 and 3 become 0 + 1 and 3 +
    // 1, the pair 1x4.
    if (e.value) args[4] = *e.value;
    else pair::make_at(cell::make(&args[4], TYPE_NONE), int32_t(e.start + 1), int32_t(e.end + 1));

    Cell after[5];
    for (Cell& c : after) cell::make(&c, TYPE_UNSET);
    Cell* base = stack::g_args.top;
    Status s = interpreter::call_with_values(&self->callback.function, args, 5, words::cells.lexer_callback, after,
                                               interpreter::CALL_LEXER);
    // The answer is copied out before the stack is cut back, and the cut comes before
    // raise_status, so a failing call also leaves the argument stack at its old height.
    Cell answer = *(stack::g_args.top - 1);
    stack::g_args.top = base;
    raise_status(s);

    // An `input` moved along the same series continues the scan there.
    const Cell& moved = after[1];
    // Offsets count from the source's own index: with the source at 2, an input moved to 10 gives
    // 8, and one moved before 2 gives 0. An unmoved input, or another type or series, leaves
    // *input untouched.
    uint32_t from = series::index_of(&self->source), to = series::index_of(&moved);
    if (cell::type(&moved) == cell::type(&self->source) && series::node_of(&moved) == series::node_of(&self->source) &&
        to != series::index_of(&args[1]))
        *input = to > from ? to - from : 0;
    return truthy(&answer);
}

}  // namespace

// A block as the body's first item is the filter. Items that are not words and unknown names are
// skipped, so an empty filter block gives mask 0, while no block at all means every event.
uint32_t event_mask(const Cell* function) {
    const Cell* body = function::payload(function, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK || block::cell_count(body) <= 0) return kAllEvents;
    const Cell* first = block::item_at(body, 0);
    if (cell::type(first) != TYPE_BLOCK) return kAllEvents;
    uint32_t mask = 0;
    int32_t n = block::cell_count(first);
    for (int32_t i = 0; i < n; i++) {
        const Cell* w = block::item_at(first, uint32_t(i));
        if (cell::type(w) != TYPE_WORD) continue;
        uint32_t sym = symbol::canonical(word::symbol_of(w));
        for (const EventWord& e : kEventWords)
            if (symbol::canonical(word::symbol_of(*e.word)) == sym) mask |= e.event;
    }
    return mask;
}

// `out` must stay where it is while the callback is in use, since context points back to it; a
// copied record would still reach the old one.
void make_function_callback(FunctionCallback* out, const Cell* function, const Cell* source) {
    if (cell::type(function) != TYPE_FUNCTION || !function->data3) error::fire(err::script::invalid_arg, function);
    out->callback.function = *function;
    out->callback.mask = event_mask(function);
    out->callback.fire = fire_function;
    out->callback.context = out;
    out->source = *source;
}

}  // namespace kov::lexer
