// Ownership tracking: how a change made in place to a series that sits in
// an owning object's field reaches that object's `on-deep-change*` handler.
//
// An object with an `on-deep-change*` handler owns every series reachable
// from its fields, through nested blocks and objects. Each owned series is
// recorded in the ownership table (a kind-4 hash table keyed by the
// series' node, three value cells per entry: the value, the owner object
// and the field word it sits under) and its buffer carries SERIES_OWNED, so
// the test for "not owned" is one flag. A copy of a series never carries
// the mark. A series already owned keeps its first owner.
//
// Every modifying series action calls `check` before the change with its
// verb and after it with the past form. The owner's handler runs in
// between and may change the series, so the caller recomputes its positions
// after the first call, and makes the second call only when the first
// reported an owner. Walks over nested values go through the cycle stack:
// a block inside itself is recorded once, and nesting of 1,000 levels
// raises internal `too-deep`.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::ownership {

// Makes the ownership table: a node-keyed table (kind 4) for 1,000 entries
// with three value cells each: the owned value, the owner object and the
// field word. The collector holds the table's own series but not its
// entries: after marking it drops every entry whose series or owner died.
void init();
Node table();

// The change-notification words: each verb and its past form.
enum class Change : uint8_t {
    append, appended, insert, inserted, change, changed, clear, cleared, poke, poked,
    put, put_ed, remove, removed, random, randomized, reverse, reversed, sort, sorted,
    swap, swaped, take, taken, trim, trimmed, move, moved, uppercase, lowercase, set_path,
};

// The spelling of a change word ("put-ed", "swaped" as they are).
const char* change_word(Change c);
// The global word of a change.
const Cell* change_word_cell(Change c);

constexpr uint32_t kImageOwnedFlag = 0x10000;  // on an image! cell: the image is owned

// Makes the table (1,000 entries). Start-up.
void init();
// The table's node, for the collector.
Node table();

// Records ownership of the value and of everything inside it.
void set(Cell* value, const Cell* owner, const Cell* field);
// `set`, then marks the owner's context as an owner.
void set_and_mark(Cell* value, const Cell* owner, const Cell* field);
// Removes ownership of the value and of everything inside it.
void unset(Cell* value);
void unset_range(const Cell* blk, uint32_t index, uint32_t count);
// The entry's three cells (value, owner, field), or null.
Cell* owner_of(Node node);

// Tells the owner of the value's series of a change; answers true when
// there is one with change handlers.
bool check(const Cell* value, Change action, const Cell* new_value, int index, int part);

}  // namespace kov::ownership
