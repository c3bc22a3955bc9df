#include "boot/runtime-init.h"

#include "backend/gui.h"
#include "backend/platform-routines.h"

#include "boot/terminal.h"
#include "gui-console/console-routines.h"

#include "boot/library-boot.h"
#include "boot/startup.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/deferred-value.h"
#include "datatypes/error.h"
#include "datatypes/symbol.h"
#include "evaluator/checksum.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/native-stack.h"
#include "evaluator/native-table.h"
#include "evaluator/native-bodies.h"
#include "evaluator/routines.h"
#include "evaluator/parse.h"
#include "evaluator/random.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "evaluator/system-fields.h"
#include "io/clipboard.h"
#include "io/codec-bodies.h"
#include "io/routine-services.h"
#include "io/compression.h"
#include "io/file-services.h"
#include "io/http-client.h"
#include "io/process.h"

#include "runtime/case-folding.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/cycles.h"
#include "runtime/externals.h"
#include "runtime/hashtable.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/platform.h"
#include "runtime/root.h"
#include "runtime/slots.h"
#include "runtime/system-heap.h"
#include "runtime/words.h"

namespace kov::boot {

void init_runtime(const boot_data::Library* library) {
    // The steps in their fixed order; each numbered step is its module's own
    // initialiser. Case folding comes before the symbol table here, because
    // interning a spelling looks for its case variants at once.
    native_stack::init_for_current_thread();
    startup::set_flag(true);  // 1 (start-up clears it when it enables the collector)
    gc::set_enabled(false);
    hooks::init();            // 2
    platform::init();         // 3
    random::init();           // 4
    memory::init();           // 5
    casefold::init();         // 15
    externals::init();        // 6
    datatype::reset();        // 7
    datatype::register_all(); // 8
    dispatcher::init();       // 9
    // 10: the first node frame and series frame exist before any series.
    memory::new_node_frame(memory::kNodesPerFrame);
    memory::record().s_active = memory::new_series_frame();
    root::init();             // 11
    hashtable::init();
    cycles::init();
    stack::init();            // 12: root cells 0 and 1 (24 sets the pointers: the same call)
    symbol::init_table();     // 13, 16: root cell 2 and its index
    context::init_global();   // 14
    words::build();           // 17
    words::build_refinements();
    words::build_issue();
    types::build_words();
    stack::cache_labels();
    natives::init();          // 18
    routines::init();
    native_bodies::init();
    parse::init();            // 19
    ownership::init();        // 20
    crypto::init();           // 21
    compression::init();      // 22
    fileio::install();        // 23: the file services and the HTTP client, then process set-up
    http::install();
    process::init();
    process::install();
    clipboard::use_store();
    routine_services::install();
    codec_bodies::install();    // the JSON and CSV functions' native bodies
    terminal::install_routines();  // the console's terminal stand-in
    gui_console::install_routines();
    gui::reset();
    gui::install_routines();       // the platform object's
    services::reset();
    lexer::init();            // 25
    error::build_catalog();
    system_fields::init();
    load_library(library);    // 26
    interpreter::init();      // 27
    slots::init();            // 28
    gc::init();               // 29
    interpreter::add_markers();
}

void shutdown_runtime() {
    // Errors raised after this point must not reach the catalog being freed.
    error::set_builder(nullptr);
    gui::shutdown();
    deferred::forget_all();
    gc::free_all();
    slots::free_all();
    lexer::free_all();
    stack::free_all();
    root::free_all();
    externals::free_all();
    memory::free_all();
    hooks::free_all();
    system_heap::release_all();
}

}  // namespace kov::boot
