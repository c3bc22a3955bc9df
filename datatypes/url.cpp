/*
 * Percent-encodes and decodes URL text, builds URLs from blocks and path steps, and carries out
 * reading and writing through a replaceable table of services. Decoding turns escapes into code
 * points, so the cell holds plain characters, and molding escapes them again byte by byte in
 * UTF-8. I/O splits on the scheme: http and https go straight to the request service, while other
 * schemes are first turned into a port. The services raise `not_done` until others are installed
 * through `services`. What is not overridden or refused here is inherited from string!.
 */
#include "datatypes/url.h"

#include <cstring>
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace kov::url {

namespace {

// The percent sign is in neither this set nor the unreserved one, so a literal one is encoded as
// %25. Encoding text that is already escaped therefore escapes it twice: %20 becomes %2520.
constexpr bool safe_char(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '!' ||
           c == '#' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
           c == ',' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '?' || c == '_' || c == '~';
}
constexpr bool unreserved_char(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
constexpr int hex_value(int c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A lookup table filled at compile time by calling the predicate for each index. The two character
// tables have 128 entries, so their users must test for a byte below 0x80 first; the hex table has
// 256 and takes any byte.
template <typename F, typename T, int N>
struct Table {
    T v[N];
    constexpr Table(F f) : v() {
        for (int i = 0; i < N; i++) v[i] = T(f(i));
    }
};
constexpr Table<bool (*)(int), bool, 128> kSafe(safe_char);
constexpr Table<bool (*)(int), bool, 128> kUnreserved(unreserved_char);
constexpr Table<int (*)(int), int8_t, 256> kHex(hex_value);

[[noreturn]] Cell* not_done_request(int, const Cell*, Cell*, Cell*, Cell*, bool, bool, bool) {
    error::fire(err::internal::not_done);
}
[[noreturn]] Cell* not_done_port(Cell*, bool, bool, bool, bool, Cell*, bool) { error::fire(err::internal::not_done); }
[[noreturn]] Cell* not_done_read(Cell*, Cell*, Cell*, bool, bool, bool, Cell*) { error::fire(err::internal::not_done); }
[[noreturn]] Cell* not_done_write(Cell*, Cell*, bool, bool, bool, bool, Cell*, Cell*, Cell*, Cell*) {
    error::fire(err::internal::not_done);
}

// The defaults keep these pointers non-null, so the callers below call through them without a
// check.
Services g_services = {not_done_request, not_done_port, not_done_read, not_done_write};

}  // namespace

bool safe_q(uint8_t byte) { return byte < 0x80 && kSafe.v[byte]; }
bool unreserved_q(uint8_t byte) { return byte < 0x80 && kUnreserved.v[byte]; }
int hex_digit(uint8_t byte) { return kHex.v[byte]; }

Services& services() { return g_services; }

// ---- Percent codec --------------------------------------------------------------

bool decode_escape(const uint8_t* p, const uint8_t* end, uint8_t* out) {
    // An escape needs three bytes, and the length test comes first so that nothing past `end` is
    // read. On failure `out` is left unwritten. For %4a the digits are 4 and 10, giving 4 << 4 |
    // 10 = 0x4A.
    if (end - p < 3 || p[0] != '%') return false;
    int high = kHex.v[p[1]], low = kHex.v[p[2]];
    if (high < 0 || low < 0) return false;
    *out = uint8_t(high << 4 | low);
    return true;
}

void decode_percent_bytes(const uint8_t* p, uint32_t length, Cell* target) {
    const uint8_t* end = p + length;
    while (p < end) {
        uint8_t b;
        if (decode_escape(p, end, &b)) {
            // The first escaped byte tells how many escapes form one character. For %C3%A9 the
            // lead 0xC3 gives 2, both bytes decode together to U+00E9, and p moves on by 6. A byte
            // below 0xC0 gives 0 and is appended as the code point of the same number.
            int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            uint8_t sequence[4] = {b};
            bool whole = true;
            // Stopping at the first failed escape keeps p + 3 * i from passing `end`: that offset
            // is reached after i whole escapes.
            for (int i = 1; i < n && whole; i++) whole = decode_escape(p + 3 * i, end, &sequence[i]);
            if (n == 0) {
                string::append_code_point(string::buffer(target), b);
                p += 3;
                continue;
            }
            if (whole) {
                int32_t available = n;
                int32_t cp = unicode::decode_utf8_char_checked(sequence, &available);
                // Escapes that are well formed but do not make valid UTF-8 raise an error, unlike
                // a broken escape, which falls through below and stays as text: %C3x decodes to
                // the same four characters.
                if (cp < 0 || available != n) {
                    // The lead announced more bytes than the sequence holds.
                    Cell bytes;
                    string::make_binary(&bytes, sequence, uint32_t(n));
                    error::fire(err::access::invalid_utf8, &bytes);
                }
                string::append_code_point(string::buffer(target), uint32_t(cp));
                p += 3 * n;
                continue;
            }
        }
        // No escape here, or a failed one: the character as it stands.
        int32_t cp;
        // A raw byte that is not valid UTF-8 is kept as the code point of its own value and
        // skipped alone, so the loop moves forward on bad input too.
        const uint8_t* next = unicode::decode_utf8_char(p, end, &cp);
        string::append_code_point(string::buffer(target), cp < 0 ? *p : uint32_t(cp));
        p = cp < 0 ? p + 1 : next;
    }
}

void decode_percent(const Cell* source, Cell* target) {
    std::string text = unicode::utf8_string(source);
    decode_percent_bytes(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), target);
}

int encode_byte(int mode, uint8_t byte, char out[3]) {
    // A mode other than kModeUnreserved selects the wider safe table. Bytes from 0x80 up are
    // escaped in both modes, and the caller's buffer must have room for three characters.
    const auto& table = mode == kModeUnreserved ? kUnreserved : kSafe;
    if (byte < 0x80 && table.v[byte]) {
        out[0] = char(byte);
        return 1;
    }
    string::Hex hex = string::byte_to_hex(byte);
    out[0] = '%';
    out[1] = hex.digits[0];
    out[2] = hex.digits[1];
    return 3;
}

void encode_percent(const Cell* source, Cell* target, int mode) {
    std::string text = unicode::utf8_string(source);
    std::string encoded;
    // Three characters per byte is the worst case. A two-byte character such as U+00E9 becomes two
    // escapes, six characters.
    encoded.reserve(text.size() * 3);
    for (unsigned char byte : text) {
        char out[3];
        encoded.append(out, size_t(encode_byte(mode, byte, out)));
    }
    SeriesBuffer* b = string::buffer(target);
    // With wider units the ASCII bytes cannot be copied as they lie; the string code has to widen
    // them.
    if (b->unit() != 1) {
        string::append_c_bytes(target, encoded.data(), encoded.size());
        return;
    }
    // ASCII into 1-byte units: one copy instead of a call per character.
    if (encoded.size() > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    // The capacity test has to come before this cast, which would cut a larger size down to 32
    // bits.
    std::memcpy(series::reserve_tail(b, uint32_t(encoded.size())), encoded.data(), encoded.size());
}

Cell* push_decoded(const uint8_t* text, uint32_t length) {
    Cell s;
    // `length` units are enough: an escape turns three or more bytes into one character, and raw
    // text has no more characters than bytes.
    string::make_at(&s, length, 1);
    decode_percent_bytes(text, length, &s);
    return stack::push(&s);
}

Cell* push(const Cell* u) { return stack::push(u); }

bool http_q(const Cell* u) {
    // Six is the length of the longer prefix, `https:`, so a long URL is not converted whole.
    // Lowering the ASCII letters makes `HTTP:` match too.
    std::string text = unicode::utf8_string(u, 6);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    std::string head;
    for (char c : text) head += lower(c);
    return head.rfind("http:", 0) == 0 || head.rfind("https:", 0) == 0;
}

bool holds_nul_q(const Cell* s) { return string::find_code_point(s, 0) >= 0; }

// ---- make, to, mold, paths ---------------------------------------------------------

namespace {

void form_into(Cell* buffer, const Cell* value) {
    Cell v = *value;
    actions::form(&v, buffer, nullptr, kNoLimit);
}

Cell* from_block(Cell* spec) {
    uint32_t count;
    const Cell* items = number::block_items(spec, &count);
    if (count == 0) number::fire_bad_to(TYPE_URL, spec);
    Cell* result = stack::push_slot();
    string::make_at(result, 16, 1);
    cell::set_type(result, TYPE_URL);
    form_into(result, &items[0]);
    string::append_c_text(result, "://");
    if (count < 2) return result;
    form_into(result, &items[1]);
    uint32_t i = 2;
    if (i < count && cell::type(&items[i]) == TYPE_INTEGER) {
        string::append_c_text(result, ":");
        form_into(result, &items[i++]);
    }
    if (i >= count) return result;
    string::append_c_text(result, "/");
    for (uint32_t first = i; i < count; i++) {
        // The slash before the first part is already written, so separators start with the second;
        // an issue gets `#` in place of the slash.
        if (i > first) string::append_c_text(result, cell::type(&items[i]) == TYPE_ISSUE ? "#" : "/");
        form_into(result, &items[i]);
    }
    return result;
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part_arg, int part, int) {
    std::string text = unicode::utf8_string(value);
    int count = 0;
    for (unsigned char byte : text) {
        char out[3];
        // The parens are safe in a URL but end its token when the text is
        // read back: they are written as escapes, which the lexer decodes.
        int n = encode_byte(byte == '(' || byte == ')' ? kModeUnreserved : kModeSafe, byte, out);
        // The limit is tested after each character, so it can cut an escape in the middle.
        for (int i = 0; i < n; i++) {
            string::append_c_bytes(buffer, out + i, 1);
            count++;
            if (part_arg && count >= part) return part - count;
        }
    }
    return part - count;
}

// ---- I/O ----------------------------------------------------------------------------

[[noreturn]] void fire_not_done() { error::fire(err::internal::not_done); }

}  // namespace

void fire_no_connect(const Cell* url, const char* reason) {
    Cell u = *url, why = word::named(reason);
    error::fire(err::access::no_connect, &u, &why);
}

namespace {

Cell* read(Cell* source, Cell* part, Cell* seek, bool binary, bool lines, bool info, Cell* as) {
    if (!http_q(source)) {
        Cell* port = g_services.to_port(source, false, false, false, false, nullptr, false);
        return g_services.port_read(port, part, seek, binary, lines, info, as);
    }
    // Refinements the request service has no parameter for are refused before anything is sent.
    if (part || seek || as) fire_not_done();
    if (holds_nul_q(source)) fire_no_connect(source, "nul-in-url");
    Cell* result = g_services.http_request(METHOD_GET, nullptr, source, nullptr, nullptr, binary, lines, info);
    if (!result) fire_no_connect(source, "no-answer");
    return result;
}

bool body_type_q(const Cell* v) { return cell::type(v) == TYPE_STRING || cell::type(v) == TYPE_BINARY; }

Cell* write(Cell* destination, Cell* data, bool binary, bool lines, bool info, bool append, Cell* part, Cell* seek,
            Cell* allow, Cell* as) {
    if (!http_q(destination)) {
        // The data is put on the stack before to_port runs, and that copy is what port_write
        // receives.
        Cell* kept = stack::push(data);
        Cell* port = g_services.to_port(destination, false, false, false, false, nullptr, false);
        return g_services.port_write(port, kept, binary, lines, info, append, part, seek, allow, as);
    }
    // Appending to a resource has no HTTP meaning: refused like the other
    // refinements the client does not carry out, never sent as a post.
    if (seek || allow || as || append) fire_not_done();
    int method = METHOD_POST;
    const Cell* method_word = nullptr;
    Cell* headers = nullptr;
    Cell* body = data;
    // A block describes the request: method word, header block, then body, with later items
    // optional. An empty block is a GET without a body, and a method word is passed on as
    // METHOD_WORD plus the word itself. Data that is not a block is the body of a POST. The shape
    // is checked in full before the request, so a bad item sends nothing.
    if (cell::type(data) == TYPE_BLOCK) {
        uint32_t count;
        Cell* items = const_cast<Cell*>(number::block_items(data, &count));
        body = nullptr;
        method = METHOD_GET;
        if (count > 0) {
            if (cell::type(&items[0]) != TYPE_WORD) error::fire(err::script::invalid_arg, &items[0]);
            method = METHOD_WORD;
            method_word = &items[0];
        }
        if (count > 1) {
            if (cell::type(&items[1]) != TYPE_BLOCK) error::fire(err::script::invalid_arg, &items[1]);
            headers = &items[1];
        }
        if (count > 2) {
            if (!body_type_q(&items[2])) error::fire(err::script::invalid_arg, &items[2]);
            body = &items[2];
        }
        if (count > 3) error::fire(err::script::invalid_arg, &items[3]);
    } else if (!body_type_q(data)) {
        error::fire(err::script::invalid_arg, data);
    }
    if (holds_nul_q(destination)) fire_no_connect(destination, "nul-in-url");
    Cell* result = g_services.http_request(method, method_word, destination, headers, body, binary, lines, info);
    if (!result) fire_no_connect(destination, "no-answer");
    return result;
}

Cell* open(Cell* spec, bool new_, bool read_, bool write_, bool seek, Cell* allow) {
    // The scheme is not tested here, so http URLs go to to_port as well. The final true is what
    // sets this call apart from those in `read` and `write`, which pass false.
    return g_services.to_port(spec, new_, read_, write_, seek, allow, true);
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
    // The type test leaves other string types on the string code even for a block. from_block
    // ignores `proto` and answers a new stack cell instead.
    if (type == TYPE_URL && number::block_type_q(cell::type(spec))) return from_block(spec);
    return string::make(proto, spec, type);
}

Cell* to(Cell* proto, Cell* spec, int type) {
    if (type == TYPE_URL && number::block_type_q(cell::type(spec))) return from_block(spec);
    return string::to(proto, spec, type);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int, bool, bool, bool, bool) {
    if (value) error::fire(err::script::bad_path_set, path ? path : none::value(), element);
    // The element is formed first, so a step of another type, such as the integer 5, joins by its
    // text.
    Cell formed;
    string::make_at(&formed, 16, 1);
    form_into(&formed, element);
    uint32_t parent_length = string::count_to_tail(parent);
    bool parent_slash = parent_length > 0 &&
                        string::code_point_at(parent, parent->data1 + parent_length - 1) == '/';
    bool element_slash = string::count_to_tail(&formed) > 0 && string::code_point_at(&formed, 0) == '/';

    Cell* result = stack::push_slot();
    string::make_at(result, parent_length + string::count_to_tail(&formed) + 1, string::buffer(parent)->unit());
    string::concatenate(result, parent, int(parent_length) - (parent_slash && element_slash ? 1 : 0), 0, true,
                        string::Mode::append);
    if (!parent_slash && !element_slash) string::append_c_text(result, "/");
    string::concatenate(result, &formed, -1, 0, true, string::Mode::append);
    cell::set_type(result, cell::type(parent));
    return result;
}

void init() {
    // The row starts from string!'s actions, so those that must not work on a URL have to be named
    // as unsupported; leaving one out would let the inherited action through.
    datatype::register_type(TYPE_URL, TYPE_STRING, "url!",
                            ActionRow::inheriting()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(to)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_OPEN>(open)
                                .set<ACT_READ>(read)
                                .set<ACT_WRITE>(write)
                                .unsupported(ACT_RANDOM)
                                .unsupported(ACT_REFLECT)
                                .unsupported(ACT_SET_PATH)
                                .unsupported(ACT_PUT)
                                .unsupported(ACT_SORT)
                                .unsupported(ACT_TRIM)
                                .unsupported(ACT_CREATE)
                                .unsupported(ACT_CLOSE)
                                .unsupported(ACT_OPEN_Q)
                                .unsupported(ACT_UPDATE)
                                .unsupported(ACT_DELETE)
                                .unsupported(ACT_QUERY)
                                .unsupported(ACT_RENAME));
}

}  // namespace kov::url
