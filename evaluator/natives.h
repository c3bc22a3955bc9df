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

// Evaluates every expression of the block and appends each value, its
// new-line flag cleared, at the tail of `out` (a block value).
Status reduce_into(const Cell* block, const Cell* out);

// The print buffer: a root block that `print` reduces blocks into.
void init_print_buffer();
Cell* print_buffer();

}  // namespace kov::natives
