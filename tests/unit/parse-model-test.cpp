// Parse against a small reference matcher on random grammars and inputs.
//
// The matcher is a plain recursive PEG interpreter over the same grammar:
// ordered alternatives, greedy repetitions that never give back what they
// consumed and stop on a round that matched without moving (that round
// counts), `not`, `ahead`, `skip`, `end`, chars, strings, bitsets, sub-blocks
// and rule words that recurse only after consuming input. Letters compare
// without regard to case unless /case is on; the whole input must be
// consumed. Set KOV_PARSE_SEED to replay a seed.
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/parse-fixture.h"

namespace kov::test {
namespace {

struct Node;
using Sequence = std::vector<Node>;
using Block = std::vector<Sequence>;  // alternatives

struct Node {
    enum Kind { chr, str, set, skip, end, sub, ref, rep, not_, ahead } kind;
    std::string text;       // chr, str: the characters
    int index = 0;          // set, ref: which one
    int min = 0, max = 0;   // rep: max -1 for none
    Block block;            // sub
    std::vector<Node> arg;  // rep, not_, ahead: one node
};

constexpr int kRules = 3;
const char* const kSets[] = {"ab", "B"};

// The word naming set or rule i ("set0", "r1").
std::string named(const char* prefix, int i) {
    std::string s(prefix);
    s.append(std::to_string(i));
    return s;
}

struct Grammar {
    Block rules[kRules];
    Block top;
};

// ---- Generation ----------------------------------------------------------------

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    Grammar grammar() {
        Grammar g;
        for (int i = 0; i < kRules; i++) g.rules[i] = block(i, 2);
        g.top = block(-1, 3);
        return g;
    }
    std::string input() {
        static const char kAlphabet[] = "aAbB";
        std::string s;
        int n = int(pick(7));
        for (int i = 0; i < n; i++) s += kAlphabet[pick(4)];
        return s;
    }

private:
    uint32_t pick(uint32_t n) { return random_() % n; }

    // A rule may use a rule word before consuming anything only when that
    // rule comes later (so no rule is left-recursive); after consuming,
    // any rule.
    Block block(int rule, int depth) {
        Block b;
        int alts = 1 + int(pick(3));
        for (int a = 0; a < alts; a++) {
            Sequence s;
            bool consumed = false;
            int n = 1 + int(pick(3));
            for (int i = 0; i < n; i++) s.push_back(node(rule, depth, consumed));
            b.push_back(s);
        }
        return b;
    }

    Node node(int rule, int depth, bool& consumed) {
        Node n;
        uint32_t k = pick(depth > 0 ? 10 : 6);
        switch (k) {
            case 0: n.kind = Node::chr; n.text = std::string(1, "aAbB"[pick(4)]); consumed = true; break;
            case 1: n.kind = Node::str; n.text = std::string("aAbB").substr(pick(4), pick(3)); break;
            case 2: n.kind = Node::set; n.index = int(pick(2)); break;
            case 3: n.kind = Node::skip; consumed = true; break;
            case 4: n.kind = Node::end; break;
            case 5: {
                int target = int(pick(kRules));
                if (!consumed && target <= rule) target = rule + 1;
                if (target >= kRules) {
                    n.kind = Node::skip;
                    consumed = true;
                } else {
                    n.kind = Node::ref;
                    n.index = target;
                }
                break;
            }
            case 6: n.kind = Node::sub; n.block = sub_block(rule, depth - 1, consumed); break;
            case 7:
            case 8: {
                n.kind = Node::rep;
                static const int kRanges[][2] = {{0, -1}, {1, -1}, {0, 1}, {2, 2}, {1, 3}, {0, 0}, {0, 2}};
                const int* range = kRanges[pick(7)];
                n.min = range[0];
                n.max = range[1];
                bool inner = consumed;
                n.arg.push_back(node(rule, depth - 1, inner));
                break;
            }
            default: {
                n.kind = pick(2) ? Node::not_ : Node::ahead;
                bool inner = consumed;
                n.arg.push_back(node(rule, depth - 1, inner));
                break;
            }
        }
        if (n.kind == Node::str && !n.text.empty()) consumed = true;
        return n;
    }

    // A sub-block starts with what its enclosing sequence consumed.
    Block sub_block(int rule, int depth, bool consumed_before) {
        Block b;
        int alts = 1 + int(pick(2));
        for (int a = 0; a < alts; a++) {
            Sequence s;
            bool consumed = consumed_before;
            int n = 1 + int(pick(3));
            for (int i = 0; i < n; i++) s.push_back(node(rule, depth, consumed));
            b.push_back(s);
        }
        return b;
    }

    std::mt19937 random_;
};

// ---- Printing as rules -----------------------------------------------------------

std::string text_of(const Block& b);

std::string text_of(const Node& n) {
    switch (n.kind) {
        case Node::chr: return "#\"" + n.text + "\"";
        case Node::str: return "\"" + n.text + "\"";
        case Node::set: return named("set", n.index);
        case Node::skip: return "skip";
        case Node::end: return "end";
        case Node::ref: return named("r", n.index);
        case Node::sub: return text_of(n.block);
        case Node::rep: {
            std::string arg = text_of(n.arg[0]);
            // A zero count skips one element only: a command goes in a block.
            Node::Kind k = n.arg[0].kind;
            if (n.max == 0 && (k == Node::rep || k == Node::not_ || k == Node::ahead)) arg = "[" + arg + "]";
            // Counts written one after the other would read as one range.
            if (k == Node::rep && std::isdigit(uint8_t(arg[0]))) arg = "[" + arg + "]";
            if (n.min == 0 && n.max == -1) return "any " + arg;
            if (n.min == 1 && n.max == -1) return "some " + arg;
            if (n.min == 0 && n.max == 1) return "opt " + arg;
            if (n.min == n.max) return std::to_string(n.min) + " " + arg;
            return std::to_string(n.min) + " " + std::to_string(n.max) + " " + arg;
        }
        case Node::not_: return "not " + text_of(n.arg[0]);
        case Node::ahead: return "ahead " + text_of(n.arg[0]);
    }
    return "";
}

std::string text_of(const Block& b) {
    std::string out = "[";
    for (size_t a = 0; a < b.size(); a++) {
        if (a) out += " | ";
        for (size_t i = 0; i < b[a].size(); i++) {
            if (i) out.append(" ");
            out.append(text_of(b[a][i]));
        }
    }
    return out + "]";
}

// ---- The reference matcher ----------------------------------------------------------

class Matcher {
public:
    Matcher(const Grammar& g, const std::string& input, bool exact) : g_(g), in_(input), exact_(exact) {}

    bool matches() { return block(g_.top, 0) == int(in_.size()); }

private:
    bool same(char a, char b) const { return exact_ ? a == b : std::tolower(a) == std::tolower(b); }

    // The position after the block, or -1.
    int block(const Block& b, int pos) {
        for (const Sequence& s : b) {
            int p = pos;
            for (const Node& n : s) {
                p = node(n, p);
                if (p < 0) break;
            }
            if (p >= 0) return p;
        }
        return -1;
    }

    int node(const Node& n, int pos) {
        int len = int(in_.size());
        switch (n.kind) {
            case Node::chr: return pos < len && same(in_[size_t(pos)], n.text[0]) ? pos + 1 : -1;
            case Node::str: {
                if (pos + int(n.text.size()) > len) return -1;
                for (size_t i = 0; i < n.text.size(); i++) {
                    if (!same(in_[size_t(pos) + i], n.text[i])) return -1;
                }
                return pos + int(n.text.size());
            }
            case Node::set:
                return pos < len && std::string(kSets[n.index]).find(in_[size_t(pos)]) != std::string::npos ? pos + 1 : -1;
            case Node::skip: return pos < len ? pos + 1 : -1;
            case Node::end: return pos == len ? pos : -1;
            case Node::ref: return block(g_.rules[n.index], pos);
            case Node::sub: return block(n.block, pos);
            case Node::rep: {
                int count = 0;
                while (n.max < 0 || count < n.max) {
                    int next = node(n.arg[0], pos);
                    if (next < 0) break;
                    count++;
                    if (next == pos) break;
                    pos = next;
                }
                return count >= n.min ? pos : -1;
            }
            case Node::not_: return node(n.arg[0], pos) < 0 ? pos : -1;
            case Node::ahead: return node(n.arg[0], pos) >= 0 ? pos : -1;
        }
        return -1;
    }

    const Grammar& g_;
    const std::string& in_;
    bool exact_;
};

class ParseModelTest : public ParseTest {};

TEST_F(ParseModelTest, ParseAgreesWithAReferenceMatcherOnRandomGrammars) {
    uint32_t seed = 20240617;
    if (const char* env = std::getenv("KOV_PARSE_SEED")) seed = uint32_t(std::strtoul(env, nullptr, 10));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set KOV_PARSE_SEED to replay)");
    for (int k = 0; k < 2; k++) set(named("set", k), charset(kSets[k]));
    Generator gen(seed);
    int failures = 0, matched = 0;
    for (int round = 0; round < 1500 && failures < 5; round++) {
        Grammar g = gen.grammar();
        for (int i = 0; i < kRules; i++) let(named("r", i), text_of(g.rules[i]));
        std::string rules = text_of(g.top);
        for (int t = 0; t < 4; t++) {
            std::string input = gen.input();
            bool exact = t == 3;
            bool expected = Matcher(g, input, exact).matches();
            matched += expected;
            std::string got = parsed("\"" + input + "\"", rules, {.case_ = exact});
            if (got != (expected ? "true" : "false")) {
                failures++;
                std::string defs;
                for (int i = 0; i < kRules; i++) defs.append(" ").append(named("r", i)).append(": ").append(text_of(g.rules[i]));
                ADD_FAILURE() << "round " << round << (exact ? " /case" : "") << ": parse \"" << input << "\" "
                              << rules << " gave " << got << ", the matcher " << expected << ";" << defs;
            }
        }
    }
    // The grammars are small enough that many inputs match.
    EXPECT_GT(matched, 300);
}

}  // namespace
}  // namespace kov::test
