// What the numeric datatypes share: the arithmetic operation codes, the
// hand-over points to datatypes that bring their own arithmetic or their
// own conversions, and the error helpers of their actions.
//
// Integer and float arithmetic hands some right operands to the worker of
// that operand's type (pair!, tuple!, the points, money!, vector!, date!),
// and conversions to integer!, float!, percent! and time! read some specs
// (binary!, issue!, money!, date!, the text family) through their type's
// code. Those types install their entries here when they initialise. An
// entry not installed raises what an unsupported type raises: script
// `invalid-type` for arithmetic, script `bad-to-arg` for a conversion.
//
// Error arguments that name the action at fault are its word, given by
// the raising site (`add`, `divide`, `round`...), which knows the action.
#pragma once

#include <cstdint>

#include "datatypes/datatype.h"
#include "runtime/cell.h"
#include "runtime/error-ids.h"

namespace kov::number {

// The operation codes of every arithmetic worker.
enum MathOp : int {
    OP_ADD = 0, OP_SUBTRACT = 1, OP_MULTIPLY = 2, OP_DIVIDE = 3, OP_REMAINDER = 4,
    OP_OR = 5, OP_AND = 6, OP_XOR = 7,
};

// A type's arithmetic worker: runs the operation on arguments 0 and 1 of the
// current call, as the caller left them, and leaves the result in argument 0.
using MathWorker = void (*)(int op);
// The vector scalar operation: answers the result's cell.
using VectorScalarOp = Cell* (*)(int op, Cell* vector, Cell* number);
// A number (integer!, float!, percent! or time!) converted to money and
// compared with a money! value under the compare code; -1, 0, 1 or -2.
using MoneyCompare = int (*)(Cell* number, Cell* money, int op);
// Conversions of a spec of the entry's type; each raises its own errors.
using ToInteger = int32_t (*)(Cell* spec);
using ToDouble = double (*)(Cell* spec, uint32_t target);  // float!, percent! or time!
// An object's `on-change*` handler told that a field changed.
using OnChange = void (*)(Cell* object, const Cell* word, const Cell* old_value, const Cell* new_value);
// The field of a time! named by a word: 1 hour, 2 minute, 3 second, 0 none.
using TimeFieldOfWord = int (*)(const Cell* word);

struct Hooks {
    MathWorker math[TYPE_ID_LIMIT];     // by the right operand's type
    VectorScalarOp vector_scalar_op;
    MoneyCompare money_compare;
    ToInteger to_integer[TYPE_ID_LIMIT];  // by the spec's type
    ToDouble to_double[TYPE_ID_LIMIT];    // by the spec's type
    OnChange object_on_change;
    TimeFieldOfWord time_field_of_word;
};

Hooks& hooks();

// The worker of a type, or `invalid-type` with that type.
MathWorker worker_for(uint32_t type);

// The action entry of one arithmetic operation (`add`, `and`...) of a
// type: calls the type's worker with the operation's code. A type with
// the whole set of operations has them set by the two helpers below.
template <auto Worker, int Op>
void op_entry() {
    Worker(Op);
}

// Sets a row's add, subtract, multiply, divide and remainder to the
// type's worker.
template <auto Worker>
void set_arithmetic(ActionRow& row) {
    row.set<ACT_ADD>(op_entry<Worker, OP_ADD>);
    row.set<ACT_SUBTRACT>(op_entry<Worker, OP_SUBTRACT>);
    row.set<ACT_MULTIPLY>(op_entry<Worker, OP_MULTIPLY>);
    row.set<ACT_DIVIDE>(op_entry<Worker, OP_DIVIDE>);
    row.set<ACT_REMAINDER>(op_entry<Worker, OP_REMAINDER>);
}

// Sets a row's and, or and xor to the type's worker.
template <auto Worker>
void set_bitwise(ActionRow& row) {
    row.set<ACT_AND>(op_entry<Worker, OP_AND>);
    row.set<ACT_OR>(op_entry<Worker, OP_OR>);
    row.set<ACT_XOR>(op_entry<Worker, OP_XOR>);
}

// Until objects exist, `on-change*` notifications are recorded here.
struct OnChangeCall {
    Cell object, old_value, new_value;
};
void record_on_change(Cell* object, const Cell* word, const Cell* old_value, const Cell* new_value);
const OnChangeCall* recorded_on_change(int* count);
void clear_recorded_on_change();

// Raises the error with a datatype! naming the type as its argument.
[[noreturn]] void fire_type(ErrorId id, uint32_t type);
// Raises the error with the word of the action at fault (`add`, `round`...)
// then a datatype!.
[[noreturn]] void fire_word_type(ErrorId id, const char* word, uint32_t type);
// Raises the error with the word of the current call (what the user wrote:
// `and~`, or `and` for the operator) then a datatype!; outside any call the
// operation code's action word stands in.
[[noreturn]] void fire_call_type(ErrorId id, int op, uint32_t type);
// A right operand the arithmetic refuses. One of a type no arithmetic
// takes (none!, block!, string! ...) is script `expect-arg` with the
// current call's word, the datatype and the argument it came as (`+ does
// not allow none! for its value2 argument`), as a left operand of such a
// type is refused; a number of a kind the operation cannot combine with
// its left operand is script `invalid-type` with its datatype.
[[noreturn]] void refuse_operand(int op, uint32_t type);
// The action word of an operation code: add, subtract, multiply, divide,
// remainder, or~, and~ or xor~.
const char* op_word(int op);
// Raises script `bad-to-arg` with the target datatype! and the spec.
[[noreturn]] void fire_bad_to(uint32_t target, const Cell* spec);

// The text family that conversions read as text.
bool text_type_q(uint32_t type);
// The block family that conversions read as a list of values.
bool block_type_q(uint32_t type);
// The values of a block-family cell from its head: the first and the count.
const Cell* block_items(const Cell* block_value, uint32_t* count);

}  // namespace kov::number
