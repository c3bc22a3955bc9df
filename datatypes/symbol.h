// symbol!: interned spellings, and the symbol table that holds them.
//
// Every spelling the runtime reads is interned once as a symbol with a small
// id. Word cells, context word tables and the binary value format refer to
// spellings only by id, so reading or comparing a word never touches text.
//
// The symbol table is a block of symbol! entries anchored in the root block;
// an entry's id is its position + 1 (0 is never a symbol). Entries are only
// appended, so an id stays valid for the life of the process. The table's
// buffer moves when it grows: hold ids, never entry pointers, across an
// allocation.
//
// An entry cell:
//   word 1  alias: -1, or the id of the first-interned spelling equal to
//           this one but for ASCII case (its canonical id)
//   word 2  node of the decoded name (a string! series of code points),
//           0 until the name is first needed; shared and never changed
//   word 3  node of the UTF-8 name exactly as interned, its tail at the
//           byte length, a NUL just past it
//
// foo, Foo and FOO are three symbols; the later two carry foo's id as their
// alias, so case-insensitive equality is one comparison of canonical ids.
// Names are arbitrary byte strings (a NUL or a space inside is kept): they
// intern, compare, form and mold by their full length.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::symbol {

constexpr uint32_t kTableEntries = 4000;

// Makes the symbol table (in the root block) and the symbol index.
void init_table();

// The node of the symbol table block; its number of entries.
Node table();
uint32_t count();

// Exact interning of UTF-8 text.
uint32_t from_utf8(const char* text, uint32_t length);
uint32_t from_c_text(const char* text);
// Any-case interning: an existing case variant answers; a new symbol only
// when there is none.
uint32_t from_c_text_any_case(const char* text);
// Exact interning of a string!'s text from its head; no lexical check, so
// any text becomes a symbol.
uint32_t from_string(const Cell* string);

// The entry of the id, its decoded name made first. Valid until the next
// symbol is added.
Cell* entry(uint32_t id);

// The node of the decoded name, made on first use. Shared by every use of
// the symbol: read it, never write it; language code gets `copy_name`.
Node name(uint32_t id);

// The UTF-8 name, without its NUL (the byte after the view is NUL). The
// text every byte-oriented caller (an HTTP method word, an OS name) takes.
// Valid until the next safepoint.
std::string_view utf8_name(uint32_t id);

uint32_t canonical(uint32_t id);
int32_t alias(uint32_t id);

// A new string! in `out` holding a copy of the name: what language code
// gets, so no script can rename a symbol.
Cell* copy_name(uint32_t id, Cell* out);

// The names of two symbol! entries compared as text under the code.
int compare(Cell* value1, Cell* value2, int op);

void init();

}  // namespace kov::symbol
