#include "boot/library-boot.h"

#include "backend/gui.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "backend/send-event.h"
#include "boot/console-mode.h"
#include "boot/source.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/event.h"
#include "datatypes/file.h"
#include "datatypes/handle.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/native-bodies.h"
#include "evaluator/function-call.h"
#include "evaluator/interpreter.h"
#include "evaluator/native-table.h"
#include "evaluator/lexer.h"
#include "evaluator/system-fields.h"
#include "io/kovbin.h"
#include "io/platform-info.h"
#include "boot/system.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/root.h"
#include "runtime/stack.h"

namespace kov::boot {

namespace {

const boot_data::Library* g_library = nullptr;
uint32_t g_base = 0;  // the root index of module 0's block

// The module's statements, header dropped, as a new block. The header is
// scanned without loading (it makes no words, as it leaves none in the
// blob), then the rest is loaded.
Cell lex_module(const boot_data::Module& m) {
    int64_t at = source::find_header(m.source, m.size);
    if (at < 0) error::fire(err::syntax::no_header);
    const uint8_t* text = m.source + at;
    uint32_t size = uint32_t(m.size - size_t(at)), offset = 0;
    Cell loaded;
    cell::make(&loaded, TYPE_NONE);
    gc::Roots roots;
    roots.add(&loaded);
    for (uint32_t want : {uint32_t(TYPE_WORD), uint32_t(TYPE_BLOCK)}) {
        uint32_t consumed = 0;
        int got = lexer::scan(&loaded, text + offset, size - offset, true, false, false, false, &consumed, nullptr,
                              nullptr, nullptr);
        // "Kov/System" scans as a path.
        bool fits = uint32_t(got) == want || (want == TYPE_WORD && got == TYPE_PATH);
        if (!fits || !consumed) error::fire(err::syntax::no_header);
        offset += consumed;
    }
    cell::make(&loaded, TYPE_NONE);
    lexer::scan(&loaded, text + offset, size - offset, false, true, true, false, nullptr, nullptr, nullptr, nullptr);
    return loaded;
}

// `make` before the actions are declared: the make action with a spec that
// names no types, so the typesets can be made with it.
void set_bare_make() {
    Cell* top = stack::g_args.top;
    const char spec_text[] = "[[type spec] 1]";
    Cell out;
    cell::make(&out, TYPE_NONE);
    gc::Roots roots;
    roots.add(&out);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(spec_text), uint32_t(sizeof spec_text - 1), false, true, true,
                false, nullptr, nullptr, nullptr, nullptr);
    Cell spec = *block::head_cell(&out);
    roots.add(&spec);
    Cell proto;
    cell::make(&proto, TYPE_DATATYPE, TYPE_ACTION);
    Cell action = *native::make(&proto, &spec, TYPE_ACTION);
    // This bare make is no declaration: its module declares make, with the
    // types it takes.
    dispatcher::declaration(uint32_t(action.data1)).clear();
    Cell make_word = *word::load("make");
    word::set_value(&make_word, &action);
    stack::g_args.top = top;
}

void run_module(uint32_t n) {
    Cell body = *module_literal(n);
    Cell* top = stack::g_args.top;
    raise_status(interpreter::eval_compiled(&body, false));
    stack::g_args.top = top;
}

// The constant no module can write: a handle has no literal form and no
// boot record. Set after the constants' module, which names no handle.
void set_null_handle() {
    Cell w = *word::load("null-handle");
    Cell h;
    handle::make_at(&h, 0, handle::CLASS_NULL);
    word::set_value(&w, &h);
}

bool valid_utf8(const std::string& s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        uint8_t c = uint8_t(s[i]);
        size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        if (more == 4 || (more && (c < 0xC2 || c > 0xF4 || i + more >= n))) return false;
        for (size_t k = 1; k <= more; k++) {
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// A folder name usable as the cache's parent: absolute, UTF-8, without NUL.
bool usable_home(const char* dir) { return dir && dir[0] == '/' && valid_utf8(dir); }

// `system/script/args`: the quoted text of the process's arguments, as the
// command line gave them (a test runtime without a recorded process leaves
// the field none).
void set_script_args() {
    const SystemRecord& r = system_record();
    if (!r.argv) return;
    Cell* top = stack::g_args.top;
    system_fields::set({"script"}, "args", platform_info::args_string(r.argc, r.argv));
    stack::g_args.top = top;
}

// The cache folder, stored with change notification.
void set_cache_folder() {
    std::string folder = cache_folder();
    if (folder.empty()) return;
    const Cell* found = system_fields::find_object({"options"});
    if (!found) return;
    Cell options = *found;
    gc::Roots roots;
    roots.add(&options);
    Cell name = *word::load("cache");
    int32_t index = object::field_index(&options, &name);
    if (index < 0) return;
    Cell* top = stack::g_args.top;
    Cell value = *file::push_c_text(folder.data(), uint32_t(folder.size()));
    Cell old = *context::value_at(options.data1, uint32_t(index));
    roots.add(&value);
    roots.add(&old);
    Cell field = *context::word_at(options.data1, uint32_t(index));
    field.header = TYPE_WORD;
    word::set_value_in(&field, &value, options.data1, false);
    object::call_on_change(&options, &field, &old, &value);
    stack::g_args.top = top;
}

// Step 12: the settings. `system/version` is already the tuple the system
// module holds; then the cache folder, and the library's
// `extract-boot-args` splits the command line into `system/options`.
void run_settings() {
    set_cache_folder();
    Cell name = word::named("extract-boot-args");
    const Cell* found = word::get_value(&name);
    if (!found || cell::type(found) != TYPE_FUNCTION) return;
    Cell fn = *found, answer;
    cell::make(&answer, TYPE_UNSET);
    gc::Roots roots;
    roots.add(&fn);
    roots.add(&answer);
    function_call::call(&fn, nullptr, 0, &answer);
}

// The library calls the functions and reaches the objects of the boot,
// whatever a script later sets their words to, as code compiled ahead of
// time holds them: every global word holding a native, action, op,
// function, routine or object now gets a value of the library's own (see
// datatypes/context.h). The objects' fields stay shared.
bool library_owns(const Cell* value) {
    switch (cell::type(value)) {
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_OP:
    case TYPE_FUNCTION:
    case TYPE_ROUTINE:
    case TYPE_OBJECT: return true;
    default: return false;
    }
}

}  // namespace

std::string cache_folder() {
    std::string home;
    const char* env = std::getenv("HOME");
    if (usable_home(env)) {
        home = env;
    } else {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
        passwd entry;
        passwd* result = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result) {
            home = result->pw_dir ? result->pw_dir : "";
        }
    }
    if (!usable_home(home.c_str())) return std::string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") home.clear();
    return home + "/.kov/";
}

void load_library(const boot_data::Library* library) {
    g_library = library;
    g_base = root::count();
    if (!library || !library->count) return;
    if (library->blob) {
        g_base = kovbin::load_boot(library->blob, library->blob_size, false);
        for (uint32_t i = 0; i < library->count; i++) interpreter::mark_library(module_literal(i));
        return;
    }
    // Every module is lexed before any is appended, as the blob is decoded
    // in one pass.
    Cell modules;
    block::make_at(cell::make(&modules, TYPE_UNSET), library->count);
    gc::Roots roots;
    roots.add(&modules);
    for (uint32_t i = 0; i < library->count; i++) {
        Cell body = lex_module(library->modules[i]);
        block::append_copy(&modules, &body);
    }
    g_base = root::count();
    for (uint32_t i = 0; i < library->count; i++) {
        interpreter::mark_library(root::append(block::cell_at(&modules, i)));
    }
}

Cell* module_literal(uint32_t n) { return root::cell(g_base + n); }

uint32_t module_count() { return g_library ? g_library->count : 0; }

// Whether a module runs for the console chosen before the boot.
static bool serves_this_console(const boot_data::Module& m) {
    switch (m.console) {
    case boot_data::TERMINAL_CONSOLE: return !console_mode::gui();
    case boot_data::GUI_CONSOLE: return console_mode::gui();
    default: return true;
    }
}

// Start-up step 13.
static void register_events() {
    event::init();
    gui::install_event_reader();
}

void run_library() {
    // Routines are made by the modules, and at no other time.
    struct MakingRoutines {
        MakingRoutines() { routines::set_making_allowed(true); }
        ~MakingRoutines() { routines::set_making_allowed(false); }
    } making;
    struct HoldingTrigger {
        HoldingTrigger() { memory::hold_trigger(); }
        ~HoldingTrigger() { memory::release_trigger(); }
    } holding;
    struct SpacingStress {
        uint32_t old = gc::set_stress_interval(gc::boot_stress_interval());
        ~SpacingStress() { gc::set_stress_interval(old); }
    } spacing;
    set_bare_make();
    uint32_t n = module_count();
    bool settings = false, events = false, gui_setup = false;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t step = g_library->modules[i].step;
        if (!settings && step > 12) {
            run_settings();
            settings = true;
        }
        // Step 13: the event datatype, which the view layer's code needs.
        if (!events && step > 13) {
            register_events();
            events = true;
        }
        // Step 15, before the platform object: the backend's own set-up,
        // and its facet numbers held to the prototypes just made.
        if (!gui_setup && step > 15) {
            gui::module_setup();
            gui::check_facets();
            gui_setup = true;
        }
        if (!serves_this_console(g_library->modules[i])) continue;
        run_module(i);
        if (step == 3) set_null_handle();
        if (step == 5) {
            system_fields::complete();
            set_script_args();
        }
    }
    if (!settings) run_settings();
    if (!events) register_events();
    native_bodies::attach();
    context::split_library_values(library_owns);
}

}  // namespace kov::boot
