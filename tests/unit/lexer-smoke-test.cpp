/*
 * Prints what a handful of source texts load as, or the fields of the syntax error they throw, and
 * states no expectation about either.
 */
#include "tests/unit/lexer-fixture.h"
namespace kov::test {
TEST_F(LexerTest, Smoke) {
    for (const char* t : {"1 2 3", "a b: :c 'd /e #f", "[1 [2] (3)]", "a/b/c a/1 a/b: :a/b 'a/b", "\"abc\" \"a^/b\" {a{b}c}", "#(true) #(none) #(integer!)", "1.5 50% 1.#INF FFh 10:30", "%{raw}% ; comment\n x"}) {
        try { printf("%s => %s\n", t, loaded(t).c_str()); }
        catch (const Throw& th) { auto e = syntax_error(th); printf("%s => error %d %s | %s | %s\n", t, e.id.index, e.line.c_str(), e.what.c_str(), e.excerpt.c_str()); }
    }
}
}
