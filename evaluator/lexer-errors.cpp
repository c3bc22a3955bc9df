// Syntax errors and callback events.
//
// A syntax error carries the line text "(line N)" and an excerpt of the
// input from the error position to the end of its line, the input end or
// the first character starting 30 or more bytes on. In the modes that make
// no values it is not raised: the scan stops quietly with type error!.
//
// Events reach a callback only when one is given and its mask holds them.
// Positions are reported in characters for a string source (through a
// cache of the last conversion, so a traced scan stays linear) and in bytes
// otherwise. A callback that moves its input moves the scan there once the
// current token is done, clamped to the input.
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "evaluator/lexer-state.h"
#include "runtime/error.h"

namespace kov::lexer {

// ---- Positions ----------------------------------------------------------------

uint32_t position_of(LexerState& s, uint32_t byte) {
    if (!s.string_source) return byte;
    if (byte > s.input_end) byte = s.input_end;
    if (byte >= s.cache_byte) s.cache_char += count_code_points(s.text + s.cache_byte, s.text + byte);
    else s.cache_char -= count_code_points(s.text + byte, s.text + s.cache_byte);
    s.cache_byte = byte;
    return s.cache_char;
}

namespace {

uint32_t byte_of_position(LexerState& s, uint32_t position) {
    if (!s.string_source) return position;
    uint32_t byte = 0, chars = 0;
    if (position >= s.cache_char) {
        byte = s.cache_byte;
        chars = s.cache_char;
    }
    while (chars < position && byte < s.input_end) {
        byte++;
        while (byte < s.input_end && (s.text[byte] & 0xC0) == 0x80) byte++;
        chars++;
    }
    return byte;
}

}  // namespace

bool fire_callback(LexerState& s, Event event, int type, const Cell* value, uint32_t start, uint32_t end) {
    EventInfo e{};
    e.event = event;
    e.type = type;
    e.line = s.line;
    e.value = value;
    e.start = position_of(s, start);
    e.end = position_of(s, end);
    bool at_start = event == EV_OPEN || (event == EV_PRESCAN && type <= 0);
    e.input = at_start ? e.start : e.end;
    uint32_t input = e.input;
    bool answer = s.callback->fire(s.callback->context, e, &input);
    if (input != e.input) {
        uint32_t total = position_of(s, s.input_end);
        s.moved_input = byte_of_position(s, input > total ? total : input);
    }
    return answer;
}

// ---- Errors -------------------------------------------------------------------

namespace {

constexpr uint32_t kExcerptBytes = 30;

void make_text(Cell* out, const std::string& utf8) {
    string::make_at(out, uint32_t(utf8.size()), 1);
    string::append_c_bytes(out, utf8.data(), utf8.size());
}

// The excerpt as a string!; bytes that are not UTF-8 show as U+FFFD.
void make_excerpt(Cell* out, const LexerState& s, uint32_t position) {
    const uint8_t* p = s.text + (position < s.input_end ? position : s.input_end);
    const uint8_t* end = s.text + s.input_end;
    const uint8_t* limit = p + kExcerptBytes;
    string::make_at(out, kExcerptBytes, 1);
    SeriesBuffer* b = string::buffer(out);
    while (p < end && p < limit && *p != '\n' && *p != 0) {
        uint32_t cp;
        uint32_t n = decode_utf8(p, end, &cp);
        if (n == 0) {
            cp = 0xFFFD;
            n = 1;
        }
        b = string::append_code_point(b, cp);
        p += n;
    }
}

void make_line_text(Cell* out, uint32_t line) { make_text(out, "(line " + std::to_string(line) + ")"); }

// The line of a byte of the input: 1 and the line feeds before it.
uint32_t line_of(const LexerState& s, uint32_t offset) {
    uint32_t line = 1;
    for (uint32_t i = 0; i < offset && i < s.input_end; i++) line += s.text[i] == '\n';
    return line;
}

uint32_t missing_delimiter(const LexerState& s, int kind) {
    uint8_t b = (kind == ERR_MISSING_AT_END || s.pos >= s.input_end) ? 0 : s.text[s.pos];
    switch (s.pending_type) {
        case TYPE_BLOCK: case TYPE_MAP: return b == ']' ? '[' : ']';
        case TYPE_PAREN: case TYPE_POINT2D: return b == ')' ? '(' : ')';
        default: return 0;
    }
}

}  // namespace

void throw_error(LexerState& s, int64_t position, uint32_t end, int type) {
    if (!s.loading) {
        s.token_type = TYPE_ERROR;
        throw QuietStop{true};
    }
    if (position < 0) {
        int64_t m = innermost_marker(s);
        position = m >= 0 ? marker_opener(cell_at(uint32_t(m))) : 0;
    }
    if (s.callback) {
        int reported = type > 0                 ? type
                       : s.pending_type > 0     ? s.pending_type
                       : s.token_type > 0       ? s.token_type
                       : s.forced_type > 0      ? s.forced_type
                                                : int(TYPE_ERROR);
        if (in_path(s)) close_series(s, 0, 0, -1, true);
        if (!fire_event(s, EV_ERROR, reported, nullptr, uint32_t(position), end)) {
            s.pending_type = 0;
            throw QuietStop{false};
        }
    }
    Cell line, excerpt, what;
    make_line_text(&line, s.line);
    make_excerpt(&excerpt, s, uint32_t(position));
    if (type == ERR_UNEXPECTED_CLOSE || type == ERR_MISSING_AT_END) {
        cell::make(&what, TYPE_CHAR, 0, missing_delimiter(s, type));
        // A block left open names the line it opened at, as well as the end.
        if (int64_t m = innermost_marker(s); m >= 0) {
            uint32_t opened = line_of(s, marker_opener(cell_at(uint32_t(m))));
            if (opened != s.line) {
                make_text(&line, "(line " + std::to_string(s.line) + ", opened at line " + std::to_string(opened) + ")");
            }
        }
    }
    // A delimiter missing for a path is a character that cannot follow it.
    if (is_path_type(uint32_t(s.pending_type))) type = ERR_BAD_CHAR;
    s.pending_type = 0;
    close_all(s);
    switch (type) {
        case ERR_BAD_CHAR: error::fire(err::syntax::bad_char, &line, &excerpt);
        case ERR_MALCONSTRUCT: error::fire(err::syntax::malconstruct, &line, &excerpt);
        case ERR_UNEXPECTED_CLOSE:
        case ERR_MISSING_AT_END: error::fire(err::syntax::missing, &line, &what, &excerpt);
        default:
            datatype::make_at(&what, uint32_t(type));
            error::fire(err::syntax::invalid, &line, &what, &excerpt);
    }
}

void loader_pending(uint32_t type) {
    Cell what;
    datatype::make_at(&what, type);
    error::fire(err::internal::not_done, &what);
}

}  // namespace kov::lexer
