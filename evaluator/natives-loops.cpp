// The loop natives: while, until, loop, repeat, forever, foreach, forall
// and remove-each.
//
// Every loop runs its body under a loop frame (kind 8, named `<body>`), the
// target that `break` and `continue` unroll to. They arrive here as the
// status of the body's evaluation with the loop frame on top and its result
// slot holding break's value (unset! or the /return value); any other
// status has already left this loop and is passed on untouched.
//
// A loop over a series keeps its working cells just below the loop frame:
// the word (or block of words) one below the frame's base, a private copy
// of the series value two below, whose head index the loop advances, and
// for remove-each the word count three below. The caller's own series
// value never moves. Each pass reads the series' current tail again, so a
// body that shortens or clears the series ends the loop cleanly.
//
// A pass allocates nothing; each one is a collection safepoint, and every
// value held across it lives in an argument-stack cell.
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/image.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/interpreter.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::natives {

namespace {

using stack::arg;

// ---- Checks and truth -----------------------------------------------------

using native_types::check_type;

bool is_block(const Cell* v) { return cell::type(v) == TYPE_BLOCK; }
bool is_number(const Cell* v) { return cell::type(v) == TYPE_INTEGER || cell::type(v) == TYPE_FLOAT; }
bool is_word(const Cell* v) { return cell::type(v) == TYPE_WORD; }
bool is_word_or_block(const Cell* v) { return is_word(v) || is_block(v); }
bool is_any_word(uint32_t t) {
    return t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD;
}

}  // namespace

int32_t normalize_count(const Cell* count) {
    if (cell::type(count) == TYPE_INTEGER) return int32_t(count->data2);
    double d = cell::get_double(count);
    if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return INT32_MIN;
    return int32_t(std::trunc(d));
}

namespace {

// ---- The loop frame -------------------------------------------------------

// Pushes the loop frame with unset! as its value so far. Compiled code's
// loop frame is named by the loop's word, which names the native's frame
// just below; interpreted code's is a body.
void mark_loop() {
    uint32_t label = word::symbol_of(words::cells.body_label);
    if (interpreter::g_compiled) {
        if (const stack::Frame* own = stack::top_frame(); own && own->symbol()) label = own->symbol();
    }
    stack::mark(label, 0, stack::FRAME_LOOP);
    unset::push();
}

// Drops the loop frame; its value becomes the native's result.
Status finish_loop() {
    Cell value = *stack::result_slot();
    stack::revert();
    stack::set_result(&value);
    return STATUS_OK;
}

// Drops the loop frame; the native's result is the given value.
Status finish_loop_with(const Cell* value) {
    Cell v = *value;
    stack::revert();
    stack::set_result(&v);
    return STATUS_OK;
}

// What a pass's status means to the loop that owns the frame on top.
enum class Pass { next, stop, leave };
inline Pass pass_of(Status s) {
    if (s == STATUS_OK || s == STATUS_CONTINUE) return Pass::next;
    if (s == STATUS_BREAK) return Pass::stop;
    return Pass::leave;
}

// The start of every pass: only the frame's value stays, and a collection
// may run.
inline void begin_pass() {
    stack::keep();
    gc::safepoint();
}

// The loop that loop, repeat, forever and foreach share: under a new loop
// frame, each pass starts, lets `next` set it up (it answers false when no
// pass is left) and runs the body. `plain` tells, before a pass starts,
// whether `next` will only write cells (no code, no error): the body's
// block frame then stays between passes. The loop's value is the frame's
// value; a status that leaves the loop is passed on.
template <typename Plain, typename Next>
inline Status passes_from(interpreter::BodyPasses& passes, Plain plain, Next next) {
    for (;;) {
        if (!plain()) passes.release();
        begin_pass();
        if (!next()) break;
        Status s = passes.run();
        Pass p = pass_of(s);
        if (p == Pass::stop) break;
        if (p == Pass::leave) return s;
    }
    passes.release();
    return finish_loop();
}

template <typename Plain, typename Next>
inline Status run_passes(Cell* body, Plain plain, Next next) {
    mark_loop();
    interpreter::BodyPasses passes(body);
    return passes_from(passes, plain, next);
}

// The passes after one that compiled code began and the walker finished,
// its block frame standing above the loop frame.
template <typename Plain, typename Next>
inline Status resume_passes(Cell* body, Plain plain, Next next) {
    interpreter::BodyPasses passes(body);
    passes.adopt();
    return passes_from(passes, plain, next);
}

// A count of no passes: the loop answers none! and runs nothing.
Status no_passes() {
    stack::set_result(none::value());
    return STATUS_OK;
}

// ---- Series steps ---------------------------------------------------------

uint32_t series_type(const Cell* v) { return cell::type(v); }

bool loopable_series(uint32_t t) { return series::is_series(t) || t == TYPE_MAP; }

// An image's items are its pixels (picked as tuples): its record's bytes
// are not items.
bool items_left(const Cell* series) {
    if (cell::type(series) == TYPE_IMAGE) return series::index_of(series) < image::pixel_count(series);
    return series::index_of(series) < series::buffer_length(series);
}

// The item `offset` places after the series' index: a block's own cell, or
// what the series' pick action answers (a char! of a string, an integer!
// of a binary!); none! past the tail.
Cell item_at(Cell* series, uint32_t offset) {
    Cell item;
    uint32_t at = series::index_of(series) + offset;
    if (series::is_block_like(cell::type(series))) {
        if (at < series::buffer_length(series)) item = *block::cell_at(series, at);
        else item = *none::value();
        return item;
    }
    Cell* top = stack::g_args.top;
    item = *actions::get_for<ACT_PICK>(series)(series, int(offset + 1), nullptr);
    stack::g_args.top = top;
    return item;
}

// One item to one word; answers whether an item was left. A block's item
// is its cell, read with one look at the buffer.
// Sets a loop's word for the next pass. A word of the global context or of
// a running function is written in place, as setting it would write it
// (neither context has a change handler to tell).
inline void set_loop_word(Cell* word, const Cell* value) {
    if (Cell* slot = interpreter::written_in_place(word)) *slot = *value;
    else word::set_value(word, value);
}

// The loop's word, whose value cell is looked up once a pass: `find`,
// before the pass starts, answers whether the set writes in place, and the
// set writes through the cell it found unless a buffer moved since (the
// pass's safepoint may collect); else it takes set_loop_word's way. The
// word's cell, context and running call stay what they were between the
// two, so only the cell's address could change.
struct LoopWord {
    Cell* word;
    Cell* slot = nullptr;
    uint64_t epoch = 0;

    bool find() {
        slot = interpreter::written_in_place(word);
        epoch = memory::detail::g_layout_epoch;
        return slot != nullptr;
    }
    void set(const Cell* value) {
        if (slot && epoch == memory::detail::g_layout_epoch) *slot = *value;
        else set_loop_word(word, value);
    }
};

// The next item of a block-like series to the loop's word, as foreach_next
// sets it.
bool foreach_next_cell(Cell* series, LoopWord& word) {
    SeriesBuffer* b = series::buffer(series);
    if (series::index_of(series) >= b->used() / 16) return false;
    Cell item = reinterpret_cast<const Cell*>(b->head_ptr())[series::index_of(series)];
    series::put_index(series, series::index_of(series) + 1);
    word.set(&item);
    return true;
}

bool foreach_next(Cell* series, Cell* word) {
    Cell item;
    if (series::is_block_like(cell::type(series))) {
        SeriesBuffer* b = series::buffer(series);
        if (series::index_of(series) >= b->used() / 16) return false;
        item = reinterpret_cast<const Cell*>(b->head_ptr())[series::index_of(series)];
    } else {
        if (!items_left(series)) return false;
        item = item_at(series, 0);
    }
    series::put_index(series, series::index_of(series) + 1);
    set_loop_word(word, &item);
    return true;
}

// The words of a block of words, checked: each of the first n must be a
// word of any kind, before any is set.
void check_words(const Cell* words, int32_t n) {
    if (block::cell_count(words) < n) {
        Cell w = *words;
        error::fire(err::script::invalid_arg, &w);
    }
    for (int32_t i = 0; i < n; i++) {
        Cell w = *block::item_at(words, uint32_t(i));
        if (!is_any_word(cell::type(&w))) error::fire(err::script::invalid_arg, &w);
    }
}

// n items to the n words; the copy advances by n even past the tail.
bool foreach_next_many(Cell* series, Cell* words, int32_t n) {
    if (!items_left(series) || n <= 0) return false;
    check_words(words, n);
    if (cell::type(series) == TYPE_MAP) {
        bool set = map::set_foreach_words(words, series, n);
        series::put_index(series, series::index_of(series) + uint32_t(n));
        return set;
    }
    // Setting a word may run an object's change handler, which may change
    // the series or the words: both are read again for every word.
    for (int32_t i = 0; i < n; i++) {
        Cell item = item_at(series, uint32_t(i));
        check_words(words, i + 1);
        Cell w = *block::item_at(words, uint32_t(i));
        word::set_value(&w, &item);
    }
    series::put_index(series, series::index_of(series) + uint32_t(n));
    return true;
}

// After a remove-each pass whose value is truthy: the n items just visited
// are removed and the next pass starts at the same index.
void remove_each_step(Cell* series, int32_t n) {
    if (!logic::truthy(stack::result_slot())) return;
    // An image is visited pixel by pixel but has no remove action (its
    // pixels stay a rectangle): the refusal is remove's own.
    uint32_t type = cell::type(series);
    if (!datatype::slot(type, ACT_REMOVE)) {
        Cell action = series::argument_word("remove"), datatype, argument = series::argument_word("series");
        datatype::make_at(&datatype, type);
        error::fire(err::script::expect_arg, &action, &datatype, &argument);
    }
    uint32_t at = series::index_of(series);
    series::put_index(series, at >= uint32_t(n) ? at - uint32_t(n) : 0);
    Cell part;
    integer::make_at(&part, n);
    actions::get_for<ACT_REMOVE>(series)(series, n > 1 ? &part : nullptr, nullptr);
}

}  // namespace

// ---- Counting loops -----------------------------------------------------------

namespace {

// The passes of `while` from a condition's run (the loop frame on top), or
// from the test of the condition's value in its result slot.
Status while_passes(Cell* cond_block, Cell* body_block, bool tested) {
    if (tested) {
        if (!logic::strictly_truthy(stack::result_slot())) return finish_loop_with(unset::value());
        begin_pass();
        Status s = interpreter::eval_body(body_block, true);
        Pass p = pass_of(s);
        if (p == Pass::stop) return finish_loop_with(unset::value());
        if (p == Pass::leave) return s;
    }
    for (;;) {
        begin_pass();
        Status s = interpreter::eval_body(cond_block, true);
        if (s == STATUS_BREAK || s == STATUS_CONTINUE) error::fire(err::throw_::while_cond);
        if (s) return s;
        if (!logic::strictly_truthy(stack::result_slot())) break;
        begin_pass();
        s = interpreter::eval_body(body_block, true);
        Pass p = pass_of(s);
        if (p == Pass::stop) break;
        if (p == Pass::leave) return s;
    }
    // while answers unset!, after a break/return too.
    return finish_loop_with(unset::value());
}

}  // namespace

Status while_(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_block(arg(0)));
    check_type(check, arg(1), 1, is_block(arg(1)));
    Cell* cond = arg(0);
    Cell* body = arg(1);
    mark_loop();
    return while_passes(cond, body, false);
}

Status while_rest(bool body_done) {
    Cell* base = stack::g_args.bottom + (stack::g_frames.top - 1)->saved_arguments;  // the native's arguments
    return while_passes(base, base + 1, !body_done);
}

Status until(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_block(arg(0)));
    Cell* body = arg(0);
    mark_loop();
    for (;;) {
        begin_pass();
        Status s = interpreter::eval_body(body, true);
        if (s == STATUS_CONTINUE) continue;  // runs the body again, untested
        if (s == STATUS_BREAK) break;
        if (s) return s;
        if (logic::strictly_truthy(stack::result_slot())) break;
    }
    return finish_loop();
}

Status loop(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_number(arg(0)));
    check_type(check, arg(1), 1, is_block(arg(1)));
    int32_t count = normalize_count(arg(0));
    if (count <= 0) return no_passes();
    return run_passes(arg(1), [] { return true; }, [&count] { return count-- > 0; });
}

Status repeat(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_word(arg(0)));
    check_type(check, arg(1), 1, is_number(arg(1)));
    check_type(check, arg(2), 2, is_block(arg(2)));
    int32_t count = normalize_count(arg(1));
    if (count <= 0) return no_passes();
    Cell* word = arg(0);
    Cell* counter = arg(1);  // the count's cell serves as the counter
    int32_t i = 0;
    // A global or running function's word is written in place; any other
    // may run a handler.
    LoopWord loop_word{word};
    auto plain = [&loop_word] { return loop_word.find(); };
    return run_passes(arg(2), plain, [&] {
        if (i == count) return false;
        integer::make_at(counter, ++i);
        // The word keeps its own context; an object's change handler runs.
        loop_word.set(counter);
        return true;
    });
}

Status loop_rest(int32_t left) {
    Cell* base = stack::g_args.bottom + (stack::g_frames.top - 2)->saved_arguments;
    return resume_passes(base + 1, [] { return true; }, [&left] { return left-- > 0; });
}

Status repeat_rest(int32_t count) {
    Cell* base = stack::g_args.bottom + (stack::g_frames.top - 2)->saved_arguments;
    Cell* word = base;
    Cell* counter = base + 1;
    int32_t i = integer::get(counter);
    LoopWord loop_word{word};
    auto plain = [&loop_word] { return loop_word.find(); };
    return resume_passes(base + 2, plain, [&] {
        if (i == count) return false;
        integer::make_at(counter, ++i);
        loop_word.set(counter);
        return true;
    });
}

Status foreach_rest() {
    Cell* base = stack::g_args.bottom + (stack::g_frames.top - 2)->saved_arguments;
    Cell* series = base + 3;
    Cell* word = base + 4;
    if (!series::is_block_like(cell::type(series))) {
        // A text, whose items compiled code reads too.
        return resume_passes(base + 2, [] { return false; }, [&] { return foreach_next(series, word); });
    }
    LoopWord loop_word{word};
    return resume_passes(base + 2, [&loop_word] { return loop_word.find(); },
                         [&] { return foreach_next_cell(series, loop_word); });
}

Status forever(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_block(arg(0)));
    return run_passes(arg(0), [] { return true; }, [] { return true; });
}

// ---- Series loops ---------------------------------------------------------------

Status foreach(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_word_or_block(arg(0)));
    check_type(check, arg(1), 1, loopable_series(series_type(arg(1))));
    check_type(check, arg(2), 2, is_block(arg(2)));
    Cell* body = arg(2);
    stack::g_args.top = stack::arguments() + 3;
    Cell* series = stack::push(arg(1));
    Cell* word = stack::push(arg(0));
    // A block of words names at least one; a map takes its key and value
    // words in a block of two.
    int32_t n = is_block(word) ? block::cell_count(word) : 0;
    bool map = cell::type(series) == TYPE_MAP;
    if (is_block(word) ? n <= 0 || (map && n != 2) : map) {
        Cell w = *word;
        error::fire(err::script::invalid_arg, &w);
    }
    // One global or running function's word over a block's cells is
    // written in place; anything else may pick through an action or run a
    // handler.
    // The series is the loop's own copy: its type stays.
    if (!n && series::is_block_like(cell::type(series))) {
        LoopWord loop_word{word};
        return run_passes(body, [&loop_word] { return loop_word.find(); },
                          [&] { return foreach_next_cell(series, loop_word); });
    }
    auto plain = [&] {
        return !n && series::is_block_like(cell::type(series)) && interpreter::written_in_place(word) != nullptr;
    };
    return run_passes(body, plain,
                      [&] { return n ? foreach_next_many(series, word, n) : foreach_next(series, word); });
}

namespace {

// forall's word one item further after a pass: it must still name the
// series it started with. Answers whether an item is left.
bool forall_step(const Cell* first, Cell* word) {
    Cell* now = word::get_value(word);
    if (!loopable_series(cell::type(now)) || series::node_of(now) != series::node_of(first)) {
        Cell changed = *now;
        error::fire(err::script::bad_loop_series, &changed);
    }
    series::put_index(now, series::index_of(now) + 1);
    return items_left(now);
}

// forall's passes under its loop frame, from the first or (`done`) after
// one whose body has run; the word is given back its first position.
Status forall_passes(Cell* body, const Cell* first, Cell* word, bool done) {
    bool more = done ? forall_step(first, word) : items_left(word::get_value(word));
    while (more) {
        begin_pass();
        Status s = interpreter::eval_body(body, true);
        Pass p = pass_of(s);
        if (p == Pass::stop) return finish_loop();  // the word keeps its position
        if (p == Pass::leave) return s;
        more = forall_step(first, word);
    }
    Cell value = *stack::result_slot();
    word::set_value(word, first);
    return finish_loop_with(&value);
}

}  // namespace

Status forall(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_word(arg(0)));
    check_type(check, arg(1), 1, is_block(arg(1)));
    Cell* body = arg(1);
    Cell start = *word::get_value(arg(0));
    if (cell::type(&start) == TYPE_UNSET) {
        Cell w = *arg(0);
        error::fire(err::script::no_value, &w);
    }
    check_type(true, &start, 0, loopable_series(cell::type(&start)));
    stack::g_args.top = stack::arguments() + 2;
    Cell* first = stack::push(&start);
    Cell* word = stack::push(arg(0));
    mark_loop();
    return forall_passes(body, first, word, false);
}

Status forall_rest() {
    Cell* base = stack::g_args.bottom + (stack::g_frames.top - 1)->saved_arguments;  // the native's arguments
    return forall_passes(base + 1, base + 2, base + 3, true);
}

Status remove_each(bool check, const int32_t*) {
    check_type(check, arg(0), 0, is_word_or_block(arg(0)));
    check_type(check, arg(1), 1, series::is_series(series_type(arg(1))));
    check_type(check, arg(2), 2, is_block(arg(2)));
    Cell* data = arg(1);
    Cell* body = arg(2);
    stack::g_args.top = stack::arguments() + 3;
    bool many = is_block(arg(0));
    int32_t n = many ? block::cell_count(arg(0)) : 1;
    Cell count;
    integer::make_at(&count, n);
    stack::push(&count);
    Cell* series = stack::push(data);
    Cell* word = stack::push(arg(0));
    mark_loop();
    for (;;) {
        begin_pass();
        bool set = many ? foreach_next_many(series, word, n) : foreach_next(series, word);
        if (!set) break;
        Status s = interpreter::eval_body(body, true);
        if (s == STATUS_CONTINUE) continue;  // nothing removed for this pass
        if (s == STATUS_BREAK) break;        // nor for this one
        if (s) return s;
        remove_each_step(series, n);
    }
    return finish_loop_with(data);
}

}  // namespace kov::natives
