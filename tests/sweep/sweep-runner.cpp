// The sweep's child: a runtime brought up as the interpreter brings it up,
// the words and their specs read from it, the cases listed and a shard of
// them run. See sweep.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot/runtime-init.h"
#include "boot/library-boot.h"
#include "boot/startup.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/tracing.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "tests/sweep/sweep.h"

namespace kov::sweep {
namespace {

// ---- Evaluating text ------------------------------------------------------

// The text loaded into a new block (bound to the global context, as the
// lexer binds every word it makes).
Cell load(const std::string& text) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true, false,
                nullptr, nullptr, nullptr, nullptr);
    return out;
}

// Where the stacks stood, to put them back after an error no try caught.
struct StackMark {
    Cell* arguments = stack::g_args.arguments;
    Cell* top = stack::g_args.top;
    uint32_t frames = stack::frame_depth();

    void restore() const {
        stack::set_frame_depth(frames);
        stack::g_args.arguments = arguments;
        stack::g_args.top = top;
        cycles::reset();
    }
};

// Evaluates the text; its value goes to *out. False when it raised an error.
bool eval_text(const std::string& text, Cell* out) {
    StackMark mark;
    gc::Roots roots;
    Cell code = load(text);
    roots.add(&code);
    try {
        Status s = interpreter::eval_block(&code, false);
        if (s != STATUS_OK) {
            mark.restore();
            return false;
        }
        *out = *(stack::g_args.top - 1);
        stack::g_args.top = mark.top;
        return true;
    } catch (const Throw&) {
        mark.restore();
        return false;
    }
}

// The global word of the spelling.
Cell global_word(const std::string& name) {
    Cell block = load(name);
    return *reinterpret_cast<Cell*>(memory::buffer_of(block.data2)->head_ptr());
}

std::string symbol_name(uint32_t symbol) { return std::string(symbol::utf8_name(symbol)); }

// ---- Words and their specs ------------------------------------------------

struct Param {
    std::string name;
    bool literal = false;  // 'word or :word: the cell written in the call is the argument
    Cell types;            // what the call accepts
    std::vector<uint32_t> accepted;  // the values of those types
};

struct Refinement {
    std::string name;
    std::vector<Param> args;
};

struct Word {
    std::string name;
    Cell word;      // the global word, spliced into operator calls
    uint32_t type;  // native!, action! or op!
    std::vector<Param> params;
    std::vector<Refinement> refinements;
};

struct Value {
    const ValueSpec* spec;
    uint32_t type;
};

// The typeset a spec's type block names: datatypes and typesets by their
// global words; anything else (the nested spec of a callback) is skipped.
Cell types_of(const Cell* block) {
    Cell ts;
    cell::make(&ts, TYPE_TYPESET);
    typeset::clear_bits(&ts);
    SeriesBuffer* b = memory::buffer_of(block->data2);
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
    for (uint32_t i = block->data1; i < b->used() / 16; i++) {
        if (cell::type(&cells[i]) != TYPE_WORD) continue;
        const Cell* v = word::get_value(&cells[i]);
        if (!v) continue;
        if (cell::type(v) == TYPE_DATATYPE) typeset::add(&ts, v->data1);
        if (cell::type(v) == TYPE_TYPESET) {
            ts.data1 |= v->data1;
            ts.data2 |= v->data2;
            ts.data3 |= v->data3;
        }
    }
    return ts;
}

Word read_spec(const std::string& name, const Cell* value, const Cell& default_types) {
    Word w{name, {}, cell::type(value), {}, {}};
    SeriesBuffer* b = memory::buffer_of(value->data2);
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
    uint32_t count = b->used() / 16;
    Param* last = nullptr;
    bool skip_block = false;
    for (uint32_t i = 0; i < count; i++) {
        const Cell* c = &cells[i];
        uint32_t t = cell::type(c);
        if (t == TYPE_REFINEMENT) {
            std::string r = symbol_name(c->data2);
            if (r == "local") break;
            w.refinements.push_back(Refinement{r, {}});
            last = nullptr;
        } else if (t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD) {
            Param p{symbol_name(c->data2), t != TYPE_WORD, default_types, {}};
            std::vector<Param>& list = w.refinements.empty() ? w.params : w.refinements.back().args;
            list.push_back(p);
            last = &list.back();
        } else if (t == TYPE_SET_WORD) {
            skip_block = true;  // return: [types]
            last = nullptr;
        } else if (t == TYPE_BLOCK) {
            if (last && !skip_block) last->types = types_of(c);
            skip_block = false;
        }
    }
    return w;
}

// ---- Cases ----------------------------------------------------------------

// A call case: the word, the refinements (-1 none, -2 every one,
// kEveryType none with the datatype numbered `extra` as first argument,
// else the one refinement), the argument position swept (-1 for a call
// without arguments) and the value it gets there. A path case: its kind
// (PathKind), the head value, the selector (a value in `extra`, or literal
// selectors numbered `extra` and `position`) and the value written.
constexpr int16_t kEveryType = -3;
// The argument that is that datatype, in place of a value's index.
constexpr uint32_t kDatatypeArg = 0xFFFFFFFF;

struct Case {
    uint16_t word;
    int16_t variant;
    int16_t position;
    uint16_t value;
    uint16_t extra;
    uint16_t extra2;
};

class Sweep {
public:
    explicit Sweep(Shared* shared) : shared_(shared) { cell::make(&held_, TYPE_NONE); }

    void setup();
    std::vector<Case> cases(Family family) const;
    void run(Family family, const Case& c, int64_t number);
    Cell* held() { return &held_; }
    size_t word_count() const { return words_.size(); }
    size_t value_count() const { return values_.size(); }
    std::string types_missing() const {
        std::string out;
        for (uint32_t t = 1; t < TYPE_ID_LIMIT; t++) {
            if (!datatype::name(t)) continue;
            bool found = false;
            for (const Value& v : values_) found = found || v.type == t;
            if (!found) out += std::string(" ") + datatype::name(t);
        }
        return out;
    }
    std::string word_of(Family family, const Case& c) const {
        return family == CALLS ? words_[c.word].name : "path";
    }

private:
    std::vector<const Param*> params_of(const Word& w, int variant) const;
    std::vector<std::string> refinements_of(const Word& w, int variant) const;
    uint32_t partner(const Case& c, size_t q, const Param& p) const;
    bool make_value(uint32_t index, Cell* out);
    void finding(const std::string& text);
    void reset_words();
    void mold_answer(Cell* answer);

    Shared* shared_;
    std::vector<Word> words_;
    std::vector<Value> values_;
    std::vector<uint32_t> partners_;  // the values that may stand in anywhere
    std::vector<Cell> arg_words_;     // sweep-arg1 ...
    std::vector<Cell> data_words_;
    Cell steps_word_;  // what the budget callback counts
    // The last answer, kept (a root of run_shard's) until the next case
    // has run: that case's collections check it once more.
    Cell held_;

public:
    // How the cases ended, for the shard's report.
    int64_t values_answered_ = 0, errors_answered_ = 0, skipped_ = 0;
};

void Sweep::finding(const std::string& text) {
    uint32_t n = shared_->findings.load();
    if (n >= Shared::kMaxFindings) return;
    std::string all = text + "\n" + shared_->text;
    size_t size = std::min(all.size(), sizeof shared_->finding[n] - 1);
    memcpy(shared_->finding[n], all.data(), size);
    shared_->finding[n][size] = 0;
    shared_->findings.store(n + 1);
}

void Sweep::setup() {
    Cell default_types;  // what an untyped parameter takes
    if (!eval_text("default!", &default_types)) throw std::runtime_error("default! has no value");
    Node global = context::global();
    uint32_t count = context::word_count(global);
    for (uint32_t n = 0; n < count; n++) {
        const Cell* v = context::value_at(global, n);
        if (!v) continue;
        uint32_t t = cell::type(v);
        if (t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_OP && t != TYPE_ROUTINE) continue;
        std::string name = symbol_name(context::word_at(global, n)->data2);
        if (excluded_reason(name)) continue;
        words_.push_back(read_spec(name, v, default_types));
        cell::make(&words_.back().word, TYPE_WORD, global, context::word_at(global, n)->data2, n);
    }
    if (words_.size() > 60000) throw std::runtime_error("too many words for the case numbering");

    for (const char* name : data_words()) {
        Cell w = global_word(name);
        const Cell* v = word::get_value(&w);
        if (v && cell::type(v) != TYPE_UNSET)
            throw std::runtime_error(std::string("the data word ") + name + " has a value after start-up");
        data_words_.push_back(w);
    }
    for (int i = 1; i <= 8; i++) arg_words_.push_back(global_word("sweep-arg" + std::to_string(i)));
    steps_word_ = global_word("sweep-steps");

    Cell ignored;
    if (!eval_text("sweep-steps: 0 sweep-budget: func [event code offset value ref frame] [[enter] "
                   "sweep-steps: sweep-steps + 1 if sweep-steps > 8 [do make error! \"sweep: evaluation budget spent\"]]",
                   &ignored))
        throw std::runtime_error("the budget callback cannot be made");

    gc::set_enabled(false);
    for (const ValueSpec& spec : value_specs()) {
        Cell v;
        if (eval_text(spec.source, &v)) values_.push_back(Value{&spec, cell::type(&v)});
    }
    reset_words();
    gc::set_enabled(true);
    for (uint32_t i = 0; i < values_.size(); i++)
        if (partner_value(values_[i].spec->name)) partners_.push_back(i);

    for (Word& w : words_) {
        auto accept = [&](Param& p) {
            for (uint32_t i = 0; i < values_.size(); i++) {
                if (!typeset::has(&p.types, values_[i].type) || !partner_value(values_[i].spec->name)) continue;
                p.accepted.push_back(i);
            }
        };
        for (Param& p : w.params) accept(p);
        for (Refinement& r : w.refinements)
            for (Param& p : r.args) accept(p);
    }
}

std::vector<const Param*> Sweep::params_of(const Word& w, int variant) const {
    std::vector<const Param*> out;
    for (const Param& p : w.params) out.push_back(&p);
    for (size_t r = 0; r < w.refinements.size(); r++)
        if (variant == -2 || variant == int(r))
            for (const Param& p : w.refinements[r].args) out.push_back(&p);
    return out;
}

std::vector<std::string> Sweep::refinements_of(const Word& w, int variant) const {
    std::vector<std::string> out;
    for (size_t r = 0; r < w.refinements.size(); r++)
        if (variant == -2 || variant == int(r)) out.push_back(w.refinements[r].name);
    return out;
}

std::vector<Case> Sweep::cases(Family family) const {
    std::vector<Case> out;
    uint16_t nv = uint16_t(values_.size());
    if (family == CALLS) {
        for (uint16_t w = 0; w < words_.size(); w++) {
            const Word& word = words_[w];
            int refinements = int(word.refinements.size());
            std::vector<int> variants{-1};
            for (int r = 0; r < refinements; r++) variants.push_back(r);
            if (refinements > 1) variants.push_back(-2);
            if (conversion(word.name) && word.params.size() == 2) {
                // Every datatype as the target, against every value.
                for (uint16_t t = 1; t < TYPE_ID_LIMIT; t++)
                    if (datatype::name(t))
                        for (uint16_t v = 0; v < nv; v++) out.push_back(Case{w, kEveryType, 1, v, t, 0});
            }
            for (int variant : variants) {
                size_t np = params_of(word, variant).size();
                if (np == 0) {
                    out.push_back(Case{w, int16_t(variant), -1, 0, 0, 0});
                } else if (variant == -2) {
                    // Every refinement at once: each value once, at positions in turn.
                    for (uint16_t v = 0; v < nv; v++) out.push_back(Case{w, -2, int16_t(v % np), v, 0, 0});
                } else {
                    // With one refinement, the positions the plain call has
                    // already swept skip the costly values.
                    size_t swept = variant >= 0 ? word.params.size() : 0;
                    for (size_t p = 0; p < np; p++)
                        for (uint16_t v = 0; v < nv; v++)
                            if (p >= swept || partner_value(values_[v].spec->name))
                                out.push_back(Case{w, int16_t(variant), int16_t(p), v, 0, 0});
                }
            }
        }
    } else {
        uint16_t ns = uint16_t(nested_selectors().size());
        for (uint16_t h = 0; h < nv; h++) {
            for (uint16_t s = 0; s < nv; s++) {
                out.push_back(Case{0, PATH_READ, 0, h, s, 0});
                out.push_back(Case{0, PATH_WRITE, 0, h, s, uint16_t((h * 7 + s * 3) % nv)});
            }
            for (uint16_t s = 0; s < ns; s++) {
                out.push_back(Case{0, PATH_GET, 0, h, s, 0});
                for (uint16_t k = 0; k < 2; k++) {
                    uint16_t s2 = uint16_t((s * 5 + h + k * 7) % ns);
                    out.push_back(Case{0, PATH_NESTED_READ, int16_t(s2), h, s, 0});
                    out.push_back(Case{0, PATH_NESTED_WRITE, int16_t(s2), h, s, uint16_t((h * 3 + s * 11 + k) % nv)});
                }
            }
        }
    }
    return out;
}

// The value another position gets while one position is swept: one the
// parameter accepts, chosen in turn, so a swept value meets many partners
// and the call mostly gets past the argument checks.
uint32_t Sweep::partner(const Case& c, size_t q, const Param& p) const {
    const std::vector<uint32_t>& pool = p.accepted.empty() ? partners_ : p.accepted;
    // A mix of the case's coordinates (a step of a 64-bit hash), so that no
    // pool size lines up with a stride and repeats one partner.
    uint64_t h = (uint64_t(c.value) << 40) ^ (uint64_t(q) << 32) ^ (uint64_t(c.word) << 8) ^ uint64_t(c.variant + 8);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    size_t pick = size_t(h % pool.size());
    return pool[pick];
}

bool Sweep::make_value(uint32_t index, Cell* out) { return eval_text(values_[index].spec->source, out); }

void Sweep::mold_answer(Cell* answer) {
    StackMark mark;
    try {
        // As `mold/all/part answer 4000` does it (a writer stops at a /part).
        Cell part;
        cell::make(&part, TYPE_INTEGER, 0, 4000);
        Cell* buffer = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 64, 1);
        actions::mold(answer, buffer, false, true, false, &part, 4000, 0);
        stack::g_args.top = mark.top;
    } catch (const Throw&) {
        mark.restore();
    }
}

void Sweep::reset_words() {
    Cell unset;
    cell::make(&unset, TYPE_UNSET);
    for (Cell& w : data_words_) word::set_value(&w, &unset);
    for (Cell& w : arg_words_) word::set_value(&w, &unset);
}

// Overwrites each word `sweep-litN` in the block and its nested blocks with
// literal argument N.
void splice(Cell* block, const std::vector<Cell>& literals, const std::vector<uint32_t>& symbols) {
    SeriesBuffer* b = memory::buffer_of(block->data2);
    Cell* cells = reinterpret_cast<Cell*>(b->head_ptr());
    for (uint32_t i = 0; i < b->used() / 16; i++) {
        uint32_t t = cell::type(&cells[i]);
        if (t == TYPE_BLOCK) {
            splice(&cells[i], literals, symbols);
        } else if (t == TYPE_WORD) {
            for (size_t k = 0; k < symbols.size(); k++)
                if (cells[i].data2 == symbols[k]) cells[i] = literals[k];
        }
    }
}

void Sweep::run(Family family, const Case& c, int64_t number) {
    gc::set_enabled(false);
    std::string call;      // the expression evaluated
    std::string setup;     // how the arguments are made, for the report
    std::vector<uint32_t> arg_values;
    std::vector<bool> literal;
    CaseView view;

    if (family == CALLS) {
        const Word& w = words_[c.word];
        std::vector<const Param*> params = params_of(w, c.variant);
        for (size_t q = 0; q < params.size(); q++) {
            if (c.variant == kEveryType && q == 0) {
                arg_values.push_back(kDatatypeArg);
            } else {
                arg_values.push_back(int(q) == c.position ? c.value : partner(c, q, *params[q]));
            }
            literal.push_back(params[q]->literal && w.type != TYPE_OP);
            view.params.push_back(params[q]->name);
        }
        view.word = w.name;
        view.refinements = refinements_of(w, c.variant);
        auto arg = [&](size_t q) {
            return literal[q] ? "sweep-lit" + std::to_string(q + 1) : ":sweep-arg" + std::to_string(q + 1);
        };
        if (w.type == TYPE_OP) {
            // The operator's own word goes in as a cell: `%` alone reads as a file.
            call = arg(0) + " sweep-op " + arg(1);
        } else {
            call = w.name;
            for (const std::string& r : view.refinements) call += "/" + r;
            for (size_t q = 0; q < params.size(); q++) call += " " + arg(q);
        }
        if (bounded(w.name)) call = "do/trace [" + call + "] :sweep-budget";
    } else {
        const std::vector<const char*>& sel = nested_selectors();
        view.word = "path";
        view.path_kind = c.variant;
        switch (c.variant) {
        case PATH_READ:
            arg_values = {c.value, c.extra};
            call = "sweep-arg1/:sweep-arg2";
            break;
        case PATH_WRITE:
            arg_values = {c.value, c.extra, c.extra2};
            call = "sweep-arg1/:sweep-arg2: :sweep-arg3";
            break;
        case PATH_GET:
            arg_values = {c.value};
            view.selectors = {sel[c.extra]};
            call = std::string(":sweep-arg1/") + sel[c.extra];
            break;
        case PATH_NESTED_READ:
            arg_values = {c.value};
            view.selectors = {sel[c.extra], sel[c.position]};
            call = std::string("sweep-arg1/") + sel[c.extra] + "/" + sel[c.position];
            break;
        default:
            arg_values = {c.value, c.extra2};
            view.selectors = {sel[c.extra], sel[c.position]};
            call = std::string("sweep-arg1/") + sel[c.extra] + "/" + sel[c.position] + ": :sweep-arg2";
            break;
        }
        literal.assign(arg_values.size(), false);
        view.params = {"head", c.variant == PATH_READ || c.variant == PATH_WRITE ? "selector" : "value", "value"};
        view.params.resize(arg_values.size());
    }

    // The arguments, made afresh.
    std::vector<Cell> made(arg_values.size());
    gc::Roots roots;
    for (size_t q = 0; q < arg_values.size(); q++) {
        roots.add(&made[q]);
        std::string name;
        if (arg_values[q] == kDatatypeArg) {
            datatype::make_at(&made[q], c.extra);
            name = datatype::name(c.extra);
            setup += "; sweep-arg" + std::to_string(q + 1) + ": " + name + "\n";
        } else {
            const ValueSpec* spec = values_[arg_values[q]].spec;
            name = spec->name;
            setup += (literal[q] ? "; sweep-lit" : "; sweep-arg") + std::to_string(q + 1) + " = " + name + ": " +
                     spec->source + "\n";
            if (!make_value(arg_values[q], &made[q])) {
                finding("the value " + name + " could not be made again");
                cell::make(&made[q], TYPE_NONE);
            }
        }
        if (!literal[q]) word::set_value(&arg_words_[q], &made[q]);
        view.arg_names.push_back(name);
    }
    for (Cell& m : made) view.args.push_back(&m);
    // What the first step of a nested path reaches (a get-path reads it
    // without running anything), for the known-fault table.
    Cell step;
    cell::make(&step, TYPE_NONE);
    roots.add(&step);
    if (family == PATHS && (c.variant == PATH_NESTED_READ || c.variant == PATH_NESTED_WRITE)) {
        if (!eval_text(std::string(":sweep-arg1/") + nested_selectors()[c.extra], &step)) cell::make(&step, TYPE_NONE);
        view.step = &step;
    }

    const std::string& source = call;
    if (cell::type(&held_) == TYPE_NONE) {
        shared_->previous[0] = 0;
    } else {
        memcpy(shared_->previous, shared_->text, sizeof shared_->text);
    }
    snprintf(shared_->text, sizeof shared_->text, "case %lld:\n%s%s", static_cast<long long>(number), setup.c_str(),
             source.c_str());
    shared_->heartbeat.fetch_add(1);
    if (getenv("KOV_SWEEP_VERBOSE")) fprintf(stderr, "%s\n", shared_->text);

    // KOV_SWEEP_NO_SKIPS=1 runs the known faults' cases too: the way to see
    // which entries of the table a merge has made needless.
    static const bool no_skips = getenv("KOV_SWEEP_NO_SKIPS") != nullptr;
    if (!no_skips && known_fault(view)) {
        skipped_++;
        cell::make(&held_, TYPE_NONE);
        reset_words();
        gc::set_enabled(true);
        return;
    }

    Cell code = load(source);
    roots.add(&code);
    std::vector<uint32_t> symbols;
    std::vector<Cell> literals;
    if (family == CALLS && words_[c.word].type == TYPE_OP) {
        symbols.push_back(global_word("sweep-op").data2);
        literals.push_back(words_[c.word].word);
    }
    for (size_t q = 0; q < made.size(); q++) {
        if (!literal[q]) continue;
        symbols.push_back(global_word("sweep-lit" + std::to_string(q + 1)).data2);
        literals.push_back(made[q]);
    }
    if (!symbols.empty()) splice(&code, literals, symbols);

    if (family == CALLS && bounded(words_[c.word].name)) {
        Cell zero;
        cell::make(&zero, TYPE_INTEGER, 0, 0);
        word::set_value(&steps_word_, &zero);
    }

    // The call, at the top level as a script's statement: its value or the
    // language error that reaches the top is the answer.
    gc::set_enabled(true);
    StackMark mark;
    try {
        Status s = interpreter::eval_block(&code, false);
        if (s != STATUS_OK) {
            finding("an exit (status " + std::to_string(int(s)) + ") reached the top level instead of an error");
            mark.restore();
        } else if (stack::g_args.top != mark.top + 1 || stack::frame_depth() != mark.frames ||
                   stack::g_args.arguments != mark.arguments) {
            finding("the stacks were left out of step (" + std::to_string(stack::g_args.top - mark.top) +
                    " cells pushed, frame depth " + std::to_string(stack::frame_depth()) + " for " +
                    std::to_string(mark.frames) + ")");
            mark.restore();
        } else {
            // The answer is used as a program would use it: molded. A value
            // left half made, or one held in a scratch buffer the next call
            // reuses, shows here.
            Cell answer = *(stack::g_args.top - 1);
            roots.add(&answer);
            stack::g_args.top = mark.top;
            values_answered_++;
            mold_answer(&answer);
            held_ = answer;
        }
    } catch (const Throw&) {
        mark.restore();
        errors_answered_++;
        cell::make(&held_, TYPE_NONE);
    } catch (const tracing::CallbackExit&) {
        finding("a trace callback's exit left its do/trace");
        mark.restore();
    } catch (const std::exception& e) {
        finding(std::string("a C++ exception: ") + e.what());
        mark.restore();
    }
    if (cycles::depth() != 0) {
        finding("the cycle stack was left at depth " + std::to_string(cycles::depth()));
        cycles::reset();
    }
    if (interpreter::g_tracing || tracing::run_active()) {
        finding("tracing was left on");
        tracing::abandon_run();
        interpreter::g_tracing = false;
    }
    gc::set_enabled(false);
    reset_words();
    gc::set_enabled(true);
}

}  // namespace

void run_shard(Family family, int shard, int shards, int64_t start, Shared* shared) {
    boot::init_runtime(boot_data::embedded());
    startup::set_flag(false);
    gc::set_enabled(true);
    boot::run_library();

    Sweep sweep(shared);
    sweep.setup();
    gc::Roots held;
    held.add(sweep.held());
    std::vector<Case> all = sweep.cases(family);
    // For a developer repeating a finding: KOV_SWEEP_WORD=name keeps only
    // the cases of that word (or "path"), KOV_SWEEP_CASES=from-to only the
    // cases so numbered.
    const char* only = getenv("KOV_SWEEP_WORD");
    int64_t from = 0, to = INT64_MAX;
    if (const char* range = getenv("KOV_SWEEP_CASES")) {
        if (sscanf(range, "%lld-%lld", reinterpret_cast<long long*>(&from), reinterpret_cast<long long*>(&to)) < 2)
            to = from;
    }
    std::vector<int64_t> mine;
    for (int64_t i = shard; i < int64_t(all.size()); i += shards)
        if ((!only || sweep.word_of(family, all[size_t(i)]) == only) && i >= from && i <= to) mine.push_back(i);
    shared->total.store(int64_t(mine.size()));
    // KOV_SWEEP_PROFILE=1 prints the time each word's cases took.
    bool profile = getenv("KOV_SWEEP_PROFILE") != nullptr;
    std::map<std::string, std::pair<double, int>> spent;
    for (int64_t k = start; k < int64_t(mine.size()); k++) {
        shared->current.store(k);
        const Case& c = all[size_t(mine[size_t(k)])];
        auto began = std::chrono::steady_clock::now();
        sweep.run(family, c, mine[size_t(k)]);
        if (profile) {
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            auto& s = spent[sweep.word_of(family, c)];
            s.first += t;
            s.second++;
            if (t > 0.25) fprintf(stderr, "%.2f s for %s\n", t, shared->text);
        }
    }
    fprintf(stderr, "sweep: %zu words, %zu values; answers: %lld values, %lld errors; %lld cases skipped as known faults\n",
            sweep.word_count(), sweep.value_count(), static_cast<long long>(sweep.values_answered_),
            static_cast<long long>(sweep.errors_answered_), static_cast<long long>(sweep.skipped_));
    fprintf(stderr, "sweep: datatypes no value stands for yet:%s\n", sweep.types_missing().c_str());
    if (profile) {
        std::vector<std::pair<double, std::string>> order;
        for (auto& [word, s] : spent) order.push_back({s.first, word + " (" + std::to_string(s.second) + " cases)"});
        std::sort(order.rbegin(), order.rend());
        for (auto& [t, word] : order) fprintf(stderr, "%8.2f s  %s\n", t, word.c_str());
    }
    shared->done.store(1);
}

}  // namespace kov::sweep
