// url!: a string naming a resource, and the percent codec.
//
// A url! (and a file!, its child) is a string cell whose text is stored
// decoded: the escape %20 of a literal is a space in the value. Escapes are
// decoded when text is loaded and written back when a url! is molded; form
// gives the text as it is.
//
// The percent codec works on the UTF-8 bytes of a text. Decoding never
// reads past the text: a malformed or incomplete escape is copied as it
// stands, and escapes that form a UTF-8 sequence the checked decoder
// refuses raise access `invalid-utf8` with the bytes.
//
// url! is the entry point of network I/O. `read`, `write` and `open` make
// every check they own (unsupported refinements, the shape of HTTP data, a
// URL holding U+0000) before they hand over to the HTTP client or to a
// port; those services are installed later through `services()` and raise
// internal `not-done` until then.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::url {

// Encoding modes: the characters a string! keeps (letters, digits and
// "-._~"), and those any other text keeps when molded as a URL.
constexpr int kModeUnreserved = 0xFE;
constexpr int kModeSafe = 0xFF;

// The three fixed tables: bytes a molded url! keeps, bytes an encoded
// string! keeps (both false from 0x80 up), and hexadecimal digit values.
bool safe_q(uint8_t byte);
bool unreserved_q(uint8_t byte);
int hex_digit(uint8_t byte);  // 0-15, or -1

// The byte of "%XX" at p; false for anything else, also when p + 2 reaches
// the end.
bool decode_escape(const uint8_t* p, const uint8_t* end, uint8_t* out);

// Appends the percent-decoded text of the source (from its head) to the
// target string.
void decode_percent(const Cell* source, Cell* target);
// The same over UTF-8 bytes.
void decode_percent_bytes(const uint8_t* text, uint32_t length, Cell* target);

// The byte itself (length 1) when the mode's table keeps it, else "%XX"
// with upper-case digits (length 3).
int encode_byte(int mode, uint8_t byte, char out[3]);
// Appends the encoding of every UTF-8 byte of the source (from its head).
void encode_percent(const Cell* source, Cell* target, int mode);

// A new string! pushed with the percent-decoded text.
Cell* push_decoded(const uint8_t* text, uint32_t length);
Cell* push(const Cell* u);

// True for "http" and "https" URLs, in any case.
bool http_q(const Cell* u);
// True when the text from the head holds U+0000.
bool holds_nul_q(const Cell* s);
// Access `no-connect` with the URL and the reason, a word (`refused`,
// `timeout`, `unknown-host` ...).
[[noreturn]] void fire_no_connect(const Cell* url, const char* reason);

// The services behind the I/O actions.
enum Method : int { METHOD_GET = 0, METHOD_POST = 1, METHOD_WORD = 2 };
struct Services {
    // One HTTP request; the method word is given with METHOD_WORD. Answers
    // the result; a transfer that fails raises `no-connect` with its
    // reason (null stands for a failure of no known reason).
    Cell* (*http_request)(int method, const Cell* method_word, Cell* url, Cell* headers, Cell* body, bool binary,
                          bool lines, bool info);
    // The port of a URL (parsed by the language-level URL parser), opened
    // with the flags when `open` is set; raises script `invalid-arg` with
    // the URL when it is no valid URL.
    Cell* (*to_port)(Cell* url, bool new_, bool read, bool write, bool seek, Cell* allow, bool open);
    // The port actions that a non-HTTP read or write hands over to.
    Cell* (*port_read)(Cell* port, Cell* part, Cell* seek, bool binary, bool lines, bool info, Cell* as);
    Cell* (*port_write)(Cell* port, Cell* data, bool binary, bool lines, bool info, bool append, Cell* part,
                        Cell* seek, Cell* allow, Cell* as);
};
Services& services();

// The row entries file! shares.
Cell* make(Cell* proto, Cell* spec, int type);
Cell* to(Cell* proto, Cell* spec, int type);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify);

void init();

}  // namespace kov::url
