// External resources: platform objects owned by values.
//
// A value that owns something outside the series heap (a decoded image, a
// text layout) keeps a small integer handle instead of the platform pointer.
// During a collection every live owner marks its handle; the sweep then
// releases each unmarked handle through its kind's callback and frees its
// slot, so a platform object goes exactly when the last value holding it
// dies. Handles never run out: the table doubles when its last free slot is
// taken, and handle numbers stay valid.
#pragma once

#include <cstdint>

namespace kov::externals {

using ReleaseFn = void (*)(void* pointer);

constexpr uint32_t kMarked = 0x80000000;
constexpr uint32_t kFree = 0x40000000;

void init();
// Releases every handle still in use through its kind, then the tables.
void free_all();

// Answers the kind id (from 1). The kind table grows as needed.
int register_kind(const char* name, ReleaseFn release);
const char* kind_name(int kind);

// Stores a platform pointer of a kind; answers its handle (from 0).
int store(void* pointer, int kind);
void* pointer(int handle);
int kind(int handle);

// Marks a handle reached by a live value; a non-null replacement replaces the
// stored pointer. Answers true when the slot was not marked before.
bool mark(int handle, void* replacement = nullptr);

// After marking: releases every unmarked handle and clears the marks.
void sweep();

// Slots in the handle table (for tests and statistics).
int capacity();

}  // namespace kov::externals
