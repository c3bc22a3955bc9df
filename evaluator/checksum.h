// The checksum module: the methods of `checksum`, the checksums computed here
// (CRC-32, Adler-32, the Internet checksum), the MD5 and SHA digests taken
// from libcrypto, HMAC built over those digests, and the reader of the OS
// random source behind secure random draws.
//
// Every routine works on a plain byte range. Turning language values into
// bytes, and results back into `integer!` or `binary!` values, is the
// caller's work. A digest comes back by value in a fixed 64-byte record, so
// no caller ever frees a buffer.
//
// The 32-bit checksums answer their bit pattern as a signed integer: a CRC-32
// with the top bit set is a negative `integer!` at the language level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kov::crypto {

// The nine methods of `checksum`. For tcp, crc32 and the five digests the
// value is the method's number; adler32 and hash have no number of their
// own and only follow the others.
enum class Method : uint8_t { tcp, crc32, md5, sha1, sha256, sha384, sha512, adler32, hash };

// The method spelled `name` in any letter case; nothing for any other text.
std::optional<Method> method_named(std::string_view name);
// The lower-case spelling, as the method word is written.
const char* method_name(Method method);

// Start-up: interns the nine method words once, so that a method word is
// recognised by comparing symbol ids (`method_of`).
void init();
// The method whose word has the symbol (any letter case); nothing for any
// other symbol, and before `init`.
std::optional<Method> method_of(uint32_t symbol);

// Bytes of the method's digest: 16 to 64 for md5 to sha512, 0 for methods
// that give no digest.
uint32_t digest_size(Method method);

constexpr uint32_t kMaxDigestSize = 64;

struct Digest {
    uint8_t bytes[kMaxDigestSize];
    uint32_t size;  // how many leading bytes hold the digest
};

// CRC-32 with the reflected polynomial EDB88320h, as zlib and gzip use it.
int32_t crc32(const uint8_t* data, size_t length);
// Adler-32 of zlib streams.
int32_t adler32(const uint8_t* data, size_t length);
// The ones'-complement checksum of TCP and IP headers, 0 to 65535.
int32_t tcp_checksum(const uint8_t* data, size_t length);

// The digest of the bytes. A method without a digest raises script
// `invalid-arg` naming it.
Digest digest(const uint8_t* data, size_t length, Method method);

// HMAC of the data under the key with the method's digest. A method without
// a digest raises script `invalid-arg` naming it.
Digest hmac(const uint8_t* data, size_t length, const uint8_t* key, size_t key_length, Method method);

// The hash of a byte range for a table of the given size has no algorithm
// yet: it raises internal `not-done` rather than answer a made-up hash.
int32_t table_hash(const uint8_t* data, size_t length, int32_t table_size);

// The random device read where the kernel refuses getrandom(2); also the
// name a failed secure draw reports.
constexpr const char* kRandomDevice = "/dev/urandom";

// Fills the buffer with random bytes from the OS: getrandom(2), or the random
// device where that call fails. Answers false when neither can fill it; the
// part not read is then left as it was. Never a weak or fixed value.
bool urandom(void* buffer, size_t length);

// Reads `length` bytes from the device at `path`, retrying interrupted and
// short reads. Answers false when it cannot be opened or read.
bool read_device(const char* path, void* buffer, size_t length);

// The source `urandom` reads. Tests put a failing one in place to see what a
// secure draw does when the OS gives no random bytes; answers the source it
// replaces.
using RandomSource = bool (*)(void* buffer, size_t length);
RandomSource replace_random_source(RandomSource source);

}  // namespace kov::crypto
