// System natives where the test needs what a script cannot make: files of
// chosen sizes, an environment with odd entries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/unit/interpreter-fixture.h"

extern char** environ;

using namespace kov;
using test::InterpreterTest;

namespace {

// A temporary file of the given size (sparse: nothing is written), removed
// with the scope.
struct SizedFile {
    std::string path;
    explicit SizedFile(off_t size) {
        char name[] = "/tmp/kov-size-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
        path = name;
    }
    ~SizedFile() { unlink(path.c_str()); }
};

}  // namespace

// File sizes are 64-bit: beyond the integer range the answer is a float.
TEST_F(InterpreterTest, SizeAnswersAFloatBeyondTheIntegerRange) {
    struct Case {
        off_t size;
        const char* molded;
    };
    const Case cases[] = {{0, "0"}, {2147483647, "2147483647"}, {2147483648LL, "2147483648.0"},
                          {5000000000LL, "5000000000.0"}};
    for (const Case& c : cases) {
        SizedFile file(c.size);
        EXPECT_EQ(run("size? %" + file.path), c.molded) << c.size;
    }
    // A name holding U+0000 never reaches the file system.
    SizedFile file(10);
    EXPECT_EQ(run("size? to file! \"" + file.path + "^@x\""), "none");
}

// Every entry of the environment becomes a key: one without "=" has an
// empty value, and a value keeps the "=" it holds.
TEST_F(InterpreterTest, ListEnvTakesEveryEntryAsItStands) {
    char bare[] = "KOV_BARE";
    char with_equals[] = "KOV_EQ=b=c";
    char plain[] = "KOV_PLAIN=x";
    char* entries[] = {bare, with_equals, plain, nullptr};
    char** saved = environ;
    environ = entries;
    Cell map;
    cell::make(&map, TYPE_NONE);
    Status s = eval("list-env", &map);
    environ = saved;
    ASSERT_EQ(s, STATUS_OK);
    EXPECT_EQ(mold(map), "#[\n    \"KOV_BARE\" \"\"\n    \"KOV_EQ\" \"b=c\"\n    \"KOV_PLAIN\" \"x\"\n]");
}
