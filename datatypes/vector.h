// vector!: a packed series of numbers or characters of one element type and
// one element size, stored as raw bytes.
//
// Cell: word 1 the head index in elements, word 2 the node of a byte series
// whose unit is the element size (1, 2, 4 or 8), word 3 the element type:
// char! (10), integer! (11), float! (12) or percent! (38). Elements sit in
// the machine's byte order without padding; a head index can put an 8-byte
// element at any offset, so every element is read and written with memcpy.
//
// Sizes: char! and integer! 8, 16 or 32 bits (integer! read sign-extended),
// float! 32 or 64, percent! 64 (the readers accept 32 as well).
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::vector {

// An empty vector with room for `count` elements; count × size past 32 bits
// raises internal `no-memory`.
Cell* make_at(Cell* c, int64_t count, uint32_t element_type, uint32_t size);

uint32_t count_to_tail(Cell* v);
uint8_t* head_pointer(const Cell* v);
uint8_t* tail_pointer(const Cell* v);
// tail := the head element (the backend empties its handle lists this way).
void clear_from_head(Cell* v);
// Appends a 32-bit value to an integer! vector of 4-byte elements.
void append_int32(Cell* v, int32_t value);

int32_t read_integer(const uint8_t* address, uint32_t size);
double read_float(const uint8_t* address, uint32_t size);
// Pushes the element as a value of the element type.
Cell* push_element(const uint8_t* address, uint32_t size, uint32_t element_type);
// Writes one element from a number or char value (the caller checked the
// type): integers store their low bytes, floats their double or binary32.
void set_element(uint8_t* address, const Cell* value, uint32_t size);
// Appends a value of the element type (else script `invalid-arg`).
Cell* append_value(Cell* v, const Cell* value);
void append_block(Cell* v, const Cell* block);
// The cell becomes a block of the elements from the head.
Cell* to_block(Cell* v, Cell* block_cell);

// The 32-bit element operation with wrap-around; divide truncates.
int32_t integer_op(int32_t left, int32_t right, int op);
// vector op scalar, in place; with scalar_left the scalar is the left
// operand of every element operation (10 - v).
Cell* scalar_op(int op, Cell* v, const Cell* scalar, bool scalar_left);
// The arithmetic worker on arguments 0 (a vector!) and 1.
Cell* math_op(int op);

int compare(Cell* value1, Cell* value2, int op);

}  // namespace kov::vector
