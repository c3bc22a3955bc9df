// A fresh runtime for word, context, path and typeset tests, with values
// written as source text (read by the lexer) and shown as their mold.
//
// The datatype-name words (`integer!` ...) get their datatype! values, as
// boot will, so type blocks and `make typeset!` can be tested. Tests keep
// symbol ids and context nodes across allocations, never cell pointers.
#pragma once

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/words.h"
#include "tests/unit/runtime-fixture.h"

namespace kov::test {

class WordsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        for (uint32_t t = 1; t <= datatype::highest(); t++) {
            const Cell* name = datatype::name_word(t);
            if (!name) continue;
            Cell w = *name, type;
            datatype::make_at(&type, t);
            word::set_value(&w, &type);
        }
    }

public:
    // Every value of the text, in a new block.
    static Cell load(const std::string& text) {
        Cell out;
        cell::make(&out, TYPE_NONE);
        lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true,
                    false, nullptr, nullptr, nullptr, nullptr);
        return out;
    }

    // The first value of the text.
    static Cell value(const std::string& text) {
        Cell b = load(text);
        return *block::head_cell(&b);
    }

    // The global word of the text.
    static Cell word(const std::string& text) { return *word::load(text.c_str()); }

    static Cell text(std::string_view utf8) {
        Cell c;
        Node node = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()));
        return *cell::make(&c, TYPE_STRING, 0, node, 0);
    }

    static Cell integer(int32_t n) {
        Cell c;
        return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(n));
    }

    static Cell datatype(uint32_t type) {
        Cell c;
        return *datatype::make_at(&c, type);
    }

    static std::string mold(Cell v, int limit = kNoLimit, bool only = false) {
        Cell buffer;
        string::make_latin1_at(&buffer, 16);
        Cell part = integer(limit);
        actions::mold(&v, &buffer, only, false, false, limit == kNoLimit ? nullptr : &part, limit, 0);
        return string::to_utf8(&buffer);
    }

    static std::string form(Cell v) {
        Cell buffer;
        string::make_latin1_at(&buffer, 16);
        actions::form(&v, &buffer, nullptr, kNoLimit);
        return string::to_utf8(&buffer);
    }

    static std::string name_of(uint32_t symbol) { return std::string(symbol::utf8_name(symbol)); }

    // `to` or `make` through the type's slot; the answer copied out.
    static Cell to(uint32_t type, Cell spec) {
        Cell proto;
        datatype::make_at(&proto, type);
        Cell* r = actions::get<ACT_TO>(type)(&proto, &spec, int(type));
        return *r;
    }
    static Cell make(uint32_t type, Cell spec) {
        Cell proto;
        datatype::make_at(&proto, type);
        Cell* r = actions::get<ACT_MAKE>(type)(&proto, &spec, int(type));
        return *r;
    }

    static int compare(Cell a, Cell b, int op) { return actions::compare_values(&a, &b, op); }
};

}  // namespace kov::test
