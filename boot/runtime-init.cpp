#include "boot/runtime-init.h"

#include "datatypes/datatype.h"
#include "evaluator/lexer.h"
#include "evaluator/random.h"
#include "evaluator/stack.h"

#include "runtime/case-folding.h"
#include "runtime/collector.h"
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

namespace kov::boot {

void init_runtime() {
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
    lexer::init();
    ownership::init();
    slots::init();
    gc::init();
}

void shutdown_runtime() {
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
