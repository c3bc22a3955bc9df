// Feeds arbitrary bytes to the binary value format's reader, in codec mode
// (the bytes are the whole file, either layout), on a thread with the
// evaluator's stack (one worker thread). Whatever the reader appended (also before an error)
// is molded and encoded again in both layouts; what the writer writes
// must read back. Raising `invalid-data`, `kb-invalid-record`, `no-codec`
// or another language error is an expected outcome; any crash, hang,
// leak, sanitizer report, or a file of the writer its reader refuses is a
// finding.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "boot/evaluator-thread.h"
#include "boot/runtime-init.h"
#include "boot/source.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "evaluator/native-stack.h"
#include "io/kovbin.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/error-ids.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace {

using namespace kov;

struct Input {
    const uint8_t* data;
    size_t size;
};

// Runs the body; a language error is an answer, anything else escapes.
template <typename Body>
bool answered(Body body) {
    try {
        body();
        return true;
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
        return false;
    }
}

void mold_value(const Cell* value) {
    Cell v = *value;
    Cell buffer;
    gc::Roots roots;
    roots.add(&v);
    roots.add(string::make_at(cell::make(&buffer, TYPE_UNSET), 64, 1));
    answered([&] { actions::mold(&v, &buffer, false, false, false, nullptr, 100000, 0); });
}

// Encodes the value in the layout; the reader must accept what the writer
// wrote. (A datatype's own error while the values are made again, such as
// a hash! of values its comparison refuses, is an answer.)
void encode_again(const Cell* value, bool compact) {
    Cell v = *value, out, back;
    gc::Roots roots;
    roots.add(&v);
    roots.add(cell::make(&out, TYPE_NONE));
    roots.add(block::make_at(cell::make(&back, TYPE_UNSET), 4));
    if (!answered([&] { compact ? kovbin::encode_compact(&v, &out) : kovbin::encode(&v, &out); })) return;
    try {
        kovbin::decode_binary(&out, &back);
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR || t.error == err::script::kb_invalid_record || t.error == err::access::no_codec ||
            t.error == err::script::invalid_data) {
            std::abort();
        }
    }
}

void* run(void* arg) {
    native_stack::init_for_current_thread();
    const Input* in = static_cast<const Input*>(arg);
    Cell* top = stack::g_args.top;
    Cell target;
    gc::Roots roots;
    roots.add(block::make_at(cell::make(&target, TYPE_UNSET), 4));
    answered([&] { kovbin::decode(in->data, in->size, &target, nullptr); });
    int32_t n = block::cell_count(&target);
    for (int32_t i = 0; i < n; i++) {
        Cell value = *block::cell_at(&target, uint32_t(i));
        mold_value(&value);
        encode_again(&value, true);
        encode_again(&value, false);
    }
    stack::g_args.top = top;
    if (stack::frame_depth() != 0) std::abort();
    return nullptr;
}

void setup() {
    boot::init_runtime();
    gc::set_enabled(true);
    source::run_startup();
}

// One worker thread with the evaluator's stack runs every input in turn.
struct Worker {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    const Input* input = nullptr;  // set by the fuzzer, cleared by the worker when done
    bool started = false;

    static void* loop(void* arg) {
        auto* w = static_cast<Worker*>(arg);
        pthread_mutex_lock(&w->lock);
        for (;;) {
            while (!w->input) pthread_cond_wait(&w->changed, &w->lock);
            pthread_mutex_unlock(&w->lock);
            run(const_cast<Input*>(w->input));
            pthread_mutex_lock(&w->lock);
            w->input = nullptr;
            pthread_cond_broadcast(&w->changed);
        }
        return nullptr;
    }

    void process(const Input* in) {
        if (!started) {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, boot::kEvaluatorStackBytes);
            pthread_t thread;
            if (pthread_create(&thread, &attr, loop, this) != 0) std::abort();
            pthread_attr_destroy(&attr);
            started = true;
        }
        pthread_mutex_lock(&lock);
        input = in;
        pthread_cond_broadcast(&changed);
        while (input) pthread_cond_wait(&changed, &lock);
        pthread_mutex_unlock(&lock);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    static Worker worker;
    // Words and series pile up in the global context: start afresh now and then.
    if (runs++ % 500 == 0) {
        if (runs > 1) boot::shutdown_runtime();
        setup();
    }
    Input in{data, size};
    worker.process(&in);
    return 0;
}
