// The action dispatchers: one stack entry per action, the machine entry an
// action! value calls. Each reads the current call's arguments and
// refinement integers, makes the checks every type shares (the `/part` and
// `/dup` rules of append, insert and change, the `/types` of copy, the
// limits of form and mold), then calls the slot of its first argument's
// type; an empty slot raises `expect-arg` naming the call and the argument.
#include <algorithm>
#include <cstdint>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "evaluator/native-table.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov {

namespace {

using stack::arg;

// A refinement's first argument cell, or null when unused.
inline Cell* ref(const int32_t* refs, int i) { return refs[i] < 0 ? nullptr : arg(uint32_t(refs[i])); }
inline bool flag(const int32_t* refs, int i) { return refs[i] >= 0; }

template <Action A>
typename ActionSig<A>::type slot_of(const Cell* value) {
    return actions::get<A>(cell::type(value));
}

Status into_result(const Cell* value) {
    Cell v = *value;
    stack::set_result(&v);
    return STATUS_OK;
}

// Argument-stack entries: the type function reads the arguments itself.
template <Action A>
Status stack_entry(bool, const int32_t*) {
    slot_of<A>(arg(0))();
    return STATUS_OK;
}

[[noreturn]] void expect(const Cell* value, const char* argument) {
    Cell call = stack::get_call(), type, word = word::named(argument);
    datatype::make_at(&type, cell::type(value));
    error::fire(err::script::expect_arg, &call, &type, &word);
}

uint32_t make_type(const Cell* proto) {
    return cell::type(proto) == TYPE_DATATYPE ? datatype::id_of(proto) : cell::type(proto);
}

Status make(bool, const int32_t*) {
    uint32_t t = make_type(arg(0));
    return into_result(actions::get<ACT_MAKE>(t)(arg(0), arg(1), int(t)));
}

Status to(bool, const int32_t*) {
    uint32_t t = make_type(arg(0));
    return into_result(actions::get<ACT_TO>(t)(arg(0), arg(1), int(t)));
}

Status random(bool, const int32_t* refs) {
    slot_of<ACT_RANDOM>(arg(0))(arg(0), flag(refs, 0), flag(refs, 1), flag(refs, 2));
    stack::keep();
    return STATUS_OK;
}

Status reflect(bool, const int32_t*) {
    Cell* field = arg(1);
    if (cell::type(field) != TYPE_WORD) expect(field, "field");
    slot_of<ACT_REFLECT>(arg(0))(arg(0), int(word::symbol_of(field)));
    stack::keep();
    return STATUS_OK;
}

// The /part limit of form and mold: an integer!, or no limit.
int limit_of(Cell* part) {
    if (!part) return kNoLimit;
    if (cell::type(part) != TYPE_INTEGER) expect(part, "limit");
    return integer::get(part);
}

Status form(bool, const int32_t* refs) {
    Cell* part_arg = ref(refs, 0);
    int limit = limit_of(part_arg);
    Cell part = part_arg ? *part_arg : *none::value();
    stack::keep();
    Cell* buffer = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
    actions::form(arg(0), buffer, part_arg ? &part : nullptr, limit);
    return into_result(buffer);
}

Status mold(bool, const int32_t* refs) {
    Cell* part_arg = ref(refs, 3);
    int limit = limit_of(part_arg);
    Cell part = part_arg ? *part_arg : *none::value();
    bool only = flag(refs, 0), all = flag(refs, 1), flat = flag(refs, 2);
    stack::keep();
    Cell* buffer = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
    actions::mold(arg(0), buffer, only, all, flat, part_arg ? &part : nullptr, limit, 0);
    return into_result(buffer);
}

Status eval_path(bool, const int32_t* refs) {
    auto fn = actions::get<ACT_EVAL_PATH>(cell::type(arg(0)));
    Cell* value = flag(refs, 0) ? arg(2) : nullptr;
    return into_result(fn(arg(0), arg(1), value, nullptr, nullptr, nullptr, -1, false, false, true, false));
}

Status compare(bool, const int32_t*) {
    Cell* op = arg(2);
    if (cell::type(op) != TYPE_INTEGER) expect(op, "op");
    bool r = actions::compare(arg(0), arg(1), integer::get(op));
    logic::set_result(r);
    stack::keep();
    return STATUS_OK;
}

Status negate(bool, const int32_t*) {
    slot_of<ACT_NEGATE>(arg(0))(arg(0));
    stack::keep();
    return STATUS_OK;
}

Status round(bool, const int32_t* refs) {
    slot_of<ACT_ROUND>(arg(0))(arg(0), ref(refs, 0), flag(refs, 1), flag(refs, 2), flag(refs, 3), flag(refs, 4),
                                flag(refs, 5), flag(refs, 6));
    stack::keep();
    return STATUS_OK;
}

template <Action A>
Status predicate(bool, const int32_t*) {
    bool r = slot_of<A>(arg(0))(arg(0));
    logic::set_result(r);
    stack::keep();
    return STATUS_OK;
}

Status complement(bool, const int32_t*) { return into_result(slot_of<ACT_COMPLEMENT>(arg(0))(arg(0))); }

// Types whose append answers the target at its head.
bool appends_from_head(uint32_t t) {
    return series::is_block_like(t) || series::is_text(t) || t == TYPE_BINARY || t == TYPE_VECTOR ||
           t == TYPE_IMAGE;
}

// A /part position in the same series as `base`, as a count of units from
// base's index; raises `invalid-refine-arg` for a position in another one.
// Counts are 64-bit: the lowest integer may be negated.
int64_t part_count(const Cell* part, const Cell* base) {
    if (cell::type(part) == TYPE_INTEGER) return integer::get(part);
    if (cell::type(part) != cell::type(base) || series::node_of(part) != series::node_of(base) ||
        cell::type(part) == TYPE_PORT) {
        Cell word = word::named("part"), p = *part;
        error::fire(err::script::invalid_refine_arg, &word, &p);
    }
    return int64_t(series::index_of(part)) - int64_t(series::index_of(base));
}

// A count of units before `index` (part < 0) as far as they go.
int32_t units_back(int64_t part, uint32_t index) { return int32_t(std::min<int64_t>(-part, index)); }

// A part count for the type functions, which take 32 bits: a count past
// any series' length means the whole rest.
int32_t part_argument(int64_t part) { return int32_t(std::min<int64_t>(part, INT32_MAX)); }

int32_t dup_count(const int32_t* refs, int i) {
    Cell* dup = ref(refs, i);
    if (!dup) return 1;
    if (cell::type(dup) != TYPE_INTEGER) expect(dup, "count");
    return integer::get(dup);
}

Status insert_or_append(const int32_t* refs, bool append) {
    Cell* series = arg(0);
    Cell* value = arg(1);
    uint32_t t = cell::type(series);
    auto fn = append ? actions::get<ACT_APPEND>(t) : actions::get<ACT_INSERT>(t);
    if (t != TYPE_PORT) {
        if (append && appends_from_head(t)) series::put_index(series, 0);
        if (!append && series::is_series(t)) {
            uint32_t tail = series::buffer_length(series);
            if (series::index_of(series) > tail) series::put_index(series, tail);
        }
    }
    int32_t part = -1;
    if (Cell* p = ref(refs, 0)) {
        if (cell::type(p) != TYPE_INTEGER && !series::is_series(cell::type(value))) {
            Cell pc = *p;
            error::fire(err::script::invalid_part, &pc);
        }
        if (series::is_series(cell::type(value))) {
            uint32_t tail = series::buffer_length(value);
            if (series::index_of(value) > tail) series::put_index(value, tail);
        }
        int64_t count = part_count(p, value);
        // A value that is no series has no index to move back: it stands at
        // its head, where a negative count takes nothing (word 1 of such a
        // cell is no index: an object's is its context).
        bool at_head = !series::is_series(cell::type(value)) || series::index_of(value) == 0;
        if (count == 0 || (count < 0 && at_head)) {
            stack::keep();
            return STATUS_OK;
        }
        if (count < 0) {
            part = units_back(count, series::index_of(value));
            series::put_index(value, series::index_of(value) - uint32_t(part));
        } else {
            part = part_argument(count);
        }
    }
    int32_t dup = dup_count(refs, 2);
    if (dup <= 0) {
        stack::keep();
        return STATUS_OK;
    }
    fn(series, value, part, flag(refs, 1), dup, append);
    stack::keep();
    return STATUS_OK;
}

// The usual append, without /part or /dup: one copy of the value goes in,
// and the target answers from its head. Anything else takes the general
// path with its checks.
Status append(bool, const int32_t* refs) {
    if (flag(refs, 0) || flag(refs, 2)) return insert_or_append(refs, true);
    Cell* series = arg(0);
    uint32_t t = cell::type(series);
    auto fn = actions::get<ACT_APPEND>(t);
    if (appends_from_head(t)) series::put_index(series, 0);
    fn(series, arg(1), -1, flag(refs, 1), 1, true);
    stack::keep();
    return STATUS_OK;
}
Status insert(bool, const int32_t* refs) { return insert_or_append(refs, false); }

Status change(bool, const int32_t* refs) {
    Cell* series = arg(0);
    int32_t part = -1;
    if (Cell* p = ref(refs, 0)) {
        int64_t count = part_count(p, series);
        if (count >= 0) {
            part = part_argument(count);
        } else {
            // Only a series has an index to move back (word 1 of an object
            // is its context); a port or an image takes nothing before.
            uint32_t t = cell::type(series);
            if (t == TYPE_PORT || t == TYPE_IMAGE || !series::is_series(t)) {
                part = 0;
            } else {
                part = units_back(count, series::index_of(series));
                series::put_index(series, series::index_of(series) - uint32_t(part));
            }
        }
    }
    int32_t dup = dup_count(refs, 2);
    if (dup <= 0) {
        stack::keep();
        return STATUS_OK;
    }
    slot_of<ACT_CHANGE>(series)(series, arg(1), part, flag(refs, 1), dup);
    stack::keep();
    return STATUS_OK;
}

Status clear(bool, const int32_t*) {
    slot_of<ACT_CLEAR>(arg(0))(arg(0));
    stack::keep();
    return STATUS_OK;
}

Status copy(bool, const int32_t* refs) {
    Cell* types = ref(refs, 2);
    if (types && cell::type(types) != TYPE_DATATYPE && cell::type(types) != TYPE_TYPESET) expect(types, "kind");
    auto fn = slot_of<ACT_COPY>(arg(0));
    Cell* result = cell::make(stack::push_slot(), TYPE_UNSET);
    return into_result(fn(arg(0), result, ref(refs, 0), flag(refs, 1), types));
}

Status find(bool, const int32_t* r) {
    return into_result(slot_of<ACT_FIND>(arg(0))(arg(0), arg(1), ref(r, 0), flag(r, 1), flag(r, 2), flag(r, 3),
                                                 flag(r, 4), ref(r, 5), ref(r, 6), flag(r, 7), flag(r, 8),
                                                 flag(r, 9), flag(r, 10)));
}

Status length_q(bool, const int32_t*) {
    int n = slot_of<ACT_LENGTH_Q>(arg(0))(arg(0));
    if (n < 0) none::set_result();
    else integer::set_result(n);
    stack::keep();
    return STATUS_OK;
}

Status move(bool, const int32_t* refs) {
    return into_result(slot_of<ACT_MOVE>(arg(0))(arg(0), arg(1), ref(refs, 0)));
}

int machine_index(const Cell* index) {
    switch (cell::type(index)) {
        case TYPE_INTEGER: return integer::get(index);
        case TYPE_CHAR: return int(char_::get(index));
        case TYPE_LOGIC: return logic::get(index) ? 1 : 2;
        default: return 0;
    }
}

Status pick(bool, const int32_t*) {
    return into_result(slot_of<ACT_PICK>(arg(0))(arg(0), machine_index(arg(1)), arg(1)));
}

Status poke(bool, const int32_t*) {
    slot_of<ACT_POKE>(arg(0))(arg(0), machine_index(arg(1)), arg(2), arg(1));
    return into_result(arg(2));
}

Status put(bool, const int32_t* refs) {
    return into_result(slot_of<ACT_PUT>(arg(0))(arg(0), arg(1), arg(2), flag(refs, 0)));
}

Status remove(bool, const int32_t* refs) {
    slot_of<ACT_REMOVE>(arg(0))(arg(0), ref(refs, 0), ref(refs, 1));
    stack::keep();
    return STATUS_OK;
}

Status reverse(bool, const int32_t* refs) {
    slot_of<ACT_REVERSE>(arg(0))(arg(0), ref(refs, 0), ref(refs, 1));
    stack::keep();
    return STATUS_OK;
}

Status select(bool, const int32_t* r) {
    return into_result(slot_of<ACT_SELECT>(arg(0))(arg(0), arg(1), ref(r, 0), flag(r, 1), flag(r, 2), flag(r, 3),
                                                   flag(r, 4), ref(r, 5), ref(r, 6), flag(r, 7), flag(r, 8)));
}

Status sort(bool, const int32_t* r) {
    return into_result(slot_of<ACT_SORT>(arg(0))(arg(0), flag(r, 0), ref(r, 1), ref(r, 2), ref(r, 3), flag(r, 4),
                                                 flag(r, 5), flag(r, 6)));
}

Status swap(bool, const int32_t*) {
    slot_of<ACT_SWAP>(arg(0))(arg(0), arg(1));
    stack::keep();
    return STATUS_OK;
}

Status take(bool, const int32_t* r) {
    return into_result(slot_of<ACT_TAKE>(arg(0))(arg(0), ref(r, 0), flag(r, 1), flag(r, 2)));
}

Status trim(bool, const int32_t* r) {
    slot_of<ACT_TRIM>(arg(0))(arg(0), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), flag(r, 4), ref(r, 5));
    stack::keep();
    return STATUS_OK;
}

template <Action A>
Status port_entry(bool, const int32_t*) {
    return into_result(slot_of<A>(arg(0))(arg(0)));
}

Status modify(bool, const int32_t* r) {
    slot_of<ACT_MODIFY>(arg(0))(arg(0), arg(1), arg(2), flag(r, 0));
    stack::keep();
    return STATUS_OK;
}

Status open(bool, const int32_t* r) {
    return into_result(
        slot_of<ACT_OPEN>(arg(0))(arg(0), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), ref(r, 4)));
}

Status read(bool, const int32_t* r) {
    return into_result(
        slot_of<ACT_READ>(arg(0))(arg(0), ref(r, 0), ref(r, 1), flag(r, 2), flag(r, 3), flag(r, 4), ref(r, 5)));
}

Status rename(bool, const int32_t*) { return into_result(slot_of<ACT_RENAME>(arg(0))(arg(0), arg(1))); }

Status write(bool, const int32_t* r) {
    return into_result(slot_of<ACT_WRITE>(arg(0))(arg(0), arg(1), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3),
                                                  ref(r, 4), ref(r, 5), ref(r, 6), ref(r, 7)));
}

}  // namespace

void dispatcher::init() {
    reset();
    const NativeEntry entries[kTableSize + 1] = {
        nullptr,
        make, random, reflect, to, form, mold, eval_path, nullptr /* set-path */, compare,
        stack_entry<ACT_ABSOLUTE>, stack_entry<ACT_ADD>, stack_entry<ACT_DIVIDE>, stack_entry<ACT_MULTIPLY>,
        negate, stack_entry<ACT_POWER>, stack_entry<ACT_REMAINDER>, round, stack_entry<ACT_SUBTRACT>,
        predicate<ACT_EVEN_Q>, predicate<ACT_ODD_Q>, stack_entry<ACT_AND>, complement, stack_entry<ACT_OR>,
        stack_entry<ACT_XOR>, append, stack_entry<ACT_AT>, stack_entry<ACT_BACK>, change, clear, copy, find,
        stack_entry<ACT_HEAD>, stack_entry<ACT_HEAD_Q>, stack_entry<ACT_INDEX_Q>, insert, length_q, move,
        stack_entry<ACT_NEXT>, pick, poke, put, remove, reverse, select, sort, stack_entry<ACT_SKIP>, swap,
        stack_entry<ACT_TAIL>, stack_entry<ACT_TAIL_Q>, take, trim, port_entry<ACT_CREATE>,
        port_entry<ACT_CLOSE>, port_entry<ACT_DELETE>, modify, open, port_entry<ACT_OPEN_Q>,
        port_entry<ACT_QUERY>, read, rename, port_entry<ACT_UPDATE>, write,
    };
    // What each entry above reads (native-table.h).
    const char* const shapes[kTableSize + 1] = {
        "",
        "2", "1/0/0/0", "2", "2", "1/1", "1/0/0/0/1", "2/1" /* eval-path */, "", "3" /* compare */,
        "1", "2", "2", "2", "1", "2", "2", "1/1/0/0/0/0/0/0", "2",
        "1", "1", "2", "1", "2",
        "2", "2/1/0/1", "2", "1", "2/1/0/1", "1", "1/1/0/1", "2/1/0/0/0/0/1/1/0/0/0/0",
        "1", "1", "1", "2/1/0/1", "1", "2/1",
        "1", "2", "3", "3/0", "1/1/1", "1/1/1", "2/1/0/0/0/0/1/1/0/0", "1/0/1/1/1/0/0/0", "2", "2",
        "1", "1", "1/1/0/0", "1/0/0/0/0/0/1", "1",
        "1", "1", "3/0", "1/0/0/0/0/1", "1",
        "1", "1/1/1/0/0/0/1", "2", "1", "2/0/0/0/0/1/1/1/1",
    };
    // What each may do for the datatype it meets (native-table.h). A port
    // runs its actor for every series action, even `at` and `length?`, an
    // object its change handler for a set through eval-path, an owner its
    // handler for a series changed in place; `make` evaluates specs.
    constexpr Effect READS = Effect::reads, MAKES = Effect::allocates, RUNS = Effect::runs_code;
    const Effect effects[kTableSize + 1] = {
        RUNS,
        RUNS /* make */, RUNS /* random */, MAKES /* reflect */, MAKES /* to */, MAKES /* form */, MAKES /* mold */,
        RUNS /* eval-path */, RUNS /* set-path */, READS /* compare */,
        MAKES, MAKES, MAKES, MAKES, MAKES, MAKES, MAKES, MAKES, MAKES,  // absolute ... subtract
        READS, READS, MAKES, MAKES, MAKES,                             // even? odd? and complement or
        MAKES /* xor */, RUNS, RUNS, RUNS, RUNS, RUNS, RUNS, RUNS,        // append at back change clear copy find
        RUNS, RUNS, RUNS, RUNS, RUNS, RUNS,                            // head head? index? insert length? move
        RUNS, RUNS, RUNS, RUNS, RUNS, RUNS, RUNS, RUNS, RUNS, RUNS,    // next ... swap
        RUNS, RUNS, RUNS, RUNS, RUNS,                                  // tail tail? take trim create
        RUNS, RUNS, RUNS, RUNS, RUNS,                                  // close delete modify open open?
        RUNS, RUNS, RUNS, RUNS, RUNS,                                  // query read rename update write
    };
    for (uint32_t a = 1; a <= kTableSize; a++) set(a, entries[a], shapes[a], effects[a]);
}

}  // namespace kov
