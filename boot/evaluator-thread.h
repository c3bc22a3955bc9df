// The evaluator thread: where the runtime and all language code run.
//
// Language recursion is limited by the 12,000-frame stack, and every level
// of it also takes native stack. The evaluator therefore runs on a thread
// of its own with a large stack (reserved, committed only as it is used)
// and its own alternate signal stack, so that the frame limit and the
// native-depth guard are always reached before the native stack runs out.
// The main thread only waits for it. Its entry is the outermost catch
// point: an error nothing caught is reported there and ends the process
// with status 254 (-2); any other throw is the fatal "no CATCH for THROW".
#pragma once

#include <cstddef>

namespace kov::boot {

constexpr size_t kEvaluatorStackBytes = size_t(512) * 1024 * 1024;

// Brings the runtime up, runs the command line and answers the status.
int run_process(int argc, char** argv);

// Runs run_process on the evaluator thread and waits for it.
int run_on_evaluator_thread(int argc, char** argv);

}  // namespace kov::boot
