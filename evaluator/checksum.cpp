#include "evaluator/checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "runtime/system-library.h"

namespace kov::crypto {

namespace {

struct MethodRow {
    const char* name;
    uint32_t digest_size;  // 0: the method gives no digest
    uint32_t block_size;   // the digest's input block, which HMAC pads the key to
};

// In the order of Method.
constexpr MethodRow kMethods[] = {
    {"tcp", 0, 0},     {"crc32", 0, 0},     {"md5", 16, 64},     {"sha1", 20, 64},  {"sha256", 32, 64},
    {"sha384", 48, 128}, {"sha512", 64, 128}, {"adler32", 0, 0}, {"hash", 0, 0},
};
constexpr size_t kMaxBlockSize = 128;

const MethodRow& row(Method method) { return kMethods[size_t(method)]; }

// libcrypto, opened at the first digest (see runtime/system-library.h).
#define KOV_CRYPTO_FUNCTIONS(X) X(EVP_md5) X(EVP_sha1) X(EVP_sha256) X(EVP_sha384) X(EVP_sha512) X(EVP_Digest)
KOV_LIBRARY_TABLE(CryptoApi, KOV_CRYPTO_FUNCTIONS, system_library::kCrypto, libcrypto)

bool digest_method(Method method) {
    return method == Method::md5 || method == Method::sha1 || method == Method::sha256 ||
           method == Method::sha384 || method == Method::sha512;
}

const EVP_MD* evp_of(Method method) {
    switch (method) {
        case Method::md5: return libcrypto().EVP_md5();
        case Method::sha1: return libcrypto().EVP_sha1();
        case Method::sha256: return libcrypto().EVP_sha256();
        case Method::sha384: return libcrypto().EVP_sha384();
        case Method::sha512: return libcrypto().EVP_sha512();
        default: return nullptr;
    }
}

// A refused method goes with the error as its word.
[[noreturn]] void refuse_method(Method method) {
    Cell word = word::named(method_name(method));
    error::fire(err::script::invalid_arg, &word);
}

// The reflected CRC-32 table: entry n is n run through eight shift steps, each
// XORed with the polynomial when the bit shifted out was 1.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

constexpr uint32_t kAdlerBase = 65521;
// The longest run of bytes whose sums stay below 2^31 before reduction,
// starting from sums below the base.
constexpr size_t kAdlerChunk = 3854;

bool os_random(void* buffer, size_t length) {
    auto* at = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        ssize_t got = getrandom(at, length, 0);
        if (got > 0) {
            at += got;
            length -= size_t(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // No getrandom(2) here (an old kernel, a filter refusing it): the
            // device gives the same bytes.
            return read_device(kRandomDevice, at, length);
        }
    }
    return true;
}

RandomSource g_random_source = os_random;

}  // namespace

std::optional<Method> method_named(std::string_view name) {
    for (size_t i = 0; i < std::size(kMethods); i++) {
        std::string_view spelling = kMethods[i].name;
        if (spelling.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; k++) {
            char c = name[k];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            same = c == spelling[k];
        }
        if (same) return Method(i);
    }
    return std::nullopt;
}

const char* method_name(Method method) { return row(method).name; }

uint32_t digest_size(Method method) { return row(method).digest_size; }

int32_t crc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return int32_t(~crc);
}

int32_t adler32(const uint8_t* data, size_t length) {
    uint32_t a = 1, b = 0;
    while (length > 0) {
        size_t chunk = length < kAdlerChunk ? length : kAdlerChunk;
        length -= chunk;
        // The sums are reduced once per chunk; inside it, sixteen bytes a turn.
        for (; chunk >= 16; chunk -= 16, data += 16) {
            for (int k = 0; k < 16; k++) {
                a += data[k];
                b += a;
            }
        }
        for (; chunk > 0; chunk--) {
            a += *data++;
            b += a;
        }
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return int32_t((b << 16) | a);
}

int32_t tcp_checksum(const uint8_t* data, size_t length) {
    // A 64-bit sum cannot overflow for any length memory can hold; the carries
    // are folded back in once, at the end.
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2) sum += (uint32_t(data[i]) << 8) | data[i + 1];
    if (i < length) sum += uint32_t(data[i]) << 8;  // an odd last byte is a high byte
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return int32_t(~sum & 0xFFFF);
}

Digest digest(const uint8_t* data, size_t length, Method method) {
    const EVP_MD* md = evp_of(method);
    if (!md) refuse_method(method);
    static const uint8_t kNothing = 0;
    Digest result{};
    unsigned int size = 0;
    if (!libcrypto().EVP_Digest(length ? data : &kNothing, length, result.bytes, &size, md, nullptr))
        error::fire(err::internal::feature_na);  // the library could not run the method
    result.size = size;
    return result;
}

Digest hmac(const uint8_t* data, size_t length, const uint8_t* key, size_t key_length, Method method) {
    if (!digest_method(method)) refuse_method(method);
    const size_t block = row(method).block_size;

    Digest hashed_key;
    if (key_length > block) {
        hashed_key = digest(key, key_length, method);
        key = hashed_key.bytes;
        key_length = hashed_key.size;
    }
    uint8_t inner_pad[kMaxBlockSize] = {};
    uint8_t outer_pad[kMaxBlockSize] = {};
    if (key_length) {
        std::memcpy(inner_pad, key, key_length);
        std::memcpy(outer_pad, key, key_length);
    }
    for (size_t i = 0; i < block; i++) {
        inner_pad[i] ^= 0x36;
        outer_pad[i] ^= 0x5C;
    }

    // The data is copied once, behind the inner pad.
    if (length > SIZE_MAX - block) error::fire(err::internal::no_memory);
    std::unique_ptr<uint8_t[]> inner_text(new (std::nothrow) uint8_t[block + length]);
    if (!inner_text) error::fire(err::internal::no_memory);
    std::memcpy(inner_text.get(), inner_pad, block);
    if (length) std::memcpy(inner_text.get() + block, data, length);
    Digest inner = digest(inner_text.get(), block + length, method);

    uint8_t outer_text[kMaxBlockSize + kMaxDigestSize];
    std::memcpy(outer_text, outer_pad, block);
    std::memcpy(outer_text + block, inner.bytes, inner.size);
    return digest(outer_text, block + inner.size, method);
}

int32_t table_hash(const uint8_t* data, size_t length, int32_t table_size) {
    error::fire(err::internal::not_done);
}

bool read_device(const char* path, void* buffer, size_t length) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto* at = static_cast<uint8_t*>(buffer);
    bool filled = true;
    while (length > 0) {
        ssize_t got = read(fd, at, length);
        if (got > 0) {
            at += got;
            length -= size_t(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // A failed read, or the end of something that is no device: the
            // bytes will never come, so stop rather than wait forever.
            filled = false;
            break;
        }
    }
    close(fd);
    return filled;
}

bool urandom(void* buffer, size_t length) { return g_random_source(buffer, length); }

RandomSource replace_random_source(RandomSource source) {
    RandomSource previous = g_random_source;
    g_random_source = source;
    return previous;
}

}  // namespace kov::crypto
