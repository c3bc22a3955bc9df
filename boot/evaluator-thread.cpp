#include "boot/evaluator-thread.h"

#include <pthread.h>
#include <csignal>
#include <new>

#include "boot/console-mode.h"
#include "boot/faults.h"
#include "boot/runtime-init.h"
#include "boot/library-boot.h"
#include "boot/startup.h"
#include "boot/system.h"
#include "boot/terminal.h"
#include "runtime/collector.h"
#include "runtime/fatal.h"
#include "runtime/throw.h"

namespace kov::boot {

namespace {

struct Start {
    int argc;
    char** argv;
    int status;
};

void* evaluator_entry(void* p) {
    auto* start = static_cast<Start*>(p);
    (void)install_alternate_signal_stack();
    start->status = run_process(start->argc, start->argv);
    return nullptr;
}

}  // namespace

int run_process(int, char**) {
    try {
        init_runtime(boot_data::embedded());
        // The GUI console routes output into its window once it has one;
        // until then what is printed goes nowhere.
        if (console_mode::decide() == console_mode::Mode::TERMINAL) terminal::install_hooks();
        // Everything start-up made is anchored: collections may run now.
        startup::set_flag(false);
        gc::set_enabled(true);
        run_library();
        int status = hand_over();
        terminal::flush();
        shutdown_runtime();
        return status;
    } catch (const Throw& t) {
        return report_uncaught(t);
    } catch (const std::bad_alloc&) {
        // Refused outside any native (start-up, the console between two
        // calls): the runtime itself cannot go on.
        sys::runtime_error(sys::RT_OUT_OF_MEMORY, KOV_HERE);
    }
}

int run_on_evaluator_thread(int argc, char** argv) {
    Start start{argc, argv, 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kEvaluatorStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, evaluator_entry, &start) != 0) {
        // No thread to be had: run here, with the guard set to this stack.
        pthread_attr_destroy(&attr);
        return run_process(argc, argv);
    }
    pthread_attr_destroy(&attr);
    // A window-size change goes to the evaluator thread: its handler then
    // runs before that thread's next read returns, so the size the console
    // reads before its next prompt is the new one. Taken here, the flag
    // could be set only after the console had read its size again. Ctrl-C
    // and Ctrl-Z go there too: their handlers must wake the line editor's
    // wait and a blocking native's on that thread.
    sigset_t for_evaluator;
    sigemptyset(&for_evaluator);
    sigaddset(&for_evaluator, SIGWINCH);
    sigaddset(&for_evaluator, SIGINT);
    sigaddset(&for_evaluator, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &for_evaluator, nullptr);
    pthread_join(thread, nullptr);
    terminal::flush();
    return start.status;
}

}  // namespace kov::boot
