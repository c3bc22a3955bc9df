// A runtime brought up without the library's modules, for benchmarks of
// the runtime's own actions, and a scope that drops what its calls pushed.
#pragma once

#include "boot/runtime-init.h"
#include "runtime/stack.h"

namespace kov::bench {

struct BareRuntime {
    BareRuntime() { boot::init_runtime(); }
    ~BareRuntime() { boot::shutdown_runtime(); }
    BareRuntime(const BareRuntime&) = delete;
    BareRuntime& operator=(const BareRuntime&) = delete;
};

// Drops what the calls of a scope pushed on the argument stack.
struct StackScope {
    Cell* top = stack::g_args.top;
    ~StackScope() { stack::g_args.top = top; }
};

}  // namespace kov::bench
