/*
 * Tests the checksum code on raw byte buffers: method names, the plain sums, message digests,
 * HMAC, and the source of random bytes. Results are compared with fixed published values and, over
 * many lengths, with zlib and libcrypto as independent references. Helpers build key and data
 * buffers of a given length and turn digests into hex text so that failures can be read. The cases
 * that expect a raised error use the runtime fixture, as the error carries runtime cells.
 */
#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "evaluator/checksum.h"
#include "runtime-fixture.h"

using namespace kov;
using crypto::Method;

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> repeated(uint8_t byte, size_t count) { return std::vector<uint8_t>(count, byte); }

// Each byte wraps at 256: counting from 1, index 254 holds FFh and index 255 holds 0.
std::vector<uint8_t> counting(uint8_t from, size_t count) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; i++) v[i] = uint8_t(from + i);
    return v;
}

// Bytes that look unrelated from one position to the next.
std::vector<uint8_t> scrambled(size_t count) {
    std::vector<uint8_t> v(count);
    // The shifts and exclusive-ors below would keep a state of zero at zero for ever, so the start
    // must be nonzero. Being fixed, it also gives the same bytes on every run, so a failure can be
    // repeated.
    uint32_t x = 2463534242u;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return v;
}

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Converts only the first size bytes, the part of the array that the method filled.
std::string hex(const crypto::Digest& d) { return hex(d.bytes, d.size); }

}  // namespace

TEST(ChecksumMethods, AreFoundByNameInAnyLetterCase) {
    struct Case {
        const char* name;
        Method method;
        // Zero marks a method that yields a plain number and has no digest.
        uint32_t digest_size;
    };
    const Case cases[] = {
        {"tcp", Method::tcp, 0},          {"CRC32", Method::crc32, 0},     {"md5", Method::md5, 16},
        {"Sha1", Method::sha1, 20},       {"sha256", Method::sha256, 32},  {"SHA384", Method::sha384, 48},
        {"sha512", Method::sha512, 64},   {"ADLER32", Method::adler32, 0}, {"hash", Method::hash, 0},
    };
    for (const Case& c : cases) {
        auto found = crypto::method_named(c.name);
        // Must stop the test on failure, since the next line reads the optional.
        ASSERT_TRUE(found.has_value()) << c.name;
        EXPECT_EQ(*found, c.method) << c.name;
        EXPECT_EQ(crypto::digest_size(c.method), c.digest_size) << c.name;
        // The name printed for a method must lead back to that method, whatever letter case the
        // row was spelt in.
        EXPECT_EQ(crypto::method_named(crypto::method_name(c.method)), c.method) << c.name;
    }
    // Near misses: a prefix, a hyphen, a trailing space and one character too many. None may be
    // taken for the method it resembles.
    for (const char* other : {"", "crc", "sha-256", "md5 ", "sha2560", "adler"})
        EXPECT_FALSE(crypto::method_named(other).has_value()) << other;
    // The view is four characters long with a zero byte at its end. A comparison that stopped at
    // the zero, as C strings do, would wrongly accept it.
    EXPECT_FALSE(crypto::method_named(std::string_view("md5\0", 4)).has_value());
}

TEST(Checksums, KnownValues) {
    struct Case {
        const char* what;
        // The sums share one signature, so each row can carry the function it tests.
        int32_t (*sum)(const uint8_t*, size_t);
        std::vector<uint8_t> data;
        int32_t expected;
    };
    // Results are signed: CBF43926h is 3421780262, and less 2^32 that is -873187034. Adler-32 of
    // nothing is 1 because its first sum starts there. The tcp sum is complemented at the end:
    // nothing gives FFFFh, and a lone 01h counts as 0100h and gives FEFFh, 65279. The reference
    // words add up to 2DDF0h, fold to DDF2h and give 220Dh. The double fold goes from 2FFFFh to
    // 10001h to 2, whose complement is FFFDh.
    const Case cases[] = {
        {"crc32 of the nine digits is CBF43926h, negative", crypto::crc32, bytes_of("123456789"), -873187034},
        {"crc32 of nothing", crypto::crc32, {}, 0},
        {"crc32 of one zero byte", crypto::crc32, {0}, int32_t(0xD202EF8Du)},
        {"adler32 of Wikipedia", crypto::adler32, bytes_of("Wikipedia"), 300286872},
        {"adler32 of nothing", crypto::adler32, {}, 1},
        {"tcp of nothing", crypto::tcp_checksum, {}, 65535},
        {"tcp of one byte takes it as the high byte", crypto::tcp_checksum, {0x01}, 65279},
        {"tcp of the reference words", crypto::tcp_checksum, {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x220D},
        // 2FFFFh folds to 10001h, which needs a second fold.
        {"tcp of a sum that folds twice", crypto::tcp_checksum, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02}, 0xFFFD},
        // Thousands of carries out of bit 15 must all be folded back in.
        {"tcp of many FFFFh words", crypto::tcp_checksum, repeated(0xFF, 100000), 0},
        {"tcp of many FFFFh words and an odd FFh", crypto::tcp_checksum, repeated(0xFF, 100001), 0x00FF},
    };
    // The rows for no input pass an empty vector, whose data() may be null, so a sum must not read
    // through the pointer when the size is 0.
    for (const Case& c : cases) EXPECT_EQ(c.sum(c.data.data(), c.data.size()), c.expected) << c.what;
}

// Long inputs cross the chunk where Adler-32 reduces its sums (3,854 bytes
// here, 5,552 in zlib); bytes of FFh drive the sums as high as they go.
TEST(Checksums, AgreeWithZlibOnLongInputs) {
    std::vector<std::vector<uint8_t>> inputs;
    // Takes lengths on either side of each chunk end: 3,854 and twice that, and 5,552. Starting
    // from fully grown reduced sums, 3,854 bytes of FFh bring the second sum to at most
    // 2,146,868,775, which still fits a signed 32-bit integer; one more byte could take it to
    // 2,147,917,320, which does not. The last length makes an error repeat over hundreds of
    // chunks.
    for (size_t n : {15, 16, 17, 3853, 3854, 3855, 5552, 5553, 7708, 7709, 1000003}) {
        inputs.push_back(repeated(0xFF, n));
        inputs.push_back(scrambled(n));
    }
    for (const auto& in : inputs) {
        // Called with a null buffer, zlib returns the starting value, 1 for Adler-32 and 0 for
        // CRC-32, which then seeds the real call.
        uLong adler = ::adler32(::adler32(0, nullptr, 0), in.data(), uInt(in.size()));
        uLong crc = ::crc32(::crc32(0, nullptr, 0), in.data(), uInt(in.size()));
        // The sums come back as signed integers and zlib's as unsigned ones that may be wider, so
        // both are brought to 32 unsigned bits first.
        EXPECT_EQ(uint32_t(crypto::adler32(in.data(), in.size())), uint32_t(adler)) << in.size() << " bytes";
        EXPECT_EQ(uint32_t(crypto::crc32(in.data(), in.size())), uint32_t(crc)) << in.size() << " bytes";
    }
}

TEST(Digests, MatchPublishedVectors) {
    struct Case {
        Method method;
        std::string data;
        const char* expected;
    };
    // The lengths matter as well as the text. The 62-character message leaves no room in its
    // 64-byte block for MD5's padding byte and 8-byte length, so the padding spills into a second
    // block. The 80 digits need two blocks for the data itself.
    const Case cases[] = {
        // The MD5 test suite.
        {Method::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Method::md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {Method::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Method::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {Method::md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {Method::md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {Method::md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // The secure hashes of "abc".
        {Method::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Method::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Method::sha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {Method::sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const Case& c : cases) {
        auto data = bytes_of(c.data);
        crypto::Digest d = crypto::digest(data.data(), data.size(), c.method);
        // The size is checked apart from the bytes because hex() trusts it to say how much of the
        // array to show.
        EXPECT_EQ(d.size, crypto::digest_size(c.method));
        EXPECT_EQ(hex(d), c.expected) << crypto::method_name(c.method) << " of \"" << c.data << '"';
    }
}

// The published HMAC cases for each digest: short keys, a key longer than
// the block (hashed first), data longer than the block, and the truncation
// case compared on its published prefix.
TEST(Hmac, MatchesPublishedCases) {
    const auto hi = bytes_of("Hi There");
    const auto jefe = bytes_of("Jefe");
    const auto want = bytes_of("what do ya want for nothing?");
    const auto truncation = bytes_of("Test With Truncation");
    const auto big_key_first = bytes_of("Test Using Larger Than Block-Size Key - Hash Key First");
    const auto big_key_and_data = bytes_of("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
    // This text is 152 characters long, so it exceeds even the 128-byte block of the larger
    // hashes.
    const auto big_both = bytes_of(
        "This is a test using a larger than block-size key and a larger than block-size data. "
        "The key needs to be hashed before being used by the HMAC algorithm.");
    struct Case {
        const char* what;
        Method method;
        std::vector<uint8_t> key, data;
        std::string expected;  // a prefix of the HMAC
    };
    // Keys of 80 bytes exceed the 64-byte block of MD5 and SHA-1, and keys of 131 bytes also
    // exceed the 128-byte block of SHA-384 and SHA-512, so cases 6 and 7 take the path that hashes
    // the key first. In case 5 the three larger hashes list 16 bytes, 32 hex digits, and just
    // those are compared.
    const Case cases[] = {
        {"md5 1", Method::md5, repeated(0x0B, 16), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"md5 2", Method::md5, jefe, want, "750c783e6ab0b503eaa86e310a5db738"},
        {"md5 3", Method::md5, repeated(0xAA, 16), repeated(0xDD, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"md5 4", Method::md5, counting(1, 25), repeated(0xCD, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
        {"md5 5", Method::md5, repeated(0x0C, 16), truncation, "56461ef2342edc00f9bab995690efd4c"},
        {"md5 6", Method::md5, repeated(0xAA, 80), big_key_first, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"md5 7", Method::md5, repeated(0xAA, 80), big_key_and_data, "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"sha1 1", Method::sha1, repeated(0x0B, 20), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1 2", Method::sha1, jefe, want, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha1 3", Method::sha1, repeated(0xAA, 20), repeated(0xDD, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"sha1 4", Method::sha1, counting(1, 25), repeated(0xCD, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"sha1 5", Method::sha1, repeated(0x0C, 20), truncation, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"sha1 6", Method::sha1, repeated(0xAA, 80), big_key_first, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"sha1 7", Method::sha1, repeated(0xAA, 80), big_key_and_data, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {"sha256 1", Method::sha256, repeated(0x0B, 20), hi,
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256 2", Method::sha256, jefe, want, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha256 3", Method::sha256, repeated(0xAA, 20), repeated(0xDD, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"sha256 4", Method::sha256, counting(1, 25), repeated(0xCD, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"sha256 5", Method::sha256, repeated(0x0C, 20), truncation, "a3b6167473100ee06e0c796c2955552b"},
        {"sha256 6", Method::sha256, repeated(0xAA, 131), big_key_first,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"sha256 7", Method::sha256, repeated(0xAA, 131), big_both,
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"sha384 1", Method::sha384, repeated(0x0B, 20), hi,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {"sha384 2", Method::sha384, jefe, want,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"sha384 3", Method::sha384, repeated(0xAA, 20), repeated(0xDD, 50),
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
        {"sha384 4", Method::sha384, counting(1, 25), repeated(0xCD, 50),
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
        {"sha384 5", Method::sha384, repeated(0x0C, 20), truncation, "3abf34c3503b2a23a46efc619baef897"},
        {"sha384 6", Method::sha384, repeated(0xAA, 131), big_key_first,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"sha384 7", Method::sha384, repeated(0xAA, 131), big_both,
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
        {"sha512 1", Method::sha512, repeated(0x0B, 20), hi,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"sha512 2", Method::sha512, jefe, want,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"sha512 3", Method::sha512, repeated(0xAA, 20), repeated(0xDD, 50),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"sha512 4", Method::sha512, counting(1, 25), repeated(0xCD, 50),
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"sha512 5", Method::sha512, repeated(0x0C, 20), truncation, "415fad6271580a531d4179bc891d87a6"},
        {"sha512 6", Method::sha512, repeated(0xAA, 131), big_key_first,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"sha512 7", Method::sha512, repeated(0xAA, 131), big_both,
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const Case& c : cases) {
        crypto::Digest d = crypto::hmac(c.data.data(), c.data.size(), c.key.data(), c.key.size(), c.method);
        // Comparing a prefix says nothing of the bytes after it, so the full digest size is
        // checked separately.
        EXPECT_EQ(d.size, crypto::digest_size(c.method)) << c.what;
        EXPECT_EQ(hex(d).substr(0, c.expected.size()), c.expected) << c.what;
    }
}

// Keys up to the block size (64 bytes, 128 for SHA-384 and SHA-512) are used
// as they stand and longer ones are hashed first: every key length from
// empty to past twice the block agrees with libcrypto's own HMAC.
TEST(Hmac, KeysOnEitherSideOfTheBlockSizeAgreeWithLibcrypto) {
    struct Case {
        Method method;
        const EVP_MD* md;
        // The hash's input block in bytes. It sets the range of key lengths and two of the data
        // lengths below, so a wrong value here would move the tests off the boundary.
        size_t block;
    };
    const Case cases[] = {{Method::md5, EVP_md5(), 64},       {Method::sha1, EVP_sha1(), 64},
                          {Method::sha256, EVP_sha256(), 64}, {Method::sha384, EVP_sha384(), 128},
                          {Method::sha512, EVP_sha512(), 128}};
    const auto data = scrambled(300);
    // The longest key is 2 * 128 + 1 = 257 bytes, so 258 are enough for each key to be a prefix of
    // this buffer.
    const auto key_source = counting(1, 2 * 128 + 2);
    for (const Case& c : cases) {
        // Runs from 0 to 129 bytes for the 64-byte blocks and to 257 for the 128-byte ones. It
        // thus passes both the last key used as it stands and the first one that is hashed.
        for (size_t key_length = 0; key_length <= 2 * c.block + 1; key_length++) {
            // No data, one byte, one short of a block, a full block, and 300 bytes, which span
            // several blocks for each method.
            for (size_t data_length : {size_t(0), size_t(1), c.block - 1, c.block, data.size()}) {
                uint8_t expected[EVP_MAX_MD_SIZE];
                unsigned int expected_size = 0;
                // libcrypto takes the key before the data, while crypto::hmac below takes the data
                // first. All four are plain pointers and lengths, so the compiler would not notice
                // a swap.
                ASSERT_TRUE(HMAC(c.md, key_source.data(), int(key_length), data.data(), data_length, expected,
                                 &expected_size));
                crypto::Digest d =
                    crypto::hmac(data.data(), data_length, key_source.data(), key_length, c.method);
                // Stops at the first mismatch. The loops make 4,530 comparisons, and a broken key
                // step would otherwise flood the output.
                ASSERT_EQ(hex(d), hex(expected, expected_size))
                    << crypto::method_name(c.method) << ", key " << key_length << ", data " << data_length;
            }
        }
    }
}

// These tests need the runtime up, because an error is raised with cells and a word's symbol as
// its arguments.
class ChecksumErrors : public test::RuntimeTest {};

TEST_F(ChecksumErrors, MethodsWithoutADigestAreRefusedByName) {
    const uint8_t data[] = {1, 2, 3};
    for (Method m : {Method::tcp, Method::crc32, Method::adler32, Method::hash}) {
        for (bool keyed : {false, true}) {
            Throw t = test::raised([&] {
                // Both entry points must refuse the method themselves, with the same error, since
                // either may be called directly.
                if (keyed) crypto::hmac(data, 3, data, 3, m);
                else crypto::digest(data, 3, m);
            });
            EXPECT_EQ(t.error, err::script::invalid_arg) << crypto::method_name(m);
            // The count and the type are asserted first because the last check reads the argument
            // as a word and takes its symbol from data2.
            ASSERT_EQ(t.arg_count, 1);
            ASSERT_EQ(cell::type(&t.args[0]), TYPE_WORD);
            EXPECT_EQ(symbol::utf8_name(t.args[0].data2), crypto::method_name(m));
        }
    }
}

TEST_F(ChecksumErrors, TableHashIsNotDoneAndPrintsNothing) {
    const uint8_t data[] = {'a', 'b'};
    // Size 0 is included to show that the same error comes back before the size could matter, for
    // instance as a divisor.
    for (int32_t size : {0, 1, 1000}) {
        // Capturing has to start before the call and end before the expectations, so that their
        // own messages are not swallowed. Each turn of the loop opens and closes its own capture.
        testing::internal::CaptureStdout();
        Throw t = test::raised([&] { crypto::table_hash(data, 2, size); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(t.error, err::internal::not_done);
    }
}

TEST(RandomSource, FillsTheWholeBuffer) {
    // Two 64-byte draws that match, or a draw left all zero, would mean the
    // buffer was not filled (a chance of 2^-512 otherwise).
    uint8_t first[64] = {}, second[64] = {};
    ASSERT_TRUE(crypto::urandom(first, sizeof first));
    ASSERT_TRUE(crypto::urandom(second, sizeof second));
    EXPECT_NE(hex(first, 64), hex(second, 64));
    EXPECT_NE(hex(first, 64), std::string(128, '0'));
    // Asking for nothing succeeds even with no buffer, so callers need no special case for an
    // empty request.
    EXPECT_TRUE(crypto::urandom(nullptr, 0));

    // A request of 1,048,576 bytes may be met in several smaller reads. A filler that stopped
    // after a short one would leave the end at zero, so the last 64 bytes are the ones looked at.
    std::vector<uint8_t> large(1 << 20, 0);
    ASSERT_TRUE(crypto::urandom(large.data(), large.size()));
    EXPECT_NE(hex(large.data() + large.size() - 64, 64), std::string(128, '0')) << "the tail is filled too";
}

TEST(RandomSource, DeviceReaderFailsCleanly) {
    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    EXPECT_TRUE(crypto::read_device(crypto::kRandomDevice, buffer, sizeof buffer));

    // Sets the marker again, since the successful read above has overwritten it. Without this the
    // check below would be comparing random bytes with A5h.
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    EXPECT_FALSE(crypto::read_device("/nonexistent/random", buffer, sizeof buffer));
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xA5) << "nothing is written when the device cannot be opened";
    // Something that ends gives no more bytes: the reader stops rather than
    // wait forever.
    EXPECT_FALSE(crypto::read_device("/dev/null", buffer, sizeof buffer));
}
