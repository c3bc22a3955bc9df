// The parse engine's work blocks, nesting, calls into language code and the
// native's entry.
#include <cstring>
#include <exception>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/triple.h"
#include "datatypes/word.h"
#include "evaluator/parse-engine.h"
#include "evaluator/interpreter.h"
#include "evaluator/services.h"
#include "evaluator/vm.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::parse {

namespace {


// Keyword by canonical symbol id; built once, after the fixed words.
std::vector<Keyword> g_keywords;

void add_keyword(uint32_t symbol, Keyword k) {
    uint32_t id = symbol::canonical(symbol);
    if (id >= g_keywords.size()) g_keywords.resize(id + 1, Keyword::none_);
    g_keywords[id] = k;
}

uint32_t cells_of(const Cell* blk) { return cells_in(blk); }

// The callback stopped the run: `run` answers the match flag of that moment.
struct CallbackStop {};

// Enters a run and, however it ends, leaves the work blocks, the argument
// stack and the frame stack as they were before it.
class RunGuard {
public:
    explicit RunGuard(Registers& r)
        : r_(r), top_(stack::g_args.top), depth_(stack::frame_depth()), exceptions_(std::uncaught_exceptions()) {
        enter();
    }
    ~RunGuard() {
        reset_stacks();
        // An error, throw or exit that has unrolled the frames below the
        // run's own owns the argument stack now: it stays as they left it.
        if (stack::frame_depth() < depth_) return;
        if (std::uncaught_exceptions() > exceptions_) {
            while (stack::frame_depth() > depth_) stack::revert();
        }
        stack::g_args.top = top_;
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    // A run that starts while another owns cells of the rule stack saves
    // both indices in a triple and moves them past the outer run's cells.
    void enter() {
        uint32_t rules_used = cells_of(g_rule_stack) - series::index_of(g_rule_stack);
        r_.nested = rules_used > 0;
        if (!r_.nested) return;
        Cell saved;
        triple::make_at(&saved, int32_t(series::index_of(g_rule_stack)), int32_t(series::index_of(g_series_stack)), 0);
        block::append_copy(g_rule_stack, &saved);
        series::put_index(g_series_stack, cells_of(g_series_stack));
        series::put_index(g_rule_stack, cells_of(g_rule_stack));
    }

    void reset_stacks() {
        block::truncate_at(g_rule_stack, series::index_of(g_rule_stack));
        block::truncate_at(g_series_stack, series::index_of(g_series_stack));
        if (!r_.nested) return;
        uint32_t at = series::index_of(g_rule_stack) - 1;
        Cell saved = *block::cell_at(g_rule_stack, at);
        series::put_index(g_rule_stack, uint32_t(triple::a(&saved)));
        series::put_index(g_series_stack, uint32_t(triple::b(&saved)));
        block::truncate_at(g_rule_stack, at);
    }

    Registers& r_;
    Cell* top_;
    uint32_t depth_;
    int exceptions_;
};

}  // namespace

Cell* g_rule_stack = nullptr;  // root cells: their buffers move, the cells do not
Cell* g_series_stack = nullptr;
std::vector<uint32_t> g_keyword_by_symbol;
uint32_t g_bar_symbol = 0;
const uint32_t* g_keyword_entries = nullptr;
uint32_t g_keyword_entry_count = 0;

HiddenSeries::HiddenSeries() : index_(series::index_of(g_series_stack)) {
    series::put_index(g_series_stack, cells_of(g_series_stack));
}
HiddenSeries::~HiddenSeries() { series::put_index(g_series_stack, index_); }

// ---- Start-up ----------------------------------------------------------------

void init() {
    g_series_stack = block::make_in(nullptr, 8);
    g_rule_stack = block::make_in(nullptr, 100);
    const words::Symbols& s = words::sym;
    g_keywords.clear();
    g_keyword_by_symbol.clear();
    g_keyword_entries = nullptr;
    g_keyword_entry_count = 0;
    add_keyword(s.bar, Keyword::bar);
    g_bar_symbol = s.bar;
    add_keyword(s.skip, Keyword::skip);
    add_keyword(s.end, Keyword::end);
    add_keyword(s.none, Keyword::none);
    add_keyword(s.fail, Keyword::fail);
    add_keyword(s.any, Keyword::any);
    add_keyword(s.some, Keyword::some);
    add_keyword(s.opt, Keyword::opt);
    add_keyword(s.while_, Keyword::while_);
    add_keyword(s.to, Keyword::to);
    add_keyword(s.thru, Keyword::thru);
    add_keyword(s.ahead, Keyword::ahead);
    add_keyword(s.not_, Keyword::not_);
    add_keyword(s.copy, Keyword::copy);
    add_keyword(s.set, Keyword::set);
    add_keyword(s.if_, Keyword::if_);
    add_keyword(s.quote, Keyword::quote);
    add_keyword(s.case_, Keyword::case_);
    add_keyword(s.into, Keyword::into);
    add_keyword(s.remove, Keyword::remove);
    add_keyword(s.insert, Keyword::insert);
    add_keyword(word::symbol_of(words::cells.change), Keyword::change);
    add_keyword(s.collect, Keyword::collect);
    add_keyword(s.keep, Keyword::keep);
    add_keyword(s.break_, Keyword::break_);
    add_keyword(s.reject, Keyword::reject);
    add_keyword(s.only, Keyword::only);
    add_keyword(s.pick, Keyword::pick);
    add_keyword(s.after, Keyword::after);
}

const Cell* series_stack() { return g_series_stack; }
const Cell* rule_stack() { return g_rule_stack; }

namespace {

// Fills the engine's entry for a symbol (its canonical id and keyword) when
// both ids are in the table's range, and answers the keyword.
Keyword fill_entry(uint32_t symbol, uint32_t canonical) {
    Keyword k = canonical < g_keywords.size() ? g_keywords[canonical] : Keyword::none_;
    // Ids are dense from 1; a bound keeps a stray id from growing the table
    // and the canonical id within the entry's 24 bits.
    constexpr uint32_t kCachedSymbols = 1u << 20;
    if (symbol < kCachedSymbols && canonical < kCachedSymbols) {
        if (symbol >= g_keyword_by_symbol.size()) {
            g_keyword_by_symbol.resize(symbol + 1024, 0);
            g_keyword_entries = g_keyword_by_symbol.data();
            g_keyword_entry_count = uint32_t(g_keyword_by_symbol.size());
        }
        g_keyword_by_symbol[symbol] = canonical << 8 | uint32_t(uint8_t(k) + 1);
    }
    return k;
}

}  // namespace

Keyword keyword_of_symbol(uint32_t symbol) { return fill_entry(symbol, symbol::canonical(symbol)); }

uint32_t canonical_of_symbol(uint32_t symbol) {
    uint32_t canonical = symbol::canonical(symbol);
    fill_entry(symbol, canonical);
    return canonical;
}


// ---- Frames ------------------------------------------------------------------

void Engine::stack_error() { error::fire(err::script::parse_stack); }

void Engine::push_series(const Cell* series) {
    check_stacks();
    Cell s = *series;
    series::put_index(block::cell_at(g_series_stack, cells_of(g_series_stack) - 1), series::index_of(&r.input));
    block::append_copy(g_series_stack, &s);
    set_input(&s);
    r.into_depth++;
}

void Engine::pop_series() {
    block::truncate_at(g_series_stack, cells_of(g_series_stack) - 1);
    r.into_depth--;
    Cell top = *block::cell_at(g_series_stack, cells_of(g_series_stack) - 1);
    set_input(&top);
    set_pos(int32_t(series::index_of(&top)));
}

// ---- Calls into language code --------------------------------------------

Cell Engine::eval_paren(const Cell* paren) {
    HiddenSeries hidden;
    Cell code = *paren;
    gc::Roots roots;
    roots.add(&code);
    Cell* top = stack::g_args.top;
    // By the paren's list from its second run, else by the walker. An exit
    // to an enclosing loop or function has unrolled the frames already: it
    // leaves as its Throw with the stacks untouched.
    Status s;
    if (!interpreter::vm::run_block_value(&code, s)) s = interpreter::eval_block(&code, false);
    raise_status(s);
    Cell value = *(stack::g_args.top - 1);
    stack::g_args.top = top;
    // Code may have shortened the input: the position stays within it.
    set_pos(pos());
    return value;
}

void Engine::fire_event(const Cell* event) {
    HiddenSeries hidden;
    Cell rules = r.rules;
    series::put_index(&rules, uint32_t(r.rule_pos < 0 ? 0 : r.rule_pos));
    Cell* top = stack::g_args.top;
    stack::mark(word::symbol_of(words::cells.parse_callback), function::context_of(&r.callback), stack::FRAME_FUNCTION);
    stack::push(event);
    logic::push(r.match);
    stack::push(&rules);
    stack::push(&r.input);
    stack::push(g_rule_stack);
    function::push_rest_of_frame(&r.callback);
    interpreter::call_function(&r.callback, 0, words::cells.parse_callback, interpreter::CALL_PARSE);
    bool go_on = logic::truthy(stack::arguments());
    stack::unwind();
    stack::g_args.top = top;
    set_pos(pos());
    if (!go_on) throw CallbackStop{};
}

// ---- A run -----------------------------------------------------------------

Cell Engine::run(const Cell* input, const Cell* rules, int case_mode, int64_t limit, const Cell* callback) {
    gc::Roots roots;
    roots.add(&r.rules);
    roots.add(&r.input);
    roots.add(&r.element);
    roots.add(&r.pending_target);
    roots.add(&r.copied);
    roots.add(&r.paren_value);
    roots.add(&r.callback);
    r.rules = *rules;
    if (series::index_of(&r.rules) > cells_of(&r.rules)) series::put_index(&r.rules, cells_of(&r.rules));
    set_input(input);
    set_pos(int32_t(series::index_of(input)));
    r.case_mode = case_mode;
    r.limit = limit;
    cell::make(&r.element, TYPE_NONE);
    cell::make(&r.pending_target, TYPE_NONE);
    cell::make(&r.copied, TYPE_NONE);
    cell::make(&r.paren_value, TYPE_NONE);
    if (callback) {
        r.callback = *callback;
        r.tracing = true;
    } else {
        cell::make(&r.callback, TYPE_NONE);
    }
    update_direct();  // now that tracing is known

    RunGuard guard(r);
    r.reserved = none::push();
    r.base = cells_of(g_rule_stack);
    r.series_base = cells_of(g_series_stack);
    check_stacks();
    block::append_copy(g_series_stack, &r.input);
    try {
        return process_states();
    } catch (const CallbackStop&) {
        Cell result;
        logic::make_at(&result, r.match);
        return result;
    }
}

// ---- The native's entry ------------------------------------------------------

Cell process(const Cell* input, const Cell* rules, int case_mode, int64_t limit, const Cell* callback) {
    Engine engine;
    return engine.run(input, rules, case_mode, limit, callback);
}

void run(const Cell* input, const Cell* rules, bool case_, const Cell* part, const Cell* callback, Cell* result) {
    if (!input_type_q(cell::type(input))) error::fire(err::script::invalid_arg, input);
    if (cell::type(rules) != TYPE_BLOCK) error::fire(err::script::invalid_arg, rules);
    if (callback && cell::type(callback) != TYPE_FUNCTION) error::fire(err::script::invalid_arg, callback);
    int64_t limit = -1;
    if (part) {
        uint32_t t = cell::type(part);
        if (t == TYPE_INTEGER) {
            limit = int64_t(int32_t(series::index_of(input))) + int64_t(integer::get(part));
        } else if (t == cell::type(input) && series::node_of(part) == series::node_of(input)) {
            limit = int64_t(series::index_of(part));
        } else {
            series::bad_refine_arg("part", part);
        }
        // A limit before the input's start leaves an empty range, as a
        // limit at its start does; -1 stays "no limit".
        if (limit < 0) limit = 0;
    }
    *result = process(input, rules, case_ ? CASE_EXACT : CASE_FOLD, limit, callback);
}

}  // namespace kov::parse
