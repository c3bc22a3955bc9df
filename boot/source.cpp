/*
 * Finds a module's header twice: in the raw bytes, to settle where loading begins, and in the
 * loaded cells, to settle where its code begins.
 */
#include "boot/source.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/string.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "io/file-primitives.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/unicode.h"

namespace kov::source {

namespace {

bool white(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

int64_t find_header(const uint8_t* text, size_t size) {
    // Adding to i, rather than subtracting from size, keeps the unsigned bound from wrapping on
    // texts under 3 bytes.
    for (size_t i = 0; i + 3 <= size; i++) {
        if (std::memcmp(text + i, "Kov", 3) != 0) continue;
        size_t j = i + 3;
        if (j + 7 <= size && std::memcmp(text + j, "/System", 7) == 0) j += 7;
        while (j < size && white(text[j])) j++;
        if (j < size && text[j] == '[') return int64_t(i);
    }
    return -1;
}

int64_t body_index(const Cell* loaded) {
    if (cell::type(loaded) != TYPE_BLOCK) return -1;
    uint32_t kov = word::load("Kov")->data2;
    int32_t n = block::cell_count(loaded);
    // Stops one cell early, since the last has no follower to test.
    for (int32_t i = 0; i + 1 < n; i++) {
        const Cell* c = block::cell_at(loaded, loaded->data1 + uint32_t(i));
        if (cell::type(c) == TYPE_WORD && c->data2 == kov &&
            cell::type(block::cell_at(loaded, loaded->data1 + uint32_t(i + 1))) == TYPE_BLOCK) {
            // Counted from the buffer's start, not the block's position: data1 = 3 and i = 1 give
            // 6.
            return int64_t(loaded->data1) + i + 2;
        }
    }
    return -1;
}

}  // namespace kov::source
