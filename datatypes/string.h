// string!: the runtime's text value, and the text routines every form and
// mold is written with.
//
// Text is stored as code points in 1-, 2- or 4-byte units; a buffer widens
// in place (only ever widens) when a wider code point is written. Every
// position and length counts code points. The string cell is a series cell:
// word 1 the head index in code points, word 2 the node, word 3 0 or the
// node of its conversion scratch.
//
// Appending keeps 1-byte units only for 0x00-0x7F; 0x80-0xFFFF widens to 2
// bytes and anything above to 4.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::string {

// Makes the cell an empty string! with room for n code points of the unit.
Cell* make_at(Cell* c, uint32_t n, uint32_t unit);

inline SeriesBuffer* buffer(const Cell* s) { return memory::buffer_of(s->data2); }

// Appends one code point, widening first when needed; answers the buffer at
// its (possibly new) place.
SeriesBuffer* append_code_point(SeriesBuffer* b, uint32_t cp);

// Appends each byte of the text as one code point (no UTF-8 decoding).
void append_c_text(const Cell* s, const char* text);
void append_c_bytes(const Cell* s, const char* text, size_t n);

// Cuts the tail to n units from the buffer's head address; nothing when n
// exceeds the capacity or the current tail.
void truncate_buffer(SeriesBuffer* b, uint32_t n);

// Widens the buffer's units to `to` (2 or 4) in place; answers the buffer.
SeriesBuffer* widen_to(SeriesBuffer* b, uint32_t from, uint32_t to);

uint32_t read_code_point(const uint8_t* address, uint32_t unit);

// Code points from the head index to the tail.
uint32_t count_to_tail(const Cell* s);

// The text from the head index as UTF-8 (for tests and OS boundaries).
std::string to_utf8(const Cell* s);

}  // namespace kov::string
