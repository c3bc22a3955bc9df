// The lexer: source text becomes values.
//
// Two entry points read text: `scan` takes UTF-8 bytes, `scan_string` a
// string! value (converted once to UTF-8). Both run the token automaton of
// lexer-tables.h over the input; each token's scanner checks it and its
// loader makes its value in a work area shared by all running scans, and
// values are copied into their block only when the block closes, so no
// series grows item by item.
//
// Modes: `load` false is the prescan mode (tokens are delimited and only the
// structural ones handled, no value is made); `values` false is the scan
// mode (tokens are checked, values are not kept); with both true values are
// loaded. `one` stops after the first complete value at the top level;
// `block` then stores it inside a block. In prescan and scan modes a syntax
// error stops the scan quietly and the result type is error!; when values
// are loaded it raises a syntax error (category syntax: invalid, missing,
// malconstruct, bad-char with the line text and an excerpt), after storing
// the values read before it.
//
// Scans nest: a callback may run the lexer again. Every scan lives in a
// record linked into a list of active scans for the collector, owns the
// work-area cells above its base, and refers to the work area and to its
// input by indices and offsets only, so growth of the area moves nothing a
// scan holds. No raw pointer into the work area survives a callback.
//
// The architecture chapter: docs/architecture/lexer-and-parse.md
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::lexer {

// Events a callback can receive, as bits of its mask.
enum Event : uint32_t {
    EV_PRESCAN = 1, EV_SCAN = 2, EV_LOAD = 4, EV_OPEN = 8, EV_CLOSE = 16, EV_ERROR = 32,
};
constexpr uint32_t kAllEvents = 63;

// One event as the callback sees it. Positions are offsets from the input
// start: bytes for a byte source, characters for a string! source.
struct EventInfo {
    Event event;
    // > 0 a datatype id; 0 none; < 0 a token without a datatype, as minus
    // its index in the list of exit states (1 end of input, 12 comment...).
    int type;
    uint32_t input;      // where the callback's `input` argument points
    uint32_t line;       // the scan's current line
    const Cell* value;   // the value of a `load` event, else null
    uint32_t start;      // the token's range, for every other event
    uint32_t end;
};

// A callback: answers each event in its mask (an event outside it counts
// as answered true). It may move the scan by writing a new offset into
// `input` (clamped to the scanned range).
struct Callback {
    uint32_t mask = kAllEvents;
    bool (*fire)(void* context, const EventInfo& event, uint32_t* input) = nullptr;
    void* context = nullptr;
    Cell function{};  // the language value behind it, kept for the collector
};

// Scan results are the type of the last token: a datatype id, 0 when it had
// none, TYPE_ERROR after a quiet stop.
int scan(Cell* destination, const uint8_t* text, uint32_t length, bool one, bool load, bool values,
         bool block, uint32_t* consumed, const Callback* callback, const Cell* source, Cell* target);

// `length` in characters, or -1 for everything to the tail (a longer length
// is cut to the tail). `consumed` counts characters.
int scan_string(Cell* destination, const Cell* string, int64_t length, bool one, bool load, bool values,
                bool block, uint32_t* consumed, const Callback* callback, Cell* target);

// Text-to-number conversions for `to` and `make`: characters of the given
// unit (1, 2 or 4 bytes). They never raise: `error` is 0, -1 (invalid
// text) or -2 (overflow).
int32_t scan_integer(const uint8_t* text, uint32_t count, uint32_t unit, int* error);
double scan_float(const uint8_t* text, uint32_t count, uint32_t unit, int* error);
// Money text: an optional sign, an optional three-letter currency followed
// by "$", an optional "$", then digits with single apostrophes between them
// and at most one full stop. The value goes to `destination` only when
// `error` is 0; anything else, an unknown currency included, gives -1.
void scan_money(const uint8_t* text, uint32_t count, uint32_t unit, int* error, Cell* destination);

// True for a well-formed decimal float text of at most 312 bytes.
bool float_syntax(const uint8_t* start, const uint8_t* end);

// Words are made through this hook, which the word datatype installs: it
// gets the UTF-8 spelling (prefix and suffix removed) and the word kind
// (word!, set-word!, get-word!, lit-word!, refinement!, issue!). Without
// one, loading a word raises internal `not-done` naming its kind.
using WordMaker = void (*)(Cell* out, const uint8_t* name, uint32_t length, uint32_t kind);
void set_word_maker(WordMaker maker);

// Start-up and shut-down: the work area and the shared UTF-8 buffer.
void init();
void free_all();

// For the collector: every active scan's cells, destination, target,
// source and callback value.
void mark_buffers(void (*mark)(Cell* cell));

// Introspection for tests and benchmarks.
uint32_t work_area_capacity();
uint32_t active_scans();

}  // namespace kov::lexer
