// Process starts where a script cannot arrange the case: no room for a
// pipe, a capture beyond its limit, children left to be reaped later, the
// shell taken from the environment, browse without an opener.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/process.h"
#include "tests/unit/interpreter-fixture.h"

using namespace kov;
using test::InterpreterTest;
using test::raised;

namespace {

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the listing's own
}

class ProcessTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // As the program does: a child that stops reading is an EPIPE.
        signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        process::set_capture_limit(0);
        InterpreterTest::TearDown();
    }
};

}  // namespace

// A pipe that cannot be made answers -1 with nothing started and every
// descriptor made so far closed.
TEST_F(ProcessTest, NoPipeAnswersMinusOneAndLeaksNothing) {
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(open_descriptors() + 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Every free descriptor taken, then three given back: room for the
    // first pipe and one end of the second.
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
    for (int i = 0; i < 3; i++) close(fillers.back()), fillers.pop_back();
    int before = open_descriptors();
    std::string answer = run("out: copy {} err: copy {} call/wait/output/error {true} out err");
    int after = open_descriptors();
    for (int fd : fillers) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(answer, "-1");
    EXPECT_EQ(after, before);
    EXPECT_EQ(process::pending_children(), 0);
}

// Output beyond the limit stops the capture; the child is reaped, then the
// error is raised.
TEST_F(ProcessTest, CaptureBeyondTheLimitRaisesNoMemory) {
    process::set_capture_limit(100000);
    int before = open_descriptors();
    // Straight into a binary's series, and through a buffer for a text
    // and for a binary with content after its head.
    for (const char* target : {"copy #{}", "copy {}", "next #{0102}"}) {
        Throw t = raised([&] { run(std::string("out: ") + target + " call/wait/output {head -c 1000000 /dev/zero} out"); });
        EXPECT_EQ(t.error, err::internal::no_memory) << target;
        EXPECT_EQ(open_descriptors(), before) << target;
        EXPECT_EQ(run("length? head out"), target[0] == 'n' ? "2" : "0") << target;
        EXPECT_EQ(process::pending_children(), 0) << target;
        EXPECT_EQ(run(std::string("out: ") + target + " call/wait/output {head -c 100000 /dev/zero} out"), "0");
        EXPECT_EQ(run("length? out"), target[0] == 'n' ? "100001" : "100000") << target;
    }
}

// A child not waited for is remembered until a later start finds it ended.
TEST_F(ProcessTest, ChildrenNotWaitedForAreReapedLater) {
    std::string pid = run("call {true}");
    EXPECT_GT(std::stoi(pid), 0);
    EXPECT_EQ(process::pending_children(), 1);
    run("call/wait {sleep 0.2}");
    run("call/wait {true}");
    EXPECT_EQ(process::pending_children(), 0);
    EXPECT_NE(access(("/proc/" + pid).c_str(), F_OK), 0);
}

// SHELL is read once, at start-up: unset or empty it means /bin/sh.
TEST_F(ProcessTest, TheShellComesFromTheEnvironmentOnce) {
    const char* saved = std::getenv("SHELL");
    std::string kept = saved ? saved : "";
    char stub[] = "/tmp/kov-shell-XXXXXX";
    int fd = mkstemp(stub);
    ASSERT_GE(fd, 0);
    const char script[] = "#!/bin/sh\necho stub \"$1\"\n";
    ASSERT_EQ(write(fd, script, sizeof script - 1), ssize_t(sizeof script - 1));
    close(fd);
    ASSERT_EQ(chmod(stub, 0700), 0);
    const struct {
        const char* shell;  // null: unset
        std::string out;
    } cases[] = {{nullptr, "\"/bin/sh^/\""}, {"", "\"/bin/sh^/\""}, {stub, "\"stub -c^/\""}};
    for (const auto& c : cases) {
        if (c.shell) setenv("SHELL", c.shell, 1);
        else unsetenv("SHELL");
        process::init();
        setenv("SHELL", "/nonexistent", 1);  // read once: a later change goes unseen
        EXPECT_EQ(run("out: copy {} call/wait/shell/output {echo $0} out out"), c.out) << (c.shell ? c.shell : "unset");
    }
    if (saved) setenv("SHELL", kept.c_str(), 1);
    else unsetenv("SHELL");
    process::init();
    unlink(stub);
}

// browse refuses a target holding U+0000 before anything starts; its child
// is never waited for and is reaped like any other.
TEST_F(ProcessTest, BrowseRefusesNulAndItsChildIsReapedLater) {
    EXPECT_EQ(raised([&] { run("browse to url! {http://x^@y}"); }).error, err::script::invalid_arg);
    EXPECT_EQ(raised([&] { run("browse to file! {x^@y}"); }).error, err::script::invalid_arg);
    EXPECT_EQ(process::pending_children(), 0);
    std::string path = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);  // no opener: the child ends with 255
    EXPECT_EQ(run("browse http://x.y"), "unset");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(process::pending_children(), 1);
    run("call/wait {sleep 0.2}");
    run("call/wait {true}");
    EXPECT_EQ(process::pending_children(), 0);
}
