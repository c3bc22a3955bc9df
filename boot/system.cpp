#include "boot/system.h"

#include <unistd.h>

#include <string>

#include "boot/source.h"
#include "boot/terminal.h"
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
    // The console engine takes the command line over later; until then a
    // script named first is run directly.
    if (argc < 2) return 0;
    return source::run_script(argv[1]);
}

int report_uncaught(const Throw& t) {
    // Whatever was printed before goes out before the report.
    terminal::flush();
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
