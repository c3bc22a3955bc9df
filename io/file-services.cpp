#include "io/file-services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/date.h"
#include "datatypes/file.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "io/file-primitives.h"
#include "runtime/actions.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace kov::fileio {

namespace {

[[noreturn]] void cannot_open(const Cell* file) { error::fire(err::access::cannot_open, file); }

// The OS path of a name, or the error the name earns: U+0000 never
// reaches the system.
std::string os_path(const Cell* file) {
    std::string path;
    if (!file::to_os_path(file, &path)) cannot_open(file);
    return path;
}

// The count of a /part or /seek argument: -1 when not given or negative;
// anything but an integer! raises `invalid-refine-arg` with the word.
int64_t refinement_count(const Cell* argument, const char* refinement) {
    if (!argument) return -1;
    if (cell::type(argument) != TYPE_INTEGER) {
        Cell w = word::named(refinement);
        error::fire(err::script::invalid_refine_arg, &w, argument);
    }
    int32_t n = integer::get(argument);
    return n < 0 ? -1 : n;
}

Cell* push_empty(bool binary, bool lines) {
    if (binary) return binary::make_at(stack::push_slot(), 16);
    if (lines) return block::push_new(1);
    return string::make_latin1_at(stack::push_slot(), 1);
}

// The value of the bytes read, pushed.
Cell* push_content(const uint8_t* bytes, int64_t n, bool binary, bool lines) {
    if (n == 0) return push_empty(binary, lines);
    if (binary) return binary::load(bytes, uint32_t(n));
    if (lines) return split_lines(bytes, uint64_t(n));
    return load_text(bytes, uint64_t(n));
}

// Whether n bytes are ASCII with no CR: such a text is its bytes as they
// are, one unit each.
bool plain_ascii(const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        uint64_t cr = w ^ 0x0D0D0D0D0D0D0D0Dull;  // a zero byte where w has a CR
        if ((w | ((cr - 0x0101010101010101ull) & ~cr)) & 0x8080808080808080ull) return false;
    }
    for (; i < n; i++) {
        if (p[i] >= 0x80 || p[i] == 13) return false;
    }
    return true;
}

// Count bytes of a text read into the string's own buffer: ASCII with no
// CR (most files) is the string as it stands, so a large file is held
// once; anything else is decoded from a copy, as load_text decodes it.
Cell* read_text(const Cell* file, const Fd& fd, int64_t count) {
    Node node = memory::alloc_series(uint32_t(count), 1);
    Cell* result = cell::make(stack::push_slot(), TYPE_STRING, 0, node, 0);
    SeriesBuffer* b = memory::buffer_of(node);
    int64_t n = read_bytes(fd.get(), b->data(), count);
    if (n < 0) cannot_open(file);
    if (plain_ascii(b->data(), uint32_t(n))) {
        b->tail = b->head + uint32_t(n);  // the file may have shrunk meanwhile
        return result;
    }
    std::vector<uint8_t> bytes(b->data(), b->data() + n);
    unicode::load_utf8(bytes.data(), uint32_t(n), node, nullptr, true);
    return result;
}

// A file that reports a size: the count is known before reading, and a
// binary read lands in its series directly.
Cell* read_sized(const Cell* file, const Fd& fd, int64_t size, int64_t part, int64_t seek_to, bool binary,
                 bool lines) {
    int64_t start = seek_to < 0 ? 0 : seek_to;
    if (start >= size) return push_empty(binary, lines);
    int64_t count = size - start;
    if (part >= 0) count = std::min(count, part);
    if (count == 0) return push_empty(binary, lines);
    if (uint64_t(count) > memory::kMaxCapacity) cannot_open(file);
    if (start > 0 && !seek(fd.get(), start)) cannot_open(file);
    if (binary) {
        Cell* result = binary::make_at(stack::push_slot(), uint32_t(count));
        SeriesBuffer* b = memory::buffer_of(result->data2);
        int64_t n = read_bytes(fd.get(), b->data(), count);
        if (n < 0) cannot_open(file);
        b->tail = b->head + uint32_t(n);  // the file may have shrunk meanwhile
        return result;
    }
    if (!lines) return read_text(file, fd, count);
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes(static_cast<uint8_t*>(std::malloc(size_t(count))), std::free);
    if (!bytes) error::fire(err::internal::no_memory);
    int64_t n = read_bytes(fd.get(), bytes.get(), count);
    if (n < 0) cannot_open(file);
    return push_content(bytes.get(), n, false, lines);
}

// A file that reports size 0 (pipe, FIFO, /proc, device): read to its end,
// or until the part after the seek is held.
Cell* read_stream(const Cell* file, const Fd& fd, int64_t part, int64_t seek_to, bool binary, bool lines) {
    int64_t start = seek_to < 0 ? 0 : seek_to;
    int64_t limit = start + int64_t(memory::kMaxCapacity) + 1;
    if (part >= 0) limit = std::min(limit, start + part);
    ByteBuffer held(limit);
    while (held.size() < limit) {
        if (held.room_size() == 0 && !held.grow()) break;
        int64_t want = std::min(held.room_size(), limit - held.size());
        ssize_t n = system_calls().read(fd.get(), held.room(), size_t(want));
        if (n < 0) {
            if (errno == EINTR) continue;
            cannot_open(file);
        }
        if (n == 0) break;
        held.added(n);
    }
    if (held.size() <= start) return push_empty(binary, lines);
    int64_t count = held.size() - start;
    if (uint64_t(count) > memory::kMaxCapacity) cannot_open(file);
    return push_content(held.data() + start, count, binary, lines);
}

// The bytes a single value writes: a string's UTF-8 (part in characters),
// a binary's bytes (part in bytes, read in place to spare a copy),
// anything else molded.
struct Bytes {
    std::string owned;
    const uint8_t* data = nullptr;
    int64_t size = 0;
};

void value_bytes(Cell* value, int64_t part, Bytes* out) {
    uint32_t type = cell::type(value);
    if (type == TYPE_BINARY) {
        int64_t n = binary::rs_length(value);
        if (part >= 0) n = std::min(n, part);
        out->data = binary::rs_head(value);
        out->size = n;
        return;
    }
    int limit = part >= 0 ? int(std::min<int64_t>(part, 0x7FFFFFFF)) : -1;
    if (type == TYPE_STRING) {
        out->owned = limit == 0 ? std::string() : unicode::utf8_string(value, limit);
    } else {
        Cell* top = stack::g_args.top;
        Cell* buffer = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
        actions::mold(value, buffer, false, false, false, nullptr, kNoLimit, 0);
        out->owned = limit == 0 ? std::string() : unicode::utf8_string(buffer, limit);
        stack::g_args.top = top;
    }
    out->data = reinterpret_cast<const uint8_t*>(out->owned.data());
    out->size = int64_t(out->owned.size());
}

// Applies the name rule to the last three code points.
bool dir_name(uint32_t n, uint32_t last, uint32_t before, uint32_t third) {
    auto slash = [](uint32_t c) { return c == '/' || c == '\\'; };
    if (n == 0) return false;
    if (slash(last)) return true;
    if (last != '.') return false;
    if (n == 1 || slash(before)) return true;
    return before == '.' && (n == 2 || slash(third));
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool dir_path_q(const Cell* value) {
    uint32_t n = string::count_to_tail(value);
    auto at = [&](uint32_t back) { return n > back ? string::code_point_at(value, value->data1 + n - 1 - back) : 0; };
    return dir_name(n, at(0), at(1), at(2));
}

Cell* read(Cell* file, Cell* part, Cell* seek_arg, bool binary, bool lines) {
    if (dir_path_q(file)) return read_dir(file);
    int64_t part_n = refinement_count(part, "part");
    int64_t seek_n = refinement_count(seek_arg, "seek");
    std::string path = os_path(file);
    Fd fd = open_file(path.c_str(), OPEN_READ);
    // A folder opens for reading but holds no content: named without its
    // slash it cannot be read.
    if (!fd.valid() || is_folder(fd.get())) cannot_open(file);
    int64_t size = file_size(fd.get());
    if (size < 0) cannot_open(file);
    if (size == 0) return read_stream(file, fd, part_n, seek_n, binary, lines);
    return read_sized(file, fd, size, part_n, seek_n, binary, lines);
}

bool entry_is_folder(int dir_fd, const char* name, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_DIR;
    struct stat st;
    return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

Cell* read_dir(Cell* file) {
    std::string path = os_path(file);
    // "." and ".." list through "./" and "../"; the caller's value is
    // never touched.
    if (!path.empty() && path.back() == '.') path += '/';
    int dfd;
    do {
        dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dfd < 0 && errno == EINTR);
    if (dfd < 0) cannot_open(file);
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(dfd));
    if (!dir) {
        ::close(dfd);
        cannot_open(file);
    }
    Cell* listing = block::push_new(1);
    std::string name;
    while (dirent* e = readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        name = e->d_name;
        if (entry_is_folder(dirfd(dir.get()), e->d_name, e->d_type)) name += '/';
        Cell* entry = string::load_utf8_checked(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
        cell::set_type(entry, TYPE_FILE);
        *block::alloc_tail(listing) = *entry;
        stack::pop(1);
    }
    return listing;
}

int64_t write(Cell* file, Cell* value, Cell* part, Cell* seek_arg, bool, bool append, bool lines) {
    int64_t part_n = -1;
    if (part) {
        part_n = refinement_count(part, "part");
        if (integer::get(part) < 0) return -1;
    }
    int64_t seek_n = refinement_count(seek_arg, "seek");

    // Every byte is gathered first, so a value that cannot be written
    // fails before the file is touched.
    Bytes bytes;
    if (lines && cell::type(value) == TYPE_BLOCK) {
        int32_t n = std::max(block::cell_count(value), 0);
        for (int32_t i = 0; i < n; i++) {
            Bytes line;
            value_bytes(block::cell_at(value, value->data1 + uint32_t(i)), -1, &line);
            bytes.owned.append(reinterpret_cast<const char*>(line.data), size_t(line.size));
            bytes.owned += '\n';
        }
        bytes.data = reinterpret_cast<const uint8_t*>(bytes.owned.data());
        bytes.size = int64_t(bytes.owned.size());
    } else {
        value_bytes(value, part_n, &bytes);
        if (lines) {
            if (bytes.owned.empty() && bytes.size) bytes.owned.assign(reinterpret_cast<const char*>(bytes.data), size_t(bytes.size));
            bytes.owned += '\n';
            bytes.data = reinterpret_cast<const uint8_t*>(bytes.owned.data());
            bytes.size = int64_t(bytes.owned.size());
        }
    }

    if (!file) {
        hooks::flush();
        return write_bytes(STDOUT_FILENO, bytes.data, bytes.size);
    }
    std::string path = os_path(file);
    int mode = OPEN_WRITE | (append ? OPEN_APPEND : 0) | (seek_n >= 0 ? OPEN_SEEK : 0);
    Fd fd = open_file(path.c_str(), mode);
    if (!fd.valid()) cannot_open(file);
    if (seek_n > 0 && !seek(fd.get(), seek_n)) cannot_open(file);
    if (write_bytes(fd.get(), bytes.data, bytes.size) < 0) cannot_open(file);
    if (!fd.close()) cannot_open(file);
    return bytes.size;
}

Cell* query_file(Cell* file) {
    std::string path;
    if (!file::to_os_path(file, &path)) return none::push();
    // Without blocking: opening a FIFO for reading would wait for a writer.
    int raw;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    Fd fd(raw);
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) return none::push();
    fd.close();
    time_t seconds = st.st_mtim.tv_sec;
    struct tm t;
    if (!gmtime_r(&seconds, &t)) return none::push();
    int64_t year = int64_t(t.tm_year) + 1900;
    if (year < -16384 || year > 16383) return none::push();  // beyond what a date! holds
    Cell* d = cell::make(stack::push_slot(), TYPE_NONE);
    return date::make_at_utc(d, int32_t(year), t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                             st.st_mtim.tv_nsec);
}

bool delete_file(Cell* file) {
    std::string path;
    return file::to_os_path(file, &path) && std::remove(path.c_str()) == 0;
}

bool rename_file(Cell* from, Cell* to) {
    std::string a, b;
    return file::to_os_path(from, &a) && file::to_os_path(to, &b) && std::rename(a.c_str(), b.c_str()) == 0;
}

Cell* load_text(const uint8_t* bytes, uint64_t n) {
    if (n > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    Node node = unicode::load_utf8(bytes, uint32_t(n), 0, nullptr, true);
    return cell::make(stack::push_slot(), TYPE_STRING, 0, node, 0);
}

namespace {

// The index of the first byte of p[i, n) at or past 0x80, or n: eight
// bytes at a time, then one by one.
inline uint32_t skip_ascii(const uint8_t* p, uint32_t i, uint32_t n) {
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < n && p[i] < 0x80) i++;
    return i;
}

// Writes the code points of n checked UTF-8 bytes as units of one width.
template <typename Unit>
void store_decoded(const uint8_t* p, uint32_t n, uint8_t* w) {
    Unit* out = reinterpret_cast<Unit*>(w);
    for (uint32_t i = 0; i < n; out++) {
        if (p[i] < 0x80) {
            *out = p[i++];
            continue;
        }
        int32_t avail = int32_t(n - i);
        *out = Unit(unicode::decode_utf8_char_checked(p + i, &avail));
        i += uint32_t(avail);
    }
}

// One line's bytes as a new string! in the unit its code points need
// (Latin-1 in 1-byte units), the bytes already checked to be UTF-8.
Node decode_line(const uint8_t* p, uint32_t n) {
    uint32_t widest = 0, count = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t ascii = skip_ascii(p, i, n);
        count += ascii - i;
        i = ascii;
        if (i == n) break;
        int32_t avail = int32_t(n - i);
        uint32_t cp = uint32_t(unicode::decode_utf8_char_checked(p + i, &avail));
        widest = std::max(widest, cp);
        i += uint32_t(avail);
        count++;
    }
    uint32_t unit = widest > 0xFFFF ? 4 : widest > 0xFF ? 2 : 1;
    Node line = memory::alloc_series(std::max<uint32_t>(count, 1), unit);
    SeriesBuffer* b = memory::buffer_of(line);
    uint8_t* w = b->data();
    if (count == n) {
        std::memcpy(w, p, n);  // ASCII
    } else if (unit == 1) {
        store_decoded<uint8_t>(p, n, w);
    } else if (unit == 2) {
        store_decoded<uint16_t>(p, n, w);
    } else {
        store_decoded<uint32_t>(p, n, w);
    }
    b->tail = b->head + count * unit;
    return line;
}

}  // namespace

Cell* split_lines(const uint8_t* bytes, uint64_t n) {
    if (n > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    // The bytes are checked first as one text (a byte order mark at the
    // start is dropped, a malformed sequence anywhere raises with the
    // bytes from it to the end, an incomplete one at the very end ends
    // the text before it), then each line is decoded on its own, so each
    // string takes the unit its own text needs.
    uint32_t start = n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    uint32_t end = uint32_t(n);
    for (uint32_t i = start; i < end;) {
        i = skip_ascii(bytes, i, end);
        if (i == end) break;
        int32_t avail = int32_t(end - i);
        if (unicode::decode_utf8_char_checked(bytes + i, &avail) < 0) {
            end = i;
            break;
        }
        i += uint32_t(avail);
    }
    uint32_t line_count = 0;
    for (const uint8_t* p = bytes + start;
         p != bytes + end && (p = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(bytes + end - p)))); p++) {
        line_count++;
    }
    Cell* result = block::push_new(int64_t(line_count) + 1);
    while (start < end) {
        const void* lf = std::memchr(bytes + start, '\n', end - start);
        uint32_t stop = lf ? uint32_t(static_cast<const uint8_t*>(lf) - bytes) : end;
        uint32_t next = stop + 1;
        if (lf && stop > start && bytes[stop - 1] == '\r') stop--;
        Node line = decode_line(bytes + start, stop - start);
        cell::make(block::alloc_tail(result), TYPE_STRING, 0, line, 0);
        start = next;
    }
    return result;
}

bool exists_q(const Cell* file) {
    std::string path;
    return file::to_os_path(file, &path) && exists(path.c_str());
}

void create_dir(const Cell* file) {
    std::string path;
    if (!file::to_os_path(file, &path) || !make_dir(path.c_str())) error::fire(err::access::no_create, file);
}

void write_stdout(Cell* data) { write(nullptr, data, nullptr, nullptr, false, false, false); }

bool load_bytes(const Cell* file, uint64_t limit, std::vector<uint8_t>* out) {
    out->clear();
    std::string path;
    if (!file::to_os_path(file, &path)) return false;
    if (path == "~" || path.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return false;
        path = home + path.substr(1);
    }
    Fd fd = open_file(path.c_str(), OPEN_READ);
    if (!fd.valid() || is_folder(fd.get())) return false;
    int64_t size = file_size(fd.get());
    if (size < 0) return false;
    if (size > 0) {
        if (uint64_t(size) > limit) return false;
        out->resize(size_t(size));
        int64_t got = read_bytes(fd.get(), out->data(), size);
        if (got < 0) return false;
        out->resize(size_t(got));
        return true;
    }
    // A size of 0 may be a pipe or a device: read to the end, within the limit.
    ByteBuffer held(int64_t(std::min<uint64_t>(limit, uint64_t(INT64_MAX) - 1)) + 1);
    for (;;) {
        if (held.room_size() == 0 && !held.grow()) return false;
        int64_t n = read_bytes(fd.get(), held.room(), held.room_size());
        if (n < 0) return false;
        held.added(n);
        if (uint64_t(held.size()) > limit) return false;
        if (n == 0 || held.room_size() > 0) break;
    }
    out->assign(held.data(), held.data() + held.size());
    return true;
}

void install() {
    file::Services& s = file::services();
    s.load_bytes = load_bytes;
    s.read = read;
    s.write = write;
    s.query = query_file;
    s.delete_file = delete_file;
    s.rename = rename_file;
}

}  // namespace kov::fileio
