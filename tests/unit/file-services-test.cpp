// The file services where a script cannot reach: the name rule and the
// text loaders as tables, the transfer loops under short counts and
// interruptions, permission bits under a umask, sizes beyond 32 bits, and
// the routines' services.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datatypes/file.h"
#include "datatypes/integer.h"
#include "io/file-primitives.h"
#include "io/file-services.h"
#include "io/routine-services.h"
#include "tests/unit/interpreter-fixture.h"

using namespace kov;
using test::InterpreterTest;
using test::raised;

namespace {

// A fresh folder under /tmp, removed with everything in it.
struct TempFolder {
    std::string path;
    TempFolder() {
        char name[] = "/tmp/kov-files-XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        path = name;
    }
    ~TempFolder() { EXPECT_EQ(std::system(("rm -rf " + path).c_str()), 0); }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

void put_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string file_bytes(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the listing's own
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

Cell file_cell(const std::string& path) {
    Cell c = *file::push_c_text(path.data(), uint32_t(path.size()));
    stack::pop(1);
    return c;
}

// Every transfer call moves at most three bytes, and every other one is
// interrupted before it moves anything.
struct ChoppedCalls {
    fileio::SystemCalls saved = fileio::system_calls();
    static inline int calls = 0;
    static ssize_t read(int fd, void* b, size_t n) {
        if (++calls % 2) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, b, n < 3 ? n : 3);
    }
    static ssize_t write(int fd, const void* b, size_t n) {
        if (++calls % 2) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, b, n < 3 ? n : 3);
    }
    ChoppedCalls() { fileio::system_calls() = {read, write}; }
    ~ChoppedCalls() { fileio::system_calls() = saved; }
};

}  // namespace

TEST_F(InterpreterTest, NameRuleTellsFoldersByTheirForm) {
    const struct {
        const char* name;
        bool folder;
    } cases[] = {{"/", true},     {".", true},     {"..", true},     {"a/.", true},   {"a/..", true},
                 {"/tmp/", true}, {"a\\", true},   {"a\\..", true},  {"a..", false},  {"...", false},
                 {"a", false},    {"", false},     {"a.b", false},   {"a/b", false},  {"a/...", false}};
    for (const auto& c : cases) {
        Cell f = file_cell(c.name);
        EXPECT_EQ(fileio::dir_path_q(&f), c.folder) << c.name;
    }
    // Only the text from the head counts.
    Cell f = file_cell("x/a.b");
    f.data1 = 4;
    EXPECT_FALSE(fileio::dir_path_q(&f));
    f.data1 = 2;
    EXPECT_FALSE(fileio::dir_path_q(&f));
}

TEST_F(InterpreterTest, TextLoadersTurnLineEndsAndCutLines) {
    const struct {
        std::string bytes;
        const char* text;
        const char* lines;
    } cases[] = {
        {"", "\"\"", "[]"},
        {"a\r\nb\n\nc", "{a^/b^/^/c}", "[\"a\" \"b\" \"\" \"c\"]"},
        {"x\n", "\"x^/\"", "[\"x\"]"},
        {"x\r", "\"x^/\"", "[\"x^M\"]"},
        {"a\rb\r\r\n", "{a^/b^/^/}", "[\"a^Mb^M\"]"},
        {"\n\n", "\"^/^/\"", "[\"\" \"\"]"},
        {"h\xC3\xA9\nw\xF0\x9F\x98\x80", "\"h\u00E9^/w\U0001F600\"", "[\"h\u00E9\" \"w\U0001F600\"]"},
        {"ab\xE2\x82", "\"ab\"", "[\"ab\"]"},  // incomplete at the very end
    };
    for (const auto& c : cases) {
        auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(mold(*fileio::load_text(bytes, c.bytes.size())), c.text) << c.bytes;
        EXPECT_EQ(mold(*fileio::split_lines(bytes, c.bytes.size())), c.lines) << c.bytes;
        stack::pop(2);
    }
    // Each line is a text of its own, in the unit its own code points
    // need: one wide character does not widen the other lines; a mark
    // at the start of the bytes is no character.
    {
        std::string mixed = "\xEF\xBB\xBFx\xC3\xA9\n\xE2\x98\xBA\nab\n\xF0\x9F\x98\x80";
        Cell* lines = fileio::split_lines(reinterpret_cast<const uint8_t*>(mixed.data()), mixed.size());
        EXPECT_EQ(mold(*lines), "[\"x\u00E9\" \"\u263A\" \"ab\" \"\U0001F600\"]");
        const uint32_t units[] = {1, 2, 1, 4};
        for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(string::buffer(block::cell_at(lines, i))->unit(), units[i]) << i;
        stack::pop(1);
    }
    // Long lines: a character past ASCII (or a broken sequence) at every
    // place of the first sixteen bytes and past them, so that it falls in
    // each byte of an eight-byte stretch the reading takes at once. The
    // line keeps every code point and the unit the character needs.
    {
        const struct {
            const char* bytes;
            const char* molded;
            uint32_t unit;
        } chars[] = {
            {"\xC3\xA9", "\u00E9", 1}, {"\xE2\x98\xBA", "\u263A", 2}, {"\xF0\x9F\x98\x80", "\U0001F600", 4}};
        for (const auto& ch : chars) {
            for (size_t at = 0; at < 20; at++) {
                std::string line = std::string(at, 'a') + ch.bytes + std::string(21 - at, 'b');
                std::string bytes = line + "\nxyzxyzxyzxyz";
                Cell* lines = fileio::split_lines(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                std::string molded = "[\"" + std::string(at, 'a') + ch.molded + std::string(21 - at, 'b') + "\" \"xyzxyzxyzxyz\"]";
                EXPECT_EQ(mold(*lines), molded) << at;
                EXPECT_EQ(string::buffer(block::cell_at(lines, 0))->unit(), ch.unit) << at;
                EXPECT_EQ(string::buffer(block::cell_at(lines, 1))->unit(), 1u) << at;
                stack::pop(1);
            }
        }
        for (size_t at = 0; at < 20; at++) {
            std::string bad = std::string(at, 'a') + "\xFF" + std::string(12, 'b') + "\nok";
            auto* bytes = reinterpret_cast<const uint8_t*>(bad.data());
            EXPECT_EQ(raised([&] { fileio::split_lines(bytes, bad.size()); }).error, err::access::invalid_utf8) << at;
            std::string cut = std::string(at, 'a') + "\n" + std::string(at + 1, 'c') + "\xE2\x82";
            bytes = reinterpret_cast<const uint8_t*>(cut.data());
            EXPECT_EQ(mold(*fileio::split_lines(bytes, cut.size())),
                      "[\"" + std::string(at, 'a') + "\" \"" + std::string(at + 1, 'c') + "\"]")
                << at;
            stack::pop(1);
        }
    }
    // An empty body may come without any buffer at all (an HTTP reply).
    EXPECT_EQ(mold(*fileio::split_lines(nullptr, 0)), "[]");
    stack::pop(1);
    // Malformed input is refused wherever it is, also before a line end.
    for (std::string bad : {"a\xFF", "a\xC3\nb", "\xC3(x"}) {
        auto* bytes = reinterpret_cast<const uint8_t*>(bad.data());
        EXPECT_EQ(raised([&] { fileio::load_text(bytes, bad.size()); }).error, err::access::invalid_utf8) << bad;
        EXPECT_EQ(raised([&] { fileio::split_lines(bytes, bad.size()); }).error, err::access::invalid_utf8) << bad;
    }
}

TEST_F(InterpreterTest, TransfersLoopOverShortCountsAndInterruptions) {
    TempFolder dir;
    std::string content;
    for (int i = 0; i < 1000; i++) content += char('a' + i % 26);
    {
        ChoppedCalls chopped;
        int fd = ::open(dir.at("raw").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(fileio::write_bytes(fd, content.data(), int64_t(content.size())), int64_t(content.size()));
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        std::string back(2000, '\0');
        EXPECT_EQ(fileio::read_bytes(fd, back.data(), 2000), int64_t(content.size()));  // stops at the end
        back.resize(content.size());
        EXPECT_EQ(back, content);
        ::close(fd);

        // The services whole: a sized file, a file read to its end, a write.
        put_file(dir.at("f"), content);
        EXPECT_EQ(run("length? read %" + dir.at("f")), "1000");
        EXPECT_EQ(run("length? read/binary %/proc/self/cmdline") != "0", true);
        run("write %" + dir.at("g") + " read %" + dir.at("f"));
    }
    EXPECT_EQ(file_bytes(dir.at("g")), content);
    // A failure is not a short count.
    EXPECT_EQ(fileio::read_bytes(-1, nullptr, 1), -1);
    EXPECT_EQ(fileio::write_bytes(-1, "x", 1), -1);
}

TEST_F(InterpreterTest, CreatedFilesAndFoldersFollowTheUmask) {
    TempFolder dir;
    for (mode_t mask : {mode_t(0), mode_t(022)}) {
        mode_t saved = umask(mask);
        std::string f = dir.at("f" + std::to_string(mask)), d = dir.at("d" + std::to_string(mask));
        run("write %" + f + " {x}");
        Cell folder = file_cell(d + "/");
        fileio::create_dir(&folder);
        umask(saved);
        EXPECT_EQ(mode_of(f), 0664 & ~mask) << mask;
        EXPECT_EQ(mode_of(d), 0777 & ~mask) << mask;
    }
}

// Sizes are 64-bit: a file beyond what a series holds is refused before
// anything is allocated, and parts of it still read.
TEST_F(InterpreterTest, LargeFilesAreRefusedOrReadInParts) {
    TempFolder dir;
    std::string path = dir.at("big");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 1), 0);  // 4 GiB + 1, sparse
    ASSERT_EQ(pwrite(fd, "xyz", 3, 2000000000), 3);
    ::close(fd);
    EXPECT_EQ(raised([&] { run("read/binary %" + path); }).error, err::access::cannot_open);
    EXPECT_EQ(raised([&] { run("read %" + path); }).error, err::access::cannot_open);
    EXPECT_EQ(run("read/binary/part %" + path + " 5"), "#{0000000000}");
    EXPECT_EQ(run("read/seek/part %" + path + " 2000000000 3"), "\"xyz\"");
}

TEST_F(InterpreterTest, ListingsMarkFoldersAndLeaveTheNameAlone) {
    TempFolder dir;
    put_file(dir.at("a"), "1");
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", dir.at("link").c_str()), 0);
    std::string listing = run("sort read %" + dir.path + "/");
    EXPECT_EQ(listing, "[%a %link %sub/]");
    // "." and ".." list through a slash added for the system only.
    ASSERT_EQ(chdir(dir.at("sub").c_str()), 0);
    EXPECT_EQ(run("f: %.. sort read f"), "[%a %link %sub/]");
    EXPECT_EQ(run("f"), "%..");
    EXPECT_EQ(run("read %."), "[]");
    // Nor when the listing fails.
    EXPECT_EQ(run("f: %missing/.. try [read f] f"), "%missing/..");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(raised([&] { run("read %" + dir.path + "/missing/"); }).error, err::access::cannot_open);
    EXPECT_EQ(raised([&] { run("read %" + dir.at("a") + "/"); }).error, err::access::cannot_open);
}

// Where the file system leaves an entry's type unknown, the look-up tells
// a folder from a file, and a link to a folder from the folder.
TEST_F(InterpreterTest, ListingsLookUpEntriesOfUnknownType) {
    TempFolder dir;
    put_file(dir.at("a"), "1");
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", dir.at("link").c_str()), 0);
    int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const struct {
        const char* name;
        unsigned char type;
        bool folder;
    } cases[] = {{"sub", DT_UNKNOWN, true},  {"link", DT_UNKNOWN, false}, {"a", DT_UNKNOWN, false},
                 {"gone", DT_UNKNOWN, false}, {"sub", DT_DIR, true},       {"link", DT_LNK, false}};
    for (const auto& c : cases) EXPECT_EQ(fileio::entry_is_folder(fd, c.name, c.type), c.folder) << c.name;
    ::close(fd);
}

// Every failing read or write raises its error naming the file and leaves
// no descriptor open.
TEST_F(InterpreterTest, FailedFileOperationsNameTheFileAndCloseEverything) {
    TempFolder dir;
    put_file(dir.at("bad"), "ok\n\xFF");
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0700), 0);
    int fd = ::open(dir.at("big").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 32), 0);
    ::close(fd);
    const struct {
        std::string code;
        std::string answer;
    } cases[] = {
        {"read %" + dir.at("missing"), "[cannot-open %" + dir.at("missing") + "]"},
        {"read %" + dir.at("sub"), "[cannot-open %" + dir.at("sub") + "]"},
        {"read %" + dir.at("missing/"), "[cannot-open %" + dir.at("missing/") + "]"},
        {"read/binary %" + dir.at("big"), "[cannot-open %" + dir.at("big") + "]"},
        {"read %" + dir.at("bad"), "[invalid-utf8 #{FF}]"},
        {"read/lines %" + dir.at("bad"), "[invalid-utf8 #{FF}]"},
        {"write %/dev/full {x}", "[cannot-open %/dev/full]"},
        {"write/lines %/dev/full [a b]", "[cannot-open %/dev/full]"},
        {"write %" + dir.at("missing/f") + " {x}", "[cannot-open %" + dir.at("missing/f") + "]"},
        {"write %" + dir.at("sub") + " {x}", "[cannot-open %" + dir.at("sub") + "]"},
    };
    int before = open_descriptors();
    for (const auto& c : cases) {
        EXPECT_EQ(run("e: try [" + c.code + "] reduce [e/id e/arg1]"), c.answer) << c.code;
        EXPECT_EQ(open_descriptors(), before) << c.code;
    }
}

TEST_F(InterpreterTest, RoutineServicesForFoldersAndExistence) {
    TempFolder dir;
    Cell folder = file_cell(dir.at("new/"));
    fileio::create_dir(&folder);
    Cell missing = file_cell(dir.at("nope"));
    Cell nul = file_cell(dir.path + std::string("/new\0x", 6));
    EXPECT_TRUE(fileio::exists_q(&folder));
    EXPECT_FALSE(fileio::exists_q(&missing));
    EXPECT_FALSE(fileio::exists_q(&nul));
    EXPECT_EQ(raised([&] { fileio::create_dir(&folder); }).error, err::access::no_create);
    Cell deep = file_cell("/nonexistent/x/");
    Throw t = raised([&] { fileio::create_dir(&deep); });
    EXPECT_EQ(t.error, err::access::no_create);
    EXPECT_EQ(raised([&] { fileio::create_dir(&nul); }).error, err::access::no_create);
    EXPECT_EQ(run("delete %" + dir.at("new/")), "true");
}

// write-stdout sends on what the output hooks hold, then its own bytes.
TEST_F(InterpreterTest, WriteStdoutKeepsTheOrderOfOutput) {
    static std::string held;
    held.clear();
    hooks::add(nullptr, [](const void* text, uint32_t n, uint32_t) { held.append(static_cast<const char*>(text), n); });
    hooks::add_flush([] {
        ssize_t n = ::write(STDOUT_FILENO, held.data(), held.size());
        (void)n;
        held.clear();
    });
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    int saved = dup(STDOUT_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
    hooks::output_text("first ");
    Cell* data = string::push_c_text("h\xC3\xA9", 3, 0);
    fileio::write_stdout(data);
    Cell* number = integer::push(42);
    fileio::write_stdout(number);
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(pipe_fds[1]);
    char buffer[64];
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    ::close(pipe_fds[0]);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "first h\xC3\xA9" "42");
}

// The digest of a file is that of its bytes, whatever they hold.
TEST_F(InterpreterTest, ChecksumOfAFileHashesItsBytes) {
    TempFolder dir;
    put_file(dir.at("f"), std::string("a\r\nb\xFF\x00\xC3", 7));
    FILE* p = popen(("sha256sum " + dir.at("f")).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char hex[65] = {};
    ASSERT_EQ(std::fread(hex, 1, 64, p), 64u);
    pclose(p);
    std::string expected = "#{";
    for (char c : std::string(hex)) expected += char(std::toupper(static_cast<unsigned char>(c)));
    expected += "}";
    std::string molded = run("checksum %" + dir.at("f") + " 'sha256");
    std::erase_if(molded, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    EXPECT_EQ(molded, expected);
}

// The consoles' saved files: only a regular file within the limit is read;
// what is there and cannot be read is told from what is not there, and a
// FIFO or a device never holds the caller.
TEST_F(InterpreterTest, SavedFilesAreReadOnlyWhenRegularAndWithinTheLimit) {
    using routine_services::read_saved_file;
    using routine_services::SavedRead;
    TempFolder dir;
    std::string bytes = "left";
    put_file(dir.at("f"), "\"a\"\n\"b\"\n");
    EXPECT_EQ(read_saved_file(dir.at("f"), 8, &bytes), SavedRead::READ);
    EXPECT_EQ(bytes, "\"a\"\n\"b\"\n");
    EXPECT_EQ(read_saved_file(dir.at("f"), 7, &bytes), SavedRead::UNREADABLE);
    EXPECT_EQ(bytes, "");
    put_file(dir.at("empty"), "");
    EXPECT_EQ(read_saved_file(dir.at("empty"), 8, &bytes), SavedRead::READ);
    EXPECT_EQ(read_saved_file(dir.at("missing"), 8, &bytes), SavedRead::ABSENT);
    EXPECT_EQ(read_saved_file(dir.at("f/below"), 8, &bytes), SavedRead::ABSENT);
    // A link is followed to what it names.
    ASSERT_EQ(symlink(dir.at("f").c_str(), dir.at("to-f").c_str()), 0);
    EXPECT_EQ(read_saved_file(dir.at("to-f"), 8, &bytes), SavedRead::READ);
    ASSERT_EQ(symlink(dir.at("missing").c_str(), dir.at("dangling").c_str()), 0);
    EXPECT_EQ(read_saved_file(dir.at("dangling"), 8, &bytes), SavedRead::ABSENT);
    ASSERT_EQ(mkdir(dir.at("folder").c_str(), 0700), 0);
    EXPECT_EQ(read_saved_file(dir.at("folder"), 8, &bytes), SavedRead::UNREADABLE);
    // A FIFO with no writer answers at once.
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_saved_file(dir.at("fifo"), 8, &bytes), SavedRead::UNREADABLE);
    ASSERT_EQ(symlink("/dev/zero", dir.at("zero").c_str()), 0);
    EXPECT_EQ(read_saved_file(dir.at("zero"), 8, &bytes), SavedRead::UNREADABLE);
    // A regular file whose read fails (EIO), for root too.
    EXPECT_EQ(read_saved_file("/proc/self/mem", 8, &bytes), SavedRead::UNREADABLE);
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.at("f").c_str(), 0), 0);
        EXPECT_EQ(read_saved_file(dir.at("f"), 8, &bytes), SavedRead::UNREADABLE);
    }
}
