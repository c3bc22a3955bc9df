// The help system's about line as this build makes it, and about/cc when
// the clipboard refuses the write: the text is printed all the same and
// nothing is raised.
#include <string>

#include "io/clipboard.h"
#include "tests/unit/interpreter-fixture.h"

using namespace kov;
using test::InterpreterTest;

TEST_F(InterpreterTest, AboutPrintsTheVersionLineOfThisBuild) {
    ASSERT_EQ(eval("about"), STATUS_OK);
    std::string line = output();
    EXPECT_EQ(line.rfind("Kov 0.6.6 for Linux built ", 0), 0u) << line;
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    // With the build's git record the line ends with the short commit.
    if (run("object? system/build/git") == "true") {
        std::string commit = run("copy/part mold system/build/git/commit 8");
        EXPECT_NE(line.find("  commit " + commit.substr(1, 8) + "\n"), std::string::npos) << line;
    }
}

TEST_F(InterpreterTest, AboutCcPrintsTheTextWhenTheClipboardRefuses) {
    clipboard::set_backend({[](std::string*) { return false; }, [](const std::string&) { return false; }});
    Status s = eval("about/cc");
    clipboard::use_store();
    ASSERT_EQ(s, STATUS_OK);
    EXPECT_EQ(output().rfind("Kov 0.6.6 for Linux built ", 0), 0u) << output();
    EXPECT_EQ(run("read-clipboard"), "\"\"") << "the refused write left nothing";
    // With the store back, the same text lands in the clipboard.
    std::string line = output();
    printed().clear();
    ASSERT_EQ(eval("about/cc"), STATUS_OK);
    EXPECT_EQ(output(), line);
    Cell text;
    ASSERT_EQ(eval("read-clipboard", &text), STATUS_OK);
    EXPECT_EQ(unicode::utf8_string(&text) + "\n", line);
}
