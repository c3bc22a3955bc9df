// Feeds parse with rules and an input built from the fuzz bytes.
//
// The first byte picks the input's kind (string, binary or block) and its
// length; the next bytes are its content; each byte after that picks one
// token of a rule alphabet holding every keyword, chars, short strings,
// bitsets, counts, words bound to sub-blocks built the same way (so rules
// recurse), marks (set-words and get-words), `|`, nested blocks and parens
// from a fixed set of harmless expressions, which the interpreter runs with
// the start-up words defined: they collect, shrink or grow the input, or
// run parse again. The rules text is loaded by the lexer. A trace
// callback stops each run after a fixed number of events; a language error
// raised by parse is an expected outcome. Rules that cannot run long (no
// `while`, nothing that grows the input, no return to a mark, no words
// naming rules, which may recurse, few nested loops) run untraced on every
// other input, since tracing keeps parse off its short loops for char,
// bitset and text runs.
// Any crash, hang, leak, sanitizer report, other exit or work block left in
// use is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boot/runtime-init.h"
#include "boot/library-boot.h"
#include "datatypes/binary.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/native-table.h"
#include "evaluator/parse.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/throw.h"
#include "tests/fuzz/token-fuzz.h"

namespace {

using namespace kov;

constexpr int kEventBudget = 3000;
// The checking build collects at every kCollectEvery-th safepoint: each
// event's callback is a call with a safepoint, and a full collection there
// takes milliseconds, so collecting at all of them let a run of 3000 events
// outlast the fuzzer's time limit.
constexpr uint32_t kCollectEvery = 8;
int g_events = 0;

const char* const kTokens[] = {
    "|", "skip", "end", "none", "fail", "any", "some", "opt", "while", "to", "thru", "ahead", "not", "copy",
    "set", "if", "quote", "case", "into", "remove", "insert", "change", "collect", "keep", "break", "reject",
    "only", "pick", "after", "x", "y", "out", "yes", "no", "0", "1", "2", "3", "-1", "#\"a\"", "#\"b\"",
    "#\"^/\"", "\"a\"", "\"ab\"", "\"\"", "\"é\"", "digit", "letters", "r1", "r2", "m:", ":m", "in", "[", "]",
    "[", "]", "()", "(yes)", "(no)", "(recycle)", "(clear next in)", "(append in \"x\")",
    "(parse \"ab\" [some skip])", "(in)", "([1 [2]])", "1.5",
    "'a", "a", "integer!", "word!", "string!", "a/b", "<t>",
};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

Cell global(const char* name) { return *word::load(name); }

void set(const char* name, const Cell* value) {
    Cell w = global(name), v = *value;
    word::set_value(&w, &v);
}

// Rules text from the bytes: brackets are kept balanced.
std::string rules_text(const uint8_t* data, size_t size) {
    return fuzz::balanced_text(data, size, kTokens, kTokenCount);
}

using fuzz::load_block;
using fuzz::run_source;

// `recycle` for the parens: a collection at once, for the first few calls
// of each run. A full collection takes milliseconds, and `while (recycle)`
// runs until the callback's budget ends it.
constexpr int kRecyclesPerRun = 8;
int g_recycles = 0;

Status recycle(bool, const int32_t*) {
    if (g_recycles++ < kRecyclesPerRun) gc::collect();
    none::set_result();
    stack::keep();
    return STATUS_OK;
}
constexpr uint32_t kRecycleSlot = natives::kNativeCount + 1;  // a slot no built-in native uses

// Stops a run after a fixed number of events, or once the rules have grown
// the input or a collect target past a size that shows nothing new (an
// input inserted into itself doubles each round).
void callback(const Cell*, Node, const Cell*, int) {
    bool go_on = ++g_events < kEventBudget;
    for (const char* name : {"in", "out"}) {
        Cell w = global(name);
        Cell v = *word::get_value(&w);
        if (series::is_series(cell::type(&v)) && series::buffer_length(&v) > 100000) go_on = false;
    }
    logic::make_at(stack::arguments(), go_on);
}

// Whether rules made from these bytes end on their own, and soon: the loops
// that remain stop when they make no progress over an input of at most 15
// elements, and at most a few of them (or of counts) nest, since each such
// level can try every position again for each of the level around it.
// `in` and `out` name blocks too, which parse takes as rules.
bool ends_untraced(const uint8_t* data, size_t size) {
    static const std::string unbounded[] = {"while", "insert", "change", "(append in \"x\")", ":m",
                                            "r1",    "r2",     "in",     "out"};
    static const std::string repeating[] = {"any", "some", "to", "thru", "0", "1", "2", "3", "-1", "1.5"};
    constexpr int kMostRepeating = 4;
    int repeats = 0;
    for (size_t i = 0; i < size; i++) {
        const std::string token = kTokens[data[i] % kTokenCount];
        for (const std::string& u : unbounded)
            if (token == u) return false;
        for (const std::string& r : repeating)
            if (token == r && ++repeats > kMostRepeating) return false;
    }
    return true;
}

void check_at_rest() {
    const Cell* s = parse::series_stack();
    const Cell* r = parse::rule_stack();
    if (s->data1 || r->data1 || series::buffer_length(s) || series::buffer_length(r)) std::abort();
}

void setup() {
    boot::init_runtime(boot_data::embedded());
    gc::set_enabled(true);
    boot::run_library();
    services::hooks().call_function = callback;
    natives::set(kRecycleSlot, recycle, "0");
    run_source(("recycle: make native! [[] " + std::to_string(kRecycleSlot) + "]").c_str());
    Cell v, spec;
    string::load_c_text("0123456789", 10, &spec, 0);
    set("digit", bitset::make_from(&v, &spec, bitset::KIND_MAKE));
    string::load_c_text("abAB", 4, &spec, 0);
    set("letters", bitset::make_from(&v, &spec, bitset::KIND_MAKE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fresh_runtime_every(500, setup);
    if (size < 1 || size > 4096) return 0;
    uint8_t kind = data[0] % 3;
    size_t length = size > 1 ? data[1] % 16 : 0;
    if (2 + length > size) length = size > 2 ? size - 2 : 0;
    const uint8_t* content = data + 2;
    const uint8_t* rest = content + length;
    size_t rest_size = size - 2 - length > size ? 0 : size - 2 - length;

    gc::Roots roots;
    Cell input, rules, r1, r2, fn, result, out;
    for (Cell* c : {&input, &rules, &r1, &r2, &fn, &result, &out}) roots.add(cell::make(c, TYPE_NONE));
    if (kind == 0) {
        std::string text;
        static const char* const kPieces[] = {"a", "b", "\xC3\xA9", "1", " "};
        for (size_t i = 0; i < length; i++) text += kPieces[content[i] % 5];
        string::load_c_text(text.data(), uint32_t(text.size()), &input, 0);
    } else if (kind == 1) {
        input = *binary::load(content, uint32_t(length));
        stack::pop(1);
    } else {
        Cell loaded = load_block(rules_text(content, length));
        if (cell::type(&loaded) == TYPE_BLOCK) input = *block::head_cell(&loaded);
    }
    if (cell::type(&input) == TYPE_NONE) return 0;
    set("in", &input);
    // Three blocks of rules: the top and the two words' sub-blocks.
    size_t third = rest_size / 3;
    Cell loaded = load_block(rules_text(rest, third));
    if (cell::type(&loaded) == TYPE_BLOCK) r1 = *block::head_cell(&loaded);
    loaded = load_block(rules_text(rest + third, third));
    if (cell::type(&loaded) == TYPE_BLOCK) r2 = *block::head_cell(&loaded);
    loaded = load_block(rules_text(rest + 2 * third, rest_size - 2 * third));
    if (cell::type(&loaded) != TYPE_BLOCK) return 0;
    rules = *block::head_cell(&loaded);
    set("r1", &r1);
    set("r2", &r2);
    block::make_at(&out, 4);
    set("out", &out);

    Cell spec = load_block("[event match? rule input stack]");
    Cell body = load_block("[]");
    Cell spec_block = *block::head_cell(&spec), body_block = *block::head_cell(&body);
    function::make_value(&spec_block, &body_block, 0, function::validate_spec(&spec_block));
    fn = *stack::top();
    stack::pop(1);

    g_events = 0;
    g_recycles = 0;
    bool traced = !(data[0] & 16) || !ends_untraced(rest + 2 * third, rest_size - 2 * third);
    uint32_t spacing = gc::set_stress_interval(kCollectEvery);
    try {
        parse::run(&input, &rules, data[0] & 8, nullptr, traced ? &fn : nullptr, &result);
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
    }
    gc::set_stress_interval(spacing);
    check_at_rest();
    if (stack::frame_depth() != 0) std::abort();
    return 0;
}
