// The method words of `checksum` as symbols, made once at start-up.
#include "datatypes/symbol.h"
#include "evaluator/checksum.h"

namespace kov::crypto {

namespace {

constexpr size_t kMethodCount = size_t(Method::hash) + 1;
// Canonical symbol of each method word, by method; 0 before init.
uint32_t g_symbols[kMethodCount] = {};

}  // namespace

void init() {
    for (size_t i = 0; i < kMethodCount; i++) g_symbols[i] = symbol::canonical(symbol::from_c_text(method_name(Method(i))));
}

std::optional<Method> method_of(uint32_t sym) {
    uint32_t canonical = symbol::canonical(sym);
    for (size_t i = 0; i < kMethodCount; i++)
        if (g_symbols[i] != 0 && g_symbols[i] == canonical) return Method(i);
    return std::nullopt;
}

}  // namespace kov::crypto
