// The routine entries that need nothing above the evaluator, and the type
// predicates. The entries read their arguments from the arguments base
// (the interpreter has checked them against the routine's digest, built
// from the table row) and leave their value in the result slot, which
// holds the first argument when an entry writes nothing.
#include "evaluator/routines.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/file.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/tuple.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/native-table.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/tracing.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/platform.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace kov::routines {

namespace {

using stack::arg;

constexpr uint32_t kAny = 0;
constexpr int32_t kReturnsLogic = TYPE_LOGIC;
constexpr int32_t kReturnsInteger = TYPE_INTEGER;
constexpr int32_t kReturnsValue = -1;

Status logic_result(bool flag) {
    logic::set_result(flag);
    stack::keep();
    return STATUS_OK;
}

Status integer_result(int32_t value) {
    integer::set_result(value);
    stack::keep();
    return STATUS_OK;
}

Status keep_result() {
    stack::keep();
    return STATUS_OK;
}

// ---- Leaving, quiet sets, shifts ------------------------------------------------

// Ends the process at once: what the output hooks hold goes out first,
// then the system library's exit runs its handlers. Nothing is unwound,
// so no catch point of the language can stop it.
Status quit_return(bool, const int32_t*) {
    int status = integer::get(arg(0));
    hooks::flush();
    std::fflush(stdout);
    std::exit(status & 0xFF);
}

bool settable_word(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_GET_WORD || type == TYPE_LIT_WORD;
}

// The word's value in its own context, with no owner told.
Status set_quiet(bool, const int32_t*) {
    if (!settable_word(cell::type(arg(0)))) native_types::refuse(arg(0), 0);
    Cell w = *arg(0), value = *arg(1);
    word::set_value_in(&w, &value, word::context_of(&w), false);
    stack::set_result(&value);
    return STATUS_OK;
}

bool cell_series(uint32_t type) {
    return type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_PATH || type == TYPE_LIT_PATH ||
           type == TYPE_SET_PATH || type == TYPE_GET_PATH;
}

// The value into the series' cell at its position, with no owner told;
// at or past the tail nothing happens. A hash! is refused: its index
// would not follow a quiet change.
Status set_slot_quiet(bool, const int32_t*) {
    if (!cell_series(cell::type(arg(0)))) native_types::refuse(arg(0), 0);
    if (block::cell_count(arg(0)) > 0) {
        Cell value = *arg(1);
        Cell* slot = block::item_at(arg(0), 0);
        *slot = value;
    }
    return keep_result();
}

// The shift native's worker on the routine's two arguments in place; the
// refinement integers choose the direction (a used refinement without
// arguments holds the index its argument would have).
constexpr int32_t kRight[2] = {-1, -1};
constexpr int32_t kLeft[2] = {2, -1};
constexpr int32_t kLogical[2] = {-1, 2};
Status shift_right(bool, const int32_t*) { return natives::shift(false, kRight); }
Status shift_left(bool, const int32_t*) { return natives::shift(false, kLeft); }
Status shift_logical(bool, const int32_t*) { return natives::shift(false, kLogical); }

Status last_lf_q(bool, const int32_t*) { return logic_result(natives::last_line_feed()); }

// ---- The current folder -----------------------------------------------------------

Status get_current_dir(bool, const int32_t*) {
    Cell dir = *file::current_dir();
    stack::set_result(&dir);
    return STATUS_OK;
}

// A name holding U+0000 never reaches the system: it fails as a folder
// that cannot be entered does.
Status set_current_dir(bool, const int32_t*) {
    std::string path;
    if (!file::to_os_path(arg(0), &path) || !platform::set_current_dir(path.c_str())) {
        Cell given = *arg(0);
        error::fire(err::access::cannot_open, &given);
    }
    return keep_result();
}

// ---- Tuples and UTF-8 ---------------------------------------------------------------

// The first negative argument, in order, is refused with its value.
void refuse_negative(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        if (integer::get(arg(i)) < 0) {
            Cell v = *arg(i);
            error::fire(err::script::invalid_arg, &v);
        }
    }
}

Status as_color(bool, const int32_t*) {
    refuse_negative(3);
    uint8_t bytes[3];
    for (uint32_t i = 0; i < 3; i++) bytes[i] = uint8_t(integer::get(arg(i)) % 256);
    Cell t;
    tuple::make_at(&t, 3, bytes);
    stack::set_result(&t);
    return STATUS_OK;
}

// One 32-bit word, a | b << 8 | c << 16 | d << 24: a component above 255
// runs into the next byte, and what passes the fourth byte is lost.
Status as_ipv4(bool, const int32_t*) {
    refuse_negative(4);
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; i++) word |= uint32_t(integer::get(arg(i))) << (8 * i);
    uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    Cell t;
    tuple::make_at(&t, 4, bytes);
    stack::set_result(&t);
    return STATUS_OK;
}

// The length of the UTF-8 sequence at p (at most `left` bytes): its lead
// byte's length when every continuation byte is there, else 1, so each
// step moves on and an invalid byte counts as one character.
uint32_t sequence_length(const uint8_t* p, uint64_t left) {
    uint8_t lead = p[0];
    uint32_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (n > left) return 1;
    for (uint32_t k = 1; k < n; k++) {
        if ((p[k] & 0xC0) != 0x80) return 1;
    }
    return n;
}

// The characters of start's buffer from start's position up to pos's
// position, which is read as a position in start's buffer and held to
// its tail: a pos from a longer binary never reads past the end.
Status count_chars(bool, const int32_t*) {
    SeriesBuffer* b = series::buffer(arg(0));
    uint64_t tail = b->used();
    uint64_t from = series::index_of(arg(0)), to = series::index_of(arg(1));
    if (to > tail) to = tail;
    int32_t count = 0;
    const uint8_t* bytes = b->head_ptr();
    for (uint64_t at = from; at < to; count++) at += sequence_length(bytes + at, to - at);
    return integer_result(count);
}

// Whether the bytes from the binary's position are its text as `read`
// gives it (unicode::reads_as_is), so a script's bytes can be loaded as
// they are.
Status text_as_is_q(bool, const int32_t*) {
    SeriesBuffer* b = series::buffer(arg(0));
    uint32_t from = std::min(series::index_of(arg(0)), b->used());
    return logic_result(unicode::reads_as_is(b->head_ptr() + from, b->used() - from));
}

// ---- Views of the stacks and the tracing flag -----------------------------------------

// The cells from the bottom to the top at the call, this call's own
// argument cells included.
int32_t stack_cells() { return int32_t(stack::g_args.top - stack::g_args.bottom); }

Status stack_size_q(bool, const int32_t*) { return integer_result(stack_cells()); }

// Cell idx from 1 at the bottom, below the current size: the routine's
// own argument (the last cell) is never answered.
Status pick_stack(bool, const int32_t*) {
    stack::fill_gaps();  // the cells compiled code has not written yet
    int32_t idx = integer::get(arg(0));
    if (idx <= 0 || idx >= stack_cells()) {
        stack::set_result(none::value());
        return STATUS_OK;
    }
    Cell v = stack::g_args.bottom[idx - 1];
    stack::set_result(&v);
    return STATUS_OK;
}

Status frame_index_q(bool, const int32_t*) {
    return integer_result(int32_t(stack::g_args.arguments - stack::g_args.bottom));
}

Status collect_calls(bool, const int32_t*) {
    Cell blk = *arg(0);
    stack::trace_calls(&blk);
    return keep_result();
}

// Asked from library code (compiled, no events), the answer is the
// tracing of the interpreted code that called in.
Status tracing_q(bool, const int32_t*) { return logic_result(interpreter::tracing_state()); }

// Answers unset: the console prints no result line for `trace false`.
Status trace_switch(bool, const int32_t*) {
    tracing::switch_events(logic::get(arg(0)));
    cell::make(stack::result_slot(), TYPE_UNSET);
    return STATUS_OK;
}

// ---- Type predicates ----------------------------------------------------------------

// A single-type predicate: the value's type id against its datatype's.
template <uint32_t Type>
Status is_type(bool, const int32_t*) {
    return logic_result(cell::type(arg(0)) == Type);
}

// The typeset predicates' words, resolved once at start-up; a call reads
// the word's current value, so a later redefinition is followed.
constexpr const char* kTypesetNames[] = {
    "any-list!", "any-block!", "any-function!", "any-object!", "any-path!", "any-string!", "any-word!",
    "series!",   "number!",    "immediate!",    "scalar!",     "all-word!",  "any-point!",  "planar!",
};
constexpr uint32_t kTypesets = sizeof kTypesetNames / sizeof kTypesetNames[0];
Cell g_typeset_words[kTypesets];

// A typeset predicate: the bit of the value's type in the current value of
// its word. A word set to a datatype tests that one type; unset raises
// `no-value` for the word, any other value `invalid-arg` with it.
template <uint32_t N>
Status in_typeset(bool, const int32_t*) {
    const Cell* set = word::get_value(&g_typeset_words[N]);
    uint32_t type = cell::type(arg(0));
    switch (set ? cell::type(set) : uint32_t(TYPE_UNSET)) {
        case TYPE_TYPESET: return logic_result(typeset::has(set, type));
        case TYPE_DATATYPE: return logic_result(datatype::id_of(set) == type);
        case TYPE_UNSET: {
            Cell w = g_typeset_words[N];
            error::fire(err::script::no_value, &w);
        }
        default: {
            Cell v = *set;
            error::fire(err::script::invalid_arg, &v);
        }
    }
}

template <uint32_t... N>
constexpr std::array<NativeEntry, sizeof...(N)> typeset_entries(std::integer_sequence<uint32_t, N...>) {
    return {in_typeset<N>...};
}

// The types of the single-type predicates, in the order they are bound.
constexpr uint32_t kTestedTypes[] = {
    TYPE_BITSET,   TYPE_BINARY,   TYPE_BLOCK,      TYPE_CHAR,     TYPE_EMAIL,    TYPE_FILE,     TYPE_FLOAT,
    TYPE_GET_PATH, TYPE_GET_WORD, TYPE_HASH,       TYPE_INTEGER,  TYPE_ISSUE,    TYPE_LIT_PATH, TYPE_LIT_WORD,
    TYPE_LOGIC,    TYPE_MAP,      TYPE_NONE,       TYPE_PAIR,     TYPE_PAREN,    TYPE_PATH,     TYPE_PERCENT,
    TYPE_REFINEMENT, TYPE_SET_PATH, TYPE_SET_WORD, TYPE_STRING,   TYPE_TAG,      TYPE_TIME,     TYPE_TYPESET,
    TYPE_TUPLE,    TYPE_UNSET,    TYPE_URL,        TYPE_WORD,     TYPE_IMAGE,    TYPE_DATE,     TYPE_MONEY,
    TYPE_REF,      TYPE_POINT2D,  TYPE_POINT3D,    TYPE_HANDLE,   TYPE_ERROR,    TYPE_ACTION,   TYPE_NATIVE,
    TYPE_DATATYPE, TYPE_FUNCTION, TYPE_OBJECT,     TYPE_OP,       TYPE_ROUTINE,  TYPE_VECTOR,
};

template <size_t... I>
constexpr std::array<NativeEntry, sizeof...(I)> type_entries(std::index_sequence<I...>) {
    return {is_type<kTestedTypes[I]>...};
}
constexpr auto kTypeEntries = type_entries(std::make_index_sequence<sizeof kTestedTypes / sizeof kTestedTypes[0]>{});
constexpr uint32_t kTypeTests = uint32_t(kTypeEntries.size());
static_assert(kTypeTests + kTypesets == SLOT_LAST_PREDICATE - SLOT_FIRST_PREDICATE + 1,
              "62 predicates fill their slots");

// ---- Entries of the system object's functions ------------------------------------------

// Whether the code that called the function running this routine is
// interpreted: below the routine's own frame lie the calling function's
// body frame (compiled functions) and its function frame; the function
// frame itself, or the frame just below it, carries the interpreter flag
// when the interpreter made the call.
Status interpreted_q(bool, const int32_t*) {
    stack::fill_gaps();
    const stack::Frame* f = stack::g_frames.top - 2;
    while (f >= stack::g_frames.bottom && f->kind() != stack::FRAME_FUNCTION) f--;
    bool interpreted = f >= stack::g_frames.bottom && (f->interpreted() || stack::from_interpreter(f, true));
    return logic_result(interpreted);
}

Status gc_active_q(bool, const int32_t*) { return logic_result(gc::enabled()); }
Status gc_series_cycles(bool, const int32_t*) { return integer_result(int32_t(gc::stats().cycles)); }
// Node frames are never compacted.
Status gc_nodes_cycles(bool, const int32_t*) { return integer_result(0); }

// The flags behind system/options/float: `pretty?` switches the float
// formatter's pretty printing; `full?` is kept and read by nothing.
bool g_float_full = false;
Status float_pretty(bool, const int32_t*) {
    float_::set_pretty_print(logic::get(arg(0)));
    return keep_result();
}
Status float_full(bool, const int32_t*) {
    g_float_full = logic::get(arg(0));
    return keep_result();
}

}  // namespace

void init() {
    // Effects (native-table.h): the stack reports read below their own
    // frame; quitting, the quiet sets (a word may have a change handler)
    // and the trace switch count as running code.
    constexpr Effect READS = Effect::reads, MAKES = Effect::allocates, OBSERVES = Effect::observes;
    auto set = [](uint32_t slot, NativeEntry entry, std::initializer_list<uint32_t> types, int32_t returns,
                  Effect effect = Effect::runs_code) {
        routines::set(slot, entry, types, returns);
        set_effect(slot, effect);
    };
    set(SLOT_QUIT_RETURN, quit_return, {TYPE_INTEGER}, kReturnsValue);
    set(SLOT_SET_QUIET, set_quiet, {kAny, kAny}, kReturnsValue);
    set(SLOT_SET_SLOT_QUIET, set_slot_quiet, {kAny, kAny}, kReturnsValue);
    set(SLOT_SHIFT_RIGHT, shift_right, {TYPE_INTEGER, TYPE_INTEGER}, kReturnsValue, READS);
    set(SLOT_SHIFT_LEFT, shift_left, {TYPE_INTEGER, TYPE_INTEGER}, kReturnsValue, READS);
    set(SLOT_SHIFT_LOGICAL, shift_logical, {TYPE_INTEGER, TYPE_INTEGER}, kReturnsValue, READS);
    set(SLOT_LAST_LF_Q, last_lf_q, {}, kReturnsLogic, READS);
    set(SLOT_GET_CURRENT_DIR, get_current_dir, {}, kReturnsValue, MAKES);
    set(SLOT_SET_CURRENT_DIR, set_current_dir, {TYPE_FILE}, kReturnsValue, MAKES);
    set(SLOT_AS_COLOR, as_color, {TYPE_INTEGER, TYPE_INTEGER, TYPE_INTEGER}, kReturnsValue, READS);
    set(SLOT_AS_IPV4, as_ipv4, {TYPE_INTEGER, TYPE_INTEGER, TYPE_INTEGER, TYPE_INTEGER}, kReturnsValue, READS);
    set(SLOT_AS_RGBA, as_ipv4, {TYPE_INTEGER, TYPE_INTEGER, TYPE_INTEGER, TYPE_INTEGER}, kReturnsValue, READS);
    set(SLOT_COUNT_CHARS, count_chars, {TYPE_BINARY, TYPE_BINARY}, kReturnsInteger, READS);
    set(SLOT_TEXT_AS_IS_Q, text_as_is_q, {TYPE_BINARY}, kReturnsLogic, READS);
    set(SLOT_STACK_SIZE_Q, stack_size_q, {}, kReturnsInteger, OBSERVES);
    set(SLOT_PICK_STACK, pick_stack, {TYPE_INTEGER}, kReturnsValue, OBSERVES);
    set(SLOT_FRAME_INDEX_Q, frame_index_q, {}, kReturnsInteger, OBSERVES);
    set(SLOT_COLLECT_CALLS, collect_calls, {TYPE_BLOCK}, kReturnsValue, OBSERVES);
    set(SLOT_TRACING_Q, tracing_q, {}, kReturnsLogic, READS);
    set(SLOT_TRACE_SWITCH, trace_switch, {TYPE_LOGIC}, kReturnsValue);

    for (uint32_t i = 0; i < kTypeTests; i++)
        set(SLOT_FIRST_PREDICATE + i, kTypeEntries[i], {kAny}, kReturnsLogic, READS);
    static constexpr auto kSetEntries = typeset_entries(std::make_integer_sequence<uint32_t, kTypesets>{});
    for (uint32_t i = 0; i < kTypesets; i++) {
        g_typeset_words[i] = *word::load(kTypesetNames[i]);
        set(SLOT_FIRST_PREDICATE + kTypeTests + i, kSetEntries[i], {kAny}, kReturnsLogic, READS);
    }

    set(SLOT_INTERPRETED_Q, interpreted_q, {}, kReturnsLogic, OBSERVES);
    set(SLOT_GC_ACTIVE_Q, gc_active_q, {}, kReturnsLogic, READS);
    set(SLOT_GC_SERIES_CYCLES, gc_series_cycles, {}, kReturnsInteger, READS);
    set(SLOT_GC_NODES_CYCLES, gc_nodes_cycles, {}, kReturnsInteger, READS);
    set(SLOT_FLOAT_PRETTY, float_pretty, {TYPE_LOGIC}, kReturnsValue, READS);
    set(SLOT_FLOAT_FULL, float_full, {TYPE_LOGIC}, kReturnsValue, READS);
}

uint32_t type_tested(uint32_t slot) {
    if (slot < SLOT_FIRST_PREDICATE || slot - SLOT_FIRST_PREDICATE >= kTypeTests) return kNotATypeTest;
    return kTestedTypes[slot - SLOT_FIRST_PREDICATE];
}

}  // namespace kov::routines
