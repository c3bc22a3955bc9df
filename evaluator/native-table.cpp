#include "evaluator/native-table.h"

#include "evaluator/natives.h"

namespace kov {

namespace natives::detail {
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
    const char* shape = "";
    std::vector<Cell> declaration;
};

SlotRecord g_native_slots[natives::kTableSize + 1];
SlotRecord g_action_slots[dispatcher::kTableSize + 1];

// A slot's record; an index outside the table answers slot 0, never filled.
template <size_t N>
SlotRecord& slot_at(SlotRecord (&slots)[N], uint32_t index) {
    return slots[index < N ? index : 0];
}

}  // namespace

namespace natives {

void set(uint32_t index, NativeEntry entry, const char* shape) {
    if (index < 1 || index > kTableSize) return;
    g_natives[index] = entry;
    g_native_slots[index].shape = shape;
    g_native_slots[index].declaration.clear();
}
const char* shape(uint32_t index) { return index >= 1 ? slot_at(g_native_slots, index).shape : ""; }
std::vector<Cell>& declaration(uint32_t index) { return slot_at(g_native_slots, index).declaration; }
void reset() {
    for (NativeEntry& e : g_natives) e = nullptr;
    for (SlotRecord& s : g_native_slots) s = SlotRecord{};
}

void init() {
    struct Row {
        uint32_t slot;
        NativeEntry entry;
        const char* shape;
    };
    // Each native sits in its fixed slot; the rest stay empty until built.
    const Row rows[] = {
        {SLOT_IF, if_, "2"}, {SLOT_UNLESS, unless, "2"}, {SLOT_EITHER, either, "3"}, {SLOT_ANY, any, "1"},
        {SLOT_ALL, all, "1"}, {SLOT_SWITCH, switch_, "2/1"}, {SLOT_CASE, case_, "1/0"}, {SLOT_PRINT, print, "1"},
        {SLOT_PRIN, prin, "1"},
        // System natives.
        {SLOT_STATS, stats, "0/0/0"}, {SLOT_WAIT, wait, "1/0"}, {SLOT_SET_ENV, set_env, "2"},
        {SLOT_GET_ENV, get_env, "1"}, {SLOT_LIST_ENV, list_env, "0"}, {SLOT_NOW, now, "0/0/0/0/0/0/0/0/0/0/0"},
        {SLOT_CALL, call, "1/0/0/0/0/1/1/1"}, {SLOT_SIZE_Q, size_q, "1"}, {SLOT_BROWSE, browse, "1"},
        {SLOT_COMPRESS, compress, "2/1"}, {SLOT_DECOMPRESS, decompress, "2/1"}, {SLOT_RECYCLE, recycle, "0/0/0"},
        {SLOT_TRANSCODE, transcode, "1/0/0/0/0/1/1/1"},
        // Control: loops, errors and exits.
        {SLOT_WHILE, while_, "2"}, {SLOT_UNTIL, until, "1"}, {SLOT_LOOP, loop, "2"}, {SLOT_REPEAT, repeat, "3"},
        {SLOT_FOREVER, forever, "1"}, {SLOT_FOREACH, foreach, "3"}, {SLOT_FORALL, forall, "2"},
        {SLOT_REMOVE_EACH, remove_each, "3"}, {SLOT_TRY, try_, "1/0/0"}, {SLOT_BREAK, break_, "0/1"},
        {SLOT_CONTINUE, continue_, "0"}, {SLOT_EXIT, exit_, "0"}, {SLOT_RETURN, return_, "1"},
        {SLOT_THROW, throw_, "1/1"}, {SLOT_CATCH, catch_, "1/1"},
        // Function and evaluation natives
        {SLOT_FUNC, func, "2"}, {SLOT_FUNCTION, function, "2/0"}, {SLOT_DOES, does, "1"}, {SLOT_HAS, has, "2"},
        //-- Word, context and value natives; comparison and set natives
        {SLOT_GET, get_, "1/0/0"}, {SLOT_SET, set_, "2/0/0/0/0"}, {SLOT_EQUAL_Q, equal_q, "2"},
        {SLOT_NOT_EQUAL_Q, not_equal_q, "2"}, {SLOT_STRICT_EQUAL_Q, strict_equal_q, "2"},
        {SLOT_LESSER_Q, lesser_q, "2"}, {SLOT_GREATER_Q, greater_q, "2"},
        {SLOT_LESSER_OR_EQUAL_Q, lesser_or_equal_q, "2"}, {SLOT_GREATER_OR_EQUAL_Q, greater_or_equal_q, "2"},
        {SLOT_SAME_Q, same_q, "2"}, {SLOT_NOT, not_, "1"}, {SLOT_TYPE_Q, type_q, "1/0"}, {SLOT_BIND, bind, "2/0"},
        {SLOT_IN, in, "2"}, {SLOT_UNION, union_, "2/0/1"}, {SLOT_INTERSECT, intersect, "2/0/1"},
        {SLOT_UNIQUE, unique, "1/0/1"}, {SLOT_DIFFERENCE, difference, "2/0/1"}, {SLOT_EXCLUDE, exclude, "2/0/1"},
        {SLOT_COMPLEMENT_Q, complement_q, "1"}, {SLOT_VALUE_Q, value_q, "1"}, {SLOT_EXTEND, extend, "2/0"},
        {SLOT_UNSET, unset, "1"}, {SLOT_NEW_LINE, new_line, "2/0/1"}, {SLOT_NEW_LINE_Q, new_line_q, "1"},
        {SLOT_CONTEXT_Q, context_q, "1"},
        // Parse
        {SLOT_PARSE, parse, "2/0/1/1"}, {SLOT_DO, do_, "1/0/1/1/1"}, {SLOT_REDUCE, reduce, "1/1"},
        {SLOT_COMPOSE, compose, "1/0/0/1"}, {SLOT_CONSTRUCT, construct, "1/1/0"}, {SLOT_APPLY, apply, "2/0/0"},
        // Math, conversion and encoding natives.
        {SLOT_DEHEX, dehex, "1"}, {SLOT_ENHEX, enhex, "1"}, {SLOT_NEGATIVE_Q, negative_q, "1"},
        {SLOT_POSITIVE_Q, positive_q, "1"}, {SLOT_MAX, max, "2"}, {SLOT_MIN, min, "2"}, {SLOT_SHIFT, shift, "2/0/0"},
        {SLOT_TO_HEX, to_hex, "1/1"}, {SLOT_SINE, sine, "1/0"}, {SLOT_COSINE, cosine, "1/0"},
        {SLOT_TANGENT, tangent, "1/0"}, {SLOT_ARCSINE, arcsine, "1/0"}, {SLOT_ARCCOSINE, arccosine, "1/0"},
        {SLOT_ARCTANGENT, arctangent, "1/0"}, {SLOT_ARCTANGENT2, arctangent2, "2/0"}, {SLOT_NAN_Q, nan_q, "1"},
        {SLOT_LOG_2, log_2, "1"}, {SLOT_LOG_10, log_10, "1"}, {SLOT_LOG_E, log_e, "1"}, {SLOT_EXP, exp, "1"},
        {SLOT_SQUARE_ROOT, square_root, "1"}, {SLOT_UPPERCASE, uppercase, "1/1"}, {SLOT_LOWERCASE, lowercase, "1/1"},
        {SLOT_AS_PAIR, as_pair, "2"}, {SLOT_AS_POINT2D, as_point2d, "2"}, {SLOT_AS_POINT3D, as_point3d, "3"},
        {SLOT_AS_MONEY, as_money, "2"}, {SLOT_DEBASE, debase, "1/1"}, {SLOT_TO_LOCAL_FILE, to_local_file, "1/0"},
        {SLOT_CHECKSUM, checksum, "2/1"}, {SLOT_ENBASE, enbase, "1/1"}, {SLOT_SIGN_Q, sign_q, "1"},
        {SLOT_AS, as, "2"}, {SLOT_ZERO_Q, zero_q, "1"},
    };
    for (const Row& r : rows) {
        if (r.slot <= kNativeCount) set(r.slot, r.entry, r.shape);
    }
    init_print_buffer();
}

}  // namespace natives

namespace dispatcher {

void set(uint32_t index, NativeEntry entry, const char* shape) {
    if (index < 1 || index > kTableSize) return;
    g_dispatch[index] = entry;
    g_action_slots[index].shape = shape;
    g_action_slots[index].declaration.clear();
}
const char* shape(uint32_t index) { return index >= 1 ? slot_at(g_action_slots, index).shape : ""; }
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
bool g_making_allowed = false;
}

void set(uint32_t index, NativeEntry entry, std::initializer_list<uint32_t> types, int32_t return_type) {
    if (index < 1 || index > kTableSize || types.size() > kMaxArgs) return;
    Row r;
    r.entry = entry;
    r.args = uint32_t(types.size());
    uint32_t i = 0;
    for (uint32_t t : types) r.types[i++] = t;
    r.return_type = return_type;
    detail::g_rows[index] = r;
}
bool making_allowed() { return g_making_allowed; }
void set_making_allowed(bool on) { g_making_allowed = on; }
void reset() {
    for (Row& r : detail::g_rows) r = Row{};
    g_making_allowed = false;
}

}  // namespace routines

}  // namespace kov
