// The HTTP client against servers of its own on 127.0.0.1: trust through
// the test CA (the one way a test names a CA), code mode, standard input
// left alone, method and header names no script can make, and the limits
// a response meets. Each test starts the servers it needs and stops them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "io/http-client.h"
#include "tests/unit/interpreter-fixture.h"

extern char** environ;

using namespace kov;
using test::InterpreterTest;
using test::raised;

namespace {

// One test server (tests/http/server.py), over TLS when given a certificate
// and its key. Stopped when the value goes.
struct TestServer {
    pid_t pid = -1;
    int port = 0;
    int refused = 0;  // bound and closed again: nothing listens there

    explicit TestServer(const std::string& cert = "", const std::string& key = "") {
        std::vector<std::string> args = {KOV_PYTHON3, KOV_HTTP_DIR "/server.py", "--lifetime", "120"};
        if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        FILE* from = fdopen(fds[0], "r");
        if (std::fscanf(from, "%d %d", &port, &refused) != 2) port = 0;
        std::fclose(from);
    }
    ~TestServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }
};

class HttpTest : public InterpreterTest {
protected:
    static inline std::string certs;

    static void SetUpTestSuite() {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            unsetenv(name);
        char folder[] = "/tmp/kov-certs-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        certs = folder;
        ASSERT_EQ(std::system(("sh " KOV_HTTP_DIR "/make-certs.sh " + certs).c_str()), 0);
    }
    static void TearDownTestSuite() { EXPECT_EQ(std::system(("rm -rf " + certs).c_str()), 0); }

    void SetUp() override {
        InterpreterTest::SetUp();
        run("error?: func [v] [error! = type? :v]");
    }
    void TearDown() override {
        http::testing::set_ca_file("");
        http::testing::set_body_limit(0);
        InterpreterTest::TearDown();
    }

    static std::string cert(const char* name) { return certs + "/" + name; }
    static std::string quoted(const std::string& url) { return "to url! {" + url + "}"; }

    // The molded answer of reading the URL, or the id of the error raised.
    static std::string read(const std::string& url, const char* refinements = "") {
        return run("either error? e: try [read" + std::string(refinements) + " " + quoted(url) +
                   "] [e/id] [e]");
    }

    // The url! of the text in the cell, which the caller roots.
    static Cell* make_url(Cell* u, const std::string& text) {
        EXPECT_EQ(eval(quoted(text), u), STATUS_OK);
        return u;
    }

    // Requests the URL in code mode; the molded answer, or the reason of
    // the `no-connect` error raised.
    static std::string fetch_code(const std::string& url) {
        Cell u;
        gc::Roots roots;
        roots.add(make_url(&u, url));
        http::Options options;
        options.code = true;
        try {
            return mold(*http::request(url::METHOD_GET, nullptr, &u, nullptr, nullptr, options));
        } catch (const Throw& t) {
            if (!(t.error == err::access::no_connect) || t.arg_count < 2) throw;
            return "no-connect " + mold(t.args[1]);
        }
    }

    static std::string count(const TestServer& server) { return read(server.url("/count")); }
};

}  // namespace

TEST_F(HttpTest, TrustIsTheTestCaAndTheHostName) {
    const struct {
        const char* cert;
        const char* key;
        bool trusted;
        const char* answer;
    } cases[] = {
        {"ip.pem", "ip.key", true, "\"hello^/world^/\""},
        {"ip.pem", "ip.key", false, "no-connect"},       // the CA is not trusted
        {"other.pem", "other.key", true, "no-connect"},  // another host name
        {"expired.pem", "ip.key", true, "no-connect"},
        {"self.pem", "self.key", true, "no-connect"},    // signed by no one trusted
    };
    for (const auto& c : cases) {
        TestServer server(cert(c.cert), cert(c.key));
        ASSERT_NE(server.port, 0);
        http::testing::set_ca_file(c.trusted ? cert("ca.pem") : "");
        EXPECT_EQ(read(server.url("/text", "https")), c.answer) << c.cert << " trusted " << c.trusted;
    }
}

TEST_F(HttpTest, CodeModeFetchesOnlyOverHttps) {
    TestServer plain;
    TestServer secure(cert("ip.pem"), cert("ip.key"));
    ASSERT_NE(plain.port, 0);
    ASSERT_NE(secure.port, 0);
    http::testing::set_ca_file(cert("ca.pem"));

    // An http URL is refused before any connection: the server sees nothing.
    for (const char* scheme : {"http", "HTTP"}) {
        Cell u;
        gc::Roots roots;
        roots.add(make_url(&u, plain.url("/text", scheme)));
        http::Options options;
        options.code = true;
        Throw t = raised([&] { http::request(url::METHOD_GET, nullptr, &u, nullptr, nullptr, options); });
        EXPECT_EQ(t.error, err::access::cannot_open) << scheme;
        EXPECT_EQ(mold(t.args[0]), mold(u));
    }
    EXPECT_EQ(count(plain), "\"0\"");

    EXPECT_EQ(fetch_code(secure.url("/text", "https")), "\"hello^/world^/\"");
    // A redirect from https to http fails the transfer in code mode; a data
    // read follows it.
    std::string to_plain = secure.url("/redirect/302?to=" + plain.url("/text"), "https");
    EXPECT_EQ(fetch_code(to_plain), "no-connect scheme-refused");
    EXPECT_EQ(count(plain), "\"0\"");
    EXPECT_EQ(read(to_plain), "\"hello^/world^/\"");
    EXPECT_EQ(count(plain), "\"1\"");
}

// A failed transfer says why: a port nothing listens on refuses the
// connection, a name with no address is an unknown host.
TEST_F(HttpTest, AFailedConnectionNamesItsReason) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &size), 0);
    close(s);  // bound, never listened on: connections to it are refused
    std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
    EXPECT_EQ(run("e: try [read " + quoted(closed) + "] reduce [e/id e/arg2]"), "[no-connect refused]");
    EXPECT_EQ(run("e: try [read " + quoted(closed) + "] t: form e copy/part t find t newline"),
              "{*** Access Error: cannot connect: " + closed + " reason: refused}");
    EXPECT_EQ(run("e: try [read http://nosuchhost.invalid/] e/arg2"), "unknown-host");
}

TEST_F(HttpTest, PostWithoutDataLeavesStandardInputAlone) {
    TestServer server;
    ASSERT_NE(server.port, 0);
    int saved = dup(0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "data\n", 5), 5);
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    std::string seen = run("write/lines " + quoted(server.url("/echo")) + " [post]");
    char left[16] = {};
    ssize_t n = ::read(0, left, sizeof left);
    dup2(saved, 0);
    close(saved);
    EXPECT_NE(seen.find("\"Content-Length: 0\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"body: \""), std::string::npos) << seen;
    EXPECT_EQ(std::string(left, n > 0 ? size_t(n) : 0), "data\n");
}

TEST_F(HttpTest, LineBreaksInMethodAndHeaderNamesAreRefusedBeforeSending) {
    TestServer server;
    ASSERT_NE(server.port, 0);
    Cell address, headers;
    gc::Roots roots;
    roots.add(make_url(&address, server.url("/echo")));
    roots.add(cell::make(&headers, TYPE_NONE));
    Cell* u = &address;
    Cell good;
    word::make_at(symbol::from_c_text("put"), cell::make(&good, TYPE_UNSET));
    for (std::string name : {std::string("PUT\r\nX-A: 1"), std::string("PUT\n"), std::string("P\0T", 3)}) {
        // As a method word
        Cell method;
        word::make_at(symbol::from_utf8(name.data(), uint32_t(name.size())), cell::make(&method, TYPE_UNSET));
        Throw t = raised([&] { http::request(url::METHOD_WORD, &method, u, nullptr, nullptr, http::Options()); });
        EXPECT_EQ(t.error, err::script::invalid_arg);
        // As a header name
        block::make_at(&headers, 2);
        cell::set_type(block::append_copy(&headers, &method), TYPE_SET_WORD);
        string::load_c_text_in("1", 1, &headers, 0);
        t = raised([&] { http::request(url::METHOD_WORD, &good, u, &headers, nullptr, http::Options()); });
        EXPECT_EQ(t.error, err::script::invalid_arg);
        EXPECT_EQ(cell::type(&t.args[0]), uint32_t(TYPE_SET_WORD));
    }
    EXPECT_EQ(count(server), "\"0\"");
}

TEST_F(HttpTest, ResponsesPastTheirLimitsRaiseAfterCleanUp) {
    TestServer server;
    ASSERT_NE(server.port, 0);
    http::testing::set_body_limit(1000);
    EXPECT_EQ(run("length? read/binary " + quoted(server.url("/big?n=1000"))), "1000");
    EXPECT_EQ(read(server.url("/big?n=1001"), "/binary"), "no-memory");
    EXPECT_EQ(read(server.url("/big?n=100000")), "no-memory");
    // A header value that is no UTF-8 stops a read with /info; the body alone reads.
    EXPECT_EQ(read(server.url("/bad-header"), "/info"), "invalid-utf8");
    EXPECT_EQ(read(server.url("/bad-header")), "\"ok\"");
}

// Remote code (do of a URL, do-thru) is fetched in code mode: https to the
// end, a redirect to plain http refused before anything runs, one to
// https followed; and the cache never keeps an https URL's data that came
// over http, so do-thru cannot later run it from there.
TEST_F(HttpTest, RemoteCodeKeepsToHttpsThroughRedirects) {
    TestServer plain;
    TestServer secure(cert("ip.pem"), cert("ip.key"));
    ASSERT_NE(plain.port, 0);
    ASSERT_NE(secure.port, 0);
    http::testing::set_ca_file(cert("ca.pem"));
    char folder[] = "/tmp/kov-thru-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    run(std::string("system/options/thru-cache: to file! {") + folder + "/cache/}");

    auto hex = [](const std::string& text) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
        return out;
    };
    const std::string script = "Kov [Title: \"t\"] print system/script/header/Title";
    const std::string served = "/body/s.kov?hex=" + hex(script);
    const std::string on_plain = plain.url(served);
    const std::string to_plain = secure.url("/redirect/302?to=" + on_plain, "https");
    const std::string to_secure = secure.url("/redirect/302?to=" + secure.url(served, "https"), "https");
    auto outcome = [](const std::string& code) {
        printed().clear();
        std::string answer = run("set/any 'e try [" + code + "] either all [value? 'e error? :e] [form e/id] ['ran]");
        return output() + answer;
    };
    const struct {
        std::string code;
        const char* expected;
    } cases[] = {
        {"do " + quoted(secure.url(served, "https")), "t\nran"},
        {"do " + quoted(to_secure), "t\nran"},
        {"do " + quoted(to_plain), "\"no-connect\""},
        {"do-thru " + quoted(to_plain), "\"no-connect\""},
        {"do-thru " + quoted(to_secure), "t\nran"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.code), c.expected) << c.code;
    EXPECT_EQ(count(plain), "\"0\"");

    // A data read follows the redirect to http but leaves no entry, so
    // do-thru of that URL still fetches in code mode and refuses it.
    EXPECT_EQ(run("read-thru " + quoted(to_plain)), "{" + script + "}");
    EXPECT_EQ(count(plain), "\"1\"");
    EXPECT_EQ(run("exists-thru? " + quoted(to_plain)), "false");
    EXPECT_EQ(outcome("do-thru " + quoted(to_plain)), "\"no-connect\"");
    EXPECT_EQ(count(plain), "\"1\"");

    // do-thru runs the entry once it is there: the second run fetches
    // nothing, /update fetches again.
    const std::string direct = quoted(secure.url(served, "https"));
    auto secure_count = [&] { return std::stoi(run("to integer! read " + quoted(secure.url("/count", "https")))); };
    int before = secure_count();
    EXPECT_EQ(outcome("do-thru " + direct), "t\nran");
    EXPECT_EQ(outcome("do-thru " + direct), "t\nran");
    EXPECT_EQ(outcome("do-thru/update " + direct), "t\nran");
    EXPECT_EQ(secure_count() - before, 2);

    // #include of a URL loads it for its macros only over https to the end,
    // and becomes `do` of the URL, which runs it.
    const std::string macro = "/body/m.kov?hex=" + hex("Kov [] #macro incm: func [][99] print {included}");
    const std::string macro_plain = secure.url("/redirect/302?to=" + plain.url(macro), "https");
    EXPECT_EQ(run("expand-directives/clean [#include " + secure.url(macro, "https") + " incm]"),
              "[do " + secure.url(macro, "https") + " 99]");
    EXPECT_EQ(run("expand-directives/clean [#include " + macro_plain + " incm]"), "[do " + macro_plain + " incm]");
    EXPECT_EQ(outcome("do expand-directives/clean [#include " + secure.url(macro, "https") + "]"), "included\nran");
    EXPECT_EQ(count(plain), "\"1\"");
    EXPECT_EQ(std::system((std::string("rm -rf ") + folder).c_str()), 0);
}
