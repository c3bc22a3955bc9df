// The process-wide record of the runtime: what the process received at entry
// and how it ends.
#pragma once

#include "runtime/throw.h"

namespace kov::boot {

struct SystemRecord {
    int argc;
    char** argv;
    char** envp;
};

constexpr int kExitUncaughtError = -2 & 0xFF;  // 254: a language error nothing caught

void record_process(int argc, char** argv, char** envp);
const SystemRecord& system_record();

// The hand-over: calls `system/console/launch`, which reads the command
// line, runs a script and/or the console. Answers 0 when it returns.
int hand_over();

// The outermost catch point: a language error nothing caught is reported and
// ends the process with status -2; any other throw is "no CATCH for THROW".
int report_uncaught(const Throw& t);

}  // namespace kov::boot
