// The lexer's automaton tables.
//
// Source text is cut into tokens by a table-driven automaton. Every byte
// maps to one of 40 character classes and to a set of flag bits. States
// 0-64 are scanning states: each has a row giving the next state for every
// class. States 66-101 are token states: reaching one ends the token, and
// the byte that led there is not part of it. Only state 0 skips: a
// transition into state 0 moves the token start one byte on, so blanks and
// line feeds before a token are not part of it (no other row leads to 0).
//
// The rows are written below in their own notation: a default ("others",
// which covers every class not listed, end included), then groups of class
// names followed by the next state. They are expanded at compile time into
// the 65 x 40 class table, and from it and the class table into a 65 x 256
// byte table, so the scanning loop costs one lookup and one flag OR per
// byte. A malformed row does not compile.
//
// Everything here is constant data; nothing is built at run time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/cell.h"

namespace kov::lexer {

// ---- Character classes ---------------------------------------------------

enum CharClass : uint8_t {
    C_BLANK, C_LF, C_DIGIT, C_ZERO, C_LBRACKET, C_RBRACKET, C_LPAREN, C_RPAREN,
    C_LBRACE, C_RBRACE, C_DQUOTE, C_HASH, C_QUOTE, C_COLON, C_X, C_T, C_H, C_E_LOW,
    C_E_UP, C_HEXLOW, C_HEXUP, C_SLASH, C_BACKSLASH, C_LESS, C_GREATER, C_EQUAL,
    C_PERCENT, C_COMMA, C_SEMICOLON, C_AT, C_DOT, C_DOLLAR, C_PLUS, C_MINUS,
    C_CARET, C_CTL, C_CONT, C_OTHER, C_BAD, C_END,
};
constexpr int kClassCount = 40;

// The class names of the row notation, by class number.
inline constexpr std::string_view kClassNames[kClassCount] = {
    "blank", "LF", "digit", "zero", "[", "]", "(", ")", "{", "}", "dquote", "#", "quote", ":",
    "x", "T", "h", "e", "E", "hexlow", "hexup", "/", "backslash", "<", ">", "=", "%", "comma",
    ";", "at", "dot", "$", "plus", "minus", "^", "ctl", "cont", "other", "bad", "end",
};

constexpr CharClass class_of_byte(unsigned b) {
    switch (b) {
        case 0: return C_END;
        case 9: case 13: case ' ': return C_BLANK;
        case 10: return C_LF;
        case '0': return C_ZERO;
        case '[': return C_LBRACKET;
        case ']': return C_RBRACKET;
        case '(': return C_LPAREN;
        case ')': return C_RPAREN;
        case '{': return C_LBRACE;
        case '}': return C_RBRACE;
        case '"': return C_DQUOTE;
        case '#': return C_HASH;
        case '\'': return C_QUOTE;
        case ':': return C_COLON;
        case 'x': case 'X': return C_X;
        case 'T': return C_T;
        case 'h': return C_H;
        case 'e': return C_E_LOW;
        case 'E': return C_E_UP;
        case 'a': case 'b': case 'c': case 'd': case 'f': return C_HEXLOW;
        case 'A': case 'B': case 'C': case 'D': case 'F': return C_HEXUP;
        case '/': return C_SLASH;
        case '\\': return C_BACKSLASH;
        case '<': return C_LESS;
        case '>': return C_GREATER;
        case '=': return C_EQUAL;
        case '%': return C_PERCENT;
        case ',': return C_COMMA;
        case ';': return C_SEMICOLON;
        case '@': return C_AT;
        case '.': return C_DOT;
        case '$': return C_DOLLAR;
        case '+': return C_PLUS;
        case '-': return C_MINUS;
        case '^': return C_CARET;
        default: break;
    }
    if (b >= '1' && b <= '9') return C_DIGIT;
    if (b < 32) return C_CTL;
    if (b == 127 || (b >= 0x80 && b <= 0xBF)) return C_CONT;
    if (b == 0xC0 || b == 0xC1 || b >= 0xF8) return C_BAD;
    return C_OTHER;  // the remaining ASCII and the UTF-8 lead bytes 0xC2-0xF7
}

// ---- Token flags -----------------------------------------------------------

// Flags of the bytes a token run consumes (and of the byte that stopped it),
// OR-ed into the token's flag word so handlers need not rescan.
enum TokenFlag : uint32_t {
    F_HIGH = 0x00008000,            // a byte at 0x80 or above: without it the token is ASCII
    F_LINE_FEED = 0x00010000,       // the run's lines are counted only when it met one
    F_BRACE_NEW_LINE = 0x00020000,  // not a byte flag: a line feed preceded an opening brace
    F_PERCENT  = 0x00040000,
    F_GREATER  = 0x00080000,
    F_LESS     = 0x00100000,
    F_SIGN     = 0x00200000,
    F_NUL      = 0x00400000,
    F_HASH     = 0x00800000,
    F_EXPONENT = 0x01000000,
    F_QUOTE    = 0x02000000,
    F_COLON    = 0x04000000,
    F_COMMA    = 0x08000000,
    F_DOT      = 0x10000000,
    F_CARET    = 0x20000000,
    F_UTF8_2_3 = 0x40000000,  // lead byte of a 2- or 3-byte sequence
    F_UTF8_4   = 0x80000000,  // lead byte of a 4-byte sequence
};

constexpr uint32_t flags_of_byte(unsigned b) {
    switch (b) {
        case '%': return F_PERCENT;
        case '>': return F_GREATER;
        case '<': return F_LESS;
        case '+': case '-': return F_SIGN;
        case 0: return F_NUL;
        case '#': return F_HASH;
        case 'E': case 'e': return F_EXPONENT;
        case '\'': return F_QUOTE;
        case ':': return F_COLON;
        case ',': return F_COMMA;
        case '.': return F_DOT;
        case '^': return F_CARET;
        case '\n': return F_LINE_FEED;
        default: break;
    }
    if (b >= 0xC2 && b <= 0xEF) return F_UTF8_2_3 | F_HIGH;
    if (b >= 0xF0 && b <= 0xF7) return F_UTF8_4 | F_HIGH;
    return b >= 0x80 ? uint32_t(F_HIGH) : 0u;
}

// The string unit a text with these flags needs: 1, 2 or 4 bytes.
constexpr uint32_t unit_of_flags(uint32_t flags) {
    uint32_t u = 1u << (flags >> 30);
    return u > 4 ? 4 : u;
}

// ---- States -----------------------------------------------------------------

constexpr int kScanStates = 65;   // 0-64
constexpr int kFirstToken = 66;   // 65 is never entered
constexpr int kStateCount = 102;  // 0-101
constexpr int kTokenStates = kStateCount - kFirstToken;

enum State : uint8_t {
    S_START = 0, S_BRACE_BODY = 4, S_POINT_BODY = 35, S_PATH_ITEM = 59,
    T_EOF = 66, T_ERROR, T_BLOCK_OPEN, T_BLOCK_CLOSE, T_PAREN_OPEN, T_PAREN_CLOSE,
    T_BRACE_OPEN, T_BRACE_CLOSE, T_MAP_OPEN, T_PATH_OPEN, T_CONSTRUCT, T_COMMENT, T_COMMA,
    T_STRING, T_WORD, T_ISSUE, T_INTEGER, T_REFINEMENT, T_CHAR, T_FILE, T_BINARY,
    T_PERCENT, T_FLOAT, T_SPECIAL_FLOAT, T_TUPLE, T_DATE, T_PAIR, T_POINT, T_TIME,
    T_MONEY, T_TAG, T_URL, T_EMAIL, T_HEX, T_RAW_STRING, T_REF,
};
static_assert(T_REF == 101);

// The 65 rows, in row notation. Row 63 sends `(` to construction syntax and
// `[` to an error, as row 16 does at a token start.
inline constexpr std::string_view kRows[kScanStates] = {
    /* 0 start of a token */ "others 52; } backslash cont bad 67; blank LF ctl 0; digit zero 23; quote : 51; E hexup 40; plus minus 47; [ 68; ] 69; ( 70; ) 71; { 72; dquote 2; # 16; / 13; < 43; = 58; % 6; comma 78; ; 1; at 57; dot 49; $ 36; end 66",
    /* 1 comment body */ "others 1; LF end 77; bad 67",
    /* 2 quoted string body */ "others 2; LF bad end 67; dquote 79; ^ 3",
    /* 3 after a caret in a quoted string */ "others 2; bad end 67",
    /* 4 brace string body */ "others 4; bad end 67; { 72; } 73; ^ 5",
    /* 5 after a caret in a brace string */ "others 4; bad end 67",
    /* 6 after % at a token start */ "others 7; blank LF [ ] ( ) } ; at ctl end 80; { 10; dquote 8; : 54; % 9; bad 67",
    /* 7 unquoted file body */ "others 7; blank LF [ ] ( ) { } : ; at end 85; dquote bad 67",
    /* 8 quoted file body */ "others 8; LF bad end 67; dquote 85",
    /* 9 after two or more % */ "others 7; blank LF [ ] ( ) } dquote backslash ; ctl end 80; { 10; % 9; bad 67",
    /* 10 raw string body */ "others 10; bad end 67; } 11",
    /* 11 after } in a raw string */ "others 10; bad end 67; } 11; % 12",
    /* 12 after }% in a raw string */ "others 67; blank LF [ ] ( ) { dquote < ; ctl end 100; % 12",
    /* 13 after / at a token start */ "others 14; blank LF [ ] ( ) { } dquote # ; at ctl end 80; comma bad 67; : 53; / 15",
    /* 14 refinement body */ "others 14; blank LF [ ] ( ) { } dquote / ; at ctl end 83; : comma bad 67",
    /* 15 after // */ "others 52; blank LF [ ] ( ) { } dquote # ; at ctl end 80; % comma $ bad 67; / 15",
    /* 16 after # at a token start */ "others 22; blank LF ] ) } : < > comma bad 67; ; at ctl end 81; [ 74; ( 21; { 17; dquote 19",
    /* 17 binary body */ "others 67; blank LF digit zero x T h e E hexlow hexup / = plus other 17; } 86; ; 18",
    /* 18 comment inside a binary */ "others 18; bad end 67; LF 17",
    /* 19 char body */ "others 19; bad end 67; dquote 84; ^ 20",
    /* 20 after a caret in a char */ "others 19; bad end 67",
    /* 21 construction-syntax body */ "others 21; bad end 67; ) 76",
    /* 22 issue body */ "others 22; blank LF [ ] ( ) { } dquote ; at ctl end 81; : / bad 67",
    /* 23 integer digits */ "others 82; hexlow backslash > = $ plus ^ cont other bad 67; digit zero quote 23; T / minus 30; # 16; : 31; x 33; h 42; e 26; E 27; hexup 39; % 87; at 56; dot 24",
    /* 24 digits and a dot */ "others 67; blank LF [ ] ( ) { } dquote / < comma ; ctl end 88; digit zero quote 25; e E 26; # 28; x 33; % 87",
    /* 25 fraction digits */ "others 88; # T h hexlow hexup backslash > = $ plus minus ^ cont other bad 67; digit zero quote 25; e E 26; x 33; % 87; at 56; dot 29",
    /* 26 exponent */ "others 67; blank LF [ ] ( ) { } dquote : / < comma ; ctl end 88; digit zero plus minus 26; at 56",
    /* 27 digits and E */ "others 88; # quote x T e hexlow backslash > = ; $ ^ cont other bad 67; digit zero 27; E hexup 40; plus minus 26; h 42; % 87; at 56; dot 29",
    /* 28 after 1.# */ "others 89; x T h e E hexlow hexup > = dot plus minus cont other 28; # quote : % at $ ^ bad 67; digit 88",
    /* 29 tuple */ "others 67; blank LF [ ] ( ) { } dquote : / < ; ctl end 90; digit zero dot 29",
    /* 30 date body */ "others 30; blank LF [ ] ( ) { } dquote < ; $ ctl end 91; % comma at ^ cont bad 67",
    /* 31 after digits and a colon */ "others 67; digit zero 32",
    /* 32 time body */ "others 67; blank LF [ ] ( ) { } dquote / < ; ctl end 94; digit zero : dot 32",
    /* 33 pair after x */ "others 67; digit zero plus minus 34; at 56",
    /* 34 second half of a pair */ "others 67; blank LF [ ] ( ) { } dquote : / < ; ctl end 92; digit zero e E dot 34; at 56",
    /* 35 point literal body */ "others 67; blank digit zero ] # e E hexlow hexup comma dot plus minus other 35; ) 93",
    /* 36 after $ */ "others 67; digit zero 37",
    /* 37 money integer digits */ "others 67; blank LF [ ] ( ) { } dquote # : / < ; ctl end 95; digit zero quote 37; dot 38",
    /* 38 money fraction digits */ "others 67; blank LF [ ] ( ) { } dquote # : / < ; ctl end 95; digit zero quote 38",
    /* 39 digits and capital hex letters */ "others 67; digit zero E hexup 39; h 41; at 56",
    /* 40 word starting with a capital hex letter */ "others 80; quote x T e hexlow < > = dot plus minus ^ cont other 52; digit zero E hexup 40; % comma bad 67; : 53; h 41; / 75; at 56; $ 37",
    /* 41 hex digits and h */ "others 52; blank LF [ ] ( ) { } dquote backslash ; ctl end 99; # % comma bad 67; : 53; / 75; at 56; $ 37",
    /* 42 decimal digits and h */ "others 67; blank LF [ ] ( ) { } dquote backslash < ; ctl end 99; / 75; at 56; $ 37",
    /* 43 after < at a token start */ "others 44; blank LF [ ] ( ) { } dquote ; ctl end 80; > = minus 52; quote 46; : 53; < 43; bad 67",
    /* 44 tag body */ "others 44; bad end 67; dquote 45; quote 46; > 96",
    /* 45 double-quoted part of a tag */ "others 45; bad end 67; dquote 44",
    /* 46 single-quoted part of a tag */ "others 46; bad end 67; quote 44",
    /* 47 after + or - at a token start */ "others 52; blank LF [ ] ( ) { } dquote # backslash ; ctl end 80; quote % ^ bad 67; digit zero 23; / 75; dot 49; $ 37",
    /* 48 after a prefix and a sign */ "others 52; blank LF [ ] ( ) { } dquote # backslash ; ctl end 80; quote % $ ^ bad 67; / 75",
    /* 49 after a leading dot */ "others 52; blank LF [ ] ( ) { } dquote # backslash ; ctl end 80; digit zero plus minus 50; % comma $ bad 67; : 53; / 75; at 56",
    /* 50 number that started with a dot */ "others 67; blank LF [ ] ( ) { } dquote : / < ctl end 88; digit zero e E plus minus 50; x 33; % 87; at 56",
    /* 51 after a prefix quote or colon */ "others 67; x T h e E hexlow hexup > dot ^ cont other 52; plus minus 48; / 13; < 43; = 58; % 54",
    /* 52 word body */ "others 52; blank LF [ ] ( ) { } dquote # backslash < ; ctl end 80; % comma bad 67; : 53; / 75; at 56; $ 36",
    /* 53 after a colon in a word */ "others 55; blank LF [ ] ( ) { } dquote backslash ; ctl end 80; < bad 67",
    /* 54 % word after a prefix */ "others 67; blank LF [ ] ( ) { } backslash ; ctl end 80; % 54",
    /* 55 url body */ "others 55; blank LF [ ] ( ) { } dquote backslash < ; ctl end 97; > ^ bad 67",
    /* 56 email body */ "others 98; digit zero x T h e E hexlow hexup % dot plus minus cont other 56; # quote : > = comma at $ ^ bad 67",
    /* 57 ref body */ "others 57; blank LF [ ] ( ) { } dquote < ; ctl end 101; # quote backslash > = comma at $ ^ bad 67",
    /* 58 after = at a token start */ "others 52; blank LF [ ] ( ) { } dquote : backslash ; ctl end 80; # % comma at $ bad 67; / 75",
    /* 59 start of a path item */ "others 67; x T h e E hexlow hexup > = dot cont other 62; digit zero 60; quote : 61; plus minus 64; ( 70; ) 71; dquote 2; # 63; < 43; at 57; $ 36",
    /* 60 integer path item */ "others 67; blank LF [ ] ( ) { } dquote : / < ; ctl end 82; digit zero quote 60; e E 26; x 33; % 87; at 56; dot 24",
    /* 61 path item after a prefix */ "others 67; x T h e E hexlow hexup < > = dot plus minus cont other 62",
    /* 62 word path item */ "others 62; blank LF [ ] ( ) { } dquote : / backslash ; ctl end 80; # % comma bad 67; at 56; $ 36",
    /* 63 # path item */ "others 22; blank LF [ ] ) { } : / < > = comma ; at ctl bad end 67; ( 21; dquote 19",
    /* 64 signed path item */ "others 80; x T h e E hexlow hexup > = dot cont other 62; # quote < % comma ^ bad 67; digit zero 60; plus minus 64; at 56; $ 36",
};

// ---- Compile-time expansion -------------------------------------------------

namespace detail {

constexpr bool is_space(char c) { return c == ' '; }

// Parses one row; a malformed row throws, which stops compilation.
constexpr std::array<uint8_t, kClassCount> expand_row(std::string_view row) {
    std::array<uint8_t, kClassCount> out{};
    std::array<bool, kClassCount> listed{};
    int pending[kClassCount] = {};
    int pending_count = 0;
    bool have_default = false;
    size_t i = 0;
    while (i < row.size()) {
        while (i < row.size() && is_space(row[i])) i++;
        if (i >= row.size()) break;
        size_t j = i;
        while (j < row.size() && !is_space(row[j])) j++;
        std::string_view word = row.substr(i, j - i);
        i = j;
        // A number, possibly followed by the group separator, ends a group.
        std::string_view digits = word;
        if (digits.size() > 1 && digits.back() == ';') digits.remove_suffix(1);
        bool numeric = !digits.empty();
        for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
        if (numeric) {
            int target = 0;
            for (char c : digits) target = target * 10 + (c - '0');
            if (target > 101 || target == 65) throw "row targets a state that does not exist";
            if (pending_count == 0) throw "a target without classes";
            for (int k = 0; k < pending_count; k++) {
                if (pending[k] < 0) {
                    if (have_default) throw "two defaults";
                    have_default = true;
                    for (int c = 0; c < kClassCount; c++)
                        if (!listed[c]) out[c] = uint8_t(target);
                } else {
                    if (listed[pending[k]]) throw "class listed twice";
                    listed[pending[k]] = true;
                    out[pending[k]] = uint8_t(target);
                }
            }
            pending_count = 0;
            continue;
        }
        if (word == "others") {
            pending[pending_count++] = -1;
            continue;
        }
        int cls = -1;
        for (int c = 0; c < kClassCount; c++)
            if (kClassNames[c] == word) cls = c;
        if (cls < 0) throw "unknown class name";
        pending[pending_count++] = cls;
    }
    if (pending_count != 0) throw "classes without a target";
    if (!have_default) throw "a row needs its others";
    return out;
}

constexpr std::array<std::array<uint8_t, kClassCount>, kScanStates> expand_rows() {
    std::array<std::array<uint8_t, kClassCount>, kScanStates> t{};
    for (int s = 0; s < kScanStates; s++) t[s] = expand_row(kRows[s]);
    return t;
}

}  // namespace detail

// Default targets fill only classes not yet listed, and a class listed
// later overrides its default, so the order of groups does not matter.
inline constexpr auto kNextByClass = detail::expand_rows();

inline constexpr auto kClassOf = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; b++) t[b] = class_of_byte(b);
    return t;
}();

inline constexpr auto kFlagsOf = [] {
    std::array<uint32_t, 256> t{};
    for (unsigned b = 0; b < 256; b++) t[b] = flags_of_byte(b);
    return t;
}();

// Whether the byte may follow a path's last item (a set-word inside a path
// is one): the byte classes that end a path. A byte of any other class
// right there is a malformed path or word.
constexpr bool path_terminator(uint8_t b) {
    switch (kClassOf[b]) {
        case C_BLANK: case C_LF: case C_LBRACKET: case C_RBRACKET: case C_LPAREN: case C_RPAREN:
        case C_LBRACE: case C_DQUOTE: case C_COLON: case C_LESS: case C_SEMICOLON: case C_OTHER:
        case C_BAD: case C_END: case C_CTL:
            return true;
        default:
            return false;
    }
}

// next state by (state, byte): the table the scanning loop reads.
inline constexpr auto kNextByByte = [] {
    std::array<std::array<uint8_t, 256>, kScanStates> t{};
    for (int s = 0; s < kScanStates; s++)
        for (unsigned b = 0; b < 256; b++) t[s][b] = kNextByClass[s][kClassOf[b]];
    return t;
}();

// The same table flat and scaled for the scanning loop: the entry for
// (state, byte) at [state * 256 + byte] is the next state times 256, which
// is the next state's row, so one step is one addition and one load.
inline constexpr auto kStepByByte = [] {
    std::array<uint16_t, kScanStates * 256> t{};
    for (int s = 0; s < kScanStates; s++)
        for (unsigned b = 0; b < 256; b++) t[s * 256 + b] = uint16_t(kNextByByte[s][b] << 8);
    return t;
}();

// The skipping rule holds: only state 0 leads to state 0, and the end
// column of every row is a token state, so a run always ends in one.
constexpr bool tables_are_sound() {
    for (int s = 0; s < kScanStates; s++) {
        for (int c = 0; c < kClassCount; c++) {
            if (kNextByClass[s][c] == 0 && s != 0) return false;
            if (kNextByClass[s][c] == 65) return false;
        }
        if (kNextByClass[s][C_END] < kFirstToken) return false;
    }
    return true;
}
static_assert(tables_are_sound());

// Whether a run that ends in the scanning state may have consumed a line
// feed: the states a transition on a line feed leads to (skipping blanks in
// state 0 is not part of a token), and every state reachable from them. A
// run that ends on a line feed in any other state holds none of its own, so
// its lines need no count.
inline constexpr auto kAfterLineFeed = [] {
    std::array<bool, kScanStates> t{};
    for (int s = 1; s < kScanStates; s++)
        if (kNextByClass[s][C_LF] < kFirstToken) t[kNextByClass[s][C_LF]] = true;
    for (bool grown = true; grown;) {
        grown = false;
        for (int s = 0; s < kScanStates; s++) {
            if (!t[s]) continue;
            for (int c = 0; c < kClassCount; c++) {
                uint8_t to = kNextByClass[s][c];
                if (to < kFirstToken && !t[to]) t[to] = grown = true;
            }
        }
    }
    return t;
}();

// ---- Types by state ---------------------------------------------------------

// For a token state, the token's datatype (0: none). For a scanning state,
// the datatype named when a token fails there (0: `bad-char`).
inline constexpr std::array<uint8_t, kStateCount> kTypeOf = {
    // 0-9
    0, 0, TYPE_STRING, TYPE_STRING, TYPE_STRING, TYPE_STRING, TYPE_FILE, TYPE_FILE, TYPE_FILE, TYPE_FILE,
    // 10-19
    TYPE_STRING, TYPE_STRING, TYPE_STRING, TYPE_WORD, TYPE_REFINEMENT, TYPE_WORD, TYPE_ISSUE, TYPE_BINARY, 0, TYPE_CHAR,
    // 20-29
    TYPE_CHAR, 0, TYPE_ISSUE, TYPE_INTEGER, TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT, TYPE_TUPLE,
    // 30-39
    TYPE_DATE, TYPE_TIME, TYPE_TIME, TYPE_PAIR, TYPE_PAIR, TYPE_POINT2D, TYPE_MONEY, TYPE_MONEY, TYPE_MONEY, 0,
    // 40-49
    TYPE_INTEGER, TYPE_WORD, TYPE_INTEGER, TYPE_TAG, TYPE_TAG, TYPE_TAG, TYPE_TAG, TYPE_WORD, TYPE_WORD, TYPE_WORD,
    // 50-59
    TYPE_FLOAT, TYPE_WORD, TYPE_WORD, TYPE_SET_WORD, TYPE_WORD, TYPE_URL, TYPE_EMAIL, TYPE_REF, TYPE_WORD, TYPE_PATH,
    // 60-64, 65
    TYPE_INTEGER, TYPE_WORD, TYPE_WORD, TYPE_ISSUE, TYPE_WORD, 0,
    // 66-75: eof, error, [ ] ( ) { } #[ path
    0, TYPE_ERROR, 0, 0, 0, 0, 0, TYPE_STRING, 0, 0,
    // 76-78: construction, comment, comma
    0, 0, 0,
    // 79-89
    TYPE_STRING, TYPE_WORD, TYPE_ISSUE, TYPE_INTEGER, TYPE_REFINEMENT, TYPE_CHAR, TYPE_FILE, TYPE_BINARY,
    TYPE_PERCENT, TYPE_FLOAT, TYPE_FLOAT,
    // 90-101
    TYPE_TUPLE, TYPE_DATE, TYPE_PAIR, TYPE_POINT2D, TYPE_TIME, TYPE_MONEY, TYPE_TAG, TYPE_URL, TYPE_EMAIL,
    TYPE_INTEGER, TYPE_STRING, TYPE_REF,
};

}  // namespace kov::lexer
