// function!: spec validation, construction, the `function` native's local
// words, reflection, printing and comparison.
#include "datatypes/function.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/call-digest.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::function {

namespace {
// Builds function! values and takes them apart again. `make` checks the spec with `validate_spec`,
// then `make_value` creates context, payload and call digest and leaves the new cell on the
// argument stack; `reflect`, `mold` and `compare` later read only the nodes held in that cell.
// `collect_locals` edits a spec block in place, so it has to run before a function is built from
// that spec. The frame helpers fill the part of a call's frame that the caller did not push.
// Scratch blocks live on the argument stack, and the code that makes them puts the stack top back
// before it pushes its answer. The hook below stays null until set and is the one piece of state
// kept here.
MadeHook g_made_hook = nullptr;
}  // namespace


namespace {

bool argument_word(uint32_t t) { return t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD; }

// Names are compared through this, so two spellings with one canonical symbol count as the same
// argument, refinement or local.
uint32_t canonical_of(const Cell* c) { return symbol::canonical(c->data2); }

bool is_refinement(const Cell* c, uint32_t symbol) {
    return cell::type(c) == TYPE_REFINEMENT && canonical_of(c) == symbol::canonical(symbol);
}

uint32_t local_symbol() { return words::cells.local->data2; }
uint32_t extern_symbol() { return words::refinements.extern_->data2; }

// `part` is the caller's remaining length budget. The text is appended whole and its full length
// subtracted, so the budget may go below zero.
void emit(Cell* buffer, const char* text, int& part) {
    string::append_c_text(buffer, text);
    part -= int(std::strlen(text));
}

// Step 4 of validation: every element of a type block names a type.
void check_type_block(const Cell* types) {
    Cell t = *types;
    int32_t n = block::cell_count(&t);
    for (int32_t i = 0; i < n; i++) {
        Cell element = *block::cell_at(&t, t.data1 + uint32_t(i));
        Cell value = element;
        if (cell::type(&element) == TYPE_WORD) {
            // A word is resolved one step only: its value must itself be a datatype, a typeset or
            // another word, and that second word is not looked up. An unset word is reported as
            // `no-value` before the type test can call it invalid.
            value = *word::get_value(&element);
            if (cell::type(&value) == TYPE_UNSET) error::fire(err::script::no_value, &element);
        }
        uint32_t vt = cell::type(&value);
        if (vt != TYPE_DATATYPE && vt != TYPE_TYPESET && vt != TYPE_WORD) {
            error::fire(err::script::invalid_type_spec, &element);
        }
    }
}

}  // namespace

// ---- Spec validation ----------------------------------------------------------

uint32_t validate_spec(const Cell* spec) {
    const Cell whole = *spec;
    // The error argument is the untouched copy of the spec, so each structural failure reports the
    // whole block and not the element at fault.
    auto fail = [&whole]() { error::fire(err::script::bad_func_def, &whole); };
    if (cell::type(&whole) != TYPE_BLOCK) fail();
    Cell s = whole;
    int32_t n = block::cell_count(&s);
    uint32_t base = s.data1;
    // Cells are copied out before anything that may allocate (looking up
    // a type word's value never does, but an error's arguments do).
    auto at = [&s, base](int32_t i) { return *block::cell_at(&s, base + uint32_t(i)); };

    uint32_t flags = 0;
    int32_t i = 0;
    // Only a block in first place holds attributes; anywhere else a block must follow a word or
    // `return:`. Words other than the two trace names are accepted and ignored, while a non-word
    // fails.
    if (n > 0 && cell::type(block::cell_at(&s, base)) == TYPE_BLOCK) {
        Cell attrs = at(0);
        int32_t m = block::cell_count(&attrs);
        for (int32_t k = 0; k < m; k++) {
            const Cell* a = block::cell_at(&attrs, attrs.data1 + uint32_t(k));
            if (cell::type(a) != TYPE_WORD) fail();
            uint32_t c = canonical_of(a);
            if (c == symbol::canonical(words::sym.trace)) flags |= kTraceFlag;
            else if (c == symbol::canonical(words::sym.no_trace)) flags |= kNoTraceFlag;
        }
        i = 1;
    }

    bool return_seen = false, local_seen = false;
    for (; i < n; i++) {
        Cell c = at(i);
        uint32_t t = cell::type(&c);
        // Types of the next two elements, 0 past the end. The rules below look ahead with them;
        // for `[a [integer!] return: [logic!] /local b]` the steps land on `a`, `return:`,
        // `/local` and `b`, as each type block is consumed with the element before it.
        uint32_t next = i + 1 < n ? cell::type(block::cell_at(&s, base + uint32_t(i + 1))) : 0;
        uint32_t after = i + 2 < n ? cell::type(block::cell_at(&s, base + uint32_t(i + 2))) : 0;
        if (argument_word(t)) {
            // Behind /local only plain words may stand, since `count_locals` counts nothing else;
            // a get-word or lit-word there would have no frame cell.
            if (local_seen && t != TYPE_WORD) fail();
            // The type block must come before the doc string: `a [integer!] "text"` passes, `a
            // "text" [integer!]` fails.
            if (next == TYPE_STRING && after == TYPE_BLOCK) fail();
            // Once `return:` has been seen no more arguments may follow, but the words of a later
            // /local still may.
            if (return_seen && !local_seen) fail();
            if (next == TYPE_BLOCK) {
                Cell types = at(i + 1);
                check_type_block(&types);
                // Steps over the type block, which would otherwise reach the final branch and be
                // refused as a stray value.
                i++;
            }
        } else if (t == TYPE_SET_WORD) {
            // `return:` is the only set-word a spec may hold, at most once and ahead of /local.
            if (canonical_of(&c) != symbol::canonical(words::sym.return_) || return_seen || local_seen) fail();
            if (next != TYPE_BLOCK) fail();
            if (i + 2 < n && after != TYPE_REFINEMENT && after != TYPE_STRING) fail();
            return_seen = true;
            i++;
        } else if (t == TYPE_REFINEMENT) {
            // A second /local passes here and is caught by the duplicate scan below. Other
            // refinements must come before both `return:` and /local.
            if (canonical_of(&c) == symbol::canonical(local_symbol())) local_seen = true;
            else if (local_seen || return_seen) fail();
            if (i + 1 < n && !argument_word(next) && next != TYPE_REFINEMENT && next != TYPE_SET_WORD &&
                next != TYPE_STRING) {
                fail();
            }
        } else if (t != TYPE_STRING) {
            fail();
        }
    }

    // A later argument, refinement or local named like an earlier one.
    for (int32_t a = 0; a < n; a++) {
        // Only top-level words and refinements take part, so names inside type blocks never clash,
        // nor does the set-word `return:`. An argument and a refinement share one name space: `[a
        // /a]` raises `dup-vars` with `/a`.
        const Cell* first = block::cell_at(&s, base + uint32_t(a));
        if (!argument_word(cell::type(first)) && cell::type(first) != TYPE_REFINEMENT) continue;
        uint32_t sym = canonical_of(first);
        for (int32_t b = a + 1; b < n; b++) {
            const Cell* later = block::cell_at(&s, base + uint32_t(b));
            if ((argument_word(cell::type(later)) || cell::type(later) == TYPE_REFINEMENT) &&
                canonical_of(later) == sym) {
                Cell dup = *later;
                error::fire(err::script::dup_vars, &dup);
            }
        }
    }
    return flags;
}

// ---- Construction ---------------------------------------------------------------

Node make_value(const Cell* spec, const Cell* body, Node ctx, uint32_t flags, Node digest) {
    // Cloning and context making may leave cells on the stack; the top is put back before the
    // function is pushed, so the caller finds exactly one new cell.
    Cell* saved_top = stack::g_args.top;
    Cell s = *spec;
    block::head_cell(&s);
    // The function cell stores the spec's node but has no room for a head index. A spec given at a
    // later position is therefore cloned: `[x a b]` at index 1 becomes a new block `[a b]` read
    // from 0.
    if (s.data1 > 0) s = *block::clone(&s, false, false);
    Cell b;
    if (body) {
        b = *body;
        block::head_cell(&b);
    }

    Node payload_node = memory::alloc_unset_cells(kPayloadCells);
    // The tail counts bytes: 5 cells of 16 make 80. Cells not filled below keep the unset! they
    // were allocated with.
    memory::buffer_of(payload_node)->tail = kPayloadCells * 16;
    bool own_context = ctx == 0;
    if (own_context) ctx = context::make_from_spec(&s, true, false, context::KIND_FUNCTION);

    Cell fn;
    // The flags are masked so that no other caller bit can reach the header, where it would alter
    // the cell's type or meaning.
    cell::make(&fn, TYPE_FUNCTION | (flags & (kTraceFlag | kNoTraceFlag)), ctx, s.data2, payload_node);
    *context::self_cell(ctx) = fn;

    Cell copied;
    if (body) {
        copied = *block::clone(&b, true, true);
        copied.header = TYPE_BLOCK;
        // The copy is bound, so the caller's body keeps its own bindings. With a context passed
        // in, the copied body is stored as it is bound already, and binding is left to the caller.
        if (own_context) context::bind_block(&copied, ctx, false);
    } else {
        copied = *none::value();
    }
    *payload(&fn, PAYLOAD_BODY) = copied;

    stack::g_args.top = saved_top;
    Cell* pushed = stack::push(&fn);
    // The pushed cell and `fn` name the same payload node, so the digest written through one is
    // seen by every copy, including the context's self cell.
    if (digest) cell::make(payload(pushed, PAYLOAD_SPEC_CACHE), TYPE_BLOCK, 0, digest);
    else call_digest::make(pushed);
    return ctx;
}

Cell* make(Cell* proto, Cell* spec, int type) {
    const Cell whole = *spec;
    Cell s = whole;
    // The count is tested before the second cell is read. Values after the first two blocks are
    // ignored.
    bool ok = cell::type(&s) == TYPE_BLOCK && block::cell_count(&s) >= 2 &&
              cell::type(block::head_cell(&s)) == TYPE_BLOCK &&
              cell::type(block::head_cell(&s) + 1) == TYPE_BLOCK;
    if (!ok) error::fire(err::script::bad_func_def, &whole);
    Cell fn_spec = *block::head_cell(&s);
    Cell body = *(block::head_cell(&s) + 1);
    // Validation comes before construction, so a bad spec raises an error with no context or
    // payload made.
    uint32_t flags = validate_spec(&fn_spec);
    make_value(&fn_spec, &body, 0, flags);
    if (g_made_hook) g_made_hook(&body, stack::top());
    return stack::top();
}

// ---- Locals ---------------------------------------------------------------------

int32_t count_locals(Node spec, uint32_t head, bool strict) {
    // Type blocks and doc strings after /local are skipped: `[a /local b [integer!] c]` gives 3,
    // one for the /local slot and one each for `b` and `c`. A bare /local gives 1, which keeps it
    // distinct from no /local at all.
    Cell s;
    cell::make(&s, TYPE_BLOCK, head, spec);
    int32_t n = block::cell_count(&s);
    for (int32_t i = 0; i < n; i++) {
        if (!is_refinement(block::cell_at(&s, head + uint32_t(i)), local_symbol())) continue;
        int32_t count = 1;
        for (int32_t k = i + 1; k < n; k++) {
            if (cell::type(block::cell_at(&s, head + uint32_t(k))) == TYPE_WORD) count++;
        }
        return count;
    }
    return strict ? -1 : 0;
}

void push_refinement_off(int32_t n) {
    if (n <= 0) return;
    Cell* c = stack::g_args.top;
    if (stack::g_args.end - c > n) {
        // Room for them all: written in one run (a library function's
        // locals are many). With less, one at a time, so that the push
        // that meets the stack's end is the one that overflows.
        logic::make_at(c, false);
        for (int32_t i = 1; i < n; i++) cell::make(c + i, TYPE_NONE);
        stack::g_args.top = c + n;
        return;
    }
    logic::push(false);
    for (int32_t i = 1; i < n; i++) none::push();
}

void push_rest_of_frame(const Cell* fn) {
    push_refinement_off(call_digest::locals(function::payload(fn, PAYLOAD_SPEC_CACHE)->data2));
    // Needs `g_args.arguments` to point at this function's first argument, since the loop measures
    // the frame from there. With 5 context words, 2 pushed arguments and a digest count of 2, the
    // frame stands at 4 cells and one none! completes it.
    uint32_t words = context::word_count(fn->data1);
    while (uint32_t(stack::g_args.top - stack::g_args.arguments) < words) none::push();
}

namespace {

// `list` gathers the words to become locals; `known` holds the names that must not be gathered,
// starting with the spec's own and growing with each word collected, so each name enters `list`
// once.
struct LocalCollector {
    Cell list;
    Cell known;

    bool knows(const Cell* w) {
        uint32_t sym = canonical_of(w);
        int32_t n = block::cell_count(&known);
        for (int32_t i = 0; i < n; i++) {
            const Cell* k = block::cell_at(&known, known.data1 + uint32_t(i));
            // `known` starts as a clone of the spec and so may hold type blocks and strings, whose
            // second data word is no symbol; the type test keeps them out of the comparison.
            if (word::any_word_type(cell::type(k)) && canonical_of(k) == sym) return true;
        }
        return false;
    }

    void collect(const Cell* w) {
        Cell word = *w;
        cell::set_type(&word, TYPE_WORD);
        // Drops the line-break mark the word had in the body, so the extended spec does not take
        // over the body's layout.
        word.header &= ~kNewLineFlag;
        if (knows(&word)) return;
        block::append_copy(&list, &word);
        block::append_copy(&known, &word);
    }

    void walk(const Cell* blk) {
        Cell b = *blk;
        // A block already being walked is skipped, which ends the recursion when a block contains
        // itself. It is popped afterwards, so a block that merely appears twice is walked twice,
        // with no effect on the result.
        if (cycles::find(b.data2)) return;
        cycles::push(b.data2);
        for (int32_t i = 0; i < block::cell_count(&b); i++) {
            // The cell is copied because `collect` appends to blocks, and a pointer into a buffer
            // does not outlive an allocation.
            Cell c = *block::cell_at(&b, b.data1 + uint32_t(i));
            uint32_t t = cell::type(&c);
            if (t == TYPE_SET_WORD) {
                collect(&c);
            } else if (t == TYPE_BLOCK || t == TYPE_PAREN) {
                walk(&c);
            } else if (t == TYPE_WORD) {
                uint32_t sym = canonical_of(&c);
                // Loops are recognised by name alone, whatever the word is bound to. For `x: 1
                // foreach [k v] m [y: k]` the walk gathers `x`, `k`, `v` and `y`.
                bool each = sym == symbol::canonical(words::sym.foreach) ||
                            sym == symbol::canonical(words::sym.remove_each);
                if (!each && sym != symbol::canonical(words::sym.repeat)) continue;
                if (i + 1 >= block::cell_count(&b)) continue;
                Cell next = *block::cell_at(&b, b.data1 + uint32_t(i + 1));
                uint32_t nt = cell::type(&next);
                if (nt == TYPE_WORD || nt == TYPE_SET_WORD) collect(&next);
                // Only the foreach kind takes a block of loop words; after `repeat` a block is
                // just walked like any other. The main loop still visits `next` itself, and
                // `knows` drops what was already gathered.
                if (each && nt == TYPE_BLOCK) {
                    for (int32_t k = 0; k < block::cell_count(&next); k++) {
                        Cell w = *block::cell_at(&next, next.data1 + uint32_t(k));
                        uint32_t wt = cell::type(&w);
                        if (wt == TYPE_WORD || wt == TYPE_GET_WORD || wt == TYPE_LIT_WORD) collect(&w);
                    }
                }
            }
        }
        cycles::pop();
    }
};

}  // namespace

Cell* collect_locals(Cell* spec, const Cell* body) {
    Cell* saved_top = stack::g_args.top;
    LocalCollector c;
    c.list = *block::push_new(8);
    // Cloned before the spec is cut below, so the /extern words stay known although the spec loses
    // them.
    c.known = *block::clone(spec, false, false);

    // /extern: its words are known, not collected; the spec loses it and
    // everything after it, and locals that stood after it are kept.
    bool has_extern = false;
    Cell s = *spec;
    block::head_cell(&s);
    int32_t n = block::cell_count(&s);
    for (int32_t i = 0; i < n; i++) {
        if (!is_refinement(block::cell_at(&s, s.data1 + uint32_t(i)), extern_symbol())) continue;
        has_extern = true;
        int32_t k = i + 1;
        while (k < n && cell::type(block::cell_at(&s, s.data1 + uint32_t(k))) == TYPE_WORD) k++;
        // These locals are about to be cut off with /extern, so they go into `list` first and
        // return to the spec at the end. `[a /extern b /local c]` with body `[b: 1 d: 2]` ends as
        // `[a /local c d]`.
        if (k < n && is_refinement(block::cell_at(&s, s.data1 + uint32_t(k)), local_symbol())) {
            for (k++; k < n && cell::type(block::cell_at(&s, s.data1 + uint32_t(k))) == TYPE_WORD; k++) {
                Cell local = *block::cell_at(&s, s.data1 + uint32_t(k));
                block::append_copy(&c.list, &local);
            }
        }
        block::truncate_at(&s, s.data1 + uint32_t(i));
        break;
    }

    int32_t known_count = block::cell_count(&c.known);
    for (int32_t i = 0; i < known_count; i++) {
        Cell* k = block::cell_at(&c.known, c.known.data1 + uint32_t(i));
        uint32_t t = cell::type(k);
        if (t == TYPE_SET_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD || t == TYPE_REFINEMENT) {
            // Only the clone is changed, the spec keeps its word types. Refinement names become
            // plain words too, so a set-word named like a refinement is not made a local.
            cell::set_type(k, TYPE_WORD);
        } else if (t != TYPE_WORD && t != TYPE_BLOCK && t != TYPE_STRING && has_extern) {
            Cell bad = *k;
            error::fire(err::script::bad_func_extern, &bad);
        }
    }

    if (body && cell::type(body) == TYPE_BLOCK) {
        cycles::Guard guard;
        c.walk(body);
    }

    if (block::cell_count(&c.list) > 0) {
        // Strict counting tells a missing /local (-1) from one without words (1), so the
        // refinement is added only when absent. An empty list leaves the spec without a new
        // /local.
        if (count_locals(s.data2, s.data1, true) < 0) block::append_copy(&s, words::refinements.local);
        Cell local_word = *words::cells.local;
        // A body that sets `local` would gather that word, but the name already belongs to the
        // /local slot; kept in the list, it would be a duplicate name in the spec.
        block::remove_value(&c.list, &local_word, false);
        block::append_block(&s, &c.list);
    }
    stack::g_args.top = saved_top;
    return stack::push(&c.list);
}

// ---- The compiled mark ----------------------------------------------------------

void set_made_hook(MadeHook hook) { g_made_hook = hook; }

void set_compiled(const Cell* fn, bool on) {
    // The mark sits on the payload's buffer and not in the cell header, so it holds at once for
    // all cells sharing that payload.
    SeriesBuffer* b = memory::buffer_of(fn->data3);
    if (on) b->flags |= SERIES_LIBRARY_FN;
    else b->flags &= ~SERIES_LIBRARY_FN;
}

// ---- Actions ----------------------------------------------------------------------

void reflect(Cell* value, int field_symbol) {
    Cell fn = *value;
    uint32_t field = uint32_t(field_symbol);
    Cell answer;
    if (field == words::sym.spec) {
        // Answers the function's own spec block, not a copy: a change made through the answer
        // changes what later reads of the spec see. The body below is handed out the same way.
        cell::make(&answer, TYPE_BLOCK, 0, fn.data2);
    } else if (field == words::sym.body) {
        answer = *payload(&fn, PAYLOAD_BODY);
    } else if (field == words::sym.words_) {
        Node ctx = fn.data1;
        uint32_t count = context::word_count(ctx);
        Cell* saved_top = stack::g_args.top;
        Cell list = *block::push_new(count);
        for (uint32_t i = 0; i < count; i++) {
            Cell w = *context::word_at(ctx, i);
            // Whatever kind of word the context stores, the answer holds plain words with clean
            // headers, each bound to the function's context.
            w.header = TYPE_WORD;
            w.data1 = ctx;
            block::append_copy(&list, &w);
        }
        stack::g_args.top = saved_top;
        answer = list;
    } else {
        error::fire(err::internal::not_done);
    }
    *stack::result_slot() = answer;
}

int form(Cell*, Cell* buffer, Cell*, int part) {
    emit(buffer, "?function?", part);
    return part;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    Cell fn = *value;
    emit(buffer, "func ", part);
    Cell spec;
    cell::make(&spec, TYPE_BLOCK, 0, fn.data2);
    // The block action gets `only` as false whatever the caller asked, so the brackets are kept,
    // and the budget it returns carries on into the body. No space is put between the two blocks:
    // `func [a][a + 1]`.
    part = actions::get<ACT_MOLD>(TYPE_BLOCK)(&spec, buffer, false, all, flat, part_arg, part, indent);
    Cell body = *payload(&fn, PAYLOAD_BODY);
    // A function made without a body has none! in this cell, which must not reach the block
    // action.
    if (cell::type(&body) == TYPE_NONE) {
        emit(buffer, " none", part);
        return part;
    }
    return actions::get<ACT_MOLD>(TYPE_BLOCK)(&body, buffer, false, all, flat, part_arg, part, indent);
}

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != cell::type(value1)) return kNotComparable;
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SORT: case COMP_CASE_SORT:
        case COMP_SAME: case COMP_FIND: {
            // Payload nodes are compared as signed numbers, so 0 means one shared payload. The -1
            // and 1 give sorting a consistent order but say nothing about the functions' contents;
            // ordering operators such as lesser are not comparable.
            int32_t a = int32_t(value1->data3), b = int32_t(value2->data3);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        default: return kNotComparable;
    }
}

void init() {
    datatype::register_type(TYPE_FUNCTION, TYPE_CONTEXT, "function!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_REFLECT>(reflect)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare));
}

}  // namespace kov::function
