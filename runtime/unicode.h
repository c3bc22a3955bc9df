// Unicode codecs: the bridge between the runtime's text and outside text.
//
// Inside the runtime, text is a sequence of code points in a series buffer
// whose unit is 1, 2 or 4 bytes (Latin-1, UCS-2, UCS-4, little-endian). A
// buffer's unit only grows while it holds text, at most twice in its life.
// Outside (script files, the OS, HTTP, the binary value format) text is
// UTF-8, and in a few places UTF-16LE. This module decodes, validates and
// encodes UTF-8, loads UTF-8 and UTF-16LE into string series with the
// smallest unit that holds every code point, and widens buffers in place.
//
// Surrogate code points (0xD800-0xDFFF) are ordinary values at this level:
// the encoder writes them in the standard bit layout, so such text
// round-trips through UTF-8.
//
// Invariants callers keep:
// - Every reader is bounded by an end pointer or a byte count: no input,
//   however malformed, is read outside its bounds.
// - Routines that may grow a buffer return it at its new place; continue
//   with that, never with the pointer passed in.
// - The UTF-8 a cell is converted to lives in that cell's scratch buffer
//   (word 3 of the cell) and stays valid only until the next conversion
//   through any cell sharing it. Code at OS and library boundaries takes an
//   owned std::string (`utf8_string`) instead, so that two conversions in
//   one call cannot overwrite each other.
//
// The architecture chapter: docs/architecture/text-and-hash-tables.md
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/cell.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace kov::unicode {

// The published 364-byte UTF-8 automaton: 256 byte classes, then the
// transitions indexed by state + class; states are multiples of 12, 0
// accepts and 12 rejects.
extern const uint8_t kUtf8Automaton[364];
constexpr uint8_t kAccept = 0;
constexpr uint8_t kReject = 12;

// ---- Decoding and counting ----------------------------------------------

// Decodes one sequence starting at p (p < end) with the automaton; answers
// the position after it. The code point is -1 for a rejected sequence,
// which ends just after the byte that was rejected; a sequence cut off by
// the end is one rejected sequence ending at the end.
const uint8_t* decode_utf8_char(const uint8_t* p, const uint8_t* end, int32_t* cp);

// Sequences decoded while p < end (a rejected one counts as one).
uint32_t count_codepoints(const uint8_t* start, const uint8_t* end);

// The bytes as UTF-8 that every string loader takes: each sequence the
// decoder rejects, and each code point no string holds (a surrogate,
// FFFE, FEFF), becomes U+FFFD. A rejected sequence gives back an ASCII
// byte it stopped at, which is then read on its own.
std::string repaired_utf8(const uint8_t* bytes, size_t n);
// Appends the UTF-8 form of a code point up to 10FFFFh.
void append_utf8_char(std::string& out, uint32_t cp);

// The position after n sequences, stopping early at the end.
const uint8_t* skip_codepoints(const uint8_t* p, const uint8_t* end, uint32_t n);

// 4, 3 or 2 for a lead byte of that length; 0 for a single byte or a
// continuation byte.
int utf8_lead_length(uint8_t byte);

// The code point of the sequence at p, with `available` (in) the bytes
// readable from p and (out) the sequence's length; -1 when fewer bytes are
// available than the lead announces. Malformed input raises access
// `invalid-utf8` with a binary! of at most 4 bytes from the sequence.
// Accepted: well-formed UTF-8 and the encoded surrogates outside
// 0xDC00-0xDCFF. Rejected besides: overlong forms, 0xDC00-0xDCFF, U+FFFE
// and anything above 0x10FFFF.
int32_t decode_utf8_char_checked(const uint8_t* p, int32_t* available);

// ---- Encoding and sizes ---------------------------------------------------

// 1-4; a code point below 0 or above 0x10FFFF raises script `invalid-char`.
int utf8_char_size(int32_t cp);

// UTF-8 bytes of the code points stored between the pointers in the unit.
uint64_t utf8_size(const uint8_t* start, const uint8_t* end, uint32_t unit);

// Writes the standard 1-4 byte form; answers the byte count. Raises
// `invalid-char` like `utf8_char_size`.
int encode_utf8(int32_t cp, uint8_t* dest);

// Writes only the first min(room, length) bytes; answers how many (0 when
// room <= 0).
int encode_utf8_bounded(int32_t cp, uint8_t* dest, int room);

// ---- String conversions ---------------------------------------------------

// NUL-terminated UTF-8 of the text from the head to the tail in the cell's
// scratch. `length` is -1 (everything) or a limit in code points on entry,
// the byte count without the NUL on return.
const char* to_utf8(Cell* s, int* length);
const char* to_utf8_part(Cell* s, int* length, int ignored);

// The worker of the two above; answers the scratch node.
Node encode_string(Cell* s, int* length);

// The text from the head as an owned UTF-8 string (at most `limit` code
// points unless -1), for OS and library boundaries.
std::string utf8_string(const Cell* s, int limit = -1);

// Encodes the text from the head (at most `limit` code points unless -1)
// at dest, then a NUL when asked; answers the bytes written without it.
uint32_t write_utf8(const Cell* s, uint8_t* dest, int limit, bool nul);

// As write_utf8, but never writes more than `room` bytes (the NUL
// included), cutting the last sequence; a limit <= 0 means no limit.
uint32_t write_utf8_bounded(const Cell* s, uint8_t* dest, int room, int limit, bool nul);

// ---- Loading and widening -------------------------------------------------

// Stores the code point as one unit of a text buffer (1, 2 or 4 bytes,
// little-endian, not aligned). Any other unit is a fault of the runtime.
inline void store_unit(uint8_t* at, uint32_t unit, uint32_t cp) {
    switch (unit) {
        case 1: *at = uint8_t(cp); break;
        case 2: {
            uint16_t v = uint16_t(cp);
            std::memcpy(at, &v, 2);
            break;
        }
        case 4: std::memcpy(at, &cp, 4); break;
        default: sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    }
}

// Loads UTF-8 bytes into a string series: a new one when target is 0, else
// the target's buffer, whose content is replaced from its start. A byte-
// order mark at the start is skipped; with crlf, CR LF and a lone CR become
// LF. An incomplete sequence at the end stops the load, and the bytes it
// left go to `remainder` (when given). Malformed input raises
// `invalid-utf8`. Answers the node.
Node load_utf8(const uint8_t* source, uint32_t n, Node target, uint32_t* remainder, bool crlf);

// Whether load_utf8 with CR LF folding would store exactly the code points
// these bytes spell, so that the string's UTF-8 is these bytes again: no
// byte-order mark, no CR, every sequence whole and well formed. Such bytes
// can be scanned as they are instead of through a string.
bool reads_as_is(const uint8_t* source, uint32_t n);

// load_utf8 into a new series, no remainder, no CR LF handling.
Node load_utf8_string(const uint8_t* source, uint32_t n);

// load_utf8 into the cell's buffer, replacing its content.
Node append_utf8(const uint8_t* source, uint32_t n, const Cell* s, uint32_t* remainder);

// Loads m UTF-16LE units into a new series (s null) or into the series of
// the cell, replacing its content. A null source reads the cell's scratch.
// A surrogate pair gives its code point; a lone surrogate is stored as its
// own code point. With cr_drop every CR unit is removed. Answers the node.
Node load_utf16le(const uint8_t* source, uint32_t m, Cell* s, bool cr_drop);

// The smallest unit for the UTF-16LE text: 4 once a unit's high byte is
// 0xD8-0xDF, else 2 when any high byte is non-zero, else 1.
uint32_t utf16_unit_size(const uint8_t* source, uint32_t m);

// Re-stores every code point of the buffer in the wider unit, growing the
// buffer first when needed; answers the buffer at its (possibly new) place.
SeriesBuffer* widen_1_to_2(SeriesBuffer* b);
SeriesBuffer* widen_1_to_4(SeriesBuffer* b);
SeriesBuffer* widen_2_to_4(SeriesBuffer* b);

}  // namespace kov::unicode
