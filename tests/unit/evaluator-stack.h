// Running test code on a thread with the evaluator's stack, as the runtime
// runs its evaluator: deep recursion takes more native stack than a test's
// main thread has in the checking build, where the native stack's guard
// would then end a recursion before the frame stack does.
#pragma once

#include <pthread.h>

#include <functional>

#include <gtest/gtest.h>

#include "boot/evaluator-thread.h"
#include "evaluator/native-stack.h"

namespace kov::test {

inline void on_evaluator_stack(const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, boot::kEvaluatorStackBytes);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        native_stack::init_for_current_thread();
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body)), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    native_stack::init_for_current_thread();
}

}  // namespace kov::test
