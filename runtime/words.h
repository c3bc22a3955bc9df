// The runtime's fixed words: spellings that runtime code recognises by
// identity.
//
// Spec keywords, object and event fields, date accessors, parse keywords,
// change-notification actions, trace events and error categories are made
// once at start-up, right after the symbol table and the global context
// exist, and kept in constants. Later code compares a word's symbol (or its
// canonical symbol) with a constant instead of comparing text; since
// interning an existing spelling answers the same id, each constant is the
// id or word that the lexer and language code produce for that spelling.
//
// Three forms exist: symbol ids (`words::sym`), global words made while
// the start-up flag is set, so each is a root-block cell valid for the
// whole run (`words::cells`), and unbound refinements (`words::refinements`).
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::words {

// Symbols, exact spellings.
#define KOV_FIXED_SYMBOLS(X)                                                                                        \
    X(spec, "spec") X(body, "body") X(words_, "words") X(class_, "class") X(logic_type, "logic!")                    \
    X(integer_type, "integer!") X(char_type, "char!") X(float_type, "float!") X(percent_type, "percent!")            \
    X(any_type, "any-type!") X(exit_, "exit") X(return_, "return") X(Windows, "Windows") X(Syllable, "Syllable")     \
    X(macOS, "macOS") X(Linux, "Linux") X(NetBSD, "NetBSD") X(repeat, "repeat") X(foreach, "foreach")                \
    X(map_each, "map-each") X(remove_each, "remove-each") X(any, "any") X(break_, "break") X(copy, "copy")          \
    X(end, "end") X(fail, "fail") X(into, "into") X(opt, "opt") X(not_, "not") X(quote, "quote") X(case_, "case")    \
    X(reject, "reject") X(set, "set") X(skip, "skip") X(some, "some") X(thru, "thru") X(to, "to") X(none, "none")    \
    X(bar, "|") X(dash, "-") X(if_, "if") X(remove, "remove") X(while_, "while") X(insert, "insert")                \
    X(only, "only") X(collect, "collect") X(keep, "keep") X(pick, "pick") X(ahead, "ahead") X(after, "after")       \
    X(x, "x") X(y, "y") X(z, "z") X(self, "self") X(values, "values") X(owner, "owner") X(owned, "owned")           \
    X(events_q, "events?") X(true_, "true") X(false_, "false") X(yes, "yes") X(no, "no") X(on, "on") X(off, "off")  \
    X(type, "type") X(face, "face") X(window, "window") X(offset, "offset") X(key, "key") X(flag, "flag")           \
    X(code, "code") X(picked, "picked") X(flags, "flags") X(away_q, "away?") X(ctrl_q, "ctrl?")                     \
    X(shift_q, "shift?") X(down_q, "down?") X(mid_down_q, "mid-down?") X(alt_down_q, "alt-down?")                   \
    X(aux_down_q, "aux-down?") X(orientation, "orientation") X(get, "get") X(put, "put") X(post, "post")            \
    X(head, "head") X(size, "size") X(rgb, "rgb") X(alpha, "alpha") X(argb, "argb") X(date, "date")                 \
    X(year, "year") X(month, "month") X(day, "day") X(zone, "zone") X(isoweek, "isoweek") X(week, "week")           \
    X(weekday, "weekday") X(yearday, "yearday") X(julian, "julian") X(time, "time") X(hour, "hour")                 \
    X(minute, "minute") X(second, "second") X(timezone, "timezone") X(amount, "amount") X(user, "user")             \
    X(host, "host") X(system, "system") X(system_global, "system-global") X(trace, "trace")                         \
    X(no_trace, "no-trace")

// Global words made from the symbols above: the platform names, then the
// parse keywords.
#define KOV_SYMBOL_WORDS(X)                                                                                         \
    X(Windows) X(Syllable) X(macOS) X(Linux) X(NetBSD) X(to) X(thru) X(not_) X(remove) X(while_) X(collect)          \
    X(keep) X(ahead) X(bar) X(any) X(some) X(copy) X(opt) X(into) X(insert) X(if_) X(quote) X(set) X(case_)          \
    X(end)

// Global words made from text, by role: series actions; the change
// notifications (each action and its past form; remove, insert and end
// reuse the parse keywords); parse events; frame labels; arithmetic;
// handlers; error fields; port actions; lexer events; trace events;
// callback labels; error categories.
#define KOV_TEXT_WORDS(X)                                                                                           \
    X(at, "at") X(back, "back") X(find, "find") X(head, "head") X(head_q, "head?") X(index_q, "index?")             \
    X(length_q, "length?") X(next, "next") X(pick, "pick") X(skip, "skip") X(select, "select") X(tail, "tail")      \
    X(tail_q, "tail?")                                                                                              \
    X(change, "change") X(changed, "changed") X(clear, "clear") X(cleared, "cleared") X(append, "append")           \
    X(appended, "appended") X(move, "move") X(moved, "moved") X(poke, "poke") X(poked, "poked") X(put, "put")       \
    X(put_ed, "put-ed") X(removed, "removed") X(random, "random") X(randomized, "randomized")                       \
    X(reverse, "reverse") X(reversed, "reversed") X(sort, "sort") X(sorted, "sorted") X(swap, "swap")               \
    X(swaped, "swaped") X(take, "take") X(taken, "taken") X(trim, "trim") X(trimmed, "trimmed")                     \
    X(inserted, "inserted") X(set_path, "set-path") X(eval_set_path, "eval-set-path") X(uppercase, "uppercase") X(lowercase, "lowercase")             \
    X(checksum, "checksum")                                                                                         \
    X(push, "push") X(pop, "pop") X(fetch, "fetch") X(match, "match") X(iterate, "iterate") X(paren, "paren")       \
    X(anon, "<anon>") X(body_label, "<body>") X(not_found, "<not-found>")                                           \
    X(add, "add") X(subtract, "subtract") X(divide, "divide")                                                       \
    X(on_parse_event, "on-parse-event") X(on_change, "on-change*") X(on_deep_change, "on-deep-change*")             \
    X(type, "type") X(id, "id") X(try_, "try") X(catch_, "catch") X(name, "name") X(multiply, "multiply")           \
    X(browse, "browse")                                                                                             \
    X(open, "open") X(create, "create") X(close, "close") X(delete_, "delete") X(modify, "modify")                 \
    X(query, "query") X(read, "read") X(rename, "rename") X(update, "update") X(write, "write")                     \
    X(prescan, "prescan") X(scan, "scan") X(load, "load") X(error, "error") X(comment, "comment")                   \
    X(init, "init") X(exec, "exec") X(call, "call") X(return_, "return") X(enter, "enter") X(exit_, "exit")         \
    X(prolog, "prolog") X(epilog, "epilog") X(throw_, "throw") X(expr, "expr")                                      \
    X(interp_callback, "<interp-callback>") X(lexer_callback, "<lexer-callback>")                                   \
    X(parse_callback, "<parse-callback>") X(compare_callback, "<compare-callback>")                                 \
    X(note, "note") X(syntax, "syntax") X(script, "script") X(math, "math") X(access, "access") X(user, "user")     \
    X(internal, "internal") X(invalid_error, "invalid-error") X(local, "local") X(applied, "<applied>")

#define KOV_FIXED_REFINEMENTS(X) X(local, "local") X(extern_, "extern") X(compare, "compare") X(part, "part") \
    X(skip, "skip") X(with, "with")

struct Symbols {
#define KOV_FIELD(name, text) uint32_t name = 0;
    KOV_FIXED_SYMBOLS(KOV_FIELD)
#undef KOV_FIELD
};

struct WordCells {
#define KOV_FIELD(name) Cell* name = nullptr;
    KOV_SYMBOL_WORDS(KOV_FIELD)
#undef KOV_FIELD
#define KOV_FIELD(name, text) Cell* name = nullptr;
    KOV_TEXT_WORDS(KOV_FIELD)
#undef KOV_FIELD
};

struct Refinements {
#define KOV_FIELD(name, text) Cell* name = nullptr;
    KOV_FIXED_REFINEMENTS(KOV_FIELD)
#undef KOV_FIELD
};

extern Symbols sym;
extern WordCells cells;
extern Refinements refinements;
// The issue #ooo.
extern Cell* issue_ooo;

// Start-up, in this order, while the start-up flag is set.
void build();
void build_refinements();
void build_issue();

// Forgets the constants of a previous runtime.
void reset();

}  // namespace kov::words
