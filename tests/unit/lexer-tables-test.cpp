// The automaton's tables against their description, kept here as data of
// its own: the 65 rows in row notation, the bytes of each class and flag,
// and the type of every state.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "evaluator/lexer-tables.h"

namespace kov::lexer {
namespace {

// One row per scanning state, with the array index as the state number. Row 1, "others 1; LF end
// 77; bad 67", sends a line feed or the end to 77 and a bad byte to 67, and keeps the other 37
// classes in state 1. Targets up to 64 go on scanning, while those from 66 on end a token. For a
// quoted text, row 0 sends dquote to 2, row 2 sends ^ to 3, row 3 returns to 2 whatever valid byte
// follows, so an escaped dquote does not close the text, and the next plain dquote goes to 79.
const char* const kRowText[kScanStates] = {
    "others 52; } backslash cont bad 67; blank LF ctl 0; digit zero 23; quote : 51; E hexup 40; plus minus 47; [ 68; ] 69; ( 70; ) 71; { 72; dquote 2; # 16; / 13; < 43; = 58; % 6; comma 78; ; 1; at 57; dot 49; $ 36; end 66",
    "others 1; LF end 77; bad 67",
    "others 2; LF bad end 67; dquote 79; ^ 3",
    "others 2; bad end 67",
    "others 4; bad end 67; { 72; } 73; ^ 5",
    "others 4; bad end 67",
    "others 7; blank LF [ ] ( ) } ; at ctl end 80; { 10; dquote 8; : 54; % 9; bad 67",
    "others 7; blank LF [ ] ( ) { } : ; at end 85; dquote bad 67",
    "others 8; LF bad end 67; dquote 85",
    "others 7; blank LF [ ] ( ) } dquote backslash ; ctl end 80; { 10; % 9; bad 67",
    "others 10; bad end 67; } 11",
    "others 10; bad end 67; } 11; % 12",
    "others 67; blank LF [ ] ( ) { dquote < ; ctl end 100; % 12",
    "others 14; blank LF [ ] ( ) { } dquote # ; at ctl end 80; comma bad 67; : 53; / 15",
    "others 14; blank LF [ ] ( ) { } dquote / ; at ctl end 83; : comma bad 67",
    "others 52; blank LF [ ] ( ) { } dquote # ; at ctl end 80; % comma $ bad 67; / 15",
    "others 22; blank LF ] ) } : < > comma bad 67; ; at ctl end 81; [ 74; ( 21; { 17; dquote 19",
    "others 67; blank LF digit zero x T h e E hexlow hexup / = plus other 17; } 86; ; 18",
    "others 18; bad end 67; LF 17",
    "others 19; bad end 67; dquote 84; ^ 20",
    "others 19; bad end 67",
    "others 21; bad end 67; ) 76",
    "others 22; blank LF [ ] ( ) { } dquote ; at ctl end 81; : / bad 67",
    "others 82; hexlow backslash > = $ plus ^ cont other bad 67; digit zero quote 23; T / minus 30; # 16; : 31; x 33; h 42; e 26; E 27; hexup 39; % 87; at 56; dot 24",
    "others 67; blank LF [ ] ( ) { } dquote / < comma ; ctl end 88; digit zero quote 25; e E 26; # 28; x 33; % 87",
    "others 88; # T h hexlow hexup backslash > = $ plus minus ^ cont other bad 67; digit zero quote 25; e E 26; x 33; % 87; at 56; dot 29",
    "others 67; blank LF [ ] ( ) { } dquote : / < comma ; ctl end 88; digit zero plus minus 26; at 56",
    "others 88; # quote x T e hexlow backslash > = ; $ ^ cont other bad 67; digit zero 27; E hexup 40; plus minus 26; h 42; % 87; at 56; dot 29",
    "others 89; x T h e E hexlow hexup > = dot plus minus cont other 28; # quote : % at $ ^ bad 67; digit 88",
    "others 67; blank LF [ ] ( ) { } dquote : / < ; ctl end 90; digit zero dot 29",
    "others 30; blank LF [ ] ( ) { } dquote < ; $ ctl end 91; % comma at ^ cont bad 67",
    "others 67; digit zero 32",
    "others 67; blank LF [ ] ( ) { } dquote / < ; ctl end 94; digit zero : dot 32",
    "others 67; digit zero plus minus 34; at 56",
    "others 67; blank LF [ ] ( ) { } dquote : / < ; ctl end 92; digit zero e E dot 34; at 56",
    "others 67; blank digit zero ] # e E hexlow hexup comma dot plus minus other 35; ) 93",
    "others 67; digit zero 37",
    "others 67; blank LF [ ] ( ) { } dquote # : / < ; ctl end 95; digit zero quote 37; dot 38",
    "others 67; blank LF [ ] ( ) { } dquote # : / < ; ctl end 95; digit zero quote 38",
    "others 67; digit zero E hexup 39; h 41; at 56",
    "others 80; quote x T e hexlow < > = dot plus minus ^ cont other 52; digit zero E hexup 40; % comma bad 67; : 53; h 41; / 75; at 56; $ 37",
    "others 52; blank LF [ ] ( ) { } dquote backslash ; ctl end 99; # % comma bad 67; : 53; / 75; at 56; $ 37",
    "others 67; blank LF [ ] ( ) { } dquote backslash < ; ctl end 99; / 75; at 56; $ 37",
    "others 44; blank LF [ ] ( ) { } dquote ; ctl end 80; > = minus 52; quote 46; : 53; < 43; bad 67",
    "others 44; bad end 67; dquote 45; quote 46; > 96",
    "others 45; bad end 67; dquote 44",
    "others 46; bad end 67; quote 44",
    "others 52; blank LF [ ] ( ) { } dquote # backslash ; ctl end 80; quote % ^ bad 67; digit zero 23; / 75; dot 49; $ 37",
    "others 52; blank LF [ ] ( ) { } dquote # backslash ; ctl end 80; quote % $ ^ bad 67; / 75",
    "others 52; blank LF [ ] ( ) { } dquote # backslash ; ctl end 80; digit zero plus minus 50; % comma $ bad 67; : 53; / 75; at 56",
    "others 67; blank LF [ ] ( ) { } dquote : / < ctl end 88; digit zero e E plus minus 50; x 33; % 87; at 56",
    "others 67; x T h e E hexlow hexup > dot ^ cont other 52; plus minus 48; / 13; < 43; = 58; % 54",
    "others 52; blank LF [ ] ( ) { } dquote # backslash < ; ctl end 80; % comma bad 67; : 53; / 75; at 56; $ 36",
    "others 55; blank LF [ ] ( ) { } dquote backslash ; ctl end 80; < bad 67",
    "others 67; blank LF [ ] ( ) { } backslash ; ctl end 80; % 54",
    "others 55; blank LF [ ] ( ) { } dquote backslash < ; ctl end 97; > ^ bad 67",
    "others 98; digit zero x T h e E hexlow hexup % dot plus minus cont other 56; # quote : > = comma at $ ^ bad 67",
    "others 57; blank LF [ ] ( ) { } dquote < ; ctl end 101; # quote backslash > = comma at $ ^ bad 67",
    "others 52; blank LF [ ] ( ) { } dquote : backslash ; ctl end 80; # % comma at $ bad 67; / 75",
    "others 67; x T h e E hexlow hexup > = dot cont other 62; digit zero 60; quote : 61; plus minus 64; ( 70; ) 71; dquote 2; # 63; < 43; at 57; $ 36",
    "others 67; blank LF [ ] ( ) { } dquote : / < ; ctl end 82; digit zero quote 60; e E 26; x 33; % 87; at 56; dot 24",
    "others 67; x T h e E hexlow hexup < > = dot plus minus cont other 62",
    "others 62; blank LF [ ] ( ) { } dquote : / backslash ; ctl end 80; # % comma bad 67; at 56; $ 36",
    // `(` starts construction syntax in a path item, as `#(` does at a token start.
    "others 22; blank LF [ ] ) { } : / < > = comma ; at ctl bad end 67; ( 21; dquote 19",
    "others 80; x T h e E hexlow hexup > = dot cont other 62; # quote < % comma ^ bad 67; digit zero 60; plus minus 64; at 56; $ 36",
};

// The position of a name here is the class number that indexes the tables, so the order must
// follow the C_ constants. A name may hold no blank, because rows are split at blanks, and may not
// be made of digits alone, because parse_row would take it for a target state; that is why the
// digits appear as "digit" and "zero".
const char* const kClassText[kClassCount] = {
    "blank", "LF", "digit", "zero", "[", "]", "(", ")", "{", "}", "dquote", "#", "quote", ":", "x", "T", "h",
    "e", "E", "hexlow", "hexup", "/", "backslash", "<", ">", "=", "%", "comma", ";", "at", "dot", "$", "plus",
    "minus", "^", "ctl", "cont", "other", "bad", "end",
};

// Answers the column of a class name, or -1 for a name that is not in kClassText. The word
// "others" is no class and would give -1 too, so parse_row handles it before calling here.
int class_number(const std::string& name) {
    for (int c = 0; c < kClassCount; c++)
        if (name == kClassText[c]) return c;
    return -1;
}

// Reads a row: groups of class names ended by a target state; "others"
// stands for every class the row does not list.
std::vector<int> parse_row(const std::string& row) {
    // -1 marks a class the row has not mentioned. It must differ from every real target, since
    // state 0 is a valid one (row 0 stays there on a blank).
    std::vector<int> next(kClassCount, -1);
    int others = -1;
    std::vector<std::string> names;
    std::istringstream in(row);
    std::string word;
    while (in >> word) {
        // A target may carry the semicolon that ends its group, as in "77;", and the last one of a
        // row has none. The size check keeps a lone ";" whole, because there it is the name of the
        // semicolon class: in "; 1;" the first word is a class and the second is target 1.
        std::string digits = word.back() == ';' && word.size() > 1 ? word.substr(0, word.size() - 1) : word;
        // A word of digits closes the group: the names gathered since the previous target get this
        // state, and the list is then emptied for the next group.
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
            for (const std::string& name : names) {
                if (name == "others") {
                    others = std::stoi(digits);
                    continue;
                }
                int c = class_number(name);
                // A misspelt name fails the test here with the name shown, and is then skipped so
                // that -1 is not used as an index.
                EXPECT_GE(c, 0) << name;
                if (c >= 0) next[size_t(c)] = std::stoi(digits);
            }
            names.clear();
        } else {
            names.push_back(word);
        }
    }
    // This runs after the whole row is read, so the place of "others" in the row does not matter
    // and an explicit target wins over it. Without an "others" group the unlisted classes would
    // stay at -1.
    for (int& n : next)
        if (n < 0) n = others;
    return next;
}

// Checks three forms of the same transitions: by class, by byte, and the flat step table. The byte
// forms are compared through kClassOf, so this test relies on that table being right, which
// ClassesHoldTheirBytes checks by itself.
TEST(LexerTables, EveryRowMatchesItsNotation) {
    int checked = 0;
    for (int s = 0; s < kScanStates; s++) {
        std::vector<int> expected = parse_row(kRowText[s]);
        for (int c = 0; c < kClassCount; c++) {
            EXPECT_EQ(kNextByClass[s][c], expected[size_t(c)]) << "state " << s << " class " << kClassText[c];
            checked++;
        }
        for (unsigned b = 0; b < 256; b++) {
            EXPECT_EQ(kNextByByte[s][b], expected[kClassOf[b]]) << "state " << s << " byte " << b;
            // The flat table holds the next state already multiplied by 256, so adding the next
            // byte to an entry gives the next index without a multiplication. For a dquote (byte
            // 34) in state 2 the index is 2 * 256 + 34 = 546 and the entry is 79 * 256 = 20224.
            EXPECT_EQ(kStepByByte[size_t(s) * 256 + b], expected[kClassOf[b]] * 256) << "state " << s << " byte " << b;
        }
    }
    // 65 states times 40 classes. The count fails if a row or a class is added or dropped without
    // this file being brought up to date.
    EXPECT_EQ(checked, 2600);
}

// Writes down the bytes of each class a second time, independently of the table, then checks all
// 256 byte values against these sets.
TEST(LexerTables, ClassesHoldTheirBytes) {
    std::vector<std::set<unsigned>> bytes(kClassCount);
    auto add = [&](int c, const std::string& chars) {
        // Iterating as unsigned char keeps bytes from 0x80 up positive; a signed char would turn
        // into a huge unsigned value in the set.
        for (unsigned char b : chars) bytes[size_t(c)].insert(b);
    };
    add(C_BLANK, "\t\r ");
    add(C_LF, "\n");
    add(C_DIGIT, "123456789");
    add(C_ZERO, "0");
    add(C_LBRACKET, "[");
    add(C_RBRACKET, "]");
    add(C_LPAREN, "(");
    add(C_RPAREN, ")");
    add(C_LBRACE, "{");
    add(C_RBRACE, "}");
    add(C_DQUOTE, "\"");
    add(C_HASH, "#");
    add(C_QUOTE, "'");
    add(C_COLON, ":");
    // Both cases of x share a class, but only the capital T and the small h have one of their own.
    // Small t and capital H, G and the rest of the letters after F therefore belong in C_OTHER.
    add(C_X, "xX");
    add(C_T, "T");
    add(C_H, "h");
    add(C_E_LOW, "e");
    add(C_E_UP, "E");
    // The letter e is left out, here and in the capitals below, because an exponent needs it told
    // apart from the other hex digits. The rows list e and E next to hexlow and hexup wherever any
    // hex digit is meant.
    add(C_HEXLOW, "abcdf");
    add(C_HEXUP, "ABCDF");
    add(C_SLASH, "/");
    add(C_BACKSLASH, "\\");
    add(C_LESS, "<");
    add(C_GREATER, ">");
    add(C_EQUAL, "=");
    add(C_PERCENT, "%");
    add(C_COMMA, ",");
    add(C_SEMICOLON, ";");
    add(C_AT, "@");
    add(C_DOT, ".");
    add(C_DOLLAR, "$");
    add(C_PLUS, "+");
    add(C_MINUS, "-");
    add(C_CARET, "^");
    add(C_OTHER, "!&*?_`|~GHIJKLMNOPQRSUVWYZgijklmnopqrstuvwyz");
    // Tab, line feed and carriage return (9, 10 and 13) already belong to the blank and LF
    // classes, and byte 0 is the end class, so the range starts at 1 and steps over those three.
    for (unsigned b = 1; b < 32; b++)
        if (b != 9 && b != 10 && b != 13) bytes[C_CTL].insert(b);
    // Byte 127 shares a class with the UTF-8 continuation bytes 0x80 to 0xBF, while the lead bytes
    // from 0xC2 count as ordinary word characters.
    bytes[C_CONT].insert(127);
    for (unsigned b = 0x80; b <= 0xBF; b++) bytes[C_CONT].insert(b);
    for (unsigned b = 0xC2; b <= 0xF7; b++) bytes[C_OTHER].insert(b);
    // 0xC0 and 0xC1 could only begin overlong UTF-8 forms, so they are bad like the bytes from
    // 0xF8 up.
    for (unsigned b : {0xC0u, 0xC1u}) bytes[C_BAD].insert(b);
    for (unsigned b = 0xF8; b <= 0xFF; b++) bytes[C_BAD].insert(b);
    bytes[C_END].insert(0);
    for (unsigned b = 0; b < 256; b++) {
        int owners = 0;
        for (int c = 0; c < kClassCount; c++) {
            if (bytes[size_t(c)].count(b)) {
                owners++;
                EXPECT_EQ(kClassOf[b], c) << "byte " << b;
            }
        }
        // Exactly one owner means the sets above neither overlap nor leave a byte out. A byte
        // missing from all of them would otherwise pass unnoticed, since the comparison runs only
        // for bytes found in a set.
        EXPECT_EQ(owners, 1) << "byte " << b;
    }
}

// Compares the complete flag word of each byte, so a stray extra bit in the table fails as surely
// as a missing one.
TEST(LexerTables, FlagsHoldTheirBytes) {
    struct Row {
        uint32_t flag;
        std::string bytes;
    };
    // Lead bytes of two-byte and three-byte sequences share one flag, and those from 0xF0 to 0xF7
    // have another, because the two groups lead to different storage units.
    std::string lead23, lead4;
    for (unsigned b = 0xC2; b <= 0xEF; b++) lead23 += char(b);
    for (unsigned b = 0xF0; b <= 0xF7; b++) lead4 += char(b);
    std::string high;
    for (unsigned b = 0x80; b <= 0xFF; b++) high += char(b);
    // Flags add up when a byte is in several rows: 0xC3 is in lead23 and in high, which gives
    // 0x40008000. The zero byte needs the count constructor, since a plain "\0" literal would make
    // an empty string.
    const Row rows[] = {
        {0x00010000, "\n"}, {0x00040000, "%"}, {0x00080000, ">"}, {0x00100000, "<"}, {0x00200000, "+-"},
        {0x00400000, std::string(1, '\0')}, {0x00800000, "#"}, {0x01000000, "Ee"}, {0x02000000, "'"},
        {0x04000000, ":"}, {0x08000000, ","}, {0x10000000, "."}, {0x20000000, "^"},
        {0x40000000, lead23}, {0x80000000, lead4}, {0x00008000, high},
    };
    for (unsigned b = 0; b < 256; b++) {
        uint32_t expected = 0;
        for (const Row& r : rows)
            if (r.bytes.find(char(b)) != std::string::npos) expected |= r.flag;
        EXPECT_EQ(kFlagsOf[b], expected) << "byte " << b;
    }
    // The unit is the number of bytes kept per character: 1 without a lead flag, 2 for the first
    // lead flag and 4 for the second. With both set the wider unit wins, as a text needs room for
    // its widest character.
    EXPECT_EQ(unit_of_flags(0), 1u);
    EXPECT_EQ(unit_of_flags(0x40000000), 2u);
    EXPECT_EQ(unit_of_flags(0x80000000), 4u);
    EXPECT_EQ(unit_of_flags(0xC0000000), 4u);
}

TEST(LexerTables, EachStateNamesItsType) {
    // Scanning states: the type named when a token fails there (0: bad-char).
    const uint8_t scanning[kScanStates] = {
        0, 0, 7, 7, 7, 7, 8, 8, 8, 8,            // 0-9: strings, files
        7, 7, 7, 15, 19, 15, 20, 41, 0, 10,      // 10-19: raw string, words, refinement, issue, binary, char
        10, 0, 20, 11, 12, 12, 12, 12, 12, 39,   // 20-29: char, construction, issue, integer, floats, tuple
        47, 43, 43, 37, 37, 51, 49, 49, 49, 0,   // 30-39: date, time, pair, point, money
        11, 15, 11, 44, 44, 44, 44, 15, 15, 15,  // 40-49
        12, 15, 15, 16, 15, 9, 45, 50, 15, 25,   // 50-59: ... url, email, ref, word, path
        11, 15, 15, 20, 15,                      // 60-64
    };
    // Index and state number agree for the scanning states, whereas the token states need
    // kFirstToken added back. A dquote text shows how the halves meet: it has type 7 while in
    // state 2 and also in its final state 79.
    for (int s = 0; s < kScanStates; s++) EXPECT_EQ(kTypeOf[size_t(s)], scanning[s]) << "state " << s;
    // Token states 66-101.
    const uint8_t tokens[kTokenStates] = {
        0, 34, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0,  // 66-78
        7, 15, 20, 11, 19, 10, 8, 41, 38, 12, 12, 39, 47, 37, 51, 43, 49, 44, 9, 45, 11, 7, 50,
    };
    for (int t = 0; t < kTokenStates; t++) EXPECT_EQ(kTypeOf[size_t(kFirstToken + t)], tokens[t]) << "state " << kFirstToken + t;
}

}  // namespace
}  // namespace kov::lexer
