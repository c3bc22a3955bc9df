// Platform information and the clipboard store: the argument text, the
// host description checked against the system's own answers, and the
// store's refusals.
#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "datatypes/object.h"
#include "datatypes/string.h"
#include "io/clipboard.h"
#include "io/platform-info.h"
#include "runtime/typecheck.h"
#include "tests/unit/interpreter-fixture.h"

using namespace kov;
using test::InterpreterTest;
using test::raised;

namespace {

// Runs a shell command and gathers its output in pieces of up to 512 bytes until a read gives
// nothing. Trailing newlines are dropped, as the shell's own command substitution does, so results
// compare directly with single values. A command that cannot be started gives an empty string.
std::string command_output(const char* command) {
    std::string out;
    FILE* p = popen(command, "r");
    if (!p) return out;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

// Each argument is wrapped in single quotes and joined to the next by one space. A quote inside
// closes the quoting, is escaped and opens it again, so it's becomes 'it'\''s'. An empty argument
// still shows as '', and no arguments at all give empty text.
TEST_F(InterpreterTest, ArgumentsAreQuotedWholeForTheShell) {
    std::string long_argument(5000, 'x');
    const struct {
        std::vector<const char*> argv;
        std::string text;
    } cases[] = {
        {{"prog", "a b", "it's"}, "'prog' 'a b' 'it'\\''s'"},
        {{"prog", ""}, "'prog' ''"},
        {{"h\xC3\xA9", "\xF0\x9F\x98\x80"}, "'h\xC3\xA9' '\xF0\x9F\x98\x80'"},
        // Bytes that do not decode become U+FFFD, one each.
        {{"a\xFF" "b", "\xC3(", "\xE2\x82"}, "'a\xEF\xBF\xBD" "b' '\xEF\xBF\xBD(' '\xEF\xBF\xBD\xEF\xBF\xBD'"},
        {{"p", long_argument.c_str(), "z"}, "'p' '" + long_argument + "' 'z'"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_info::args_text(int(c.argv.size()), c.argv.data()), c.text);
        // Must agree with args_text on the same input. The string is left on the stack, so every
        // call here is paired with a pop.
        Cell* s = platform_info::args_string(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(unicode::utf8_string(s), c.text);
        stack::pop(1);
    }
    const char* accented[] = {"\xC3\xA9"};
    Cell* s = platform_info::args_string(1, accented);
    // The count is of characters and not bytes: the accented letter takes two bytes in UTF-8 but
    // counts once, 1 + 2 quotes = 3.
    EXPECT_EQ(string::count_to_tail(s), 3u);  // the quotes and one character
    stack::pop(1);
}

TEST_F(InterpreterTest, OsReleaseAndKernelNumbersAreRead) {
    const struct {
        const char* text;
        const char* name;
    } names[] = {
        {"NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'", "Single quoted"},
        {"PRETTY_NAME=Bare", "Bare"},
        {"PRETTY_NAME=\"say \\\"hi\\\"\"", "say \"hi\""},
        {"NAME=only", ""},
        {"", ""},
    };
    for (const auto& c : names) EXPECT_EQ(platform_info::pretty_name(c.text), c.name) << c.text;

    const struct {
        const char* release;
        int numbers[3];
    } releases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}}, {"5.10", {5, 10, 0}}, {"4", {4, 0, 0}},
        {"6.18.44-fc", {6, 18, 44}},   {"x", {0, 0, 0}},      {"3.2.1.9", {3, 2, 1}},
    };
    for (const auto& c : releases) {
        int n[3];
        platform_info::release_numbers(c.release, n);
        EXPECT_EQ(n[0], c.numbers[0]) << c.release;
        EXPECT_EQ(n[1], c.numbers[1]) << c.release;
        EXPECT_EQ(n[2], c.numbers[2]) << c.release;
    }
}

// The description of this host, against os-release and uname.
TEST_F(InterpreterTest, OsInfoDescribesThisHost) {
    Cell info = *platform_info::os_info();
    Cell* held = root::append(&info);
    std::string text = mold(*held);
    // The shell sources the file and does its own unquoting, which gives a reference value
    // independent of pretty_name. Without the file the output is empty and the expected name
    // becomes "Linux Unrecognized".
    std::string pretty = command_output(". /etc/os-release 2>/dev/null && printf '%s' \"$PRETTY_NAME\"");
    std::string name = "Linux " + (pretty.empty() ? std::string("Unrecognized") : pretty);
    struct utsname host;
    ASSERT_EQ(uname(&host), 0);
    int n[3];
    platform_info::release_numbers(host.release, n);
    std::string version = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]);
    // A match at position 0 means the release text starts with the three numbers, as
    // "6.1.0-18-amd64" starts with "6.1.0".
    EXPECT_EQ(command_output("uname -r").rfind(version, 0), 0u);

    // The fields in their order and forms.
    Cell w = test::word_named("name");
    EXPECT_EQ(unicode::utf8_string(object::select_field(held, &w)), name);
    w = test::word_named("arch");
    EXPECT_EQ(mold(*object::select_field(held, &w)), "x86-64");
    EXPECT_EQ(cell::type(object::select_field(held, &w)), uint32_t(TYPE_WORD));
    w = test::word_named("version");
    EXPECT_EQ(mold(*object::select_field(held, &w)), version);
    w = test::word_named("build");
    EXPECT_EQ(unicode::utf8_string(object::select_field(held, &w)), command_output("uname -v"));
    EXPECT_EQ(object::field_count(held), 4u);
    EXPECT_NE(text.find("name:"), std::string::npos);
    EXPECT_LT(text.find("name:"), text.find("arch:"));
    EXPECT_LT(text.find("arch:"), text.find("version:"));
    EXPECT_LT(text.find("version:"), text.find("build:"));
}

TEST_F(InterpreterTest, ClipboardStoreKeepsTextAndRefusesTheRest) {
    // Molding keeps the answers apart: an empty string shows as two quotes and a none as the word.
    // The pop removes the cell that read leaves on the stack.
    auto read_back = [] {
        std::string text = mold(*clipboard::read());
        stack::pop(1);
        return text;
    };
    EXPECT_EQ(read_back(), "\"\"");  // starts empty
    Cell* s = string::push_c_text("h\xC3\xA9llo", 6, 0);
    EXPECT_TRUE(clipboard::write(s));
    stack::pop(1);
    EXPECT_EQ(read_back(), "\"h\xC3\xA9llo\"");
    // Reading answers a new string each time.
    Cell* a = clipboard::read();
    Cell* b = clipboard::read();
    // Both strings are on the stack at the same time, so different buffers here mean two strings
    // and not one reused after its release.
    EXPECT_NE(a->data2, b->data2);
    stack::pop(2);
    // Anything but a string! is refused and leaves the text as it was.
    for (const char* other : {"none", "[a b]", "%file", "42", "#{00}"}) {
        Cell v;
        ASSERT_EQ(eval(other, &v), STATUS_OK);
        EXPECT_FALSE(clipboard::write(&v)) << other;
        EXPECT_EQ(read_back(), "\"h\xC3\xA9llo\"") << other;
    }
    // A backend that cannot read answers none; one that refuses, false.
    clipboard::set_backend({[](std::string*) { return false; }, [](const std::string&) { return false; }});
    EXPECT_EQ(read_back(), "none");
    s = string::push_c_text("x", 1, 0);
    EXPECT_FALSE(clipboard::write(s));
    stack::pop(1);
    // Returning to the store also empties it: the text written before the backend was swapped is
    // gone. It keeps the refusing backend from reaching later tests too.
    clipboard::use_store();
    EXPECT_EQ(read_back(), "\"\"");
}

TEST_F(InterpreterTest, ExpectTypeRefusesOtherTypes) {
    Cell v;
    ASSERT_EQ(eval("42", &v), STATUS_OK);
    // A matching type has to return normally; a throw here would fail the test.
    typecheck::expect_type(&v, TYPE_INTEGER);
    Throw t = raised([&] { typecheck::expect_type(&v, TYPE_STRING); });
    EXPECT_EQ(t.error, err::script::invalid_arg);
}
