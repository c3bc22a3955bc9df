#include "io/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/datatype.h"
#include "datatypes/file.h"
#include "datatypes/string.h"
#include "evaluator/os-services.h"
#include "io/file-primitives.h"
#include "io/file-services.h"
#include "runtime/error.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

extern char** environ;

namespace kov::process {

namespace {

std::string g_shell = "/bin/sh";

// The most output one capture holds: what a series holds.
constexpr int64_t kCaptureLimit = int64_t(memory::kMaxCapacity);
int64_t g_capture_limit = kCaptureLimit;

// Children started without waiting, until a later start reaps them.
std::vector<pid_t> g_pending;

void reap_pending() {
    for (size_t i = 0; i < g_pending.size();) {
        int status;
        pid_t r = waitpid(g_pending[i], &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
            i++;
            continue;
        }
        g_pending.erase(g_pending.begin() + long(i));  // reaped, or no longer ours to wait for
    }
}

// Where a standard stream of the child goes.
struct Redirect {
    enum Kind { NONE, FILE, PIPE } kind = NONE;
    std::string path;  // FILE: the OS path
};

// Everything a start needs, as plain buffers made before the fork.
struct Launch {
    std::vector<std::string> words;  // the argument vector; empty: nothing can run
    bool wait = false;
    Redirect in, out, err;
    std::string input;  // what an input pipe feeds
};

struct Outcome {
    int32_t value = -1;
    bool overflow = false;  // a capture went beyond what a series holds
};

// The paths to try for the program, as the PATH search would find them.
std::vector<std::string> program_paths(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return {name};
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out.push_back((dir.empty() ? std::string(".") : dir) + "/" + name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// ---- The child (async-signal-safe calls only) --------------------------------

struct ChildPlan {
    int source[3];          // an inherited pipe end per stream, or -1
    const char* path[3];    // else the file to open (null: /dev/null)
    int flags[3];
    char* const* argv;      // null: the child ends with 255 at once
    char* const* programs;  // null-terminated paths to try
    char** script_argv;     // "/bin/sh", a slot for the program, the arguments
    char** envp;
};

[[noreturn]] void run_child(const ChildPlan& p) {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);  // ignored in the parent; exec would keep that
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int fds[3];
    for (int i = 0; i < 3; i++) {
        int fd = p.source[i];
        if (fd < 0) {
            fd = ::open(p.path[i] ? p.path[i] : "/dev/null", p.flags[i] | O_CLOEXEC, 0666);
            if (fd < 0) _exit(255);
        }
        // Above the three targets, so no dup2 below overwrites a source.
        if (fd < 3 && (fd = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) _exit(255);
        fds[i] = fd;
    }
    for (int i = 0; i < 3; i++)
        if (dup2(fds[i], i) < 0) _exit(255);
    if (!p.argv) _exit(255);
    for (char* const* program = p.programs; *program; program++) {
        execve(*program, p.argv, p.envp);
        if (errno == ENOEXEC) {
            // A file without a known format runs as a script of sh, as
            // the PATH search does.
            p.script_argv[1] = *program;
            execve("/bin/sh", p.script_argv, p.envp);
        }
    }
    _exit(255);
}

// ---- The parent ---------------------------------------------------------------

// Where captured bytes go while the child runs: a buffer of the system
// allocator, or straight into the target binary's series when nothing
// after its head would have to move (the usual fresh or empty target).
class Sink {
public:
    virtual ~Sink() = default;
    virtual uint8_t* room() = 0;
    virtual int64_t room_size() = 0;
    virtual void added(int64_t n) = 0;
    // Makes room; false once the capture holds as much as it may.
    virtual bool grow() = 0;
};

class BufferSink final : public Sink {
public:
    explicit BufferSink(int64_t limit) : bytes(limit) {}
    uint8_t* room() override { return bytes.room(); }
    int64_t room_size() override { return bytes.room_size(); }
    void added(int64_t n) override { bytes.added(n); }
    bool grow() override { return bytes.grow(); }
    fileio::ByteBuffer bytes;
};

// The bytes land at the series' tail, which is where an insertion at its
// head goes when nothing follows the head. No safepoint comes while the
// child runs, so the buffer is re-read through the node after each growth.
class SeriesSink final : public Sink {
public:
    SeriesSink(Node node, int64_t limit) : node_(node) {
        SeriesBuffer* b = memory::buffer_of(node);
        start_ = b->used();
        max_ = std::min<int64_t>(limit, int64_t(memory::kMaxCapacity) - start_);
    }
    uint8_t* room() override { return memory::buffer_of(node_)->tail_ptr(); }
    int64_t room_size() override {
        SeriesBuffer* b = memory::buffer_of(node_);
        return std::min<int64_t>(b->capacity - b->tail, max_ - captured());
    }
    void added(int64_t n) override { memory::buffer_of(node_)->tail += uint32_t(n); }
    bool grow() override {
        SeriesBuffer* b = memory::buffer_of(node_);
        if (captured() >= max_ || b->capacity >= memory::kMaxCapacity) return false;
        uint64_t wanted = std::max<uint64_t>(uint64_t(b->capacity) * 2, 65536);
        memory::expand_series_copy(b, std::min<uint64_t>(wanted, memory::kMaxCapacity));
        return true;
    }
    // Takes the captured bytes back out, leaving the series as it was.
    void undo() {
        SeriesBuffer* b = memory::buffer_of(node_);
        b->tail = b->head + uint32_t(start_);
    }

private:
    int64_t captured() const { return int64_t(memory::buffer_of(node_)->used()) - start_; }
    Node node_;
    int64_t start_;
    int64_t max_;
};

struct Stream {
    int fd = -1;
    Sink* capture = nullptr;
    bool overflow = false;
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Reads what the pipe holds now; false once it is done with (its end, a
// failure, or more output than the capture may hold).
bool drain(Stream& s) {
    for (;;) {
        ssize_t n;
        if (s.capture->room_size() == 0 && !s.capture->grow()) {
            // Full: one byte more tells whether the output goes beyond.
            uint8_t probe;
            n = ::read(s.fd, &probe, 1);
            if (n > 0) s.overflow = true;
        } else {
            n = ::read(s.fd, s.capture->room(), size_t(s.capture->room_size()));
            if (n > 0) {
                s.capture->added(n);
                continue;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Writes what the pipe takes now; false once the input is done with (all
// written, or the child stopped reading: EPIPE).
bool feed(Stream& s, const std::string& input, size_t* written) {
    while (*written < input.size()) {
        ssize_t n = ::write(s.fd, input.data() + *written, input.size() - *written);
        if (n > 0) {
            *written += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
    return false;
}

int32_t status_value(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

Outcome spawn(const Launch& launch, Sink* out_capture, Sink* err_capture) {
    Outcome outcome;
    const Redirect* redirects[3] = {&launch.in, &launch.out, &launch.err};

    // The pipes: [stream][0 read end, 1 write end]. A failure closes every
    // one made so far.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    auto close_pipes = [&pipes] {
        for (auto& p : pipes)
            for (int& fd : p)
                if (fd >= 0) ::close(fd), fd = -1;
    };
    for (int i = 0; i < 3; i++) {
        if (redirects[i]->kind == Redirect::PIPE && pipe2(pipes[i], O_CLOEXEC) != 0) {
            close_pipes();
            return outcome;
        }
    }

    // The child's whole plan, made here: it may not allocate.
    std::vector<char*> argv;
    for (const std::string& w : launch.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> paths = launch.words.empty() ? std::vector<std::string>() : program_paths(launch.words[0]);
    std::vector<char*> programs;
    for (const std::string& p : paths) programs.push_back(const_cast<char*>(p.c_str()));
    programs.push_back(nullptr);
    std::vector<char*> script_argv = {const_cast<char*>("/bin/sh"), nullptr};
    for (size_t i = 1; i < launch.words.size(); i++) script_argv.push_back(const_cast<char*>(launch.words[i].c_str()));
    script_argv.push_back(nullptr);

    ChildPlan plan;
    plan.argv = launch.words.empty() ? nullptr : argv.data();
    plan.programs = programs.data();
    plan.script_argv = script_argv.data();
    plan.envp = environ;
    for (int i = 0; i < 3; i++) {
        const Redirect& r = *redirects[i];
        plan.source[i] = r.kind == Redirect::PIPE ? pipes[i][i == 0 ? 0 : 1] : -1;
        plan.path[i] = r.kind == Redirect::FILE ? r.path.c_str() : nullptr;
        plan.flags[i] = i == 0 ? O_RDONLY : (r.kind == Redirect::FILE ? O_WRONLY | O_CREAT | O_APPEND : O_WRONLY);
    }

    pid_t pid = fork();
    if (pid < 0) {
        close_pipes();
        return outcome;
    }
    if (pid == 0) run_child(plan);

    // The child's ends belong to it alone now.
    Stream streams[3];
    Sink* captures[3] = {nullptr, out_capture, err_capture};
    for (int i = 0; i < 3; i++) {
        if (redirects[i]->kind != Redirect::PIPE) continue;
        ::close(pipes[i][i == 0 ? 0 : 1]);
        streams[i].fd = pipes[i][i == 0 ? 1 : 0];
        streams[i].capture = captures[i];
        // The pipes keep the system's default size: a small pipe stays in
        // the processor's cache while the child writes and the loop
        // reads, and a capture of 64 MB runs about twice as fast as
        // through a pipe of 1 MB.
        set_nonblocking(streams[i].fd);
    }
    bool wait = launch.wait || streams[0].fd >= 0 || streams[1].fd >= 0 || streams[2].fd >= 0;
    if (!wait) {
        g_pending.push_back(pid);
        outcome.value = int32_t(pid);
        return outcome;
    }

    // The loop learns of the child's end through a pidfd while a pipe is
    // still open; without one it looks at a bounded interval.
    size_t written = 0;
    if (streams[0].fd >= 0 && launch.input.empty()) streams[0].close();
    bool piped = streams[0].fd >= 0 || streams[1].fd >= 0 || streams[2].fd >= 0;
    int pidfd = piped ? int(syscall(SYS_pidfd_open, pid, 0)) : -1;
    bool reaped = false;
    bool abandoned = false;  // Ctrl-C twice: the child is left to a later reaping
    int status = 0;
    while (streams[0].fd >= 0 || streams[1].fd >= 0 || streams[2].fd >= 0) {
        pollfd fds[4];
        int which[4];
        nfds_t n = 0;
        for (int i = 0; i < 3; i++) {
            if (streams[i].fd < 0) continue;
            fds[n] = {streams[i].fd, short(i == 0 ? POLLOUT : POLLIN), 0};
            which[n++] = i;
        }
        if (pidfd >= 0) {
            fds[n] = {pidfd, POLLIN, 0};
            which[n++] = -1;
        }
        int ready = poll(fds, n, pidfd >= 0 ? -1 : 50);
        if (ready < 0) {
            if (errno != EINTR) break;
            if (interrupt::waits_should_end()) {
                abandoned = true;
                break;
            }
            continue;
        }
        bool ended = pidfd < 0;  // without a pidfd, look every time
        for (nfds_t k = 0; k < n; k++) {
            if (!fds[k].revents) continue;
            int i = which[k];
            if (i < 0) {
                ended = true;
            } else if (i == 0) {
                if (!feed(streams[0], launch.input, &written)) streams[0].close();
            } else if (!drain(streams[i])) {
                streams[i].close();
            }
        }
        if (ended) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                reaped = true;
                // What the child wrote is in the pipes now; whatever else
                // still holds them (a background grandchild) is not waited
                // for.
                streams[0].close();
                for (int i = 1; i < 3; i++) {
                    if (streams[i].fd >= 0) drain(streams[i]);
                    streams[i].close();
                }
            }
        }
    }
    for (Stream& s : streams) s.close();
    // The end itself: through a pidfd when there is one, so that a signal
    // wakes the wait and an interrupt can end it.
    if (!reaped && !abandoned && pidfd < 0) pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    while (!reaped && !abandoned) {
        if (pidfd >= 0) {
            pollfd end{pidfd, POLLIN, 0};
            if (poll(&end, 1, -1) < 0) {
                if (errno != EINTR) {
                    ::close(pidfd);
                    pidfd = -1;  // a plain blocking wait from here
                } else if (interrupt::waits_should_end()) {
                    abandoned = true;
                }
                continue;
            }
        }
        pid_t r = waitpid(pid, &status, pidfd >= 0 ? WNOHANG : 0);
        if (r == pid) reaped = true;
        else if (!(r == 0 || (r < 0 && errno == EINTR))) break;
    }
    if (pidfd >= 0) ::close(pidfd);
    if (abandoned) g_pending.push_back(pid);
    outcome.value = reaped ? status_value(status) : -1;
    outcome.overflow = streams[1].overflow || streams[2].overflow;
    return outcome;
}

// The text of a command or target: a string's own, a file's local path.
// U+0000 would cut it short: refused before anything starts.
std::string command_text(const Cell* value) {
    std::string text;
    if (cell::type(value) == TYPE_FILE) {
        Cell* local = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
        file::to_local_path(value, local, false);
        text = unicode::utf8_string(local);
        stack::pop(1);
    } else {
        text = unicode::utf8_string(value);
    }
    if (text.find('\0') != std::string::npos) error::fire(err::script::invalid_arg, value);
    return text;
}

std::string os_path(const Cell* file) {
    std::string path;
    if (!file::to_os_path(file, &path)) error::fire(err::script::invalid_arg, file);
    return path;
}

// A redirection target: a file by its path, a string or binary by a capture.
Redirect target_of(Cell* value) {
    Redirect r;
    if (!value) return r;
    if (cell::type(value) == TYPE_FILE) {
        r.kind = Redirect::FILE;
        r.path = os_path(value);
    } else if (cell::type(value) == TYPE_STRING || cell::type(value) == TYPE_BINARY) {
        r.kind = Redirect::PIPE;
    } else {
        error::fire(err::script::invalid_arg, value);
    }
    return r;
}

// The words of the command text, expanded without a shell: empty when the
// text cannot be expanded (the child then ends with 255).
std::vector<std::string> expand(const std::string& text) {
    std::vector<std::string> words;
    wordexp_t we;
    int r = wordexp(text.c_str(), &we, WRDE_NOCMD);
    if (r == 0) {
        for (size_t i = 0; i < we.we_wordc; i++) words.emplace_back(we.we_wordv[i]);
        wordfree(&we);
    } else if (r == WRDE_NOSPACE) {
        wordfree(&we);
    }
    return words;
}

// The capture of a target: straight into an unowned binary whose head is
// at its tail, else a buffer whose bytes are inserted afterwards.
std::unique_ptr<Sink> sink_for(Cell* target, Node taken) {
    if (cell::type(target) == TYPE_BINARY && target->data2 != taken) {
        SeriesBuffer* b = memory::buffer_of(target->data2);
        if (!(b->flags & SERIES_OWNED) && target->data1 >= b->used()) {
            target->data1 = b->used();
            return std::make_unique<SeriesSink>(target->data2, g_capture_limit);
        }
    }
    return std::make_unique<BufferSink>(g_capture_limit);
}

// Puts buffered bytes at the target's head, before what it holds: text
// decoded with its line ends made LF, bytes as they are. The series' own
// insert tells an owner of the change.
void insert_capture(Cell* target, Sink* sink) {
    auto* buffered = dynamic_cast<BufferSink*>(sink);
    if (!buffered || buffered->bytes.size() == 0) return;
    const fileio::ByteBuffer& bytes = buffered->bytes;
    Cell* value = cell::type(target) == TYPE_BINARY ? binary::load(bytes.data(), uint32_t(bytes.size()))
                                                    : fileio::load_text(bytes.data(), uint64_t(bytes.size()));
    actions::get<ACT_INSERT>(cell::type(target))(target, value, -1, false, 1, false);
    stack::pop(1);
}

}  // namespace

void init() {
    g_capture_limit = kCaptureLimit;
    const char* shell = std::getenv("SHELL");
    g_shell = shell && *shell ? shell : "/bin/sh";
}

int32_t run(const Cell* command, bool wait, bool, bool console, bool shell, Cell* input, Cell* output, Cell* error) {
    if (console) error::fire(err::internal::not_done);
    reap_pending();
    std::string text = command_text(command);
    Launch launch;
    launch.wait = wait;
    if (input) {
        switch (cell::type(input)) {
            case TYPE_FILE:
                launch.in.kind = Redirect::FILE;
                launch.in.path = os_path(input);
                break;
            case TYPE_STRING:
                launch.in.kind = Redirect::PIPE;
                launch.input = unicode::utf8_string(input);
                break;
            case TYPE_BINARY:
                // A copy: the series may move while the child is fed.
                launch.in.kind = Redirect::PIPE;
                launch.input.assign(reinterpret_cast<const char*>(binary::rs_head(input)), binary::rs_length(input));
                break;
            default: error::fire(err::script::invalid_arg, input);
        }
    }
    launch.out = target_of(output);
    launch.err = target_of(error);
    if (shell) launch.words = {g_shell, "-c", text};
    else launch.words = expand(text);

    std::unique_ptr<Sink> out_sink, err_sink;
    if (launch.out.kind == Redirect::PIPE) out_sink = sink_for(output, 0);
    // Two streams never fill one series at once.
    if (launch.err.kind == Redirect::PIPE) err_sink = sink_for(error, out_sink ? output->data2 : 0);
    Outcome outcome = spawn(launch, out_sink.get(), err_sink.get());
    if (outcome.overflow) {
        for (Sink* sink : {out_sink.get(), err_sink.get()})
            if (auto* direct = dynamic_cast<SeriesSink*>(sink)) direct->undo();
        error::fire(err::internal::no_memory);
    }
    if (out_sink) insert_capture(output, out_sink.get());
    if (err_sink) insert_capture(error, err_sink.get());
    return outcome.value;
}

void browse(const Cell* target) {
    reap_pending();
    Launch launch;
    launch.words = {"xdg-open", command_text(target)};
    spawn(launch, nullptr, nullptr);
}

int pending_children() { return int(g_pending.size()); }

void set_capture_limit(int64_t bytes) { g_capture_limit = bytes > 0 ? bytes : kCaptureLimit; }

void install() {
    os_services::Services& s = os_services::services();
    s.call = run;
    s.browse = browse;
}

}  // namespace kov::process
