// Loads the bytes as Kov source and evaluates them with the start-up words
// defined, as a script would run (a header, when there is one, is skipped).
// Before each input the prelude (eval-prelude.kov) sets fresh values of
// every datatype and their edge cases under short names, which the
// dictionary holds, so a few mutated bytes reach any of them.
//
// The sandbox: the words that reach outside the process (files, network,
// processes, the environment, sleeping) are unset, the natives among them
// answer internal `not-here` even when made again from their table slot,
// and the file and network services raise the same. Each input gets a
// budget of steps (safepoints) and of mapped memory (runtime/budget.h), so
// an endless loop or a series grown without end ends in a language error.
// Language errors, throws and exits are expected outcomes; a crash, a hang,
// a leak, a sanitizer report or a frame left on the stack is a finding.
//
// Each input starts with the global words holding their start-up values
// (words it adds are unset again). What it changes inside values (a
// series, an object's field, a function's spec) stays until the runtime is
// brought up afresh, every 200 inputs or when the prelude no longer runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "boot/runtime-init.h"
#include "boot/library-boot.h"
#include "boot/source.h"
#include "evaluator/routines.h"
#include "boot/startup.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/file.h"
#include "datatypes/function.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/native-table.h"
#include "evaluator/routines.h"
#include "runtime/budget.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace {

using namespace kov;

// Steps per input (see budget.h for what a step costs). The checking build
// collects at every kCollectEvery-th one, so this is also what bounds an
// input's time.
constexpr uint64_t kSteps = 1000;
// A collection marks and verifies the whole heap, the library's included:
// about 10 ms in this build. At every step, an input that loops until its
// steps are spent would run past the fuzzer's time limit (10 s); at every
// eighth it takes about a second on a loaded machine, and a long input
// still collects over a hundred times, at statements of every kind.
constexpr uint32_t kCollectEvery = 8;
// Memory the series and nodes of one input may map beyond what was mapped
// when it started.
constexpr uint64_t kMemory = uint64_t(64) << 20;
// Inputs between two fresh runtimes.
constexpr int kInputsPerRuntime = 200;

// The words that reach outside the process, or wait for input there
// (`debug` prompts); new ones of that kind join here. Names the running system does not define are passed over.
const char* const kOutside[] = {
    "wait", "call", "browse", "get-env", "set-env", "list-env", "size?", "quit", "halt", "q",
    "read", "write", "open", "close", "create", "delete", "modify", "query", "rename", "update",
    "open?", "load", "save", "make-dir", "change-dir", "set-current-dir", "delete-dir", "list-dir",
    "read-clipboard", "write-clipboard", "quit-return", "write-stdout", "create-dir", "exists?",
    "flip-exe-flag", "ask", "input", "ls", "ll", "dir", "cd", "term-console-ctx", "do-file", "path-thru",
    "exists-thru?", "read-thru", "load-thru", "do-thru", "debug",
    // about/cc writes the clipboard.
    "about",
};

[[noreturn]] kov::Status outside(bool, const int32_t*) { error::fire(err::internal::not_here); }

[[noreturn]] Cell* file_read(Cell*, Cell*, Cell*, bool, bool) { error::fire(err::internal::not_here); }
[[noreturn]] int64_t file_write(Cell*, Cell*, Cell*, Cell*, bool, bool, bool) { error::fire(err::internal::not_here); }
[[noreturn]] Cell* file_query(Cell*) { error::fire(err::internal::not_here); }
[[noreturn]] bool file_delete(Cell*) { error::fire(err::internal::not_here); }
[[noreturn]] bool file_rename(Cell*, Cell*) { error::fire(err::internal::not_here); }
// Loaders below the evaluator (image files) fail as on a missing file.
bool file_load_bytes(const Cell*, uint64_t, std::vector<uint8_t>*) { return false; }
[[noreturn]] Cell* url_request(int, const Cell*, Cell*, Cell*, Cell*, bool, bool, bool) {
    error::fire(err::internal::not_here);
}

void close_sandbox() {
    file::services() = {file_read, file_write, file_query, file_delete, file_rename, file_load_bytes};
    url::services().http_request = url_request;
    Cell unset_value;
    cell::make(&unset_value, TYPE_UNSET);
    for (const char* name : kOutside) {
        Cell w = *word::load(name);
        Cell* value = word::get_value(&w);
        if (!value) continue;
        if (cell::type(value) == TYPE_NATIVE) natives::set(value->data1, outside, natives::shape(value->data1));
        if (cell::type(value) == TYPE_ROUTINE) {
            uint32_t slot = uint32_t(routine::code_index(value));
            if (routines::row(slot)) routines::detail::g_rows[slot].entry = outside;
        }
        word::set_value(&w, &unset_value);
    }
    // The terminal's routines live in an object, and routines no global
    // word names reach the network or the disk (the fetch of remote code,
    // which #include of a URL reaches, and the download cache's folders and
    // entries): their slots refuse too.
    for (uint32_t slot : {routines::SLOT_TERM_READ_LINE, routines::SLOT_TERM_REPORT, routines::SLOT_TERM_SIZE,
                          routines::SLOT_TERM_EDITING_Q, routines::SLOT_TERM_HISTORY_LOCK,
                          routines::SLOT_TERM_HISTORY_WRITE, routines::SLOT_READ_CODE, routines::SLOT_CACHE_FOLDER,
                          routines::SLOT_CACHE_WRITE}) {
        if (routines::row(slot)) routines::detail::g_rows[slot].entry = outside;
    }
}

// The global context's values as start-up left them, in a block of the
// root block.
Cell* g_globals = nullptr;

void save_globals() {
    Node ctx = context::global();
    uint32_t n = context::word_count(ctx);
    Cell saved;
    block::make_at(&saved, n);
    g_globals = root::append(&saved);
    for (uint32_t i = 0; i < n; i++) block::append_copy(g_globals, context::value_at(ctx, i));
}

// Each word back to its start-up value; words added since are unset.
void restore_globals() {
    Node ctx = context::global();
    uint32_t n = context::word_count(ctx);
    uint32_t saved = uint32_t(block::cell_count(g_globals));
    for (uint32_t i = 0; i < n; i++) {
        Cell* value = context::value_at(ctx, i);
        if (i < saved) *value = *block::cell_at(g_globals, i);
        else cell::make(value, TYPE_UNSET);
    }
}

void start_runtime() {
    boot::init_runtime(boot_data::embedded());
    // As a script finds it, but start-up runs before the collector is on:
    // in the stress build a collection at each of its statements would
    // cost more than the inputs.
    startup::set_flag(false);
    boot::run_library();
    close_sandbox();
    save_globals();
    gc::set_enabled(true);
    gc::collect();
}

void restart_runtime() {
    boot::shutdown_runtime();
    start_runtime();
}

const uint8_t kPrelude[] = {
#include "eval-prelude.inc"
};

// The loaded block, or none when the lexer raised an error.
void load(const uint8_t* data, size_t size, Cell* out) {
    cell::make(out, TYPE_NONE);
    try {
        lexer::scan(out, data, uint32_t(size), false, true, true, false, nullptr, nullptr, nullptr, nullptr);
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
        cell::make(out, TYPE_NONE);
    }
}

// Loaded afresh each time, so no input sees a literal an earlier one
// changed; run with the collector off, as it holds no fault to find.
// False when it raised an error: an earlier input changed a value it uses.
bool run_prelude() {
    gc::Roots roots;
    Cell code;
    roots.add(&code);
    load(kPrelude, sizeof kPrelude, &code);
    int64_t body = source::body_index(&code);
    if (body < 0) std::abort();
    code.data1 = uint32_t(body);
    Cell* top = stack::g_args.top;
    gc::set_enabled(false);
    bool ran = true;
    try {
        ran = interpreter::eval_block(&code, false) == STATUS_OK;
    } catch (const Throw&) {
        ran = false;
    }
    gc::set_enabled(true);
    stack::set_frame_depth(0);
    stack::g_args.top = top;
    return ran;
}

bool language_exit(uint32_t code) {
    return code == THROW_ERROR || code == THROW_THROW || code == THROW_EXIT || code == THROW_RETURN ||
           code == THROW_CONTINUE || code == THROW_BREAK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (runs == 0) start_runtime();
    else if (runs % kInputsPerRuntime == 0) restart_runtime();
    runs++;
    if (size > 1 << 16) return 0;

    restore_globals();
    if (!run_prelude()) {
        restart_runtime();
        if (!run_prelude()) std::abort();  // the prelude must run on a fresh runtime
    }
    Cell* top = stack::g_args.top;
    gc::Roots roots;
    Cell code;
    roots.add(&code);
    load(data, size, &code);
    if (cell::type(&code) != TYPE_BLOCK) return 0;
    int64_t body = source::body_index(&code);
    if (body >= 0) code.data1 = uint32_t(body);

    budget::set(kSteps, kMemory);
    uint32_t spacing = gc::set_stress_interval(kCollectEvery);
    try {
        (void)interpreter::eval_block(&code, false);
    } catch (const Throw& t) {
        if (!language_exit(t.code)) std::abort();
    }
    gc::set_stress_interval(spacing);
    budget::set(0, 0);
    if (stack::frame_depth() != 0) std::abort();
    stack::g_args.top = top;
    return 0;
}
