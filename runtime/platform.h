// The OS layer: the thin set of routines through which the runtime reaches
// the operating system for sleeping, the current directory, environment
// variables, the clock, the local time zone and raw memory mappings.
//
// Only the messages category of the locale is taken from the environment, so
// number text and character classes never depend on the user's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kov::platform {

void init();

// Sleeps for the given seconds; anything below one microsecond sleeps one
// microsecond. Resumes after signals until the whole duration has passed.
void wait(double seconds);

// The current directory, or an empty text when it cannot be read.
std::string get_current_dir();
bool set_current_dir(const char* path);

// With a null value the variable is removed. False when the call failed.
bool set_env(const char* name, const char* value);

// 0 when the variable is not defined, -1 when its value is empty, the needed
// size (length + 1) when that exceeds `size`; else copies the value's bytes
// (no terminator) into `buffer` and answers their count.
int get_env(const char* name, char* buffer, int size);

// Time of day in UTC as seconds since midnight, with the microseconds as a
// fraction when `fraction` is set.
double get_time(bool fraction);

// Local offset from UTC in minutes, daylight saving included.
int zone_offset();

// The zone field of a packed date for an offset in minutes: bit 6 the sign,
// bits 2-5 whole hours, bits 0-1 quarter hours.
uint32_t pack_zone(int minutes);

// The current date packed: year << 17 | month << 12 | day << 7 | zone.
// With `utc` the UTC date and zone 0, else the local date and zone.
uint32_t get_date(bool utc);

size_t page_size();

// Anonymous private read-write memory, never executable. Null when the
// system refuses; the memory manager turns that into `no-memory`. With
// `huge_pages`, a mapping of a huge page or more starts on a huge page's
// boundary and asks for huge pages: it faults in 2 MB at a time, so it
// suits memory about to be filled, not memory touched here and there.
void* map_memory(size_t size, bool huge_pages = true);
bool unmap_memory(void* address, size_t size);
// Enlarges a mapping made by map_memory, moving it when it cannot grow where
// it is; the content travels without being copied. Null when the system
// refuses, and the old mapping is then untouched.
void* remap_memory(void* address, size_t old_size, size_t new_size);

// Address space alone: no access and no memory behind it until parts are
// committed. Null when the system refuses. Released with unmap_memory.
void* reserve_memory(size_t size);
// Makes a page-aligned part of a reservation readable and writable; its
// pages read zero until written. False when the system refuses.
bool commit_memory(void* address, size_t size);
// Gives a committed part's pages back to the system and makes it
// inaccessible again.
bool decommit_memory(void* address, size_t size);

// The process's limit on address space in bytes, or 0 when it has none.
uint64_t address_space_limit();

}  // namespace kov::platform
