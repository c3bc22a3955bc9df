/*
 * Holds the table through which numeric types reach each other's arithmetic and conversions, and
 * raises the errors their actions share. Types put their entries in the table through hooks(), and
 * worker_for looks one up by the right operand's type. The error helpers build their argument
 * cells on the C++ stack and leave through error::fire, so control does not come back to the
 * caller.
 */
#include "datatypes/number.h"

#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/none.h"
#include "datatypes/word.h"
#include "evaluator/services.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/words.h"

namespace kov::number {

namespace {

// The worker and conversion entries start null, which readers must test for; only the on-change
// entry starts with a handler, the recorder below.
Hooks g_hooks = {{}, nullptr, nullptr, {}, {}, record_on_change, nullptr};
std::vector<OnChangeCall> g_on_change;

}  // namespace

Hooks& hooks() { return g_hooks; }

MathWorker worker_for(uint32_t type) {
    MathWorker w = g_hooks.math[type & kTypeMask];
    if (!w) fire_type(err::script::invalid_type, type);
    return w;
}

void record_on_change(Cell* object, const Cell*, const Cell* old_value, const Cell* new_value) {
    // Stores copies of the cells, so later writes to the caller's cells do not alter the record.
    // The field's word is not kept.
    g_on_change.push_back({*object, *old_value, *new_value});
}

const OnChangeCall* recorded_on_change(int* count) {
    *count = int(g_on_change.size());
    // The pointer is into the vector: the next recorded call may move it, and clearing ends its
    // use.
    return g_on_change.data();
}

void clear_recorded_on_change() { g_on_change.clear(); }

void fire_type(ErrorId id, uint32_t type) {
    Cell datatype;
    datatype::make_at(&datatype, type);
    error::fire(id, &datatype);
}

void fire_word_type(ErrorId id, const char* word_text, uint32_t type) {
    Cell datatype, word = word::named(word_text);
    datatype::make_at(&datatype, type);
    error::fire(id, &word, &datatype);
}

const char* op_word(int op) {
    static const char* const kWords[] = {"add", "subtract", "multiply", "divide", "remainder", "or~", "and~", "xor~"};
    // The words stand in the order of the MathOp codes, so OP_DIVIDE (3) gives "divide"; a new
    // code needs its word at the same position.
    return op >= OP_ADD && op <= OP_XOR ? kWords[op] : "<not-found>";
}

void fire_call_type(ErrorId id, int op, uint32_t type) {
    Cell word = stack::get_call();
    if (cell::type(&word) != TYPE_WORD || word.data2 == words::cells.not_found->data2) word = word::named(op_word(op));
    Cell datatype;
    datatype::make_at(&datatype, type);
    error::fire(id, &word, &datatype);
}

void refuse_operand(int op, uint32_t type) {
    switch (type) {
        case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_MONEY: case TYPE_CHAR: case TYPE_PAIR:
        case TYPE_TUPLE: case TYPE_TIME: case TYPE_DATE: case TYPE_POINT2D: case TYPE_POINT3D: case TYPE_VECTOR:
            fire_type(err::script::invalid_type, type);
        default: break;
    }
    // Argument 1 is the right operand, counting from 0. Outside a named call neither word exists,
    // so the operation's action word and "value2" stand in.
    Cell word = stack::get_call(), argument = error::argument_word(1);
    if (cell::type(&word) != TYPE_WORD || word.data2 == words::cells.not_found->data2) {
        word = word::named(op_word(op));
        argument = word::named("value2");
    }
    Cell datatype;
    datatype::make_at(&datatype, type);
    error::fire(err::script::expect_arg, &word, &datatype, &argument);
}

void fire_bad_to(uint32_t target, const Cell* spec) {
    Cell datatype;
    datatype::make_at(&datatype, target);
    error::fire(err::script::bad_to_arg, &datatype, spec);
}

bool text_type_q(uint32_t type) {
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
            return true;
        default: return false;
    }
}

bool block_type_q(uint32_t type) { return type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH; }

const Cell* block_items(const Cell* block_value, uint32_t* count) {
    SeriesBuffer* b = memory::buffer_of(block_value->data2);
    uint32_t total = b->used() / sizeof(Cell);
    uint32_t head = block_value->data1;
    *count = head < total ? total - head : 0;
    // With 5 cells and a head of 2 the count is 3. A head past the tail gives 0, and the pointer
    // must then not be read.
    return reinterpret_cast<const Cell*>(b->head_ptr()) + head;
}

}  // namespace kov::number
