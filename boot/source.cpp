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

// Loads the text into a new block held by a root cell.
Cell* load(const uint8_t* text, size_t size) {
    Cell* held = root::append(unset::value());
    Cell out;
    cell::make(&out, TYPE_NONE);
    lexer::scan(&out, text, uint32_t(size), false, true, true, false, nullptr, nullptr, nullptr, nullptr);
    *held = out;
    return held;
}

void evaluate_from(Cell* loaded, int64_t index) {
    Cell body = *loaded;
    body.data1 = uint32_t(index);
    Cell* top = stack::g_args.top;
    raise_status(interpreter::eval_block(&body, false));
    stack::g_args.top = top;
}

// A message line through the print hooks, as `print` writes it.
void print_line(const char* text) {
    Cell* top = stack::g_args.top;
    Cell* s = string::push_c_text(text, uint32_t(std::strlen(text)), 0);
    hooks::call_print(s, 1);
    stack::g_args.top = top;
}

bool contains(const uint8_t* text, size_t size, const char* what) {
    size_t n = std::strlen(what);
    for (size_t i = 0; i + n <= size; i++) {
        if (std::memcmp(text + i, what, n) == 0) return true;
    }
    return false;
}

}  // namespace

int64_t find_header(const uint8_t* text, size_t size) {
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
    for (int32_t i = 0; i + 1 < n; i++) {
        const Cell* c = block::cell_at(loaded, loaded->data1 + uint32_t(i));
        if (cell::type(c) == TYPE_WORD && c->data2 == kov &&
            cell::type(block::cell_at(loaded, loaded->data1 + uint32_t(i + 1))) == TYPE_BLOCK) {
            return int64_t(loaded->data1) + i + 2;
        }
    }
    return -1;
}

namespace {

// A script's bytes in one allocation of the file's size (one byte more, so
// the read meets the end of a file of that size without a second buffer).
// A file that reports no size (a pipe, /proc) or that grew since its size
// was taken is read on to its end, the buffer doubling.
class ScriptText {
public:
    ScriptText() = default;
    ~ScriptText() { std::free(data_); }
    ScriptText(const ScriptText&) = delete;
    ScriptText& operator=(const ScriptText&) = delete;

    bool read(const char* path) {
        fileio::Fd fd = fileio::open_file(path, fileio::OPEN_READ);
        if (!fd.valid()) return false;
        int64_t known = fileio::file_size(fd.get());
        size_t capacity = known > 0 ? size_t(known) + 1 : 65536;
        for (;;) {
            if (size_ == capacity || !data_) {
                if (data_) capacity *= 2;
                auto* grown = static_cast<uint8_t*>(std::realloc(data_, capacity));
                if (!grown) error::fire(err::internal::no_memory);
                data_ = grown;
            }
            int64_t n = fileio::read_bytes(fd.get(), data_ + size_, int64_t(capacity - size_));
            if (n < 0) return false;
            size_ += size_t(n);
            if (size_ < capacity) return true;
        }
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // The text is not needed once it is loaded: its memory goes back at once.
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

int run_script(const char* path) {
    ScriptText text;
    if (!text.read(path)) {
        Cell name;
        cell::make(&name, TYPE_UNSET);
        name.header = TYPE_FILE;
        name.data1 = 0;
        name.data2 = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(path), uint32_t(std::strlen(path)));
        Cell* held = root::append(&name);
        error::fire(err::access::cannot_open, held);
    }
    // The lexer counts bytes in 32 bits.
    if (text.size() > UINT32_MAX) error::fire(err::internal::no_memory);
    int64_t at = find_header(text.data(), text.size());
    if (at < 0) {
        print_line("*** Error: Kov header not found!");
        return 1;
    }
    Cell* loaded = load(text.data() + at, text.size() - size_t(at));
    int64_t index = body_index(loaded);
    if (index < 0) {
        print_line(contains(text.data(), text.size(), "Kov/System")
                       ? "*** Error: contains Kov/System code which requires compilation!"
                       : "*** Error: not a Kov program!");
        return 1;
    }
    text.release();
    evaluate_from(loaded, index);
    return 0;
}

}  // namespace kov::source
