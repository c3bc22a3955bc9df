/*
 * Converts text between outside UTF-8 or UTF-16LE bytes and series buffers of 1-, 2- or 4-byte
 * units. The UTF-8 load copies ASCII stretches in bulk, decodes the rest one sequence at a time,
 * and widens the buffer when a code point does not fit its unit. Encoding runs the other way, one
 * unit at a time, into a cell's scratch, caller memory or an owned string. Two decoders serve
 * different needs: a table-driven one that marks a bad sequence and moves on, and a branching one
 * that tells cut-off input from malformed input. Growing can move a buffer, so raw pointers into
 * it are taken again after each step that may grow it.
 */
#include "runtime/unicode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datatypes/string.h"
#include "runtime/error.h"
#include "runtime/fatal.h"

namespace kov::unicode {

// The 108 entries after the classes are nine rows of twelve, so a state is simply the offset of
// its row and the lookup needs no multiplication.
const uint8_t kUtf8Automaton[364] = {
    // byte -> class
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    // state + class -> state
    0, 12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 0, 12, 12, 12, 12, 12, 0, 12, 0, 12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12, 12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,
    12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};

namespace {

[[noreturn]] void raise_invalid_utf8(const uint8_t* p, uint32_t available) {
    // The error carries the bytes of the sequence, never more than exist.
    uint32_t n = std::min<uint32_t>(available, 4);
    Cell bytes;
    string::make_binary(&bytes, p, n);
    error::fire(err::access::invalid_utf8, &bytes);
}

[[noreturn]] void raise_invalid_char(int32_t cp) {
    Cell value;
    // A negative code point is carried as its 32-bit pattern, so the error shows the value that
    // was refused.
    cell::make(&value, TYPE_INTEGER, 0, uint32_t(cp));
    error::fire(err::script::invalid_char, &value);
}

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Goes through memcpy because the source is a byte pointer with no promise of 2-byte alignment.
uint16_t read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Widening: every code point re-stored in the wider unit, from the last to
// the first so that no unread unit is overwritten.
SeriesBuffer* widen(SeriesBuffer* b, uint32_t from, uint32_t to) {
    if (from != 1 && from != 2) sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    uint64_t count = b->used() / from;
    // One spare unit is asked for beyond the text: 10 code points going to 2-byte units need 10 *
    // 2 + 2 = 22 bytes.
    uint64_t needed = count * to + to;
    if (needed > uint64_t(b->capacity) - b->head) b = memory::expand_series_copy(b, needed);
    uint8_t* base = b->head_ptr();
    for (uint64_t i = count; i-- > 0;) store_unit(base + i * to, to, string::read_code_point(base + i * from, from));
    // Tail and unit flag change together, since a count of code points is the used bytes divided
    // by the unit; updating one alone would give a wrong length.
    b->tail = b->head + uint32_t(count * to);
    b->flags = (b->flags & ~SERIES_UNIT_MASK) | to;
    return b;
}

// Room for `need` more bytes at `offset` from the buffer's start, growing
// by `step` bytes (at least what is needed).
SeriesBuffer* ensure_room(SeriesBuffer* b, uint32_t offset, uint32_t need, uint64_t step) {
    // The sums are done in 64 bits so that an offset plus a need near the 32-bit limit cannot wrap
    // and pass the test.
    uint64_t room = uint64_t(b->capacity) - b->head;
    if (uint64_t(offset) + need <= room) return b;
    // With room 100, step 50, offset 90 and need 80, this asks for max(150, 170) = 170 bytes; a
    // small step never leaves the request short.
    uint64_t grown = std::max<uint64_t>(room + step, uint64_t(offset) + need);
    // The load tracks its position outside the buffer, so the tail is brought up to the written
    // bytes before the buffer is grown.
    b->tail = b->head + offset;
    return memory::expand_series_copy(b, grown);
}

// The length of the run of ASCII bytes at p (at most n), stopping also at a
// CR when CR LF is converted: such a run is stored unit by unit as it stands,
// sixteen (or eight) bytes checked at a time.
uint32_t ascii_run(const uint8_t* p, uint32_t n, bool crlf) {
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(13);
    for (; n - k >= 16; k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        // The mask of the raw bytes collects their top bits, which are set just for non-ASCII
        // bytes. Bit j stands for byte k + j, so the lowest set bit is the first stop: a mask of
        // 0b100 answers k + 2.
        uint32_t stop = uint32_t(_mm_movemask_epi8(v));
        if (crlf) stop |= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if (stop) return k + uint32_t(std::countr_zero(stop));
    }
#else
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (; n - k >= 8; k += 8) {
        uint64_t word;
        std::memcpy(&word, p + k, 8);
        // A word that holds a stop is left to the byte loop below, which finds the exact position.
        if (word & kHigh) break;
        if (crlf) {
            // A zero byte in word ^ CRs is a CR (exact when no byte is high).
            uint64_t x = word ^ (kOnes * 13);
            if ((x - kOnes) & ~x & kHigh) break;
        }
    }
#endif
    while (k < n && p[k] < 0x80 && !(crlf && p[k] == 13)) k++;
    return k;
}

// Before widening: room for `count` units and at most one unit per byte
// `left`, and the character at hand, in units of `to` bytes, so the rest of
// a load never moves the buffer again (growing step by step would copy a
// long text many times over).
SeriesBuffer* room_for_rest(SeriesBuffer* b, uint64_t count, uint64_t left, uint32_t to) {
    // With 100 units stored, 50 bytes left and 2-byte units this is (100 + 50 + 1) * 2 = 302
    // bytes. A UTF-8 sequence has at least one byte per code point, so the rest cannot need more
    // units than bytes.
    uint64_t need = (count + left + 1) * to;
    // An estimate above the capacity limit is not requested, because the text may need far less;
    // the later steps then ask for what they really use.
    if (need > uint64_t(b->capacity) - b->head && need <= memory::kMaxCapacity) b = memory::expand_series_copy(b, need);
    return b;
}

// Stores n ASCII bytes as two-byte units at w, sixteen at a time where the
// machine has the vector instructions.
void widen_ascii_to_2(const uint8_t* p, uint32_t n, uint8_t* w) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; n - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Interleaving with zero bytes puts each ASCII byte low and a zero high, the little-endian
        // 2-byte unit: 0x41 becomes 41 00.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n; i++) store_unit(w + 2 * i, 2, p[i]);
}

}  // namespace

// ---- Decoding and counting ------------------------------------------------

const uint8_t* decode_utf8_char(const uint8_t* p, const uint8_t* end, int32_t* cp) {
    // Reads the first byte without a bounds test, so p must be below end.
    uint8_t byte = *p++;
    uint8_t type = kUtf8Automaton[byte];
    // The class of a lead byte doubles as the shift that strips its length bits, leaving the
    // payload bits to start the code point.
    uint32_t point = (0xFFu >> type) & byte;
    // Decoding starts from the accepting state, which is 0, so the class alone indexes the first
    // transition.
    uint32_t state = kUtf8Automaton[256 + type];
    for (;;) {
        if (state == kAccept) {
            *cp = int32_t(point);
            return p;
        }
        // Acceptance is tested first, so a sequence that completes exactly at the end is still
        // accepted. On rejection p is already past the offending byte, which repaired_utf8 takes
        // into account.
        if (state == kReject || p >= end) {
            *cp = -1;
            return p;
        }
        byte = *p++;
        type = kUtf8Automaton[byte];
        point = (point << 6) | (byte & 0x3Fu);
        state = kUtf8Automaton[256 + state + type];
    }
}

uint32_t count_codepoints(const uint8_t* start, const uint8_t* end) {
    uint32_t n = 0;
    int32_t cp;
    while (start < end) {
        // A call consumes at least one byte even for a rejected sequence, so the loop always ends.
        start = decode_utf8_char(start, end, &cp);
        n++;
    }
    return n;
}

const uint8_t* skip_codepoints(const uint8_t* p, const uint8_t* end, uint32_t n) {
    int32_t cp;
    while (n-- > 0 && p < end) p = decode_utf8_char(p, end, &cp);
    return p;
}

int utf8_lead_length(uint8_t byte) {
    // The longest form is tested first because its bits also satisfy the shorter tests: 0xE2 has
    // its top two bits set as well and would otherwise answer 2.
    if ((byte & 0xF0) == 0xF0) return 4;
    if ((byte & 0xE0) == 0xE0) return 3;
    if ((byte & 0xC0) == 0xC0) return 2;
    return 0;
}

namespace {

// Both marks are negative, so a caller that only needs success or failure tests for a value below
// 0. The value for a cut-off sequence is also what decode_utf8_char_checked hands to its callers.
constexpr int32_t kIncomplete = -1;
constexpr int32_t kMalformed = -2;

// One sequence at p of the n bytes there: its code point and length, or
// kIncomplete when the bytes end inside it, or kMalformed. Overlong forms,
// code points past U+10FFFF, U+DC00-U+DCFF and U+FFFE are malformed.
inline int32_t decode_sequence(const uint8_t* p, uint32_t n, uint32_t* length) {
    // The first byte is read before n is looked at, so at least one byte must be readable at p.
    uint8_t b0 = p[0];
    uint32_t cp;
    if (b0 < 0x80) {
        *length = 1;
        return b0;
    }
    // These bytes cannot start a sequence: continuation bytes, 0xF8 and up, and 0xC0 and 0xC1,
    // which could only spell overlong forms of ASCII.
    if (b0 <= 0xBF || b0 >= 0xF8 || b0 == 0xC0 || b0 == 0xC1) return kMalformed;
    if (b0 <= 0xDF) {
        // The length is tested before the following bytes are looked at, here and in the longer
        // forms, so a short sequence counts as incomplete whatever its remaining bytes are.
        if (n < 2) return kIncomplete;
        if (!continuation(p[1])) return kMalformed;
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        cp = (uint32_t(b0 - 0xC0) << 6) | (p[1] - 0x80u);
        *length = 2;
    } else if (b0 <= 0xEF) {
        if (n < 3) return kIncomplete;
        if (!continuation(p[1]) || !continuation(p[2])) return kMalformed;
        if (b0 == 0xE0 && p[1] < 0xA0) return kMalformed;  // overlong
        cp = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3Fu);
        if (cp >= 0xDC00 && cp <= 0xDCFF) return kMalformed;
        *length = 3;
    } else {
        if (n < 4) return kIncomplete;
        if (!continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return kMalformed;
        if (b0 == 0xF0 && p[1] < 0x90) return kMalformed;  // overlong
        cp = (uint32_t(b0 & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
             (p[3] & 0x3Fu);
        // F4 90 80 80 would give 0x110000 and stops here, as do the leads 0xF5 to 0xF7.
        if (cp > 0x10FFFF) return kMalformed;
        *length = 4;
    }
    if (cp == 0xFFFE) return kMalformed;
    return int32_t(cp);
}

}  // namespace

int32_t decode_utf8_char_checked(const uint8_t* p, int32_t* available) {
    int32_t n = *available;
    uint32_t avail = n > 0 ? uint32_t(n) : 0;
    uint32_t length = 0;
    int32_t cp = decode_sequence(p, avail, &length);
    if (cp == kMalformed) raise_invalid_utf8(p, avail);
    // The count is replaced only on success; after -1 the caller still holds the number of bytes
    // it passed in.
    if (cp >= 0) *available = int32_t(length);
    return cp;
}

// ---- Encoding and sizes ---------------------------------------------------

int utf8_char_size(int32_t cp) {
    if (cp < 0 || cp > 0x10FFFF) raise_invalid_char(cp);
    if (cp <= 0x7F) return 1;
    if (cp <= 0x7FF) return 2;
    if (cp <= 0xFFFF) return 3;
    return 4;
}

uint64_t utf8_size(const uint8_t* start, const uint8_t* end, uint32_t unit) {
    uint64_t total = 0;
    // A stored value above 0x10FFFF, possible in 4-byte units, raises here instead of being
    // counted.
    for (; start < end; start += unit) total += utf8_char_size(int32_t(string::read_code_point(start, unit)));
    return total;
}

int encode_utf8(int32_t cp, uint8_t* dest) {
    uint32_t c = uint32_t(cp);
    // The size is settled before any byte is written, so a code point out of range raises with
    // dest untouched.
    switch (utf8_char_size(cp)) {
        case 1: dest[0] = uint8_t(c); return 1;
        case 2:
            dest[0] = uint8_t(0xC0 | (c >> 6));
            dest[1] = uint8_t(0x80 | (c & 0x3F));
            return 2;
        case 3:
            // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
            dest[0] = uint8_t(0xE0 | (c >> 12));
            dest[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            dest[2] = uint8_t(0x80 | (c & 0x3F));
            return 3;
        default:
            dest[0] = uint8_t(0xF0 | (c >> 18));
            dest[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            dest[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            dest[3] = uint8_t(0x80 | (c & 0x3F));
            return 4;
    }
}

int encode_utf8_bounded(int32_t cp, uint8_t* dest, int room) {
    // The full form is built aside and then cut, so dest never gets more than room bytes, and a
    // bad code point raises even when there is no room. U+20AC with room 2 writes E2 82 and
    // answers 2.
    uint8_t bytes[4];
    int n = encode_utf8(cp, bytes);
    if (room <= 0) return 0;
    if (n > room) n = room;
    std::memcpy(dest, bytes, size_t(n));
    return n;
}

// ---- String conversions ---------------------------------------------------

Node encode_string(Cell* s, int* length) {
    uint32_t count = string::count_to_tail(s);
    if (*length >= 0 && uint32_t(*length) < count) count = uint32_t(*length);
    uint32_t unit = string::buffer(s)->unit();
    // This is an upper bound: a 1-byte unit encodes to at most 2 bytes, a 2-byte unit to 3 and a
    // 4-byte unit to 4. The extra unit covers the NUL, so 10 Latin-1 characters ask for 2 * 11 =
    // 22 bytes.
    uint64_t size = uint64_t(unit < 4 ? unit + 1 : 4) * (uint64_t(count) + 1);
    uint8_t* out = memory::scratch_bytes(s, size);
    // The text address is taken after the scratch request, since a raw address does not outlive an
    // allocation that moves its buffer.
    const uint8_t* p = string::head_unit(s);
    uint8_t* w = out;
    for (uint32_t i = 0; i < count; i++, p += unit) w += encode_utf8(int32_t(string::read_code_point(p, unit)), w);
    *w = 0;
    *length = int(w - out);
    return s->data3;
}

const char* to_utf8(Cell* s, int* length) {
    Node scratch = encode_string(s, length);
    return reinterpret_cast<const char*>(memory::buffer_of(scratch)->data());
}

const char* to_utf8_part(Cell* s, int* length, int) { return to_utf8(s, length); }

std::string utf8_string(const Cell* s, int limit) {
    SeriesBuffer* b = string::buffer(s);
    uint32_t unit = b->unit();
    uint32_t count = string::count_to_tail(s);
    if (limit >= 0 && uint32_t(limit) < count) count = uint32_t(limit);
    std::string out;
    // One byte per code point is exact for ASCII; other text makes the string grow as it is
    // appended to.
    out.reserve(count);
    const uint8_t* p = string::head_unit(s);
    uint8_t bytes[4];
    for (uint32_t i = 0; i < count; i++, p += unit) {
        int n = encode_utf8(int32_t(string::read_code_point(p, unit)), bytes);
        out.append(reinterpret_cast<const char*>(bytes), size_t(n));
    }
    return out;
}

// Nothing here checks the size of dest: the caller provides for up to 4 bytes per code point, and
// one more when a NUL is asked for.
uint32_t write_utf8(const Cell* s, uint8_t* dest, int limit, bool nul) {
    uint32_t unit = string::buffer(s)->unit();
    uint32_t count = string::count_to_tail(s);
    if (limit >= 0 && uint32_t(limit) < count) count = uint32_t(limit);
    const uint8_t* p = string::head_unit(s);
    uint8_t* w = dest;
    for (uint32_t i = 0; i < count; i++, p += unit) w += encode_utf8(int32_t(string::read_code_point(p, unit)), w);
    if (nul) *w = 0;
    return uint32_t(w - dest);
}

uint32_t write_utf8_bounded(const Cell* s, uint8_t* dest, int room, int limit, bool nul) {
    uint32_t unit = string::buffer(s)->unit();
    uint32_t count = string::count_to_tail(s);
    // A limit of 0 means no limit here, whereas in write_utf8 it writes no text.
    if (limit > 0 && uint32_t(limit) < count) count = uint32_t(limit);
    int space = nul ? room - 1 : room;  // keep a byte for the NUL
    // With a NUL wanted, room 0 gives space -1 and leaves dest untouched, while room 1 gives space
    // 0 and writes the NUL alone.
    if (space < 0) return 0;
    const uint8_t* p = string::head_unit(s);
    int written = 0;
    for (uint32_t i = 0; i < count && written < space; i++, p += unit)
        written += encode_utf8_bounded(int32_t(string::read_code_point(p, unit)), dest + written, space - written);
    if (nul) dest[written] = 0;
    return uint32_t(written);
}

// ---- Loading and widening -------------------------------------------------

Node load_utf8(const uint8_t* source, uint32_t n, Node target, uint32_t* remainder, bool crlf) {
    SeriesBuffer* b;
    if (!target) {
        // A new series starts in 1-byte units and widens only if the text calls for it; the
        // minimum of 1 avoids asking for an empty series.
        target = memory::alloc_series(std::max<uint32_t>(n, 1), 1);
        b = memory::buffer_of(target);
    } else {
        b = memory::buffer_of(target);
        uint32_t u = b->unit();
        if ((uint64_t(b->capacity) - b->head) / u < n) b = memory::expand_series_copy(b, uint64_t(n) * u);
    }
    if (remainder) *remainder = 0;
    if (n == 0) return target;

    uint32_t left = n;
    const uint8_t* p = source;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        left -= 3;
    }
    // A target keeps the unit it already has, even if the new text would fit a narrower one.
    uint32_t unit = b->unit();
    uint32_t written = 0;  // bytes from the buffer's start
    while (left > 0) {
        if (uint32_t run = ascii_run(p, left, crlf)) {
            // ASCII needs no decoding and never widens the buffer.
            b = ensure_room(b, written, run * unit, unit > 1 ? std::max<uint64_t>(n >> 2, run * unit) : n);
            // The write address is worked out again after ensure_room, which may have moved the
            // buffer.
            uint8_t* w = b->head_ptr() + written;
            if (unit == 1) std::memcpy(w, p, run);
            else if (unit == 2)
                widen_ascii_to_2(p, run, w);
            else
                for (uint32_t i = 0; i < run; i++) store_unit(w + 4 * i, 4, p[i]);
            written += run * unit;
            p += run;
            left -= run;
            continue;
        }
        // The checked decoder takes a signed count, so a longer rest is clamped; a sequence needs
        // 4 bytes at most.
        int32_t avail = int32_t(std::min<uint32_t>(left, 0x7FFFFFFF));
        int32_t cp = decode_utf8_char_checked(p, &avail);
        // Malformed input has already raised, so a negative value here means a cut-off sequence.
        // For the bytes 61 C3 the letter is stored and the remainder is 1.
        if (cp < 0) {
            if (remainder) *remainder = left;
            break;
        }
        p += avail;
        left -= uint32_t(avail);
        if (crlf && cp == 13) {
            // The CR of a CR LF is dropped and the LF is stored on the next round. A CR that is
            // the last byte counts as a lone one and becomes LF.
            if (left > 0 && *p == 10) continue;
            cp = 10;
        }
        uint32_t c = uint32_t(cp);
        if (unit == 1 && c > 0xFF) {
            // widen takes its count of code points from the used bytes, so the tail must match
            // what has been written so far.
            b->tail = b->head + written;
            // Going straight from 1 to 4 when the code point needs it saves a second pass over the
            // text.
            uint32_t to = c > 0xFFFF ? 4 : 2;
            b = room_for_rest(b, written, left, to);
            b = widen(b, 1, to);
            unit = b->unit();
            // The position is in bytes and changes with the unit: 5 characters written as 5 bytes
            // now take 10 in 2-byte units.
            written = b->used();
        } else if (unit == 2 && c > 0xFFFF) {
            b->tail = b->head + written;
            b = room_for_rest(b, written / 2, left, 4);
            b = widen(b, 2, 4);
            unit = 4;
            written = b->used();
        }
        // After a widening above, the room is normally there already; growth here mainly serves a
        // target that came in too small for its unit.
        if (unit > 1) b = ensure_room(b, written, unit, unit == 2 ? (n >> 2) : n);
        else b = ensure_room(b, written, 1, n);
        store_unit(b->head_ptr() + written, unit, c);
        written += unit;
    }
    // The tail is set for both ways out of the loop, so text before a cut-off sequence is kept.
    b->tail = b->head + written;
    return target;
}

bool reads_as_is(const uint8_t* source, uint32_t n) {
    if (n >= 3 && source[0] == 0xEF && source[1] == 0xBB && source[2] == 0xBF) return false;
    const uint8_t* p = source;
    uint32_t left = n;
    while (left > 0) {
#if defined(__SSE2__)
        // Sixty-four bytes at a time while they hold neither a high byte
        // nor a CR: a script is mostly such runs.
        const __m128i cr = _mm_set1_epi8(13);
        while (left >= 64) {
            auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
            __m128i a = at(0), b = at(1), c = at(2), d = at(3);
            __m128i crs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, cr)),
                                       _mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(d, cr)));
            // Raw bytes show a high byte by their top bit and the comparisons turn a CR into 0xFF,
            // so a single mask answers both questions for all 64 bytes.
            __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), crs);
            if (_mm_movemask_epi8(any)) break;
            p += 64;
            left -= 64;
        }
#endif
        uint32_t run = ascii_run(p, left, true);
        p += run;
        left -= run;
        if (left == 0) break;
        uint32_t length;
        // Uses the decoder that does not raise, so malformed or cut-off input simply answers
        // false.
        if (*p == 13 || decode_sequence(p, left, &length) < 0) return false;
        p += length;
        left -= length;
    }
    return true;
}

Node load_utf8_string(const uint8_t* source, uint32_t n) { return load_utf8(source, n, 0, nullptr, false); }

Node append_utf8(const uint8_t* source, uint32_t n, const Cell* s, uint32_t* remainder) {
    return load_utf8(source, n, s->data2, remainder, false);
}

uint32_t utf16_unit_size(const uint8_t* source, uint32_t m) {
    uint32_t unit = 1;
    for (uint32_t i = 0; i < m; i++) {
        uint8_t high = source[2 * i + 1];
        // One surrogate settles the answer, even a lone one, as 4 is the widest unit; the units
        // after it need no look.
        if (high >= 0xD8 && high <= 0xDF) return 4;
        if (high) unit = 2;
    }
    return unit;
}

Node load_utf16le(const uint8_t* source, uint32_t m, Cell* s, bool cr_drop) {
    Node scratch = 0;
    // Gives an empty load a non-null source, so the copy below has a real address to work with.
    static const uint8_t kNothing[2] = {};
    if (!source) {
        if (s && s->data3) {
            scratch = s->data3;
            source = memory::buffer_of(scratch)->data();
        } else if (m) {
            error::fire(err::internal::not_here);  // no text to read
        } else {
            source = kNothing;
        }
    }
    uint32_t unit = utf16_unit_size(source, m);
    Node node;
    SeriesBuffer* b;
    if (!s) {
        node = m ? memory::alloc_series(m, unit) : memory::alloc_series(1, 2);
        b = memory::buffer_of(node);
        // An empty new series is allocated with 2-byte units, while the scan of no units answered
        // 1; the local value follows the series.
        if (!m) unit = 2;
    } else {
        node = s->data2;
        b = memory::buffer_of(node);
        // One unit per source unit is enough, since a surrogate pair and a dropped CR only lower
        // the count.
        uint64_t need = uint64_t(m) * unit;
        if (need > uint64_t(b->capacity) - b->head) {
            b = memory::expand_series_copy(b, need);
            // The source may be the cell's scratch: read it again through its node.
            if (scratch) source = memory::buffer_of(scratch)->data();
        }
        // The unit is set outright, even to a narrower one, because the old content is about to be
        // overwritten.
        b->flags = (b->flags & ~SERIES_UNIT_MASK) | unit;
    }
    uint8_t* w = b->head_ptr();
    uint32_t count = 0;
    // A unit of 2 means the scan met no surrogates, so source and buffer have the same layout and
    // the text is copied whole.
    if (unit == 2 && !cr_drop) {
        std::memcpy(w, source, size_t(m) * 2);
        count = m;
    } else {
        for (uint32_t i = 0; i < m; i++) {
            uint32_t c = read16(source + 2 * i);
            if (cr_drop && c == 0x0D) continue;
            // The bound on i keeps a high surrogate in the last place from reading past the
            // source; it is then stored as it stands.
            if (unit == 4 && c >= 0xD800 && c <= 0xDBFF && i + 1 < m) {
                uint32_t low = read16(source + 2 * i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // The pair D83D DE00 gives ((0x3D << 10) | 0x200) + 0x10000 = 0x1F600.
                    c = (((c & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
                    i++;
                }
            }
            store_unit(w + count * unit, unit, c);
            count++;
        }
    }
    b->tail = b->head + count * unit;
    return node;
}

SeriesBuffer* widen_1_to_2(SeriesBuffer* b) { return widen(b, 1, 2); }
SeriesBuffer* widen_1_to_4(SeriesBuffer* b) { return widen(b, 1, 4); }
SeriesBuffer* widen_2_to_4(SeriesBuffer* b) { return widen(b, 2, 4); }

std::string repaired_utf8(const uint8_t* bytes, size_t n) {
    std::string out;
    out.reserve(n);
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + n;
    while (p < end) {
        int32_t cp;
        const uint8_t* next = decode_utf8_char(p, end, &cp);
        // For C3 41 the decoder stops after the 41, which is given back and read as a letter; a
        // new lead byte is given back likewise. The test for more than one byte keeps the loop
        // moving when the first byte is itself the rejected one.
        if (cp < 0 && next - p > 1 && (next[-1] & 0xC0) != 0x80) next--;
        if (cp < 0 || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFEFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        append_utf8_char(out, uint32_t(cp));
        p = next;
    }
    return out;
}

void append_utf8_char(std::string& out, uint32_t cp) {
    // Unlike encode_utf8 this neither checks the range nor raises, so the caller must pass a code
    // point within it, as repaired_utf8 does.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace kov::unicode
