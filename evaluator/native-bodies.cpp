// The table of native bodies and the call's side of them (see the header).
#include "evaluator/native-bodies.h"

#include <string>
#include <string_view>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/directive-bodies.h"
#include "evaluator/interpreter.h"
#include "evaluator/replace-body.h"
#include "evaluator/series-bodies.h"
#include "evaluator/trig-bodies.h"
#include "evaluator/text-bodies.h"
#include "runtime/stack.h"

namespace kov::native_bodies {

namespace {

struct Row {
    const char* word = nullptr;
    const char* context_words = nullptr;
    Entry entry = nullptr;
};

Row g_rows[SLOT_COUNT];

// Stack room a body's library source may take at most on the inputs its
// entry answers for, with a wide margin: with less room the entry
// declines, so that the library source meets any stack-overflow itself,
// at its own depth and with its own `where`. to-json's source recurses
// through about ten frames a level of nesting, up to the 200 levels its
// entry takes.
struct Room {
    uint32_t frames, cells;
};
constexpr Room kRoom[SLOT_COUNT] = {
    {0, 0},         // (no slot 0)
    {256, 1024},    // split
    {256, 1024},    // rejoin
    {256, 1024},    // load-json
    {4096, 8192},   // to-json
    {256, 1024},    // load-csv
    {256, 1024},    // to-csv
    {kPickFrames, kPickCells},  // first: `pick s 1`
    {kPickFrames, kPickCells},  // second: `pick s 2`
    {256, 1024},    // directives?
    {256, 1024},    // replace
    {kPickFrames, kPickCells},  // empty?: `either none? data [true] [zero? length? data]`
    {kPickFrames, kPickCells},  // sin: `sine/radians angle`
    {kPickFrames, kPickCells},  // cos: `cosine/radians angle`
    {kPickFrames, kPickCells},  // tan: `tangent/radians angle`
};

// The context's word spellings from the first on, as one space-separated
// text: the row's list must be its beginning, word for word.
bool context_starts_with(Node ctx, std::string_view words) {
    uint32_t n = context::word_count(ctx);
    uint32_t i = 0;
    while (!words.empty()) {
        size_t space = words.find(' ');
        std::string_view want = words.substr(0, space);
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        if (i >= n) return false;
        const Cell* w = context::word_at(ctx, i++);
        if (symbol::utf8_name(word::symbol_of(w)) != want) return false;
    }
    return true;
}

// The value a row names: a global word's, or with "object/field" the
// field of the object the global word holds; null when there is none.
const Cell* named_value(std::string_view name) {
    size_t slash = name.find('/');
    Cell w = *word::load(std::string(name.substr(0, slash)).c_str());
    if (slash == std::string_view::npos) return word::get_value(&w);
    Cell field = *word::load(std::string(name.substr(slash + 1)).c_str());
    const Cell* object = word::get_value(&w);
    if (!object || cell::type(object) != TYPE_OBJECT) return nullptr;
    return object::select_field(object, &field);
}

struct Call {
    Entry entry;
    Cell* args;
    bool* declined;
};

Status run_call(void* data) {
    Call* call = static_cast<Call*>(data);
    return call->entry(call->args, *call->declined);
}

}  // namespace

uint64_t g_answered = 0;
uint64_t g_declined = 0;

void set(Slot slot, const char* word, const char* context_words, Entry entry) {
    if (slot < 1 || slot >= SLOT_COUNT) return;
    g_rows[slot] = Row{word, context_words, entry};
}

void init() {
    for (Row& r : g_rows) r = Row{};
    text_bodies::install();
    series_bodies::install();
    directive_bodies::install();
    replace_body::install();
    trig_bodies::install();
}

uint32_t attach() {
    uint32_t attached = 0;
    for (uint32_t slot = 1; slot < SLOT_COUNT; slot++) {
        const Row& r = g_rows[slot];
        if (!r.entry) continue;
        const Cell* v = named_value(r.word);
        if (!v || cell::type(v) != TYPE_FUNCTION || !function::compiled_q(v) || !function::context_of(v)) continue;
        if (!context_starts_with(function::context_of(v), r.context_words)) continue;
        Cell* code = function::payload(v, function::PAYLOAD_CODE);
        cell::make(code, TYPE_INTEGER, 0, slot);
        attached++;
    }
    return attached;
}

uint32_t slot_of(const Cell* function) {
    if (cell::type(function) != TYPE_FUNCTION) return 0;
    const Cell* code = function::payload(function, function::PAYLOAD_CODE);
    if (cell::type(code) != TYPE_INTEGER || code->data2 < 1 || code->data2 >= SLOT_COUNT) return 0;
    return code->data2;
}

Entry entry_of(const Cell* function) {
    uint32_t slot = slot_of(function);
    if (!slot || !stack::has_room(kRoom[slot].frames, kRoom[slot].cells)) return nullptr;
    return g_rows[slot].entry;
}

namespace {
// The body of the function whose entry runs (the innermost call), taken
// as the call began, as run_body takes it.
Cell g_running_body{};
}  // namespace

Cell running_body() { return g_running_body; }

Status run(Entry entry, const Cell* function, Cell* args, bool& declined) {
    Cell* top = stack::g_args.top;
    Call call{entry, args, &declined};
    struct Running {
        Cell outer = g_running_body;
        ~Running() { g_running_body = outer; }
    } running;
    g_running_body = *function::payload(function, function::PAYLOAD_BODY);
    Status s = interpreter::run_in_compiled_mode(run_call, &call);
    if (declined) {
        stack::g_args.top = top;
        g_declined++;
    } else {
        g_answered++;
    }
    return s;
}

}  // namespace kov::native_bodies
