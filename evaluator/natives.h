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

namespace kov::natives {

// Slots of the natives table (1-based), for registration and tests.
enum Slot : uint32_t {
    SLOT_IF = 1, SLOT_UNLESS = 2, SLOT_EITHER = 3, SLOT_ANY = 4, SLOT_ALL = 5,
    SLOT_SWITCH = 18, SLOT_CASE = 19, SLOT_PRINT = 23, SLOT_PRIN = 24,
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

// Function and evaluation natives.
enum EvaluationSlot : uint32_t {
    SLOT_FUNC = 14, SLOT_FUNCTION = 15, SLOT_DOES = 16, SLOT_HAS = 17,
};
Status func(bool check, const int32_t* refinements);
Status function(bool check, const int32_t* refinements);
Status does(bool check, const int32_t* refinements);
Status has(bool check, const int32_t* refinements);

// Whether the last output came from `print` (a line ended) or `prin`.
bool last_line_feed();

// ---- Control: loops, errors and exits --------------------------------------

enum ControlSlot : uint32_t {
    SLOT_TRY = 70, SLOT_BREAK = 77, SLOT_CONTINUE = 78, SLOT_EXIT = 79, SLOT_RETURN = 80, SLOT_THROW = 81,
    SLOT_CATCH = 82,
};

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

// Evaluates every expression of the block and appends each value, its
// new-line flag cleared, at the tail of `out` (a block value).
Status reduce_into(const Cell* block, const Cell* out);

// The print buffer: a root block that `print` reduces blocks into.
void init_print_buffer();
Cell* print_buffer();

}  // namespace kov::natives
