// What the JSON and CSV fuzz targets share: the runtime booted once with
// the library's modules, then for each input a fixed piece of Kov code run
// with `fuzz-bytes` set to the input as a binary! and `fuzz-text` to it as
// a string! (none when the bytes are not UTF-8). The code sets `fuzz-ok`;
// false is a finding, as is any crash, hang, leak or sanitizer report. A
// language error the code does not catch is a finding too: the code runs
// every call under `try`, so only a fault of the harness gets out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "boot/library-boot.h"
#include "boot/runtime-init.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace codec_fuzz {

using namespace kov;

inline Cell load_block(const char* text, size_t n) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(text), uint32_t(n), false, true, true, false, nullptr, nullptr,
                nullptr, nullptr);
    return out;
}

inline void set(const char* name, const Cell* value) {
    Cell w = *word::load(name), v = *value;
    word::set_value(&w, &v);
}

inline void run(const char* code, size_t code_size, const uint8_t* data, size_t size) {
    static int runs = 0;
    // Words and series pile up in the global context: start afresh now and then.
    if (runs++ % 500 == 0) {
        if (runs > 1) boot::shutdown_runtime();
        boot::init_runtime(boot_data::embedded());
        gc::set_enabled(true);
        boot::run_library();
    }
    Cell* top = stack::g_args.top;
    gc::Roots roots;
    Cell bytes, text, ok;
    roots.add(cell::make(&bytes, TYPE_NONE));
    roots.add(cell::make(&text, TYPE_NONE));
    bytes = *binary::load(data, uint32_t(size));
    stack::g_args.top = top;
    try {
        text = *string::load_utf8_checked(data, uint32_t(size));
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
        cell::make(&text, TYPE_NONE);
    }
    stack::g_args.top = top;
    set("fuzz-bytes", &bytes);
    set("fuzz-text", &text);
    logic::make_at(&ok, false);
    set("fuzz-ok", &ok);
    Cell block = load_block(code, code_size);
    roots.add(&block);
    if (cell::type(&block) != TYPE_BLOCK || interpreter::eval_block(&block, false) != STATUS_OK) std::abort();
    stack::g_args.top = top;
    Cell w = *word::load("fuzz-ok");
    const Cell* result = word::get_value(&w);
    if (!result || cell::type(result) != TYPE_LOGIC || !logic::truthy(result)) std::abort();
}

}  // namespace codec_fuzz

// A target's entry: its Kov code run for every input of at most 4 KB.
#define KOV_CODEC_FUZZ_TARGET(code)                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        if (size <= 4096) codec_fuzz::run(code, sizeof code - 1, data, size); \
        return 0;                                                            \
    }
