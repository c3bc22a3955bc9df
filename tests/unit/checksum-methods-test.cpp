/*
 * Looks up checksum methods by the symbol of a word: each spelling is turned into a symbol and the
 * result compared with the method it should name. It needs the runtime fixture, because the method
 * words have to exist before the lookup.
 */
#include <gtest/gtest.h>

#include "datatypes/symbol.h"
#include "evaluator/checksum.h"
#include "runtime-fixture.h"

using namespace kov;

class ChecksumMethodsTest : public test::RuntimeTest {};

// Start-up makes the method words; a word in any letter case names its
// method, any other word none.
TEST_F(ChecksumMethodsTest, MethodWordsAreKnownByTheirSymbols) {
    struct Case {
        const char* spelling;
        std::optional<crypto::Method> method;
    };
    // Near misses such as sha, crc and md5x must give no method, which rules out matching by
    // prefix.
    const Case cases[] = {
        {"tcp", crypto::Method::tcp},       {"crc32", crypto::Method::crc32},   {"CRC32", crypto::Method::crc32},
        {"md5", crypto::Method::md5},       {"Sha1", crypto::Method::sha1},     {"sha256", crypto::Method::sha256},
        {"sha384", crypto::Method::sha384}, {"SHA512", crypto::Method::sha512}, {"adler32", crypto::Method::adler32},
        {"hash", crypto::Method::hash},     {"sha", std::nullopt},              {"crc", std::nullopt},
        {"md5x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(crypto::method_of(symbol::from_c_text(c.spelling)), c.method) << c.spelling;
}
