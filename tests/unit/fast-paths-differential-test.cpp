// The walker's fast paths and compiled bodies against its general path:
// generated programs run in a runtime booted with the fast paths and
// compiled bodies on, in one with compiled bodies off
// (KOV_NO_COMPILED_BODIES) and in one with the fast paths off
// (KOV_NO_FAST_PATHS, as a user would set it), and must print the same
// lines, raise the same errors (every field, near and where included) and
// report the same do/trace events.
//
// The generator mixes what the fast paths guard: calls of plain, typed,
// refined, recursive functions and ones with /local or collected locals,
// conditionals, loops, parens, block picks, object fields and set-paths
// (on an object with a change handler too), errors (wrong types, unset
// words, division by zero, missing arguments), redefinitions of either,
// if, an operator and a function between two passes of a loop, a path's
// head word or a field on its way given another value between two passes,
// trees made by reduce and walked by first, second and none? while one of
// them changes, calls whose body is one control call while the control
// word, a branch or what the condition reads changes, recursions whose
// deeper levels read a word one level set, blocks edited while they
// run (by a call inside them, and by themselves at or after the cell that
// runs next, in a `do`, a loop body or a function body, so that an
// operator may come to follow a value), library functions and other
// short cuts called at the bottom of a recursion that overflows the
// stacks, and library functions called while a native, action or library
// function they use is set to something else. Each program is a
// block of sections; each section runs under try and its result or error
// is printed, the whole block runs so a second time (its blocks then run
// compiled), and then again under do/trace, from the state the passes
// before left.
//
// The seed is fixed: each `make test` runs the same programs. The
// environment chooses more (KOV_DIFFERENTIAL_COUNT) or others
// (KOV_DIFFERENTIAL_SEED); `make differential COUNT=5000` does both ways
// at once. A program whose outputs differ is printed whole;
// KOV_DIFFERENTIAL_SHOW=1 prints every program and what it printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "evaluator/interpreter-internal.h"
#include "evaluator/vm.h"
#include "tests/unit/dice.h"
#include "tests/unit/evaluator-stack.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

// A generated function as its callers see it.
struct Signature {
    std::string name;
    int arguments;
    bool typed;                 // the first argument is [integer!]
    bool bounded;               // the first argument is a loop count or a depth
    bool refined;               // takes /twice and /by k
};

// What the code being generated may use.
struct Scope {
    std::vector<std::string> words;  // words holding values, readable
    std::vector<std::string> locals; // words it may set besides the globals
    size_t callable = 0;             // functions[0 .. callable) may be called
    int calls = 99;                  // call sites it may still hold
    bool in_loop = false;
    bool in_function = false;
};

class ProgramMaker {
public:
    explicit ProgramMaker(uint64_t seed) : dice_(seed) {}

    // A program: a block of sections, each a block of statements.
    std::string program() {
        std::vector<std::string> sections;
        sections.push_back(
            "v1: 1 v2: 2 v3: -3 b1: copy [1 2 3 4 5] "
            "o1: make object! [x: 1 y: 2 inner: make object! [z: 3] items: copy [4 5 6] "
            "step: func [n] [x: x + n]] "
            "o2: make object! [x: 1 on-change*: func [w old new] [print ['o2 w]]]");
        size_t count = 3 + dice_.below(4);
        for (size_t i = 0; i < count; ++i) sections.push_back(function_definition(i));
        size_t statements = 6 + dice_.below(6);
        for (size_t i = 0; i < statements; ++i) {
            switch (dice_.below(37)) {
            case 26: sections.push_back(single_control_body()); break;
            case 25: sections.push_back(counted_by_put()); break;
            case 24: sections.push_back(counted_in_map()); break;
            case 23: sections.push_back(loop_word_section()); break;
            case 22: sections.push_back(changed_tree()); break;
            case 21: sections.push_back(sorted_by_function()); break;
            case 20: sections.push_back(appended_in_loop()); break;
            case 19: sections.push_back(computed_loop_body()); break;
            case 18: sections.push_back(field_setting_method()); break;
            case 17: sections.push_back(changed_while_condition()); break;
            case 16: sections.push_back(rebound_method()); break;
            case 14: sections.push_back(reshaped_function()); break;
            case 15: sections.push_back(word_turned_operator()); break;
            case 0: sections.push_back(redefined_either()); break;
            case 1: sections.push_back(redefined_if()); break;
            case 2: sections.push_back(redefined_operator()); break;
            case 3: sections.push_back(redefined_function()); break;
            case 4: sections.push_back(edited_block()); break;
            case 5: sections.push_back(edited_loop_body()); break;
            case 6: sections.push_back(edited_function_body()); break;
            case 7: sections.push_back(rebound_object()); break;
            case 27: sections.push_back(walked_while()); break;
            case 28: sections.push_back(edited_any_all()); break;
            case 29: sections.push_back(walked_by_global_words()); break;
            case 30: sections.push_back(rewritten_after_read()); break;
            case 31: sections.push_back(quoting_loop_natives()); break;
            case 32: sections.push_back(walked_site_words()); break;
            case 33: sections.push_back(set_within_recursion()); break;
            case 34: sections.push_back(library_under_redefined_words()); break;
            case 35: sections.push_back(self_edited_block()); break;
            case 36: sections.push_back(call_at_stack_end()); break;
            default: {
                Scope top = globals();
                std::string s = statement(2, top);
                if (dice_.chance(50)) s += " " + statement(2, top);
                if (dice_.chance(20)) s += " " + missing_argument(top);
                sections.push_back(s);
            }
            }
        }
        std::string text = "diff-sections: [\n";
        for (const std::string& s : sections) text += "\t[" + s + "]\n";
        return text + "]\n";
    }

private:
    Scope globals() const {
        Scope s;
        s.words = {"v1", "v2", "v3"};
        s.callable = functions_.size();
        return s;
    }

    std::string literal() {
        static const std::vector<std::string> values = {"0", "1", "2", "3", "7", "-1", "10", "2.5"};
        return dice_.one_of(values);
    }

    std::string word(const Scope& scope) {
        return scope.words.empty() ? literal() : dice_.one_of(scope.words);
    }

    // One value with no operator after it.
    std::string term(int depth, Scope& scope) {
        switch (dice_.below(depth > 0 ? 12 : 6)) {
        case 0: case 1: return literal();
        case 2: case 3: return word(scope);
        case 4: return dice_.one_of(std::vector<std::string>{"o1/x", "o1/inner/z", "o1/items/2", "b1/3", "o2/x"});
        case 5: return dice_.one_of(std::vector<std::string>{"(length? b1)", "(pick b1 2)", "b1/(v1)", "(first b1)",
                                                              "(second o1/items)", "(either none? v1 [0] [v1])"});
        case 6: case 7: return "(" + expression(depth - 1, scope) + ")";
        case 8: return call(depth - 1, scope);
        case 9: return conditional(depth - 1, scope);
        case 10: return trouble(depth - 1, scope);
        default: return "(o1/step " + term(depth - 1, scope) + ")";
        }
    }

    std::string expression(int depth, Scope& scope) {
        std::string e = term(depth, scope);
        if (depth > 0 && dice_.chance(50)) {
            static const std::vector<std::string> ops = {"+", "-", "*", "+", "-", "/", "%", "<", "=", ">", "<>"};
            e += " " + dice_.one_of(ops) + " " + term(depth - 1, scope);
        }
        return e;
    }

    std::string condition(int depth, Scope& scope) {
        switch (dice_.below(5)) {
        case 0: return dice_.one_of(std::vector<std::string>{"true", "false", "none"});
        case 1: return term(depth, scope);
        default: {
            static const std::vector<std::string> ops = {"<", ">", "=", "<>", "<="};
            return term(depth, scope) + " " + dice_.one_of(ops) + " " + term(depth, scope);
        }
        }
    }

    std::string conditional(int depth, Scope& scope) {
        switch (dice_.below(6)) {
        case 0: return "either " + condition(depth, scope) + " [" + expression(depth, scope) + "] [" +
                       expression(depth, scope) + "]";
        case 1: return "(if " + condition(depth, scope) + " [" + expression(depth, scope) + "])";
        case 2: return "(unless " + condition(depth, scope) + " [" + expression(depth, scope) + "])";
        case 3: return "any [" + condition(depth, scope) + " " + expression(depth, scope) + "]";
        case 4: return "all [" + condition(depth, scope) + " " + expression(depth, scope) + "]";
        default: return "case [" + condition(depth, scope) + " [" + expression(depth, scope) + "] " +
                        condition(depth, scope) + " [" + expression(depth, scope) + "] true [" +
                        literal() + "]]";
        }
    }

    // A call of a function the scope may call, sometimes with a refinement,
    // sometimes with an argument of the wrong type.
    std::string call(int depth, Scope& scope) {
        if (scope.callable == 0 || scope.calls <= 0) return term(0, scope);
        --scope.calls;
        const Signature& f = functions_[dice_.below(uint32_t(scope.callable))];
        std::string text = f.name;
        int extra = 0;
        if (f.refined) {
            switch (dice_.below(4)) {
            case 0: text += "/twice"; break;
            case 1: text += "/by"; extra = 1; break;
            case 2: text += "/by/twice"; extra = 1; break;
            default: break;
            }
        }
        for (int i = 0; i < f.arguments + extra; ++i) {
            if (i == 0 && f.typed && dice_.chance(10)) text += " \"wrong\"";
            else text += " " + (i == 0 && f.bounded ? "(" + expression(depth, scope) + ") // 4" : term(depth, scope));
        }
        return "(" + text + ")";
    }

    // An expression that raises, or catches what it raises and shows it.
    std::string trouble(int depth, Scope& scope) {
        switch (dice_.below(5)) {
        case 0: return "nowhere-" + std::to_string(dice_.below(3));
        case 1: return "(" + term(depth, scope) + " / 0)";
        case 2: return "(v1 + \"text\")";
        case 3: return missing_argument(scope);
        default:
            return "(either error? set/any 'err try [" + expression(depth, scope) +
                   "] [mold/flat reduce [err/id err/near err/where]] [:err])";
        }
    }

    // A call in a paren, one argument short.
    std::string missing_argument(Scope& scope) {
        for (const Signature& f : functions_) {
            if (f.arguments > 0 && dice_.chance(50)) {
                std::string text = "(" + f.name;
                for (int i = 1; i < f.arguments; ++i) text += " " + literal();
                return text + ")";
            }
        }
        return "(o1/step)";
    }

    std::string block_of(int depth, Scope& scope, int statements) {
        std::string text;
        for (int i = 0; i < statements; ++i) text += (i ? " " : "") + statement(depth, scope);
        return "[" + text + "]";
    }

    std::string statement(int depth, Scope& scope) {
        uint32_t kinds = depth > 0 ? 14 : 7;
        switch (dice_.below(kinds)) {
        case 0: case 1: return dice_.one_of(std::vector<std::string>{"v1", "v2", "v3"}) + ": " +
                               expression(depth, scope);
        case 2:
            if (!scope.locals.empty()) return dice_.one_of(scope.locals) + ": " + expression(depth, scope);
            return "print " + expression(depth, scope);
        case 3: return "print " + expression(depth, scope);
        case 4:
            if (dice_.chance(30)) return "print mold reduce [" + expression(depth, scope) + " " + term(depth, scope) + "]";
            return "print " + expression(depth, scope);
        case 5: return dice_.one_of(std::vector<std::string>{"o1/x", "o1/inner/z", "b1/2", "o1/items/1", "o2/x"}) +
                       ": " + expression(depth, scope);
        case 6:
            if (scope.in_loop) return "if " + condition(depth, scope) + " [break]";
            if (scope.in_function && dice_.chance(25)) return "if " + condition(depth, scope) + " [exit]";
            if (scope.in_function) return "if " + condition(depth, scope) + " [return " + term(depth, scope) + "]";
            return expression(depth, scope);
        case 7: return loop(depth - 1, scope);
        case 8: return loop(depth - 1, scope);
        case 9: return "print catch [" + statement(depth - 1, scope) + " if " + condition(depth - 1, scope) +
                       " [throw " + term(depth - 1, scope) + "] " + statement(depth - 1, scope) + " 'done]";
        case 10: return "either " + condition(depth, scope) + " " + block_of(depth - 1, scope, 2) + " " +
                        block_of(depth - 1, scope, 1);
        case 11: return "if " + condition(depth, scope) + " " + block_of(depth - 1, scope, 2);
        case 12: return "print reduce [" + expression(depth, scope) + " " + term(depth, scope) + "]";
        default: return "print (" + expression(depth, scope) + ")";
        }
    }

    // A loop of at most three passes whose body may read its word.
    std::string loop(int depth, Scope& outer) {
        Scope scope = outer;
        scope.in_loop = true;
        std::string n = std::to_string(dice_.below(4));
        std::string counter = "w" + std::to_string(loops_++);
        switch (dice_.below(4)) {
        case 0: return "loop " + n + " " + block_of(depth, scope, 2);
        case 1:
            scope.words.push_back(counter);
            return "repeat " + counter + " " + n + " " + block_of(depth, scope, 2);
        case 2:
            scope.words.push_back(counter);
            return "foreach " + counter + " " + dice_.one_of(std::vector<std::string>{"b1", "o1/items", "[1 2.5 x]"}) +
                   " " + block_of(depth, scope, 2);
        default: {
            std::string body = block_of(depth, scope, 2);
            return counter + ": 0 while [" + counter + " < " + n + "] [" + counter + ": " + counter + " + 1 " +
                   body.substr(1);
        }
        }
    }

    // A function of one of the shapes the call paths tell apart; its body
    // may call the functions made before it (never one made after it, so
    // every call ends), a recursive one only itself with a smaller number.
    std::string function_definition(size_t index) {
        std::string name = "f" + std::to_string(index);
        Scope scope;
        scope.callable = index;
        scope.calls = 1;
        scope.in_function = true;
        std::string text;
        switch (dice_.below(6)) {
        case 0:
            scope.words = {"a", "b", "v1"};
            scope.locals = {"a", "b"};
            functions_.push_back({name, 2, false, false, false});
            text = name + ": func [a b] " + block_of(1, scope, 1 + dice_.below(2));
            return text.substr(0, text.size() - 1) + " " + expression(1, scope) + "]";
        case 1: {
            scope.words = {"n", "acc", "i"};
            scope.locals = {"acc"};
            bool typed = dice_.chance(50);
            functions_.push_back({name, 1, typed, true, false});
            scope.calls = 0;
            // The loop word set inside a pass, and read after the loop
            // (none when no pass ran).
            std::string reset = dice_.chance(30) ? " i: acc" : "";
            std::string result = dice_.chance(30) ? "acc * 10 + i" : "acc";
            return name + ": func [n" + (typed ? " [integer!]" : "") + " /local acc i] [acc: 0 repeat i n [acc: acc + " +
                   expression(1, scope) + reset + "] " + result + "]";
        }
        case 2:
            scope.words = {"a", "b", "t", "u"};
            scope.locals = {"t", "u"};
            functions_.push_back({name, 2, false, false, false});
            return name + ": function [a b] [t: " + expression(1, scope) + " u: " + expression(1, scope) + " " +
                   statement(1, scope) + " t + u]";
        case 3:
            scope.words = {"a", "k"};
            scope.locals = {"a"};
            functions_.push_back({name, 1, false, false, true});
            return name + ": func [a /twice /by k] [a: either twice [a * 2] [a] " + statement(1, scope) +
                   " either by [a + k] [" + expression(1, scope) + "]]";
        case 4: {
            scope.words = {"n"};
            scope.calls = 0;
            bool typed = dice_.chance(50);
            functions_.push_back({name, 1, typed, true, false});
            std::string base = expression(1, scope);
            std::string spec = typed ? "[n [integer!]]" : "[n]";
            if (dice_.chance(50))
                return name + ": func " + spec + " [either n < 1 [" + base + "] [n + " + name + " n - 1]]";
            return name + ": func " + spec + " [if n > 0 [return n * 2 + " + name + " n - 1] " + base + "]";
        }
        default:
            scope.words = {"t", "v2"};
            scope.locals = {"t"};
            functions_.push_back({name, 0, false, false, false});
            return name + ": has [t] [t: " + expression(1, scope) + " " + statement(1, scope) + " t]";
        }
    }

    // Code with no calls and no loops of its own: what runs while a
    // built-in word means something else.
    std::string plain(Scope& scope) {
        Scope bare = scope;
        bare.callable = 0;
        return expression(1, bare);
    }

    // either turned around between two passes of a loop (the harness puts
    // the built-in words back after each section).
    std::string redefined_either() {
        Scope scope = globals();
        scope.words.push_back("i");
        return "repeat i 3 [print either i > 1 [" + plain(scope) + "] [" + plain(scope) +
               "] if i = 2 [either: func [c t f] [saved-either :c f t]]]";
    }

    std::string redefined_if() {
        Scope scope = globals();
        scope.words.push_back("i");
        return "repeat i 3 [print if i < 3 [" + plain(scope) + "] print [i] if i = 1 [if: func [c b] [saved-if not c b]]]";
    }

    std::string redefined_operator() {
        Scope scope = globals();
        scope.words.push_back("i");
        static const std::vector<std::string> swaps = {"set '+ make op! :subtract", "set '- make op! :multiply",
                                                       "set '< make op! :greater?",
                                                       "set '+ make op! func [a b] [add a * 10 b]"};
        return "repeat i 3 [print [i + 1 i - 2 i < 2 " + plain(scope) + "] if i = 1 [" + dice_.one_of(swaps) +
               "]]";
    }

    // A function given a new body between two passes; sometimes from
    // inside its own call.
    std::string redefined_function() {
        if (functions_.empty()) return "print 'none";
        const Signature& f = functions_[dice_.below(uint32_t(functions_.size()))];
        std::string params = "[";
        std::string args;
        static const char* names[] = {"p", "q", "r"};
        for (int i = 0; i < f.arguments; ++i) {
            params += std::string(i ? " " : "") + names[i];
            args += " " + std::to_string(i + 2);
        }
        params += "]";
        Scope scope = globals();
        for (int i = 0; i < f.arguments; ++i) scope.words.push_back(names[i]);
        std::string body = plain(scope);
        if (dice_.chance(30))
            return f.name + ": func " + params + " [" + f.name + ": func " + params + " [" + body + "] 'first] " +
                   "repeat i 3 [print " + f.name + args + "]";
        return "repeat i 3 [print (" + f.name + args + ") if i = 1 [" + f.name + ": func " + params + " [" +
               body + "]]]";
    }

    // A function given another number of arguments while a loop calls it,
    // sometimes by an argument of its own call: the expressions after it
    // end at other cells from then on.
    std::string reshaped_function() {
        Scope scope = globals();
        scope.words.push_back("i");
        std::string body = plain(scope);
        std::string change = "h: func [a b] [a * b + " + body + "]";
        if (dice_.chance(50))
            return "h: func [a] [a + 1] repeat i 4 [v1: h (either i = 3 [" + change + " i] [i]) 5 print v1]";
        return "h: func [a] [a + 1] repeat i 4 [v1: h i 5 print v1 if i = 2 [" + change + "]]";
    }

    // A while condition that runs without its block frame while it only
    // computes, then meets a redefined callee, an edit of its block or an
    // operand that fails, between two passes.
    // A `while` whose condition and body both run pure, so that its passes
    // run in one go and a pass trusts what the last one found: a walk of a
    // block by index whose body may set, from values picked by the index,
    // the operator it sums with, the callee or the block the condition
    // reads, the block it picks from or its step, so that what held in one
    // pass fails in the next. The index counts with `-`, which no pass sets.
    // The body may run as a `repeat` or `loop` body instead.
    std::string walked_while() {
        static const std::vector<std::string> conditions = {"wi <= length? wb", "wi < 7", "0 < (7 - wi)",
                                                            "wi <= length? wv", "(wi * 2) <= length? wb"};
        static const std::vector<std::string> steps = {
            "",
            "+: pick wops wi",
            "length?: pick wlens wi",
            "wv: pick wvs wi",
            "wb: pick wvs wi",
            "wi: wi - (0 - pick wsteps wi)",
            "ws: ws * pick wsteps wi",
        };
        std::string body = "ws: ws + pick wb wi wi: wi - -1";
        if (dice_.chance(50)) body = dice_.one_of(steps) + " " + body;
        else body += " " + dice_.one_of(steps);
        // The same body as a `repeat` or `loop` body, whose passes trust
        // the last one's findings too (the repeat's word set between them).
        std::string loop = "while [" + dice_.one_of(conditions) + "] [" + body + "]";
        if (dice_.chance(30)) loop = "repeat wi 7 [" + body + "]";
        else if (dice_.chance(30)) loop = "loop 7 [" + body + "]";
        return "wplus: :+ wlen: :length? wb: copy [1 2 3 4 5 6] wv: wb "
               "wvs: reduce [wb next wb [1 2] wb none wb wb wb] wops: reduce [:+ :+ :- :+ :* :+ :+ :+] "
               "wlens: reduce [:length? :length? func [s] [3] :length? :length? :length? :length? :length?] "
               "wsteps: [1 1 0.5 1 2147483647 1 1 1] ws: " +
               dice_.one_of(std::vector<std::string>{"0", "1", "2147483600", "0.5"}) +
               " wi: 1 set/any 'we try [" + loop + "] +: :wplus length?: :wlen print [diff-shown :we ws wi]";
    }

    // A walk whose block site reads a global series word and a global
    // index word by their value cells, one of which the body sets, at some
    // pass, to another type, another position or no value (or none does).
    std::string walked_by_global_words() {
        static const std::vector<std::string> changes = {
            "xv: \"abcdef\"", "xv: none", "xv: next next xv", "xv: tail xv", "xv: to paren! xv", "xv: 7",
            "xi: none",     "xi: 0",    "xi: -3",          "xi: 2.5",     "unset 'xi",        "xi: 'x",
            "unset 'xv",    "xv: [9]"};
        static const std::vector<std::string> conditions = {"xi <= length? xv", "xi < 7",
                                                            "(length? xv) >= xi"};
        std::string at = std::to_string(1 + dice_.below(5));
        // Once only: an index set back would walk for ever.
        std::string change = "if all [xi = " + at + " not xd] [xd: true " + dice_.one_of(changes) + "]";
        // A body of sets alone runs its later passes trusted.
        if (dice_.chance(30)) change = "";
        static const std::vector<std::string> bodies = {"xs: xs + pick xv xi xi: xi + 1",
                                                        "xs: xs + xi xt: pick xv xi xi: xi + 1",
                                                        "xs: (xs + pick xv xi) xi: xi + 1"};
        std::string body = dice_.one_of(bodies);
        body = dice_.chance(50) ? body + " " + change : change + " " + body;
        std::string loop = "while [" + dice_.one_of(conditions) + "] [" + body + "]";
        if (dice_.chance(30)) loop = "loop 7 [" + body + "]";
        return "xv: copy [1 2 3 4 5 6] xs: 0 xt: 0 xi: 1 xd: false set/any 'we try [" + loop +
               "] print [diff-shown :we xs xt mold/flat get/any 'xi mold/flat get/any 'xv]";
    }

    // A walk whose operators' operands are block sites' calls named by
    // global words, one of which the body sets at every pass from a block
    // that holds, from some pass on, a number (the operator's number from
    // then on, the site's operands the next expressions), a float or a
    // function in place of the site's action.
    std::string walked_site_words() {
        static const std::vector<std::string> values = {"10", "2.5", "func [s] [5]", "func [s i] [i]", "4"};
        bool pick = dice_.chance(50);
        std::string word = pick ? "ypk" : "yln";
        std::string action = pick ? ":pick" : ":length?";
        size_t from = 1 + dice_.below(6);
        std::string held = "yq: reduce [";
        for (size_t k = 1; k <= 7; k++) held += (k < from ? action : dice_.one_of(values)) + " ";
        held += "] ";
        // With no set, the later passes run trusted.
        std::string set = dice_.chance(25) ? "" : word + ": pick yq yi";
        static const std::vector<std::string> bodies = {"ys: ys + ypk yb yi yi: yi + 1",
                                                        "ys: yi + ypk yb yi yi: yi + 1",
                                                        "ys: ys + (ypk yb yi) yi: yi + 1"};
        // The operators a step computes in place by its kind, and some it
        // does not compute.
        static const std::vector<std::string> ops = {"+", "-", "*", "/", "//", "%", "and", "or", "xor",
                                                     "=", "<>", "<", ">=", "**", "<<"};
        std::string body = dice_.one_of(bodies);
        if (dice_.chance(50)) body.replace(body.find(" + "), 3, " " + dice_.one_of(ops) + " ");
        if (dice_.chance(30)) body += " yt: yi " + dice_.one_of(ops) + " 3 yu: yi " + dice_.one_of(ops) + " ys";
        body = dice_.chance(50) ? body + " " + set : set + " " + body;
        static const std::vector<std::string> conditions = {"yi <= yln yb", "yi < 7", "(yln yb) >= yi"};
        std::string loop = "while [" + dice_.one_of(conditions) + "] [" + body + "]";
        if (dice_.chance(25)) loop = "loop 7 [" + body + "]";
        else if (dice_.chance(25)) loop = "repeat yi 7 [" + body + "]";
        return "ypk: :pick yln: :length? yb: [1 2 3 4 5 6] " + held + "yt: 0 yu: 0 ys: " +
               dice_.one_of(std::vector<std::string>{"0", "7", "2147483600"}) + " yi: 1 set/any 'we try [" + loop +
               "] print [diff-shown :we ys yi yt yu]";
    }

    std::string changed_while_condition() {
        static const std::vector<std::string> conditions = {
            "w < 4", "(w < 4)", "w < min 4 length? wb", "v1 w < 4", "wf w", "w <= length? wb", "wf (w + 0)"};
        static const std::vector<std::string> changes = {
            "wf: func [x] [x < 3]", "wf: func [x y] [x < y]", "wf: does [false]", "append wc [and false]",
            "clear wc", "wb: none", "clear wb", "append wb 9", "change wc 'v3", "v1: does [w: 9]"};
        return "v1: 1 wf: func [x] [x < 4] w: 0 wb: copy [1 2 3 4 5] wc: copy [" + dice_.one_of(conditions) +
               "] while wc [w: w + 1 print w if w = 2 [" + dice_.one_of(changes) + "] if w > 6 [break]] print w";
    }

    // A loop whose body only computes and sets words (globals, or a
    // function's locals), which it runs compiled; between passes a word gets a float, a number whose sum leaves the
    // integers or no number, the block it picks from is cut or gone, or
    // the body itself is edited: the sets of that pass are made once.
    std::string computed_loop_body() {
        // Each body sets words before the part that gives way (a pick past
        // the end, a product that leaves the integers or meets no number).
        static const std::vector<std::string> bodies = {
            "w: w + 1 ws: ws + w wt: ws * wk",
            "ws: ws + w wt: pick wb w w: w + 1",
            "wt: w * 2 ws: ws + wt + (wk * w) w: w + 1",
            "ws: ws + ((pick wb 1) * 3) w: w + 1 wq: (pick wb w) wt: ws + (w % 3)",
        };
        static const std::vector<std::string> changes = {
            "wk: 2.5", "wk: 2147483000", "wk: 'x", "wb: none", "clear wb", "append wb 7", "wb: next wb"};
        static const std::vector<std::string> edits = {"append wbody [ws: ws - 1]", "change wbody [wq:]",
                                                       "wbody/2: 'wk"};
        std::string body = dice_.one_of(bodies);
        std::string start = "wk: 2 w: 1 ws: 0 wt: 0 wq: 0 wb: copy [1 2 3 4 5] ";
        // The words are shown after an error too: a set made twice shows.
        std::string shown = "] print [diff-shown :we w ws wt wq]";
        switch (dice_.below(4)) {
        case 0: {
            std::string change = dice_.chance(30) ? dice_.one_of(edits) : dice_.one_of(changes);
            // An edit can leave `w` standing still: a pass count ends the loop then.
            return start + "wg: 0 wbody: copy [" + body + "] set/any 'we try [while [if w = 3 [" + change +
                   "] all [w < 6 (wg: wg + 1) < 40]] wbody" + shown;
        }
        case 1:
            return start + "set/any 'we try [loop 6 [" + body + " if w = 3 [" + dice_.one_of(changes) + "]]" +
                   shown;
        case 2:
            return start + "set/any 'we try [forever [" + body + " if w = 3 [" + dice_.one_of(changes) +
                   "] if w > 5 [break]]" + shown;
        default:
            return "wb: copy [1 2 3 4 5] wfn: func [wk /local w ws wt wq we] [w: 1 ws: 0 wt: 0 wq: 0 "
                   "set/any 'we try [while [if w = 3 [" + dice_.one_of(changes) + "] w < 6] [" + body +
                   "]] reduce [diff-shown :we w ws wt wq]] print mold wfn 2 print mold wfn 2";
        }
    }

    // Trees made by reduce and walked by first, second and none? in calls
    // that run with no frames, then a change between two passes: reduce,
    // first, second or none? redefined, the reduced block edited, a leaf
    // that no longer adds up, a tree of another shape.
    std::string changed_tree() {
        static const std::vector<std::string> leaves = {"[none none]", "[none v1]", "[v1 + 1 none]", "[]",
                                                        "[none (v1)]"};
        static const std::vector<std::string> changes = {
            "reduce: func [b] [copy b]", "first: func [s] [pick s 2]", "none?: func [v] [true]",
            "second: :first", "poke second body-of :mt 4 'v1", "append second body-of :mt [v2]",
            "v1: \"x\"", "tt: [[] 5]", "tt: \"ab\"", "tt: next tt", "mt: func [d] [reduce [d]]"};
        std::string depth = std::to_string(1 + dice_.below(4));
        return "mt: func [d] [either d = 0 [reduce " + dice_.one_of(leaves) + "] [reduce [mt d - 1 mt d - 1]]] "
               "ct: func [t] [either none? first t [1] [1 + (ct first t) + ct second t]] "
               "v1: 1 tt: mt " + depth + " repeat i 4 [print ct tt print mold/flat mt 1 if i = 2 [" +
               dice_.one_of(changes) + "]]";
    }

    // A word that holds a value, then a function or an operator, between
    // two passes of a loop: the walker reads the cells after it anew.
    std::string word_turned_operator() {
        static const std::vector<std::string> changes = {"p: make op! :subtract", "p: make op! :multiply",
                                                         "p: does [v2]", "p: func [x] [x * 3]"};
        return "p: 5 repeat i 4 [v1: 10 p 3 print v1 if i = 2 [" + dice_.one_of(changes) + "]]";
    }

    // A method called in a loop whose field, or object, gets another value
    // between two passes: another function (another number of arguments,
    // a typed one), a value that is no function, an object whose field
    // holds the method one level deeper.
    std::string rebound_method() {
        static const std::vector<std::string> changes = {
            "o4/m: func [a b] [a * b]", "o4/m: func [a [integer!]] [a - 100]", "o4/m: 5", "o4/m: does [v2]",
            "o4: make object! [n: 100 m: func [a] [n: n - a]]", "o4: make object! [m: make object! [n: 1]]",
            "o4/m: :print", "o4: o2"};
        std::string argument = dice_.one_of(std::vector<std::string>{"i", "o1/x", "(i * 2)", "o1/inner/z"});
        return "o4: make object! [n: 0 m: func [a] [n: n + a]] repeat i 4 [print [o4/m " + argument +
               " 7] if i = 2 [" + dice_.one_of(changes) + "]]";
    }

    // A method that sets its object's fields (set-words and a set-path into
    // an inner object, or set-paths from its self), called in a loop, whose object, inner object,
    // fields or argument change between two passes: another chain, a
    // handler to tell, an error or an overflow after a field was set.
    std::string field_setting_method() {
        static const std::vector<std::string> changes = {
            "o5/inner: make object! [hits: 100]",
            "o5/inner: make object! [hits: 0 on-change*: func [w old new] [print ['hits new]]]",
            "o5/inner: o2", "o5/inner: none", "o5/inner/hits: none", "o5/total: 9223372036854775800",
            "a5: \"text\"", "a5: 2.5", "o5: make object! [total: 50 inner: make object! [hits: 5] m: :o5/m]",
            "o5: make o5 [total: 70]", "o5/m: func [n] [total: n]", "o1/step 1"};
        std::string call = dice_.chance(50) ? "o5/m a5" : "(o5/m a5) + 1";
        // The fields by their words, or by paths from the object's self.
        std::string body = dice_.chance(50) ? "total: total + n inner/hits: inner/hits + 1 total"
                                            : "self/total: self/total + n self/inner/hits: self/inner/hits + 1 self/total";
        return "o5: make object! [total: 0 inner: make object! [hits: 0] "
               "m: func [n] [" + body + "]] a5: 1 "
               "repeat i 4 [print (either error? set/any 'err try [" + call +
               "] [mold/flat reduce [err/id err/near err/where]] [:err]) print [o5/total o5/inner/hits o1/x] "
               "if i = 2 [" + dice_.one_of(changes) + "]]";
    }

    // Field paths whose head word, or a field on the way, gets another
    // value between two passes of a loop.
    std::string rebound_object() {
        static const std::vector<std::string> values = {
            "[x 5 inner [z 6]]", "make o3 [x: 10]", "make map! [x 7 inner 8]", "make object! [inner: 1 x: 2]",
            "make object! [x: does ['called] inner: make object! [z: 3]]", "o2", "none"};
        static const std::vector<std::string> fields = {
            "o3/inner: [z 9]", "o3/inner: does ['inner]", "o3/x: :print", "o3/inner: make o3/inner [z: 4]"};
        std::string change = dice_.chance(50) ? "o3: " + dice_.one_of(values) : dice_.one_of(fields);
        return "o3: make object! [x: 1 inner: make object! [z: 2]] repeat i 4 [print [o3/x o3/inner/z] "
               "o3/x: i o3/inner/z: i * 2 if i = 2 [" + change + "]]";
    }

    // A block that a call inside it edits while it runs.
    std::string edited_block() {
        static const std::vector<std::string> edits = {
            "append code [print 5]", "change at code 5 [9]", "remove/part at code 4 2",
            "insert at code 4 [print 0]", "clear at code 6", "reverse at code 4", "poke code 7 'v2",
            "change at code 4 [print (o1/x)]"};
        return "code: copy [print 1 edit print 2 print 3 print 4] edit: does [" + dice_.one_of(edits) +
               "] loop 3 [do code]";
    }

    // A function whose running body a call inside it edits; the second
    // call runs what the first left.
    std::string edited_function_body() {
        static const std::vector<std::string> edits = {
            "append body-of :fe [print 5]", "change at body-of :fe 5 [9]", "remove/part at body-of :fe 4 2",
            "insert at body-of :fe 4 [print 0]", "clear at body-of :fe 6", "poke body-of :fe 7 'v2"};
        return "fe: func [] [print 1 edit print 2 print 3] edit: does [" + dice_.one_of(edits) + "] fe fe fe";
    }

    // A loop body that grows or changes between its passes.
    std::string edited_loop_body() {
        static const std::vector<std::string> edits = {"append body [print v1]", "change body [v1: v1 * 2]",
                                                        "insert body [print 'in]", "remove back tail body"};
        std::string loops[] = {"loop 3 body", "repeat k 3 body", "foreach k [1 2 3] body",
                               "w9: 0 while [w9 < 3] [w9: w9 + 1 do body]"};
        return "v1: 1 body: copy [v1: v1 + 1 print v1 " + dice_.one_of(edits) + "] " + loops[dice_.below(4)];
    }

    // A sort whose comparator runs hundreds of times: an answer of any
    // kind, errors, calls of the program's functions, a comparator
    // replaced between two sorts or reaching a word that changes while it
    // sorts.
    std::string sorted_by_function() {
        Scope scope = globals();
        scope.words.push_back("a");
        scope.words.push_back("b");
        std::string first = expression(1, scope);
        std::string second = plain(scope);
        static const std::vector<std::string> answers = {"a < b", "a > b", "b - a", "v1 < a"};
        std::string data = "[5 3 9 1 7 2 8 6 4 0 15 12 11 13 14 10 19 17 18 16]";
        if (dice_.chance(50))
            return "cmp: func [a b] [either " + first + " [" + dice_.one_of(answers) + "] [" + second +
                   "]] repeat i 3 [print mold sort/compare copy " + data + " :cmp if i = 2 [cmp: func [a b] [" +
                   dice_.one_of(answers) + "]]]";
        return "v1: 0 repeat i 2 [print mold sort/compare copy " + data + " func [a b] [if a = 9 [v1: v1 + 1] " +
               second + "]] print v1";
    }

    // append in a loop of one value to a block that grows past its room,
    // the target changed between two passes to a block that grows in
    // place, one that tells an owner, a hash, a string, or no series.
    std::string appended_in_loop() {
        Scope scope = globals();
        scope.words.push_back("i");
        static const std::vector<std::string> changes = {
            "v9: tail v9", "v9: make hash! []", "v9: copy {}", "v9: none", "v9: o1/items", "v9: make block! 1",
            "v9: [i]"};
        return "v9: make block! 2 repeat i 8 [append v9 " + plain(scope) + " if i = 3 [" + dice_.one_of(changes) +
               "]] print mold head v9";
    }

    // A `foreach` or `repeat` whose word is a global's, a function's
    // local, or an object's (one of them with a change handler), set in
    // the body on some pass, over a block the body grows or cuts, with new
    // global words made or a collection run between passes, or an exit.
    std::string loop_word_section() {
        static const std::vector<std::string> extras = {
            "",
            "if W = 2 [W: W * 10]",
            "if W = 2 [append b8 [7 8]]",
            "clear at b8 3",
            "set to word! rejoin [\"lw\" v8] W",
            "junk: make block! 20000",
            "if recycle [0]",  // a collection whose figure, shown nowhere, differs
            "if W = 3 [break]",
            "if W = 2 [continue]",
            "if W = 4 [W / 0]"};
        bool object = dice_.chance(50);
        std::string w = object ? "x" : "k";
        std::string extra = dice_.one_of(extras);
        for (size_t at; (at = extra.find('W')) != std::string::npos;) extra.replace(at, 1, w);
        std::string run = (dice_.chance(50) ? "foreach " + w + " b8 [" : "repeat " + w + " 4 [") + "v8: v8 + " +
                          w + " " + extra + "]";
        std::string start = "v8: 0 b8: copy [1 2 3 4 5] ";
        if (object) return start + "do bind [" + run + "] " + (dice_.chance(50) ? "o1" : "o2") + " print [v8 o1/x o2/x]";
        if (dice_.chance(50)) return start + "lw-f: func [/local k] [" + run + " k] print [lw-f v8]";
        return start + run + " print [v8 k]";
    }

    // Words counted in a map by a loop whose passes set the map's entries
    // from `any` of their reads: new keys, entries removed, replaced by a
    // float, a word or a function, the map replaced, a sum past the
    // integers, and statements after the set that read the map through
    // `all` and `any` or give way with a float.
    std::string counted_in_map() {
        static const std::vector<std::string> changes = {
            "remove/key vm {b}", "vm/b: 2.5", "vm/a: 'x", "vm: make map! []", "vm/c: none",
            "vm/a: 9223372036854775807", "vm/a: func [] [5]", "clear vm", "vw: 'b"};
        static const std::vector<std::string> tails = {"", " vt: all [vm/:vw vm/:vw > 1 vw]",
                                                       " vt: any [vm/:vw > 2 vt]", " vt: vs * 1.5", " vt: all []"};
        return "vm: make map! [{a} 1 {B} 2] vs: 0 vt: none set/any 've try [foreach vw [{a} {b} {c} {A} {b} {d} "
               "{a}] [vs: vs + 1 vm/:vw: 1 + any [vm/:vw 0]" +
               dice_.one_of(tails) + " if vs = 3 [" + dice_.one_of(changes) +
               "]]] print [diff-shown :ve vs diff-shown :vt] print mold vm";
    }

    // Keys counted in a map by a function of `put` and `select`, called
    // from a loop, with the map's entries removed, replaced by a float, a
    // text or none, the map replaced by a block or an empty map, keys of
    // other types, and `select` or `put` redefined on some pass.
    std::string counted_by_put() {
        static const std::vector<std::string> changes = {
            "remove/key vm {b}", "vm/b: 2.5", "vm/a: {x}", "put vm {a} none", "vm: copy [{a} 1 {b} 2]",
            "vm: make map! []", "vw: 'b", "vw: 7", "put: func [m k v] [print [k v] v]",
            "select: func [m k] [3]", "vm/a: 9223372036854775807", "clear vm"};
        return "saved-put: :put saved-select: :select vc: func [m k] [put m k 1 + any [select m k 0]] "
               "vm: make map! [{a} 1 {B} 2] vs: 0 vt: none set/any 've try [foreach vw [{a} {b} {c} {A} {b} {d} {a}] "
               "[vs: vs + 1 vt: vc vm vw if vs = 3 [" + dice_.one_of(changes) + "]]] put: :saved-put "
               "select: :saved-select print [diff-shown :ve vs diff-shown :vt] print mold vm";
    }

    // Calls whose body is one control call, its branches a literal, a paren
    // or a recursion, then a change between two passes: the control word
    // redefined, a branch edited, the argument or the block the condition
    // picks from of another kind, the literal block a branch answers grown
    // by its caller.
    std::string single_control_body() {
        static const std::vector<std::string> bodies = {
            "[either n < 1 [0] [(1 + sb n - 1)]]", "[if n > 0 [sb n - 1]]", "[either none? first tb [[k]] [n]]",
            "[unless n < 1 [(sb n - 1)]]", "[either n < 2 [n] [(sb n - 1) + sb n - 2]]",
            "[either none? second tb [n] [reduce [n first tb]]]"};
        static const std::vector<std::string> changes = {
            "either: func [c a b] [0]", "if: func [c b] ['no]", "unless: func [c b] ['un]",
            "change/only back tail body-of :sb [7]", "tb: [1]", "tb: 5", "tb: [x]", "sa: 2.5", "sa: \"x\"",
            "sb: func [n] [n]"};
        return "tb: reduce [none] sa: 3 sb: func [n] " + dice_.one_of(bodies) +
               " repeat i 4 [set/any 'r try [sb sa] print diff-shown :r if block? :r [append r 'z] if i = 2 [" +
               dice_.one_of(changes) + "]]";
    }

    // The word count's loop at the top level with an `any` and an `all` of
    // literal blocks, then between two passes those blocks edited or the
    // natives' words redefined.
    std::string edited_any_all() {
        static const std::vector<std::string> changes = {
            "poke second find vbody 'any 2 10", "change second find vbody 'any [none]",
            "append second find vbody 'all [vs]", "clear second find vbody 'all", "any: func [b] [5]",
            "all: func [b] ['x]", "insert second find vbody 'any [vs > 3]", "vm/a: none"};
        return "saved-any: :any saved-all: :all vm: make map! [{a} 1] vs: 0 vt: none "
               "vbody: [vs: vs + 1 vm/:vw: 1 + any [vm/:vw 0] vt: all [vs > 1 vm/:vw] if vs = 2 [" +
               dice_.one_of(changes) + "]] set/any 've try [foreach vw [{a} {b} {a} {c} {a} {b}] vbody] "
               "any: :saved-any all: :saved-all print [diff-shown :ve vs diff-shown :vt] print mold vm";
    }

    // The word count's set of an entry whose value reads the same entry and
    // then writes a word in a paren: the set's key word, its map's word, or
    // another word, on some passes; a pass of a new key between them. Or
    // the count's own shape with an `any` block that reads another map or
    // key first, or starts with none, while an entry becomes false, none, a
    // float or a text on some pass.
    std::string rewritten_after_read() {
        static const std::vector<std::string> writes = {
            "(vw: {b} 0)", "(vm: vn 0)", "(vs: vs + 1 0)", "(vw: vw 0)", "(vm: vm 0)", "0"};
        std::string when = dice_.one_of(std::vector<std::string>{"vs = 2", "vs > 2", "odd? vs", "true"});
        std::string start = "vm: make map! [{a} 1 {b} 10] vn: make map! [{a} 100 {b} 1000] vs: 0 set/any 've try "
                            "[foreach vw [{a} {b} {a} {c} {a} {b} {a}] [vs: vs + 1 ";
        std::string end = "]] print [diff-shown :ve vs] print mold vm print mold vn";
        if (dice_.chance(50)) {
            return start + "vm/:vw: 1 + (any [vm/:vw 0]) + either " + when + " [" + dice_.one_of(writes) + "] [0]" +
                   end;
        }
        static const std::vector<std::string> blocks = {"[vm/:vw 0]", "[vn/:vw vm/:vw 0]", "[none vm/:vw 0]",
                                                        "[vm/:vw]", "[vm/a vm/:vw 0]"};
        static const std::vector<std::string> values = {"false", "none", "2.5", "{t}", "2147483647", "vw"};
        return start + "vm/:vw: 1 + any " + dice_.one_of(blocks) + " if " + when + " [vm/a: " +
               dice_.one_of(values) + "]" + end;
    }

    // Loops of natives that take a quoted word (a word, a block of words),
    // at the top level and in a function, over the words of a text or a
    // block, then on one pass the native's word redefined, the quoted word
    // or the series edited in the loop's block, or the series' function
    // taking another argument count.
    std::string quoting_loop_natives() {
        static const std::vector<std::string> loops = {
            "foreach qw split qt #\" \" [qs: qs + length? qw]", "foreach [qw qv] qb [qs: qs + qw + any [qv 0]]",
            "forall qb [qs: qs + qb/1]", "qc: copy qb remove-each qw qc [qs: qs + qw odd? qw]",
            "foreach qw qf qb [qs: qs + qw]", "foreach qw qb [foreach qv qb [qs: qs + (qw * qv)]]"};
        static const std::vector<std::string> changes = {
            "foreach: func ['w s b] [qs: qs + 100]", "change next qbody/1 'qz", "change at qbody/1 3 'qe",
            "qf: func [] [[9]]", "qt: {x  y}", "qb: [1 none 2]", "forall: :foreach", "qb: 5"};
        std::string loop = dice_.one_of(loops);
        bool in_function = dice_.chance(50);
        std::string run = in_function ? "qg: func [] [" + loop + "] " : "";
        std::string body = in_function ? "[qg]" : "[" + loop + "]";
        return "saved-foreach: :foreach saved-forall: :forall qt: {ab c  def} qb: [1 2 3 4] qe: [5 6] "
               "qf: func [b] [b] qs: 0 " + run + "qbody: reduce [" + body + "] set/any 've try [repeat qi 4 [do qbody/1 "
               "if qi = 2 [" + dice_.one_of(changes) + "]]] foreach: :saved-foreach forall: :saved-forall "
               "print [diff-shown :ve qs]";
    }

    // A recursion run compiled whose level `qa` sets a word
    // the deeper levels read: a function's, an operator's, a native's or
    // `first`'s word, or the block they pick from, given a plain value; the
    // level moves between passes (none at first).
    std::string set_within_recursion() {
        static const std::vector<std::string> changes = {"qg: 0",      "qg: none",  "qg: \"x\"", "qp: 0",
                                                         "first: 0",   "reduce: 0", "either: 0",  "none?: 1",
                                                         "qb: [7]",    "qb: 5",     "qp: qb"};
        std::string change = dice_.one_of(changes);
        std::string level = std::to_string(1 + dice_.below(3));
        return "qg: func [x] [x * 2] qp: make op! :add qb: [5 6] qgs: :qg qps: :qp "
               "qw: func [n] [either n = 0 [[]] [reduce [(qg n) (n qp 1) (1 qp n qp n) none? first qb "
               "(either n = qa [" + change + " 0] [0]) qw n - 1]]] "
               "repeat i 4 [qa: either i > 2 [" + level + "] [0] set/any 'r try [qw 3] "
               "diff-restore qg: :qgs qp: :qps qb: [5 6] print diff-shown :r]";
    }

    // A native, action or library function the library's functions call,
    // set by the program to a function of another shape or to no function
    // at all, then library functions that use it called: the library keeps
    // calling what stood at start-up in every mode, while the program's own
    // call sees its value. The word is put back, whatever happened.
    std::string library_under_redefined_words() {
        static const std::vector<std::string> words = {
            "pick",   "append", "parse", "find",   "insert", "skip",   "tail",   "head",   "next",
            "copy",   "to",     "make",  "all",    "any",    "length?", "select", "change", "remove",
            "clear",  "form",   "rejoin", "extract", "third", "last",  "reverse", "trim",  "unique"};
        static const std::vector<std::string> values = {"func [a b] ['shadow]", "does ['shadow]", "42", "none",
                                                        "func [a] [a]", "\"text\""};
        static const std::vector<std::string> calls = {
            "first [1 2 3]",         "third [1 2 3]",           "last [4 5]",
            "rejoin [\"a\" 1 [b]]", "split \"a,b,,c\" \",\"", "extract [a 1 b 2] 2",
            "replace copy [1 2 1] 1 0", "pad \"ab\" 4",          "collect [keep 1 keep [2]]",
            "sum [1 2.5]",           "alter copy [a] 'b",       "split-path %a/b.txt",
            "to-json [1 \"x\" none]", "load-json {[1, {\"a\": 2}]}", "to-csv [[1 \"a b\"]]",
            "load-csv \"a,b^/1,2\"", "repend copy [a] [1 + 1]", "dirize %a",
            "load \"1 [2 3] x\"",   "mold load/all \"a: 1\"",  "charset \"ab\""};
        std::string word = dice_.one_of(words);
        std::string text = "set/any 'lw-saved get/any '" + word + " ";
        // The program's own call of the word, as it then stands.
        if (dice_.chance(30)) {
            text += "set/any 'lw-o try [" + word + ": " + dice_.one_of(values) + " " + word + " [1 2 3] 1] set/any '" +
                    word + " :lw-saved print diff-shown :lw-o ";
        }
        text += "set/any 'lw-r try [" + word + ": " + dice_.one_of(values) + " reduce [";
        size_t n = 2 + dice_.below(4);
        for (size_t i = 0; i < n; ++i) text += "(" + dice_.one_of(calls) + ") ";
        text += "]] set/any '" + word + " :lw-saved print diff-shown :lw-r";
        return text;
    }

    // A block that a call inside it edits, once, while it runs: a `do`
    // block, a loop body or a function body, whose value in a statement,
    // a print's argument, a set-word's value or an if's condition is
    // followed, after the edit, by an operator that takes it as its left
    // operand, by cells moved there or by none. The cell after the value
    // is the marker `'se-mark`; the edits are made at it, after it or at
    // the block's head, on a pass by which the block runs compiled.
    std::string self_edited_block() {
        std::string n = std::to_string(edits_++);
        std::string block = "sb" + n;
        bool function = dice_.chance(30);
        std::string target = function ? "body-of :" + block : block;
        std::string mark = "find " + target + " 'se-mark";
        bool condition = dice_.chance(20);
        std::vector<std::string> edits = {
            "remove/part " + mark + " 2", "remove " + mark, "change " + mark + " '*",
            "change/part " + mark + " [- 7] 2", "insert " + mark + " [* 3]", "insert next " + mark + " [+ 1]",
            "clear " + mark, "clear " + target, "remove " + target, "remove/part " + target + " 2",
            "append " + target + " [print 'tail]", "insert " + target + " [print 'head]"};
        std::string statement;
        if (condition) {
            // The cell after the condition is its block.
            std::string branch = "find/only " + target + " [print 'se-yes]";
            edits = {"insert " + branch + " [= 2]", "insert " + branch + " [< 0]",
                     "change " + branch + " [* 0 [print 'se-zero]]", "remove " + branch,
                     "clear " + branch, "insert " + target + " [print 'head]"};
        }
        std::string edit = dice_.one_of(edits);
        // The edit is made once: an edit before the cursor moves the
        // cells the walker reads next, which may run the edit again.
        std::string when = std::to_string(2 + dice_.below(2));
        std::string go = "se-go" + n;
        std::string once = "se-done" + n + ": false " + go + ": does [if all [se-pass = " + when + " not se-done" +
                           n + "] [se-done" + n + ": true]] ";
        // The value: a paren (the passes after the edit run what it left),
        // a control call as it stands, or a call whose body edits.
        std::string value;
        switch (dice_.below(3)) {
        case 0: value = "(either " + go + " [" + edit + " 1] [2])"; break;
        case 1: value = "either " + go + " [" + edit + " 1] [2]"; break;
        default: value = "se-f" + n; break;
        }
        std::string helper = "se-f" + n + ": does [if " + go + " [" + edit + "] 1] ";
        if (condition) {
            statement = "v: 'se-no if " + value + " [print 'se-yes] print [se-pass v]";
        } else {
            static const std::vector<std::string> forms = {"VALUE 'se-mark 0 + 100", "print VALUE 'se-mark 0 + 100",
                                                           "v: VALUE 'se-mark 0 + 100 print [se-pass v]"};
            statement = dice_.one_of(forms);
            statement.replace(statement.find("VALUE"), 5, value);
        }
        std::string run;
        if (function) {
            run = block + ": func [k /local v] [se-pass: k " + statement + "] repeat k 4 [print mold/flat " + block +
                  " k] print mold/flat body-of :" + block;
        } else {
            std::string loops[] = {"repeat se-pass 4 " + block, "se-pass: 0 loop 4 [se-pass: se-pass + 1 print mold/flat do " + block + "]",
                                   "se-pass: 0 while [se-pass < 4] [se-pass: se-pass + 1 do " + block + "]"};
            run = block + ": copy [" + statement + "] " + loops[dice_.below(3)] + " print mold/flat " + block;
        }
        return "v: none " + once + helper + run;
    }

    // A recursion that goes down until the stacks overflow, then, on its
    // way back up, tries a library function's call or another short cut's
    // expression at each level until one answers: the depth it answers at
    // and its value show every frame and cell the call holds. The plain
    // passes run it; the traced one, whose events would be tens of
    // thousands, does not.
    std::string call_at_stack_end() {
        static const std::vector<std::string> bases = {
            "first b1", "second b1", "third b1", "last b1", "rejoin [\"a\" v1]", "to-csv [[1 2]]",
            "split \"a b\" \" \"", "load-json \"[1, 2]\"", "to-json [1]", "pick b1 2", "length? b1", "b1/2",
            "o1/x", "o1/inner/z", "o1/items/2", "next b1", "reduce [v1 v2]", "any [none v1]", "not none? first b1",
            "append copy [] v1", "form v1", "o1/step 0", "(first b1) + 1", "copy/part b1 2"};
        static const std::vector<std::string> shapes = {"SD d + 1", "x: SD d + 1", "(SD d + 1)", "do [SD d + 1]",
                                                        "either d > 0 [SD d + 1] [SD d + 1]"};
        std::string n = std::to_string(deep_++);
        std::string name = "sd" + n;
        std::string shape = dice_.one_of(shapes);
        for (size_t at; (at = shape.find("SD")) != std::string::npos;) shape.replace(at, 2, name);
        std::string runs = "sdc" + n;
        return "if not value? '" + runs + " [" + runs + ": 0] " + runs + ": " + runs + " + 1 sd-at: none " + name +
               ": func [d /local v x] [set/any 'v try [" + shape + "] if all [error? :v v/id = 'stack-overflow "
               "none? sd-at] [set/any 'v try [" + dice_.one_of(bases) + "] either all [error? :v v/id = "
               "'stack-overflow] [return :v] [sd-at: d]] :v] if " + runs + " < 3 [set/any 'r try [" + name +
               " 1] print [\"deepest\" sd-at diff-shown :r]]";
    }

    Dice dice_;
    std::vector<Signature> functions_;
    int loops_ = 0;
    int edits_ = 0;
    int deep_ = 0;
};

// What runs each program: the sections under try, the results and errors
// shown in full, then the sections again under do/trace, every event
// printed. The built-in words a section may redefine are put back after it.
const char* const kHarness = R"(
diff-saved: reduce [:either :if :unless :+ :- :* :< :reduce :first :second :none?]
saved-either: :either saved-if: :if
diff-restore: does [set [either if unless + - * < reduce first second none?] diff-saved]
diff-shown: func [r [any-type!]] [
	case [
		unset? :r ["unset"]
		error? :r [mold/all/flat :r]
		true [mold/all/flat :r]
	]
]
; What recycle answers is the memory in use, which the runtimes spend
; apart: its value is not shown.
diff-tracer: func [event code offset value ref frame] [
	if :ref = 'recycle [value: "-"]
	print ["~" event offset mold/flat/part :value 60 mold/flat :ref frame]
]
diff-plain: func [sections /local r] [
	foreach s sections [
		set/any 'r try [do s]
		diff-restore
		print ["=" diff-shown :r]
	]
]
diff-traced: func [sections /local r] [
	foreach s sections [
		set/any 'r try [do/trace s :diff-tracer]
		diff-restore
		print ["~=" diff-shown :r]
	]
]
)";

class FastPathsDifferentialTest : public InterpreterTest {
protected:
    void SetUp() override {}  // each run boots its own runtime
    void TearDown() override {}

    // How a run is booted.
    enum class Mode { lists, fast, general };

    // The lines the program prints in a fresh runtime, booted in the mode
    // for the whole run (start-up included), on the evaluator's stack: on a
    // smaller one the native stack's guard, not the frame stack, ends a deep
    // recursion in the checking build, where the walker's C++ frames are
    // larger than the lists', so the depths reached would differ.
    std::string run_program(const std::string& program, Mode mode) {
        std::string out;
        on_evaluator_stack([&] { out = run_program_here(program, mode); });
        return out;
    }
    std::string run_program_here(const std::string& program, Mode mode) {
        bool fast = mode != Mode::general;
        if (fast) unsetenv("KOV_NO_FAST_PATHS");
        else setenv("KOV_NO_FAST_PATHS", "1", 1);
        if (mode == Mode::fast) setenv("KOV_NO_COMPILED_BODIES", "1", 1);
        InterpreterTest::SetUp();
        unsetenv("KOV_NO_FAST_PATHS");
        unsetenv("KOV_NO_COMPILED_BODIES");
        EXPECT_EQ(interpreter::g_fast_paths, fast);
        EXPECT_EQ(interpreter::vm::g_enabled, mode == Mode::lists);
#ifdef KOV_GC_STRESS
        // Every traced event molds and prints: collecting at every 16th
        // safepoint, as the longest script tests do, keeps a program to a
        // few seconds in the checking build.
        if (!std::getenv("KOV_GC_STRESS_INTERVAL")) gc::set_stress_interval(16);
#endif
        uint64_t lean = interpreter::g_lean_calls;
        uint64_t lists = interpreter::vm::g_lists_made;
        std::string out;
        Status s = eval(kHarness);
        if (s == STATUS_OK) s = eval(program);
        if (s == STATUS_OK) s = eval("diff-plain diff-sections diff-plain diff-sections diff-traced diff-sections");
        out = output() + "status " + std::to_string(int(s)) + "\n";
        (fast ? fast_lean_calls_ : general_lean_calls_) += interpreter::g_lean_calls - lean;
        lists_made_[int(mode)] += interpreter::vm::g_lists_made - lists;
        InterpreterTest::TearDown();
        return out;
    }

    // Calls that took the walker's short path, in each kind of run: the
    // programs must reach the fast paths, and the switch must keep them off.
    uint64_t fast_lean_calls_ = 0;
    uint64_t general_lean_calls_ = 0;
    // Lists made in each mode: only the compiled runs make them.
    uint64_t lists_made_[3] = {0, 0, 0};

    static uint64_t setting(const char* name, uint64_t otherwise) {
        const char* text = std::getenv(name);
        return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
    }
};

// The first line where the two outputs part, with its number.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t line = 1, start = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    auto rest = [start](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "line " + std::to_string(line) + ":\n  fast:    " + rest(a) + "\n  general: " + rest(b);
}

TEST_F(FastPathsDifferentialTest, GeneratedProgramsRunAlikeWithAndWithoutTheFastPaths) {
#ifdef KOV_GC_STRESS
    const uint64_t usual = 3;  // the checking build collects as it goes
#else
    const uint64_t usual = 120;
#endif
    const uint64_t count = setting("KOV_DIFFERENTIAL_COUNT", usual);
    const uint64_t seed = setting("KOV_DIFFERENTIAL_SEED", 1);
    const bool show = setting("KOV_DIFFERENTIAL_SHOW", 0) != 0;
    int failures = 0;
    for (uint64_t i = 0; i < count && failures < 3; ++i) {
        std::string program = ProgramMaker(seed * 1000003 + i).program();
        if (show) std::cout << "program " << i << ":\n" << program << std::flush;
        std::string lists = run_program(program, Mode::lists);
        std::string fast = run_program(program, Mode::fast);
        std::string general = run_program(program, Mode::general);
        if (show) std::cout << lists << std::flush;
        for (const std::string* run : {&lists, &fast}) {
            if (*run == general) continue;
            ++failures;
            ADD_FAILURE() << "program " << i << " of seed " << seed << " differs "
                          << (run == &lists ? "with compiled bodies" : "with the fast paths")
                          << " at " << first_difference(*run, general) << "\n"
                          << program;
        }
    }
    if (count > 0) {
        EXPECT_GT(fast_lean_calls_, 0u);
        EXPECT_GT(lists_made_[int(Mode::lists)], 0u);
    }
    EXPECT_EQ(general_lean_calls_, 0u);
    EXPECT_EQ(lists_made_[int(Mode::fast)] + lists_made_[int(Mode::general)], 0u);
}

}  // namespace
}  // namespace kov::test
