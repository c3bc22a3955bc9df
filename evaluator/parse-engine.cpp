// The parse engine's state machine: one loop, one switch, no recursion.
#include "evaluator/parse-engine.h"

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/triple.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/words.h"

namespace kov::parse {

namespace {

[[noreturn]] void rule_error(const Cell* offending) { error::fire(err::script::parse_rule, offending); }
[[noreturn]] void end_error(const Cell* keyword) { error::fire(err::script::parse_end, keyword); }

bool repetition_q(int32_t code) { return code == CMD_REPEAT || code == CMD_WHILE; }

}  // namespace

// ---- Kinds of series -------------------------------------------------------

bool any_block_q(uint32_t type) { return series::is_block_like(type); }

bool input_type_q(uint32_t type) {
    return any_block_q(type) || string::any_string(type) || type == TYPE_BINARY;
}

Kind kind_of(uint32_t type) {
    if (type == TYPE_BINARY) return Kind::bytes;
    return any_block_q(type) ? Kind::cells : Kind::text;
}

// ---- Input and rules ---------------------------------------------------------


void Engine::set_input(const Cell* series) {
    r.input = *series;
    // Marks and copies take the input's cell: no line break of its own.
    cell::clear_new_line(&r.input);
    r.kind = kind_of(cell::type(series));
    update_direct();
}

void Engine::update_direct() {
    fast_ = interpreter::g_fast_paths;
    direct_ = fast_ && !r.tracing && r.kind != Kind::cells;
    auto bit = [](uint32_t type) { return uint64_t(1) << type; };
    scan_types_ = 0;
    if (fast_ && !r.tracing && r.kind == Kind::cells) scan_types_ = bit(TYPE_LIT_WORD);
    if (direct_ && r.kind == Kind::text) scan_types_ = bit(TYPE_CHAR) | bit(TYPE_BITSET) | bit(TYPE_STRING);
}


Cell Engine::keyword_cell(uint32_t frame) const {
    Cell c;
    int64_t at = int64_t(series::index_of(&r.rules)) + triple::a(frame_cell(frame, 2));
    if (!rule_at(at, &c)) cell::make(&c, TYPE_NONE);
    return c;
}

// ---- The machine -------------------------------------------------------------

Cell Engine::process_states() {
    r.rule_pos = int32_t(series::index_of(&r.rules)) - 1;
    new_block_ = false;
    State state = State::enter_block;
    for (;;) {
        // A rule that never advances (`while [end]`) loops here for ever:
        // each step takes a Ctrl-C, as the evaluator's loops do.
        gc::interrupt_point();
        switch (state) {
            case State::enter_block: {
                check_stacks();
                Cell c1, c2;
                cell::make(&c1, TYPE_NONE);
                int32_t entered = new_block_ ? r.rule_pos - int32_t(series::index_of(&r.rules)) : -1;
                triple_at(&c2, entered, int32_t(pos()), int32_t(remaining()));
                push_frame(&c1, &c2, &r.rules);
                if (new_block_) {
                    r.rules = r.element;
                    int64_t t = rules_tail();
                    if (series::index_of(&r.rules) > t) series::put_index(&r.rules, uint32_t(t));
                    r.rule_pos = int32_t(series::index_of(&r.rules)) - 1;
                    new_block_ = false;
                }
                r.match = true;
                refresh_end();
                fire(words::cells.push);
                state = State::next_rule;
                break;
            }
            case State::leave_block: state = leave_block(); break;
            case State::push_command: {
                check_stacks();
                Cell c1, c2, c3;
                if (r.pending_code == CMD_COPY || r.pending_code == CMD_SET) c1 = r.pending_target;
                else triple_at(&c1, r.pending_min, r.pending_max, 1);
                int32_t keyword_at = r.pending_at - int32_t(series::index_of(&r.rules));
                triple_at(&c2, keyword_at, int32_t(pos()), int32_t(remaining()));
                pair_at(&c3, r.pending_code, r.pending_pick);
                push_frame(&c1, &c2, &c3);
                r.element_from_word = r.element_literal = false;
                r.element_at_tail = !rule_at(r.rule_pos + 1, &r.element);
                if (!r.element_at_tail) r.rule_pos++;
                fire(words::cells.push);
                state = State::command_argument;
                break;
            }
            case State::next_rule: {
                int64_t t = rules_tail();
                if (r.rule_pos < t) r.rule_pos++;
                if (r.rule_pos < t) fire(words::cells.fetch);
                // The callback may have edited the rules: their tail is read again.
                if (!(r.tracing ? rule_at(r.rule_pos, &r.element) : rule_at(r.rule_pos, t, &r.element))) {
                    state = command_on_top() ? State::finish_command : State::leave_block;
                    break;
                }
                r.element_from_word = r.element_literal = false;
                state = take_element();
                break;
            }
            case State::take_element: state = take_element(); break;
            case State::match_value: {
                if (r.kind == Kind::cells) {
                    state = match_cell();
                    break;
                }
                refresh_end();
                int64_t n = -1;
                if (!r.end) {
                    n = match_at(pos(), &r.element);
                } else if (r.kind == Kind::text) {
                    // At the end only an empty text matches.
                    uint32_t t = cell::type(&r.element);
                    if ((t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL) && string::at_tail(&r.element)) n = 0;
                }
                r.match = n >= 0;
                if (r.match) move_to(pos() + n);
                else refresh_end();
                fire(words::cells.match);
                state = after_match();
                break;
            }
            case State::after_match: state = after_match(); break;
            case State::fail: state = fail(); break;
            case State::command_argument: state = command_argument(); break;
            case State::keyword: state = keyword(); break;
            case State::finish_command: state = finish_command(); break;
            case State::finish: {
                // A block ended by `break` succeeded; otherwise it must have
                // run up to its tail.
                if (r.match && !(r.rule_pos >= rules_tail() || r.left_by_break)) r.match = false;
                if (r.match && end_index() > pos()) r.match = false;
                fire(words::cells.end);
                state = State::done;
                break;
            }
            case State::done: {
                Cell result;
                if (r.collect_result && stack::g_args.top > r.reserved + 1 &&
                    cell::type(r.reserved + 1) == TYPE_BLOCK) {
                    result = r.reserved[1];
                } else {
                    logic::make_at(&result, r.match);
                }
                return result;
            }
            default: sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
        }
    }
}

State Engine::leave_block() {
    uint32_t f = top_frame();
    if (f == r.base) {
        fire(words::cells.pop);
        return State::finish;
    }
    r.completed = r.rule_pos >= rules_tail() && !r.left_by_break;
    r.left_by_break = false;
    r.rule_pos = int32_t(series::index_of(&r.rules));
    fire(words::cells.pop);
    r.rules = *frame_cell(f, 3);
    r.rule_pos = int32_t(series::index_of(&r.rules)) + triple::a(frame_cell(f, 2));
    drop_frame();
    if (command_on_top()) return State::finish_command;
    return r.match ? State::next_rule : State::fail;
}

State Engine::fail() {
    move_to(triple::b(frame_cell(top_frame(), 2)));
    int64_t t = rules_tail();
    int64_t from = r.rule_pos + 1 > int64_t(series::index_of(&r.rules)) ? r.rule_pos + 1
                                                                       : int64_t(series::index_of(&r.rules));
    // No code runs in the scan: the buffer is read once.
    const Cell* cells = from < t ? block::cell_at(&r.rules, 0) : nullptr;
    for (int64_t i = from; i < t; i++) {
        const Cell* e = cells + i;
        if (bar_q(e)) {
            if (i + 1 < t && tried_in_scan(e + 1)) return try_alternatives(i, t);
            r.rule_pos = int32_t(i);
            r.match = true;
            return State::next_rule;
        }
    }
    r.match = false;
    return State::leave_block;
}

// The rest of fail's scan from the `|` at `bar`, whose alternative starts
// with a literal value: each such alternative is tried here as its first
// step would try it (a lit-word over the word of block input, a char,
// bitset or string over text); on a mismatch the scan goes on to the next
// alternative. Nothing runs code, so the rules' cells are read in place.
// Called last in fail, so that fail itself saves nothing for the call.
State Engine::try_alternatives(int64_t bar, int64_t t) {
    const Cell* word = nullptr;
    if (!scan_tries(&word)) {
        r.rule_pos = int32_t(bar);
        r.match = true;
        return State::next_rule;
    }
    const Cell* cells = block::cell_at(&r.rules, 0);
    // A lit-word matches the word of block input as cell_matches matches
    // them: the same symbol, or without /case the same canonical id, the
    // word's read once here.
    uint32_t symbol = word ? word::symbol_of(word) : 0;
    bool fold = word && r.case_mode != CASE_EXACT;
    uint32_t canonical = fold ? canonical_of(symbol) : 0;
    // Each alternative tried leaves its first rule as the element, as its
    // step would: the last one is written when the scan ends.
    const Cell* tried = &r.element;
    r.element_from_word = r.element_literal = false;
    for (int64_t i = bar; i < t; i++) {
        const Cell* e = cells + i;
        if (!bar_q(e)) continue;
        if (i + 1 >= t || !tried_in_scan(e + 1)) {
            r.element = *tried;
            r.rule_pos = int32_t(i);
            r.match = true;
            return State::next_rule;
        }
        tried = e + 1;
        int64_t n;
        if (word) {
            uint32_t s = word::symbol_of(e + 1);
            n = s == symbol || (fold && canonical_of(s) == canonical) ? 1 : -1;
        } else {
            n = match_at(pos(), e + 1);
        }
        if (n < 0) {
            i++;
            continue;
        }
        r.element = *tried;
        r.rule_pos = int32_t(i + 1);
        r.match = true;
        move_to(pos() + n);
        return after_match();
    }
    r.element = *tried;
    r.match = false;
    return State::leave_block;
}

// Whether fail tries the alternatives' first rules in its scan (the input
// kinds and modes it does are in tried_in_scan): over block input only
// where it holds a word (`word` gets it), over text only before the end
// (where an empty text would match).
bool Engine::scan_tries(const Cell** word) const {
    if (r.kind == Kind::text) return !r.end;
    SeriesBuffer* b = series::buffer(&r.input);
    int64_t t = int64_t(b->used() / sizeof(Cell)), at = pos();
    int64_t end = limit_holds() && r.limit < t ? r.limit : t;
    if (at >= end) return false;
    const Cell* e = reinterpret_cast<const Cell*>(b->head_ptr()) + at;
    if (cell::type(e) != TYPE_WORD) return false;
    *word = e;
    return true;
}

State Engine::take_element() {
    switch (cell::type(&r.element)) {
        case TYPE_BLOCK:
            new_block_ = true;
            return direct_q() ? enter_direct() : State::enter_block;
        case TYPE_WORD:
            if (r.element_from_word) rule_error(&r.element);
            return keyword();
        case TYPE_SET_WORD: {
            Cell w = r.element, at = r.input;
            cell::set_type(&w, TYPE_WORD);
            word::set_value(&w, &at);
            r.match = true;
            return after_match();
        }
        case TYPE_GET_WORD: {
            Cell v = word_value(&r.element);
            bool same = series::node_of(&v) == series::node_of(&r.input);
            if (cell::type(&v) != cell::type(&r.input) || !same) {
                error::fire(err::script::parse_invalid_ref, &r.element);
            }
            set_pos(int32_t(series::index_of(&v)));
            r.match = true;
            refresh_end();
            return after_match();
        }
        case TYPE_INTEGER: return counts();
        case TYPE_DATATYPE:
        case TYPE_TYPESET: return match_datatype();
        case TYPE_PAREN: return paren_step();
        case TYPE_PATH: rule_error(&r.element);
        default: return r.kind == Kind::cells ? match_cell() : State::match_value;
    }
}

State Engine::keyword() {
    Cell w = r.element;
    bool argument = r.argument_flag;
    r.argument_flag = false;
    Keyword k = keyword_of(&w);
    Cell next;
    switch (k) {
        case Keyword::none_:
        case Keyword::only:
        case Keyword::pick:
        case Keyword::after: {
            Cell v = word_value(&w);
            if (cell::type(&v) == TYPE_UNSET) rule_error(&w);
            r.element = v;
            r.element_from_word = true;
            if (!argument) return take_element();
            r.element_literal = cell::type(&v) == TYPE_WORD;
            return State::command_argument;
        }
        case Keyword::bar:
            r.rule_pos = int32_t(rules_tail());
            return command_on_top() ? State::finish_command : State::leave_block;
        case Keyword::skip:
            refresh_end();
            r.match = !r.end;
            fire(words::cells.match);
            if (r.match) move_to(pos() + 1);
            return after_match();
        case Keyword::end:
            refresh_end();
            r.match = r.end;
            fire(words::cells.match);
            return after_match();
        case Keyword::none:
        case Keyword::fail:
            r.match = k == Keyword::none;
            fire(words::cells.match);
            return after_match();
        case Keyword::any:
        case Keyword::some:
        case Keyword::opt:
        case Keyword::while_:
            if (k != Keyword::while_ && direct_q()) {
                bool from_word = false;
                if (simple_argument(&next, &from_word)) {
                    return repeat_direct(k == Keyword::some ? 1 : 0, k == Keyword::opt ? 1 : -1, &next, from_word);
                }
            }
            r.pending_min = k == Keyword::some ? 1 : 0;
            r.pending_max = k == Keyword::opt ? 1 : -1;
            r.pending_code = k == Keyword::while_ ? CMD_WHILE : CMD_REPEAT;
            r.pending_pick = 0;
            r.pending_at = r.rule_pos;
            return State::push_command;
        case Keyword::to:
        case Keyword::thru:
            if (rule_at(r.rule_pos + 1, &next) && cell::type(&next) == TYPE_WORD && keyword_of(&next) == Keyword::end) {
                r.rule_pos++;
                r.match = true;
                if (end_index() > pos()) set_pos(end_index());
                r.end = true;
                fire(words::cells.match);
                return after_match();
            }
            if (direct_q()) {
                bool from_word = false;
                if (simple_argument(&next, &from_word)) return search_direct(k, &next, from_word);
            }
            r.pending_code = k == Keyword::to ? CMD_TO : CMD_THRU;
            r.pending_at = r.rule_pos;
            r.pending_pick = 0;
            r.pending_min = r.pending_max = 0;
            return State::push_command;
        case Keyword::ahead:
        case Keyword::not_:
            r.pending_code = k == Keyword::ahead ? CMD_AHEAD : CMD_NOT;
            r.pending_at = r.rule_pos;
            r.pending_pick = r.pending_min = r.pending_max = 0;
            return State::push_command;
        case Keyword::into: {
            if (r.kind != Kind::cells) error::fire(err::script::parse_block, &r.input);
            bool usable = rule_at(r.rule_pos + 1, &next);
            if (usable && cell::type(&next) == TYPE_WORD) {
                Cell v = word_value(&next);
                usable = keyword_of(&next) == Keyword::none_ && cell::type(&v) == TYPE_BLOCK;
            } else if (usable) {
                usable = cell::type(&next) == TYPE_BLOCK;
            }
            if (!usable) end_error(&w);
            refresh_end();
            if (r.end) {
                r.rule_pos++;
                r.match = false;
                return after_match();
            }
            Cell element = *block::cell_at(&r.input, uint32_t(pos()));
            uint32_t t = cell::type(&element);
            if (!any_block_q(t) && !string::any_string(t) && t != TYPE_BINARY) {
                r.rule_pos++;
                r.match = false;
                fire(words::cells.match);
                return after_match();
            }
            if (series::index_of(&element) > series::buffer_length(&element)) {
                series::put_index(&element, series::buffer_length(&element));
            }
            r.pending_at = r.rule_pos;
            push_series(&element);
            r.pending_code = CMD_INTO;
            r.pending_pick = r.pending_min = r.pending_max = 0;
            return State::push_command;
        }
        case Keyword::case_: {
            if (!rule_at(r.rule_pos + 1, &next) || cell::type(&next) != TYPE_WORD) end_error(&w);
            Cell v = word_value(&next);
            r.pending_at = r.rule_pos;
            r.pending_min = 0;
            r.pending_max = r.case_mode;
            r.pending_pick = 0;
            r.pending_code = CMD_CASE;
            r.case_mode = logic::truthy(&v) ? CASE_EXACT : CASE_FOLD;
            r.rule_pos++;
            return State::push_command;
        }
        case Keyword::if_: {
            if (!rule_at(r.rule_pos + 1, &next) || cell::type(&next) != TYPE_PAREN) end_error(&w);
            r.rule_pos++;
            Cell v = eval_paren(&next);
            r.match = logic::truthy(&v);
            refresh_end();
            fire(words::cells.match);
            return after_match();
        }
        case Keyword::quote:
            if (!rule_at(r.rule_pos + 1, &next)) end_error(&w);
            r.rule_pos++;
            r.element = next;
            return State::match_value;
        case Keyword::copy: return step_copy_set(CMD_COPY, &w);
        case Keyword::set: return step_copy_set(CMD_SET, &w);
        case Keyword::collect: return step_collect(&w);
        case Keyword::keep: return step_keep(&w);
        case Keyword::remove: return step_remove(&w);
        case Keyword::insert: return step_insert(&w);
        case Keyword::change: return step_change(&w);
        case Keyword::break_: return break_step(true);
        case Keyword::reject: return break_step(false);
    }
    sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
}

State Engine::command_argument() {
    uint32_t f = top_frame();
    int32_t code = frame_code(f);
    if (r.element_at_tail) {
        Cell k = keyword_cell(f);
        end_error(&k);
    }
    uint32_t t = cell::type(&r.element);
    bool simple = r.element_literal;
    if (!simple) {
        switch (t) {
            case TYPE_BLOCK:
                new_block_ = true;
                return direct_q() ? enter_direct() : State::enter_block;
            case TYPE_WORD:
                r.argument_flag = code != CMD_COLLECT && code != CMD_KEEP && code != CMD_KEEP_PAREN;
                return State::keyword;
            case TYPE_PAREN:
                if (code == CMD_KEEP_PAREN) {
                    Cell paren = r.element;
                    r.paren_value = eval_paren(&paren);
                    fire(words::cells.paren);
                    r.match = true;
                    refresh_end();
                    return after_match();
                }
                return State::take_element;
            case TYPE_INTEGER: case TYPE_DATATYPE: case TYPE_TYPESET: case TYPE_SET_WORD: case TYPE_GET_WORD:
            case TYPE_PATH:
                return State::take_element;
            default: simple = true;
        }
    }
    if (code == CMD_TO || code == CMD_THRU) {
        Cell value = r.element;
        int64_t match_start = 0;
        bool found = search(&value, &match_start);
        if (found) triple::set_b(frame_cell(top_frame(), 2), int32_t(match_start));
        // Past a limit, a search that found nothing still counts as a match.
        if (!found && limit_holds() && pos() > r.limit) found = true;
        r.match = found;
        fire(words::cells.match);
        if (found && code == CMD_TO) set_pos(triple::b(frame_cell(top_frame(), 2)));
        return remove_command(top_frame());
    }
    if (repetition_q(code)) {
        Cell value = r.element;
        const Cell* c1 = frame_cell(f, 1);
        int32_t min = triple::a(c1), max = triple::b(c1);
        bool matched = repeat_value(&value, min, max);
        r.match = matched || min == 0;
        fire(words::cells.match);
        return remove_command(top_frame());
    }
    return r.element_literal ? State::match_value : State::take_element;
}

// ---- Direct repetitions and searches ---------------------------------------
//
// A fast path: `any`, `some`, `opt`, `to` and `thru` whose argument is a
// char, bitset or text (written as such, or the value of a plain word) on
// text or binary input run their tight loop at once, without the command
// frame the general path pushes and pops around it. Nothing can observe
// that frame here: no code runs between the push and the pop (no callback:
// the path is off under tracing), and the stack's size is checked as the
// push would check it. The registers are left as the general path leaves
// them. Off with the walker's fast paths.


bool Engine::simple_value(Cell* value, bool* from_word) const {
    *from_word = false;
    if (cell::type(value) == TYPE_WORD) {
        if (keyword_of(value) != Keyword::none_) return false;
        *value = word_value(value);
        *from_word = true;
    }
    uint32_t t = cell::type(value);
    return t == TYPE_CHAR || t == TYPE_BITSET || string::any_string(t);
}

bool Engine::simple_argument(Cell* value, bool* from_word) const {
    return rule_at(r.rule_pos + 1, value) && simple_value(value, from_word);
}

bool Engine::search_simple(Keyword k, const Cell* value) {
    int64_t match_start = pos();
    bool found;
    if (r.kind == Kind::text && cell::type(value) == TYPE_CHAR) {
        found = search_char(char_::get(value), &match_start);
    } else {
        Cell v = *value;
        found = search(&v, &match_start);
    }
    // Past a limit, a search that found nothing still counts as a match.
    if (!found && limit_holds() && pos() > r.limit) found = true;
    if (found && k == Keyword::to) set_pos(match_start);
    return found;
}

// What the general path leaves in the registers for a command whose
// argument follows its keyword (or count): the command's pending fields,
// the rule position on the argument, the argument as the element.
void Engine::direct_command(int32_t code, int32_t min, int32_t max, const Cell* argument, bool from_word) {
    check_stacks();
    r.pending_code = code;
    r.pending_min = min;
    r.pending_max = max;
    r.pending_pick = 0;
    r.pending_at = r.rule_pos;
    r.rule_pos++;
    r.element = *argument;
    r.element_from_word = from_word;
    r.element_literal = r.element_at_tail = false;
}

State Engine::repeat_direct(int32_t min, int32_t max, const Cell* value, bool from_word) {
    direct_command(CMD_REPEAT, min, max, value, from_word);
    Cell v = *value;
    bool matched = repeat_value(&v, min, max);
    r.match = matched || min == 0;
    r.copied_for = -1;
    refresh_end();
    return after_match();
}

// `n skip` and `n m skip`: as many elements as the count allows and the
// input holds, at most m, and a match when there were at least n.
State Engine::skip_direct(int32_t min, int32_t max, const Cell* skip) {
    direct_command(CMD_REPEAT, min, max, skip, false);
    int64_t left = end_index() - pos();
    int64_t rounds = left < 0 ? 0 : left < max ? left : max;
    set_pos(pos() + rounds);
    r.match = rounds >= min;
    r.copied_for = -1;
    refresh_end();
    return after_match();
}

State Engine::search_direct(Keyword k, const Cell* value, bool from_word) {
    direct_command(k == Keyword::to ? CMD_TO : CMD_THRU, 0, 0, value, from_word);
    r.match = search_simple(k, value);
    r.copied_for = -1;
    refresh_end();
    return after_match();
}

// A block whose first rule is `some`, `to` or `thru` of a simple value
// runs that rule as it is entered. When the rule fails and no alternative
// follows it in the block, the block fails with no frame pushed; else the
// block's frame is pushed as entering it at the old position would, and
// the rules go on after the first rule. The registers are left as the
// general path's steps leave them.
State Engine::enter_direct() {
    const Cell* blk = &r.element;
    int64_t t = cells_in(blk);
    int64_t index = series::index_of(blk);
    int64_t at = index > t ? t : index;
    if (at + 1 >= t) return State::enter_block;
    const Cell* first = block::cell_at(blk, uint32_t(at));
    if (cell::type(first) != TYPE_WORD) return State::enter_block;
    Keyword k = keyword_of(first);
    if (k == Keyword::copy) return enter_copy(at, t);
    if (k != Keyword::some && k != Keyword::to && k != Keyword::thru) return State::enter_block;
    Cell value = *block::cell_at(blk, uint32_t(at + 1));
    bool from_word;
    if (!simple_value(&value, &from_word)) return State::enter_block;
    // The checks of the block's frame and of the rule's, one frame above it.
    if (cells_in(g_rule_stack) + 3 > kStackLimit || cells_in(g_series_stack) > kStackLimit) {
        stack_error();
    }
    Cell rules = *blk;
    series::put_index(&rules, uint32_t(at));
    int64_t start = pos(), left = remaining();
    bool matched;
    if (k == Keyword::some) {
        Cell v = value;
        matched = repeat_value(&v, 1, -1);
        r.pending_min = 1;
        r.pending_max = -1;
        r.pending_code = CMD_REPEAT;
    } else {
        matched = search_simple(k, &value);
        r.pending_min = r.pending_max = 0;
        r.pending_code = k == Keyword::to ? CMD_TO : CMD_THRU;
    }
    r.pending_pick = 0;
    r.pending_at = int32_t(at);
    r.element_from_word = from_word;
    r.element_literal = r.element_at_tail = false;
    r.copied_for = -1;
    new_block_ = false;
    // Whether an alternative follows matters only when the rule failed.
    bool alternative = !matched && alternative_from(blk, at + 2, t);
    if (!matched && !alternative) {
        // The block's failure, and leaving it.
        r.element = value;
        r.match = false;
        r.completed = r.left_by_break = false;
        move_to(start);
        return after_match();
    }
    enter_rules_at(rules, at, start, left);
    r.element = value;
    r.match = matched;
    refresh_end();
    return after_match();
}

State Engine::remove_command(uint32_t frame) {
    fire(words::cells.pop);
    int32_t code = frame_code(frame);
    drop_frame();
    // What a copy set is read only by the keep it was the direct argument
    // of, which finishes right after it.
    if (code != CMD_COPY) r.copied_for = -1;
    refresh_end();
    return after_match();
}

State Engine::finish_command() {
    uint32_t f = top_frame();
    int32_t code = frame_code(f);
    Cell* c2 = frame_cell(f, 2);
    int64_t start = triple::b(c2);
    switch (code) {
        case CMD_REPEAT:
        case CMD_WHILE: {
            Cell* c1 = frame_cell(f, 1);
            int32_t min = triple::a(c1), max = triple::b(c1), round = triple::c(c1);
            bool go_on = r.match && (max == -1 || round < max);
            // A round that neither moved nor shortened the input ends the
            // repetition (but not `while`): it would repeat for ever.
            if (code != CMD_WHILE && pos() == start && remaining() >= triple::c(c2)) go_on = false;
            if (r.break_frame == int32_t(f)) {
                go_on = false;
                r.break_frame = -1;
            }
            if (go_on) {
                triple::set_b(c2, int32_t(pos()));
                triple::set_c(c2, int32_t(remaining()));
                triple::set_c(c1, round + 1);
                r.rule_pos = int32_t(series::index_of(&r.rules)) + triple::a(c2);
                fire(words::cells.iterate);
                if (fast_ && !r.tracing) {
                    // A block as the argument is entered at once, as the
                    // next rule's step would enter it.
                    int64_t t = rules_tail(), next = r.rule_pos + 1;
                    const Cell* e = next < t ? block::cell_at(&r.rules, uint32_t(next)) : nullptr;
                    if (e && cell::type(e) == TYPE_BLOCK) {
                        r.rule_pos = int32_t(next);
                        r.element = *e;
                        r.element_from_word = r.element_literal = false;
                        new_block_ = true;
                        return direct_q() ? enter_direct() : State::enter_block;
                    }
                }
                return State::next_rule;
            }
            if (r.match) {
                r.match = round >= min;
            } else {
                r.match = round - 1 >= min || min == 0;
                set_pos(start);
            }
            break;
        }
        case CMD_TO:
        case CMD_THRU: {
            if (r.match) {
                if (code == CMD_TO) set_pos(start);
                break;
            }
            set_pos(start);
            int64_t next = start < tail() ? start + 1 : start;
            if (next == start || (limit_holds() && next > r.limit)) break;
            triple::set_b(c2, int32_t(next));
            set_pos(next);
            triple::set_c(c2, int32_t(remaining()));
            r.rule_pos = int32_t(series::index_of(&r.rules)) + triple::a(c2);
            r.match = true;
            fire(words::cells.pop);
            fire(words::cells.iterate);
            return State::next_rule;
        }
        case CMD_NOT:
            r.match = !r.match;
            set_pos(start);
            break;
        case CMD_AHEAD: set_pos(start); break;
        case CMD_CASE:
            r.case_mode = int(triple::b(frame_cell(f, 1)));
            if (!r.match) set_pos(start);
            break;
        case CMD_INTO: {
            refresh_end();
            if (!r.end) r.match = false;
            if (!r.completed) r.match = false;
            pop_series();
            if (r.match) set_pos(pos() + 1);
            break;
        }
        case CMD_COPY: case CMD_SET: case CMD_COLLECT: case CMD_KEEP: case CMD_KEEP_PAREN: case CMD_REMOVE:
        case CMD_CHANGE: case CMD_CHANGE_ONLY:
            finish_capture(code, f);
            break;
        default: sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    }
    return remove_command(f);
}

State Engine::counts() {
    Cell n = r.element;
    int32_t low = integer::get(&n);
    if (low < 0) error::fire(err::script::out_of_range, &n);
    int32_t high = low;
    Cell next, rule;
    int64_t at = r.rule_pos + 1;
    if (!rule_at(at, &next)) rule_error(&n);
    bool range = false;
    if (cell::type(&next) == TYPE_INTEGER) {
        high = integer::get(&next);
        range = true;
    } else if (cell::type(&next) == TYPE_WORD && keyword_of(&next) == Keyword::none_) {
        Cell v = word_value(&next);
        if (cell::type(&v) == TYPE_INTEGER) {
            high = integer::get(&v);
            range = true;
        }
    }
    if (range) {
        at++;
        if (!rule_at(at, &rule) || low > high) rule_error(&n);
        r.rule_pos++;
    }
    if (low == 0 && high == 0) {
        // Skipped unread: the position moves onto the rule.
        r.rule_pos = int32_t(at);
        r.match = true;
        return after_match();
    }
    if (direct_q()) {
        bool from_word = false;
        if (simple_argument(&next, &from_word)) return repeat_direct(low, high, &next, from_word);
        if (rule_at(r.rule_pos + 1, &next) && cell::type(&next) == TYPE_WORD && keyword_of(&next) == Keyword::skip)
            return skip_direct(low, high, &next);
    }
    r.pending_min = low;
    r.pending_max = high;
    r.pending_code = CMD_REPEAT;
    r.pending_pick = 0;
    r.pending_at = r.rule_pos;
    return State::push_command;
}

// A value matched at the position of block input: the step of
// match_value, the buffer read once (a comparison runs no code).
State Engine::match_cell() {
    SeriesBuffer* b = series::buffer(&r.input);
    int64_t t = int64_t(b->used() / sizeof(Cell)), at = pos();
    int64_t end = limit_holds() && r.limit < t ? r.limit : t;
    r.match = at < end && cell_matches(reinterpret_cast<const Cell*>(b->head_ptr()) + at, &r.element);
    if (r.match) move_to(at + 1);
    else r.end = at >= end;
    fire(words::cells.match);
    return after_match();
}

State Engine::match_datatype() {
    if (r.kind == Kind::text) error::fire(err::script::parse_unsupported);
    if (r.kind == Kind::cells && !r.tracing) {
        // The buffer read once: a type test runs no code.
        SeriesBuffer* b = series::buffer(&r.input);
        int64_t t = int64_t(b->used() / sizeof(Cell)), at = pos();
        int64_t end = limit_holds() && r.limit < t ? r.limit : t;
        const Cell* e = reinterpret_cast<const Cell*>(b->head_ptr()) + at;
        r.match = at < end && block::types_match(&r.element, cell::type(e));
        if (r.match) move_to(at + 1);
        else r.end = at >= end;
        return after_match();
    }
    refresh_end();
    Cell types = r.element;
    int64_t n = r.end ? -1 : match_type(&types);
    r.match = n >= 0;
    fire(words::cells.match);
    if (r.match) set_pos(pos() + n);
    refresh_end();
    return after_match();
}

State Engine::paren_step() {
    Cell paren = r.element;
    eval_paren(&paren);
    fire(words::cells.paren);
    // The code may have edited the rules: the position stays on an element.
    int64_t t = rules_tail();
    if (r.rule_pos >= t) r.rule_pos = int32_t(t - 1);
    move_to(pos());
    r.match = true;
    return after_match();
}

State Engine::break_step(bool is_break) {
    r.match = is_break;
    r.break_frame = -1;
    for (int64_t f = top_frame(); f >= int64_t(r.base); f -= 3) {
        if (repetition_q(frame_code(uint32_t(f)))) {
            r.break_frame = int32_t(f);
            break;
        }
    }
    fire(words::cells.match);
    if (command_on_top()) return State::finish_command;
    // `reject` leaves the block at its entry.
    if (!is_break) set_pos(triple::b(frame_cell(top_frame(), 2)));
    r.left_by_break = true;
    return State::leave_block;
}

}  // namespace kov::parse
