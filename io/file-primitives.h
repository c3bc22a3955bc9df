// The file primitives: thin wrappers over the POSIX calls that every file,
// folder and pipe operation of the runtime goes through.
//
// Three rules hold for every caller and every path through them:
// - A descriptor is opened with O_CLOEXEC (a child started by `call` never
//   inherits one) and owned by an `Fd`, which closes it on every way out,
//   an error raised in the middle included.
// - A call interrupted by a signal (EINTR) is made again.
// - A read or write is looped until the count is done, the end of the file
//   is met, or a real failure happens: one short count never passes for
//   the whole transfer.
// Sizes and offsets are 64-bit here; the callers range-check them before a
// count reaches a series.
//
// `system_calls()` holds the read and write calls the loops make, so tests
// can inject short counts and interruptions.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kov::fileio {

// Open mode bits: read alone, or a write that creates the file and,
// without append or seek, truncates it.
enum OpenMode : int {
    OPEN_WRITE = 0,
    OPEN_READ = 1,
    OPEN_APPEND = 4,
    OPEN_SEEK = 8,  // keep the contents
};

// Permission bits of what a write creates, before the umask.
constexpr mode_t kNewFileMode = 0664;
constexpr mode_t kNewFolderMode = 0777;

// An owned descriptor: closed when the owner goes, unless released.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false when the system reported a failure (a write that
    // was only buffered may surface here).
    bool close();

private:
    int fd_ = -1;
};

struct SystemCalls {
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
};
// The calls the loops make; the system's own unless a test replaced them.
SystemCalls& system_calls();

// A descriptor for the path in the mode (OpenMode bits), or an invalid Fd.
Fd open_file(const char* path, int mode);

// The size from fstat, or -1.
int64_t file_size(int fd);
// True when the descriptor names a folder.
bool is_folder(int fd);
// Moves to the absolute byte offset; false on failure.
bool seek(int fd, int64_t offset);

// Reads until `count` bytes are in or the end is met: answers the bytes
// read (fewer only at the end), or -1 on a failure.
int64_t read_bytes(int fd, void* buffer, int64_t count);
// Writes all `count` bytes: answers count, or -1 on a failure.
int64_t write_bytes(int fd, const void* buffer, int64_t count);

bool make_dir(const char* path);
bool exists(const char* path);

// A byte buffer from the system allocator that grows by doubling: files
// read to their end, captured output. Freed with its owner. Never larger
// than `limit` bytes.
class ByteBuffer {
public:
    explicit ByteBuffer(int64_t limit) : limit_(limit) {}
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* data() const { return data_; }
    int64_t size() const { return size_; }
    // The free room after the content.
    uint8_t* room() const { return data_ + size_; }
    int64_t room_size() const { return capacity_ - size_; }
    void added(int64_t n) { size_ += n; }
    // Makes some room after the content; false when the limit is reached
    // or the memory is refused.
    bool grow();

private:
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t limit_;
};

}  // namespace kov::fileio
