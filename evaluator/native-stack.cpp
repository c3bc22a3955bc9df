#include "evaluator/native-stack.h"

#include <pthread.h>

#include "runtime/stack.h"

namespace kov::native_stack {

uintptr_t g_limit = 0;

namespace {

// Room left below the limit for raising the error: building, forming and
// reporting it. The checking build's instrumented frames are much larger.
#if defined(KOV_SANITIZE)
constexpr uintptr_t kReserve = 2 * 1024 * 1024;
#else
constexpr uintptr_t kReserve = 512 * 1024;
#endif

}  // namespace

void init_for_current_thread() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    uintptr_t reserve = size / 4 < kReserve ? size / 4 : kReserve;
    g_limit = reinterpret_cast<uintptr_t>(low) + reserve;
}

void overflow() { stack::raise_overflow(); }

}  // namespace kov::native_stack
