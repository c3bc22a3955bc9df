// Response header lines as libcurl hands them over: which lines name a
// header, how names and values are cut, and how the map collects them.
#include <string>

#include "datatypes/map.h"
#include "datatypes/symbol.h"
#include "io/http-headers.h"
#include "tests/unit/interpreter-fixture.h"

using namespace kov;
using test::InterpreterTest;
using test::raised;

// Runs raw header lines through http::parse_line alone, then through parse_line and http::add
// together to build one map. The parser answers whether a line names a header and cuts out its
// name and value; add is called only after a true answer, so status lines and blank lines never
// reach the map. Bad UTF-8 is caught in two places: in a name the parser refuses the line, in a
// value the parser accepts it and add raises.
TEST(HttpHeaderLines, NamesAndValuesAreCutWithinTheLine) {
    const struct {
        std::string line;
        bool header;
        const char* name;
        const char* value;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n", false, "", ""},
        {"HTTP/1.1 301 Moved Permanently\r\n", false, "", ""},
        {"HTTP/2 200\r\n", false, "", ""},
        {"HTTP/1.1 200 Note: a colon\r\n", false, "", ""},
        {"\r\n", false, "", ""},
        {"\n", false, "", ""},
        {"H", false, "", ""},
        {":", false, "", ""},
        {"no colon here\r\n", false, "", ""},
        {": empty name\r\n", false, "", ""},
        {"Two words: x\r\n", false, "", ""},
        {" Folded: x\r\n", false, "", ""},
        {"Ctl\x01: x\r\n", false, "", ""},
        {"Bad\xC3: x\r\n", false, "", ""},
        {"Bad\xFF\xFE: x\r\n", false, "", ""},
        {"Content-Type: text/plain\r\n", true, "Content-Type", "text/plain"},
        {"X-Tight:value\r\n", true, "X-Tight", "value"},
        {"X-Padded: \t padded  value \t \r\n", true, "X-Padded", "padded  value"},
        {"content-length: 5\r\n", true, "content-length", "5"},
        {"X-Empty:\r\n", true, "X-Empty", ""},
        {"X-Blank:   \r\n", true, "X-Blank", ""},
        {"X-Bare:v", true, "X-Bare", "v"},
        {"X-Colons: a:b: c\r\n", true, "X-Colons", "a:b: c"},
        {"Caf\xC3\xA9: ok\r\n", true, "Caf\xC3\xA9", "ok"},
        {"X-Cut: \xC3", true, "X-Cut", "\xC3"},  // the map refuses it, not the parser
    };
    for (const auto& c : cases) {
        http::HeaderLine line;
        // An exact copy: nothing past the line's end may be read.
        std::string copy = c.line;
        bool header = http::parse_line(copy.data(), copy.size(), &line);
        EXPECT_EQ(header, c.header) << c.line;
        // A wrong verdict has already been reported above; name and value are compared only where
        // both sides call the line a header.
        if (!header || !c.header) continue;
        EXPECT_EQ(line.name, c.name) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
}

TEST_F(InterpreterTest, HeaderMapCollectsRepeatedNamesInOrder) {
    Cell map;
    gc::Roots roots;
    roots.add(map::make_at(&map, nullptr, 20));
    auto feed = [&](const std::string& text) {
        http::HeaderLine line;
        if (http::parse_line(text.data(), text.size(), &line)) http::add(&map, line);
    };
    // Two responses in a row, as a redirect gives, feed the same map with no reset between them.
    // Names match whatever their case and keep their first spelling; a single value stays a
    // string, while repeats become a block in order of arrival.
    for (const char* text : {"HTTP/1.1 302 Found\r\n", "Set-Cookie: a=1\r\n", "Location: /b\r\n", "\r\n",
                             "HTTP/2 200\r\n", "set-cookie: b=2\r\n", "SET-COOKIE: c=3\r\n", "Caf\xC3\xA9: \xC3\xA9\r\n",
                             "\r\n"})
        feed(text);
    EXPECT_EQ(mold(map),
              "#[\n    Set-Cookie: [\"a=1\" \"b=2\" \"c=3\"]\n    Location: \"/b\"\n    Caf\u00E9: \"\u00E9\"\n]");
    // A value that is no UTF-8 raises and leaves the map as it was.
    EXPECT_EQ(raised([&] { feed("Location: caf\xE9\r\n"); }).error, err::access::invalid_utf8);
    // A new name with a bad value adds no entry either: the count stays at Set-Cookie, Location
    // and Café.
    EXPECT_EQ(raised([&] { feed("X-New: \xC3\r\n"); }).error, err::access::invalid_utf8);
    EXPECT_EQ(map::count_entries(&map), 3);
    // Still a plain string, so the refused second Location did not turn the entry into a block.
    EXPECT_EQ(mold(*map::value_of(&map, word::push_symbol(symbol::from_c_text("location")))), "\"/b\"");
}
