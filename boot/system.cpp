#include "boot/system.h"

#include <unistd.h>

#include <string>

#include "runtime/fatal.h"

namespace kov::boot {

namespace {
SystemRecord g_record;
}

void record_process(int argc, char** argv, char** envp) { g_record = {argc, argv, envp}; }

const SystemRecord& system_record() { return g_record; }

int run(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}

int report_uncaught(const Throw& t) {
    if (t.code != THROW_ERROR) sys::runtime_error(sys::RT_NO_CATCH, KOV_HERE);
    int category = int(t.error.category);
    std::string text = "*** ";
    text += kErrorCategoryNames[category];
    text += " error: ";
    text += kErrorIdNames[category][t.error.index];
    text += "\n";
    ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    (void)written;
    return kExitUncaughtError;
}

}  // namespace kov::boot
