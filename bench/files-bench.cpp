// Files and processes at scale, each against the same work written
// directly in C++: read/binary, read and write of a 64 MB file (a read or
// write loop over one buffer), and call/wait/output capturing 64 MB from
// `head -c` (fork, exec and a pipe read loop into a growing buffer). The
// counter "ratio" is the runtime's time over the C++ time; the two run
// alternately, best of the iterations each, so the page cache and the
// machine's load treat them alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/runtime-init.h"
#include "datatypes/binary.h"
#include "datatypes/file.h"
#include "datatypes/string.h"
#include "io/file-services.h"
#include "io/process.h"
#include "runtime/collector.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

constexpr int64_t kSize = 64 << 20;

struct Runtime {
    Runtime() {
        boot::init_runtime();
        gc::set_enabled(true);
        signal(SIGPIPE, SIG_IGN);
    }
    ~Runtime() { boot::shutdown_runtime(); }
};

double seconds_of(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A 64 MB file of varied ASCII text under /tmp, removed at the end.
struct BigFile {
    std::string path = "/tmp/kov-files-bench-" + std::to_string(getpid());
    BigFile() {
        std::string line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
        std::string data;
        data.reserve(size_t(kSize));
        while (int64_t(data.size()) < kSize) data += line;
        data.resize(size_t(kSize));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size())) std::abort();
        ::close(fd);
    }
    ~BigFile() { unlink(path.c_str()); }
};

// The C++ work: open, size, one buffer, a read loop, close.
void cpp_read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    auto* buffer = static_cast<char*>(std::malloc(size_t(size)));
    for (off_t done = 0; done < size;) {
        ssize_t n = ::read(fd, buffer + done, size_t(size - done));
        if (n <= 0) break;
        done += n;
    }
    benchmark::DoNotOptimize(buffer[size - 1]);
    std::free(buffer);
    ::close(fd);
}

void cpp_write(const std::string& path, const char* data, int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    for (int64_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
}

// The C++ capture: a pipe, fork and exec, a read loop into a growing
// buffer, then waitpid.
void cpp_capture(const char* count) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        execlp("head", "head", "-c", count, "/dev/zero", static_cast<char*>(nullptr));
        _exit(255);
    }
    ::close(p[1]);
    size_t capacity = 65536, size = 0;
    auto* buffer = static_cast<char*>(std::malloc(capacity));
    for (;;) {
        if (size == capacity) buffer = static_cast<char*>(std::realloc(buffer, capacity *= 2));
        ssize_t n = ::read(p[0], buffer + size, capacity - size);
        if (n <= 0) break;
        size += size_t(n);
    }
    ::close(p[0]);
    int status;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(buffer[size - 1]);
    std::free(buffer);
}

// Runs the runtime's work and the C++ work alternately, each after the
// same untimed preparation; reports the runtime's best time and the ratio
// of the bests.
template <typename Prepare, typename Kov, typename Cpp>
void compare(benchmark::State& state, Prepare prepare, Kov kov_work, Cpp cpp_work) {
    double best_kov = 1e9, best_cpp = 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        Cell* top = stack::g_args.top;
        auto start = std::chrono::steady_clock::now();
        kov_work();
        double t = seconds_of(start);
        state.SetIterationTime(t);
        best_kov = std::min(best_kov, t);
        stack::g_args.top = top;
        state.PauseTiming();
        gc::collect();  // the 64 MB made goes before the next round
        prepare();
        start = std::chrono::steady_clock::now();
        cpp_work();
        best_cpp = std::min(best_cpp, seconds_of(start));
        state.ResumeTiming();
    }
    state.counters["cpp_ms"] = best_cpp * 1e3;
    state.counters["kov_ms"] = best_kov * 1e3;
    state.counters["ratio"] = best_kov / best_cpp;
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void nothing() {}

void BM_read_binary_64MB(benchmark::State& state) {
    Runtime runtime;
    BigFile file;
    Cell name = *file::push_c_text(file.path.data(), uint32_t(file.path.size()));
    compare(
        state, nothing, [&] { benchmark::DoNotOptimize(fileio::read(&name, nullptr, nullptr, true, false)); },
        [&] { cpp_read(file.path); });
}
BENCHMARK(BM_read_binary_64MB)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_read_text_64MB(benchmark::State& state) {
    Runtime runtime;
    BigFile file;
    Cell name = *file::push_c_text(file.path.data(), uint32_t(file.path.size()));
    compare(
        state, nothing, [&] { benchmark::DoNotOptimize(fileio::read(&name, nullptr, nullptr, false, false)); },
        [&] { cpp_read(file.path); });
}
BENCHMARK(BM_read_text_64MB)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_write_binary_64MB(benchmark::State& state) {
    Runtime runtime;
    BigFile file;
    Cell name = *file::push_c_text(file.path.data(), uint32_t(file.path.size()));
    Cell data = *fileio::read(&name, nullptr, nullptr, true, false);
    Cell* held = stack::push(&data);
    std::string out = file.path + "-out";
    Cell target = *file::push_c_text(out.data(), uint32_t(out.size()));
    auto* bytes = reinterpret_cast<const char*>(binary::rs_head(held));
    // Each write makes the file anew: dropping the last one's pages is not
    // part of the work measured.
    compare(
        state, [&] { unlink(out.c_str()); }, [&] { fileio::write(&target, held, nullptr, nullptr, true, false, false); },
        [&] { cpp_write(out, bytes, kSize); });
    unlink(out.c_str());
}
BENCHMARK(BM_write_binary_64MB)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_call_capture_64MB(benchmark::State& state) {
    Runtime runtime;
    std::string command = "head -c " + std::to_string(kSize) + " /dev/zero";
    Cell text = *string::push_c_text(command.data(), uint32_t(command.size()), 0);
    std::string count = std::to_string(kSize);
    compare(
        state, nothing,
        [&] {
            Cell* out = binary::make_at(stack::push_slot(), 16);
            process::run(&text, true, false, false, false, nullptr, out, nullptr);
        },
        [&] { cpp_capture(count.c_str()); });
}
BENCHMARK(BM_call_capture_64MB)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
