// binary!: the language's byte string, and the routines through which the
// rest of the runtime makes and reads byte series.
//
// A binary cell is a series cell: word 1 the head index in bytes, word 2
// the node of a series with 1-byte units, word 3 unused. Every byte value
// 0-255 is data: there is no terminator, no widening and no case. The value
// designates the bytes from head to tail; a head past the tail counts as
// empty and is set back to the tail by every routine that edits.
//
// Invariant for callers: a pointer answered by `rs_head`, `append_bytes` or
// `insert_bytes` is valid until that series grows again or the next
// safepoint; re-read it through the cell afterwards.
//
// The text codecs (bases 2, 16, 58 and 64) live in binary-codecs.cpp. Their
// encoders write one byte per character into an area the caller sized; their
// decoders read code points of any unit and answer a new byte series, or 0
// when the text is not valid in that base.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::binary {

// ---- Constructors and accessors -------------------------------------------

// An empty binary (head 0) over a new series of `capacity` bytes (16 when 0).
Cell* make_at(Cell* c, uint32_t capacity);
// A new binary holding a copy of the n bytes, appended to the block or, with
// no block, pushed on the argument stack.
Cell* load_in(const uint8_t* bytes, uint32_t n, const Cell* block);
inline Cell* load(const uint8_t* bytes, uint32_t n) { return load_in(bytes, n, nullptr); }
Cell* push(const Cell* binary);

// The byte at the head index; the bytes from there to the tail (a head past
// the tail is set to the tail and counts 0).
uint8_t* rs_head(Cell* binary);
uint32_t rs_length(Cell* binary);
// The byte at `offset` from the buffer's start (not from the head).
uint8_t byte_at(const Cell* binary, uint32_t offset);

// Makes room for n bytes at the tail and copies them there; answers where
// they went.
uint8_t* append_bytes(Cell* binary, const uint8_t* bytes, uint32_t n);
// Inserts n bytes at head + offset, moving the rest up; answers where they went.
uint8_t* insert_bytes(Cell* binary, uint32_t offset, const uint8_t* bytes, uint32_t n);

// Compares the bytes of a binary with those of a binary or a text (its
// stored units read as bytes) under a compare code. With prefix the other's
// bytes are tested as a prefix of the binary (the parse engine). Answers
// -1, 0, 1, or -2 when the other is of no comparable type.
int compare_bytes(const Cell* binary, const Cell* other, int op, bool prefix);

// Parse: the value matches at the binary's head.
bool match_value(const Cell* binary, const Cell* value, int op);
// Parse: the byte at the head is in the bitset.
bool match_bitset(const Cell* binary, const Cell* bitset);

// Stores one byte for poke: the low 8 bits of an integer! or char!; any
// other value raises script `invalid-arg`.
void set_byte(uint8_t* destination, const Cell* value);

// The bytes of the value-bytes rule: `mode` 0 measures (strict), 1 writes
// (strict), 2 forms values that have no bytes of their own. Raises every
// error of the rule; the series it is meant for is not touched.
std::string value_bytes(const Cell* value, int part, bool only, int mode);

// ---- Codecs ---------------------------------------------------------------

// Each encoder writes the text of the n bytes at `out` and answers its end.
// The area holds at least 8n characters for base 2, 2n for bases 16 and 58
// and 4 per started group of three bytes for base 64.
uint8_t* encode_base2(uint8_t* out, const uint8_t* data, uint32_t n);
uint8_t* encode_base16(uint8_t* out, const uint8_t* data, uint32_t n);
uint8_t* encode_base58(uint8_t* out, const uint8_t* data, uint32_t n);
uint8_t* encode_base64(uint8_t* out, const uint8_t* data, uint32_t n);

// Each decoder reads `count` code points of the given unit (1, 2 or 4) and
// answers the node of a new byte series, or 0 when the text is not valid.
Node decode_base2(const uint8_t* text, uint32_t count, uint32_t unit);
Node decode_base16(const uint8_t* text, uint32_t count, uint32_t unit);
Node decode_base58(const uint8_t* text, uint32_t count, uint32_t unit);
Node decode_base64(const uint8_t* text, uint32_t count, uint32_t unit);

// ---- Actions --------------------------------------------------------------

Cell* to(Cell* proto, Cell* spec, int type);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
int compare(Cell* value1, Cell* value2, int op);
void append(Cell* series, Cell* value, int part, bool only, int dup, bool append);
void change(Cell* series, Cell* value, int part, bool only, int dup);
void trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with);
Cell* complement(Cell* value);
void and_();
void or_();
void xor_();

void init();

}  // namespace kov::binary
