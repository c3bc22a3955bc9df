// The exits of an instruction list: the records the walker would hold,
// written where the stacks keep gaps for them (the doors, `fill_all`), and
// the walker taking over at an instruction and finishing every construct
// the instruction is inside, from where the walker got to (hand_over).
#include <array>
#include <cstdio>
#include <new>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/vm.h"
#include "evaluator/natives.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/words.h"

namespace kov::interpreter::vm {

using namespace detail;

namespace {

inline Cursor* cursor_of(Activation& a, const Level& code) {
    return code.kind == LevelKind::root && a.root ? a.root : a.cursor(code.cursor);
}

// The level an instruction's own expression is in once it has run: a call
// that ran its callee, a set that was made, are done with their levels.
inline uint16_t level_after(const List& l, const Instr* ip) {
    if (ip->kind == K_CALL_FUNCTION || ip->kind == K_CALL_METHOD || ip->kind == K_CALL_GENERAL ||
        ip->kind == K_SET_OTHER || ip->kind == K_SET_PATH) {
        return l.levels[ip->level].parent;
    }
    return ip->level;
}
inline uint16_t part_after(const List& l, const Instr* ip) {
    if (ip->kind == K_CALL_FUNCTION || ip->kind == K_CALL_METHOD || ip->kind == K_CALL_GENERAL ||
        ip->kind == K_SET_OTHER || ip->kind == K_SET_PATH) {
        return l.levels[ip->level].part;
    }
    return ip->part;
}

// The walker's step that evaluated a construct goes on with the operators
// after its value, unless it was an operand.
inline Status operators_after(const Level& L, Cursor& at, Cell* value) {
    if (L.no_infix) return STATUS_OK;
    at.sync();
    return continue_infix(at, value);
}

// The path call whose call level is L (inside its path level), handed to
// the walker with part `part` done, its value on top: a leading
// argument's, or a refinement's argument at that digest position. The
// value is checked as the walker checks it; the walker's path call goes
// on from there and leaves the call's value in the callee's cell.
Status finish_path_call(Activation& a, const Level& L, uint16_t part, Cursor& at) {
    const List& l = *a.list;
    Cell* slot = a.base + L.slot;
    Cell* path = a.base + l.levels[L.parent].slot;
    const Cell* got = stack::g_args.top - 1;
    std::array<int32_t, kRefinementIntegers> refs;
    refs.fill(-1);
    PathCallState state{L.plan.facts.leading, false, 0, -1, 1, refs.data()};
    CallPath rest{path, L.name_element};
    if (part < L.plan.facts.leading) {
        if (!L.plan.facts.plain || !takes_any_value(cell::type(got))) check_argument(slot, part, path, got);
        state.leading = part + 1u;
        return path_call_from(slot, &L.name, &rest, state, at);
    }
    // A refinement's argument: the refinements up to its own, in the
    // path's order, are taken.
    const Level::Refinement* r = nullptr;
    for (const Level::Refinement& each : L.refinements) {
        state.used |= each.bit;
        refs[each.ordinal - 1] = each.offset;
        if (each.position < part && part <= each.position + each.args) {
            r = &each;
            break;
        }
    }
    check_argument(slot, part, path, got);
    if (L.fn_ctx) {
        a.base[L.base + part] = *got;
        stack::g_args.top = const_cast<Cell*>(got);
    }
    state.filled = true;
    state.position = r->position;
    state.next = part - r->position + 1u;
    rest.index = r->element;
    return path_call_from(slot, &L.name, &rest, state, at);
}

// A case's branch block L handed over: its statements' rest, its frame
// dropped as the native's body run drops it (the value moved down to the
// cell of its block), then the native's walk on from the cell after the
// branch. The cursor is left at the call's end in the code around it.
Status finish_case_branch(Activation& a, const Level& L, Cursor*& at) {
    const List& l = *a.list;
    const Level& call = l.levels[L.parent];
    at->sync();
    if (Status s = walk_statements(*at, a.base + L.base)) return s;
    stack::unwind();
    Cell* last = a.base + L.base - 1;
    *last = *(stack::g_args.top - 1);
    stack::g_args.top = last + 1;
    g_code_top--;
    const_cast<Level&>(call).hand_overs++;
    const Cell& blk = call.kept.front().value;
    Cursor rest{blk.data2, L.cell + 1, cell::type(&blk)};
    rest.sync();
    if (Status s = natives::case_rest(rest, false, true)) return s;
    at = cursor_of(a, l.levels[call.code_level]);
    at->index = L.end;
    at->sync();
    return STATUS_OK;
}

// The constructs from `level` out, each finished by the walker as it
// would finish it: part `part` of `level` is done, its value on top, the
// walker's cursor at `at`. The value is left as the activation's block's.
Status finish(Activation& a, uint16_t level, uint16_t part, Cursor* at) {
    const List& l = *a.list;
    for (;;) {
        a.finishing = level;
        const Level& L = l.levels[level];
        Status s = STATUS_OK;
        switch (L.kind) {
            case LevelKind::root:
                at->sync();
                if ((s = walk_statements(*at, a.base + L.base))) return s;
                if (a.call_slot) {
                    // The body's block frame, the function's frame under it.
                    stack::unwind_last();
                }
                return STATUS_OK;
            case LevelKind::branch:
                if (l.levels[L.parent].kind == LevelKind::call) {
                    if ((s = finish_case_branch(a, L, at))) return s;
                    break;
                }
                [[fallthrough]];
            case LevelKind::paren: {
                at->sync();
                if ((s = walk_statements(*at, a.base + L.base))) return s;
                if (L.kind == LevelKind::branch) stack::unwind_last();
                else stack::g_paren_depth--;
                g_code_top--;
                at = cursor_of(a, l.levels[l.levels[L.parent].code_level]);
                at->index = L.end;
                at->sync();
                if (L.kind == LevelKind::paren) s = operators_after(L, *at, a.base + L.base);
                break;
            }
            case LevelKind::pass:
            case LevelKind::kept: {
                // A pass's rest: a kept block frame stays for the loop's
                // next pass; a while's block gives its value to the loop frame.
                at->sync();
                if ((s = walk_statements(*at, a.base + L.base))) return s;
                if (L.kind == LevelKind::kept) stack::unwind_last();
                g_code_top--;
                at = cursor_of(a, l.levels[l.levels[L.parent].code_level]);
                at->index = L.end;
                break;
            }
            case LevelKind::each: {
                // The expression's code entry ends as eval_next's does; the
                // native's own loop goes on from the cursor, its value in
                // its frame's first cell.
                g_code_top--;
                const_cast<Level&>(l.levels[L.parent]).hand_overs++;
                switch (l.levels[L.parent].k.data1) {
                    case natives::SLOT_REDUCE: s = natives::reduce_rest(*at); break;
                    case natives::SLOT_ALL: s = natives::all_rest(*at); break;
                    case natives::SLOT_CASE: s = natives::case_rest(*at, false, false); break;
                    default: s = natives::any_rest(*at); break;
                }
                if (s) return s;
                at = cursor_of(a, l.levels[l.levels[L.parent].code_level]);
                at->index = L.end;
                at->sync();
                break;
            }
            case LevelKind::loop:
                switch (L.loop_kind) {
                    case natives::SLOT_LOOP: s = natives::loop_rest(int32_t(a.dyn[L.dyn])); break;
                    case natives::SLOT_REPEAT: s = natives::repeat_rest(int32_t(a.dyn[L.dyn])); break;
                    case natives::SLOT_FOREACH: s = natives::foreach_rest(); break;
                    case natives::SLOT_FORALL: s = natives::forall_rest(); break;
                    default: s = natives::while_rest(part == 1); break;
                }
                break;
            case LevelKind::set_word:
                if ((s = finish_set_word(*at))) return s;
                s = operators_after(L, *at, a.base + L.base);
                break;
            case LevelKind::set_path:
                at->sync();
                if ((s = finish_set_path(&L.k, *at))) return s;
                s = operators_after(L, *at, a.base + L.base);
                break;
            case LevelKind::call: {
                Cell* slot = a.base + L.slot;
                if (part == kLoopPart) {
                    // The loop native's value is in its frame's first cell.
                    stack::unwind();
                    *slot = *(stack::g_args.top - 1);
                    stack::g_args.top = slot + 1;
                    s = operators_after(L, *at, slot);
                    break;
                }
                if (L.parent != kNoLevel && l.levels[L.parent].kind == LevelKind::path_call) {
                    // The path level moves the value down and takes the operators.
                    if ((s = finish_path_call(a, L, part, *at))) return s;
                    break;
                }
                const Cell* got = stack::g_args.top - 1;
                if (!L.plan.facts.plain || !takes_any_value(cell::type(got))) check_argument(slot, part, &L.name, got);
                if ((s = call_from(slot, &L.name, &L.name, part + 1u, *at))) return s;
                s = operators_after(L, *at, slot);
                break;
            }
            case LevelKind::control: {
                Cell* slot = a.base + L.slot;
                at->sync();
                if (part == 0) {
                    if ((s = control_after_condition(slot, L.plan, *at, &L.name))) return s;
                } else if (part == kControlFetched) {
                    // The last block taken by the walker's infix loop (the
                    // word after it an operator now): the native's call on
                    // what it made, as the walker's general fetch ends.
                    check_argument(slot, L.blocks_count, &L.name, stack::g_args.top - 1);
                    if ((s = call_from(slot, &L.name, &L.name, L.blocks_count + 1u, *at))) return s;
                } else {
                    stack::unwind();
                    *slot = *(stack::g_args.top - 1);
                    stack::g_args.top = slot + 1;
                }
                s = operators_after(L, *at, slot);
                break;
            }
            case LevelKind::path_call: {
                // The walker's path step: the call's value in the path's cell.
                Cell* path = a.base + L.slot;
                *path = *(stack::g_args.top - 1);
                stack::g_args.top = path + 1;
                s = operators_after(L, *at, path);
                break;
            }
            case LevelKind::op: {
                Cell* left = a.base + L.base;
                fast::finish_operand(&L.k, &L.name, left);
                at->sync();
                s = continue_infix(*at, left);
                break;
            }
        }
        if (s) return s;
        part = L.part;
        level = L.parent;
    }
}

// The walker takes over at the instruction: the gaps filled, the stacks'
// tops the walker's for level L, and the cursor of L's code level at
// `index`, synced. Nothing of this activation is written again until it
// moves on.
Cursor* walker_at(Activation& a, const Instr* ip, const Level& L, Cell* sp, uint32_t index) {
    a.pc = ip;
    a.filled = false;
    fill_all();
    set_tops(a, L, sp);
    a.filled = true;
    Cursor* at = cursor_of(a, a.list->levels[L.code_level]);
    at->index = index;
    at->sync();
    return at;
}

// The walker's step of an instruction with the gaps left for the doors,
// as a call out leaves them: the stacks' tops the walker's for its level
// and a cursor of its own at its cell, which no code entry names (a door
// writes the code level's entry, naming the statement as the walker's
// would). A step that ends elsewhere than compiled fills the gaps then,
// and the walker goes on from where it ended.
Cursor step_cursor(Activation& a, const Instr* ip, Cell* sp) {
    const Level& L = a.list->levels[ip->level];
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    set_tops(a, L, sp);
    const Level& code = a.list->levels[L.code_level];
    Cursor at{code.node, ip->cell, code.type};
    at.sync();
    return at;
}

}  // namespace

void detail::set_tops(Activation& a, const Level& L, Cell* sp) {
    stack::g_frames.top = stack::g_frames.bottom + a.floor + L.frames;
    stack::g_paren_depth = a.paren_floor + L.parens;
    g_code_top = a.code_floor + L.codes;
    stack::g_args.arguments = a.base + a.list->levels[L.frame_level].base;
    stack::g_args.top = sp;
}

void detail::fill(Activation& a) {
    const Instr* ip = a.pc;
    a.filled = true;
    if (a.frame_word) write_call_frame(a, a.frame_body);
    if (!ip) return;
    const List& l = *a.list;
    uint32_t start = ip->start;
    uint16_t level = ip->level;
    uint16_t part = ip->part;
    bool innermost = true;
    for (;;) {
        const Level& L = l.levels[level];
        bool real = L.kind == LevelKind::root && a.root;
        // A general call's own frame is written by call_out and is the
        // call's from then on: the walker's run of an interpreted body
        // marks it as running its body, which a second write would undo.
        bool called = innermost && ip->kind == K_CALL_GENERAL;
        if (L.header && !real && !called) {
            stack::Frame* f = stack::g_frames.bottom + a.floor + L.frames - 1;
            uint32_t header = L.header;
            if (innermost && (ip->flags & I_IN_BODY)) header |= stack::kFrameBodyFlag;
            const Cell* caller = L.kind == LevelKind::root
                                     ? a.entry_arguments
                                     : a.base + l.levels[l.levels[L.parent].frame_level].base;
            // A method's callee is the one its call found (its cell on the
            // stack; past the call the frame is above the top).
            Node fn_ctx = L.found_callee ? a.base[L.slot].data1 : L.fn_ctx;
            Node word_ctx = L.found_callee ? a.dyn[L.dyn + 1] : L.word_ctx;
            *f = stack::Frame{header, stack::index_of(caller), word_ctx, fn_ctx, fn_ctx ? a.dyn[L.dyn] : 0};
        }
        for (const Level::Kept& k : L.kept) {
            if (part >= k.from_part) a.base[k.offset] = k.value;
        }
        switch (L.kind) {
            case LevelKind::call:
                if (!L.found_callee) a.base[L.slot] = L.k;
                break;
            case LevelKind::set_word:
            case LevelKind::path_call: a.base[L.slot] = L.k; break;
            case LevelKind::control:
                a.base[L.slot] = L.k;
                if (part == 1 || part == kControlFetched) {
                    for (uint32_t k = 0; k < L.blocks_count; k++) a.base[L.base + 1 + k] = L.blocks[k];
                }
                break;
            default: break;
        }
        if (L.kind == LevelKind::root || L.kind == LevelKind::branch || L.kind == LevelKind::pass ||
            L.kind == LevelKind::paren || L.kind == LevelKind::kept || L.kind == LevelKind::each) {
            Cursor* c = cursor_of(a, L);
            if (!real) {
                c = new (c) Cursor{L.node, L.index, L.type};
                a.code_floor[L.codes - 1] = reinterpret_cast<uintptr_t>(c);
            }
            c->start = start;
            start = L.outer_start;
        }
        if (L.parent == kNoLevel) break;
        part = L.part;
        level = L.parent;
        innermost = false;
    }
}

void fill_all() {
    for (Activation* a = g_top; a && !a->filled; a = a->outer) fill(*a);
    stack::g_gaps = false;
}

Status detail::hand_over(Activation& a, const Instr* ip, Cell* sp, Resume how) {
    const List& l = *a.list;
    uint16_t level = how == R_AFTER ? level_after(l, ip) : ip->level;
    uint16_t part = how == R_AFTER ? part_after(l, ip) : ip->part;
    // The gaps are filled as they stand at the instruction, inside the
    // level it ran in: for a call or set that is done, that writes the
    // callee's or the word's cell over the value it left, kept here.
    Cell done = how == R_AFTER ? *(sp - 1) : Cell{};
    Cursor* at = walker_at(a, ip, l.levels[level], sp, how == R_STEP || how == R_INFIX ? ip->cell : ip->end);
    if (how == R_AFTER && level != ip->level) *(sp - 1) = done;
    Status s = STATUS_OK;
    switch (how) {
        case R_STEP: s = step(*at, (ip->flags & I_NO_INFIX) ? STEP_NO_INFIX : 0u); break;
        case R_INFIX: s = continue_infix(*at, stack::g_args.top - 1); break;
        case R_LEVEL: break;
        case R_AFTER:
            if (!(ip->flags & (I_NO_INFIX | I_INFIX_DONE))) s = continue_infix(*at, stack::g_args.top - 1);
            break;
    }
    if (s) return s;
    return finish(a, level, part, at);
}

// Whether a walker step at the instruction runs with the gaps left: not
// once one has ended elsewhere than compiled (a method that takes
// arguments), nor when its end is not known, for then the walker goes on
// from where it ended, and filling first keeps the activations below
// filled while it runs.
inline bool gaps_left(const Instr* ip) { return !ip->ends_elsewhere && ip->end != kUnknownEnd; }

// The cursor a walker step at the instruction runs on: its own (mine),
// the gaps left, or the walker's with the gaps filled.
Cursor* step_at(Activation& a, const Instr* ip, const Level& L, Cell* sp, Cursor& mine) {
    if (!gaps_left(ip)) return walker_at(a, ip, L, sp, ip->cell);
    mine = step_cursor(a, ip, sp);
    return &mine;
}

Status detail::walk(Activation& a, const Instr* ip, Cell*& sp, bool& on) {
    const Level& L = a.list->levels[ip->level];
    Cursor mine;
    Cursor* at = step_at(a, ip, L, sp, mine);
    if (Status s = step(*at, ip->a8)) return s;
    if (at->index == ip->end) {
        sp = stack::g_args.top;
        on = true;
        return STATUS_OK;
    }
    if (at == &mine) {
        ip->ends_elsewhere = true;
        at = walker_at(a, ip, L, stack::g_args.top, mine.index);
    }
    return finish(a, ip->level, ip->part, at);
}

namespace {

// A path read as a field (its head held nothing when compiled) that reached
// a method: kept for the block's next compile, which calls it as a method,
// and the list made again at the block's next entry; once for each path.
void learn_method(Activation& a, const Instr* ip) {
    if (ip->kind != K_PATH || method_reached(ip->k)) return;
    uint32_t method = 0;
    const Cell* v = field_read(&ip->k, method);
    if (!v || !method || cell::type(v) != TYPE_FUNCTION) return;
    note_method_reached(ip->k, *v);
    if (method_reached(ip->k)) a.list->stale = true;
}

}  // namespace

Status detail::path_by_walker(Activation& a, const Instr* ip, Cell*& sp, bool& on) {
    const Level& L = a.list->levels[ip->level];
    Cursor mine;
    Cursor* at = step_at(a, ip, L, sp, mine);
    Cell* value = stack::g_args.top;
    if (Status s = step(*at, ip->a8)) return s;
    if (at->index == ip->end) {
        sp = stack::g_args.top;
        on = true;
        return STATUS_OK;
    }
    if (at == &mine) {
        ip->ends_elsewhere = true;
        learn_method(a, ip);
        at = walker_at(a, ip, L, stack::g_args.top, mine.index);
    }
    // A method took arguments: the walker's step would go on with the
    // operators after them.
    if (!(ip->flags & I_NO_INFIX)) {
        if (Status s = continue_infix(*at, value)) return s;
    }
    return finish(a, ip->level, ip->part, at);
}

Status detail::infix_by_walker(Activation& a, const Instr* ip, Cell*& sp, bool& on) {
    List& l = *a.list;
    const Level& L = l.levels[ip->level];
    Cursor mine;
    Cursor* at;
    if (!ip->ends_elsewhere) {
        mine = step_cursor(a, ip, sp);
        at = &mine;
    } else {
        at = walker_at(a, ip, L, sp, ip->cell);
    }
    if (Status s = continue_infix(*at, sp - 1)) return s;
    // Tracing switched on or the block edited: the walker goes on from there.
    uint32_t end = l.code[ip->z - 1].end;
    if (at->index == end && !g_tracing && (l.verified == memory::detail::g_code_epoch || l.compare())) {
        sp = stack::g_args.top;
        on = true;
        return STATUS_OK;
    }
    if (at == &mine) {
        if (mine.index != end) ip->ends_elsewhere = true;
        at = walker_at(a, ip, L, stack::g_args.top, mine.index);
    }
    return finish(a, ip->level, ip->part, at);
}

Status detail::call_out(Activation& a, const Instr* ip, const Level& L, Cell*& sp) {
    const List& l = *a.list;
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    // The call's own frame and callee cell, as fill writes them; the gap
    // below stays for the doors.
    Cell* slot = a.base + L.slot;
    *slot = L.k;
    for (const Level::Kept& k : L.kept) {
        if (ip->part >= k.from_part) a.base[k.offset] = k.value;
    }
    const Cell* caller = a.base + l.levels[l.levels[L.parent].frame_level].base;
    set_tops(a, L, sp);
    stack::g_frames.top[-1] =
        stack::Frame{L.header, stack::index_of(caller), L.word_ctx, L.fn_ctx, L.fn_ctx ? a.dyn[L.dyn] : 0};
    // The cursor the call reads its cells with: no code entry names it.
    const Level& code = l.levels[L.code_level];
    Cursor at{code.node, code.index, code.type};
    at.index = ip->end;
    at.sync();
    if (L.parent != kNoLevel && l.levels[L.parent].kind == LevelKind::path_call) {
        // A path call's cells are all in place, its refinements taken by
        // the list: the general call's body run from there.
        if (Status s = run_function_frame(slot, &L.name, at)) return s;
        sp = slot + 1;
        return STATUS_OK;
    }
    uint32_t pushed = uint32_t(sp - (slot + 1));
    if (Status s = call_from(slot, &L.name, &L.name, pushed < L.plan.facts.leading ? pushed : L.plan.facts.leading,
                             at)) {
        return s;
    }
    sp = slot + 1;
    return STATUS_OK;
}

Status detail::call_by_walker(Activation& a, const Instr* ip, const Level& L, Cell*& sp) {
    Cursor* at = walker_at(a, ip, L, sp, ip->end);
    Cell* slot = a.base + L.slot;
    uint32_t pushed = uint32_t(sp - (slot + 1));
    if (Status s = call_from(slot, &L.name, &L.name, pushed < L.plan.facts.leading ? pushed : L.plan.facts.leading,
                             *at)) {
        return s;
    }
    sp = slot + 1;
    return STATUS_OK;
}

Status detail::body_by_walker(Activation& a, const Instr* ip, const Level& L, Cell*& sp) {
    walker_at(a, ip, L, sp, ip->end);  // the function frame is the walker's from here
    Cell* slot = a.base + L.slot;
    Cell callee = *slot;  // written with the frames, or a method's found
    Cell body = *function::payload(&callee, function::PAYLOAD_BODY);
    {
        Running running(callee.data1);
        Status s = eval_block(&body, true);
        if (s != STATUS_OK && s != STATUS_RETURN && s != STATUS_EXIT) return s;
    }
    stack::unwind();
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    sp = slot + 1;
    return STATUS_OK;
}

Status detail::site_by_walker(Activation& a, const Instr* ip, Cell*& sp) {
    Cursor* at = walker_at(a, ip, a.list->levels[ip->level], sp, ip->cell + 1);
    // call_word's way: the callee's cell, its frame, then the operands.
    Cell* slot = stack::push(&ip->k);
    stack::mark_word(&ip->k2, stack::FRAME_INTERP_NATIVE);
    if (Status s = call_from(slot, &ip->k2, &ip->k2, 0, *at)) return s;
    sp = slot + 1;
    return STATUS_OK;
}

Status detail::path_rest_by_walker(Activation& a, const Instr* ip, Cell* sp) {
    const List& l = *a.list;
    const Level& L = l.levels[ip->level];
    Cursor* at = walker_at(a, ip, L, sp, ip->cell);
    std::array<int32_t, kRefinementIntegers> refs;
    refs.fill(-1);
    CallPath rest{a.base + l.levels[L.parent].slot, L.name_element};
    PathCallState state{L.plan.facts.leading, true, 0, -1, 1, refs.data()};
    if (Status s = path_call_from(a.base + L.slot, &L.name, &rest, state, *at)) return s;
    return finish(a, L.parent, L.part, at);
}

Status detail::set_path_by_walker(Activation& a, const Instr* ip, Cell*& sp) {
    const Level& L = a.list->levels[ip->level];
    Cursor* at = walker_at(a, ip, L, sp, ip->end);
    if (Status s = finish_set_path(&L.k, *at)) return s;
    sp = a.base + L.base + 1;
    return STATUS_OK;
}

namespace {

// Whether a set-path's elements are a word naming a block or a hash! and
// one to three integers or get-words, or a word naming a map and a word
// or a get-word: a general set of such a path evaluates no paren, calls
// nothing and tells no owner but a block's.
bool set_in_frame(const Cell& path) {
    SeriesBuffer* b = memory::buffer_of(path.data2);
    uint32_t used = uint32_t(b->used() / 16);
    uint32_t count = used - path.data1;
    const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
    if (path.data1 >= used || count - 2 > 2u || cell::type(elements) != TYPE_WORD) return false;
    const Cell* head = word_value(elements);
    uint32_t t = head ? cell::type(head) : TYPE_UNSET;
    if (t == TYPE_MAP) {
        uint32_t key = cell::type(elements + 1);
        return count == 2 && (key == TYPE_WORD || key == TYPE_GET_WORD);
    }
    if (t != TYPE_BLOCK && t != TYPE_HASH) return false;
    for (uint32_t k = 1; k < count; k++) {
        uint32_t e = cell::type(elements + k);
        if (e != TYPE_INTEGER && e != TYPE_GET_WORD) return false;
    }
    return true;
}

}  // namespace

Status detail::set_blocks_path(Activation& a, const Instr* ip, Cell*& sp) {
    const List& l = *a.list;
    const Level& L = l.levels[ip->level];
    const Cell& path = L.k;
    if (g_tracing || !set_in_frame(path)) return set_path_by_walker(a, ip, sp);
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    Cell* value = a.base + L.base;
    set_tops(a, l.levels[L.parent], value);
    stack::mark(words::cells.set_path->data2, 0, stack::FRAME_INTERP_NATIVE);
    stack::g_args.top = value + 1;
    Cell p = path;
    stack::push(&p);
    // Such a path evaluates no paren and calls nothing, so the cursor is
    // not read; an error names the code through the doors. A map's new key
    // is entered by allocating, which collects nothing.
    Cursor at{l.node, l.index, l.type};
    if (Status s = eval_path(stack::arg(1), at, PathMode::set, stack::arg(0), false)) return s;
    stack::unwind();
    sp = value + 1;
    return STATUS_OK;
}

Status detail::set_by_walker(Activation& a, const Instr* ip, Cell*& sp) {
    const Level& L = a.list->levels[ip->level];
    Cursor* at = walker_at(a, ip, L, sp, ip->end);
    if (Status s = finish_set_word(*at)) return s;
    sp = a.base + L.base + 1;
    return STATUS_OK;
}

bool detail::operator_by_action(Activation& a, const Instr* ip, Cell* left, const Cell* right) {
    StackEntry entry = fast::operator_entry(&ip->k, left);
    if (ip->k.header == fast::kActionOp && !entry) return false;
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    set_tops(a, a.list->levels[ip->level], left);
    stack::mark_word(&ip->k2, stack::FRAME_INTERP_NATIVE);
    if (right) {
        stack::g_args.top = left + 1;
        stack::push(right);
        fast::run_operator(&ip->k, entry);
    } else {
        stack::g_args.top = left + 2;
        fast::finish_operand(&ip->k, &ip->k2, left);
    }
    return true;
}

void missed_write() {
    std::fputs("a block an instruction list was made from changed without a count\n", stderr);
    sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);
}

void detail::argument_error(Activation& a, const Instr* ip, Cell* sp) {
    const Level& L = a.list->levels[ip->level];
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    set_tops(a, L, sp);
    // A path call's errors name its path, as the walker's.
    const Level* outer = L.parent != kNoLevel ? &a.list->levels[L.parent] : nullptr;
    const Cell* shown = outer && outer->kind == LevelKind::path_call ? &outer->k : &L.name;
    check_argument(L.found_callee ? a.base + L.slot : &L.k, ip->part, shown, sp - 1);
    sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);  // the check raises
}

void detail::while_condition_error(Activation& a, const Level& loop) {
    // The exit left the native's frame and the loop frame, written, on top;
    // the condition's code entry is gone with its frame.
    a.filled = true;
    g_code_top = a.code_floor + loop.codes;
    stack::g_paren_depth = a.paren_floor + loop.parens;
    error::fire(err::throw_::while_cond);
}

void detail::condition_error(Activation& a, const Instr* ip, Cell* sp) {
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    set_tops(a, a.list->levels[ip->level], sp);
    (void)logic::strictly_truthy(sp - 1);  // raises no-return for unset!
    sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);
}

}  // namespace kov::interpreter::vm
