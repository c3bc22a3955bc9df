// Loaders of text tokens: strings (quoted, brace and raw), chars, words in
// their kinds, issues and refinements, and the string-shaped tokens (files,
// urls, tags, emails, refs), which share the string loader.
//
// A string is allocated once, at its final length and unit. An ASCII token
// without a caret is copied as it is; any other, a first pass decodes (the
// escapes too) to count the characters and find the widest code point,
// which gives the unit.
#include <cstring>

#include "datatypes/string.h"
#include "datatypes/url.h"
#include "evaluator/lexer-state.h"
#include "runtime/error.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"

namespace kov::lexer {

namespace {

WordMaker g_word_maker = nullptr;

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool same_name(const uint8_t* text, uint32_t n, const char* name) {
    if (std::strlen(name) != n) return false;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = text[i];
        if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
        if (c != uint8_t(name[i])) return false;
    }
    return true;
}

}  // namespace

void set_word_maker(WordMaker maker) { g_word_maker = maker; }

// ---- Escapes --------------------------------------------------------------------

const uint8_t* decode_escape(const uint8_t* p, const uint8_t* end, int64_t* code_point) {
    *code_point = -1;
    if (p >= end) return p;
    uint8_t c = *p;
    if (c == '(') {
        const uint8_t* text = p + 1;
        const uint8_t* close = text;
        while (close < end && *close != ')') close++;
        if (close >= end) return end;
        uint32_t n = uint32_t(close - text);
        static const struct { const char* name; int value; } kNames[] = {
            {"null", 0}, {"back", 8}, {"tab", 9}, {"line", 10}, {"page", 12}, {"esc", 27}, {"del", 127},
        };
        if (n >= 1 && n <= 2 && hex_value(text[0]) >= 0 && hex_value(text[n - 1]) >= 0) {
            *code_point = n == 1 ? hex_value(text[0]) : hex_value(text[0]) * 16 + hex_value(text[1]);
            return close + 1;
        }
        for (const auto& entry : kNames) {
            if (same_name(text, n, entry.name)) {
                *code_point = entry.value;
                return close + 1;
            }
        }
        if (n == 0 || n > 6) return close + 1;
        int64_t v = 0;
        for (uint32_t i = 0; i < n; i++) {
            int d = hex_value(text[i]);
            if (d < 0) return close + 1;
            v = v * 16 + d;
        }
        if (v <= 0x10FFFF) *code_point = v;
        return close + 1;
    }
    switch (c) {
        case '@': *code_point = 0; return p + 1;
        case '/': *code_point = 10; return p + 1;
        case '-': *code_point = 9; return p + 1;
        case '"': *code_point = 34; return p + 1;
        case '{': *code_point = 123; return p + 1;
        case '}': *code_point = 125; return p + 1;
        case '^': *code_point = 94; return p + 1;
        case '~': *code_point = 127; return p + 1;
        default: break;
    }
    if (c >= 'a' && c <= 'z') {
        *code_point = c - 'a' + 1;
        return p + 1;
    }
    if (c >= 0x41 && c <= 0x5F) {
        *code_point = c - 0x40;
        return p + 1;
    }
    if (c < 0x80) {
        *code_point = c;
        return p + 1;
    }
    // A caret before a multi-byte character escapes the whole character.
    uint32_t cp;
    uint32_t n = decode_utf8(p, end, &cp);
    if (n == 0) return p + 1;
    *code_point = cp;
    return p + n;
}

// ---- Strings ---------------------------------------------------------------------

namespace {

[[noreturn]] void text_error(LexerState& s, uint32_t start, uint32_t end) {
    throw_error(s, start, end, s.forced_type > 0 ? s.forced_type : int(TYPE_STRING));
}

using unicode::store_unit;

// Decodes [p, end) into code points, escapes when asked. With `out` null it
// only counts and finds the widest code point; answers false on bad input.
bool decode_text(const uint8_t* p, const uint8_t* end, bool escapes, uint8_t* out, uint32_t unit,
                 uint32_t* count, uint32_t* widest) {
    uint32_t n = 0, max = 0;
    while (p < end) {
        uint32_t cp = *p;
        if (cp == '^' && escapes) {
            int64_t v;
            p = decode_escape(p + 1, end, &v);
            if (v < 0) return false;
            cp = uint32_t(v);
        } else if (cp < 0x80) {
            p++;
        } else {
            uint32_t len = decode_utf8(p, end, &cp);
            if (len == 0) return false;
            p += len;
        }
        if (out) store_unit(out + size_t(n) * unit, unit, cp);
        if (cp > max) max = cp;
        n++;
    }
    *count = n;
    *widest = max;
    return true;
}

// Eight bytes at a time; the last word overlaps the one before it, and a
// text of four to seven bytes is two overlapping halves.
bool has_high_byte(const uint8_t* p, const uint8_t* end) {
    size_t n = size_t(end - p);
    uint64_t acc = 0;
    if (n >= 8) {
        uint64_t word;
        for (; end - p > 8; p += 8) {
            std::memcpy(&word, p, 8);
            acc |= word;
        }
        std::memcpy(&word, end - 8, 8);
        acc |= word;
    } else if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, end - 4, 4);
        acc = lo | hi;
    } else {
        for (; p < end; p++) acc |= *p;
    }
    return acc & 0x8080808080808080ull;
}

// A new cell at the tail holding a string of `count` units of the width,
// typed as the scan forces; answers its buffer.
SeriesBuffer* new_text(LexerState& s, uint32_t count, uint32_t unit, uint32_t flags) {
    Cell* c = area::alloc(s);
    string::make_at(c, count, unit);
    if (flags & F_BRACE_NEW_LINE) c->header |= kNewLineFlag;
    if (s.forced_type > 0) cell::set_type(c, uint32_t(s.forced_type));
    SeriesBuffer* b = string::buffer(c);
    b->tail = count * unit;
    return b;
}

// make_text of a text with escapes or bytes past ASCII: decoded once to
// count its characters and find the widest, then again into the string.
// Out of line, so that plain ASCII saves no registers for it.
[[gnu::noinline]] void make_decoded_text(LexerState& s, uint32_t at, uint32_t from, uint32_t to, uint32_t flags,
                                         bool escapes, bool load) {
    const uint8_t* text = s.text + from;
    const uint8_t* stop = s.text + to;
    uint32_t count = 0, widest = 0;
    // The widest code point decides: Latin-1 text keeps 1-byte units
    // although its UTF-8 has two-byte sequences, as text converted from
    // UTF-8 anywhere else does.
    if (!decode_text(text, stop, escapes, nullptr, 0, &count, &widest)) text_error(s, at, to);
    if (!load) return;
    uint32_t unit = widest > 0xFFFF ? 4 : widest > 0xFF ? 2 : 1;
    decode_text(text, stop, escapes, new_text(s, count, unit, flags)->data(), unit, &count, &widest);
}

// Checks the text [from, to) and, with load, makes it a string! (or the
// forced type) in a new cell. Errors are reported at `at`: the opening
// delimiter, or the token's start when it has none.
void make_text(LexerState& s, uint32_t at, uint32_t from, uint32_t to, uint32_t flags, bool escapes, bool load) {
    if ((escapes && (flags & F_CARET)) || unit_of_flags(flags) != 1) {
        make_decoded_text(s, at, from, to, flags, escapes, load);
        return;
    }
    // Plain ASCII: a byte at 0x80 or above here is a stray continuation
    // byte. The flags of the runs that read the text saw every byte.
    const uint8_t* text = s.text + from;
    const uint8_t* stop = s.text + to;
    if ((flags & F_HIGH) && has_high_byte(text, stop)) text_error(s, at, to);
    if (!load) return;
    uint32_t count = uint32_t(stop - text);
    std::memcpy(new_text(s, count, 1, flags)->data(), text, count);
}

}  // namespace

// The text runs from after the opening byte at `start` to `end`, the
// closing delimiter; the position moves past it.
void load_string(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    make_text(s, start, start + 1, end, flags, true, load);
    s.pos = end + 1 <= s.input_end ? end + 1 : s.input_end;
}

void scan_string(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    load_string(s, start, end, flags, false);
}

// Raw strings: n percent signs, `{`, the text verbatim, `}` and n percent
// signs. The automaton stops at the first `}` followed by percent signs and
// a delimiter; with fewer signs than opened, the text goes on to the next
// `}` followed by n of them.
void load_raw_string(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    uint32_t n = 0;
    while (text[start + n] == '%') n++;
    uint32_t m = 0;
    while (m < end - start && text[end - 1 - m] == '%') m++;
    if (m > n) throw_error(s, start, end, TYPE_STRING);
    uint32_t close = end - m - 1;  // the closing brace
    uint32_t after = end;
    if (m < n) {
        uint32_t p = end;
        for (;; p++) {
            if (p >= s.input_end || text[p] == 0) throw_error(s, start, end, TYPE_STRING);
            if (text[p] != '}' || s.input_end - p - 1 < n) continue;
            uint32_t k = 0;
            while (k < n && text[p + 1 + k] == '%') k++;
            if (k == n) break;
        }
        for (uint32_t q = end; q < p; q++) s.line += text[q] == '\n';
        close = p;
        after = p + 1 + n;
        flags = 0;
        for (uint32_t q = start; q < close; q++) flags |= kFlagsOf[text[q]];
    }
    if (!load) {
        fire_event(s, EV_OPEN, TYPE_STRING, nullptr, start, start + n);
        fire_event(s, EV_CLOSE, TYPE_STRING, nullptr, start, after);
    }
    // The text lies between the braces.
    int32_t forced = s.forced_type;
    s.forced_type = -1;
    make_text(s, start + n, start + n + 1, close, flags & ~F_CARET, false, load);
    s.forced_type = forced;
    s.pos = after;
}

// ---- Chars -----------------------------------------------------------------------

void load_char(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    if (end - start < 3 || text[start] != '#' || text[start + 1] != '"' || text[start + 2] == '"')
        throw_error(s, start, end, TYPE_CHAR);
    const uint8_t* p = text + start + 2;
    const uint8_t* stop = text + end;
    const uint8_t* after;
    int64_t cp;
    if (*p == '^') {
        if (p + 1 >= stop) throw_error(s, start, end, TYPE_CHAR);
        after = decode_escape(p + 1, stop, &cp);
    } else {
        uint32_t v;
        uint32_t n = decode_utf8(p, stop, &v);
        cp = n ? int64_t(v) : -1;
        after = p + n;
    }
    if (cp < 0 || cp >= 0x110000 || after != stop) throw_error(s, start, end, TYPE_CHAR);
    s.pos = end + 1;
    if (load) new_value(s, TYPE_CHAR)->data2 = uint32_t(cp);
}

// ---- Words -----------------------------------------------------------------------

namespace {

bool valid_utf8(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        if (*p < 0x80) {
            p++;
            continue;
        }
        uint32_t cp;
        uint32_t n = decode_utf8(p, end, &cp);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// Makes the word of the kind from its spelling.
// The maker writes into the new cell itself (it may allocate, which never
// moves the work area); the cell keeps its token's new-line flag. A maker
// that raises (out of memory) takes the cell back, so the values kept
// before the error are the ones made before the word.
void make_word(LexerState& s, const uint8_t* name, uint32_t length, uint32_t kind) {
    if (!g_word_maker) loader_pending(kind);
    Cell* c = area::alloc(s);
    uint32_t new_line = c->header & kNewLineFlag;
    try {
        g_word_maker(c, name, length, kind);
    } catch (...) {
        s.tail--;
        throw;
    }
    c->header = (c->header & ~kNewLineFlag) | new_line;
}

}  // namespace

// Decides the kind of a word token from its colons and apostrophe. A word
// ends at its first Unicode space; the next token starts there.
void scan_word(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool) {
    const uint8_t* text = s.text;
    if (flags & F_UTF8_2_3) {
        for (uint32_t p = start; p < end; p++) {
            if (text[p] >= 0xC2 && unicode_space_at(text + p, text + end)) {
                end = p;
                break;
            }
        }
        s.token_end = s.pos = end;
        if (end == start) throw_error(s, in_path(s) ? kNoPosition : int64_t(start), end,
                                      in_path(s) ? int(TYPE_PATH) : int(TYPE_WORD));
    }
    // The run's flags cover every byte of the token: without a high byte
    // it is ASCII, valid as it stands.
    if ((flags & F_HIGH) && !valid_utf8(text + start, text + end)) throw_error(s, start, end, TYPE_WORD);
    uint32_t kind = TYPE_WORD;
    if (flags & F_COLON) {
        bool leading = text[start] == ':';
        bool trailing = end - start > 1 && text[end - 1] == ':';
        bool after = end < s.input_end && text[end] == ':';
        if (leading && !trailing) {
            kind = TYPE_GET_WORD;
        } else if (trailing && !leading) {
            kind = TYPE_SET_WORD;
        } else if (!leading && !trailing && after && in_path(s)) {
            // The path rule makes a set-path of it when the path ends there.
            uint8_t next = end + 1 < s.input_end ? text[end + 1] : 0;
            if (next == '/') throw_error(s, kNoPosition, end + 1, TYPE_PATH);
            if (!path_terminator(next)) throw_error(s, start, end, TYPE_WORD);
        } else {
            throw_error(s, start, end, TYPE_WORD);
        }
    }
    if (text[start] == '\'') {
        if (kind == TYPE_SET_WORD) throw_error(s, start, end, TYPE_LIT_WORD);
        kind = TYPE_LIT_WORD;
    }
    s.token_type = int32_t(kind);
}

// The scanner decided the kind (or a loader forced it); the spelling drops
// the prefix and the set-word's colon.
void load_word(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    uint32_t kind = s.forced_type > 0 ? uint32_t(s.forced_type) : uint32_t(s.token_type);
    const uint8_t* text = s.text;
    switch (kind) {
        case TYPE_GET_WORD: case TYPE_LIT_WORD: case TYPE_REFINEMENT: case TYPE_ISSUE: start++; break;
        case TYPE_SET_WORD: end--; break;
        default: break;
    }
    if (end <= start) throw_error(s, start, end, int(kind));
    s.pos = s.token_end;
    if (load) make_word(s, text + start, end - start, kind);
}

// A word token of a plain load, scanned and loaded in one call. A plain
// word (ASCII, no colon, no apostrophe: scan_word would decide TYPE_WORD
// and load_word would keep the whole token) goes straight to its cell.
void load_plain_word(LexerState& s, uint32_t start, uint32_t end, uint32_t flags) {
    const uint8_t* text = s.text;
    if (!(flags & (F_UTF8_2_3 | F_HIGH)) && text[start] != '\'' && s.forced_type <= 0 && end > start) {
        if (!(flags & F_COLON)) {
            s.token_type = TYPE_WORD;
            s.pos = s.token_end;
            make_word(s, text + start, end - start, TYPE_WORD);
            return;
        }
        // A colon inside a word token stands first or last (one in the
        // middle makes a url), and the byte that ended the run may be one:
        // a last colon after a first byte that is none makes a set-word.
        if (end - start > 1 && text[end - 1] == ':' && text[start] != ':') {
            s.token_type = TYPE_SET_WORD;
            s.pos = s.token_end;
            make_word(s, text + start, end - start - 1, TYPE_SET_WORD);
            return;
        }
    }
    scan_word(s, start, end, flags, false);
    load_word(s, start, s.token_end, flags, true);
}

void scan_issue(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool) {
    if (end - start < 2 || s.text[start] != '#') throw_error(s, start, end, TYPE_ISSUE);
    if ((flags & F_HIGH) && !valid_utf8(s.text + start, s.text + end)) throw_error(s, start, end, TYPE_ISSUE);
    s.token_type = TYPE_ISSUE;
}

void load_refinement(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    uint32_t n = end - start;
    uint32_t kind;
    if (n == 1 && text[start] == '/') kind = TYPE_WORD;
    else if (n == 2 && text[start] == '\'') kind = TYPE_LIT_WORD;
    else if (n == 2 && text[start] == ':') kind = TYPE_GET_WORD;
    else if (n == 2 && text[end - 1] == ':') kind = TYPE_SET_WORD;
    else if (text[start] != '/') throw_error(s, start, end, TYPE_REFINEMENT);
    else kind = TYPE_REFINEMENT;
    if (!valid_utf8(text + start, text + end)) throw_error(s, start, end, TYPE_REFINEMENT);
    s.token_type = int32_t(kind);
    s.pos = end;
    if (!load) return;
    s.forced_type = int32_t(kind);
    load_word(s, start, end, 0, true);
}

// ---- String-shaped tokens ------------------------------------------------------------

namespace {

// The text [from, to) of a string-shaped token as a value of the type. Caret
// escapes are not read (a caret is a character there); with `percent`, the
// value holds the text with its %XX escapes decoded. Escapes that decode to
// malformed UTF-8 make the token invalid.
void load_typed_text(LexerState& s, uint32_t type, uint32_t at, uint32_t from, uint32_t to, uint32_t flags,
                     bool percent, bool load) {
    int32_t forced = s.forced_type;
    s.forced_type = int32_t(type);
    percent = percent && std::memchr(s.text + from, '%', to - from);
    make_text(s, at, from, to, flags, false, load && !percent);
    s.forced_type = forced;
    // Decoding is also the check of the escapes, so it runs in every mode.
    if (!percent) return;
    Cell made;
    string::make_at(&made, to - from, 1);
    try {
        url::decode_percent_bytes(s.text + from, to - from, &made);
    } catch (const Throw& t) {
        if (t.code == THROW_ERROR && t.error == err::access::invalid_utf8) throw_error(s, at, to, int(type));
        throw;
    }
    cell::set_type(&made, type);
    if (load) push_value(s, made);
}

}  // namespace

uint32_t quoted_file_close(const LexerState& s, uint32_t opener, uint32_t quote) {
    const uint8_t* text = s.text;
    for (uint32_t p = quote; p < s.input_end; p++) {
        uint8_t b = text[p];
        if (b == '\n' || b == 0) break;
        if (b != '"') continue;
        uint32_t carets = 0;
        while (p - carets - 1 > opener && text[p - carets - 1] == '^') carets++;
        if (carets % 2 == 0) return p;
    }
    return s.input_end;
}

// %name (percent escapes decoded) or %"name" (caret escapes read, the
// closing quote consumed).
void load_file(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    if (end - start >= 2 && s.text[start + 1] == '"') {
        uint32_t close = quoted_file_close(s, start + 1, end);
        if (close >= s.input_end) throw_error(s, start, close, TYPE_FILE);
        if (close != end) {
            // The name went on past an escaped quote: its flags too.
            for (uint32_t p = end; p < close; p++) flags |= kFlagsOf[s.text[p]];
            s.token_end = close;
        }
        int32_t forced = s.forced_type;
        s.forced_type = TYPE_FILE;
        make_text(s, start, start + 2, close, flags, true, load);
        s.forced_type = forced;
        s.pos = close + 1;
        return;
    }
    s.pos = end;
    load_typed_text(s, TYPE_FILE, start, start + 1, end, flags, true, load);
}

void load_url(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    if (s.text[start] == ':') throw_error(s, start, end, TYPE_GET_WORD);
    if (s.text[start] == '\'') throw_error(s, start, end, TYPE_LIT_WORD);
    s.pos = end;
    load_typed_text(s, TYPE_URL, start, start, end, flags, true, load);
}

// The text between the angle brackets; the position moves past `>`.
void load_tag(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    if (s.text[start] != '<') throw_error(s, start, end, TYPE_TAG);
    s.pos = end < s.input_end ? end + 1 : end;
    load_typed_text(s, TYPE_TAG, start, start + 1, end, flags, false, load);
}

void load_email_or_ref(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    s.pos = end;
    if (s.token_type == TYPE_REF) load_typed_text(s, TYPE_REF, start, start + 1, end, flags, false, load);
    else load_typed_text(s, TYPE_EMAIL, start, start, end, flags, false, load);
}

void load_word_item(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    if ((flags & F_HIGH) && !valid_utf8(s.text + start, s.text + end)) throw_error(s, start, end, TYPE_WORD);
    if (!fire_event(s, EV_SCAN, TYPE_WORD, nullptr, start, end) || !load) return;
    uint32_t before = s.tail;
    make_word(s, s.text + start, end - start, TYPE_WORD);
    if (s.callback) {
        Cell value = *cell_at(before);
        if (!fire_event(s, EV_LOAD, TYPE_WORD, &value, start, end)) s.tail = before;
    }
}

}  // namespace kov::lexer
