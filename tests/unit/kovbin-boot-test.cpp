// Boot mode: start-up data read into the root block. Set records assign
// words and leave no literal, natives bring their spec, words are bound by
// literal number, objects keep their class; data that is not a Kovbin file
// or whose compressed payload is corrupt ends the process with a message.
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <fstream>
#include <sstream>

#include "datatypes/word.h"
#include "tests/unit/kovbin-fixture.h"

using namespace kov;
using test::KovbinTest;

namespace {

std::string varint_hex(uint32_t v) {
    std::vector<uint8_t> out;
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
    return KovbinTest::hex(out);
}

// A compact boot file (version 1) of the records and symbol names.
std::vector<uint8_t> boot_file(const std::string& records, const std::vector<std::string>& names) {
    std::string r;
    for (char c : records)
        if (c != ' ') r += c;
    std::string offsets, strings;
    for (const std::string& name : names) {
        uint32_t at = uint32_t(strings.size() / 2);
        offsets += KovbinTest::hex({uint8_t(at), uint8_t(at >> 8), 0, 0});
        strings += KovbinTest::hex(std::vector<uint8_t>(name.begin(), name.end())) + "00";
    }
    return KovbinTest::unhex("4B4F5642494E010501" + varint_hex(uint32_t(r.size() / 2)) +
                             varint_hex(uint32_t(names.size())) + varint_hex(uint32_t(strings.size() / 2)) + offsets +
                             strings + r);
}

uint32_t boot_load(const std::vector<uint8_t>& file, bool keep = false) {
    return kovbin::load_boot(file.data(), file.size(), keep);
}

}  // namespace

// C4 before a word and a value sets the word and adds no literal, in the
// compact layout and as bit 25 of the normal one.
TEST_F(KovbinTest, BootSetRecordsSetWordsAndLeaveNoLiteral) {
    uint32_t before = root::count();
    boot_load(boot_file("C4 0F00 85", {"boot-x"}));
    EXPECT_EQ(root::count(), before);
    EXPECT_EQ(run("boot-x"), "5");

    std::vector<uint8_t> normal = unhex("4B4F5642494E0104" "01000000" "18000000" "01000000" "08000000" "00000000"
                                        "7900000000000000" "0F000002" "00000000" "FFFFFFFF" "FFFFFFFF"
                                        "0B000000" "07000000");
    before = root::count();
    boot_load(normal);
    EXPECT_EQ(root::count(), before);
    EXPECT_EQ(run("y"), "7");
}

// A native record appends its spec after it; a word with a literal number
// is bound to that literal's context (index -1 looked up by spelling); an
// object keeps its class id; a set record may set such a word.
TEST_F(KovbinTest, BootNativesLiteralsAndClasses) {
    std::vector<uint8_t> native = encode(value_of(":if"), true);
    native[6] = 1;
    uint32_t base = boot_load(native);
    EXPECT_EQ(root::count(), base + 2);
    EXPECT_EQ(kovbin::literal_base(), base);
    EXPECT_EQ(cell::type(kovbin::literal(0)), TYPE_NATIVE);
    EXPECT_EQ(cell::type(kovbin::literal(1)), TYPE_BLOCK);
    EXPECT_EQ(kovbin::literal(1)->data2, kovbin::literal(0)->data2);

    base = boot_load(boot_file("20 0A 0E 0A 02 00 01   4F 01 00 02   4F 00 00 01   C4 4F 00 00 00 85", {"x", "y"}));
    EXPECT_EQ(root::count(), base + 3);
    const Cell* obj = kovbin::literal(0);
    EXPECT_EQ(cell::type(obj), TYPE_OBJECT);
    EXPECT_EQ(int32_t(obj->data2), 5);  // the class of the record
    EXPECT_EQ(kovbin::literal(1)->data1, obj->data1);
    EXPECT_EQ(kovbin::literal(1)->data3, 1u);
    EXPECT_EQ(kovbin::literal(2)->data3, 0u);  // x found by its spelling
    Cell o = *obj;
    Cell w = *word::load("o");
    word::set_value(&w, &o);
    EXPECT_EQ(run("o/x"), "5");
}

// A later load that keeps the literal base leaves it; a compressed blob
// loads as its payload.
TEST_F(KovbinTest, BootCompressedAndKeptBase) {
    uint32_t base = boot_load(boot_file("81", {}));
    std::vector<uint8_t> plain = boot_file("82 83", {});
    std::vector<uint8_t> frame(ZSTD_compressBound(plain.size() - 8));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), plain.data() + 8, plain.size() - 8, 3));
    std::vector<uint8_t> file(plain.begin(), plain.begin() + 8);
    file[7] |= 2;
    uint32_t n = uint32_t(frame.size());
    for (int i = 0; i < 4; i++) file.push_back(uint8_t(n >> (8 * i)));
    file.insert(file.end(), frame.begin(), frame.end());
    uint32_t second = boot_load(file, true);
    EXPECT_EQ(kovbin::literal_base(), base);
    EXPECT_EQ(root::cell(second + 1)->data2, 3u);
}

// Data that is not a Kovbin file, or a corrupt compressed payload: the
// message and a line end on standard output, exit status 1.
TEST_F(KovbinTest, BootFailuresEndTheProcess) {
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"4B4F5642494F0101018100", "Error: Not a Kovbin file!\n"},
        {"4B4F5642494E0103" "05000000" "0102030405", "Error: Kovbin compressed data corrupted!\n"},
    };
    for (const Case& c : cases) {
        char path[] = "/tmp/kov-boot-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> file = unhex(c.file);
        EXPECT_EXIT(
            {
                dup2(fd, 1);
                boot_load(file);
            },
            ::testing::ExitedWithCode(1), "");
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), c.message);
        close(fd);
        unlink(path);
    }
}
