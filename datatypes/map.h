// map!: an associative table from keys to values, written #[key value ...].
//
// The map cell is its key/value block's cell retyped: word 1 the head index
// (0), word 2 the node of the block, word 3 the node of a hash table of the
// map kind that indexes the key cells. Cell 2i of the block is a key, cell
// 2i + 1 its value, in insertion order. Removing a key keeps both cells and
// marks the pair by a value header of 0 (a hole the key can fill again);
// the table's size word counts the live entries.
//
// Keys are normalised on entry: any word becomes a set-word (so `a`, `'a`,
// `:a` and `a:` reach one entry), text and binary keys are copied (changing
// the original leaves the key alone), other accepted types are kept as
// given. Look-ups run through the table in one of three modes: 0 (words of
// any kind and case, text ignoring case), 2 (case-sensitive) and 9 (same).
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::map {

// True for the types a key may have (in line: every map site asks it).
inline bool valid_key_type(uint32_t type) {
    switch (type) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF: case TYPE_BINARY:
        case TYPE_REFINEMENT: case TYPE_ISSUE: case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_CHAR:
        case TYPE_PAIR: case TYPE_TUPLE: case TYPE_TIME: case TYPE_DATE: case TYPE_MONEY: case TYPE_POINT2D:
        case TYPE_POINT3D:
            return true;
        default:
            return false;
    }
}
// Stores the key as a map keeps it, in place; an unsupported type raises
// script `invalid-path` with the path (none when null) and its datatype.
void normalize_key(Cell* key, const Cell* path);

// Turns the cell into a map: over the given block of key/value cells (the
// same cell or another; its keys are normalised and repeated keys collapse
// to the later value), or over a new block of `size` cells when block is
// null. `size` counts cells, two an entry: the table is sized for half as
// many entries (at least one), which the map holds when the block is full.
Cell* make_at(Cell* c, const Cell* block, int32_t size);
Cell* push(const Cell* map);
int32_t count_entries(const Cell* map);

// Runtime access without the action layer: the value of a live entry whose
// key equals the given one in mode 0 (words of any kind and case), or null;
// valid until the map grows. `set_value` writes or adds the entry (the key
// normalised), like `put`.
Cell* value_of(const Cell* map, const Cell* key);
void set_value(Cell* map, const Cell* key, const Cell* value);
// A set-path's write when the key already has an entry (live or removed)
// in mode 0: the value stored as `set_value` stores it, answering true;
// false, having done nothing, when the key has no entry (adding one
// allocates). The key is of a valid type.
bool set_existing(Cell* map, const Cell* key, const Cell* value);

// The `extend` native: adds or replaces the pairs of a block-like spec (or
// a map's live pairs); an odd count raises script `invalid-arg`.
Cell* extend(Cell* map, const Cell* spec, bool case_);

// One `foreach` step over a map: sets the words to the cells from the
// position (a key arrives as a word), skipping removed pairs; answers
// whether a word was set. Words are set through the installed setter.
using WordSetter = void (*)(const Cell* word, const Cell* value);
void set_word_setter(WordSetter setter);
bool set_foreach_words(const Cell* words, Cell* position, int count);

// The pair writer behind form and mold; answers the budget left.
int write_entries(Cell* map, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, bool indented,
                  int indent, bool mold);
// The equality worker of compare under the codes 0, 1, 2, 9 and 12.
int compare_entries(Cell* map1, Cell* map2, int op);

// Fields of `reflect`.
enum class Field { words, values, body };
// A new block of the live keys (set-words as words), values or both.
Cell* reflect_field(const Cell* map, Field field, Cell* result);

}  // namespace kov::map
