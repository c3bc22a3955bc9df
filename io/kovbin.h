// Kovbin: the runtime's binary value format.
//
// Any tree of values (shared series, cycles, bound words, objects,
// functions, natives, ops, errors) is written to bytes and read back with
// the same sharing and bindings. A file starts with the magic "KOVBIN", a
// version byte (2; ignored on reading) and a flags byte: bit 0 the compact
// layout, bit 1 a Zstandard-compressed payload, bit 2 a symbol section.
//
// - The normal layout is built of little-endian 32-bit words: a header word
//   per record (type id in bits 0-7, flags above), fields in words, strings
//   and bit sets padded to 4 bytes, floats at 8-byte offsets of the records
//   area.
// - The compact layout is built of bytes and LEB128 varints (zigzag for
//   signed fields): integers 0-63, true and false take one byte, flags ride
//   in bit 6 of the type byte, prefix bytes carry the new-line flag (C0), a
//   typed reference (C1) and, in boot data, a set record (C4); FF is a full
//   reference.
//
// Bytes follow the cells: the type ids of runtime/cell.h, the string unit
// as the buffer holds it (1, 2 or 4) with the whole buffer from its start
// and the head as a field, the packed date, the typeset bit order, money and
// tuple bytes from cell byte 4, vector element codes, a map's live entries
// in block order, the bitset complement flag, native and action positions
// (the 1-based slots of evaluator/native-table.h), an op's source type.
//
// References. The writer numbers the values it writes: each tracked value
// (a series by its node; an object, a function or a bound word by its
// context) is recorded with its path, the list of numbers from the top
// value down to it, the first time it is met; a later value with the same
// key is written as a reference to that path, which the reader resolves in
// what it has read so far. Below a container the numbers are its cells (a
// block, a map's written entries), its values (an object, or the owner
// written inline after a word), the fields arg1 to stack (an error), or 0
// the spec and 1 the body (a function).
//
// Words without a context (the unbound refinements start-up makes) have no
// form of their own: they are written as global words and read back as
// global words of their spelling. A word bound to a context the format
// cannot name (a field of an error or a port not written before it) raises
// access `no-codec` with the word.
//
// Every encode and decode has its own state (path stack, reference table,
// symbol lists); nothing survives a call. Reader and writer share one
// nesting limit, checked before each level together with the native stack,
// so no input exhausts the stack and the writer refuses (internal
// `too-deep`) what its reader would refuse. The reader checks every count
// against the bytes left before it allocates, and every value it makes
// against the invariants its datatype's code relies on; malformed data
// raises script `kb-invalid-record` with the 1-based byte position (counted
// from the decompressed payload's start in a compressed file), values of
// types the format never holds raise access `no-codec`. The values appended
// before an error stay in the target.
//
// Boot mode reads the start-up data into the root block: set records assign
// global words and leave no value, words are bound to the context of an
// earlier literal by its number, natives keep their spec blocks beside them
// and objects keep their class ids. The literal base it records is the one
// process-wide state of this module.
//
// The architecture chapter: docs/architecture/io.md
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"

namespace kov::kovbin {

// Levels of nesting the reader accepts and the writer writes.
constexpr uint32_t kMaxDepth = 10000;

// ---- Writing (never compressed; codec mode) -----------------------------------

// A new binary! in `out` holding the whole file of the value. Values of
// routine!, handle!, event!, triple! and port! (and an op! of a routine!)
// raise access `no-codec` with the value. An image! is written with its
// pixels (decoding a lazily loaded one first).
Cell* encode(const Cell* value, Cell* out);
Cell* encode_compact(const Cell* value, Cell* out);

// Boot data, as the build's host tool writes it: the records of the block
// (a set-word and the value after it make a set record, which the boot
// load turns into a global word's value; any other value is a literal) in
// the compact layout with symbols, the payload compressed as one
// Zstandard frame at level 12, version byte 1. Symbols come in
// the order first met and nothing depends on time or place, so the same
// records always give the same bytes.
std::vector<uint8_t> encode_boot(const Cell* records);

// ---- Reading ------------------------------------------------------------------------

// Codec mode: appends every top-level value of the n bytes to the target
// block. Bytes that are not a Kovbin file (or fewer than 8) and a
// compressed payload that does not decode raise script `invalid-data` with
// the payload (none when null). The bytes must not move during the call.
void decode(const uint8_t* data, size_t n, const Cell* target, const Cell* payload);

// The same for a binary! from its head, pinned while it is read; it is the
// payload `invalid-data` names.
void decode_binary(const Cell* binary, const Cell* target);

// Boot mode: decodes the start-up data into the root block with the
// collector off. Data that is not a Kovbin file prints "Error: Not a Kovbin
// file!", a compressed payload that does not decode "Error: Kovbin
// compressed data corrupted!", each with a line end on standard output, and
// the process exits with status 1. Answers the root index of the first
// literal of this load; the process-wide literal base takes it unless
// keep_literal_base.
uint32_t load_boot(const uint8_t* data, size_t n, bool keep_literal_base);

// Literal n of the start-up data: root cell literal_base() + n.
uint32_t literal_base();
Cell* literal(uint32_t n);

// ---- For tests ------------------------------------------------------------------------

// Called at each level the reader or writer enters (tests collect there).
using LevelHook = void (*)();
void set_level_hook(LevelHook hook);

}  // namespace kov::kovbin
