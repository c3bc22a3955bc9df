// Libraries opened at their first use: a table is filled whole or not at
// all, and a library that cannot be opened is named in the error.
#include <openssl/evp.h>

#include <iterator>

#include "runtime/error-ids.h"
#include "runtime/system-library.h"
#include "tests/unit/interpreter-fixture.h"

using namespace kov;
using test::InterpreterTest;
using test::raised;

namespace {

#define DIGESTS(X) X(EVP_sha1) X(EVP_Digest)
struct Digests {
    DIGESTS(KOV_LIBRARY_SLOT)
};

}  // namespace

TEST_F(InterpreterTest, ALibraryTableIsFilledWholeOrNotAtAll) {
    Digests api;
    const system_library::Entry entries[] = {DIGESTS(KOV_LIBRARY_ENTRY)};
    ASSERT_TRUE(system_library::load(system_library::kCrypto, entries, std::size(entries)));
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ASSERT_TRUE(api.EVP_Digest("abc", 3, out, &size, api.EVP_sha1(), nullptr));
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(out[0], 0xA9) << "sha1 of abc starts a9 99 3e";

    // One symbol missing: no slot keeps what was found before it.
    void* found = nullptr;
    void* missing = &found;
    const system_library::Entry lacking[] = {{"EVP_sha1", &found}, {"no_such_function_kov", &missing}};
    EXPECT_FALSE(system_library::load(system_library::kCrypto, lacking, std::size(lacking)));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(missing, nullptr);

    void* slot = &found;
    const system_library::Entry one[] = {{"EVP_sha1", &slot}};
    EXPECT_FALSE(system_library::load("libno-such-library-kov.so.0", one, 1));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(InterpreterTest, AMissingLibraryIsNamedInAnAccessError) {
    Throw t = raised([] { system_library::raise_missing("libno-such-library-kov.so.0"); });
    EXPECT_EQ(t.error, err::access::cannot_open);
    ASSERT_EQ(t.arg_count, 1);
    EXPECT_EQ(mold(t.args[0]), "%libno-such-library-kov.so.0");
}
