// The sweep's tables: the values, the words kept out, the bounded words, the
// path selectors and the known faults skipped.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tests/sweep/sweep.h"

namespace kov::sweep {

// Every datatype a program can make, at its edges: empty and one-element
// series, series at their tail and past it (the position taken before the
// series was shortened), the integer limits, zero, huge counts, negative
// and non-finite numbers, text beyond ASCII in 1-, 2- and 4-byte units,
// cyclic and deeply nested values. `sweep-b` and `sweep-t` are the
// sources' scratch words. A datatype that cannot be made yet (image!, handle!, port!,
// routine!, event!, triple!) has its source here all the same and joins the
// sweep when its source starts to work; symbol! and context! values never
// reach a program.
// Change handlers that refuse every change by raising an error, for the
// objects below and the series they own.
#define REFUSING_HANDLERS                                                      \
    "on-change*: func [word old new] [do make error! \"sweep: refused\"] "     \
    "on-deep-change*: func [owner word target action new index part] "         \
    "[do make error! \"sweep: refused\"]"

const std::vector<ValueSpec>& value_specs() {
    static const std::vector<ValueSpec> values = {
        {"unset", "()"},
        {"none", "none"},
        {"true", "true"},
        {"false", "false"},
        {"integer-zero", "0"},
        {"integer-one", "1"},
        {"integer-two", "2"},
        {"integer-minus-one", "-1"},
        {"integer-large", "1000000"},
        {"integer-max", "2147483647"},
        {"integer-min", "-2147483648"},
        {"float-zero", "0.0"},
        {"float-minus-zero", "-0.0"},
        {"float-half", "0.5"},
        {"float-negative", "-2.5"},
        {"float-past-integer", "2147483648.0"},
        {"float-max", "1.7976931348623157e308"},
        {"float-denormal", "5e-324"},
        {"float-inf", "1.#INF"},
        {"float-minus-inf", "-1.#INF"},
        {"float-nan", "1.#NaN"},
        {"percent", "50%"},
        {"percent-huge", "to percent! 1e300"},
        {"percent-nan", "to percent! 1.#NaN"},
        {"char", "#\"a\""},
        {"char-nul", "#\"^@\""},
        {"char-ucs2", "#\"^(4E2D)\""},
        {"char-max", "#\"^(10FFFF)\""},
        {"pair", "1x2"},
        {"pair-zero", "0x0"},
        {"pair-extreme", "-2147483648x2147483647"},
        {"point2D", "(1.5, -2)"},
        {"point2D-nonfinite", "as-point2D 1.#INF 1.#NaN"},
        {"point3D", "(1, 2, 3)"},
        {"tuple", "1.2.3"},
        {"tuple-long", "255.255.255.255.255.255.255.255.255.255.255.255"},
        {"time", "1:02:03"},
        {"time-negative", "-0:00:01"},
        {"time-huge", "596523:14:07"},
        {"date", "1-Jan-2000"},
        {"date-zone", "1-Jan-2000/10:00+2:00"},
        {"date-last", "31-Dec-9999/23:59:59"},
        {"money", "$1.50"},
        {"money-currency", "USD$100"},
        {"money-negative", "-$0.01"},
        {"issue", "#abc"},
        {"refinement", "/ref"},
        {"word", "'alpha"},
        {"word-x", "'x"},
        {"word-time", "'time"},
        {"word-in-object", "in make object! [alpha: 1] 'alpha"},
        {"word-in-function", "sweep-b: func [alpha] [alpha] bind 'alpha :sweep-b"},
        {"set-word", "to set-word! 'alpha"},
        {"get-word", "to get-word! 'alpha"},
        {"lit-word", "to lit-word! 'alpha"},
        {"datatype", "integer!"},
        {"datatype-block", "block!"},
        {"typeset", "number!"},
        {"typeset-any", "any-type!"},
        {"native", ":if"},
        {"action", ":append"},
        {"op", ":+"},
        {"function", "func [a] [a]"},
        {"function-refinement", "func [a b /r c] [b]"},
        {"function-no-args", "does [1]"},
        {"block-empty", "copy []"},
        {"block-one", "copy [1]"},
        {"block-words", "copy/deep [alpha 1 \"b\" [beta]]"},
        {"block-tail", "tail copy [1 2 3]"},
        {"block-past-tail", "sweep-b: copy [1 2 3] sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"block-deep", "sweep-b: copy [] loop 1100 [sweep-b: append/only copy [] sweep-b] sweep-b"},
        {"block-cyclic", "sweep-b: copy [1] append/only sweep-b sweep-b"},
        {"block-mutual", "sweep-b: copy [] sweep-t: copy [] append/only sweep-t sweep-b append/only sweep-b sweep-t"},
        {"paren-empty", "make paren! 0"},
        {"paren", "to paren! [1 2]"},
        {"paren-tail", "tail to paren! [1 2]"},
        {"paren-cyclic", "sweep-b: make paren! 1 append/only sweep-b sweep-b"},
        {"hash-empty", "make hash! []"},
        {"hash", "make hash! [alpha 1 beta 2]"},
        {"hash-tail", "tail make hash! [alpha 1]"},
        {"hash-past-tail", "sweep-b: make hash! [alpha 1 beta 2] sweep-t: skip sweep-b 3 clear sweep-b sweep-t"},
        {"hash-cyclic", "sweep-b: make hash! [] append/only sweep-b sweep-b"},
        {"map-empty", "make map! []"},
        {"map", "make map! [alpha 1 \"b\" 2x3 3 [beta]]"},
        {"map-cyclic", "sweep-b: make map! [] put sweep-b 'cycle sweep-b sweep-b"},
        {"path", "to path! [alpha beta]"},
        {"path-empty", "make path! 0"},
        {"path-tail", "tail to path! [alpha beta]"},
        {"lit-path", "to lit-path! [alpha 1]"},
        {"set-path", "to set-path! [alpha beta]"},
        {"get-path", "to get-path! [alpha beta]"},
        {"string-empty", "copy \"\""},
        {"string-one", "copy \"a\""},
        {"string", "copy \"abc\""},
        {"string-latin1", "copy \"caf\xC3\xA9\""},
        {"string-ucs2", "copy \"\xCE\xB1\xCE\xB2\xCE\xB3\""},
        {"string-ucs4", "copy \"a\xF0\x9F\x98\x80z\""},
        {"string-tail", "tail copy \"abc\""},
        {"string-past-tail", "sweep-b: copy \"abc\" sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"string-ucs4-past-tail", "sweep-b: copy \"a\xF0\x9F\x98\x80z\" sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"string-nul", "copy \"a^@b\""},
        {"file", "copy %sub/a.txt"},
        {"file-empty", "copy %\"\""},
        {"url", "copy x-sweep://a.b/c?d#e"},
        {"tag", "copy <a b=\"c\">"},
        {"tag-empty", "make tag! 0"},
        {"email", "copy a@b.c"},
        {"ref", "copy @ref"},
        {"binary-empty", "copy #{}"},
        {"binary-one", "copy #{01}"},
        {"binary", "copy #{0102FF}"},
        {"binary-tail", "tail copy #{0102}"},
        {"binary-past-tail", "sweep-b: copy #{010203} sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"paren-past-tail", "sweep-b: to paren! [1 2 3] sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"path-past-tail", "sweep-b: to path! [alpha beta gamma] sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"file-past-tail", "sweep-b: copy %abc/d sweep-t: skip sweep-b 3 clear sweep-b sweep-t"},
        {"url-past-tail", "sweep-b: copy x-sweep://a.b/c sweep-t: skip sweep-b 9 clear sweep-b sweep-t"},
        {"tag-past-tail", "sweep-b: copy <abc> sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"string-ucs2-past-tail", "sweep-b: copy \"\xCE\xB1\xCE\xB2\xCE\xB3\" sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"map-removed", "sweep-b: make map! [alpha 1 beta 2] remove/key sweep-b 'alpha sweep-b"},
        {"vector-float-past-tail", "sweep-b: make vector! [1.5 2.5 3.5] sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"error-user", "make error! [type: 'user id: 'message arg1: \"x\"]"},
        {"op-function", "make op! func [a b] [a]"},
        {"vector-empty", "make vector! []"},
        {"vector-one", "make vector! [7]"},
        {"vector", "make vector! [1 2 3]"},
        {"vector-float", "make vector! [1.5 -2.5]"},
        {"vector-char", "make vector! [#\"a\" #\"^(10FFFF)\"]"},
        {"vector-percent", "make vector! [10% 20%]"},
        {"vector-tail", "tail make vector! [1 2 3]"},
        {"vector-past-tail", "sweep-b: make vector! [1 2 3] sweep-t: skip sweep-b 2 clear sweep-b sweep-t"},
        {"bitset-empty", "make bitset! 0"},
        {"bitset", "make bitset! [#\"a\" - #\"z\"]"},
        {"bitset-complement", "complement make bitset! [#\"a\"]"},
        {"object-empty", "make object! []"},
        {"object", "make object! [alpha: \"abc\" beta: 1x2 gamma: [1 2 3] delta: 1-Jan-2000/10:00]"},
        {"object-cyclic", "sweep-b: make object! [self-ref: none] sweep-b/self-ref: sweep-b sweep-b"},
        {"object-refusing", "make object! [alpha: 1 beta: copy [1 2] " REFUSING_HANDLERS "]"},
        {"block-owned", "sweep-b: make object! [beta: copy [1 2] " REFUSING_HANDLERS "] sweep-b/beta"},
        {"string-owned", "sweep-b: make object! [beta: copy \"ab\" " REFUSING_HANDLERS "] sweep-b/beta"},
        {"error", "try [1 / 0]"},
        {"image", "make image! 2x2"},
        {"image-alpha-tail", "tail make image! [2x1 1.2.3.4]"},
        {"image-empty", "copy make image! 0x5"},
        {"handle", "make handle! 0"},
        {"port", "make port! [scheme: 'x-sweep]"},
        {"routine", "make routine! []"},
        {"triple", "make triple! [1 2 3]"},
        {"event", "make event! []"},
    };
    return values;
}

// Cyclic and deeply nested values make every walk costly (a parse rule
// 1,100 blocks deep runs a trace callback at each level), so they are
// swept at every position but never stand in as another position's value.
bool partner_value(const char* name) {
    static const char* const kCostly[] = {"block-deep",  "block-cyclic", "block-mutual", "paren-cyclic",
                                          "hash-cyclic", "map-cyclic",   "object-cyclic"};
    for (const char* c : kCostly)
        if (strcmp(name, c) == 0) return false;
    return true;
}

const std::vector<const char*>& data_words() {
    static const std::vector<const char*> words = {"alpha", "beta", "gamma", "delta", "x", "time",
                                                   "sweep-b", "sweep-t", "cycle"};
    return words;
}

namespace {

struct Exclusion {
    const char* word;
    const char* reason;
};

// Words that reach outside the process. The sweep runs in an empty
// directory of its own and its URLs name a scheme nothing serves, so what
// only reads (`do`, `checksum` of a file) is harmless and stays; what
// writes, waits, ends the process or starts others is kept out. Names a
// later issue will add are listed ahead.
const Exclusion kExcluded[] = {
    {"read", "reads files and URLs"},
    {"write", "writes files and URLs"},
    {"save", "writes files"},
    {"load", "reads files and URLs"},
    {"open", "opens ports on files and the network"},
    {"create", "creates files through ports"},
    {"close", "closes ports"},
    {"delete", "deletes files"},
    {"rename", "renames files"},
    {"query", "asks the file system"},
    {"update", "updates ports"},
    {"size?", "asks the file system"},
    {"exists?", "asks the file system"},
    {"make-dir", "creates directories"},
    {"flip-exe-flag", "rewrites an executable file"},
    {"change-dir", "changes the process's directory"},
    {"set-current-dir", "changes the process's directory"},
    {"create-dir", "creates directories"},
    {"quit-return", "ends the process"},
    {"write-stdout", "writes to the process's standard output, past the hooks"},
    {"call", "starts processes"},
    {"browse", "starts a browser"},
    {"wait", "sleeps for its argument (up to 68 years) and runs the event loop"},
    {"quit", "ends the process"},
    {"halt", "ends the process"},
    {"q", "ends the process"},
    {"set-env", "changes the process's environment"},
    {"read-clipboard", "reads the clipboard"},
    {"write-clipboard", "writes the clipboard"},
    {"do-file", "runs script files and changes the current folder"},
    {"path-thru", "creates folders in the download cache"},
    {"exists-thru?", "creates folders in the download cache"},
    {"read-thru", "fetches URLs and writes the download cache"},
    {"load-thru", "fetches URLs and writes the download cache"},
    {"do-thru", "fetches and runs remote scripts"},
};

}  // namespace

const char* excluded_reason(const std::string& word) {
    for (const Exclusion& e : kExcluded)
        if (word == e.word) return e.reason;
    return nullptr;
}

// Words that evaluate a data argument again and again: `while [1] []`,
// `forever []` and `loop 2147483647 []` never end. Their calls run under
// `do/trace` with a callback that raises an error after a few blocks, which
// ends any of them at once; everything else they do is swept as usual.
bool bounded(const std::string& word) {
    static const char* const kBounded[] = {"while",   "until",   "loop",        "repeat",
                                           "forever", "foreach", "forall", "remove-each"};
    for (const char* b : kBounded)
        if (word == b) return true;
    return false;
}

// Words whose first argument names the type of the value they make from the
// second: besides the usual sweep, every datatype meets every value there.
bool conversion(const std::string& word) { return word == "make" || word == "to" || word == "as"; }

const std::vector<const char*>& nested_selectors() {
    static const std::vector<const char*> selectors = {
        "1",     "2",    "0",    "-1",   "2147483647", "-2147483648", "alpha", "beta",
        "x",     "time", "hour", "date", "zone",       "user",        "cycle",  "(\"b\")",
        "(1.5)", "(none)", "(2x3)",
    };
    return selectors;
}

bool CaseView::refined(const char* name) const {
    for (const std::string& r : refinements)
        if (r == name) return true;
    return false;
}

const Cell* CaseView::arg(const char* param) const {
    for (size_t i = 0; i < params.size() && i < args.size(); i++)
        if (params[i] == param) return args[i];
    return nullptr;
}

// KNOWN FAULTS, being mended elsewhere. An entry skips exactly the
// combinations that meet its fault (answering why); once the mend lands the
// entry goes, so the sweep covers those cases again (`KOV_SWEEP_NO_SKIPS=1`
// shows which entries still guard a fault).
const char* known_fault(const CaseView& c) {
    // A hash! indexes NaN keys that never equal one another in one probe
    // run: each insertion walks all the earlier ones, so a million of them
    // (/dup 1000000) take hours.
    if ((c.word == "append" || c.word == "insert" || c.word == "change") && c.refined("dup")) {
        const Cell* series = c.arg("series");
        const Cell* value = c.arg("value");
        if (series && value && cell::type(series) == TYPE_HASH &&
            (cell::type(value) == TYPE_FLOAT || cell::type(value) == TYPE_PERCENT) &&
            std::isnan(cell::get_double(value))) {
            return "hash! indexing of many NaN keys is quadratic";
        }
    }
    return nullptr;
}

}  // namespace kov::sweep
