// The parse engine's machine: its registers, frames and steps.
//
// One run is one `Engine`: a loop over thirteen states with a switch
// (parse-engine.cpp). No step recurses; entering a rule block or starting a
// command pushes a frame of three cells on `parse-rule-stack`:
//
//   block frame    none | triple (a, b, c) | the enclosing rules block
//   command frame  copy/set: the target word, else triple (min, max, round)
//                  | triple (a, b, c) | pair (command code, pick flag)
//
// Field a of cell 2 is the index, counted from the rules' own index, of the
// element that was entered (-1 for the outermost block) or of the keyword
// (or last count) of a command; b is the input position when the block was
// entered or the command's current round or search step began; c is the
// input length left from b at that moment. A command's cell 1 keeps, for
// `case`, the saved case mode in its max field and, for `collect into`, the
// units stored into the target so far in its min field.
//
// Invariants the steps keep:
// - A rule that fails leaves the input position where it began: a value
//   never moves it, a block goes back to its entry, a command to the start
//   of its current round. So backtracking never has to look further than
//   the frame on top.
// - Positions are indices, re-read and clamped to the tail after anything
//   that runs code (parens, the callback, typed edits, which may tell an
//   owner): code may shrink, replace or clear the input and the rules.
// - Frames are read from the work block by index every time, never held as
//   pointers: a nested run may grow the block and move it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/parse.h"
#include "runtime/cell.h"

namespace kov::parse {

// Command codes (cell 3, x, of a command frame).
enum Code : int32_t {
    CMD_REPEAT = -1, CMD_TO = -2, CMD_THRU = -3, CMD_COPY = -4, CMD_SET = -5, CMD_NOT = -6, CMD_INTO = -7,
    CMD_REMOVE = -9, CMD_WHILE = -11, CMD_COLLECT = -12, CMD_KEEP = -13, CMD_KEEP_PAREN = -14, CMD_AHEAD = -16,
    CMD_CHANGE = -17, CMD_CHANGE_ONLY = -18, CMD_CASE = -19,
};

enum class State : uint8_t {
    enter_block, leave_block, push_command, next_rule, take_element, match_value, after_match,
    fail, command_argument, keyword, finish_command, finish, done,
};

// What the current input holds: it decides how values match.
enum class Kind : uint8_t { text, bytes, cells };

// The keywords, recognised by canonical symbol when written directly in
// the rules.
enum class Keyword : uint8_t {
    none_, bar, skip, end, none, fail, any, some, opt, while_, to, thru, ahead, not_, copy, set, if_, quote,
    case_, into, remove, insert, change, collect, keep, break_, reject,
    // Words that are keywords only in their own places.
    only, pick, after,
};

// What the engine knows of a symbol, by symbol id: its canonical id
// shifted up by 8 bits, the keyword plus one in the low byte; 0 for a
// symbol not looked up yet. A symbol's canonical id never changes once it
// is interned, so an entry stays true; `init` clears the table.
extern std::vector<uint32_t> g_keyword_by_symbol;
// The table's cells and size as read on every look-up: one load each, kept
// equal to the vector's by every change of it.
extern const uint32_t* g_keyword_entries;
extern uint32_t g_keyword_entry_count;
Keyword keyword_of_symbol(uint32_t symbol);  // looks the canonical symbol up and fills the entry
uint32_t canonical_of_symbol(uint32_t symbol);  // the same, answering the canonical id
extern uint32_t g_bar_symbol;  // the symbol of `|`, set by `init`

// Which keyword the word is, by its canonical symbol.
inline Keyword keyword_of(const Cell* word) {
    uint32_t s = word::symbol_of(word);
    if (s < g_keyword_entry_count && g_keyword_entries[s]) [[likely]] {
        return Keyword((g_keyword_entries[s] & 0xFF) - 1);
    }
    return keyword_of_symbol(s);
}

// The canonical id of a symbol (the id its case variants share).
inline uint32_t canonical_of(uint32_t s) {
    if (s < g_keyword_entry_count && g_keyword_entries[s]) [[likely]] return g_keyword_entries[s] >> 8;
    return canonical_of_symbol(s);
}

// Whether a rule element is the word `|`. The keyword is found by the
// canonical symbol, and `|` has no case variants: its symbol is the only
// one whose keyword is bar, so the scans for alternatives compare it alone.
inline bool bar_q(const Cell* e) { return cell::type(e) == TYPE_WORD && word::symbol_of(e) == g_bar_symbol; }

// The cells of frames, made in place (the datatypes' makers are calls).
inline void triple_at(Cell* c, int32_t a, int32_t b, int32_t c3) {
    cell::make(c, TYPE_TRIPLE, uint32_t(a), uint32_t(b), uint32_t(c3));
}
inline void pair_at(Cell* c, int32_t x, int32_t y) { cell::make(c, TYPE_PAIR, 0, uint32_t(x), uint32_t(y)); }

// The rule stack's work block (a root cell: its buffer moves, the cell
// does not).
extern Cell* g_rule_stack;
extern Cell* g_series_stack;
inline Cell* rule_stack_cells() { return block::cell_at(g_rule_stack, 0); }
// The cells of a block's buffer: a block's unit is a cell, so no shift is read.
inline uint32_t cells_in(const Cell* blk) { return series::buffer(blk)->used() / uint32_t(sizeof(Cell)); }

// The registers of one run.
struct Registers {
    Cell rules;            // the rules block being run
    int32_t rule_pos = 0;  // index into its buffer; the rules' index - 1 before its first element
    Cell input;            // the series being parsed; its index is the position
    Kind kind = Kind::text;
    Cell element;          // the element being taken
    bool element_from_word = false;  // element is a word's value, not a rule element
    bool element_literal = false;    // a word's value that is itself a word: matched as it stands
    bool element_at_tail = false;    // a command found no argument
    bool match = true;
    bool end = false;      // position at the tail, or at or beyond the limit
    // Set by a keyword before its command frame is pushed.
    int32_t pending_code = 0, pending_min = 0, pending_max = 0, pending_pick = 0;
    int32_t pending_at = 0;  // the keyword's (or last count's) index in the rules
    Cell pending_target;   // copy, set: the target word
    int case_mode = CASE_FOLD;
    int64_t limit = -1;    // absolute index into the run's own input; -1 for none
    int32_t into_depth = 0;  // series entered by `into`; the limit holds at 0
    int32_t break_frame = -1;  // the repetition a break or reject stops (rule-stack index)
    bool left_by_break = false;  // the block just left was ended by break or reject
    bool completed = false;      // the block just left ran up to its tail
    int32_t collect_depth = 0;
    bool collect_result = false;
    bool argument_flag = false;  // a word is being taken as a command's argument
    bool nested = false;         // started while another run was active
    Cell copied;                 // the value the last `copy` set ...
    int32_t copied_for = -1;     // ... and the frame it was directly nested in
    Cell paren_value;            // the value of `keep (paren)`
    Cell callback;               // none without /trace
    bool tracing = false;
    Cell* reserved = nullptr;    // the run's argument-stack cell; collected blocks lie above it
    uint32_t base = 0;           // rule-stack index of the outermost frame
    uint32_t series_base = 0;    // series-stack index of the run's input
};

class Engine {
public:
    Registers r;

    Cell run(const Cell* input, const Cell* rules, int case_mode, int64_t limit, const Cell* callback);

    // ---- Input (parse-engine.cpp) -----------------------------------------
    int64_t pos() const { return int32_t(series::index_of(&r.input)); }
    int64_t tail() const { return series::buffer_length(&r.input); }
    int64_t remaining() const {
        int64_t n = tail() - pos();
        return n > 0 ? n : 0;
    }
    bool limit_holds() const { return r.limit >= 0 && r.into_depth == 0; }
    // The end: the tail, or the limit while the run's own input is current.
    int64_t end_index() const {
        int64_t t = tail();
        return limit_holds() && r.limit < t ? r.limit : t;
    }
    // Clamped to 0 .. tail.
    void set_pos(int64_t p) {
        int64_t t = tail();
        series::put_index(&r.input, uint32_t(p < 0 ? 0 : p > t ? t : p));
    }
    bool at_end() const { return pos() >= end_index(); }
    void refresh_end() { r.end = at_end(); }
    // set_pos then refresh_end, reading the tail once.
    void move_to(int64_t p) {
        int64_t t = tail();
        series::put_index(&r.input, uint32_t(p < 0 ? 0 : p > t ? t : p));
        r.end = pos() >= (limit_holds() && r.limit < t ? r.limit : t);
    }
    void set_input(const Cell* series);

    // ---- Rules ------------------------------------------------------------
    int64_t rules_tail() const { return cells_in(&r.rules); }
    // The rule element at an index of the rules' buffer; false outside them.
    bool rule_at(int64_t index, Cell* out) const { return rule_at(index, rules_tail(), out); }
    // The same with the rules' tail already read.
    bool rule_at(int64_t index, int64_t rules_end, Cell* out) const {
        if (index < int64_t(series::index_of(&r.rules)) || index >= rules_end) return false;
        *out = *block::cell_at(&r.rules, uint32_t(index));
        return true;
    }
    Cell keyword_cell(uint32_t frame) const;       // the element a command frame started at

    // ---- Frames and work blocks (parse-stacks.cpp) ------------------------
    Cell* frame_cell(uint32_t frame, int n) const { return rule_stack_cells() + frame + uint32_t(n - 1); }
    uint32_t top_frame() const { return cells_in(g_rule_stack) - 3; }
    // A command frame's cell 3 is a pair, a block frame's the enclosing rules.
    // The top frame's cell 3 is the work block's last cell: one buffer read.
    bool command_on_top() const {
        const Cell* last = reinterpret_cast<const Cell*>(series::buffer(g_rule_stack)->tail_ptr()) - 1;
        return cell::type(last) == TYPE_PAIR;
    }
    // Raises `parse-stack` when either work block has grown past its limit.
    void check_stacks() {
        if (cells_in(g_rule_stack) > kStackLimit || cells_in(g_series_stack) > kStackLimit) {
            stack_error();
        }
    }
    [[noreturn]] static void stack_error();
    // Whether a `|` follows in the block from `from` up to `tail`.
    static bool alternative_from(const Cell* blk, int64_t from, int64_t tail) {
        const Cell* cells = from < tail ? block::cell_at(blk, 0) : nullptr;  // no code runs in the scan
        for (int64_t i = from; i < tail; i++) {
            const Cell* e = cells + i;
            if (bar_q(e)) return true;
        }
        return false;
    }
    // Enters the rule block `rules` at its rule after `at`, with the frame
    // that leaving it restores: the rule position and the input's start
    // and length where it began.
    void enter_rules_at(const Cell& rules, int64_t at, int64_t start, int64_t left) {
        Cell c1, c2;
        cell::make(&c1, TYPE_NONE);
        triple_at(&c2, r.rule_pos - int32_t(series::index_of(&r.rules)), int32_t(start), int32_t(left));
        push_frame(&c1, &c2, &r.rules);
        r.rules = rules;
        r.rule_pos = int32_t(at + 1);
    }
    // Inline: a frame is pushed and dropped on most rule steps.
    void push_frame(const Cell* c1, const Cell* c2, const Cell* c3) {
        Cell frame[3] = {*c1, *c2, *c3};  // the block may move while it grows
        SeriesBuffer* b = series::buffer(g_rule_stack);
        uint8_t* at;
        if (uint64_t(b->tail) + sizeof frame <= b->capacity) {
            at = b->tail_ptr();
            b->tail += uint32_t(sizeof frame);
        } else {
            at = series::reserve_tail(b, sizeof frame);
        }
        std::memcpy(at, frame, sizeof frame);
    }
    void drop_frame() { series::buffer(g_rule_stack)->tail -= 3 * sizeof(Cell); }
    void push_series(const Cell* series);
    void pop_series();
    int32_t frame_code(uint32_t frame) const {
        const Cell* c = frame_cell(frame, 3);
        return cell::type(c) == TYPE_PAIR ? pair::x(c) : 0;
    }

    // ---- Code (parse-stacks.cpp) ------------------------------------------
    // Evaluates a paren; answers its value.
    Cell eval_paren(const Cell* paren);
    // Runs the trace callback when tracing; a false answer stops the run.
    void fire(const Cell* event) {
        if (r.tracing) fire_event(event);
    }
    void fire_event(const Cell* event);

    // ---- Matching (parse-match.cpp) ---------------------------------------
    // Units matched at the position by a value, or -1.
    int64_t match_at(int64_t at, const Cell* value);
    bool compare_value(const Cell* element, const Cell* value) const;
    // compare_value of a cell of block input. A word of the input against a
    // word or lit-word of the rules, the commonest match of a block
    // dialect, is answered here: what word::compare answers for these types
    // under the ops compare_value passes (the same symbol, or without case
    // the same canonical id), without the action's dispatch and with the
    // canonical ids the engine keeps.
    bool cell_matches(const Cell* element, const Cell* value) const {
        uint32_t vt = cell::type(value);
        if (fast_ && cell::type(element) == TYPE_WORD && (vt == TYPE_LIT_WORD || vt == TYPE_WORD)) {
            if (word::symbol_of(element) == word::symbol_of(value)) return true;
            return r.case_mode != CASE_EXACT &&
                   canonical_of(word::symbol_of(element)) == canonical_of(word::symbol_of(value));
        }
        return compare_value(element, value);
    }
    // Matches a datatype or typeset at the position; answers units consumed or -1.
    int64_t match_type(const Cell* types);
    // `to`/`thru` of a simple value: on a match `match_start` holds where
    // the match starts and the position is after the match.
    bool search(const Cell* value, int64_t* match_start);
    // The same for a char in text input.
    bool search_char(uint32_t cp, int64_t* match_start);
    // Greedy repetition of a simple value; answers the match.
    bool repeat_value(const Cell* value, int32_t min, int32_t max);
    // repeat_value for every value but a bitset over one-byte text.
    [[gnu::noinline]] bool repeat_general(const Cell* value, int32_t min, int32_t max);

    // ---- Captures and edits (parse-capture.cpp) ---------------------------
    State step_copy_set(Code code, const Cell* keyword);
    // The direct path of `copy word to|thru value` (and of the
    // repetitions): `rule` follows the word, `value` follows the rule; false
    // when they are not of that shape.
    bool copy_direct(const Cell* rule, Cell value, State* next);
    // Whether the rule after a copy's word, with the element after it in
    // `value`, is one copy_direct takes: its keyword, and in `value` the
    // value it takes (a word's value when `from_word`).
    bool copy_rule_q(const Cell* rule, Keyword* k, Cell* value, bool* from_word) const;
    // `to`, `thru`, `some`, `any` or `opt` of a simple value, run from the
    // position as the direct paths run it: whether it matched.
    bool direct_rule(Keyword k, const Cell* value);
    bool set_direct(Cell argument, State* next);
    State copy_made(Keyword k, const Cell* value, bool from_word, bool matched, int64_t start, int64_t left);
    State enter_copy(int64_t at, int64_t t);
    State step_collect(const Cell* keyword);
    State step_keep(const Cell* keyword);
    State step_remove(const Cell* keyword);
    State step_insert(const Cell* keyword);
    State step_change(const Cell* keyword);
    void finish_capture(int32_t code, uint32_t frame);
    // The value an `insert` or `change` writes, from its rule element.
    Cell edit_value(const Cell* element);
    // Whether the rule element at `at` is the word `only` (the edits'
    // option); when it is, `at` steps past it. `next` receives the element.
    bool take_only(int64_t* at, Cell* next);
    // A word or get-word whose value is the input series itself: its index.
    bool mark_of(const Cell* element, int64_t* index);
    // The typed edits of the input, with the series stack hidden.
    void remove_range(int64_t start, int64_t count);
    // The collect target on top of the argument stack, resolved.
    struct Target {
        Cell* slot;     // the stack cell: a block, or the marker word
        Cell series;    // the block, or the series the marker word refers to
        bool marker;    // into/after
        bool after;
        int32_t frame;  // the collect's frame, whose cell 1 counts the units stored into
    };
    Target target_on_top(int64_t from = -1) const;  // the innermost collect at or below `from`
    void store_into(Target& t, const Cell* value, int part, bool only);
    // Stores kept values into the collect target on top of the argument stack.
    void keep_value(const Cell* value, bool spread);
    bool keep_range(int64_t start, int64_t count);

private:
    Cell process_states();
    // The step after a rule matched or failed: the command on top goes on,
    // else the next rule or the failure's alternative.
    State after_match() const {
        return command_on_top() ? State::finish_command : r.match ? State::next_rule : State::fail;
    }
    State take_element();
    State keyword();
    State command_argument();
    State finish_command();
    State leave_block();
    State fail();
    State counts();
    State match_datatype();
    State match_cell();
    bool scan_tries(const Cell** word) const;
    [[gnu::noinline]] State try_alternatives(int64_t bar, int64_t t);
    // A first rule fail may try in its scan: what take_element sends to
    // match_value, of the types whose match runs no code (their bits in
    // `scan_types_`, none under tracing or with the fast paths off).
    bool tried_in_scan(const Cell* rule) const {
        uint32_t t = cell::type(rule);
        return t < 64 && (scan_types_ >> t & 1) != 0;
    }
    State paren_step();
    State break_step(bool is_break);
    State enter_direct();
    // Whether the direct paths may run: fast paths on, no tracing, text or
    // binary input (kept in `direct_` by set_input and run).
    bool direct_q() const { return direct_; }
    // Whether the engine's short cuts that need no other condition may run:
    // the walker's fast paths are on (kept in `fast_` by update_direct).
    bool fast_q() const { return fast_; }
    void update_direct();
    // A char, bitset or text, written as such or the value of a plain word
    // (`value` becomes that value): what the direct paths take.
    bool simple_value(Cell* value, bool* from_word) const;
    // The next rule as such a value.
    bool simple_argument(Cell* value, bool* from_word) const;
    // `to` or `thru` of a simple value from the position: whether it
    // matched (past a limit a search that found nothing counts as one),
    // the position after the match, or at its start for `to`.
    bool search_simple(Keyword k, const Cell* value);
    void direct_command(int32_t code, int32_t min, int32_t max, const Cell* argument, bool from_word);
    State repeat_direct(int32_t min, int32_t max, const Cell* value, bool from_word);
    State skip_direct(int32_t min, int32_t max, const Cell* skip);
    State search_direct(Keyword k, const Cell* value, bool from_word);
    State remove_command(uint32_t frame);
    bool new_block_ = false;
    bool direct_ = false;
    bool fast_ = false;
    uint64_t scan_types_ = 0;
};

// Hides the series-stack cells of the running parse from any run that code
// started now may begin (a paren, the callback, an owner told of an edit).
class HiddenSeries {
public:
    HiddenSeries();
    ~HiddenSeries();
    HiddenSeries(const HiddenSeries&) = delete;
    HiddenSeries& operator=(const HiddenSeries&) = delete;

private:
    uint32_t index_;
};

// A series value of the given kind.
bool any_block_q(uint32_t type);
bool input_type_q(uint32_t type);
Kind kind_of(uint32_t type);

// A word's value for the engine: an unresolved word counts as unset.
inline Cell word_value(const Cell* word) {
    Cell w = *word;
    cell::set_type(&w, TYPE_WORD);
    if (word::index_of(&w) == word::kUnresolved) {
        Cell unset;
        return *cell::make(&unset, TYPE_UNSET);
    }
    return *word::get_value(&w);
}

}  // namespace kov::parse
