// Cells to instructions: a block read as the walker reads it now, with
// the values its words have now, into a list and its levels (vm.h).
//
// Every expression gets the end the walker would give it: a call takes its
// callee's leading arguments, an expression runs on while an operator
// follows. What is not compiled becomes a WALK instruction over the cells
// the walker would read, found the same way; an end found wrong later (the
// values changed) hands the rest to the walker there. The stack offsets
// follow the walker's pushes cell for cell, so every level knows where its
// frame's arguments and its bookkeeping cells are.
#include <algorithm>
#include <cstdio>

#include "datatypes/call-digest.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/native-bodies.h"
#include "evaluator/natives.h"
#include "evaluator/routines.h"
#include "evaluator/series-fast.h"
#include "evaluator/vm.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace kov::interpreter::vm {

namespace {

constexpr int kMaxDepth = 64;
constexpr uint32_t kNoCell = 0xFFFFFFFFu;
constexpr uint32_t kNotStarted = Cursor::kNotStarted;

uint32_t frame_header(const Cell& word, uint32_t type_bits) { return (word.data2 & 0xFFFFFF) | (type_bits << 24); }

class Compiler {
public:
    explicit Compiler(List& l) : l_(l) {}

    bool root(const Cursor& at, bool one) {
        SeriesBuffer* b = memory::buffer_of(at.node);
        uint32_t count = b->used() / 16;
        if (at.index > count) return false;
        const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
        l_.node = at.node;
        l_.index = at.index;
        l_.type = at.type;
        l_.count = count;
        l_.cells.assign(cells + at.index, cells + count);
        l_.verified = memory::detail::g_code_epoch;
        b->flags |= SERIES_WATCHED;
        Level r{};
        r.kind = LevelKind::root;
        r.frames = 1;
        r.codes = 1;
        r.header = frame_header(*words::cells.body_label, stack::FRAME_INTERP_BLOCK);
        r.cursor = 0;
        r.node = at.node;
        r.index = at.index;
        r.type = at.type;
        l_.levels.push_back(r);
        l_.cursors = 1;
        l_.max_frames = 1;
        Block blk{at.index, count, l_.cells.data()};
        b_ = &blk;
        (void)statements(at.index, 0, one);
        emit(K_END).cell = l_.stop ? l_.stop : count;
        l_.max_cells = std::max(l_.max_cells, max_sp_ + 4);
        finish();
        return worth();
    }

private:
    // The block being compiled: its cells from `index` on, as copied.
    struct Block {
        uint32_t index;
        uint32_t count;
        const Cell* cells;
    };

    List& l_;
    Block* b_ = nullptr;
    uint16_t level_ = 0;
    uint16_t part_ = 0;
    uint32_t sp_ = 0;
    uint32_t max_sp_ = 0;
    uint32_t start_ = kNotStarted;
    size_t statement_at_ = size_t(-1);  // the last STATEMENT's place
    // The types the last expression compiled may answer, one bit each
    // (all of them when not known), so that a check they all pass is left out.
    uint64_t types_ = kAnyType;
    static constexpr uint64_t kAnyType = ~uint64_t(0);
    static constexpr uint64_t kNumbers = 1ull << TYPE_INTEGER | 1ull << TYPE_FLOAT;
    static uint64_t type_bit(uint32_t t) { return t < 64 ? 1ull << t : kAnyType; }
    // The types a parameter's typeset takes, of those a bit stands for.
    static uint64_t accepted(const Cell* ts, bool plain) {
        uint64_t m = 0;
        for (uint32_t t = 0; t < 64; t++) {
            if (plain ? takes_any_value(t) : typeset::has(ts, t)) m |= 1ull << t;
        }
        return m;
    }
    int depth_ = 0;

    const Cell* at(uint32_t i) const { return b_->cells + (i - b_->index); }
    uint32_t type_at(uint32_t i) const { return i < b_->count ? cell::type(at(i)) : kNoCell; }
    uint32_t count() const { return b_->count; }

    void pushed(uint32_t n = 1) {
        sp_ += n;
        max_sp_ = std::max(max_sp_, sp_);
    }

    Instr& emit(uint8_t kind, uint32_t cell = 0, uint32_t end = 0) {
        Instr i{};
        i.kind = kind;
        i.level = level_;
        i.part = part_;
        i.cell = cell;
        i.end = end;
        i.start = start_;
        l_.code.push_back(i);
        return l_.code.back();
    }

    uint32_t constant(const Cell& c) {
        l_.consts.push_back(c);
        return uint32_t(l_.consts.size() - 1);
    }

    // Where an instruction reads a word (vm.h). A word of the innermost
    // running function's context reads that call's cells: the list then
    // runs only while that context is the innermost running one.
    uint8_t where_of(const Cell& w) {
        if (w.data1 == g_global_context) {
            if (g_global.epoch != memory::detail::g_layout_epoch) refresh_global_values();
            return w.data3 < g_global.limit ? W_GLOBAL : W_OTHER;
        }
        if (w.data1 && w.data1 == g_running.ctx && w.data3 < g_running.limit) {
            l_.ctx = g_running.ctx;
            l_.locals_limit = std::max(l_.locals_limit, w.data3 + 1);
            return W_LOCAL;
        }
        return W_OTHER;
    }

    // ---- Levels ----

    struct Saved {
        uint16_t level, part;
    };

    // A level inside the present one; the caller fills what its kind
    // needs, then `entered` counts its frame, paren or code entry.
    Level& open(LevelKind kind, uint32_t cell, Saved& saved) {
        saved = Saved{level_, part_};
        const Level& p = l_.levels[level_];
        Level n{};
        n.kind = kind;
        n.parent = level_;
        n.part = part_;
        n.frames = p.frames;
        n.parens = p.parens;
        n.codes = p.codes;
        n.frame_level = p.frame_level;
        n.code_level = p.code_level;
        n.loop_level = p.loop_level;
        n.in_condition = p.in_condition;
        n.cell = cell;
        l_.levels.push_back(n);
        level_ = uint16_t(l_.levels.size() - 1);
        part_ = 0;
        return l_.levels.back();
    }
    // A level whose code is a block's or paren's (`series`), compiled into
    // this list: its cells from `base`, the walker going on at `end` after it.
    Level& open_code(LevelKind kind, uint32_t cell, const Cell& series, uint32_t base, uint32_t outer_start,
                     uint32_t end, Saved& saved) {
        Level& n = open(kind, cell, saved);
        n.base = base;
        n.node = series.data2;
        n.index = series.data1;
        n.type = cell::type(&series);
        n.outer_start = outer_start;
        n.end = end;
        return n;
    }
    void entered() {
        Level& n = l_.levels[level_];
        if (n.header) {
            n.frames++;
            n.frame_level = level_;
        }
        if (n.kind == LevelKind::paren) n.parens++;
        if (n.kind == LevelKind::loop) n.loop_level = level_;
        if (n.kind == LevelKind::paren || n.kind == LevelKind::branch || n.kind == LevelKind::pass ||
            n.kind == LevelKind::kept || n.kind == LevelKind::each) {
            n.codes++;
            n.code_level = level_;
            n.cursor = uint16_t(l_.cursors++);
        }
        l_.max_frames = std::max<uint32_t>(l_.max_frames, n.frames + n.parens);
    }
    void close(const Saved& saved) {
        level_ = saved.level;
        part_ = saved.part;
    }

    // What a failed construct made is taken back, so that the walker's
    // step stands for the whole of it.
    struct Mark {
        size_t code, levels, consts, nested;
        uint32_t sp, cursors, dyns;
        uint16_t level, part;
        uint32_t statement_x;
    };
    Mark mark() const {
        uint32_t x = statement_at_ < l_.code.size() ? l_.code[statement_at_].y : 0;
        return Mark{l_.code.size(), l_.levels.size(), l_.consts.size(), l_.nested.size(), sp_, l_.cursors, l_.dyns,
                    level_, part_, x};
    }
    void rollback(const Mark& m) {
        l_.code.resize(m.code);
        l_.levels.resize(m.levels);
        l_.consts.resize(m.consts);
        l_.nested.resize(m.nested);
        sp_ = m.sp;
        l_.cursors = m.cursors;
        l_.dyns = m.dyns;
        level_ = m.level;
        part_ = m.part;
        if (statement_at_ < l_.code.size()) l_.code[statement_at_].y = m.statement_x;
    }

    // ---- Statements and expressions ----

    // The statements of the present block from `from`, each leaving its
    // value at `base` (cells from the activation's base); false when they
    // end in a walker step whose end is not known (the walker runs the rest).
    bool statements(uint32_t from, uint32_t base, bool one = false) {
        if (from >= count()) {
            sp_ = base;
            Instr& u = emit(K_LITERAL, from, from);
            cell::make(&u.k, TYPE_UNSET);
            pushed();
            return true;
        }
        // The first statement of a branch, a paren or a loop's block starts
        // where the stack already is, just after the safepoint of the
        // construct around it (its call, its pass's start): it needs no
        // instruction of its own.
        LevelKind kind = l_.levels[level_].kind;
        bool first_free = (kind == LevelKind::branch || kind == LevelKind::paren || kind == LevelKind::pass ||
                           kind == LevelKind::kept) &&
                          sp_ == base;
        uint32_t previous = kNotStarted;
        for (uint32_t i = from; i < count();) {
            start_ = previous;
            if (!first_free || i != from) {
                Instr& st = emit(K_STATEMENT, i, i);
                st.x = base;
                statement_at_ = l_.code.size() - 1;
            }
            sp_ = base;
            start_ = i;
            uint32_t end = expr(i, 0);
            if (end == kUnknownEnd) return false;
            if (one && end < count()) {
                l_.stop = end;
                break;
            }
            previous = i;
            i = end;
        }
        return true;
    }

    // A function call level's context record and body, read when compiled
    // (the record again at a later layout epoch, the body cell never changes).
    static void function_body(Level& n, const Cell& callee) {
        n.record = context::cell_of(callee.data1);
        n.record_epoch = memory::detail::g_layout_epoch;
        const Cell* body = function::payload(&callee, function::PAYLOAD_BODY);
        n.body_block = cell::type(body) == TYPE_BLOCK;
        n.body_node = body->data2;
        n.body_index = body->data1;
    }

    // A call's leading arguments from cell j, each checked against its
    // parameter's typeset (d) unless every value it may have passes: the
    // cell after them, 0 when one is missing (the walker raises it), or
    // kUnknownEnd when the walker took one.
    uint32_t leading_arguments(uint32_t j, const Cell* d, const CallPlan& plan, uint32_t leading) {
        for (uint32_t k = 0; k < leading; k++) {
            if (j >= count()) return 0;
            part_ = uint16_t(k);
            uint32_t e = expr(j, 0);
            if (e == kUnknownEnd) return e;
            if ((types_ & ~accepted(d + k, plan.facts.plain)) != 0) {
                Instr& c = emit(K_ARG_CHECK, e, e);
                if (plan.facts.plain) c.flags |= I_PLAIN;
                c.k = d[k];
            }
            j = e;
        }
        return j;
    }

    // One expression at i with its operators (unless flags say not): its
    // end, or kUnknownEnd when the walker takes it and its end is not known
    // (nothing compiled after it runs).
    uint32_t expr(uint32_t i, uint32_t flags) {
        if (depth_ >= kMaxDepth) return walk(i, flags);
        depth_++;
        Mark m = mark();
        uint32_t end = head(i, flags);
        if (end && end != kUnknownEnd && !(flags & STEP_NO_INFIX)) end = operators(end);
        depth_--;
        if (!end) {
            rollback(m);
            return walk(i, flags);
        }
        return end;
    }

    // The walker's step at i, where the compile stops.
    uint32_t walk(uint32_t i, uint32_t flags) {
        uint32_t end = extent(i, flags, 0);
        types_ = kAnyType;
        Instr& w = emit(K_WALK, i, end ? end : kUnknownEnd);
        w.a8 = uint8_t(flags);
        w.flags = I_RUNS_CODE | I_INFIX_DONE;
        pushed();
        return end ? end : kUnknownEnd;
    }

    // The operators after a value ending at `end`, and the word after the
    // last one: 0 when the walker must take the whole expression.
    uint32_t operators(uint32_t end) {
        std::vector<size_t> chain;  // its OP_AT_HAND and OP_BEGIN instructions
        while (type_at(end) == TYPE_WORD) {
            const Cell& w = *at(end);
            const Cell* v = bound_value(&w);
            if (!v || cell::type(v) != TYPE_OP) break;
            Cell op = *v;
            if (!built_in(&op) || end + 1 >= count()) return 0;
            uint8_t where = where_of(w);
            const Cell& operand = *at(end + 1);
            const Cell* at_hand = cell::type(&operand) == TYPE_WORD ? word_value(&operand) : &operand;
            bool number_now = at_hand && fast::number_type(cell::type(at_hand));
            chain.push_back(l_.code.size());
            if (number_now || holds_nothing_yet(operand, at_hand, op)) {
                Instr& o = emit(K_OP_AT_HAND, end, end + 2);
                o.k = op;
                o.k2 = w;
                o.where = where;
                o.x = w.data3;
                o.a8 = fast::in_place_op(&op);
                o.k3 = operand;
                if (cell::type(&operand) == TYPE_WORD) {
                    o.where2 = where_of(operand);
                    o.y = operand.data3;
                } else {
                    o.flags |= I_LITERAL2;
                }
                types_ = op.header == fast::kNativeOp ? type_bit(TYPE_LOGIC) : number_now ? kNumbers : kAnyType;
                end += 2;
                continue;
            }
            Instr& o = emit(K_OP_BEGIN, end, end);
            o.k = op;
            o.k2 = w;
            o.where = where;
            o.x = w.data3;
            o.a8 = fast::in_place_op(&op);
            uint32_t left = sp_ - 1;
            Saved saved;
            Level& n = open(LevelKind::op, end, saved);
            n.base = left;
            n.header = frame_header(w, stack::FRAME_INTERP_NATIVE);
            n.word_ctx = w.data1;
            n.k = op;
            n.name = w;
            entered();
            part_ = 1;
            uint32_t e = expr(end + 1, STEP_NO_INFIX);
            if (e == kUnknownEnd) return e;
            close(saved);
            Instr& x = emit(K_OP_END, end, e);
            x.k = op;
            x.k2 = w;
            x.a8 = fast::in_place_op(&op);
            types_ = op.header == fast::kNativeOp ? type_bit(TYPE_LOGIC)
                     : (types_ & ~kNumbers) == 0 ? kNumbers
                                                  : kAnyType;
            sp_ = left + 1;
            end = e;
        }
        after(end);
        // Where the list goes on when the walker's infix loop took the chain
        // from one of them and ended where it was compiled to end (the last
        // instruction's end).
        for (size_t k : chain) l_.code[k].z = uint32_t(l_.code.size());
        return end;
    }

    // The word after an expression, which the walker's infix loop reads:
    // it may have become an operator since.
    void after(uint32_t end) {
        if (type_at(end) != TYPE_WORD) return;
        const Cell& w = *at(end);
        Instr& a = emit(K_WORD_AFTER, end, end);
        a.k2 = w;
        a.where = where_of(w);
        a.x = w.data3;
        a.resume = R_INFIX;
    }

    // An arithmetic or ordering operator's operand word that holds nothing
    // when compiled (a local set further on, a global not set yet) is
    // taken as a number at hand, as it mostly is once set: at a use where
    // it holds anything else the guard hands the chain to the walker's
    // infix loop. Equality, which compares values of every type, keeps the
    // evaluated operand.
    static bool holds_nothing_yet(const Cell& operand, const Cell* value, const Cell& op) {
        if (cell::type(&operand) != TYPE_WORD) return false;
        if (value && cell::type(value) != TYPE_NONE && cell::type(value) != TYPE_UNSET) return false;
        uint8_t code = fast::in_place_op(&op);
        return (code >= fast::IN_PLACE_LESSER && code <= fast::IN_PLACE_GREATER_OR_EQUAL) ||
               (code >= fast::IN_PLACE_ADD && code <= fast::IN_PLACE_REMAINDER);
    }

    static bool built_in(const Cell* op) {
        if (op->header == fast::kActionOp) return fast::inline_action(op->data1);
        return op->header == fast::kNativeOp && fast::inline_comparison(op->data1);
    }

    uint32_t head(uint32_t i, uint32_t flags) {
        const Cell& c = *at(i);
        switch (cell::type(&c)) {
            case TYPE_WORD: return word(i, flags);
            case TYPE_SET_WORD: return set_word(i, flags);
            case TYPE_GET_WORD: {
                if (where_of(c) != W_GLOBAL) return 0;
                types_ = kAnyType;
                Instr& g = emit(K_GET_WORD, i, i + 1);
                g.k2 = c;
                g.x = c.data3;
                g.where = W_GLOBAL;
                if (flags & STEP_NO_INFIX) g.flags |= I_NO_INFIX;
                pushed();
                return i + 1;
            }
            case TYPE_LIT_WORD: {
                types_ = type_bit(TYPE_WORD);
                Instr& l = emit(K_LITERAL, i, i + 1);
                l.k = c;
                l.k.header = TYPE_WORD;
                pushed();
                return i + 1;
            }
            case TYPE_LIT_PATH: {
                types_ = type_bit(TYPE_PATH);
                Instr& l = emit(K_LITERAL, i, i + 1);
                l.k = c;
                cell::set_type(&l.k, TYPE_PATH);
                l.k.data3 = 0;
                pushed();
                return i + 1;
            }
            case TYPE_PAREN: return paren(i, flags);
            case TYPE_PATH:
            {
                // A call first: a method with no arguments reads like a field.
                // A call given too few arguments leaves its levels open; they
                // go before the path is read another way.
                Mark m = mark();
                if (uint32_t end = path_call(i, flags)) return end;
                rollback(m);
                if (uint32_t end = field_path(i, flags)) return end;
                return block_path(i, flags);
            }
            case TYPE_SET_PATH: return set_path(i, flags);
            case TYPE_GET_PATH:
            case TYPE_OP:
            case TYPE_NATIVE:
            case TYPE_ACTION:
            case TYPE_FUNCTION:
            case TYPE_ROUTINE: return 0;
            case TYPE_ISSUE:
                if (type_at(i + 1) == TYPE_BLOCK) return 0;  // perhaps #system: the walker raises
                [[fallthrough]];
            default: {
                types_ = type_bit(cell::type(&c));
                Instr& l = emit(K_LITERAL, i, i + 1);
                l.k = c;
                pushed();
                return i + 1;
            }
        }
    }

    // Whether the path at i is one the walker's field site reads: two to
    // four words whose head names an object, or a word naming a map and a
    // key, a word or a get-word (any key the word holds). For a set-path
    // (`unset_head`), a head with no value yet (none or unset!: a
    // function's local set further on, as compiled at the call's entry) is
    // taken as one that will name an object; the field site, or the
    // walker's set past it, writes what it names. A read keeps to what the
    // head names now: a path that calls a method takes its arguments.
    bool object_words(uint32_t i, bool unset_head = false) const {
        const Cell& path = *at(i);
        SeriesBuffer* b = memory::buffer_of(path.data2);
        uint32_t used = b->used() / 16;
        if (path.data1 >= used || used - path.data1 < 2 || used - path.data1 > 4) return false;
        const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
        if (cell::type(elements) != TYPE_WORD) return false;
        const Cell* head = path_head_value(elements);
        if (head && cell::type(head) == TYPE_MAP && used - path.data1 == 2) {
            uint32_t key = cell::type(elements + 1);
            return key == TYPE_WORD || key == TYPE_GET_WORD;
        }
        for (uint32_t k = 1; k < used - path.data1; k++) {
            if (cell::type(elements + k) != TYPE_WORD) return false;
        }
        uint32_t t = head ? cell::type(head) : TYPE_UNSET;
        return t == TYPE_OBJECT || (unset_head && (t == TYPE_NONE || t == TYPE_UNSET));
    }

    // Whether a path's head is a word of the running function's own cells.
    static bool running_local_head(const Cell& path) {
        SeriesBuffer* b = memory::buffer_of(path.data2);
        if (path.data1 >= b->used() / 16) return false;
        const Cell& w = reinterpret_cast<const Cell*>(b->head_ptr())[path.data1];
        return cell::type(&w) == TYPE_WORD && w.data1 && w.data1 == g_running.ctx && w.data3 < g_running.limit;
    }

    // A path of object fields holding no function now: a field read
    // through its chain; 0 for any other path (the walker's step). A head
    // that is a local of the running function holding nothing yet (set
    // further on, as compiled at the call's entry) is read as one that
    // will name an object; the walker's field site reads whatever it names.
    uint32_t field_path(uint32_t i, uint32_t flags) {
        const Cell& path = *at(i);
        if (!object_words(i, running_local_head(path)) || path_end(i, path, 0) != i + 1) return 0;
        Instr& p = path_read(K_PATH, i, flags);
        p.z = uint32_t(l_.chains.size());
        l_.chains.emplace_back();
        return i + 1;
    }

    // A path that calls a function: its head word's value (any function
    // with ordinary arguments, a native, an action or a routine), its other words
    // refinements, or a field its words reach through objects holding a
    // function the lists run lean (a method, with no refinements). The
    // call is compiled as a word's is, inside a level that holds the
    // path's cell where the walker's path step pushes it; the refinements
    // are resolved now, each as the walker's path call takes it, and the
    // path's cells are watched so that an edit hands the rest of the call
    // to the walker (a method's path is not: the field site binds its
    // words to each object it meets, and only its length counts after the
    // field is found). 0 for the walker's step.
    uint32_t path_call(uint32_t i, uint32_t flags) {
        const Cell path = *at(i);
        SeriesBuffer* b = memory::buffer_of(path.data2);
        uint32_t used = b->used() / 16;
        if (path.data1 >= used || used - path.data1 < 2 || used - path.data1 > 64) return 0;
        uint32_t n = used - path.data1;
        const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
        if (cell::type(elements) != TYPE_WORD) return 0;
        const Cell* head = word_value(elements);
        Cell callee;
        uint32_t named_by = 0;
        bool general = false;  // a method the walker's general path calls (from `self`)
        if (head && callable_type(cell::type(head))) {
            callee = *head;
        } else {
            uint32_t method = 0;
            const Cell* v = head && cell::type(head) == TYPE_OBJECT ? field_read(&path, method) : nullptr;
            if (!head) {
                v = self_method(&path, method);
                general = true;
            } else if (cell::type(head) == TYPE_NONE || cell::type(head) == TYPE_UNSET) {
                // A word set further on, to an object whose method the path
                // reached when it last ran (method_reached).
                if ((v = method_reached(path))) method = n - 1;
            }
            if (!v || !method || method + 1 != n || cell::type(v) != TYPE_FUNCTION) return 0;
            callee = *v;
            named_by = method;
        }
        bool method = named_by != 0;
        const Cell name = elements[named_by];
        CallPlan plan = plan_for(&callee);
        if (!plan.facts.ordinary || !plan.digest || !callee.data3) return 0;
        bool function = cell::type(&callee) == TYPE_FUNCTION;
        // A function the lists do not run lean (a library function, one
        // with a trace attribute) named by its head word: the list takes
        // all its arguments as for a lean one, and the general call runs
        // the body under the frame the walker's call pushes.
        bool general_body = function && !lean_callee(callee, plan);
        if (general_body && (method || !plan.lean || !callee.data1)) return 0;
        if (function && (l_.dyns + (method ? 2 : 1) > kMaxDyns || (plan.unfilled & kUnfilledCount) == kUnpacked)) {
            return 0;
        }
        if (!function && !native_entry(&callee)) return 0;
        // The refinements, as the walker's path call takes them; any it
        // would raise for, or take another way, is its step.
        const Cell* d = call_digest::cells(plan.digest);
        std::vector<Level::Refinement> refinements;
        uint32_t bits = 0;
        int32_t offset = int32_t(plan.facts.leading);
        for (uint32_t k = named_by + 1; k < n; k++) {
            if (cell::type(elements + k) != TYPE_WORD) return 0;
            int32_t position = refinement_in(plan.digest, elements[k].data2);
            if (position < 0) return 0;
            uint32_t ordinal = d[position].data3;
            uint32_t bit = ordinal < kRefinementIntegers ? 1u << ordinal : 0;
            if ((bits & bit) || ordinal - 1 >= kRefinementIntegers) return 0;
            bits |= bit;
            uint32_t args = call_digest::refinement_args(d + position);
            if (uint32_t(position) + args >= kLoopPart) return 0;  // its arguments' parts
            for (uint32_t q = 1; q <= args; q++) {
                if ((d[position + q].header & call_digest::kKindMask) != 0) return 0;
            }
            refinements.push_back(Level::Refinement{uint16_t(k), uint16_t(position), uint16_t(args),
                                                    uint16_t(ordinal), bit, offset});
            offset += int32_t(args);
        }
        uint32_t slot = sp_;
        Instr& b0 = emit(method ? K_METHOD_CALL : K_PATH_CALL, i, i + 1);
        size_t begin = l_.code.size() - 1;
        b0.k = callee;
        b0.k2 = name;
        b0.k3 = path;
        b0.a8 = uint8_t(flags | STEP_NO_INFIX);
        b0.flags = I_RUNS_CODE;  // a miss is the walker's step
        if (flags & STEP_NO_INFIX) b0.flags |= I_NO_INFIX;
        if (function && !general && !general_body) b0.flags |= I_LEAN;
        if (method) {
            b0.z = uint32_t(l_.chains.size());
            l_.chains.emplace_back();
        } else {
            b0.where = where_of(name);
            b0.x = name.data3;
        }
        pushed(2);
        Saved outer;
        Level& pl = open(LevelKind::path_call, i, outer);
        pl.slot = slot;
        pl.base = slot;
        pl.k = path;
        pl.no_infix = (flags & STEP_NO_INFIX) != 0;
        entered();
        Saved saved;
        Level& n0 = open(LevelKind::call, i, saved);
        n0.slot = slot + 1;
        n0.base = slot + 2;
        n0.k = callee;
        n0.name = name;
        n0.plan = plan;
        n0.epoch = plan.epoch;
        n0.word_ctx = name.data1;
        n0.no_infix = true;  // the path level takes the operators after it
        n0.header = frame_header(name, stack::FRAME_INTERP_NATIVE);
        n0.refinements = refinements;
        n0.name_element = uint16_t(named_by);
        if (function) {
            n0.header = frame_header(name, function::compiled_q(&callee) ? stack::FRAME_FUNCTION
                                                                         : stack::FRAME_INTERP_FUNCTION);
            n0.fn_ctx = callee.data1;
            n0.dyn = uint16_t(l_.dyns++);
            n0.found_callee = method;
            n0.pattern = plan.unfilled;
            if (method) l_.dyns++;
            function_body(n0, callee);
        }
        uint16_t call_level = level_;
        l_.code[begin].y = call_level;
        entered();
        uint32_t j = leading_arguments(i + 1, d, plan, plan.facts.leading);
        if (j == 0 || j == kUnknownEnd) return j;
        // A method's path may grow while its arguments run code: its new
        // elements are then refinements, which the walker takes.
        bool end_check = false;
        for (size_t c = begin + 1; method && c < l_.code.size(); c++) {
            end_check = end_check || (l_.code[c].flags & I_RUNS_CODE);
        }
        uint32_t unfilled_count = uint32_t(plan.unfilled & kUnfilledCount);
        if (function && (!refinements.empty() || end_check || (general_body && unfilled_count))) {
            // The cells after the leading arguments, pushed before the
            // refinements are taken; the call pushes none then.
            Instr& u = emit(K_UNFILLED, j, j);
            u.x = uint32_t(plan.unfilled);
            u.y = uint32_t(plan.unfilled >> 32);
            pushed(unfilled_count);
            l_.levels[call_level].plan.unfilled = 0;
            unfilled_count = 0;
        }
        for (const Level::Refinement& r : refinements) {
            if (function) emit(K_REFINEMENT, j, j).x = r.position;
            for (uint32_t q = 1; q <= r.args; q++) {
                if (j >= count()) return 0;
                part_ = uint16_t(r.position + q);
                uint32_t e = expr(j, 0);
                if (e == kUnknownEnd) return e;
                if ((types_ & ~accepted(d + r.position + q, false)) != 0) {
                    emit(K_ARG_CHECK, e, e).k = d[r.position + q];
                }
                if (function) {
                    emit(K_ARG_INTO, e, e).x = r.position + q;
                    sp_--;
                }
                j = e;
            }
        }
        part_ = 0;
        if (end_check) {
            Instr& pe = emit(K_PATH_END, j, j);
            pe.x = n;
            pe.k3 = path;
        }
        if (general_body) {
            Instr& x = emit(K_CALL_GENERAL, i, j);
            x.k = callee;
            x.flags = I_RUNS_CODE | I_NO_INFIX;
            close(saved);
        } else if (function) {
            Instr& x = emit(method ? K_CALL_METHOD : K_CALL_FUNCTION, i, j);
            x.k = callee;
            max_sp_ = std::max(max_sp_, sp_ + unfilled_count);
            x.flags = I_RUNS_CODE | I_IN_BODY | I_NO_INFIX;
            close(saved);
        } else {
            close(saved);
            Instr& x = emit(K_CALL_REFINED, i, j);
            x.x = call_level;
            x.entry = native_entry(&callee);
            x.flags = I_RUNS_CODE | I_NO_INFIX;
            x.z = uint32_t(l_.refinement_sets.size());
            std::array<int32_t, kRefinementIntegers> set;
            set.fill(-1);
            for (const Level::Refinement& r : refinements) set[r.ordinal - 1] = r.offset;
            l_.refinement_sets.push_back(set);
        }
        emit(K_PATH_CALL_END, i, j);
        close(outer);
        Instr& first = l_.code[begin];
        first.end = j;
        if (method) first.x = uint32_t(l_.code.size());
        else first.z = uint32_t(l_.code.size());
        if (!method) watch(path);
        sp_ = slot;
        pushed();
        types_ = kAnyType;
        return j;
    }

    // A series whose cells the list relies on, copied for its check.
    void watch(const Cell& series) {
        SeriesBuffer* b = memory::buffer_of(series.data2);
        uint32_t n = b->used() / 16;
        uint32_t index = series.data1 > n ? n : series.data1;
        const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
        l_.nested.push_back(List::Watched{series.data2, series.data1, n, std::vector<Cell>(cells + index, cells + n)});
        b->flags |= SERIES_WATCHED;
    }

    // A path of a word and integers or get-words whose head names a block
    // or a map now, or holds nothing yet (a loop's word or a local set
    // further on, as compiled before its first pass): picked as the
    // walker's block site picks; 0 for any other path (the walker's step).
    uint32_t block_path(uint32_t i, uint32_t flags) {
        const Cell& path = *at(i);
        SeriesBuffer* b = memory::buffer_of(path.data2);
        uint32_t used = b->used() / 16;
        if (path.data1 >= used || used - path.data1 < 2 || used - path.data1 > 4) return 0;
        const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
        if (cell::type(elements) != TYPE_WORD) return 0;
        for (uint32_t k = 1; k < used - path.data1; k++) {
            uint32_t t = cell::type(elements + k);
            if (t != TYPE_INTEGER && t != TYPE_GET_WORD) return 0;
        }
        // A head with no value yet (none or unset!, a word set further on)
        // is read as a block's: the walker takes whatever it names then.
        const Cell* head = word_value(elements);
        uint32_t t = head ? cell::type(head) : TYPE_UNSET;
        if (t != TYPE_BLOCK && t != TYPE_MAP && t != TYPE_NONE && t != TYPE_UNSET) return 0;
        if (path_end(i, path, 0) != i + 1) return 0;
        Instr& p = path_read(K_BLOCK_PATH, i, flags);
        // A word and an integer whose word is read in place: the path's
        // cells as compiled, the word's value read at each use.
        uint8_t where = W_OTHER;
        if (used - path.data1 == 2 && cell::type(elements + 1) == TYPE_INTEGER) where = where_of(elements[0]);
        if (where != W_OTHER) {
            p.kind = K_BLOCK_PICK;
            p.where = where;
            p.x = elements[0].data3;
            p.y = elements[1].data2;
            watch(path);
        }
        return i + 1;
    }

    // The instruction of a path read at cell i, pushing one value of any
    // type; it may run code (a field's or a block's value is read as it is
    // then, and the walker's general path stands behind it).
    Instr& path_read(uint8_t kind, uint32_t i, uint32_t flags) {
        Instr& p = emit(kind, i, i + 1);
        p.k = *at(i);
        p.a8 = uint8_t(flags | STEP_NO_INFIX);
        p.flags = I_RUNS_CODE;
        if (flags & STEP_NO_INFIX) p.flags |= I_NO_INFIX;
        types_ = kAnyType;
        pushed();
        return p;
    }

    // Whether the set-path at i is a word naming a block (or a hash!) and
    // one to three integers or get-words: the blocks the walker's general
    // path picks through. A head with no value yet (none or unset!, a
    // word set further on) is taken as one that will name a block; the
    // set looks at what it names when it runs.
    bool block_picks(uint32_t i) const {
        const Cell& path = *at(i);
        SeriesBuffer* b = memory::buffer_of(path.data2);
        uint32_t used = b->used() / 16;
        if (path.data1 >= used || used - path.data1 < 2 || used - path.data1 > 4) return false;
        const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
        if (cell::type(elements) != TYPE_WORD) return false;
        for (uint32_t k = 1; k < used - path.data1; k++) {
            uint32_t t = cell::type(elements + k);
            if (t != TYPE_INTEGER && t != TYPE_GET_WORD) return false;
        }
        const Cell* head = word_value(elements);
        uint32_t t = head ? cell::type(head) : TYPE_UNSET;
        return t == TYPE_BLOCK || t == TYPE_HASH || t == TYPE_NONE || t == TYPE_UNSET;
    }

    // A set-path of object fields, or of blocks picked by integers: its
    // frame, its value, then the set.
    uint32_t set_path(uint32_t i, uint32_t flags) {
        if (i + 1 >= count()) return 0;  // the walker raises need-value
        bool blocks = !object_words(i, true);
        if (blocks && !block_picks(i)) return 0;
        uint32_t base = sp_;
        Saved saved;
        Level& n = open(LevelKind::set_path, i, saved);
        n.base = base;
        n.slot = base;
        n.header = frame_header(*words::cells.set_path, stack::FRAME_INTERP_NATIVE);
        n.k = *at(i);
        n.name = *words::cells.set_path;
        n.no_infix = (flags & STEP_NO_INFIX) != 0;
        entered();
        part_ = 0;
        uint32_t j = expr(i + 1, 0);
        if (j == kUnknownEnd) return j;
        Instr& s = emit(K_SET_PATH, j, j);
        s.k = *at(i);
        s.a8 = blocks ? 1 : 0;
        s.z = uint32_t(l_.chains.size());
        l_.chains.emplace_back();
        s.resume = R_LEVEL;
        s.flags = I_RUNS_CODE;
        close(saved);
        sp_ = base;
        pushed();
        return j;
    }

    // A word: its value pushed, or the call of what it names.
    uint32_t word(uint32_t i, uint32_t flags) {
        const Cell& w = *at(i);
        const Cell* v = word_value(&w);
        uint8_t where = where_of(w);
        if (!v || pushed_as_is(cell::type(v)) || cell::type(v) == TYPE_UNSET || cell::type(v) == TYPE_OP) {
            Instr& r = emit(where == W_GLOBAL ? K_WORD_GLOBAL : where == W_LOCAL ? K_WORD_LOCAL : K_WORD_OTHER, i,
                            i + 1);
            r.k2 = w;
            r.where = where;
            r.x = w.data3;
            if (flags & STEP_NO_INFIX) r.flags |= I_NO_INFIX;
            types_ = ~kWordActsOn;
            pushed();
            return i + 1;
        }
        Cell callee = *v;
        CallPlan plan = plan_for(&callee);
        if (cell::type(&callee) == TYPE_NATIVE) {
            uint32_t slot = callee.data1;
            if (slot - natives::SLOT_IF < 3u && plan.control) {
                if (uint32_t end = control(i, w, where, callee, plan, flags)) return end;
            }
            if ((slot == natives::SLOT_RETURN && plan.facts.leading == 1) ||
                (slot == natives::SLOT_EXIT && plan.facts.leading == 0)) {
                return call(i, w, where, callee, plan, flags, slot == natives::SLOT_RETURN ? K_RETURN : K_EXIT);
            }
            if (loop_shape(callee, plan)) {
                if (uint32_t end = loop_call(i, w, where, callee, plan, flags)) return end;
            }
            if (each_shape(callee, plan)) {
                if (uint32_t end = each_call(i, w, where, callee, plan, flags)) return end;
            }
            if ((slot == natives::SLOT_BREAK || slot == natives::SLOT_CONTINUE) && plan.facts.leading == 0) {
                const Level& here = l_.levels[level_];
                if (here.loop_level != kNoLevel && !here.in_condition) {
                    Instr& b = emit(slot == natives::SLOT_BREAK ? K_BREAK : K_CONTINUE, i, i + 1);
                    b.k = callee;
                    b.k2 = w;
                    b.where = where;
                    b.x = w.data3;
                    b.y = here.loop_level;
                    if (flags & STEP_NO_INFIX) b.flags |= I_NO_INFIX;
                    pushed();  // never: the jump leaves the expression
                    types_ = kAnyType;
                    return i + 1;
                }
            }
        }
        if (cell::type(&callee) == TYPE_ACTION && callee.data1 < 64 && fast::series_site(callee.data1) && plan.series) {
            if (uint32_t end = site(i, w, where, callee, plan, flags)) return end;
        }
        if (cell::type(&callee) == TYPE_FUNCTION) {
            if (uint32_t end = pick_at(i, w, where, callee, plan, flags)) return end;
        }
        return call(i, w, where, callee, plan, flags, 0);
    }

    // Whether a loop native's digest has the built-in shape the inline
    // loop relies on: loop count body, repeat 'word count body, foreach
    // 'word series body, while cond body, forall 'word body; no more
    // leading arguments.
    static bool loop_shape(const Cell& callee, const CallPlan& plan) {
        if (cell::type(&callee) != TYPE_NATIVE || !plan.digest) return false;
        uint32_t slot = callee.data1;
        bool forall = slot == natives::SLOT_FORALL;
        uint32_t n = slot == natives::SLOT_LOOP || slot == natives::SLOT_WHILE || forall ? 2
                     : slot == natives::SLOT_REPEAT || slot == natives::SLOT_FOREACH  ? 3
                                                                                      : 0;
        const DigestFacts& f = plan.facts;
        if (!n || f.positions != n || f.leading != n || f.locals != 0) return false;
        const Cell* d = call_digest::cells(plan.digest);
        for (uint32_t k = 0; k < n; k++) {
            if (cell::type(d + k) == TYPE_REFINEMENT) return false;
            uint32_t kind = d[k].header & call_digest::kKindMask;
            bool quoted = (n == 3 || forall) && k == 0;
            if (kind != (quoted ? call_digest::kKindLit : 0u)) return false;
        }
        if (!typeset::has(d + n - 1, TYPE_BLOCK)) return false;
        if (slot == natives::SLOT_WHILE) return typeset::has(d, TYPE_BLOCK);
        return (n == 2 && !forall) || typeset::has(d, TYPE_WORD);
    }

    // A literal block at j that the walker's fetch takes as it stands: no
    // operator after it now (a word after it is guarded by `after`).
    bool literal_block(uint32_t j) const {
        if (type_at(j) != TYPE_BLOCK) return false;
        if (type_at(j + 1) != TYPE_WORD) return true;
        const Cell* v = bound_value(at(j + 1));
        return !v || cell::type(v) != TYPE_OP;
    }

    // A loop whose passes run as code of this list: the native's frame as
    // a call level, its loop frame a level inside it, its body (a while's
    // condition and body) blocks of this list. 0 for an ordinary call.
    uint32_t loop_call(uint32_t i, const Cell& w, uint8_t where, const Cell& callee, const CallPlan& plan,
                       uint32_t flags) {
        uint32_t kind = callee.data1;
        if (l_.cursors + 2 > kMaxCursors || l_.dyns + 2 > kMaxDyns) return 0;
        Mark m = mark();
        uint32_t slot = sp_;
        Saved saved;
        uint16_t call_level = begin_call(LevelKind::call, i, w, where, callee, plan, flags, saved);
        entered();
        const Cell* d = call_digest::cells(plan.digest);
        uint32_t j = i + 1;
        Cell loop_word{};
        uint8_t word_where = W_OTHER;
        auto fail = [&] {
            rollback(m);
            return 0u;
        };
        auto block_at = [&](uint32_t k, uint16_t part) {
            l_.levels[call_level].kept.push_back(Level::Kept{sp_, part, *at(k)});
            pushed();
            if (type_at(k + 1) == TYPE_WORD) {
                // The walker's fetch of the block looks at the word after
                // it, with the block on top should it hand over there.
                part_ = part;
                emit(K_SKIP, k, k + 1).x = 1;
                after(k + 1);
            }
        };
        uint16_t args = uint16_t(plan.facts.leading);
        bool forall = kind == natives::SLOT_FORALL;
        if (kind == natives::SLOT_REPEAT || kind == natives::SLOT_FOREACH || forall) {
            if (type_at(j) != TYPE_WORD) return fail();
            loop_word = *at(j);
            word_where = where_of(loop_word);
            if (word_where == W_OTHER) return fail();  // a set that may tell a handler: the native's
            l_.levels[call_level].kept.push_back(Level::Kept{sp_, 0, loop_word});
            emit(K_SKIP, j, j + 1).x = 1;
            pushed();
            j++;
        }
        if (forall) {
            if (!literal_block(j)) return fail();
            block_at(j, 1);
        } else if (kind != natives::SLOT_WHILE) {
            // The count or the series (none at the block's end: the
            // native's call raises it).
            if (j >= count()) return fail();
            part_ = uint16_t(args - 2);
            uint32_t e = expr(j, 0);
            if (e == kUnknownEnd) return e;
            if ((types_ & ~accepted(d + args - 2, plan.facts.plain)) != 0) {
                Instr& c = emit(K_ARG_CHECK, e, e);
                if (plan.facts.plain) c.flags |= I_PLAIN;
                c.k = d[args - 2];
            }
            j = e;
            if (!literal_block(j)) return fail();
            block_at(j, uint16_t(args - 1));
        } else {
            if (!literal_block(j) || !literal_block(j + 1)) return fail();
            block_at(j, 0);
            block_at(j + 1, 1);
        }
        uint32_t end = j + (kind == natives::SLOT_WHILE ? 2 : 1);
        uint32_t body_cell = kind == natives::SLOT_WHILE ? j + 1 : j;
        part_ = args;
        Instr& lb = emit(K_LOOP_BEGIN, i, end);
        lb.a8 = uint8_t(kind);
        lb.k2 = loop_word;
        lb.where = word_where;
        lb.z = loop_word.data3;
        lb.flags = I_RUNS_CODE;  // a foreach of what is no block runs the native
        size_t lb_at = l_.code.size() - 1;
        // Its working cells: foreach's series copy and word, forall's
        // series as it started and word.
        if (kind == natives::SLOT_FOREACH || forall) pushed(2);
        uint32_t loop_base = sp_;
        Saved loop_saved;
        Level& lp = open(LevelKind::loop, i, loop_saved);
        lp.part = kLoopPart;
        lp.base = loop_base;
        lp.header = frame_header(*words::cells.body_label, stack::FRAME_LOOP);
        lp.loop_kind = uint8_t(kind);
        lp.dyn = uint16_t(l_.dyns);
        lp.end = end;
        l_.dyns += 2;
        uint16_t loop_level = level_;
        entered();
        l_.code[lb_at].y = loop_level;
        pushed();  // the loop frame's value
        uint32_t body_base = sp_;
        auto body = [&](uint32_t cell_index, LevelKind k, uint16_t part, bool condition) {
            const Cell blk = *at(cell_index);
            Saved bs;
            part_ = part;
            Level& bl = open_code(k, cell_index, blk, body_base, start_, end, bs);
            bl.header = frame_header(*words::cells.body_label, stack::FRAME_INTERP_BLOCK);
            bl.in_condition = condition;
            entered();
            sp_ = body_base;  // where the pass's start (LOOP_PASS, LOOP_TEST) leaves the stack
            bool done = nested(blk, body_base);
            return std::make_pair(done, bs);
        };
        Instr& again = emit(K_LOOP_PASS, i, end);
        again.a8 = uint8_t(kind);
        again.y = loop_level;
        again.k2 = loop_word;
        again.where = word_where;
        again.z = loop_word.data3;
        size_t again_at = l_.code.size() - 1;
        size_t test_at = 0;
        l_.levels[loop_level].again_at = uint32_t(again_at);
        if (kind == natives::SLOT_WHILE) {
            auto [cond_done, cs] = body(j, LevelKind::kept, 0, true);
            if (!cond_done) return fail();
            close(cs);
            part_ = 0;
            test_at = l_.code.size();
            emit(K_LOOP_TEST, j, j + 1).y = loop_level;
            auto [body_done, bs] = body(j + 1, LevelKind::kept, 1, false);
            if (!body_done) return fail();
            close(bs);
            Instr& next = emit(K_LOOP_NEXT, j + 1, end);
            next.y = loop_level;
            next.x = uint32_t(again_at);
        } else if (forall) {
            // Each pass's body runs under a block frame of its own, its
            // value handed to the loop frame, as the native's eval_body.
            auto [done, bs] = body(body_cell, LevelKind::kept, 0, false);
            if (!done) return fail();
            close(bs);
            l_.levels[loop_level].again_at = uint32_t(l_.code.size());
            Instr& next = emit(K_FORALL_NEXT, body_cell, end);
            next.y = loop_level;
            next.x = uint32_t(again_at);
            next.where = word_where;
            next.z = loop_word.data3;
        } else {
            size_t body_start = l_.code.size();
            auto [done, bs] = body(body_cell, LevelKind::pass, 0, false);
            if (!done) return fail();
            Instr& repass = emit(K_LOOP_PASS, body_cell, end);
            repass.a8 = uint8_t(kind);
            repass.y = loop_level;
            repass.k2 = loop_word;
            repass.where = word_where;
            repass.z = loop_word.data3;
            repass.flags |= I_REPASS;
            repass.x = uint32_t(body_start);
            close(bs);
        }
        close(loop_saved);
        close(saved);
        size_t end_at = l_.code.size();
        Instr& le = emit(K_LOOP_END, i, end);
        le.y = loop_level;
        le.where = word_where;
        le.z = loop_word.data3;
        size_t broken_at = l_.code.size();
        Instr& lbk = emit(K_LOOP_BROKEN, i, end);
        lbk.y = loop_level;
        size_t exit_at = l_.code.size();
        l_.code[end_at].x = uint32_t(exit_at);
        l_.code[lb_at].x = uint32_t(exit_at);
        l_.code[again_at].x = uint32_t(end_at);
        if (test_at) l_.code[test_at].x = uint32_t(end_at);
        l_.levels[loop_level].broken_at = uint32_t(broken_at);
        if (flags & STEP_NO_INFIX) l_.code[broken_at].flags |= I_NO_INFIX;
        sp_ = slot;
        pushed();
        types_ = kAnyType;
        return end;
    }

    // Whether a native is reduce, all, any or case of the built-in shape:
    // one leading argument, evaluated, that may be a block.
    static bool each_shape(const Cell& callee, const CallPlan& plan) {
        uint32_t slot = callee.data1;
        if (slot != natives::SLOT_REDUCE && slot != natives::SLOT_ALL && slot != natives::SLOT_ANY &&
            slot != natives::SLOT_CASE) {
            return false;
        }
        if (!plan.digest || !callee.data3 || plan.facts.leading != 1 || !plan.facts.ordinary) return false;
        const Cell* d = call_digest::cells(plan.digest);
        return cell::type(d) != TYPE_REFINEMENT && (d[0].header & call_digest::kKindMask) == 0 &&
               typeset::has(d, TYPE_BLOCK);
    }

    // reduce, all, any or case of a literal block: the native's frame as a
    // call level, the block's expressions code of this list at an each
    // level inside it, each value taken as the native takes it (case's
    // conditions tested, its branches run inline). 0 for an ordinary call.
    uint32_t each_call(uint32_t i, const Cell& w, uint8_t where, const Cell& callee, const CallPlan& plan,
                       uint32_t flags) {
        uint32_t j = i + 1;
        if (!literal_block(j) || l_.cursors >= kMaxCursors) return 0;
        uint32_t kind = callee.data1;
        const Cell blk = *at(j);
        Mark m = mark();
        uint32_t slot = sp_;
        uint32_t outer_start = start_;
        Saved saved;
        uint16_t call_level = begin_call(LevelKind::call, i, w, where, callee, plan, flags, saved);
        entered();
        // The block, written with the frames; the walker's fetch of it looks
        // at the word after it, with the block on top should it hand over.
        l_.levels[call_level].kept.push_back(Level::Kept{sp_, 0, blk});
        pushed();
        part_ = 0;
        if (type_at(j + 1) == TYPE_WORD) {
            emit(K_SKIP, j, j + 1).x = 1;
            after(j + 1);
        }
        uint32_t end = j + 1;
        part_ = kLoopPart;
        Instr& b = emit(K_EACH_BEGIN, i, end);
        b.a8 = uint8_t(kind);
        b.k = blk;
        b.y = slot;
        size_t begin_at = l_.code.size() - 1;
        if (kind == natives::SLOT_REDUCE) {
            // The new block has room for the cells from the block's index on.
            uint32_t used = memory::buffer_of(blk.data2)->used() / 16;
            b.z = blk.data1 < used ? used - blk.data1 : 0;
            if (b.z == 0) b.z = 1;
            pushed();
        }
        uint32_t base = sp_;
        Saved es;
        open_code(LevelKind::each, j, blk, base, outer_start, end, es);
        entered();
        size_t takes_from = l_.code.size();
        bool done = nested(blk, base, level_);
        close(es);
        if (!done) {
            rollback(m);
            return 0;
        }
        start_ = outer_start;
        part_ = kLoopPart;
        uint32_t expressions = 0;
        for (size_t k = takes_from; k < l_.code.size(); k++) {
            if (l_.code[k].kind == K_EACH_TAKE && l_.code[k].level == call_level) expressions++;
        }
        size_t end_at = l_.code.size();
        Instr& x = emit(K_EACH_END, i, end);
        x.a8 = uint8_t(kind);
        x.k = blk;
        x.y = slot;
        x.z = expressions;
        if (flags & STEP_NO_INFIX) x.flags |= I_NO_INFIX;
        close(saved);
        // The native's own call, for a block that hands over inside.
        size_t native_at = l_.code.size();
        Instr& n = emit(K_CALL_NATIVE, i, end);
        n.x = call_level;
        n.entry = native_entry(&callee);
        n.flags = I_RUNS_CODE;
        if (flags & STEP_NO_INFIX) n.flags |= I_NO_INFIX;
        if (!n.entry) {
            rollback(m);
            return 0;
        }
        size_t after_at = l_.code.size();
        l_.code[begin_at].x = uint32_t(native_at);
        l_.code[end_at].x = uint32_t(after_at);
        for (size_t k = takes_from; k < end_at; k++) {
            uint8_t taken = l_.code[k].kind;
            if ((taken == K_EACH_TAKE || taken == K_JUMP) && l_.code[k].level == call_level) {
                l_.code[k].x = uint32_t(after_at);
            }
        }
        sp_ = slot;
        pushed();
        types_ = kind == natives::SLOT_REDUCE ? type_bit(TYPE_BLOCK) : kAnyType;
        return end;
    }

    // One expression of an each level's block at i, as its native
    // evaluates it: a statement of the call level from `base`, the
    // expression code of the each level; back at the call level after it.
    // Its end, kUnknownEnd (still at the each level) when its code ends in
    // the walker.
    uint32_t each_expression(uint32_t i, uint32_t base, uint16_t each) {
        uint16_t call_level = l_.levels[each].parent;
        uint32_t outer_start = l_.levels[each].outer_start;
        level_ = call_level;
        part_ = kLoopPart;
        start_ = outer_start;
        Instr& st = emit(K_STATEMENT, i, i);
        st.x = base;
        statement_at_ = l_.code.size() - 1;
        sp_ = base;
        level_ = each;
        part_ = 0;
        start_ = i;
        uint32_t end = expr(i, 0);
        if (end == kUnknownEnd) return end;
        level_ = call_level;
        part_ = kLoopPart;
        start_ = outer_start;
        return end;
    }

    // The expressions of an each level's block from `from`, as its native
    // evaluates them: between them the native's frame and no code entry
    // (the level around), each from `base` with its value taken.
    bool expressions(uint32_t from, uint32_t base, uint16_t each) {
        uint16_t call_level = l_.levels[each].parent;
        uint8_t kind = uint8_t(l_.levels[call_level].k.data1);
        if (kind == natives::SLOT_CASE) return cases(from, base, each);
        for (uint32_t i = from; i < count();) {
            uint32_t end = each_expression(i, base, each);
            if (end == kUnknownEnd) return false;
            Instr& t = emit(K_EACH_TAKE, i, end);
            t.a8 = kind;
            t.k = l_.levels[call_level].kept.back().value;
            t.y = l_.levels[call_level].slot;
            i = end;
        }
        level_ = each;
        part_ = 0;
        return true;
    }

    // case's block from `from`, each condition an expression of the each
    // level followed by a literal block, its branch: the condition tested
    // as the native tests it (strictly: unset! raises, as either's), the
    // branch run inline under its block frame above the block cell the
    // native pushes, its value the call's. A condition at the block's end
    // (need-value) or a branch of another type is the native's call.
    bool cases(uint32_t from, uint32_t base, uint16_t each) {
        uint16_t call_level = l_.levels[each].parent;
        uint32_t slot = l_.levels[call_level].slot;
        uint32_t case_end = l_.levels[each].end;
        // One branch runs at a time: each takes its cursors from the same
        // place, and the code after the case from past the most they took.
        uint32_t cursors_from = l_.cursors, cursors_most = l_.cursors;
        for (uint32_t i = from; i < count();) {
            uint32_t end = each_expression(i, base, each);
            if (end == kUnknownEnd || type_at(end) != TYPE_BLOCK) return false;
            size_t test_at = l_.code.size();
            Instr& t = emit(K_BRANCH, i, end);
            t.a8 = natives::SLOT_EITHER;
            t.y = base - 1;  // the condition stands at base, the cell after y
            t.z = base + 1;
            l_.cursors = cursors_from;
            if (!branch(end, base + 1, slot, case_end, true)) return false;
            cursors_most = std::max(cursors_most, l_.cursors);
            emit(K_JUMP, end, end);  // past the native's call
            l_.code[test_at].x = uint32_t(l_.code.size());
            i = end + 1;
        }
        l_.cursors = std::max(cursors_most, l_.cursors);
        level_ = each;
        part_ = 0;
        return true;
    }

    // A block site's call as the walker's site reads it: each operand a
    // literal or a word read as it stands, no word after the last one
    // (which the walker would look at for an operator). 0 otherwise.
    uint32_t site(uint32_t i, const Cell& w, uint8_t where, const Cell& callee, const CallPlan& plan,
                  uint32_t flags) {
        bool pick = callee.data1 == ACT_PICK;
        uint32_t operands = pick ? 2 : 1;
        if (i + operands >= count() + 1 || i + operands > count()) return 0;
        uint32_t end = i + 1 + operands;
        if (operator_after(end)) return 0;
        for (uint32_t k = 0; k < operands; k++) {
            uint32_t t = type_at(i + 1 + k);
            if (t == TYPE_WORD) {
                const Cell* v = word_value(at(i + 1 + k));
                if (!v || !pushed_as_is(cell::type(v))) return 0;
            } else if (t != (k == 0 ? TYPE_BLOCK : TYPE_INTEGER)) {
                return 0;
            }
        }
        Instr& x = emit(K_SITE, i, end);
        x.k = callee;
        x.k2 = w;
        x.where = where;
        x.x = w.data3;
        x.a8 = pick ? 0 : uint8_t(fast::series_op_of(callee.data1));
        x.k3 = *at(i + 1);
        if (cell::type(&x.k3) == TYPE_WORD) {
            x.where2 = where_of(x.k3);
            x.y = x.k3.data3;
        }
        if (pick) {
            const Cell& index = *at(i + 2);
            x.z = constant(index);
            if (cell::type(&index) == TYPE_WORD) x.where3 = where_of(index);
        }
        word_after_site(x, end);
        x.flags = I_RUNS_CODE;  // the general call may run code (a port's actor, a handler)
        if (flags & STEP_NO_INFIX) x.flags |= I_NO_INFIX;
        pushed();
        types_ = kAnyType;
        return end;
    }

    // A word after a site's operands (the next statement's, mostly) could
    // be an operator taking the last operand as its left one: one that is
    // now leaves the call to the general path (false); any other the site
    // keeps (consts[w - 1]), and is the walker's step when it becomes one.
    bool operator_after(uint32_t end) const {
        if (end >= count() || type_at(end) != TYPE_WORD) return false;
        const Cell* v = bound_value(at(end));
        return v && cell::type(v) == TYPE_OP;
    }
    void word_after_site(Instr& x, uint32_t end) {
        if (end < count() && type_at(end) == TYPE_WORD) x.w = constant(*at(end)) + 1;
    }

    // A call of a library function whose native body picks from a block
    // (`first`, `second`) or tells its tail (`empty?`), its one operand a
    // literal block or a word read as it stands: the answer with no frame.
    // The stacks keep the room the call would take, so that near their end
    // the activation is the walker's and overflows where it does.
    uint32_t pick_at(uint32_t i, const Cell& w, uint8_t where, const Cell& callee, const CallPlan& plan,
                     uint32_t flags) {
        uint32_t slot = native_bodies::slot_of(&callee);
        uint32_t place = slot == native_bodies::SLOT_FIRST ? 1 : slot == native_bodies::SLOT_SECOND ? 2 : 0;
        bool empty = slot == native_bodies::SLOT_EMPTY;  // place 0
        if ((!place && !empty) || plan.facts.leading != 1 || !plan.facts.ordinary || i + 1 >= count()) return 0;
        if (callee.header & (function::kTraceFlag | function::kNoTraceFlag)) return 0;
        uint32_t end = i + 2;
        if (operator_after(end)) return 0;
        uint32_t t = type_at(i + 1);
        if (t == TYPE_WORD) {
            // A word with no value yet (a loop's word, set further on, at
            // a compile before the loop's first pass) is taken as one read
            // as it stands: the guard looks at what it holds at each run.
            const Cell* v = word_value(at(i + 1));
            if (v && cell::type(v) != TYPE_UNSET && !pushed_as_is(cell::type(v))) return 0;
        } else if (t != TYPE_BLOCK) {
            return 0;
        }
        Instr& x = emit(K_PICK_AT, i, end);
        x.k = callee;
        x.k2 = w;
        x.where = where;
        x.x = w.data3;
        x.z = place;
        x.k3 = *at(i + 1);
        if (t == TYPE_WORD) {
            x.where2 = where_of(x.k3);
            x.y = x.k3.data3;
        }
        word_after_site(x, end);
        x.a8 = uint8_t(flags | STEP_NO_INFIX);  // the list takes the operators after it
        x.flags = I_RUNS_CODE;  // the walker's call runs the library's code
        if (flags & STEP_NO_INFIX) x.flags |= I_NO_INFIX;
        const Level& here = l_.levels[level_];
        l_.max_frames = std::max<uint32_t>(l_.max_frames, here.frames + here.parens + 2 + native_bodies::kPickFrames);
        max_sp_ = std::max(max_sp_, sp_ + 8 + native_bodies::kPickCells);
        pushed();
        types_ = kAnyType;
        return end;
    }

    // The type id a routine's call tests when it is a single-type
    // predicate of one argument (it answers that and nothing else).
    static uint32_t type_tested(const Cell& callee, const CallPlan& plan) {
        if (cell::type(&callee) != TYPE_ROUTINE || plan.facts.leading != 1) return routines::kNotATypeTest;
        return routines::type_tested(uint32_t(routine::code_index(&callee)));
    }

    static bool lean_callee(const Cell& callee, const CallPlan& plan) {
        return plan.lean && plan.facts.ordinary &&
               !(callee.header & (function::kTraceFlag | function::kNoTraceFlag)) && callee.data1 &&
               !function::compiled_q(&callee);
    }

    // A call's start: the CALL_BEGIN that guards the callee and keeps its
    // cell, and the level of its frame (a native's, unless the caller makes
    // it a function's), not yet entered. Answers the level.
    uint16_t begin_call(LevelKind kind, uint32_t i, const Cell& w, uint8_t where, const Cell& callee,
                        const CallPlan& plan, uint32_t flags, Saved& saved) {
        uint32_t slot = sp_;
        Instr& b = emit(K_CALL_BEGIN, i, i + 1);
        b.k = callee;
        b.k2 = w;
        b.where = where;
        b.x = w.data3;
        if (flags & STEP_NO_INFIX) b.flags |= I_NO_INFIX;
        size_t begin = l_.code.size() - 1;
        pushed();
        Level& n = open(kind, i, saved);
        n.slot = slot;
        n.base = slot + 1;
        n.k = callee;
        n.name = w;
        n.plan = plan;
        n.epoch = plan.epoch;
        n.word_ctx = w.data1;
        n.no_infix = (flags & STEP_NO_INFIX) != 0;
        n.header = frame_header(w, stack::FRAME_INTERP_NATIVE);
        l_.code[begin].y = level_;
        return level_;
    }

    // A call of the callee a word names, with its leading arguments, all
    // ordinary ones; 0 for the walker's step.
    uint32_t call(uint32_t i, const Cell& w, uint8_t where, const Cell& callee, const CallPlan& plan, uint32_t flags,
                  uint8_t exit_kind) {
        if (!plan.facts.ordinary || !plan.digest || !callee.data3) return 0;
        uint32_t type = cell::type(&callee);
        bool function = type == TYPE_FUNCTION;
        bool lean = function && lean_callee(callee, plan);
        if (function && l_.dyns >= kMaxDyns) return 0;
        uint32_t leading = plan.facts.leading;
        uint32_t slot = sp_;
        Saved saved;
        uint16_t call_level = begin_call(LevelKind::call, i, w, where, callee, plan, flags, saved);
        if (lean) l_.code.back().flags |= I_LEAN;
        Level& n = l_.levels[call_level];
        if (function) {
            n.header = frame_header(w, function::compiled_q(&callee) ? stack::FRAME_FUNCTION
                                                                     : stack::FRAME_INTERP_FUNCTION);
            n.fn_ctx = callee.data1;
            n.dyn = uint16_t(l_.dyns++);
            function_body(n, callee);
        }
        entered();
        const Cell* d = call_digest::cells(plan.digest);
        uint32_t j = leading_arguments(i + 1, d, plan, leading);
        if (j == 0 || j == kUnknownEnd) return j;
        if (exit_kind) {
            close(saved);
            Instr& x = emit(exit_kind, i, j);
            x.x = call_level;
            x.entry = native_entry(&callee);
            x.flags = I_RUNS_CODE;
        } else if (uint32_t tested = type_tested(callee, plan); tested != routines::kNotATypeTest) {
            close(saved);
            Instr& x = emit(K_TYPE_TEST, i, j);
            x.y = slot;
            x.z = tested;
            if (flags & STEP_NO_INFIX) x.flags |= I_NO_INFIX;
            sp_ = slot;
            pushed();
            types_ = type_bit(TYPE_LOGIC);
            return j;
        } else if (!function) {
            close(saved);
            Instr& x = emit(K_CALL_NATIVE, i, j);
            x.x = call_level;
            x.entry = native_entry(&callee);
            // Only code that ran may have edited the block or switched
            // tracing on; an error the call raises leaves by the doors.
            Effect effect = native_effect(&callee);
            x.flags = effect == Effect::reads || effect == Effect::allocates ? 0 : I_RUNS_CODE;
            if (!x.entry) return 0;
        } else {
            Instr& x = emit(lean ? K_CALL_FUNCTION : K_CALL_GENERAL, i, j);
            x.k = callee;
            // The cells the call pushes after its leading arguments.
            uint32_t unfilled = uint32_t(plan.unfilled & kUnfilledCount);
            max_sp_ = std::max(max_sp_, sp_ + (unfilled == kUnpacked ? 0 : unfilled));
            x.flags = lean ? I_RUNS_CODE | I_IN_BODY : I_RUNS_CODE;
            close(saved);
        }
        if (flags & STEP_NO_INFIX) l_.code.back().flags |= I_NO_INFIX;
        sp_ = slot;
        pushed();
        types_ = kAnyType;
        return j;
    }

    // A construct whose jumps cannot be placed (its code ends in the walker
    // part way) is taken back whole: the call of its native stands for it.
    uint32_t rolled_back(const Mark& m) {
        rollback(m);
        return 0;
    }

    // if, unless and either whose blocks are literal blocks with no word
    // after them (the walker takes those as they stand): the condition,
    // then the branches as code of this list. 0 for an ordinary call.
    uint32_t control(uint32_t i, const Cell& w, uint8_t where, const Cell& callee, const CallPlan& plan,
                     uint32_t flags) {
        if (i + 1 >= count()) return 0;
        Mark m = mark();
        uint32_t blocks = plan.facts.leading - 1;
        uint32_t slot = sp_;
        Saved saved;
        uint16_t control_level = begin_call(LevelKind::control, i, w, where, callee, plan, flags, saved);
        entered();
        part_ = 0;
        uint32_t j = expr(i + 1, 0);
        if (j == kUnknownEnd) return j;
        // A word after the last block (the next statement's, mostly) could
        // be an operator taking the block as its left operand: the walker's
        // general fetch looks, and so does a WORD_AFTER here, with the
        // blocks on the stack as that fetch leaves them.
        for (uint32_t k = 0; k < blocks; k++) {
            if (type_at(j + k) != TYPE_BLOCK || (k + 1 < blocks && type_at(j + k + 1) == TYPE_WORD)) {
                rollback(m);
                return 0;
            }
        }
        if (!plan.open_first && (types_ & ~accepted(call_digest::cells(plan.digest), false)) != 0) {
            Instr& c = emit(K_ARG_CHECK, j, j);
            c.k = call_digest::cells(plan.digest)[0];
        }
        if (type_at(j + blocks) == TYPE_WORD) {
            uint32_t condition_top = sp_;
            part_ = kControlFetched;
            pushed(blocks);
            emit(K_SKIP, j, j + blocks).x = blocks;  // the blocks, written with the frames
            after(j + blocks);
            sp_ = condition_top;
            part_ = 0;
        }
        Level& c = l_.levels[control_level];
        c.blocks_count = blocks;
        for (uint32_t k = 0; k < blocks; k++) c.blocks[k] = *at(j + k);
        c.end = j + blocks;
        Instr& br = emit(K_BRANCH, i, j + blocks);
        br.a8 = uint8_t(callee.data1);
        br.y = slot;
        size_t branch_at = l_.code.size() - 1;
        uint32_t branch_base = slot + 2 + blocks;
        br.z = branch_base;
        part_ = 1;
        if (!branch(j, branch_base, slot, j + blocks)) return rolled_back(m);
        if (blocks == 2) {
            size_t jump_at = l_.code.size();
            emit(K_JUMP, j, j);
            l_.code[branch_at].x = uint32_t(l_.code.size());
            part_ = 1;
            if (!branch(j + 1, branch_base, slot, j + blocks)) return rolled_back(m);
            l_.code[jump_at].x = uint32_t(l_.code.size());
        } else {
            l_.code[branch_at].x = uint32_t(l_.code.size());
        }
        close(saved);
        if (flags & STEP_NO_INFIX) l_.code.back().flags |= I_NO_INFIX;
        sp_ = slot;
        pushed();
        types_ = kAnyType;
        return j + blocks;
    }

    // A branch block at cell j run inline under its block frame; false when
    // its code ends in the walker. A case's branch block is pushed below
    // its frame, as the native pushes it.
    bool branch(uint32_t j, uint32_t base, uint32_t slot, uint32_t control_end, bool pushed_block = false) {
        const Cell blk = *at(j);
        Saved saved;
        Level& n = open_code(LevelKind::branch, j, blk, base, start_, control_end, saved);
        n.header = frame_header(*words::cells.body_label, stack::FRAME_INTERP_BLOCK);
        if (pushed_block) n.kept.push_back(Level::Kept{base - 1, 0, blk});
        entered();
        sp_ = base;  // where BRANCH leaves the stack for either branch
        bool done = nested(blk, base);
        close(saved);
        if (!done) return false;
        Instr& e = emit(K_BRANCH_END, j, control_end);
        e.y = slot;
        return true;
    }

    uint32_t paren(uint32_t i, uint32_t flags) {
        if (l_.cursors >= kMaxCursors) return 0;
        const Cell p = *at(i);
        uint32_t base = sp_;
        Saved saved;
        Level& n = open_code(LevelKind::paren, i, p, base, start_, i + 1, saved);
        n.no_infix = (flags & STEP_NO_INFIX) != 0;
        entered();
        bool done = nested(p, base);
        close(saved);
        if (!done) return kUnknownEnd;
        sp_ = base;
        pushed();
        types_ = kAnyType;
        return i + 1;
    }

    // The statements of a block or paren compiled into this list, its
    // cells copied for the list's check (the expressions of the each level
    // `each`, when given); false when they end in the walker.
    bool nested(const Cell& series, uint32_t base, uint16_t each = kNoLevel) {
        if (l_.cursors > kMaxCursors) return false;
        SeriesBuffer* b = memory::buffer_of(series.data2);
        uint32_t n = b->used() / 16;
        uint32_t index = series.data1 > n ? n : series.data1;
        const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
        l_.nested.push_back(List::Watched{series.data2, series.data1, n, std::vector<Cell>(cells + index, cells + n)});
        b->flags |= SERIES_WATCHED;
        Block inner{index, n, l_.nested.back().cells.data()};
        Block* outer = b_;
        uint32_t outer_start = start_;
        b_ = &inner;
        bool done = each == kNoLevel ? statements(index, base) : expressions(index, base, each);
        b_ = outer;
        start_ = outer_start;
        return done;
    }

    uint32_t set_word(uint32_t i, uint32_t flags) {
        if (i + 1 >= count()) return 0;  // the walker raises need-value
        const Cell& w = *at(i);
        uint8_t where = where_of(w);
        uint32_t base = sp_;
        Saved saved;
        Level& n = open(LevelKind::set_word, i, saved);
        n.base = base;
        n.slot = base;
        n.header = frame_header(w, stack::FRAME_INTERP_NATIVE);
        n.word_ctx = w.data1;
        n.k = w;
        n.name = w;
        n.no_infix = (flags & STEP_NO_INFIX) != 0;
        entered();
        // The word's cell, written with the frames: the statement's start
        // skips it, or an instruction of its own.
        Instr& first = l_.code.back();
        if (first.kind == K_STATEMENT && l_.code.size() == statement_at_ + 1) {
            first.y++;
        } else {
            emit(K_SKIP, i, i).x = 1;
        }
        pushed();
        part_ = 0;
        uint32_t j = expr(i + 1, 0);
        if (j == kUnknownEnd) return j;
        Instr& s = emit(where == W_GLOBAL ? K_SET_GLOBAL : where == W_LOCAL ? K_SET_LOCAL : K_SET_OTHER, j, j);
        s.k2 = w;
        s.where = where;
        s.x = w.data3;
        s.resume = R_LEVEL;
        if (where == W_OTHER) s.flags = I_RUNS_CODE;
        close(saved);
        sp_ = base;
        pushed();
        return j;
    }

    // ---- Extents: the cell after an expression, as the walker would read it now ----

    uint32_t extent(uint32_t i, uint32_t flags, int depth) {
        if (depth > kMaxDepth || i >= count()) return i >= count() ? count() : 0;
        uint32_t end = head_extent(i, depth);
        if (!end) return 0;
        if (flags & STEP_NO_INFIX) return end;
        while (type_at(end) == TYPE_WORD) {
            const Cell* v = bound_value(at(end));
            if (!v || cell::type(v) != TYPE_OP) break;
            if (end + 1 >= count()) return count();
            end = extent(end + 1, STEP_NO_INFIX, depth + 1);
            if (!end) return 0;
        }
        return end;
    }

    uint32_t head_extent(uint32_t i, int depth) {
        const Cell& c = *at(i);
        switch (cell::type(&c)) {
            case TYPE_WORD: {
                const Cell* v = word_value(&c);
                if (!v || !callable_type(cell::type(v))) return i + 1;
                return call_end(v, i + 1, nullptr, 0, depth);
            }
            case TYPE_SET_WORD:
            case TYPE_SET_PATH: return i + 1 >= count() ? count() : extent(i + 1, 0, depth + 1);
            case TYPE_PATH: return path_end(i, c, depth);
            case TYPE_OP: return count();
            case TYPE_NATIVE:
            case TYPE_ACTION:
            case TYPE_FUNCTION:
            case TYPE_ROUTINE: return call_end(&c, i + 1, nullptr, 0, depth);
            default: return i + 1;
        }
    }

    // The cell after a call of the callee with its leading arguments from
    // cell j and the refinements a path names; 0 when one cannot be read.
    uint32_t call_end(const Cell* callee, uint32_t j, const Cell* refinement, uint32_t n, int depth) {
        if (!callable_type(cell::type(callee)) || !callee->data3) return j;
        const Cell* cache = function::payload(callee, function::PAYLOAD_SPEC_CACHE);
        if (cell::type(cache) != TYPE_BLOCK) return count();
        Node digest = cache->data2;
        const Cell* d = call_digest::cells(digest);
        uint32_t leading = call_digest::leading(digest);
        for (uint32_t k = 0; k < leading; k++) {
            if ((j = argument_end(d + k, j, depth)) == 0) return 0;
        }
        for (uint32_t r = 0; r < n; r++) {
            const Cell& element = refinement[r];
            if (cell::type(&element) != TYPE_WORD && cell::type(&element) != TYPE_GET_WORD) return count();
            int32_t position = refinement_in(digest, element.data2);
            if (position < 0) return count();
            uint32_t args = call_digest::refinement_args(d + position);
            for (uint32_t k = 1; k <= args; k++) {
                if ((j = argument_end(d + position + k, j, depth)) == 0) return 0;
            }
        }
        return j;
    }

    uint32_t argument_end(const Cell* parameter, uint32_t j, int depth) {
        if (j >= count()) return count();
        if ((parameter->header & call_digest::kKindMask) != 0) return j + 1;
        return extent(j, 0, depth + 1);
    }

    static int32_t refinement_in(Node digest, uint32_t symbol) {
        const Cell* d = call_digest::cells(digest);
        uint32_t n = call_digest::positions(digest);
        uint32_t canonical = symbol::canonical(symbol);
        for (uint32_t k = 0; k < n; k++) {
            if (cell::type(d + k) == TYPE_REFINEMENT && (d[k].data2 == symbol || d[k].data2 == canonical)) {
                return int32_t(k);
            }
        }
        return -1;
    }

    // The cell after a path at i: past its arguments when its head word, or
    // a field its words select from objects, holds a function.
    uint32_t path_end(uint32_t i, const Cell& path, int depth) {
        SeriesBuffer* b = memory::buffer_of(path.data2);
        uint32_t n = b->used() / 16;
        if (path.data1 >= n) return i + 1;
        const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
        n -= path.data1;
        if (cell::type(elements) != TYPE_WORD) return i + 1;
        const Cell* v = word_value(elements);
        for (uint32_t k = 1;; k++) {
            if (!v) return i + 1;
            uint32_t t = cell::type(v);
            if (callable_type(t)) {
                uint32_t end = call_end(v, i + 1, elements + k, n - k, depth);
                return end ? end : 0;
            }
            if (k >= n || t != TYPE_OBJECT || cell::type(elements + k) != TYPE_WORD) return i + 1;
            int32_t field = context::find_symbol(v->data1, elements[k].data2, true);
            if (field < 0) return i + 1;
            v = context::value_at(v->data1, uint32_t(field));
        }
    }

    // The list made: the cell offsets the loop kinds read from their
    // levels put in the instructions, and pairs of instructions that run as
    // one step. Only the first of a pair changes kind, keeping its
    // operands: a jump to the second still finds it, and the first runs as
    // its own kind when the pair's guard fails.
    void finish() {
        std::vector<Instr>& code = l_.code;
        for (Instr& i : code) {
            switch (i.kind) {
                case K_LOOP_PASS: {
                    i.w = l_.levels[i.level].base + 1;
                    const Level& loop = l_.levels[i.y];
                    i.loop_slot = l_.levels[loop.parent].slot;
                    i.loop_state = loop.dyn;
                    break;
                }
                case K_LOOP_TEST:
                case K_LOOP_NEXT: i.w = l_.levels[i.y].base; break;
                default: break;
            }
        }
        auto set = [](uint8_t k) { return k == K_SET_GLOBAL || k == K_SET_LOCAL; };
        auto test = [](uint8_t k) { return k == K_LOOP_TEST || k == K_BRANCH; };
        for (size_t i = 0; i + 1 < code.size(); i++) {
            Instr& a = code[i];
            uint8_t next = code[i + 1].kind;
            if (a.kind == K_OP_AT_HAND && set(next)) a.kind = K_OP_SET;
            if (a.kind == K_OP_AT_HAND && test(next)) a.kind = K_OP_TEST;
            if (a.kind == K_OP_END && set(next)) a.kind = K_OP_END_SET;
            if (a.kind == K_OP_END && test(next)) a.kind = K_OP_END_TEST;
        }
        for (size_t i = 0; i + 1 < code.size(); i++) {
            Instr& a = code[i];
            uint8_t next = code[i + 1].kind;
            if (a.kind != K_WORD_LOCAL && a.kind != K_WORD_GLOBAL) continue;
            if (next == K_OP_AT_HAND || next == K_OP_SET || next == K_OP_TEST) {
                a.kind = K_WORD_OP;
                bool branch = i + 2 < code.size() && code[i + 2].kind == K_BRANCH;
                a.a8 = next == K_OP_AT_HAND ? AFTER_NOTHING
                       : next == K_OP_SET   ? AFTER_SET
                       : branch             ? AFTER_BRANCH
                                            : AFTER_LOOP_TEST;
            }
            if (next == K_OP_BEGIN) a.kind = K_WORD_OP_BEGIN;
        }
        // A word read straight from the global values or the function's cells.
        auto read_at = [](uint8_t w) { return w == W_GLOBAL || w == W_LOCAL; };
        for (Instr& i : code) {
            // A site a word follows keeps its guard in SITE.
            if (i.kind != K_SITE || !read_at(i.where) || cell::type(&i.k3) != TYPE_WORD || !read_at(i.where2) || i.w) {
                continue;
            }
            if (i.a8 != 0) {
                if (fast::block_series_op_q(i.a8)) i.kind = K_SITE_OP;
                continue;
            }
            const Cell& index = l_.consts[i.z];
            if (cell::type(&index) == TYPE_WORD ? !read_at(i.where3) : cell::type(&index) != TYPE_INTEGER) continue;
            i.kind = K_SITE_PICK;
        }
    }

    // Whether the list does more than the walker would as fast: anything
    // but walker steps.
    bool worth() const {
        for (const Instr& i : l_.code) {
            if (i.kind != K_STATEMENT && i.kind != K_WALK && i.kind != K_END && i.kind != K_LITERAL) return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<List> compile(const Cursor& at, bool one) {
    auto l = std::make_unique<List>();
    Compiler c(*l);
    if (!c.root(at, one)) return nullptr;
    // A compiled call has passed a safepoint with its stacks as the
    // body's start has them: a first statement that only starts is skipped.
    const Instr& first = l->code[0];
    if (first.kind == K_STATEMENT && first.x == 0 && first.y == 0) l->call_entry = 1;
    for (Instr& i : l->code) i.label = detail::label_of(i.kind);
    return l;
}

}  // namespace kov::interpreter::vm

namespace kov::interpreter::vm {

void dump(const List& l) {
    static const char* const names[] = {
#define VM_KIND_NAME(name) #name,
        VM_KINDS(VM_KIND_NAME)
#undef VM_KIND_NAME
    };
    std::fprintf(stderr, "list %u@%u: %zu instructions, %zu levels, frames %u, cells %u\n", l.node, l.index,
                 l.code.size(), l.levels.size(), l.max_frames, l.max_cells);
    for (size_t i = 0; i < l.code.size(); i++) {
        const Instr& n = l.code[i];
        std::fprintf(stderr, "  %3zu %-14s level %u part %u cells %u-%u x %u y %u z %u flags %x\n", i, names[n.kind],
                     n.level, n.part, n.cell, n.end, n.x, n.y, n.z, n.flags);
    }
    for (size_t i = 0; i < l.levels.size(); i++) {
        const Level& v = l.levels[i];
        std::fprintf(stderr, "  level %zu kind %d parent %d part %u frames %u codes %u base %u slot %u\n", i,
                     int(v.kind), v.parent == kNoLevel ? -1 : v.parent, v.part, v.frames, v.codes, v.base, v.slot);
    }
}

}  // namespace kov::interpreter::vm
