// The compression methods where a script cannot see enough: how much
// memory a size the data announces may take, and the fresh-buffer
// decompression the binary value format uses.
#include "io/compression.h"
#include "runtime/memory.h"
#include "tests/unit/runtime-fixture.h"

using namespace kov;
using test::raised;
using test::RuntimeTest;

namespace {

std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// A few bytes announcing gigabytes (a gzip trailer, a Zstandard content
// size) are invalid data before anything of that size is mapped.
TEST_F(RuntimeTest, AnnouncedSizesBeyondWhatTheDataHoldsAllocateNothing) {
    const struct {
        int method;
        const char* data;
    } cases[] = {
        {compression::GZIP, "1F8B08000000000000030300FFFFFFFFF0FFFF7F"},  // 2 GB in 18 bytes
        {compression::ZSTD, "28B52FFDE0F0FFFF7F00000000010000"},          // a frame of 2 GB, one empty block
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data = unhex(c.data);
        uint64_t before = memory::record().os_bytes;
        Cell out;
        gc::Roots roots;
        roots.add(cell::make(&out, TYPE_NONE));
        EXPECT_EQ(raised([&] { compression::decompress(data.data(), data.size(), c.method, -1, &out); }).error,
                  err::script::invalid_data);
        EXPECT_LT(memory::record().os_bytes - before, uint64_t(1) << 26) << c.data;
    }
}

// The fresh buffer holds every frame's bytes; bad data gives no buffer.
TEST_F(RuntimeTest, ZstdDecompressAlloc) {
    compression::Buffer buffer;
    std::vector<uint8_t> frames =
        unhex("28B52FFD045829000068656C6C6FA36D9F8828B52FFD045831000020776F726C64A933D5B4");
    ASSERT_TRUE(compression::zstd_decompress_alloc(frames.data(), frames.size(), &buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data.get()), buffer.size), "hello world");
    frames.pop_back();
    EXPECT_FALSE(compression::zstd_decompress_alloc(frames.data(), frames.size(), &buffer));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_FALSE(compression::zstd_decompress_alloc(frames.data(), 0, &buffer));
}
