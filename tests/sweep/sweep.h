// The sweep: every action, native and operator the library makes,
// called with edge values of every datatype at every argument position and
// with every refinement, and every datatype read and written through paths
// and set-paths. A call must give a value or a language error: never a
// crash, a sanitizer report, a hang, or stacks left out of step.
//
// How it is laid out:
// - sweep-tables.cpp holds the tables a reader edits: the values (each a
//   piece of Kov source that makes it afresh), the words kept out of the
//   sweep and why, the words whose calls run under an evaluation budget,
//   the path selectors, and the combinations skipped for known faults.
// - sweep-runner.cpp brings a runtime up, takes the words from its global
//   context (any native!, action! or op! value: a word a later issue adds
//   joins without an edit here), reads each one's spec, lists the cases
//   deterministically and runs a shard of them.
// - sweep-test.cpp runs each shard in a child process and watches it: a
//   child that dies or stops making progress is reported with the case it
//   was running, and a new child goes on after that case, so one fault
//   hides no other.
//
// Cases are numbered in one fixed order; shard k of n runs the cases whose
// number is k modulo n, so the shards share the work evenly and ctest -j
// spreads them.
//
// The architecture chapter: docs/architecture/fuzzing-and-sweep.md
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cell.h"

namespace kov::sweep {

// ---- Tables (sweep-tables.cpp) ----------------------------------------------

// A value of the sweep: a name for reports and the Kov source that makes
// it. The source is loaded and evaluated afresh for every case, so a call
// that changes its arguments changes nothing another case sees. A value
// whose source raises an error (a datatype that cannot be made yet) is
// left out until it can be made.
struct ValueSpec {
    const char* name;
    const char* source;
};
const std::vector<ValueSpec>& value_specs();

// Whether the value may stand in at the positions not being swept.
bool partner_value(const char* name);

// Global words the values' sources and blocks use. Every case ends by
// unsetting them, so a call that set one (`set`, `bind`, `foreach`) leaves
// nothing for later cases; none may have a value after start-up.
const std::vector<const char*>& data_words();

// Why a word is kept out of the sweep, or null when it is swept.
const char* excluded_reason(const std::string& word);

// Whether the word's calls run under the evaluation budget (their data
// arguments can make them evaluate without end).
bool bounded(const std::string& word);

// Whether every datatype is tried as the word's first argument.
bool conversion(const std::string& word);

// The selectors of nested paths, as path source (`2`, `alpha`, `("a")`).
const std::vector<const char*>& nested_selectors();

// What a case is made of, for the predicates of the known-fault table.
struct CaseView {
    std::string word;                       // the word called, or "path" for path cases
    std::vector<std::string> refinements;   // the refinements used
    std::vector<std::string> params;        // argument names, in call order
    std::vector<const Cell*> args;          // the arguments (path cases: head, selector, value)
    std::vector<std::string> arg_names;     // their value names
    int path_kind = 0;                      // path cases: see PathKind
    std::vector<std::string> selectors;     // nested path cases: the literal selectors
    const Cell* step = nullptr;             // nested path cases: the value the first selector reaches

    bool refined(const char* name) const;
    // The argument of the parameter, or null.
    const Cell* arg(const char* param) const;
};

enum PathKind { PATH_READ = 1, PATH_GET, PATH_WRITE, PATH_NESTED_READ, PATH_NESTED_WRITE };

// The known fault a case would meet (its description), or null.
const char* known_fault(const CaseView& c);

// ---- Running (sweep-runner.cpp) ---------------------------------------------

enum Family { CALLS, PATHS };

// What a child and its watcher share: the case running, a heartbeat, and
// faults the child found without dying.
struct Shared {
    std::atomic<uint64_t> heartbeat;
    std::atomic<int64_t> current;  // position in the shard's list; -1 before the first
    std::atomic<int64_t> total;
    std::atomic<int32_t> done;
    std::atomic<uint32_t> findings;
    char text[8192];      // how to run the current case, as Kov source
    char previous[8192];  // the case before, while its answer is still held
    static constexpr uint32_t kMaxFindings = 64;
    char finding[kMaxFindings][2048];
};

// The child's work: brings a runtime up and runs the shard's cases from
// position `start`. Answers normally only when every case ran.
void run_shard(Family family, int shard, int shards, int64_t start, Shared* shared);

}  // namespace kov::sweep
