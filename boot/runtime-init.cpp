#include "boot/runtime-init.h"

#include "boot/startup.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/symbol.h"
#include "evaluator/lexer.h"
#include "evaluator/parse.h"
#include "evaluator/random.h"
#include "evaluator/services.h"
#include "evaluator/stack.h"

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

void init_runtime() {
    // Start-up clears the flag when it enables the collector.
    startup::set_flag(true);
    gc::set_enabled(false);
    hooks::init();
    platform::init();
    random::init();
    memory::init();
    casefold::init();
    externals::init();
    datatype::reset();
    datatype::register_all();
    // The first node frame and series frame exist before any series.
    memory::new_node_frame(memory::kNodesPerFrame);
    memory::record().s_active = memory::new_series_frame();
    root::init();
    hashtable::init();
    cycles::init();
    stack::init();
    symbol::init_table();
    context::init_global();
    words::build();
    words::build_refinements();
    words::build_issue();
    types::build_words();
    parse::init();
    ownership::init();
    services::reset();
    lexer::init();
    error::build_catalog();
    slots::init();
    gc::init();
}

void shutdown_runtime() {
    // Errors raised after this point must not reach the catalog being freed.
    error::set_builder(nullptr);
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
