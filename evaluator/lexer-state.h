// The lexer's internals, shared by the scanning loop and the loaders.
//
// A `LexerState` is the record of one running scan. It lives on the stack of
// `lexer::scan` and is linked into the list of active scans. It holds its
// part of the work area as cell indices (base, head, tail) and its input as
// offsets from `text`, so that the work area may grow (and move) under any
// callback without leaving anything stale. `text` itself never moves during
// a scan: it is the caller's bytes, a private copy when a callback could
// change them, or the lexer's UTF-8 buffer.
//
// The work area holds, from a scan's base up to its tail, finished values
// and open-series markers. A marker (type TYPE_MARKER, never produced as a
// value) stands for an unclosed block, paren, map, path or point:
//   word 1: how many items its parent level held when it opened,
//   word 2: the series type in the low 16 bits, commas seen (points) above,
//   word 3: the byte offset of the opening delimiter.
// The items of the innermost open series are the cells from `head` to
// `tail`; its marker, when there is one, is the cell just below `head`.
//
// A token ends in one of two ways: normally, or by a stop. A syntax error
// raised while values are loaded is a language error (`kov::Throw`); in the
// modes that make no values, or when a callback drops an error, the token
// is abandoned through the internal `QuietStop`, which never leaves the
// lexer.
#pragma once

#include <cstdint>

#include "evaluator/lexer-tables.h"
#include "evaluator/lexer.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::lexer {

constexpr uint32_t TYPE_MARKER = TYPE_TRIPLE;  // a type the lexer never produces

struct QuietStop {
    bool end_scan;  // the scan ends; else only the token is abandoned
};

struct LexerState {
    LexerState* next;
    LexerState* prev;

    // Work area, as cell indices.
    uint32_t base;  // first cell of this scan
    uint32_t head;  // first item of the innermost open series
    uint32_t tail;  // next free cell

    // Input, as byte offsets from `text`.
    const uint8_t* text;
    uint32_t input_end;
    uint32_t pos;        // current position
    uint32_t token_start;
    uint32_t token_end;  // the byte that ended the token

    uint32_t line;          // from 1
    bool new_line;          // the current token run skipped a line feed before its token
    int32_t forced_type;    // -1 or the type a shared loader must give its value
    int32_t token_type;     // of the current token; handlers may change it
    uint8_t token_state;
    uint8_t initial;        // state of the next run: 0, 4 (brace string), 35 (point), 59 (path item)
    uint8_t prev_state;     // last scanning state of the run
    int32_t pending_type;   // series type of a missing-delimiter error in progress, else 0
    int32_t last_type;

    // Brace strings.
    int64_t brace_start;  // offset of the opening brace, -1 outside
    uint32_t brace_depth;
    uint32_t brace_flags;
    bool point_new_line;  // the new-line state of the run before a point's paren

    // Modes.
    bool load;      // structural handlers only when false
    bool loading;   // values are made and kept: load and values
    bool one;
    bool prescan_only;

    // Callback and source.
    const Callback* callback;
    uint32_t mask;
    const Cell* source;
    bool string_source;  // positions reported in characters
    uint32_t cache_byte;  // last byte offset converted to characters
    uint32_t cache_char;

    int64_t moved_input;  // where a callback moved the input (bytes), -1 when it did not
    bool missing_at_end;  // reporting an open series at the end: nothing is stored

    Cell* destination;
    Cell* target;
};

// A byte offset as the callback sees positions: characters for a string
// source, else bytes.
uint32_t position_of(LexerState& s, uint32_t byte);

// ---- Work area ----------------------------------------------------------------

namespace area {
namespace detail {
// The area's cells and their count, mirrored from its buffer (the scanner
// owns them; read here so that a cell's allocation is a few instructions).
extern Cell* g_cells;
extern uint32_t g_capacity;
// Grows the area to hold at least `needed` cells; the cells may move.
void grow(uint64_t needed);
}  // namespace detail

// The current cells; valid until the next allocation in the area.
inline Cell* cells() { return detail::g_cells; }
// A new cell at the scan's tail, preset to unset! (new-line flag when the
// current token followed a line feed). May move the area.
inline Cell* alloc(LexerState& s) {
    if (s.tail >= detail::g_capacity) [[unlikely]] detail::grow(uint64_t(s.tail) + 1);
    Cell* c = &detail::g_cells[s.tail++];
    cell::make(c, s.new_line ? TYPE_UNSET | kNewLineFlag : TYPE_UNSET);
    return c;
}
// The cells [first, tail) as a new block series (the caller then gives up
// those cells). When they are many and few cells lie below them, the area's
// memory itself becomes the series and a fresh area takes the cells below
// `first`; otherwise they are copied. Either way the area may move.
Node take_cells(uint32_t first, uint32_t tail);
}  // namespace area

inline Cell* cell_at(uint32_t index) { return area::cells() + index; }

// A new value cell at the tail with its type set (the new-line flag kept).
inline Cell* new_value(LexerState& s, uint32_t type) {
    Cell* c = area::alloc(s);
    c->header = (c->header & kNewLineFlag) | type;
    return c;
}

// Copies a value made outside the work area into a new cell at the tail;
// the cell keeps the new-line flag of its token, whatever the value's header.
inline Cell* push_value(LexerState& s, const Cell& value) {
    Cell* c = area::alloc(s);
    uint32_t new_line = c->header & kNewLineFlag;
    *c = value;
    c->header = (c->header & ~kNewLineFlag) | new_line;
    return c;
}

inline bool is_marker(const Cell* c) { return cell::type(c) == TYPE_MARKER; }
inline uint32_t marker_type(const Cell* c) { return c->data2 & 0xFFFF; }
// The items its parent level held when the marker's series opened.
inline uint32_t marker_parent_items(const Cell* c) { return c->data1; }
// The byte offset of the marker's opening delimiter.
inline uint32_t marker_opener(const Cell* c) { return c->data3; }
// The commas seen in a point opened by a paren.
inline uint32_t marker_commas(const Cell* c) { return c->data2 >> 16; }

// The innermost open series' marker index, or -1 at the top level.
inline int64_t innermost_marker(const LexerState& s) { return s.head > s.base ? int64_t(s.head) - 1 : -1; }
inline uint32_t innermost_type(const LexerState& s) {
    int64_t m = innermost_marker(s);
    return m < 0 ? 0 : marker_type(cell_at(uint32_t(m)));
}
inline bool is_path_type(uint32_t t) { return t >= TYPE_PATH && t <= TYPE_GET_PATH; }
inline bool in_path(const LexerState& s) { return is_path_type(innermost_type(s)); }

// ---- Errors -------------------------------------------------------------------

// Error kinds besides `invalid` (which names a datatype id).
enum ErrorKind : int {
    ERR_BAD_CHAR = -1,
    ERR_MALCONSTRUCT = -2,
    ERR_UNEXPECTED_CLOSE = -3,
    ERR_MISSING_AT_END = -4,
};
constexpr int64_t kNoPosition = -1;

// Reports a syntax error at the position (kNoPosition: the innermost
// opener). Raises a language error, or stops the token quietly.
[[noreturn]] void throw_error(LexerState& s, int64_t position, uint32_t end, int type);

// Raises internal `not-done` naming the word kind when no word maker is installed.
[[noreturn]] void loader_pending(uint32_t type);

// Fires an event when a callback is present and wants it; answers true
// otherwise. The range is in byte offsets. Inline, since most scans have
// no callback; the call itself is out of line.
bool fire_callback(LexerState& s, Event event, int type, const Cell* value, uint32_t start, uint32_t end);
inline bool fire_event(LexerState& s, Event event, int type, const Cell* value, uint32_t start, uint32_t end) {
    if (!s.callback || !(s.mask & event)) [[likely]] return true;
    return fire_callback(s, event, type, value, start, end);
}

// ---- Series -------------------------------------------------------------------

bool open_series(LexerState& s, uint32_t type, uint32_t opener_start, uint32_t opener_end);
uint32_t close_series(LexerState& s, uint32_t start, uint32_t end, int type, bool quiet);

// From the innermost level out: blocks and parens close with their items,
// maps, paths and points are dropped, so only finished values remain.
void close_all(LexerState& s);

// After an item inside a path: a slash goes on to the next item, a path
// terminator ends the path (a colon makes it a set-path).
void path_rule(LexerState& s);

// Whether the bytes after a paren make it a point literal.
bool point_ahead(const LexerState& s, uint32_t after_paren);

// ---- Handlers -----------------------------------------------------------------

// A scanner or loader: (state, token start, token end, flags, load?).
using Handler = void (*)(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);

struct HandlerPair {
    Handler scanner;
    Handler loader;
};

// By token state - 66: the one list of the 36 token states' handlers.
extern const HandlerPair kHandlers[kTokenStates];

// Structural scanners (token states 66-78).
void scan_end(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_error(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_block_open(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_block_close(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_paren_open(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_paren_close(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_brace_open(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_brace_close(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_map_open(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_path_open(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_construct(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_comment(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_comma(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);

// Scanners and loaders of the value tokens (79-101).
void scan_string(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_raw_string(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_char(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void scan_word(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_word(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
// scan_word then load_word, for the plain load's token loop.
void load_plain_word(LexerState& s, uint32_t start, uint32_t end, uint32_t flags);
void scan_issue(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_refinement(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_file(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_url(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_tag(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_email_or_ref(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_integer(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_hex_integer(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_float(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_percent(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_special_float(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_time(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_pair(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_tuple(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_point(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_binary(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_date(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
void load_money(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);

// A quoted file's run stops at its first double quote; one escaped by a
// caret does not close the name. Answers the closing quote's position from
// `quote` on (the opening one at `opener`), or the input end when the line
// or the input ends first.
uint32_t quoted_file_close(const LexerState& s, uint32_t opener, uint32_t quote);

// Loaders the structural handlers call directly.
void load_string(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);
// The first word of a path; the flags of its run tell whether it is ASCII.
void load_word_item(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load);

// Decodes one checked UTF-8 sequence at p (before end): answers its length
// and the code point, or 0 when the sequence is malformed or cut short.
uint32_t decode_utf8(const uint8_t* p, const uint8_t* end, uint32_t* code_point);

// Code points in [start, end) of valid UTF-8 (the bytes that are not
// continuation bytes). Its two paths, chosen at compile time, are in
// `detail` for the test that they agree.
uint32_t count_code_points(const uint8_t* start, const uint8_t* end);
namespace detail {
uint32_t count_code_points_words(const uint8_t* start, const uint8_t* end);
#if defined(__SSE2__)
uint32_t count_code_points_vector(const uint8_t* start, const uint8_t* end);
#endif
}  // namespace detail

// The caret escape after a caret at p: answers the position after it and
// the code point, or -1 when the escape is invalid.
const uint8_t* decode_escape(const uint8_t* p, const uint8_t* end, int64_t* code_point);

// Number texts shared by the numeric loaders. `read_int32` reads an optional
// sign and decimal digits with single apostrophes between them: 0, -1 for
// malformed text (empty, doubled apostrophes, another byte), -2 when the
// value has more than 10 digits or leaves the 32 bits.
int read_int32(const uint8_t* p, const uint8_t* end, int32_t* out);
// A decimal float text of the lexer's syntax, converted correctly rounded.
bool decimal_float(const uint8_t* p, const uint8_t* end, double* out);
// The 1.#NaN and 1.#INF forms with an optional sign, the name in any case.
bool special_float(const uint8_t* p, const uint8_t* end, double* out);

// When [p, end) starts with one of the Unicode spaces that separate words,
// answers its length; else 0.
uint32_t unicode_space_at(const uint8_t* p, const uint8_t* end);

}  // namespace kov::lexer
