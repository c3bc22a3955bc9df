#include "boot/system.h"

#include <unistd.h>

#include <string>

#include "datatypes/error.h"
#include "runtime/error-catalog.h"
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
    std::string text;
    if (cell::type(&t.value) == TYPE_ERROR) {
        text = error::text(&t.value);
    } else {
        text = "*** ";
        text += catalog::category(t.error.category).name;
        text += " error: ";
        text += catalog::id_name(t.error);
    }
    text += "\n";
    ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    (void)written;
    return kExitUncaughtError;
}

}  // namespace kov::boot
