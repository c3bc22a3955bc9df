/*
 * Checks file! and url! values: percent coding, molding, conversion, path joining, translation to
 * system paths, and what their actions refuse before any I/O. Helpers build cells from UTF-8 text
 * and turn results back into UTF-8, so that expectations are plain strings. The two action tests
 * put a FakeServices on the stack, which swaps the shared service tables for recording functions
 * and puts them back when it goes out of scope. Calls made before that object exists go to the
 * installed services. Each recorded call becomes one line of text, so a single comparison checks
 * both the routing and the order.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datatypes/file.h"
#include "datatypes/number.h"
#include "datatypes/url.h"
#include "evaluator/lexer.h"
#include "runtime/platform.h"
#include "runtime/unicode.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;

namespace {

// The cell is built as a string and then retagged, so the same text can stand for a string, a file
// or a URL without any escaping. The length comes from the std::string, not from a terminator,
// which lets tests pass names with an embedded NUL.
Cell text_of(const std::string& utf8, uint32_t type = TYPE_STRING) {
    Cell s;
    cell::make(&s, TYPE_STRING, 0, unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(utf8.data()),
                                                               uint32_t(utf8.size())));
    cell::set_type(&s, type);
    return s;
}
Cell file_of(const std::string& utf8) { return text_of(utf8, TYPE_FILE); }
Cell url_of(const std::string& utf8) { return text_of(utf8, TYPE_URL); }

std::string utf8(const Cell& c) { return unicode::utf8_string(&c); }

// The decoder writes into a target that must already be a string cell, so an empty one is made
// first.
std::string decoded(const std::string& text) {
    Cell target;
    string::make_at(&target, 16, 1);
    url::decode_percent_bytes(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &target);
    return utf8(target);
}

// The mode decides which bytes stay as they are: a slash is kept under kModeSafe and becomes %2F
// under kModeUnreserved.
std::string encoded(const Cell& source, int mode) {
    Cell target;
    string::make_at(&target, 16, 1);
    url::encode_percent(&source, &target, mode);
    return utf8(target);
}

// Takes two digits per byte, so "6120" gives "a" and a space. An odd last digit is dropped, empty
// input gives empty text, and std::stoi throws on a pair such as "zz".
std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The fixture is found next to this source through __FILE__, so the path needs forward slashes,
// and a relative one resolves only from the directory the compiler ran in.
std::string fixture_path() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures/percent-encoding.txt";
}

// Loads a molded file the way the file loader reads it: a quoted name by
// the string rules, a bare one percent-decoded.
std::string load_molded_file(const std::string& molded_text) {
    // EXPECT is used because the ASSERT macros return without a value and cannot appear in a
    // function that returns a string.
    EXPECT_EQ(molded_text[0], '%');
    std::string rest = molded_text.substr(1);
    if (rest[0] != '"') return decoded(rest);
    Cell block;
    lexer::scan(&block, reinterpret_cast<const uint8_t*>(rest.data()), uint32_t(rest.size()), false, true, true,
                true, nullptr, nullptr, nullptr, nullptr);
    uint32_t count;
    const Cell* items = number::block_items(&block, &count);
    EXPECT_EQ(count, 1u) << molded_text;
    // A failed EXPECT does not stop the function, so the count is tested again before the first
    // item is read.
    return count ? utf8(items[0]) : "";
}

// Records what reached the services instead of doing I/O.
struct Recorder {
    // One entry per service call, in call order.
    std::vector<std::string> calls;
    // Services hand out the address of this cell, so it has to live as long as the action's result
    // is in use.
    Cell answer{};
    // Makes http_request return null after recording the call; the other fakes ignore it.
    bool fail = false;
};
// The fakes are lambdas without captures, so they find the current recorder through this pointer.
// It is valid only while the FakeServices that set it is alive.
Recorder* g_recorder;

struct FakeServices {
    Recorder record;
    // Member initializers run before the constructor body, so these copies hold the tables as they
    // were before the fakes go in.
    url::Services saved_url = url::services();
    file::Services saved_file = file::services();
    FakeServices() {
        g_recorder = &record;
        cell::make(&record.answer, TYPE_NONE);
        url::services().http_request = [](int method, const Cell* word, Cell* u, Cell* headers, Cell* body, bool,
                                          bool, bool) -> Cell* {
            g_recorder->calls.push_back("http " + std::to_string(method) + (word ? " word" : "") + " " + utf8(*u) +
                                        (headers ? " headers" : "") + (body ? " body" : ""));
            return g_recorder->fail ? nullptr : &g_recorder->answer;
        };
        // The last flag tells an open from a mere conversion to a port, which is how a read or
        // write through a port shows up differently from ACT_OPEN.
        url::services().to_port = [](Cell* u, bool, bool, bool, bool, Cell*, bool open) -> Cell* {
            g_recorder->calls.push_back(std::string(open ? "open " : "port ") + utf8(*u));
            return &g_recorder->answer;
        };
        url::services().port_read = [](Cell*, Cell*, Cell*, bool, bool, bool, Cell*) -> Cell* {
            g_recorder->calls.push_back("port-read");
            return &g_recorder->answer;
        };
        url::services().port_write = [](Cell*, Cell*, bool, bool, bool, bool, Cell*, Cell*, Cell*, Cell*) -> Cell* {
            g_recorder->calls.push_back("port-write");
            return &g_recorder->answer;
        };
        file::services().read = [](Cell* f, Cell*, Cell*, bool, bool) -> Cell* {
            g_recorder->calls.push_back("read " + utf8(*f));
            return &g_recorder->answer;
        };
        file::services().write = [](Cell* f, Cell*, Cell*, Cell*, bool, bool, bool) -> int64_t {
            g_recorder->calls.push_back("write " + utf8(*f));
            return 0;
        };
        file::services().query = [](Cell* f) -> Cell* {
            g_recorder->calls.push_back("query " + utf8(*f));
            return &g_recorder->answer;
        };
        // Answers true, so a false from the delete action shows that it gave up before coming
        // here. The rename fake works the same way.
        file::services().delete_file = [](Cell* f) {
            g_recorder->calls.push_back("delete " + utf8(*f));
            return true;
        };
        file::services().rename = [](Cell* a, Cell* b) {
            g_recorder->calls.push_back("rename " + utf8(*a) + " " + utf8(*b));
            return true;
        };
    }
    // Runs on early exits too, so a failed ASSERT does not leave the fakes installed for later
    // tests.
    ~FakeServices() {
        url::services() = saved_url;
        file::services() = saved_file;
    }
};

// The cells are taken by value because the action wants addresses, which lets callers pass
// temporaries. The result is copied out at once, so the action must either return a cell or throw.
Cell url_read(Cell u, Cell* part = nullptr) {
    return *actions::get<ACT_READ>(TYPE_URL)(&u, part, nullptr, false, false, false, nullptr);
}
Cell url_write(Cell u, Cell data, bool append = false) {
    return *actions::get<ACT_WRITE>(TYPE_URL)(&u, &data, false, false, false, append, nullptr, nullptr, nullptr,
                                              nullptr);
}

}  // namespace

// enhex of a string! against quote(s, safe=''), enhex of a url! against
// quote(s, safe="!#$&'()*+,/:=?@"), both made with Python's urllib
// (scripts/gen-percent-fixture); the mold of a url! is the latter with its
// parens escaped too (a paren ends a URL token); decoding gives the text back.
TEST_F(RuntimeTest, PercentEncodingAgreesWithReferenceTable) {
    std::ifstream in(fixture_path());
    ASSERT_TRUE(in) << fixture_path();
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        lines++;
        // A row holds the hex of the text, its unreserved form and its safe form, separated by
        // tabs. The hex lets the text itself contain tabs, newlines and other control bytes
        // without breaking the row.
        size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        std::string text = from_hex(line.substr(0, tab1));
        std::string unreserved = line.substr(tab1 + 1, tab2 - tab1 - 1), safe = line.substr(tab2 + 1);
        EXPECT_EQ(encoded(text_of(text), url::kModeUnreserved), unreserved) << line;
        EXPECT_EQ(encoded(url_of(text), url::kModeSafe), safe) << line;
        std::string molded_safe;
        for (char c : safe) molded_safe += c == '(' ? "%28" : c == ')' ? "%29" : std::string(1, c);
        EXPECT_EQ(molded(url_of(text)), molded_safe) << line;
        // Both encodings must decode to the same text, although they escape different sets of
        // bytes.
        EXPECT_EQ(decoded(unreserved), text) << line;
        EXPECT_EQ(decoded(safe), text) << line;
    }
    // A missing or cut fixture would let the loop pass with too few rows, so the count is pinned
    // and has to change along with the table.
    EXPECT_EQ(lines, 73);
}

// An escape that cannot be completed stays as text and decoding goes on after it. In "%%41" the
// first percent sign lacks two hex digits and is copied, then %41 gives A. In "%E2%82" the lead
// byte wants three bytes but has two, so %E2 is copied and the lone %82 becomes U+0082.
TEST_F(RuntimeTest, PercentDecodingCopiesMalformedEscapes) {
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"%41%42", "AB"},       {"%C3%A9", "\u00e9"}, {"%80", "\u0080"},      {"%E9", "%E9"},
        {"%C3", "%C3"},         {"%C3x", "%C3x"},     {"%zz", "%zz"},          {"%G1", "%G1"},
        {"%4", "%4"},           {"%", "%"},           {"a%", "a%"},            {"%%41", "%A"},
        {"%E2%82", "%E2\u0082"},   {"%E2%82%AC", "\u20ac"}, {"%F0%9F%98%80", "\U0001F600"},
        {"%C3%A9%C3", "\u00e9%C3"}, {"\u00e9%20", "\u00e9 "},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.decoded) << c.text;
    // Here enough escaped bytes follow, but they are not valid UTF-8, so the decoder raises an
    // error instead of copying. The rows are an overlong form of NUL, a surrogate, a lead byte
    // UTF-8 does not have, a code point above U+10FFFF, and a lead byte followed by one that does
    // not continue it.
    for (const char* bad : {"%C0%80", "%ED%B0%80", "%F8%80%80%80", "%F4%90%80%80", "%C3%41"}) {
        Throw t = raised([&] { decoded(bad); });
        EXPECT_EQ(t.error, err::access::invalid_utf8) << bad;
        EXPECT_EQ(cell::type(&t.args[0]), TYPE_BINARY) << bad;
    }
    // encode_byte returns how many characters it wrote and the text is compared by length, so the
    // buffer needs no room for a terminator.
    char out[3];
    EXPECT_EQ(url::encode_byte(url::kModeSafe, '/', out), 1);
    EXPECT_EQ(url::encode_byte(url::kModeUnreserved, '/', out), 3);
    EXPECT_EQ(std::string(out, 3), "%2F");
    EXPECT_EQ(url::encode_byte(url::kModeUnreserved, '~', out), 1);
}

// A name is molded bare when the loader can read it back that way, and in quotes otherwise; the
// empty name needs quotes too. Inside quotes a caret escapes quotes, carets and control
// characters, and a percent sign stands for itself, so "100%" is not turned into %25.
TEST_F(RuntimeTest, FileMoldLoadsBack) {
    struct Case {
        const char* name;
        const char* molded;
    } cases[] = {
        {"a b", "%\"a b\""},
        {"a(1).txt", "%\"a(1).txt\""},
        {"", "%\"\""},
        {"dir/file.txt", "%dir/file.txt"},
        {"caf\u00e9", "%caf\u00e9"},
        {"a\"b", "%\"a^\"b\""},
        {"a^b", "%\"a^^b\""},
        {"tab\there", "%\"tab^-here\""},
        {"100%", "%\"100%\""},
        {"a;b", "%\"a;b\""},
        {"x\u20ac y", "%\"x\u20ac y\""},
    };
    for (const Case& c : cases) {
        std::string m = molded(file_of(c.name));
        EXPECT_EQ(m, c.molded) << c.name;
        EXPECT_EQ(load_molded_file(m), c.name) << m;
    }
    // These check the round trip without fixing the molded form. The name "%41" shows why a
    // percent sign forces quotes: written bare, it would load back as "A".
    for (const char* name : {"spaces in name", "quote\"caret^", "\ttab", "50%off", "\u00fcber/na\u00efve",
                             "new\nline", "\x01\x7f", "emoji\U0001F600 x", "%41"}) {
        std::string m = molded(file_of(name));
        EXPECT_EQ(load_molded_file(m), name) << m;
    }
}

TEST_F(RuntimeTest, UrlTextAndConversions) {
    // Conversion stores the text as given. Escaping happens in the mold, while form shows the
    // space unchanged.
    Cell u = convert<ACT_TO>(TYPE_URL, text_of("http://x.y/a b"));
    EXPECT_EQ(cell::type(&u), TYPE_URL);
    EXPECT_EQ(molded(u), "http://x.y/a%20b");
    EXPECT_EQ(formed(u), "http://x.y/a b");
    // A percent sign in the stored text is data, so it is molded as %25, while the query
    // characters ?, & and = stay.
    EXPECT_EQ(molded(url_of("http://x.y/caf\u00e9?q=1&r=%")), "http://x.y/caf%C3%A9?q=1&r=%25");
    EXPECT_EQ(molded(url_of("")), "");
    // With a limit of 6 the mold stops after six characters, even in the middle of the scheme.
    EXPECT_EQ(molded(url_of("http://abcdef"), false, 6), "http:/");

    // A block is read as scheme, host, optional integer port and path parts. The port follows a
    // colon and each later part gets a slash in front, so 8080, docs and index give
    // ":8080/docs/index".
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_URL, block_of({text_of("http"), text_of("host"), integer_value(8080),
                                                          text_of("docs"), text_of("index")}))),
              "http://host:8080/docs/index");
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_URL, block_of({text_of("http"), text_of("host"), integer_value(81)}))),
              "http://host:81");
    EXPECT_EQ(molded(convert<ACT_MAKE>(TYPE_URL, block_of({text_of("ftp"), text_of("h"), text_of("a b")}))),
              "ftp://h/a%20b");
    // A scheme alone still gets its "://", but an empty block has no scheme to start from and is
    // refused with the target datatype in the error.
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_URL, block_of({text_of("http")}))), "http://");
    Throw t = raised([] { convert<ACT_TO>(TYPE_URL, block_of({})); });
    EXPECT_EQ(t.error, err::script::bad_to_arg);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_URL));
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_FILE, text_of("a b"))), "%\"a b\"");
    Cell sized = convert<ACT_MAKE>(TYPE_FILE, integer_value(10));
    EXPECT_EQ(cell::type(&sized), TYPE_FILE);
}

// A join leaves one slash between parent and element, whether neither, either or both bring one.
// The slash is added even after an empty parent, which gives "/f", while an empty element after
// "d/" adds nothing.
TEST_F(RuntimeTest, UrlAndFilePathsJoin) {
    struct Case {
        Cell parent;
        const char* element;
        const char* joined;
    } cases[] = {
        {url_of("http://a/b"), "c", "http://a/b/c"},
        {url_of("http://a/b/"), "c", "http://a/b/c"},
        {url_of("http://a/b/"), "/c", "http://a/b/c"},
        {url_of("http://a/b"), "/c", "http://a/b/c"},
        {file_of("dir"), "f.txt", "dir/f.txt"},
        {file_of(""), "f", "/f"},
        {file_of("d/"), "", "d/"},
    };
    for (Case& c : cases) {
        Cell element = text_of(c.element), path = plain_value(TYPE_PATH);
        // The text is taken before the call, to show afterwards that the join built a new value
        // instead of appending to the parent's own text.
        std::string parent_text = utf8(c.parent);
        Cell joined = *actions::get<ACT_EVAL_PATH>(cell::type(&c.parent))(&c.parent, &element, nullptr, &path, nullptr,
                                                                          nullptr, 1, false, true, true, false);
        EXPECT_EQ(utf8(joined), c.joined) << parent_text << " / " << c.element;
        EXPECT_EQ(cell::type(&joined), cell::type(&c.parent));
        EXPECT_EQ(utf8(c.parent), parent_text) << "the parent is not changed";
    }
    // A non-null value as the third argument turns the path evaluation into an assignment, which a
    // URL refuses.
    Cell u = url_of("http://a"), element = text_of("b"), value = text_of("c"), path = plain_value(TYPE_PATH);
    EXPECT_EQ(raised([&] {
                  actions::get<ACT_EVAL_PATH>(TYPE_URL)(&u, &element, &value, &path, nullptr, nullptr, 1, false, false,
                                                        true, false);
              }).error,
              err::script::bad_path_set);
}

TEST_F(RuntimeTest, FileLocalAndSystemPaths) {
    std::string cwd = platform::get_current_dir();
    // The result sits on the runtime stack, so it is copied before the pop gives the slot back.
    Cell dir = *file::current_dir();
    stack::pop(1);
    // The directory ends in a slash whatever the platform returns: "/tmp" becomes "/tmp/". The
    // full-path checks below rely on this when they append a name directly.
    EXPECT_EQ(utf8(dir), cwd.back() == '/' ? cwd : cwd + "/");

    // With full set, a relative name gets the current directory in front and an empty name gives
    // the directory itself; an absolute name is unchanged.
    auto local = [](const char* name, bool full) {
        Cell target;
        string::make_at(&target, 16, 1);
        Cell f = file_of(name);
        file::to_local_path(&f, &target, full);
        return utf8(target);
    };
    EXPECT_EQ(local("/usr/lib", true), "/usr/lib");
    EXPECT_EQ(local("a/b", false), "a/b");
    EXPECT_EQ(local("a/b", true), utf8(dir) + "a/b");
    EXPECT_EQ(local("", true), utf8(dir));

    // Both results are compared after the second call, so a buffer shared between calls would show
    // up as two equal names.
    std::string first, second;
    Cell a = file_of("from name"), b = file_of("to name");
    ASSERT_TRUE(file::to_os_path(&a, &first));
    ASSERT_TRUE(file::to_os_path(&b, &second));
    EXPECT_EQ(first, "from name");
    EXPECT_EQ(second, "to name") << "two results stay distinct";
    // The explicit length keeps the NUL inside the name. A system path would end there and name
    // "a" instead, so the conversion returns false and leaves the output string alone.
    std::string nul_name("a\0b", 3), unchanged = "kept";
    Cell with_nul = file_of(nul_name);
    EXPECT_FALSE(file::to_os_path(&with_nul, &unchanged));
    EXPECT_EQ(unchanged, "kept");

    // Works in place on the cell: backslashes turn into slashes and the accented letter survives.
    Cell windows = text_of("C:\\dir\\f\u00e9.txt");
    file::from_local_path(&windows);
    EXPECT_EQ(utf8(windows), "C:/dir/f\u00e9.txt");
    Cell pushed = *file::push_c_text("x/y", 3);
    stack::pop(1);
    EXPECT_EQ(cell::type(&pushed), TYPE_FILE);
    EXPECT_EQ(utf8(pushed), "x/y");
}

TEST_F(RuntimeTest, FileActionsCheckBeforeTheServices) {
    // The first read runs against the real file services, so it relies on there being no data.txt
    // in the working directory.
    Cell f = file_of("data.txt"), as = plain_value(TYPE_WORD), data = text_of("x");
    // Start-up installs the file services: a missing file is the system's answer.
    EXPECT_EQ(raised([&] { actions::get<ACT_READ>(TYPE_FILE)(&f, nullptr, nullptr, false, false, false, nullptr); })
                  .error,
              err::access::cannot_open);

    FakeServices fake;
    actions::get<ACT_READ>(TYPE_FILE)(&f, nullptr, nullptr, false, false, true, nullptr);
    actions::get<ACT_WRITE>(TYPE_FILE)(&f, &data, false, false, true, true, nullptr, nullptr, nullptr, nullptr);
    actions::get<ACT_QUERY>(TYPE_FILE)(&f);
    EXPECT_EQ(molded(*actions::get<ACT_DELETE>(TYPE_FILE)(&f)), "true");
    Cell g = file_of("other");
    EXPECT_EQ(molded(*actions::get<ACT_RENAME>(TYPE_FILE)(&f, &g)), "true");
    EXPECT_EQ(fake.record.calls, (std::vector<std::string>{"read data.txt", "write data.txt", "query data.txt",
                                                            "delete data.txt", "rename data.txt other"}));

    // Clearing the record here lets the last check prove that none of the refused calls below got
    // through.
    fake.record.calls.clear();
    EXPECT_EQ(raised([&] { actions::get<ACT_READ>(TYPE_FILE)(&f, nullptr, nullptr, false, false, false, &as); }).error,
              err::internal::not_done);
    // The write is tried twice, with the word in each of its last two arguments, since either one
    // alone has to be refused.
    EXPECT_EQ(raised([&] {
                  actions::get<ACT_WRITE>(TYPE_FILE)(&f, &data, false, false, false, false, nullptr, nullptr, &as,
                                                     nullptr);
              }).error,
              err::internal::not_done);
    EXPECT_EQ(raised([&] {
                  actions::get<ACT_WRITE>(TYPE_FILE)(&f, &data, false, false, false, false, nullptr, nullptr, nullptr,
                                                     &as);
              }).error,
              err::internal::not_done);
    // The failure takes the form that suits each action: read and write raise cannot_open, query
    // answers none, delete and rename answer false. Rename is tried with the bad name on either
    // side.
    Cell nul = file_of(std::string("a\0b", 3));
    Throw t = raised([&] { actions::get<ACT_READ>(TYPE_FILE)(&nul, nullptr, nullptr, false, false, false, nullptr); });
    EXPECT_EQ(t.error, err::access::cannot_open);
    EXPECT_EQ(cell::type(&t.args[0]), TYPE_FILE);
    EXPECT_EQ(raised([&] {
                  actions::get<ACT_WRITE>(TYPE_FILE)(&nul, &data, false, false, false, false, nullptr, nullptr,
                                                     nullptr, nullptr);
              }).error,
              err::access::cannot_open);
    EXPECT_EQ(molded(*actions::get<ACT_QUERY>(TYPE_FILE)(&nul)), "none");
    EXPECT_EQ(molded(*actions::get<ACT_DELETE>(TYPE_FILE)(&nul)), "false");
    EXPECT_EQ(molded(*actions::get<ACT_RENAME>(TYPE_FILE)(&f, &nul)), "false");
    EXPECT_EQ(molded(*actions::get<ACT_RENAME>(TYPE_FILE)(&nul, &f)), "false");
    Cell number = integer_value(1);
    EXPECT_EQ(raised([&] { actions::get<ACT_RENAME>(TYPE_FILE)(&f, &number); }).error, err::script::invalid_arg);
    EXPECT_TRUE(fake.record.calls.empty()) << "nothing reached the services";
}

TEST_F(RuntimeTest, UrlActionsCheckBeforeTheServices) {
    FakeServices fake;
    Cell word = plain_value(TYPE_WORD), body = text_of("b"), count = integer_value(10);
    // The scheme is matched without regard to case and as a whole, so HTTPS goes to http_request
    // while httpx, like ftp, is turned into a port and read from there.
    url_read(url_of("http://a"));
    url_read(url_of("HTTPS://a"));
    url_read(url_of("httpx://a"));
    url_read(url_of("ftp://a"));
    // The shape of the data picks the request: a string is sent as the body with method 1, an
    // empty block gives the same request as a read, and a block of word, headers and body gives
    // method 2 with all three passed on.
    url_write(url_of("http://a"), body);
    url_write(url_of("http://a"), block_of({}));
    url_write(url_of("Http://a"), block_of({word, block_of({}), body}));
    url_write(url_of("mail:x"), body);
    Cell u = url_of("ssh://a");
    actions::get<ACT_OPEN>(TYPE_URL)(&u, false, true, false, false, nullptr);
    EXPECT_EQ(fake.record.calls,
              (std::vector<std::string>{"http 0 http://a", "http 0 HTTPS://a", "port httpx://a", "port-read",
                                        "port ftp://a", "port-read", "http 1 http://a body", "http 0 http://a",
                                        "http 2 word Http://a headers body", "port mail:x", "port-write",
                                        "open ssh://a"}));

    fake.record.calls.clear();
    EXPECT_EQ(raised([&] { url_read(url_of("http://a"), &count); }).error, err::internal::not_done);
    EXPECT_EQ(raised([&] { url_write(url_of("http://a"), body, true); }).error, err::internal::not_done)
        << "append never posts";
    // The error must carry the first element that does not fit its place. In a word followed by a
    // string, the string stands where the header block belongs; with four elements, the fourth is
    // one too many.
    struct Bad {
        Cell data;
        uint32_t offending;
    } bad[] = {
        {integer_value(1), TYPE_INTEGER},
        {block_of({integer_value(1)}), TYPE_INTEGER},
        {block_of({word, text_of("h")}), TYPE_STRING},
        {block_of({word, block_of({}), block_of({})}), TYPE_BLOCK},
        {block_of({word, block_of({}), body, body}), TYPE_STRING},
    };
    for (Bad& b : bad) {
        Throw t = raised([&] { url_write(url_of("http://a"), b.data); });
        EXPECT_EQ(t.error, err::script::invalid_arg);
        EXPECT_EQ(cell::type(&t.args[0]), b.offending);
    }
    Cell nul = url_of(std::string("http://a\0b", 10));
    Throw t = raised([&] { url_read(nul); });
    EXPECT_EQ(t.error, err::access::no_connect);
    EXPECT_EQ(cell::type(&t.args[0]), TYPE_URL);
    EXPECT_EQ(raised([&] { url_write(nul, body); }).error, err::access::no_connect);
    // A refused NUL and a failed request raise the same no_connect error, so the empty record is
    // what shows that these URLs were stopped early.
    EXPECT_TRUE(fake.record.calls.empty());

    // From here on http_request returns null, which read and write must turn into an error instead
    // of passing it on.
    fake.record.fail = true;
    EXPECT_EQ(raised([&] { url_read(url_of("http://a")); }).error, err::access::no_connect);
    EXPECT_EQ(raised([&] { url_write(url_of("http://a"), body); }).error, err::access::no_connect);
}
