#include "io/http-client.h"

// The calls go through a table (below), which the checking macros of the
// header would not survive.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "io/file-services.h"
#include "io/http-headers.h"
#include "runtime/case-folding.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/system-library.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace kov::http {

namespace {

constexpr uint32_t kBodyCapacity = 4096;
constexpr int32_t kMapCapacity = 20;
constexpr long kMaxRedirects = 30;

std::string g_ca_file;
uint64_t g_body_limit = 0;

// libcurl, opened at the first request (see runtime/system-library.h).
#define KOV_CURL_FUNCTIONS(X)                                                                  \
    X(curl_global_init) X(curl_global_cleanup) X(curl_easy_init) X(curl_easy_cleanup)          \
    X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) X(curl_slist_append)         \
    X(curl_slist_free_all)
KOV_LIBRARY_TABLE(CurlApi, KOV_CURL_FUNCTIONS, system_library::kCurl, curl)

// libcurl's global state: made once, before the first request, and undone
// when the process exits.
bool global_ready() {
    static bool ready = false;
    if (ready) return true;
    if (curl().curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
    std::atexit(curl().curl_global_cleanup);
    ready = true;
    return true;
}

struct EasyHandle {
    CURL* handle = curl().curl_easy_init();
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    ~EasyHandle() {
        if (handle) curl().curl_easy_cleanup(handle);
    }
};

struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl().curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* grown = curl().curl_slist_append(list, line.c_str());
        if (!grown) return false;  // the list is as it was
        list = grown;
        return true;
    }
};

enum class Verb { get, post, head, custom };

// What a request gathers before anything is sent: plain buffers only, so
// nothing in libcurl points into a series.
struct Plan {
    std::string address;
    Verb verb = Verb::get;
    std::string custom;  // the custom method's name, upper-cased UTF-8
    std::vector<std::string> headers;
    bool send_body = false;
    std::string body;
};

// The state the callbacks share with the request. The cells are held by a
// root scope for the whole request.
struct Transfer {
    Cell body;
    Cell map;
    uint64_t limit = 0;
    std::optional<Throw> failure;  // raised once libcurl has let go
};

bool holds_line_break(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

[[noreturn]] void invalid(const Cell* value) { error::fire(err::script::invalid_arg, value); }

// The method's name upper-cased code point by code point through the case
// tables, as UTF-8. A byte that starts no valid sequence is kept as it is.
std::string upper_method(std::string_view name) {
    std::string out;
    auto* p = reinterpret_cast<const uint8_t*>(name.data());
    const uint8_t* end = p + name.size();
    while (p < end) {
        int32_t cp;
        const uint8_t* next = unicode::decode_utf8_char(p, end, &cp);
        if (cp < 0) {
            out.append(reinterpret_cast<const char*>(p), size_t(next - p));
        } else {
            uint8_t bytes[4];
            int n = unicode::encode_utf8(casefold::upper(cp), bytes);
            out.append(reinterpret_cast<const char*>(bytes), size_t(n));
        }
        p = next;
    }
    return out;
}

void plan_method(Plan& plan, int method, const Cell* method_word) {
    if (method == url::METHOD_GET) return;
    if (method == url::METHOD_POST) {
        plan.verb = Verb::post;
        return;
    }
    uint32_t symbol = method_word->data2;
    uint32_t canonical = symbol::canonical(symbol);
    if (canonical == symbol::canonical(words::sym.get)) return;
    if (canonical == symbol::canonical(words::sym.post)) {
        plan.verb = Verb::post;
        return;
    }
    if (canonical == symbol::canonical(words::sym.head)) {
        plan.verb = Verb::head;
        return;
    }
    std::string name(symbol::utf8_name(symbol));
    if (name.empty() || holds_line_break(name)) invalid(method_word);
    plan.verb = Verb::custom;
    plan.custom = upper_method(name);
}

bool header_name_type(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_LIT_WORD || type == TYPE_GET_WORD ||
           type == TYPE_REFINEMENT;
}

// The caller's pairs as header lines, every one checked before any is used.
void plan_headers(Plan& plan, const Cell* headers) {
    uint32_t count;
    const Cell* items = number::block_items(headers, &count);
    for (uint32_t i = 0; i < count; i += 2) {
        const Cell* name = &items[i];
        if (!header_name_type(cell::type(name))) invalid(name);
        if (i + 1 >= count) invalid(name);
        const Cell* value = &items[i + 1];
        if (cell::type(value) != TYPE_STRING) invalid(value);
        std::string name_text(symbol::utf8_name(name->data2));
        if (holds_line_break(name_text)) invalid(name);
        std::string value_text = unicode::utf8_string(value);
        if (holds_line_break(value_text)) invalid(value);
        plan.headers.push_back(name_text + ": " + value_text);
    }
}

std::string body_bytes(const Cell* body) {
    if (cell::type(body) == TYPE_BINARY) {
        Cell b = *body;
        return std::string(reinterpret_cast<const char*>(binary::rs_head(&b)), binary::rs_length(&b));
    }
    return unicode::utf8_string(body);
}

// The URL as it goes out. A url! holds its text decoded (the %20 of a
// literal is a space), and libcurl refuses a URL with a space or a control
// in it: such bytes, the bytes of non-ASCII characters and the characters
// no URL may hold are escaped again. Everything else goes as it stands, a
// "%" too, so text that already holds escapes (a joined `enhex` result) is
// not escaped twice.
std::string wire_address(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = uint8_t(c);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool https_q(std::string_view address) {
    if (address.size() < 6) return false;
    std::string head(address.substr(0, 6));
    for (char& c : head) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return head == "https:";
}

// Runs the body of a callback; a language error or a failed allocation is
// recorded instead of crossing libcurl. Answers whether the body ran
// through.
template <typename Body>
bool guarded(Transfer* t, Body body) {
    try {
        body();
        return true;
    } catch (const Throw& e) {
        t->failure = e;
    } catch (...) {
        try {
            error::fire(err::internal::no_memory);
        } catch (const Throw& e) {
            t->failure = e;
        }
    }
    return false;
}

// Appends to the body, re-reading its buffer through the node: a growth
// moves it. Growth doubles, up to the limit.
void append_body(Transfer* t, const char* bytes, size_t n) {
    SeriesBuffer* b = memory::buffer_of(t->body.data2);
    uint64_t used = b->used();
    if (n > t->limit - used) error::fire(err::internal::no_memory);
    if (uint64_t(b->tail) + n > b->capacity) {
        uint64_t wanted = std::max<uint64_t>(uint64_t(b->capacity) * 2, used + n);
        b = memory::expand_series_copy(b, std::min<uint64_t>(wanted, memory::kMaxCapacity));
    }
    std::memcpy(b->tail_ptr(), bytes, n);
    b->tail += uint32_t(n);
}

size_t on_body(char* bytes, size_t size, size_t count, void* data) {
    auto* t = static_cast<Transfer*>(data);
    size_t n = size * count;
    if (n == 0) return 0;
    return guarded(t, [&] { append_body(t, bytes, n); }) ? n : 0;
}

size_t on_header(char* bytes, size_t size, size_t count, void* data) {
    auto* t = static_cast<Transfer*>(data);
    size_t n = size * count;
    HeaderLine line;
    if (!parse_line(bytes, n, &line)) return n;
    return guarded(t, [&] {
        Cell* top = stack::g_args.top;
        add(&t->map, line);
        stack::g_args.top = top;
    }) ? n : 0;
}

// libcurl reads a body to send through this unless one was copied in:
// answering end of data keeps it away from the process's standard input.
size_t on_read(char*, size_t, size_t, void*) { return 0; }

// A transfer that waits on a slow peer ends when an interrupt is asked
// for twice (runtime/interrupt.h); the request then halts.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return interrupt::waits_should_end() ? 1 : 0; }

// Every option of the request; false when libcurl refused one, and the
// request is then not made.
bool configure(CURL* h, const Plan& plan, const Options& options, Transfer* t, curl_slist* headers) {
    const char* protocols = options.code ? "https" : "http,https";
    bool ok = curl().curl_easy_setopt(h, CURLOPT_URL, plan.address.c_str()) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!g_ca_file.empty()) ok &= curl().curl_easy_setopt(h, CURLOPT_CAINFO, g_ca_file.c_str()) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_WRITEDATA, t) == CURLE_OK;
    ok &= curl().curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read) == CURLE_OK;
    if (options.info) {
        ok &= curl().curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
        ok &= curl().curl_easy_setopt(h, CURLOPT_HEADERDATA, t) == CURLE_OK;
    }
    ok &= curl().curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    switch (plan.verb) {
        case Verb::get: ok &= curl().curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK; break;
        case Verb::post: ok &= curl().curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK; break;
        case Verb::head: ok &= curl().curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK; break;
        case Verb::custom: ok &= curl().curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, plan.custom.c_str()) == CURLE_OK; break;
    }
    if (plan.send_body) {
        // The size first: the copy takes that many bytes, NULs included.
        ok &= curl().curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(plan.body.size())) == CURLE_OK;
        ok &= curl().curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, plan.body.data()) == CURLE_OK;
    }
    return ok;
}

void record_no_memory(Transfer& t) {
    guarded(&t, [] { error::fire(err::internal::no_memory); });
}

Cell* convert_body(Transfer& t, const Options& options) {
    if (options.binary) return stack::push(&t.body);
    // The bytes stay put: loading allocates, and only a growth moves a
    // buffer.
    SeriesBuffer* b = memory::buffer_of(t.body.data2);
    if (options.lines) return fileio::split_lines(b->head_ptr(), b->used());
    return fileio::load_text(b->head_ptr(), b->used());
}

Cell* http_request(int method, const Cell* method_word, Cell* url, Cell* headers, Cell* body, bool binary,
                   bool lines, bool info) {
    Options options;
    options.binary = binary;
    options.lines = lines;
    options.info = info;
    return request(method, method_word, url, headers, body, options);
}

// The word a failed transfer is reported with: the host refused the
// connection, did not answer in time, has no address, ... (the system's
// error number tells a refusal from an unreachable host).
const char* failure_reason(CURLcode result, long os_error) {
    switch (result) {
        case CURLE_COULDNT_CONNECT:
            if (os_error == ECONNREFUSED) return "refused";
            if (os_error == ENETUNREACH || os_error == EHOSTUNREACH) return "unreachable";
            if (os_error == ETIMEDOUT) return "timeout";
            return "no-connection";
        case CURLE_OPERATION_TIMEDOUT: return "timeout";
        case CURLE_COULDNT_RESOLVE_HOST: return "unknown-host";
        case CURLE_COULDNT_RESOLVE_PROXY: return "unknown-proxy";
        case CURLE_UNSUPPORTED_PROTOCOL: return "scheme-refused";
        case CURLE_TOO_MANY_REDIRECTS: return "too-many-redirects";
        case CURLE_PEER_FAILED_VERIFICATION: return "untrusted-certificate";
        case CURLE_SSL_CONNECT_ERROR: return "tls-failure";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return "connection-lost";
        case CURLE_URL_MALFORMAT: return "malformed-url";
        case CURLE_OUT_OF_MEMORY: return "no-memory";
        case CURLE_ABORTED_BY_CALLBACK: return "interrupted";
        default: return "failed";
    }
}

}  // namespace

Cell* request(int method, const Cell* method_word, Cell* url, Cell* headers, Cell* body, const Options& options) {
    // Everything that may raise comes first, into plain buffers.
    if (url::holds_nul_q(url)) url::fire_no_connect(url, "nul-in-url");
    Plan plan;
    plan.address = wire_address(unicode::utf8_string(url));
    if (options.code && !https_q(plan.address)) error::fire(err::access::cannot_open, url);
    plan_method(plan, method, method_word);
    if (headers) {
        plan_headers(plan, headers);
    } else {
        plan.headers = {"Accept-Charset: UTF-8", "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64)"};
    }
    if (plan.verb == Verb::post || (plan.verb == Verb::custom && body)) {
        // A post without data sends an empty body, never the standard input.
        plan.send_body = true;
        if (body) plan.body = body_bytes(body);
    }

    Transfer t;
    gc::Roots roots;
    roots.add(&t.body);
    roots.add(&t.map);
    binary::make_at(&t.body, kBodyCapacity);
    if (options.info) {
        map::make_at(&t.map, nullptr, kMapCapacity);
    } else {
        cell::make(&t.map, TYPE_NONE);
    }
    t.limit = g_body_limit ? std::min<uint64_t>(g_body_limit, memory::kMaxCapacity) : memory::kMaxCapacity;

    CURLcode result = CURLE_FAILED_INIT;
    long status = 0, os_error = 0;
    {
        if (!global_ready()) url::fire_no_connect(url, "no-client");
        EasyHandle easy;
        if (!easy.handle) url::fire_no_connect(url, "no-client");
        HeaderList list;
        bool listed = true;
        for (const std::string& line : plan.headers) listed = listed && list.add(line);
        if (!listed) {
            record_no_memory(t);
        } else if (configure(easy.handle, plan, options, &t, list.list)) {
            result = curl().curl_easy_perform(easy.handle);
            curl().curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
            curl().curl_easy_getinfo(easy.handle, CURLINFO_OS_ERRNO, &os_error);
        }
    }
    // The handle and the list are freed: a recorded failure may now unwind.
    if (t.failure) throw Throw(*t.failure);
    if (result == CURLE_ABORTED_BY_CALLBACK) interrupt::take_pending();
    if (result != CURLE_OK) url::fire_no_connect(url, failure_reason(result, os_error));

    if (!options.info) return convert_body(t, options);
    Cell* answer = block::push_new(3);
    integer::make_in(answer, int32_t(status));
    block::append_copy(answer, &t.map);
    block::append_copy(answer, convert_body(t, options));
    stack::pop(1);
    return answer;
}

void install() { url::services().http_request = http_request; }

namespace testing {

void set_ca_file(const std::string& path) { g_ca_file = path; }
void set_body_limit(uint64_t bytes) { g_body_limit = bytes; }

}  // namespace testing

}  // namespace kov::http
