// What the targets that build Kov text from a token alphabet share: the
// text from the bytes, its loading, and running set-up code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boot/runtime-init.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kov::fuzz {

// A block's text from the bytes, each picking one token; a token ending in
// `[` opens a block and `]` closes one, kept balanced.
inline std::string balanced_text(const uint8_t* data, size_t size, const char* const* tokens, size_t count) {
    std::string text = "[";
    int depth = 0;
    for (size_t i = 0; i < size; i++) {
        std::string token = tokens[data[i] % count];
        if (token.back() == '[') depth++;
        if (token == "]") {
            if (depth == 0) continue;
            depth--;
        }
        text += token;
        text += ' ';
    }
    text.append(size_t(depth), ']');
    return text + "]";
}

// The values of the text in a block (none when the lexer refuses it).
inline Cell load_block(const std::string& text) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    try {
        lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true,
                    false, nullptr, nullptr, nullptr, nullptr);
    } catch (const Throw&) {
        cell::make(&out, TYPE_NONE);
    }
    return out;
}

// Runs set-up code, which must not fail.
inline void run_source(const char* text) {
    Cell code = load_block(text);
    gc::Roots roots;
    roots.add(&code);
    Cell* top = stack::g_args.top;
    if (cell::type(&code) != TYPE_BLOCK || interpreter::eval_block(&code, false) != STATUS_OK) std::abort();
    stack::g_args.top = top;
}

// Words and series pile up in the global context: the runtime is brought
// up afresh (by `setup`) at the first input and every n-th after it.
inline void fresh_runtime_every(int n, void (*setup)()) {
    static int runs = 0;
    if (runs++ % n == 0) {
        if (runs > 1) boot::shutdown_runtime();
        setup();
    }
}

}  // namespace kov::fuzz
