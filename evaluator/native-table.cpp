/*
 * Holds the storage behind three tables of callable code, for natives, actions and routines, and
 * the functions that fill, query and empty them. Natives and actions split a slot over two arrays
 * with the same index: the bare entry, which the header's inline `get` reads at each call, and a
 * record of shape, effect and declaration. A routine keeps everything in one row. Filling a slot
 * wipes what was attached to it before, so a declaration or a routine's effect has to be stored
 * after `set`, not ahead of it.
 */
#include "evaluator/native-table.h"

#include "evaluator/natives.h"

namespace kov {

namespace natives::detail {
// One element more than the table size, so a 1-based index is used directly and element 0 stays
// null.
NativeEntry g_natives[kTableSize + 1] = {};
}
namespace dispatcher::detail {
NativeEntry g_dispatch[kTableSize + 1] = {};
}
using natives::detail::g_natives;
using dispatcher::detail::g_dispatch;

namespace {

// What a table keeps of each slot besides its entry.
struct SlotRecord {
    // Only the pointer is kept, so the text given to `set` must outlive the table; string literals
    // do.
    const char* shape = "";
    // The most cautious effect is the default, so compiled code assumes nothing about a slot that
    // was not filled.
    Effect effect = Effect::runs_code;
    std::vector<Cell> declaration;
};

// Parallel to `g_natives`: element i describes the entry at i, and both must change together.
SlotRecord g_native_slots[natives::kTableSize + 1];
SlotRecord g_action_slots[dispatcher::kTableSize + 1];

// A slot's record; an index outside the table answers slot 0, never filled.
template <size_t N>
SlotRecord& slot_at(SlotRecord (&slots)[N], uint32_t index) {
    // N is the array's own length, so one template serves both tables. For the actions N is 63:
    // index 62 gets its own record, while 63 falls back to record 0, whose defaults are an empty
    // shape and `runs_code`.
    return slots[index < N ? index : 0];
}

}  // namespace

namespace natives {

// Writes the entry and its record together, so a refilled slot never shows the shape or effect of
// its former entry.
void set(uint32_t index, NativeEntry entry, const char* shape, Effect effect) {
    if (index < 1 || index > kTableSize) return;
    g_natives[index] = entry;
    g_native_slots[index].shape = shape;
    g_native_slots[index].effect = effect;
    // A declaration belongs to the entry it was made for; emptied here, the slot takes a new one
    // from the next value made for it.
    g_native_slots[index].declaration.clear();
}
const char* shape(uint32_t index) { return index >= 1 ? slot_at(g_native_slots, index).shape : ""; }
// Index 0 is answered here and an index past the table through record 0; both give `runs_code`.
Effect effect(uint32_t index) { return index >= 1 ? slot_at(g_native_slots, index).effect : Effect::runs_code; }
// Hands out the stored vector itself, so what the caller writes stays in the slot until `set` or
// `reset` empties it.
std::vector<Cell>& declaration(uint32_t index) { return slot_at(g_native_slots, index).declaration; }
void reset() {
    for (NativeEntry& e : g_natives) e = nullptr;
    // Assigning a fresh record also drops the declaration, so values made after a reset declare
    // their slots again.
    for (SlotRecord& s : g_native_slots) s = SlotRecord{};
}

// Fills slots without emptying the table first: a slot with no row keeps what it held. Since each
// row goes through `set`, running this again would discard the declarations of the listed slots.
void init() {
    // Each row names its slot, so the order of rows carries no meaning, except that the later of
    // two rows for one slot would win.
    struct Row {
        uint32_t slot;
        NativeEntry entry;
        const char* shape;
        Effect effect;
    };
    constexpr Effect READS = Effect::reads, MAKES = Effect::allocates, RUNS = Effect::runs_code,
                     OBSERVES = Effect::observes;
    // Each native sits in its fixed slot; the rest stay empty until built.
    // A native that sets words (set, unset), binds or edits a block in
    // place (bind, new-line, uppercase) may reach a change handler: it runs
    // code, as do those that print (print's block is reduced; the console's
    // hooks) and those that wait for events.
    const Row rows[] = {
        {SLOT_IF, if_, "2", RUNS}, {SLOT_UNLESS, unless, "2", RUNS}, {SLOT_EITHER, either, "3", RUNS},
        {SLOT_ANY, any, "1", RUNS}, {SLOT_ALL, all, "1", RUNS}, {SLOT_SWITCH, switch_, "2/1", RUNS},
        {SLOT_CASE, case_, "1/0", RUNS}, {SLOT_PRINT, print, "1", RUNS}, {SLOT_PRIN, prin, "1", RUNS},
        // System natives.
        {SLOT_STATS, stats, "0/0/0", RUNS}, {SLOT_WAIT, wait, "1/0", RUNS}, {SLOT_SET_ENV, set_env, "2", MAKES},
        {SLOT_GET_ENV, get_env, "1", MAKES}, {SLOT_LIST_ENV, list_env, "0", MAKES},
        {SLOT_NOW, now, "0/0/0/0/0/0/0/0/0/0/0", MAKES}, {SLOT_CALL, call, "1/0/0/0/0/1/1/1", RUNS},
        {SLOT_SIZE_Q, size_q, "1", MAKES}, {SLOT_BROWSE, browse, "1", RUNS},
        {SLOT_COMPRESS, compress, "2/1", MAKES}, {SLOT_DECOMPRESS, decompress, "2/1", MAKES},
        {SLOT_RECYCLE, recycle, "0/0/0", RUNS}, {SLOT_TRANSCODE, transcode, "1/0/0/0/0/1/1/1", RUNS},
        // Control: loops, errors and exits.
        {SLOT_WHILE, while_, "2", RUNS}, {SLOT_UNTIL, until, "1", RUNS}, {SLOT_LOOP, loop, "2", RUNS},
        {SLOT_REPEAT, repeat, "3", RUNS}, {SLOT_FOREVER, forever, "1", RUNS}, {SLOT_FOREACH, foreach, "3", RUNS},
        {SLOT_FORALL, forall, "2", RUNS}, {SLOT_REMOVE_EACH, remove_each, "3", RUNS}, {SLOT_TRY, try_, "1/0/0", RUNS},
        {SLOT_BREAK, break_, "0/1", OBSERVES}, {SLOT_CONTINUE, continue_, "0", OBSERVES},
        {SLOT_EXIT, exit_, "0", OBSERVES}, {SLOT_RETURN, return_, "1", OBSERVES},
        {SLOT_THROW, throw_, "1/1", OBSERVES}, {SLOT_CATCH, catch_, "1/1", RUNS},
        // Function and evaluation natives
        {SLOT_FUNC, func, "2", RUNS}, {SLOT_FUNCTION, function, "2/0", RUNS}, {SLOT_DOES, does, "1", RUNS},
        {SLOT_HAS, has, "2", RUNS},
        //-- Word, context and value natives; comparison and set natives
        {SLOT_GET, get_, "1/0/0", RUNS}, {SLOT_SET, set_, "2/0/0/0/0", RUNS}, {SLOT_EQUAL_Q, equal_q, "2", READS},
        {SLOT_NOT_EQUAL_Q, not_equal_q, "2", READS}, {SLOT_STRICT_EQUAL_Q, strict_equal_q, "2", READS},
        {SLOT_LESSER_Q, lesser_q, "2", READS}, {SLOT_GREATER_Q, greater_q, "2", READS},
        {SLOT_LESSER_OR_EQUAL_Q, lesser_or_equal_q, "2", READS},
        {SLOT_GREATER_OR_EQUAL_Q, greater_or_equal_q, "2", READS}, {SLOT_SAME_Q, same_q, "2", READS},
        {SLOT_NOT, not_, "1", READS}, {SLOT_TYPE_Q, type_q, "1/0", READS}, {SLOT_BIND, bind, "2/0", RUNS},
        {SLOT_IN, in, "2", READS}, {SLOT_UNION, union_, "2/0/1", MAKES}, {SLOT_INTERSECT, intersect, "2/0/1", MAKES},
        {SLOT_UNIQUE, unique, "1/0/1", MAKES}, {SLOT_DIFFERENCE, difference, "2/0/1", MAKES},
        {SLOT_EXCLUDE, exclude, "2/0/1", MAKES}, {SLOT_COMPLEMENT_Q, complement_q, "1", READS},
        {SLOT_VALUE_Q, value_q, "1", READS}, {SLOT_EXTEND, extend, "2/0", RUNS}, {SLOT_UNSET, unset, "1", RUNS},
        {SLOT_NEW_LINE, new_line, "2/0/1", RUNS}, {SLOT_NEW_LINE_Q, new_line_q, "1", READS},
        {SLOT_CONTEXT_Q, context_q, "1", READS},
        // Parse
        {SLOT_PARSE, parse, "2/0/1/1", RUNS}, {SLOT_DO, do_, "1/0/1/1/1", RUNS}, {SLOT_REDUCE, reduce, "1/1", RUNS},
        {SLOT_COMPOSE, compose, "1/0/0/1", RUNS}, {SLOT_CONSTRUCT, construct, "1/1/0", RUNS},
        {SLOT_APPLY, apply, "2/0/0", RUNS},
        // Math, conversion and encoding natives.
        {SLOT_DEHEX, dehex, "1", MAKES}, {SLOT_ENHEX, enhex, "1", MAKES}, {SLOT_NEGATIVE_Q, negative_q, "1", READS},
        {SLOT_POSITIVE_Q, positive_q, "1", READS}, {SLOT_MAX, max, "2", READS}, {SLOT_MIN, min, "2", READS},
        {SLOT_SHIFT, shift, "2/0/0", READS}, {SLOT_TO_HEX, to_hex, "1/1", MAKES}, {SLOT_SINE, sine, "1/0", READS},
        {SLOT_COSINE, cosine, "1/0", READS}, {SLOT_TANGENT, tangent, "1/0", READS},
        {SLOT_ARCSINE, arcsine, "1/0", READS}, {SLOT_ARCCOSINE, arccosine, "1/0", READS},
        {SLOT_ARCTANGENT, arctangent, "1/0", READS}, {SLOT_ARCTANGENT2, arctangent2, "2/0", READS},
        {SLOT_NAN_Q, nan_q, "1", READS}, {SLOT_LOG_2, log_2, "1", READS}, {SLOT_LOG_10, log_10, "1", READS},
        {SLOT_LOG_E, log_e, "1", READS}, {SLOT_EXP, exp, "1", READS}, {SLOT_SQUARE_ROOT, square_root, "1", READS},
        {SLOT_UPPERCASE, uppercase, "1/1", RUNS}, {SLOT_LOWERCASE, lowercase, "1/1", RUNS},
        {SLOT_AS_PAIR, as_pair, "2", READS}, {SLOT_AS_POINT2D, as_point2d, "2", READS},
        {SLOT_AS_POINT3D, as_point3d, "3", READS}, {SLOT_AS_MONEY, as_money, "2", READS},
        {SLOT_DEBASE, debase, "1/1", MAKES}, {SLOT_TO_LOCAL_FILE, to_local_file, "1/0", MAKES},
        {SLOT_CHECKSUM, checksum, "2/1", MAKES}, {SLOT_ENBASE, enbase, "1/1", MAKES}, {SLOT_SIGN_Q, sign_q, "1", READS},
        {SLOT_AS, as, "2", READS}, {SLOT_ZERO_Q, zero_q, "1", READS},
    };
    for (const Row& r : rows) {
        // Tighter than the test in `set`, which accepts up to 120: a row numbered 108 to 120 would
        // be skipped here, keeping those slots empty.
        if (r.slot <= kNativeCount) set(r.slot, r.entry, r.shape, r.effect);
    }
    init_print_buffer();
}

}  // namespace natives

namespace dispatcher {

// Works as the natives' `set` does, on the dispatcher's own pair of arrays and its limit of 62.
void set(uint32_t index, NativeEntry entry, const char* shape, Effect effect) {
    if (index < 1 || index > kTableSize) return;
    g_dispatch[index] = entry;
    g_action_slots[index].shape = shape;
    g_action_slots[index].effect = effect;
    g_action_slots[index].declaration.clear();
}
const char* shape(uint32_t index) { return index >= 1 ? slot_at(g_action_slots, index).shape : ""; }
Effect effect(uint32_t index) { return index >= 1 ? slot_at(g_action_slots, index).effect : Effect::runs_code; }
std::vector<Cell>& declaration(uint32_t index) { return slot_at(g_action_slots, index).declaration; }
void reset() {
    for (NativeEntry& e : g_dispatch) e = nullptr;
    for (SlotRecord& s : g_action_slots) s = SlotRecord{};
}

}  // namespace dispatcher

namespace routines {

namespace detail {
Row g_rows[kTableSize + 1];
}

namespace {
// Starts closed, so routines can be made only after `set_making_allowed(true)`.
bool g_making_allowed = false;
}

void set(uint32_t index, NativeEntry entry, std::initializer_list<uint32_t> types, int32_t return_type) {
    // The length test protects `r.types`, which has room for 7 types; a longer list leaves the
    // slot as it was rather than being cut short.
    if (index < 1 || index > kTableSize || types.size() > kMaxArgs) return;
    // Built from defaults and stored whole, so refilling a slot leaves no old types behind and
    // puts its effect back to `runs_code`.
    Row r;
    r.entry = entry;
    r.args = uint32_t(types.size());
    uint32_t i = 0;
    // Types are stored in argument order. For the list {11, 0} the row gets args 2, types[0] 11
    // and types[1] 0; the elements beyond args also hold 0, so args tells where the list ends.
    for (uint32_t t : types) r.types[i++] = t;
    r.return_type = return_type;
    detail::g_rows[index] = r;
}
void set_effect(uint32_t index, Effect effect) {
    // An empty slot ignores the call, so an effect given before the slot's `set` is lost.
    if (index >= 1 && index <= kTableSize && detail::g_rows[index].entry) detail::g_rows[index].effect = effect;
}
bool making_allowed() { return g_making_allowed; }
void set_making_allowed(bool on) { g_making_allowed = on; }
void reset() {
    for (Row& r : detail::g_rows) r = Row{};
    // Emptying the table also closes the permission, which must be given again before routines are
    // made.
    g_making_allowed = false;
}

}  // namespace routines

}  // namespace kov
