// The sweep's shards as tests: each runs its cases in a child process and
// watches it. A child that dies (a crash, a sanitizer report, a fatal
// runtime error) or whose heartbeat stops (a hang) is reported with the
// case it was running, as Kov source that repeats it; a new child goes on
// from the next case. See sweep.h.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "boot/evaluator-thread.h"
#include "tests/sweep/sweep.h"

namespace kov::sweep {
namespace {

#ifdef KOV_SANITIZE
constexpr int kHangSeconds = 120;  // one case without progress
#else
constexpr int kHangSeconds = 30;
#endif
constexpr int kMaxFaults = 20;  // a shard stops reporting after this many

struct ShardParam {
    Family family;
    int shard;
    int shards;
};

struct ChildStart {
    ShardParam param;
    int64_t start;
    Shared* shared;
    bool ok;
};

void* child_thread(void* p) {
    auto* start = static_cast<ChildStart*>(p);
    try {
        run_shard(start->param.family, start->param.shard, start->param.shards, start->start, start->shared);
        start->ok = true;
    } catch (const std::exception& e) {
        fprintf(stderr, "sweep: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "sweep: an exception left the shard\n");
    }
    return nullptr;
}

// The child: the shard from `start` on a thread with the interpreter's own
// stack size (its depth guards are sized for it), in a directory of its
// own.
[[noreturn]] void child(const ShardParam& param, int64_t start, Shared* shared, const std::string& dir) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    ChildStart s{param, start, shared, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, boot::kEvaluatorStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, child_thread, &s) != 0) _exit(2);
    pthread_join(thread, nullptr);
    fflush(stdout);
    fflush(stderr);
    _exit(s.ok ? 0 : 3);
}

std::string describe_end(int status, bool hung) {
    if (hung) return "no progress for " + std::to_string(kHangSeconds) + " s (a hang)";
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

class SweepShard : public ::testing::TestWithParam<ShardParam> {};

TEST_P(SweepShard, GivesValuesOrErrors) {
    const ShardParam& param = GetParam();
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    char dir_template[] = "/tmp/kov-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;

    std::vector<std::string> faults;
    int64_t start = 0;
    int64_t total = -1;
    auto began = std::chrono::steady_clock::now();
    for (;;) {
        new (shared) Shared{};
        shared->current.store(-1);
        shared->total.store(-1);
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) child(param, start, shared, dir);

        int status = 0;
        bool hung = false;
        uint64_t beat = shared->heartbeat.load();
        auto last = std::chrono::steady_clock::now();
        for (;;) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            uint64_t now_beat = shared->heartbeat.load();
            auto now = std::chrono::steady_clock::now();
            if (now_beat != beat) {
                beat = now_beat;
                last = now;
            } else if (now - last > std::chrono::seconds(kHangSeconds)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                hung = true;
                break;
            }
        }
        if (shared->total.load() >= 0) total = shared->total.load();
        for (uint32_t i = 0; i < shared->findings.load() && i < Shared::kMaxFindings; i++)
            faults.push_back(shared->finding[i]);
        bool finished = !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0 && shared->done.load();
        if (finished) break;
        int64_t at = shared->current.load();
        if (at < 0) {
            faults.push_back("the shard's child failed before its first case: " + describe_end(status, hung));
            break;
        }
        std::string fault = describe_end(status, hung) + " in " + std::string(shared->text);
        if (shared->previous[0])
            fault += "\n(while the answer of the case before was still held, " + std::string(shared->previous) + ")";
        faults.push_back(fault);
        start = at + 1;
        if (int(faults.size()) >= kMaxFaults) {
            faults.push_back("too many faults: the shard stops here");
            break;
        }
        if (start >= total) break;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    printf("sweep shard %d of %d: %lld cases in %.1f s\n", param.shard + 1, param.shards,
           static_cast<long long>(total), seconds);
    for (const std::string& f : faults) ADD_FAILURE() << f;
    std::filesystem::remove_all(dir);
    munmap(shared, sizeof(Shared));
}

std::vector<ShardParam> shards(Family family, int n) {
    std::vector<ShardParam> out;
    for (int i = 0; i < n; i++) out.push_back(ShardParam{family, i, n});
    return out;
}

std::string shard_name(const ::testing::TestParamInfo<ShardParam>& info) {
    char name[16];
    snprintf(name, sizeof name, "%02d", info.param.shard + 1);
    return name;
}

// A shard of the checking build runs under a quarter of a minute on a
// core of its own (about 4,500 calls or 6,000 paths cases), so two cores
// spread them evenly and a loaded machine stays far from the limits.
INSTANTIATE_TEST_SUITE_P(Calls, SweepShard, ::testing::ValuesIn(shards(CALLS, 24)), shard_name);
INSTANTIATE_TEST_SUITE_P(Paths, SweepShard, ::testing::ValuesIn(shards(PATHS, 8)), shard_name);

}  // namespace
}  // namespace kov::sweep
