#include "io/file-primitives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kov::fileio {

namespace {

SystemCalls g_calls = {::read, ::write};

// One call moves at most this much, so a count never exceeds what ssize_t
// answers and the loops stay the same for every size.
constexpr int64_t kChunk = int64_t(1) << 30;

}  // namespace

SystemCalls& system_calls() { return g_calls; }

bool Fd::close() {
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR: calling
    // again could close a descriptor another open has just been given.
    return ::close(fd) == 0 || errno == EINTR;
}

Fd open_file(const char* path, int mode) {
    int flags = O_CLOEXEC;
    if (mode & OPEN_READ) {
        flags |= O_RDONLY;
    } else {
        flags |= O_WRONLY | O_CREAT;
        if (mode & OPEN_APPEND) flags |= O_APPEND;
        if (!(mode & (OPEN_APPEND | OPEN_SEEK))) flags |= O_TRUNC;
    }
    int fd;
    do {
        fd = ::open(path, flags, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return Fd(fd);
}

int64_t file_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool is_folder(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool seek(int fd, int64_t offset) { return offset >= 0 && lseek(fd, off_t(offset), SEEK_SET) == off_t(offset); }

int64_t read_bytes(int fd, void* buffer, int64_t count) {
    auto* at = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = g_calls.read(fd, at + done, size_t(std::min(count - done, kChunk)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t write_bytes(int fd, const void* buffer, int64_t count) {
    auto* at = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = g_calls.write(fd, at + done, size_t(std::min(count - done, kChunk)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A write that moves nothing would loop for ever: a failure.
        if (n == 0) return -1;
        done += n;
    }
    return done;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

bool ByteBuffer::grow() {
    if (capacity_ >= limit_) return false;
    int64_t wanted = std::min(limit_, std::max<int64_t>(capacity_ * 2, 65536));
    // Large blocks come from their own mapping, which realloc moves
    // without copying.
    void* grown = std::realloc(data_, size_t(wanted));
    if (!grown) return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = wanted;
    return true;
}

bool make_dir(const char* path) { return ::mkdir(path, kNewFolderMode) == 0; }

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

}  // namespace kov::fileio
