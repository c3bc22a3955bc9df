// Feeds the response side of the HTTP client: the bytes up to the first
// empty line are header lines (each ending after its LF, as libcurl hands
// them over, and each in a buffer of exactly its size, so a read past a
// line is a sanitizer report) for the header parser and the map; the rest
// is a body, converted as text and as lines. A language error (a header
// value or a body that is no UTF-8) is an expected outcome. Any crash, hang,
// leak or sanitizer report, a cut that leaves its line, or a map entry that
// is neither a string nor a block of strings is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "boot/runtime-init.h"
#include "datatypes/map.h"
#include "io/file-services.h"
#include "io/http-headers.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace {

using namespace kov;

template <typename Body>
void expect_language_error(Body body) {
    Cell* top = stack::g_args.top;
    try {
        body();
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
    }
    stack::g_args.top = top;
}

bool within(std::string_view part, const char* start, size_t n) {
    return part.empty() || (part.data() >= start && part.data() + part.size() <= start + n);
}

// Every value of the map is a string or a block of strings.
void check_map(const Cell* map) {
    SeriesBuffer* b = memory::buffer_of(map->data2);
    auto* cells = reinterpret_cast<const Cell*>(b->head_ptr());
    for (uint32_t i = 1; i < b->used() / 16; i += 2) {
        uint32_t type = cell::type(&cells[i]);
        if (type == TYPE_STRING) continue;
        if (type != TYPE_BLOCK) std::abort();
        SeriesBuffer* list = memory::buffer_of(cells[i].data2);
        auto* items = reinterpret_cast<const Cell*>(list->head_ptr());
        for (uint32_t j = 0; j < list->used() / 16; j++)
            if (cell::type(&items[j]) != TYPE_STRING) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    // New header names become symbols for good: start afresh now and then.
    if (runs++ % 2000 == 0) {
        if (runs > 1) boot::shutdown_runtime();
        boot::init_runtime();
    }
    if (size > 1 << 16) return 0;
    Cell map;
    map::make_at(&map, nullptr, 20);
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\n') end++;
        size_t n = (end < size ? end + 1 : end) - at;
        std::vector<char> line(data + at, data + at + n);
        at += n;
        http::HeaderLine header;
        if (http::parse_line(line.data(), n, &header)) {
            if (header.name.empty() || !within(header.name, line.data(), n) || !within(header.value, line.data(), n))
                std::abort();
            expect_language_error([&] { http::add(&map, header); });
        }
        if ((n == 1 && line[0] == '\n') || (n == 2 && line[0] == '\r' && line[1] == '\n')) break;
    }
    check_map(&map);
    std::vector<uint8_t> body(data + at, data + size);
    expect_language_error([&] { fileio::load_text(body.data(), body.size()); });
    expect_language_error([&] { fileio::split_lines(body.data(), body.size()); });
    return 0;
}
