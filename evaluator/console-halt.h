// Ctrl-C taken at a safepoint: the throw `halt` makes, `halt-request` named
// `console`, from a native frame named `halt`, so that the console prints
// "(halted)" and a `catch` or `try/all` in user code stops it exactly as it
// stops `halt`. Both consoles' interrupt handlers (runtime/interrupt.h)
// make it; they take a request only inside the console's own catch, which
// every command runs in: before the command (the console still checking
// the input) or after it, the request waits.
#pragma once

namespace kov::console_halt {

// Whether a catch named `console` is on the frame stack (unnamed catches,
// such as the balance check's, do not count).
bool lands();

// The throw `halt` makes.
[[noreturn]] void throw_halt();

}  // namespace kov::console_halt
