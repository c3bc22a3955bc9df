// Ownership tracking: how a change made in place to a series that sits in an
// owning object's field reaches that object's `on-deep-change*` handler.
//
// Every modifying series action calls `ownership::check` before the change
// with its verb and after it with the past form. A handler may change the
// series, so the caller recomputes its positions after the first call, and
// makes the second call only when the first reported an owner.
//
// Until objects and their handlers exist, an owned series is one whose
// buffer carries SERIES_OWNED, and each check on it is recorded, so the
// notifications of the series actions can be tested.
#pragma once

#include <cstdint>
#include <vector>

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

// Answers true when the value's series is owned and the owner was told.
bool check(const Cell* value, Change action, const Cell* new_value, int index, int part);

struct Recorded {
    uint32_t node;
    Change action;
    int index;
    int part;
    Cell value;  // the new value passed, or none
};
const std::vector<Recorded>& recorded();
void clear_recorded();

// A test handler standing in for the owner's `on-deep-change*`: it runs
// after each recorded check and may change the series, as a real handler
// may. Null removes it.
using Handler = void (*)(const Cell* series, Change action, int index, int part);
void set_handler(Handler handler);

}  // namespace kov::ownership
