// Natives built so far and what other modules need of them.
//
// Each native follows one calling pattern (native-table.h): its arguments
// at the current arguments base, its refinement integers, its value left in
// the result slot. Natives that evaluate blocks answer the status of an
// exit that leaves them.
#pragma once

#include <cstdint>

#include "evaluator/native-table.h"
#include "runtime/cell.h"

namespace kov::interpreter {
struct Cursor;
}

namespace kov::natives {

// Slots of the natives table (1-based), for registration and tests.
enum Slot : uint32_t {
    SLOT_IF = 1, SLOT_UNLESS = 2, SLOT_EITHER = 3, SLOT_ANY = 4, SLOT_ALL = 5,
    SLOT_SWITCH = 18, SLOT_CASE = 19, SLOT_PRINT = 23, SLOT_PRIN = 24,
    // Parse
    SLOT_PARSE = 40,
};

// Conditionals.
Status if_(bool check, const int32_t* refinements);
Status unless(bool check, const int32_t* refinements);
Status either(bool check, const int32_t* refinements);
Status any(bool check, const int32_t* refinements);
Status all(bool check, const int32_t* refinements);
Status switch_(bool check, const int32_t* refinements);
Status case_(bool check, const int32_t* refinements);

// Output.
Status print(bool check, const int32_t* refinements);
Status prin(bool check, const int32_t* refinements);

// System natives.
enum SystemSlot : uint32_t {
    SLOT_STATS = 37, SLOT_WAIT = 86, SLOT_SET_ENV = 93, SLOT_GET_ENV = 94, SLOT_LIST_ENV = 95, SLOT_NOW = 96,
    SLOT_CALL = 99, SLOT_SIZE_Q = 101, SLOT_BROWSE = 102, SLOT_COMPRESS = 103, SLOT_DECOMPRESS = 104,
    SLOT_RECYCLE = 105, SLOT_TRANSCODE = 106,
};
Status wait(bool check, const int32_t* refinements);
Status now(bool check, const int32_t* refinements);
Status get_env(bool check, const int32_t* refinements);
Status set_env(bool check, const int32_t* refinements);
Status list_env(bool check, const int32_t* refinements);
Status call(bool check, const int32_t* refinements);
Status browse(bool check, const int32_t* refinements);
Status compress(bool check, const int32_t* refinements);
Status decompress(bool check, const int32_t* refinements);

// The compression methods behind compress and decompress, which the
// compression module (io/) installs at start-up; until then the natives
// make their checks and raise internal `not-done`.
struct CompressionService {
    // 0 zlib, 1 deflate, 2 gzip, 3 zstd for a method word's symbol (any
    // case); -1 for any other word.
    int (*method_of)(uint32_t symbol);
    // A new binary! in `out` from n bytes; level -1 is the method's default.
    void (*compress)(const uint8_t* data, uint64_t n, int method, int level, Cell* out);
    // A new binary! in `out`; size is a hint for the output, -1 for none.
    void (*decompress)(const uint8_t* data, uint64_t n, int method, int64_t size, Cell* out);
    // The highest level of the method.
    int (*max_level)(int method);
};
void set_compression_service(const CompressionService& service);
Status recycle(bool check, const int32_t* refinements);
Status stats(bool check, const int32_t* refinements);
Status transcode(bool check, const int32_t* refinements);
Status size_q(bool check, const int32_t* refinements);

// Function and evaluation natives.
enum EvaluationSlot : uint32_t {
    SLOT_FUNC = 14, SLOT_FUNCTION = 15, SLOT_DOES = 16, SLOT_HAS = 17, SLOT_DO = 20, SLOT_REDUCE = 35,
    SLOT_COMPOSE = 36, SLOT_CONSTRUCT = 68, SLOT_APPLY = 107,
};
Status func(bool check, const int32_t* refinements);
Status function(bool check, const int32_t* refinements);
Status does(bool check, const int32_t* refinements);
Status has(bool check, const int32_t* refinements);
Status do_(bool check, const int32_t* refinements);
Status reduce(bool check, const int32_t* refinements);
Status compose(bool check, const int32_t* refinements);
Status construct(bool check, const int32_t* refinements);
Status apply(bool check, const int32_t* refinements);

//-- Word, context and value natives; comparison and set natives
enum ValuesSlot : uint32_t {
    SLOT_GET = 21, SLOT_SET = 22, SLOT_EQUAL_Q = 25, SLOT_NOT_EQUAL_Q = 26, SLOT_STRICT_EQUAL_Q = 27,
    SLOT_LESSER_Q = 28, SLOT_GREATER_Q = 29, SLOT_LESSER_OR_EQUAL_Q = 30, SLOT_GREATER_OR_EQUAL_Q = 31,
    SLOT_SAME_Q = 32, SLOT_NOT = 33, SLOT_TYPE_Q = 34, SLOT_BIND = 38, SLOT_IN = 39, SLOT_UNION = 41,
    SLOT_INTERSECT = 42, SLOT_UNIQUE = 43, SLOT_DIFFERENCE = 44, SLOT_EXCLUDE = 45, SLOT_COMPLEMENT_Q = 46,
    SLOT_VALUE_Q = 69, SLOT_EXTEND = 83, SLOT_UNSET = 88, SLOT_NEW_LINE = 89, SLOT_NEW_LINE_Q = 90,
    SLOT_CONTEXT_Q = 92,
};

Status get_(bool check, const int32_t* refinements);
Status set_(bool check, const int32_t* refinements);
Status unset(bool check, const int32_t* refinements);
Status value_q(bool check, const int32_t* refinements);
Status bind(bool check, const int32_t* refinements);
Status in(bool check, const int32_t* refinements);
Status context_q(bool check, const int32_t* refinements);
Status extend(bool check, const int32_t* refinements);
Status new_line(bool check, const int32_t* refinements);
Status new_line_q(bool check, const int32_t* refinements);
Status type_q(bool check, const int32_t* refinements);

// With check, argument n (counted as the spec counts parameters) must have
// one of the types whose bits (1 << type id) are in `types`; else script
// `expect-arg` naming the current call.
void expect_types(bool check, const Cell* value, int n, uint64_t types);

Status equal_q(bool check, const int32_t* refinements);
Status not_equal_q(bool check, const int32_t* refinements);
Status strict_equal_q(bool check, const int32_t* refinements);
Status lesser_q(bool check, const int32_t* refinements);
Status greater_q(bool check, const int32_t* refinements);
Status lesser_or_equal_q(bool check, const int32_t* refinements);
Status greater_or_equal_q(bool check, const int32_t* refinements);
Status same_q(bool check, const int32_t* refinements);
Status not_(bool check, const int32_t* refinements);
Status union_(bool check, const int32_t* refinements);
Status intersect(bool check, const int32_t* refinements);
Status unique(bool check, const int32_t* refinements);
Status difference(bool check, const int32_t* refinements);
Status exclude(bool check, const int32_t* refinements);
Status complement_q(bool check, const int32_t* refinements);

// Identity as `same?` sees it: the same series at the same position, the
// same object, bit-identical scalars.
bool same_value(Cell* a, Cell* b);
// Parse: refinements /case, /part, /trace.
Status parse(bool check, const int32_t* refinements);

// Whether the last output came from `print` (a line ended) or `prin`.
bool last_line_feed();

// ---- Control: loops, errors and exits --------------------------------------

enum ControlSlot : uint32_t {
    SLOT_WHILE = 6, SLOT_UNTIL = 7, SLOT_LOOP = 8, SLOT_REPEAT = 9, SLOT_FOREVER = 10, SLOT_FOREACH = 11,
    SLOT_FORALL = 12, SLOT_REMOVE_EACH = 13, SLOT_TRY = 70, SLOT_BREAK = 77, SLOT_CONTINUE = 78, SLOT_EXIT = 79, SLOT_RETURN = 80, SLOT_THROW = 81,
    SLOT_CATCH = 82,
};

// Loops.
Status while_(bool check, const int32_t* refinements);
Status until(bool check, const int32_t* refinements);
Status loop(bool check, const int32_t* refinements);
Status repeat(bool check, const int32_t* refinements);
Status forever(bool check, const int32_t* refinements);
Status foreach(bool check, const int32_t* refinements);
// The rest of a loop whose pass compiled code began inline and the walker
// finished: `loop` with `left` passes to go, `repeat` of `count` passes
// (its counter cell holding the pass just run), `foreach` of one word over
// a block (its working cells below the loop frame), each with the pass's
// block frame on top of the loop frame; `while` with the loop frame on
// top after a run of its body, or of its condition (whose value is in the
// frame's result slot). The value is the native's, its frame on top.
Status loop_rest(int32_t left);
// A loop's count as an integer: a float truncated toward zero; NaN and
// what falls outside 32 bits become the lowest integer, so that no pass
// runs.
int32_t normalize_count(const Cell* count);
Status repeat_rest(int32_t count);
Status foreach_rest();
Status while_rest(bool body_done);
// forall's rest after a pass whose body compiled code ran, the loop frame
// on top holding the pass's value: the word moved on, the passes left.
Status forall_rest();
Status forall(bool check, const int32_t* refinements);
Status remove_each(bool check, const int32_t* refinements);

// Errors and exits.
Status try_(bool check, const int32_t* refinements);
Status break_(bool check, const int32_t* refinements);
Status continue_(bool check, const int32_t* refinements);
Status exit_(bool check, const int32_t* refinements);
Status return_(bool check, const int32_t* refinements);
Status throw_(bool check, const int32_t* refinements);
Status catch_(bool check, const int32_t* refinements);

// ---- End of control ---------------------------------------------------------

// Math, conversion and encoding natives.
enum MathSlot : uint32_t {
    SLOT_DEHEX = 47, SLOT_ENHEX = 48, SLOT_NEGATIVE_Q = 49, SLOT_POSITIVE_Q = 50, SLOT_MAX = 51, SLOT_MIN = 52,
    SLOT_SHIFT = 53, SLOT_TO_HEX = 54, SLOT_SINE = 55, SLOT_COSINE = 56, SLOT_TANGENT = 57, SLOT_ARCSINE = 58,
    SLOT_ARCCOSINE = 59, SLOT_ARCTANGENT = 60, SLOT_ARCTANGENT2 = 61, SLOT_NAN_Q = 62, SLOT_LOG_2 = 63,
    SLOT_LOG_10 = 64, SLOT_LOG_E = 65, SLOT_EXP = 66, SLOT_SQUARE_ROOT = 67, SLOT_UPPERCASE = 71,
    SLOT_LOWERCASE = 72, SLOT_AS_PAIR = 73, SLOT_AS_POINT2D = 74, SLOT_AS_POINT3D = 75, SLOT_AS_MONEY = 76,
    SLOT_DEBASE = 84, SLOT_TO_LOCAL_FILE = 85, SLOT_CHECKSUM = 87, SLOT_ENBASE = 91, SLOT_SIGN_Q = 97,
    SLOT_AS = 98, SLOT_ZERO_Q = 100,
};
Status negative_q(bool check, const int32_t* refinements);
Status positive_q(bool check, const int32_t* refinements);
Status max(bool check, const int32_t* refinements);
Status min(bool check, const int32_t* refinements);
Status shift(bool check, const int32_t* refinements);
Status to_hex(bool check, const int32_t* refinements);
Status sine(bool check, const int32_t* refinements);
Status cosine(bool check, const int32_t* refinements);
Status tangent(bool check, const int32_t* refinements);
Status arcsine(bool check, const int32_t* refinements);
Status arccosine(bool check, const int32_t* refinements);
Status arctangent(bool check, const int32_t* refinements);
Status arctangent2(bool check, const int32_t* refinements);
Status nan_q(bool check, const int32_t* refinements);
Status log_2(bool check, const int32_t* refinements);
Status log_10(bool check, const int32_t* refinements);
Status log_e(bool check, const int32_t* refinements);
Status exp(bool check, const int32_t* refinements);
Status square_root(bool check, const int32_t* refinements);
Status zero_q(bool check, const int32_t* refinements);
Status sign_q(bool check, const int32_t* refinements);
Status as(bool check, const int32_t* refinements);
Status as_pair(bool check, const int32_t* refinements);
Status as_point2d(bool check, const int32_t* refinements);
Status as_point3d(bool check, const int32_t* refinements);
Status as_money(bool check, const int32_t* refinements);
Status uppercase(bool check, const int32_t* refinements);
Status lowercase(bool check, const int32_t* refinements);
Status dehex(bool check, const int32_t* refinements);
Status enhex(bool check, const int32_t* refinements);
Status debase(bool check, const int32_t* refinements);
Status enbase(bool check, const int32_t* refinements);
Status to_local_file(bool check, const int32_t* refinements);
Status checksum(bool check, const int32_t* refinements);

// Characters `enbase` reserves for n input bytes in the base (64, 58, 16
// or 2): -1 when the count leaves 32 bits, 0 for any other base.
int64_t enbase_capacity(int64_t n, int32_t base);

// Evaluates every expression of the block and adds each value, its
// new-line flag cleared, to `out` (a block value): appended at the tail, or
// with `insert` put in at out's position, which moves past it (owners told
// of each value). `out` is a cell that stays put: a stack cell.
Status reduce_into(const Cell* block, Cell* out, bool insert = false);

// The rest of a reduce (no /into), all or any whose block compiled code
// began evaluating inline and the walker took over: the value of the
// expression that ends at the cursor on top, the native's frame on top of
// the frames (reduce's new block its second cell). The native's loop goes
// on from the cursor; the value is the native's.
Status reduce_rest(interpreter::Cursor& at);
Status all_rest(interpreter::Cursor& at);
Status any_rest(interpreter::Cursor& at);
// The rest of a case whose block compiled code began inline: after a
// condition, its value on top at the cell above the block (the cursor past
// it), or after a branch (`branched`), its value there and the cursor past
// the branch. The native's walk goes on from the cursor.
Status case_rest(interpreter::Cursor& at, bool all_cases, bool branched);

// The print buffer: a root block that `print` reduces blocks into.
void init_print_buffer();
Cell* print_buffer();

}  // namespace kov::natives
