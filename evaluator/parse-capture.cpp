// The parse keywords that capture what the rules matched (`copy`, `set`,
// `collect`, `keep`) and those that edit the input (`insert`, `change`,
// `remove`): what each checks when it is met, and how its command finishes.
//
// Collect targets live on the argument stack above the run's reserved
// cell, the innermost on top: a block for a plain `collect`, the word and
// a block for `collect set`, the target word retyped get-word! (`into`) or
// refinement! (`after`). The word of an `into` target is never moved: what
// is kept goes to its index plus what the collect stored before. Every edit goes through the target's or input's
// own typed action, so protection and owners are told as for any edit;
// those may run code, so positions are re-read after each. Nothing is undone
// by backtracking: words set, kept values and edits stay.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/triple.h"
#include "datatypes/word.h"
#include "datatypes/datatype.h"
#include "evaluator/parse-engine.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::parse {

namespace {

[[noreturn]] void rule_error(const Cell* offending) { error::fire(err::script::parse_rule, offending); }
[[noreturn]] void end_error(const Cell* keyword) { error::fire(err::script::parse_end, keyword); }
[[noreturn]] void into_type_error() { error::fire(err::script::parse_into_type); }

Cell integer_cell(int64_t n) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 0, uint32_t(int32_t(n)));
    return c;
}

Cell as_word(const Cell* marker) {
    Cell w = *marker;
    cell::set_type(&w, TYPE_WORD);
    return w;
}

void set_word(const Cell* word, const Cell* value) {
    Cell w = as_word(word), v = *value;
    word::set_value(&w, &v);
}

// The value cell a set of the word writes when the set runs no code and
// raises nothing (a word bound to a function's context, or to one that is
// neither an object's nor has a self, as word::set_value_in tells them);
// null for any other word, which the general set takes.
Cell* plain_slot(const Cell* word) {
    Node ctx = word::context_of(word);
    if (!ctx || word::index_of(word) == word::kUnresolved) return nullptr;
    uint32_t header = context::cell_of(ctx)->header;
    bool plain = (header & context::kOnStackFlag) ||
                 (!(header & context::kSelfFlag) &&
                  (header & context::kKindMask) >> context::kKindShift != context::KIND_OBJECT);
    return plain ? context::value_at_or_null(ctx, word::index_of(word)) : nullptr;
}

bool marker_q(const Cell* c) { return cell::type(c) == TYPE_GET_WORD || cell::type(c) == TYPE_REFINEMENT; }

// The typed insert of the series' own type at its index (or at its tail);
// answers how many units it added.
int64_t typed_insert(Cell* series, const Cell* value, int part, bool only, bool append) {
    HiddenSeries hidden;
    Cell v = *value;
    gc::Roots roots;
    roots.add(&v);
    roots.add(series);
    int64_t before = series::buffer_length(series);
    actions::get_for<ACT_INSERT>(series)(series, &v, part, only, 1, append);
    return int64_t(series::buffer_length(series)) - before;
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------

bool Engine::take_only(int64_t* at, Cell* next) {
    if (!rule_at(*at, next) || cell::type(next) != TYPE_WORD || keyword_of(next) != Keyword::only) return false;
    ++*at;
    return true;
}

bool Engine::mark_of(const Cell* element, int64_t* index) {
    uint32_t t = cell::type(element);
    if (t != TYPE_GET_WORD && !(t == TYPE_WORD && keyword_of(element) == Keyword::none_)) return false;
    Cell v = word_value(element);
    if (cell::type(&v) != cell::type(&r.input) || series::node_of(&v) != series::node_of(&r.input)) return false;
    *index = int32_t(series::index_of(&v));
    return true;
}

Cell Engine::edit_value(const Cell* element) {
    switch (cell::type(element)) {
        case TYPE_PATH: rule_error(element);
        case TYPE_PAREN: {
            Cell v = eval_paren(element);
            fire(words::cells.paren);
            return v;
        }
        case TYPE_WORD: {
            Cell v = word_value(element);
            if (cell::type(&v) == TYPE_UNSET) error::fire(err::script::no_value, element);
            return v;
        }
        default: return *element;
    }
}

void Engine::remove_range(int64_t start, int64_t count) {
    if (count <= 0) return;
    HiddenSeries hidden;
    Cell s = r.input, part = integer_cell(count);
    series::put_index(&s, uint32_t(start));
    actions::get_for<ACT_REMOVE>(&s)(&s, &part, nullptr);
}

// ---- Keyword steps -------------------------------------------------------------

State Engine::step_copy_set(Code code, const Cell* keyword) {
    // The keyword is a rule element, so the two after it are read from
    // the rules' cells at once (nothing runs before copy_direct's search).
    int64_t at = r.rule_pos, t = rules_tail();
    const Cell* cells = block::cell_at(&r.rules, 0);
    if (at + 2 >= t || cell::type(cells + at + 1) != TYPE_WORD) end_error(keyword);
    r.pending_at = r.rule_pos;
    r.pending_target = cells[at + 1];
    r.pending_code = code;
    r.pending_min = r.pending_max = r.pending_pick = 0;
    r.rule_pos++;
    State direct;
    if (code == CMD_COPY && direct_q() && at + 3 < t && copy_direct(cells + at + 2, cells[at + 3], &direct)) {
        return direct;
    }
    if (code == CMD_SET && r.kind == Kind::cells && fast_q() && !r.tracing && set_direct(cells[at + 2], &direct)) {
        return direct;
    }
    return State::push_command;
}

// `set word` of a datatype or typeset (written so or the value of a plain
// word) or of a lit-word, over block input: the element at the position is
// matched at once and the word set from it, without the state steps of the
// command. Its frame stands on the rule stack while a word whose set may
// run code is set (an object's change handler would see it); a word of a
// function or of the global context is written in place. No code runs
// before that, and the registers are left as the general path leaves them.
bool Engine::set_direct(Cell argument, State* next) {
    bool from_word = false;
    if (cell::type(&argument) == TYPE_WORD) {
        if (keyword_of(&argument) != Keyword::none_) return false;
        argument = word_value(&argument);
        from_word = true;
    }
    uint32_t kind = cell::type(&argument);
    bool type_test = kind == TYPE_DATATYPE || kind == TYPE_TYPESET;
    if (!type_test && (from_word || kind != TYPE_LIT_WORD)) return false;
    check_stacks();
    SeriesBuffer* b = series::buffer(&r.input);
    int64_t t = int64_t(b->used() / sizeof(Cell)), start = pos();
    int64_t end = limit_holds() && r.limit < t ? r.limit : t;
    const Cell* e = reinterpret_cast<const Cell*>(b->head_ptr()) + start;
    bool matched = start < end && (type_test ? block::types_match(&argument, cell::type(e)) : cell_matches(e, &argument));
    r.rule_pos++;
    r.element = argument;
    r.element_from_word = from_word;
    r.element_literal = r.element_at_tail = r.argument_flag = false;
    r.match = matched;
    r.copied_for = -1;
    if (matched) {
        if (Cell* slot = plain_slot(&r.pending_target)) {
            *slot = *e;
            move_to(start + 1);
        } else {
            Cell target = r.pending_target, value = *e, c2, c3;
            triple_at(&c2, r.pending_at - int32_t(series::index_of(&r.rules)), int32_t(start), int32_t(t - start));
            pair_at(&c3, CMD_SET, 0);
            push_frame(&target, &c2, &c3);
            move_to(start + 1);
            set_word(&target, &value);
            drop_frame();
        }
    }
    refresh_end();
    *next = after_match();
    return true;
}

[[gnu::always_inline]] inline bool Engine::copy_rule_q(const Cell* rule, Keyword* k, Cell* value, bool* from_word) const {
    if (cell::type(rule) != TYPE_WORD) return false;
    *k = keyword_of(rule);
    bool search = *k == Keyword::to || *k == Keyword::thru;
    if (!search && *k != Keyword::some && *k != Keyword::any && *k != Keyword::opt) return false;
    if (search && cell::type(value) == TYPE_WORD && keyword_of(value) == Keyword::end) return false;
    return simple_value(value, from_word);
}

[[gnu::always_inline]] inline bool Engine::direct_rule(Keyword k, const Cell* value) {
    if (k == Keyword::to || k == Keyword::thru) return search_simple(k, value);
    int32_t min = k == Keyword::some ? 1 : 0, max = k == Keyword::opt ? 1 : -1;
    Cell v = *value;
    return repeat_value(&v, min, max) || min == 0;
}

// `copy word to value`, `copy word thru value` and `copy word` `some`,
// `any` or `opt` `value` of a simple value: the search or repetition runs
// at once, as on its own direct path, and the copy is made from its
// result, without the state steps of the command. The copy's frame stands
// on the rule stack while the copy is made and the word set (setting a
// word of an object may run its change handler, which would see it); the
// registers are left as the general path leaves them.
bool Engine::copy_direct(const Cell* rule, Cell value, State* next) {
    Keyword k;
    bool from_word;
    if (!copy_rule_q(rule, &k, &value, &from_word)) return false;
    // The checks of the copy's frame and of the search's, one frame above it.
    if (cells_in(g_rule_stack) + 3 > kStackLimit || cells_in(g_series_stack) > kStackLimit) {
        stack_error();
    }
    int64_t start = pos(), left = remaining();
    bool matched = direct_rule(k, &value);
    *next = copy_made(k, &value, from_word, matched, start, left);
    return true;
}

// The copy once its rule has run from `start` (`left` units before the
// tail then): on a match the position is after it, else at `start`. The
// rule position is on the target word, the pending fields the copy's.
State Engine::copy_made(Keyword k, const Cell* value, bool from_word, bool matched, int64_t start, int64_t left) {
    uint32_t f = cells_in(g_rule_stack);  // where the copy's frame stands
    Cell c2, c3;
    triple_at(&c2, r.pending_at - int32_t(series::index_of(&r.rules)), int32_t(start), int32_t(left));
    pair_at(&c3, CMD_COPY, 0);
    r.rule_pos += 2;
    r.pending_at = r.rule_pos - 1;
    r.element = *value;
    r.element_from_word = from_word;
    r.element_literal = r.element_at_tail = false;
    if (k == Keyword::to || k == Keyword::thru) {
        r.pending_code = k == Keyword::to ? CMD_TO : CMD_THRU;
    } else {
        r.pending_code = CMD_REPEAT;
        r.pending_min = k == Keyword::some ? 1 : 0;
        r.pending_max = k == Keyword::opt ? 1 : -1;
    }
    r.match = matched;
    r.copied_for = -1;
    if (r.match) {
        Cell target = r.pending_target;
        push_frame(&target, &c2, &c3);
        Cell s = r.input, part = integer_cell(pos() - start), made;
        series::put_index(&s, uint32_t(start));
        actions::get_for<ACT_COPY>(&s)(&s, &made, &part, false, nullptr);
        set_word(&target, &made);
        r.copied = made;
        r.copied_for = f >= r.base + 3 && frame_code(f - 3) == CMD_KEEP ? int32_t(f - 3) : -1;
        drop_frame();
    } else {
        set_pos(start);
    }
    refresh_end();
    return after_match();
}

// A block whose first rule is such a copy, entered: the copy's rule runs
// first. When it fails and no `|` follows in the block, the block fails
// with no frame pushed, the registers as the general steps leave them;
// else the block's frame is pushed as entering it would push it and the
// copy goes on from the rule's result. Called by enter_direct with the
// block as the element, `at` its first rule and `t` its tail.
State Engine::enter_copy(int64_t at, int64_t t) {
    const Cell* blk = &r.element;
    if (at + 3 >= t) return State::enter_block;
    Cell target = *block::cell_at(blk, uint32_t(at + 1));
    if (cell::type(&target) != TYPE_WORD) return State::enter_block;
    Cell rule = *block::cell_at(blk, uint32_t(at + 2));
    Keyword k;
    Cell value = *block::cell_at(blk, uint32_t(at + 3));
    bool from_word;
    if (!copy_rule_q(&rule, &k, &value, &from_word)) return State::enter_block;
    // The checks of the block's frame, of the copy's above it and of its rule's.
    if (cells_in(g_rule_stack) + 6 > kStackLimit || cells_in(g_series_stack) > kStackLimit) {
        stack_error();
    }
    Cell rules = *blk;
    series::put_index(&rules, uint32_t(at));
    int64_t start = pos(), left = remaining();
    bool matched = direct_rule(k, &value);
    bool alternative = !matched && alternative_from(blk, at + 4, t);
    new_block_ = false;
    r.argument_flag = false;
    r.pending_target = target;
    r.pending_pick = 0;
    if (!matched && !alternative) {
        // The copy's failure, the block's, and leaving it.
        r.pending_at = int32_t(at + 2);
        bool search = k == Keyword::to || k == Keyword::thru;
        r.pending_code = search ? (k == Keyword::to ? CMD_TO : CMD_THRU) : CMD_REPEAT;
        r.pending_min = search ? 0 : k == Keyword::some ? 1 : 0;
        r.pending_max = search ? 0 : k == Keyword::opt ? 1 : -1;
        r.element = value;
        r.element_from_word = from_word;
        r.element_literal = r.element_at_tail = false;
        r.copied_for = -1;
        r.match = false;
        r.completed = r.left_by_break = false;
        move_to(start);
        return after_match();
    }
    enter_rules_at(rules, at, start, left);
    r.pending_at = int32_t(at);
    r.pending_code = CMD_COPY;
    r.pending_min = r.pending_max = 0;
    return copy_made(k, &value, from_word, matched, start, left);
}

State Engine::step_collect(const Cell* keyword) {
    r.collect_depth++;
    r.pending_at = r.rule_pos;
    int32_t saved = -1;
    Cell next, target;
    Keyword k = Keyword::none_;
    if (rule_at(r.rule_pos + 1, &next) && cell::type(&next) == TYPE_WORD) k = keyword_of(&next);
    if (k == Keyword::set || k == Keyword::into || k == Keyword::after) {
        if (!rule_at(r.rule_pos + 2, &target) || cell::type(&target) != TYPE_WORD) end_error(keyword);
        if (k == Keyword::set) {
            stack::push(&target);
            block::push_new(8);
        } else {
            Cell v = word_value(&target);
            uint32_t vt = cell::type(&v);
            if (!input_type_q(vt)) into_type_error();
            if (vt != cell::type(&r.input) &&
                (vt == TYPE_BINARY || (string::any_string(vt) && r.kind == Kind::cells))) {
                into_type_error();
            }
            // Collecting into a series being parsed would move its positions
            // under the run.
            bool shared = series::node_of(&v) == series::node_of(&r.input);
            uint32_t n = series::buffer_length(series_stack());
            for (uint32_t i = r.series_base; i < n && !shared; i++) {
                shared = series::node_of(block::cell_at(series_stack(), i)) == series::node_of(&v);
            }
            if (shared) error::fire(err::script::parse_into_bad);
            Cell marker = target;
            cell::set_type(&marker, k == Keyword::into ? TYPE_GET_WORD : TYPE_REFINEMENT);
            stack::push(&marker);
            saved = int32_t(series::index_of(&v));
        }
        r.rule_pos += 2;
    } else {
        block::push_new(8);
    }
    r.pending_code = CMD_COLLECT;
    r.pending_min = 0;
    r.pending_max = saved;
    r.pending_pick = 0;
    return State::push_command;
}

State Engine::step_keep(const Cell* keyword) {
    if (r.collect_depth == 0) error::fire(err::script::parse_keep, keyword);
    r.pending_at = r.rule_pos;
    r.pending_pick = 0;
    Cell next;
    if (rule_at(r.rule_pos + 1, &next) && cell::type(&next) == TYPE_WORD && keyword_of(&next) == Keyword::pick) {
        r.pending_pick = 1;
        r.rule_pos++;
    }
    bool paren = rule_at(r.rule_pos + 1, &next) && cell::type(&next) == TYPE_PAREN;
    r.pending_code = paren ? CMD_KEEP_PAREN : CMD_KEEP;
    r.pending_min = r.pending_max = 0;
    return State::push_command;
}

State Engine::step_remove(const Cell* keyword) {
    Cell next;
    if (rule_at(r.rule_pos + 1, &next)) {
        if (cell::type(&next) == TYPE_PATH) rule_error(keyword);
        int64_t mark;
        if (mark_of(&next, &mark)) {
            // Removes between the mark and the position, and goes on there.
            r.rule_pos++;
            int64_t p = pos();
            mark = mark < 0 ? 0 : mark > tail() ? tail() : mark;
            int64_t start = mark < p ? mark : p;
            remove_range(start, mark < p ? p - mark : mark - p);
            set_pos(start);
            refresh_end();
            return after_match();
        }
    }
    r.pending_at = r.rule_pos;
    r.pending_code = CMD_REMOVE;
    r.pending_min = r.pending_max = r.pending_pick = 0;
    return State::push_command;
}

State Engine::step_insert(const Cell* keyword) {
    int64_t at = r.rule_pos + 1;
    Cell next;
    bool only = take_only(&at, &next);
    if (!rule_at(at, &next)) end_error(keyword);
    int64_t p = pos(), q = p, mark;
    if (mark_of(&next, &mark)) {
        q = mark;
        at++;
        if (!rule_at(at, &next)) rule_error(keyword);
    }
    r.rule_pos = int32_t(at);
    Cell value = edit_value(&next);
    gc::Roots roots;
    roots.add(&value);
    // A paren may have shortened the input.
    int64_t t = tail();
    if (p > t) p = t;
    q = q < 0 ? 0 : q > t ? t : q;
    Cell s = r.input;
    series::put_index(&s, uint32_t(q));
    int64_t added = typed_insert(&s, &value, -1, only, false);
    set_pos(q > p ? p : p + added);
    refresh_end();
    return after_match();
}

State Engine::step_change(const Cell* keyword) {
    int64_t at = r.rule_pos + 1;
    Cell next;
    bool only = take_only(&at, &next);
    if (!rule_at(at, &next)) end_error(keyword);
    int64_t mark;
    if (mark_of(&next, &mark)) {
        at++;
        Cell written;
        if (!rule_at(at, &written)) rule_error(keyword);
        r.rule_pos = int32_t(at);
        Cell value = edit_value(&written);
        gc::Roots roots;
        roots.add(&value);
        int64_t p = pos(), t = tail();
        mark = mark < 0 ? 0 : mark > t ? t : mark;
        int64_t start = mark < p ? mark : p, count = mark < p ? p - mark : mark - p;
        HiddenSeries hidden;
        Cell s = r.input;
        series::put_index(&s, uint32_t(start));
        roots.add(&s);
        actions::get_for<ACT_CHANGE>(&s)(&s, &value, int(count), only, 1);
        set_pos(int32_t(series::index_of(&s)));
        refresh_end();
        return after_match();
    }
    r.pending_at = r.rule_pos;
    r.pending_code = only ? CMD_CHANGE_ONLY : CMD_CHANGE;
    r.pending_min = r.pending_max = r.pending_pick = 0;
    r.rule_pos = int32_t(at - 1);
    return State::push_command;
}

// ---- Collect targets -------------------------------------------------------

// The innermost collect owns the target on top of the stack. An `into`
// target's word is never moved while values are kept: they go to its index
// plus the units this collect stored before them (counted in its frame), so
// the word is as it was however the run ends.
Engine::Target Engine::target_on_top(int64_t from) const {
    Target t;
    t.slot = stack::g_args.top - 1;
    t.marker = marker_q(t.slot);
    t.after = cell::type(t.slot) == TYPE_REFINEMENT;
    t.series = t.marker ? word_value(t.slot) : *t.slot;
    t.frame = -1;
    // Code run since the collect began may have set the word to anything.
    if (t.marker && !input_type_q(cell::type(&t.series))) into_type_error();
    for (int64_t f = from < 0 ? int64_t(top_frame()) : from; t.marker && f >= int64_t(r.base); f -= 3) {
        if (frame_code(uint32_t(f)) == CMD_COLLECT) {
            t.frame = int32_t(f);
            break;
        }
    }
    return t;
}

void Engine::store_into(Target& t, const Cell* value, int part, bool only) {
    Cell s = t.series;
    gc::Roots roots;
    roots.add(&s);
    if (!t.after && t.frame >= 0) {
        series::put_index(&s, series::index_of(&t.series) + uint32_t(triple::a(frame_cell(uint32_t(t.frame), 1))));
    }
    int64_t added = typed_insert(&s, value, part, only, t.after);
    // The insert may have run code: the frame is read again.
    if (!t.after && t.frame >= 0) {
        Cell* stored = frame_cell(uint32_t(t.frame), 1);
        triple::set_a(stored, int32_t(triple::a(stored) + added));
    }
}

void Engine::keep_value(const Cell* value, bool spread) {
    Target t = target_on_top();
    gc::Roots roots;
    roots.add(&t.series);
    if (t.marker) {
        store_into(t, value, -1, !spread);
    } else if (spread) {
        Cell blk = t.series;
        typed_insert(&blk, value, -1, false, true);
    } else {
        block::append_copy(t.slot, value);
    }
}

bool Engine::keep_range(int64_t start, int64_t count) {
    Target t = target_on_top();
    if (!t.marker) return false;
    uint32_t st = cell::type(&t.series);
    bool same_kind = (r.kind == Kind::text && string::any_string(st)) || (r.kind == Kind::bytes && st == TYPE_BINARY);
    if (!same_kind) return false;
    gc::Roots roots;
    roots.add(&t.series);
    Cell source = r.input;
    series::put_index(&source, uint32_t(start));
    store_into(t, &source, int(count), false);
    return true;
}

// ---- Finishing steps -------------------------------------------------------

void Engine::finish_capture(int32_t code, uint32_t f) {
    int64_t start = triple::b(frame_cell(f, 2));
    if (start > tail()) start = tail();
    int64_t count = pos() - start;
    if (count < 0) count = 0;
    if (code == CMD_COLLECT) {
        r.collect_depth--;
        Cell* top = stack::g_args.top - 1;
        if (cell::type(top) == TYPE_BLOCK) {
            Cell* below = top - 1;
            if (top == r.reserved + 1) {
                r.collect_result = true;
            } else if (cell::type(below) == TYPE_WORD) {
                set_word(below, top);
                stack::g_args.top -= 2;
            } else if (marker_q(below)) {
                // A plain collect inside `collect into`/`after`: its block is
                // stored as the target's own insert stores a block.
                Cell blk = *top;
                gc::Roots roots;
                roots.add(&blk);
                stack::g_args.top -= 1;
                Target t = target_on_top(int64_t(f) - 3);
                roots.add(&t.series);
                store_into(t, &blk, -1, any_block_q(cell::type(&t.series)));
            } else {
                Cell blk = *top;
                block::append_copy(below, &blk);
                if (below == r.reserved + 1) r.collect_result = true;
                stack::g_args.top -= 1;
            }
        } else if (marker_q(top)) {
            stack::g_args.top -= 1;
        }
        if (!r.match) set_pos(start);
        return;
    }
    if (code == CMD_CHANGE || code == CMD_CHANGE_ONLY) {
        Cell written;
        if (!rule_at(r.rule_pos + 1, &written)) {
            Cell k = keyword_cell(f);
            end_error(&k);
        }
        r.rule_pos++;
    }
    if (!r.match) {
        set_pos(start);
        return;
    }
    Cell element;
    switch (code) {
        case CMD_COPY: {
            Cell s = r.input, part = integer_cell(count), made;
            series::put_index(&s, uint32_t(start));
            actions::get_for<ACT_COPY>(&s)(&s, &made, &part, false, nullptr);
            set_word(frame_cell(f, 1), &made);
            r.copied = made;
            r.copied_for = f >= r.base + 3 && frame_code(f - 3) == CMD_KEEP ? int32_t(f - 3) : -1;
            break;
        }
        case CMD_SET: {
            Cell v;
            if (count == 0) v = *none::value();
            else v = *series::element(&r.input, uint32_t(start), &element);
            set_word(frame_cell(f, 1), &v);
            break;
        }
        case CMD_KEEP: {
            bool pick = pair::y(frame_cell(f, 3)) != 0;
            if (pick) {
                for (int64_t i = start; i < start + count && i < tail(); i++) {
                    Cell v = *series::element(&r.input, uint32_t(i), &element);
                    keep_value(&v, false);
                }
            } else if (r.copied_for == int32_t(f)) {
                Cell v = r.copied;
                keep_value(&v, false);
            } else if (count == 1) {
                Cell v = *series::element(&r.input, uint32_t(start), &element);
                keep_value(&v, false);
            } else if (count > 1 && !keep_range(start, count)) {
                Cell s = r.input, part = integer_cell(count), made;
                series::put_index(&s, uint32_t(start));
                actions::get_for<ACT_COPY>(&s)(&s, &made, &part, false, nullptr);
                gc::Roots roots;
                roots.add(&made);
                keep_value(&made, false);
            }
            break;
        }
        case CMD_KEEP_PAREN: {
            Cell v = r.paren_value;
            keep_value(&v, pair::y(frame_cell(f, 3)) != 0);
            break;
        }
        case CMD_REMOVE:
            set_pos(start);
            remove_range(start, count);
            break;
        case CMD_CHANGE:
        case CMD_CHANGE_ONLY: {
            Cell written;
            rule_at(r.rule_pos, &written);
            Cell value = edit_value(&written);
            gc::Roots roots;
            roots.add(&value);
            // The paren may have shortened the input.
            int64_t t = tail();
            if (start > t) start = t;
            count = pos() - start;
            if (count < 0) count = 0;
            HiddenSeries hidden;
            Cell s = r.input;
            series::put_index(&s, uint32_t(start));
            roots.add(&s);
            actions::get_for<ACT_CHANGE>(&s)(&s, &value, int(count), code == CMD_CHANGE_ONLY, 1);
            set_pos(int32_t(series::index_of(&s)));
            break;
        }
        default: break;
    }
    refresh_end();
}

}  // namespace kov::parse
