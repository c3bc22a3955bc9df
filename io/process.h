// External processes: the workers of `call` and `browse`.
//
// A child is started by fork and exec. The process has two threads (the
// main one waits while the evaluator thread runs), so between the fork and
// the exec the child calls only async-signal-safe functions: everything it
// needs (the expanded words, the argument vectors, the program paths to
// try, the redirection paths) is prepared in the parent. The child opens
// and duplicates descriptors, puts SIGPIPE back to its default, empties
// its signal mask and execs; on any failure it ends with `_exit(255)`.
//
// Without /shell the command text is expanded by `wordexp` with
// WRDE_NOCMD: quotes, variables, "~" and globs expand; a command
// substitution or an unquoted | & ; < > ( ) { } or newline is refused, and
// no shell ever runs the text. A command that cannot be expanded or run
// gives 255 when waited for, a process id when not. With /shell the text
// goes to `$SHELL -c`.
//
// Standard input is the input file, the input pipe or /dev/null; standard
// output and error a file (appended, created 0666 before the umask), a pipe
// or /dev/null. Capturing output or feeding input makes the call wait.
//
// The collection loop keeps every parent end non-blocking and watches the
// child's exit through a pidfd; once the child has ended, each pipe is
// drained until it would block or ends and is closed, so a background
// grandchild holding a pipe never hangs `call`. The exit status is kept
// from whichever waitpid reaped the child; death by a signal answers -1. A
// child not waited for is remembered by its pid and reaped without
// blocking at the next start; waitpid(-1) is never used.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::process {

// Reads SHELL once ("/bin/sh" when unset or empty). Start-up.
void init();

// `call`: the command (string! or file!), the flags, and the /input,
// /output and /error values or null. Answers the exit code, -1 (a signal,
// or no child could be started) or, not waiting, the process id. Captured
// output is inserted at the head of each target; output beyond what a
// series holds raises internal `no-memory` once the child is reaped.
int32_t run(const Cell* command, bool wait, bool show, bool console, bool shell, Cell* input, Cell* output,
            Cell* error);

// `browse`: starts the desktop's opener with the URL or the file's local
// path as its one argument, without a shell and without waiting.
void browse(const Cell* target);

// For tests: the pids started and not yet reaped, and the most a capture
// takes (by default what a series holds; 0 sets that back).
int pending_children();
void set_capture_limit(int64_t bytes);

// Puts `run` and `browse` behind the natives.
void install();

}  // namespace kov::process
