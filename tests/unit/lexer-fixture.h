// Helpers for the lexer's tests: a fresh runtime, scan entries that answer
// a readable text of the values, and the error's arguments as text.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "evaluator/lexer.h"
#include "tests/unit/runtime-fixture.h"

namespace kov::test {

// The value as `mold` writes it; money with all its decimals (mold/all),
// since plain mold cuts them to the money-digits option.
inline std::string mold_text(const Cell* c) {
    Cell value = *c;
    Cell out;
    string::make_at(&out, 16, 1);
    actions::mold(&value, &out, false, cell::type(c) == TYPE_MONEY, false, nullptr, kNoLimit, 0);
    return string::to_utf8(&out);
}

inline std::string shortest(double v) {
    if (std::isnan(v)) return "1.#NaN";
    if (std::isinf(v)) return v < 0 ? "-1.#INF" : "1.#INF";
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, r.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string describe(const Cell* c);

inline std::string wrap(const char* before, const std::string& text, const char* after) {
    std::string out(before);
    out.append(text);
    out.append(after);
    return out;
}

// Text with the controls, carets and quotes escaped as in source.
inline std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char buffer[16];
        if (c == '\n') out += "^/";
        else if (c == '\t') out += "^-";
        else if (c == '^' || c == '"') (out += '^') += char(c);
        else if (c < 0x20 || c == 0x7F) out.append(buffer, size_t(std::snprintf(buffer, sizeof buffer, "^(%X)", c)));
        else out += char(c);
    }
    return out;
}

// A char as #"A", or #"^(E9)" outside printable ASCII.
inline std::string char_text(uint32_t cp) {
    char buffer[32];
    if (cp >= 0x20 && cp < 0x7F) std::snprintf(buffer, sizeof buffer, "#\"%c\"", char(cp));
    else std::snprintf(buffer, sizeof buffer, "#\"^(%X)\"", cp);
    return buffer;
}

inline std::string describe_items(const Cell* series, const char* separator) {
    SeriesBuffer* b = memory::buffer_of(series->data2);
    auto* cells = reinterpret_cast<const Cell*>(b->head_ptr());
    uint32_t n = b->used() / 16;
    std::string out;
    for (uint32_t i = series->data1; i < n; i++) {
        if (i > series->data1) out += cell::new_line(&cells[i]) && *separator == ' ' ? "\n" : separator;
        out += describe(&cells[i]);
    }
    return out;
}

// A mold-like text of a value, enough to tell every loaded value apart.
inline std::string describe(const Cell* c) {
    switch (cell::type(c)) {
        case TYPE_INTEGER: return std::to_string(int32_t(c->data2));
        case TYPE_FLOAT: return shortest(cell::get_double(c));
        case TYPE_PERCENT: return shortest(cell::get_double(c) * 100) + "%";
        case TYPE_TIME: return "time:" + shortest(cell::get_double(c));
        case TYPE_CHAR: return char_text(c->data2);
        case TYPE_STRING: return wrap("\"", escaped(string::to_utf8(c)), "\"");
        case TYPE_LOGIC: return c->data1 ? "true" : "false";
        case TYPE_NONE: return "none";
        case TYPE_UNSET: return "unset";
        case TYPE_DATATYPE: return datatype::name(c->data1);
        case TYPE_BLOCK: return wrap("[", describe_items(c, " "), "]");
        case TYPE_PAREN: return wrap("(", describe_items(c, " "), ")");
        case TYPE_PATH: return describe_items(c, "/");
        case TYPE_SET_PATH: return wrap("", describe_items(c, "/"), ":");
        case TYPE_GET_PATH: return wrap(":", describe_items(c, "/"), "");
        case TYPE_LIT_PATH: return wrap("'", describe_items(c, "/"), "");
        default: return mold_text(c);
    }
}

class LexerTest : public RuntimeTest {
public:
    // Loads the whole text into a block.
    Cell load(const std::string& text) {
        Cell out;
        cell::make(&out, TYPE_NONE);
        lexer::scan(&out, bytes(text), uint32_t(text.size()), false, true, true, false, nullptr, nullptr,
                    nullptr, nullptr);
        return out;
    }

    // The loaded block's items as text, without the brackets.
    std::string loaded(const std::string& text) {
        Cell block = load(text);
        return describe_items(&block, " ");
    }

    // The type the scan mode (one value, checked, not kept) answers.
    int scanned_type(const std::string& text) {
        return lexer::scan(nullptr, bytes(text), uint32_t(text.size()), true, true, false, false, nullptr,
                           nullptr, nullptr, nullptr);
    }

    int prescanned_type(const std::string& text) {
        return lexer::scan(nullptr, bytes(text), uint32_t(text.size()), false, false, true, false, nullptr,
                           nullptr, nullptr, nullptr);
    }

    static const uint8_t* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }
};

// The error a load raises, as "id arg2 arg3" texts.
struct SyntaxError {
    ErrorId id{};
    std::string line;
    std::string what;     // the datatype's name or the missing delimiter
    std::string excerpt;
};

inline std::string arg_text(const Cell& c) {
    switch (cell::type(&c)) {
        case TYPE_STRING: return string::to_utf8(&c);
        case TYPE_DATATYPE: return datatype::name(c.data1);
        case TYPE_CHAR: return std::string(1, char(c.data2));
        default: return "?";
    }
}

inline SyntaxError syntax_error(const Throw& t) {
    SyntaxError e;
    e.id = t.error;
    if (t.arg_count > 0) e.line = arg_text(t.args[0]);
    if (t.arg_count == 3) {
        e.what = arg_text(t.args[1]);
        e.excerpt = arg_text(t.args[2]);
    } else if (t.arg_count == 2) {
        e.excerpt = arg_text(t.args[1]);
    }
    return e;
}

}  // namespace kov::test
