// The routines: small pieces of native code the library binds to global
// words at boot as routine! values (`make routine!`, see native-table.h),
// for what no native offers: leaving the process with a status, setting
// a word or a series slot without telling its owner, the shift operators'
// sources, the current folder, OS information, tuples, UTF-8 counting,
// views of the stacks for the debugging tools, the tracing flag, the
// clipboard and a raw write to standard output; then the type predicates
// and a few entries the system object's functions call.
//
// Each has a fixed slot in the routine table, named here; the library's
// declarations name the slot by its number. The evaluator fills the slots
// whose entries need nothing above it (`init`, with the natives); the
// file, platform and clipboard services fill theirs at their own start-up
// step (io/routine-services.h).
//
// No entry allocates unless its result is a new value (a folder name, a
// tuple is no allocation), and none evaluates code but the terminal's
// line reader, which runs the completion function it is given when Tab is
// pressed.
#pragma once

#include <cstdint>

namespace kov::routines {

enum Slot : uint32_t {
    // The routines bound by the routines module, in its order.
    SLOT_QUIT_RETURN = 1,
    SLOT_SET_QUIET,
    SLOT_SET_SLOT_QUIET,
    SLOT_SHIFT_RIGHT,
    SLOT_SHIFT_LEFT,
    SLOT_SHIFT_LOGICAL,
    SLOT_LAST_LF_Q,
    SLOT_GET_CURRENT_DIR,
    SLOT_SET_CURRENT_DIR,
    SLOT_CREATE_DIR,
    SLOT_EXISTS_Q,
    SLOT_OS_INFO,
    SLOT_AS_COLOR,
    SLOT_AS_IPV4,
    SLOT_AS_RGBA,
    SLOT_COUNT_CHARS,
    SLOT_STACK_SIZE_Q,
    SLOT_PICK_STACK,
    SLOT_FRAME_INDEX_Q,
    SLOT_COLLECT_CALLS,
    SLOT_TRACING_Q,
    SLOT_READ_CLIPBOARD,
    SLOT_WRITE_CLIPBOARD,
    SLOT_WRITE_STDOUT,
    // The 48 single-type predicates, then the 14 typeset predicates, in
    // the order the library binds them (kPredicates in routines.cpp).
    SLOT_FIRST_PREDICATE = 25,
    SLOT_LAST_PREDICATE = 86,
    // Entries no global word names: the system object's functions call
    // them through routines of their own.
    SLOT_INTERPRETED_Q = 87,   // the caller's frame test
    SLOT_GC_ACTIVE_Q = 88,     // the collector is switched on
    SLOT_GC_SERIES_CYCLES = 89,  // collections run so far
    SLOT_GC_NODES_CYCLES = 90,   // node-frame compactions: never done, 0
    SLOT_FLOAT_PRETTY = 91,      // float formatting's pretty-print flag
    SLOT_FLOAT_FULL = 92,        // the float flag nothing reads
    // The console engine's empty `init`, and the terminal stand-in's
    // entries (boot/terminal.h fills them).
    SLOT_CONSOLE_INIT = 93,
    SLOT_TERM_READ_LINE = 94,    // question, hide?, history, completion -> the line, none at end, false on Ctrl-C
    SLOT_TERM_REPORT = 95,       // a failure text to descriptor 2
    SLOT_TERM_SIZE = 96,         // columns x rows of the terminal
    // The codec objects' routines (io/codec-routines.cpp): an encode and a
    // decode per image format, by format code (0 BMP, 1 PNG, 2 GIF,
    // 3 JPEG, 4 TIFF), then the Kovbin codec's pair and the JSON
    // decoder's unescape.
    SLOT_IMAGE_ENCODE = 97,      // 97-101
    SLOT_IMAGE_DECODE = 102,     // 102-106
    SLOT_KOVBIN_ENCODE = 107,    // encode*
    SLOT_KOVBIN_DECODE = 108,
    SLOT_JSON_UNESCAPE = 109,
    // Reached only by do-file and the download cache (io/routine-services).
    SLOT_READ_CODE = 110,    // a URL fetched as code: https only, redirects too
    SLOT_CACHE_FOLDER = 111, // makes a cache folder private, or refuses it
    SLOT_CACHE_WRITE = 112,  // writes a cache entry whole or not at all
    // The tools module's `trace` switch: pauses or resumes the events of
    // the trace run in progress (reached through an object of its own).
    SLOT_TRACE_SWITCH = 113,
    // The view layer's routines over event values (backend/send-event.h),
    // filled with the event datatype at start-up step 13. Slots 117-119
    // stay free for the view layer.
    SLOT_EVENT_Q = 114,
    SLOT_SEND_EVENT_OS = 115,
    SLOT_FIND_FLAG_Q = 116,
    // The terminal stand-in's line editor and its saved history
    // (boot/terminal.h); 150-152 and 156 are the GUI console's. Both
    // consoles' saved files (the terminal's history, the window console's
    // configuration) are read, locked and written through 154, 155, 157
    // and 158.
    SLOT_TERM_EDITING_Q = 153,    // lines are edited on this terminal
    SLOT_TERM_HISTORY_LOCK = 154, // the history file's folder made private, its lock taken
    SLOT_TERM_HISTORY_WRITE = 155,  // the history file written whole, the lock let go
    SLOT_TERM_SAVED_READ = 157,   // a saved file's bytes, none when absent, false when it cannot be read
    SLOT_TERM_HISTORY_UNLOCK = 158, // the lock let go without writing
    // Whether a script file's bytes are its text as they stand, so that
    // do-file and the console load them without a string between.
    SLOT_TEXT_AS_IS_Q = 159,
};

// Fills the slots of the evaluator's own entries.
void init();

}  // namespace kov::routines
