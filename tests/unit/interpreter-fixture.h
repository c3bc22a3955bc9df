// A fresh runtime with the library loaded and its modules run, for tests
// that run Kov text. Printed lines are collected instead of written.
#pragma once

#include <string>
#include <vector>

#include "boot/library-boot.h"
#include "boot/startup.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/native-table.h"
#include "runtime/stack.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/unicode.h"
#include "tests/unit/runtime-fixture.h"

namespace kov::test {

class InterpreterTest : public RuntimeTest {
protected:
    void SetUp() override {
        boot::init_runtime(library());
        gc::set_enabled(true);
        printed().clear();
        hooks::add([](const Cell* v, uint32_t flags) {
            printed().push_back(unicode::utf8_string(v) + (flags ? "\n" : ""));
        }, nullptr);
        boot::run_library();
    }

    // The library the runtime boots with.
    virtual const boot_data::Library* library() { return boot_data::embedded(); }

public:
    static std::vector<std::string>& printed() {
        static std::vector<std::string> lines;
        return lines;
    }

    static std::string output() {
        std::string all;
        for (const std::string& s : printed()) all += s;
        return all;
    }

    // The text loaded into a block held by a root cell.
    static Cell* load(const std::string& text) {
        Cell out;
        cell::make(&out, TYPE_NONE);
        lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true,
                    false, nullptr, nullptr, nullptr, nullptr);
        return root::append(&out);
    }

    // Evaluates the text; answers the status and leaves the value in *value.
    static Status eval(const std::string& text, Cell* value = nullptr) {
        Cell* code = load(text);
        Cell* top = stack::g_args.top;
        Status s = interpreter::eval_block(code, false);
        if (s == STATUS_OK && value) *value = *(stack::g_args.top - 1);
        if (s == STATUS_OK) stack::g_args.top = top;
        return s;
    }

    static std::string mold(const Cell& value) {
        Cell v = value;
        Cell* top = stack::g_args.top;
        Cell* buffer = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
        actions::mold(&v, buffer, false, false, false, nullptr, kNoLimit, 0);
        std::string text = unicode::utf8_string(buffer);
        stack::g_args.top = top;
        return text;
    }

    // The value of the text, which must evaluate without an error.
    static Cell value_of(const std::string& text) {
        Cell v;
        cell::make(&v, TYPE_UNSET);
        EXPECT_EQ(eval(text, &v), STATUS_OK) << text;
        return v;
    }

    // The molded value of the text.
    static std::string run(const std::string& text) { return mold(value_of(text)); }

    // Makes a native from the entry in a slot no built-in native uses; the
    // shape is what the entry reads (native-table.h).
    static void native(const std::string& name, uint32_t slot, NativeEntry entry, const std::string& spec = "[]",
                       const char* shape = "0") {
        natives::set(slot, entry, shape);
        EXPECT_EQ(eval(name + ": make native! [" + spec + " " + std::to_string(slot) + "]"), STATUS_OK);
    }
};

}  // namespace kov::test
