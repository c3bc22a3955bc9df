// The HTTP client: one request through libcurl's easy interface, its answer
// turned into a language value. `read` and `write` of an http or https URL
// reach it through `url::services().http_request`, which `install` fills at
// start-up; the url! actions have made their own checks by then.
//
// Each request is whole in itself: one easy handle, released on every path,
// and no cookie, connection or DNS state kept afterwards. libcurl's global
// set-up runs once, before the first request, and is undone at exit. The
// request blocks the thread that runs language code until it ends; no
// time-out of our own bounds it.
//
// What every request sets, whoever asks:
// - only http and https, for the request and for every redirect; at most
//   30 redirects are followed, and going over fails the transfer;
// - the peer's certificate and the host name are verified against
//   libcurl's default CA store. Nothing in the language, the command line
//   or the environment turns that off; the test seam below only names
//   another CA file;
// - no signals, no progress meter, and a read callback that answers end of
//   data, so a request never reads the process's standard input;
// - the caller's header pairs, or exactly the two default headers when no
//   header block is given.
//
// A body to send is copied into libcurl (COPYPOSTFIELDS): nothing points
// into a series while the response body grows.
//
// The callbacks run inside libcurl, so no language error may cross them: a
// failure there (no memory, the series limit, a header value that is not
// UTF-8) is recorded, the callback answers a count that aborts the
// transfer, and the error is raised once the handle and the header list
// are freed. A transfer error (a refused URL or port, a dropped
// connection, TLS, too many redirects) answers null, which the url!
// actions turn into access `no-connect` with the URL. An HTTP error status
// is no transfer error: its body is the answer.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace kov::http {

struct Options {
    bool binary = false;  // the body as the binary! received
    bool lines = false;   // the body as a block! of lines (`fileio::split_lines`)
    bool info = false;    // [status headers body], the headers a map!
    // Code that will be run: the URL must be https (else access
    // `cannot-open` with the URL, before any connection), and so must every
    // redirect (else the transfer fails).
    bool code = false;
};

// One request. `method` is a `url::Method`: get, post, or the method word
// given (its canonical symbol picks get, post and head; any other word goes
// out upper-cased as a custom method). `headers` is a block of name and
// value pairs or null; `body` a string! or binary! or null (ignored for get
// and head). Answers the result, pushed, or null when the transfer failed.
//
// Raises before anything is sent: script `invalid-arg` with the offending
// value for a header name that is not a word, a value that is not a
// string!, a name without a value, and a name, value or method holding CR,
// LF or NUL; access `no-connect` for a URL holding U+0000. After the
// transfer: internal `no-memory` for a body past the series limit, access
// `invalid-utf8` for a text body or header value that is not UTF-8.
Cell* request(int method, const Cell* method_word, Cell* url, Cell* headers, Cell* body, const Options& options);

// Puts the client behind the url! actions.
void install();

// For C++ tests only; nothing else reaches these.
namespace testing {
// The CA file requests trust instead of libcurl's default store ("" for the
// default again). Verification itself stays on.
void set_ca_file(const std::string& path);
// The largest body held, in bytes (0 for the series limit).
void set_body_limit(uint64_t bytes);
}  // namespace testing

}  // namespace kov::http
