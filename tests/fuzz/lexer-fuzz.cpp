// Feeds arbitrary bytes to the lexer: loading without a callback, the scan
// and prescan modes (which must only answer a type), and the same bytes as
// a string! source. Any crash, hang, leak or sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "boot/runtime-init.h"
#include "datatypes/string.h"
#include "evaluator/lexer.h"
#include "runtime/throw.h"

namespace {

using namespace kov;

void check_type(int type) {
    if (type < 0 || type >= int(TYPE_ID_LIMIT)) std::abort();
}

// Loads or raises a language error; anything else escapes and is reported.
void load_bytes(const uint8_t* data, uint32_t size) {
    Cell out;
    try {
        check_type(lexer::scan(&out, data, size, false, true, true, false, nullptr, nullptr, nullptr, nullptr));
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    // Without a collector loaded values pile up: start afresh now and then.
    if (runs++ % 2000 == 0) {
        if (runs > 1) boot::shutdown_runtime();
        boot::init_runtime();
    }
    if (size > 1 << 16) return 0;
    uint32_t n = uint32_t(size);
    load_bytes(data, n);
    check_type(lexer::scan(nullptr, data, n, true, true, false, false, nullptr, nullptr, nullptr, nullptr));
    check_type(lexer::scan(nullptr, data, n, false, false, true, false, nullptr, nullptr, nullptr, nullptr));
    Cell source;
    string::make_at(&source, n, 1);
    for (uint32_t i = 0; i < n; i++) string::append_code_point(string::buffer(&source), data[i]);
    try {
        Cell out;
        check_type(lexer::scan_string(&out, &source, -1, false, true, true, false, nullptr, nullptr, nullptr));
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
    }
    if (lexer::active_scans() != 0) std::abort();
    return 0;
}
