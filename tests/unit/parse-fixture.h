// Running `parse` from C++ as the native does: inputs and rules are
// loaded from source text, words are set as a script would set them, and
// parens run through the interpreter with the start-up words defined.
//
// `ParseTest::action` defines a word as a native without arguments that
// runs a C++ body and answers its value, for parens that reach into the
// runtime (collect, nest a run, edit series behind the engine's back). The
// trace callback runs the test's C++ callback in place of the function.
//
// After every run, normal or not, the fixture checks that the work blocks
// are back at rest (indices and tails 0) unless the run was nested.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "evaluator/native-table.h"
#include "evaluator/parse.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/words.h"
#include "tests/unit/evaluator-doubles.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {

struct ParseOptions {
    bool case_ = false;
    const char* part = nullptr;  // source text of the /part argument
    bool trace = false;
    const char* callback_spec = "[event match? rule input stack]";
};

class ParseTest : public InterpreterTest {
protected:
    using Action = std::function<Cell()>;
    using Callback = std::function<bool(const Cell* args)>;  // event, match?, rule, input, stack

    void SetUp() override {
        InterpreterTest::SetUp();
        actions().clear();
        callback() = nullptr;
        services::hooks().call_function = call_callback;
    }

    // The natives table's spare slots carry the test's actions; the last
    // one is left for a test's own native.
    static constexpr uint32_t kFirstSpareSlot = natives::kNativeCount + 1;
    static constexpr size_t kSpareSlots = natives::kTableSize - natives::kNativeCount - 1;

    static std::vector<Action>& actions() {
        static std::vector<Action> a;
        return a;
    }
    static Callback& callback() {
        static Callback c;
        return c;
    }
    static void action(const std::string& name, Action a) {
        static const NativeEntry kEntries[] = {
            run_action<0>, run_action<1>, run_action<2>, run_action<3>, run_action<4>, run_action<5>,
            run_action<6>, run_action<7>, run_action<8>, run_action<9>, run_action<10>, run_action<11>,
        };
        static_assert(sizeof kEntries / sizeof kEntries[0] == kSpareSlots);
        size_t n = actions().size();
        ASSERT_LT(n, kSpareSlots) << "no spare native slot left";
        actions().push_back(std::move(a));
        native(name, kFirstSpareSlot + uint32_t(n), kEntries[n]);
    }

    // The first value of the source text. Binary literals are read here
    // until the lexer loads them.
    static Cell value(const std::string& text) {
        if (text.rfind("#{", 0) == 0) return bytes(text.substr(2, text.size() - 3));
        Cell all = doubles::load(text);
        return *block::head_cell(&all);
    }
    static Cell word(const std::string& name) { return *word::load(name.c_str()); }
    static void set(const std::string& name, const Cell& v) {
        Cell w = word(name), x = v;
        word::set_value(&w, &x);
    }
    static Cell get(const std::string& name) {
        Cell w = word(name);
        return *word::get_value(&w);
    }
    // Sets the word to the value of the source text, evaluated as a
    // literal: a lit-word gives its word. Answers the value.
    static Cell let(const std::string& name, const std::string& text) {
        Cell v = value(text);
        if (cell::type(&v) == TYPE_LIT_WORD) cell::set_type(&v, TYPE_WORD);
        set(name, v);
        return v;
    }
    // A binary! of the hexadecimal digits.
    static Cell bytes(const std::string& hex) {
        std::string raw;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) raw.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        Cell b = *binary::load(reinterpret_cast<const uint8_t*>(raw.data()), uint32_t(raw.size()));
        stack::pop(1);
        return b;
    }
    static Cell tag(const std::string& text) {
        Cell t;
        string::load_c_text(text.data(), uint32_t(text.size()), &t, 0);
        cell::set_type(&t, TYPE_TAG);
        return t;
    }
    static Cell charset(const std::string& chars) {
        Cell spec, out;
        string::load_c_text(chars.data(), uint32_t(chars.size()), &spec, 0);
        bitset::make_from(&out, &spec, bitset::KIND_MAKE);
        return out;
    }

    static std::string mold(Cell v) {
        Cell buffer;
        string::make_at(cell::make(&buffer, TYPE_UNSET), 64, 1);
        actions::mold(&v, &buffer, false, false, false, nullptr, kNoLimit, 0);
        return string::to_utf8(&buffer);
    }

    // Runs parse on values already made (words set to them keep them).
    static Cell run(Cell input, Cell rules, const ParseOptions& o = {}) {
        gc::Roots roots;
        roots.add(&input);
        roots.add(&rules);
        Cell part, fn, result;
        cell::make(&part, TYPE_NONE);
        cell::make(&fn, TYPE_NONE);
        cell::make(&result, TYPE_NONE);
        roots.add(&result);
        if (o.part) part = value(o.part);
        if (cell::type(&part) == TYPE_WORD) part = *word::get_value(&part);
        roots.add(&part);
        if (o.trace) fn = doubles::make_function(o.callback_spec);
        roots.add(&fn);
        bool outer = stack_at_rest();
        try {
            parse::run(&input, &rules, o.case_, o.part ? &part : nullptr, o.trace ? &fn : nullptr, &result);
        } catch (...) {
            if (outer) {
                EXPECT_TRUE(stack_at_rest()) << "work blocks left in use after an exit";
            }
            throw;
        }
        if (outer) {
            EXPECT_TRUE(stack_at_rest()) << "work blocks left in use";
        }
        return result;
    }
    // Source texts of the input and the rules.
    static Cell parse(const std::string& input, const std::string& rules, const ParseOptions& o = {}) {
        return run(value(input), value(rules), o);
    }
    static std::string parsed(const std::string& input, const std::string& rules, const ParseOptions& o = {}) {
        try {
            return mold(parse(input, rules, o));
        } catch (const Throw& t) {
            return "error " + std::to_string(t.error.code());
        }
    }
    // The parse of a word's value (so the test can read the edited series).
    static std::string parse_word(const std::string& name, const std::string& rules, const ParseOptions& o = {}) {
        try {
            return mold(run(get(name), value(rules), o));
        } catch (const Throw& t) {
            return "error " + std::to_string(t.error.code());
        }
    }

    static bool stack_at_rest() {
        const Cell* s = parse::series_stack();
        const Cell* r = parse::rule_stack();
        return s->data1 == 0 && r->data1 == 0 && series::buffer_length(s) == 0 && series::buffer_length(r) == 0;
    }

    static std::string symbol_name(const Cell* w) { return std::string(symbol::utf8_name(w->data2)); }

private:
    template <size_t I>
    static Status run_action(bool, const int32_t*) {
        Cell v = actions()[I]();
        stack::set_result(&v);
        return STATUS_OK;
    }

    // The trace callback runs the test's C++ callback; any other function
    // (an owner's change handler) goes to the recording double.
    static void call_callback(const Cell* function, Node context, const Cell* label, int kind) {
        gc::safepoint();
        if (label->data2 != words::cells.parse_callback->data2) {
            doubles::run_function(function, context, label, kind);
            return;
        }
        std::vector<Cell> args(stack::arguments(), stack::g_args.top);
        bool go_on = callback() ? callback()(args.data()) : true;
        logic::make_at(stack::arguments(), go_on);
    }
};

}  // namespace kov::test
