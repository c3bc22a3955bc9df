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

namespace natives {

void set(uint32_t index, NativeEntry entry) {
    if (index >= 1 && index <= kTableSize) g_natives[index] = entry;
}
void reset() {
    for (NativeEntry& e : g_natives) e = nullptr;
}

void init() {
    struct Row {
        uint32_t slot;
        NativeEntry entry;
    };
    // Each native sits in its fixed slot; the rest stay empty until built.
    const Row rows[] = {
        {SLOT_IF, if_},         {SLOT_UNLESS, unless}, {SLOT_EITHER, either}, {SLOT_ANY, any},
        {SLOT_ALL, all},        {SLOT_SWITCH, switch_}, {SLOT_CASE, case_},   {SLOT_PRINT, print},
        {SLOT_PRIN, prin},
        // System natives.
        {SLOT_STATS, stats},         {SLOT_WAIT, wait},         {SLOT_SET_ENV, set_env},
        {SLOT_GET_ENV, get_env},     {SLOT_LIST_ENV, list_env}, {SLOT_NOW, now},
        {SLOT_CALL, call},           {SLOT_SIZE_Q, size_q},     {SLOT_BROWSE, browse},
        {SLOT_COMPRESS, compress},   {SLOT_DECOMPRESS, decompress}, {SLOT_RECYCLE, recycle},
        {SLOT_TRANSCODE, transcode},
        // Control: loops, errors and exits.
        {SLOT_WHILE, while_},   {SLOT_UNTIL, until},    {SLOT_LOOP, loop},          {SLOT_REPEAT, repeat},
        {SLOT_FOREVER, forever}, {SLOT_FOREACH, foreach}, {SLOT_FORALL, forall},    {SLOT_REMOVE_EACH, remove_each},
        {SLOT_TRY, try_},       {SLOT_BREAK, break_},   {SLOT_CONTINUE, continue_}, {SLOT_EXIT, exit_},
        {SLOT_RETURN, return_}, {SLOT_THROW, throw_},   {SLOT_CATCH, catch_},
        // Function and evaluation natives
        {SLOT_FUNC, func},      {SLOT_FUNCTION, function}, {SLOT_DOES, does},  {SLOT_HAS, has},
        //-- Word, context and value natives; comparison and set natives
        {SLOT_GET, get_}, {SLOT_SET, set_}, {SLOT_EQUAL_Q, equal_q}, {SLOT_NOT_EQUAL_Q, not_equal_q},
        {SLOT_STRICT_EQUAL_Q, strict_equal_q}, {SLOT_LESSER_Q, lesser_q}, {SLOT_GREATER_Q, greater_q},
        {SLOT_LESSER_OR_EQUAL_Q, lesser_or_equal_q}, {SLOT_GREATER_OR_EQUAL_Q, greater_or_equal_q},
        {SLOT_SAME_Q, same_q}, {SLOT_NOT, not_}, {SLOT_TYPE_Q, type_q}, {SLOT_BIND, bind}, {SLOT_IN, in},
        {SLOT_UNION, union_}, {SLOT_INTERSECT, intersect}, {SLOT_UNIQUE, unique}, {SLOT_DIFFERENCE, difference},
        {SLOT_EXCLUDE, exclude}, {SLOT_COMPLEMENT_Q, complement_q}, {SLOT_VALUE_Q, value_q},
        {SLOT_EXTEND, extend}, {SLOT_UNSET, unset}, {SLOT_NEW_LINE, new_line}, {SLOT_NEW_LINE_Q, new_line_q},
        {SLOT_CONTEXT_Q, context_q},
        // Parse
        {SLOT_PARSE, parse},
        {SLOT_DO, do_},         {SLOT_REDUCE, reduce},     {SLOT_COMPOSE, compose},
        {SLOT_CONSTRUCT, construct}, {SLOT_APPLY, apply},
        // Math, conversion and encoding natives.
        {SLOT_DEHEX, dehex},           {SLOT_ENHEX, enhex},         {SLOT_NEGATIVE_Q, negative_q},
        {SLOT_POSITIVE_Q, positive_q}, {SLOT_MAX, max},             {SLOT_MIN, min},
        {SLOT_SHIFT, shift},           {SLOT_TO_HEX, to_hex},       {SLOT_SINE, sine},
        {SLOT_COSINE, cosine},         {SLOT_TANGENT, tangent},     {SLOT_ARCSINE, arcsine},
        {SLOT_ARCCOSINE, arccosine},   {SLOT_ARCTANGENT, arctangent}, {SLOT_ARCTANGENT2, arctangent2},
        {SLOT_NAN_Q, nan_q},           {SLOT_LOG_2, log_2},         {SLOT_LOG_10, log_10},
        {SLOT_LOG_E, log_e},           {SLOT_EXP, exp},             {SLOT_SQUARE_ROOT, square_root},
        {SLOT_UPPERCASE, uppercase},   {SLOT_LOWERCASE, lowercase}, {SLOT_AS_PAIR, as_pair},
        {SLOT_AS_POINT2D, as_point2d}, {SLOT_AS_POINT3D, as_point3d}, {SLOT_AS_MONEY, as_money},
        {SLOT_DEBASE, debase},         {SLOT_TO_LOCAL_FILE, to_local_file}, {SLOT_CHECKSUM, checksum},
        {SLOT_ENBASE, enbase},         {SLOT_SIGN_Q, sign_q},       {SLOT_AS, as},
        {SLOT_ZERO_Q, zero_q},
    };
    for (const Row& r : rows) {
        if (r.slot <= kNativeCount) set(r.slot, r.entry);
    }
    init_print_buffer();
}

}  // namespace natives

namespace dispatcher {

void set(uint32_t index, NativeEntry entry) {
    if (index >= 1 && index <= kTableSize) g_dispatch[index] = entry;
}
void reset() {
    for (NativeEntry& e : g_dispatch) e = nullptr;
}

}  // namespace dispatcher

}  // namespace kov
