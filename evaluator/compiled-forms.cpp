// The table of compiled forms, their guards and their statement loop.
#include "evaluator/compiled-forms.h"

#include <cstdio>
#include <cstdlib>

#include "evaluator/compiled-nodes.h"
#include "evaluator/tracing.h"
#include "runtime/collector.h"
#include "runtime/fatal.h"

namespace kov::interpreter::forms {

bool g_enabled = true;
uint64_t g_forms_made = 0;
// Goes up with each form freed. `find_body` stores the count beside the pointer it hands out, so a
// count that has moved since means some form has been deleted and the pointer may dangle.
uint64_t g_forms_epoch = 0;
Slot g_slots[kSlots];

namespace {

// The entry that compiles a block; a block that compiles to nothing worth
// running (the walker would run it as fast) is tried again after
// kRetryAfter more entries.
constexpr int32_t kCompileAt = 2;
constexpr int32_t kRetryAfter = 4096;



// A form that is still running can't be deleted under its own loop: it is only marked evicted, and
// the `let_go` that brings `running` to 0 destroys it. A null form is fine.
void release(Form* form) {
    if (!form) return;
    form->evicted = true;
    if (form->running == 0) destroy(form);
}

void empty(Slot& s) {
    release(s.form);
    s = Slot{};
}

// The cells of a block are equal for a form when they evaluate alike: the
// new-line flag is only for show.
inline bool same_cell(const Cell& a, const Cell& b) {
    // The XOR leaves just the header bits that differ, and the mask then drops the new-line flag
    // from them.
    return ((a.header ^ b.header) & ~kNewLineFlag) == 0 && a.data1 == b.data1 && a.data2 == b.data2 &&
           a.data3 == b.data3;
}

}  // namespace

void destroy(Form* form) {
    delete form;
    g_forms_epoch++;
}

bool Form::same_cells() const {
    SeriesBuffer* b = memory::buffer_of(node);
    // The length is checked before any cell is read: a block that has shrunk would otherwise be
    // read past its end.
    if (!(b->flags & SERIES_IN_USE) || b->used() / 16 != count) return false;
    const Cell* live = reinterpret_cast<const Cell*>(b->head_ptr()) + index;
    for (size_t i = 0; i < cells.size(); i++) {
        if (!same_cell(live[i], cells[i])) return false;
    }
    return true;
}

bool Form::compare() {
    if (!same_cells()) {
        stale = true;
        return false;
    }
    verified = memory::detail::g_code_epoch;
    return true;
}

void missed_write() {
    std::fputs("a block a compiled form was made from changed without a count\n", stderr);
    sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);
}

// True lets the compiled code go on. False leaves the cursor at `resume` with `derailed` set, and
// the caller must finish the expression through `finish_expression`. Tracing forces this even when
// the form is still valid.
bool realign(Run& r, uint32_t resume) {
    if (!g_tracing && r.form.valid()) {
        r.seen = memory::detail::g_code_epoch;
        return true;
    }
    r.at.index = resume;
    r.derailed = true;
    return false;
}

void init() {
    const char* off = std::getenv("KOV_NO_COMPILED_BODIES");
    // Unset, empty or exactly "0" leaves compiling on; "1", "no" and even "00" switch it off.
    bool switched_off = off && *off && !(off[0] == '0' && !off[1]);
    g_enabled = g_fast_paths && !switched_off;
    for (Slot& s : g_slots) empty(s);
}

Form* find_slow(const Cursor& at) {
    Slot& s = slot_of(at.node, at.index);
    // Blocks share slots, so a newcomer evicts the holder and starts at 1 entry. Its second entry
    // in a row raises that to 2 and compiles.
    if (s.node != at.node || s.index != at.index || s.type != at.type) [[unlikely]] {
        empty(s);
        s = Slot{at.node, at.index, at.type, 1, nullptr};
        return nullptr;
    }
    if (Form* form = s.form) [[likely]] {
        if (!form->valid()) {
            empty(s);
            s = Slot{at.node, at.index, at.type, 1, nullptr};
            return nullptr;
        }
        // The form stays in its slot when it was made for another context or needs more locals
        // than the running frame has; only this entry goes without it.
        if (form->ctx && (form->ctx != g_running.ctx || form->locals_limit > g_running.limit)) return nullptr;
        return form;
    }
    if (++s.entries < kCompileAt) return nullptr;
    std::unique_ptr<Form> made = compile(at);
    if (!made) {
        // 2 - 4096 = -4094, so the count reaches `kCompileAt` again on the 4096th entry from here.
        s.entries = kCompileAt - kRetryAfter;
        return nullptr;
    }
    g_forms_made++;
    s.form = made.release();
    Form* form = s.form;
    if (form->ctx && (form->ctx != g_running.ctx || form->locals_limit > g_running.limit)) return nullptr;
    return form;
}

Form* find(const Cursor& at) { return find_form(at); }

Status run(Form& form, Cursor& at) { return run_form(form, at, g_running.values); }

// Holds are counted on the top form, the one `let_go` may destroy, not on the form passed in.
void keep(Form* form) { form->top->running++; }

void let_go(Form* form) {
    Form* top = form->top;
    if (--top->running == 0 && top->evicted) destroy(top);
}

bool usable(Form& form) { return usable_now(form); }

Form* find_body(const Cursor& at, FormRef& ref) {
    Form* form = find_form(at);
    ref = FormRef{form, g_forms_epoch};
    return form;
}

// STATUS_OK with `stopped` false means the caller goes on from `at.index`, which is untouched if
// no form could be used.
Status each_statement(Cursor& at, Cell* base, StatementValue take, void* data, bool& stopped) {
    stopped = false;
    if (!g_enabled || g_tracing || g_compiled || !g_fast_paths) return STATUS_OK;
    Form* form = find_form(at);
    if (!form || !form->gain) return STATUS_OK;
    Hold hold(form->top);
    Run r{at, *form, g_running.values, form->verified};
    for (Expr* const* code = form->code.data(); const Expr* e = *code; ++code) {
        // Drops the previous statement's value, so the stack doesn't grow with the loop.
        stack::g_args.top = base;
        gc::safepoint();
        // Declared outside the braces because `entry` must end before `take` is called, while the
        // result is still needed after it.
        bool derailed;
        {
            CodeEntry entry(at);
            at.start = e->index;
            if (Status s = e->exec(e, r)) return s;
            derailed = r.derailed || (e->effects && !aligned(r, e->end));
            if (derailed) [[unlikely]] {
                if (Status s = finish_expression(r, base)) return s;
            }
        }
        if (derailed) [[unlikely]] {
            // The native's loop goes on from where the expression ended.
            stopped = !take(stack::g_args.top - 1, data);
            return STATUS_OK;
        }
        // Moved on before `take` is called, so a stop leaves the cursor after the finished
        // statement.
        at.index = e->end;
        if (!take(stack::g_args.top - 1, data)) {
            stopped = true;
            return STATUS_OK;
        }
    }
    at.index = form->walk_from;
    return STATUS_OK;
}

Status finish_expression(Run& r, Cell* start) {
    r.at.sync();
    return continue_infix(r.at, start);
}

// Completes the derailed expression first, so the trace event sees its value on top of the stack,
// then walks the statements that remain. An error returns before the event fires.
Status run_rest(Run& r, Cell* base) {
    if (Status s = finish_expression(r, base)) return s;
    if (g_tracing) tracing::fire_at(tracing::EV_EXPR, r.at, r.at.index, nullptr, stack::g_args.top - 1);
    return walk_statements(r.at, base);
}

}  // namespace kov::interpreter::forms
