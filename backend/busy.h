// Windows that keep answering while the program computes.
//
// One thread runs the evaluation and the windows, and a window hears the
// desktop only while a loop takes its events: a command that computes for
// a minute would leave every window unpainted, deaf to its close button
// and to Ctrl+C, and the window manager would call the program hung. So
// while windows are on a screen a tick comes due every kTickMs
// (runtime/interrupt.h); at the safepoint that takes it, `keep_alive`
// looks whether a loop has taken input lately, and when none has for
// kBusyAfter it keeps the windows alive itself:
//
//   - the presenter takes what the desktop sent and holds it for the next
//     pass of a loop, in order, answering the window manager meanwhile and
//     showing again what a window last painted where the desktop uncovered
//     it (no language code runs for that);
//   - Ctrl+C (the interrupt key) asks for an interrupt, which ends waits
//     too: the console's handler halts the evaluation as `halt` does;
//   - where language code may run (a safepoint, no loop's handler on the
//     stack, nothing holding the drawing, no code of the console's own half
//     way through a change) once the console is in place (its hooks set:
//     its launch builds the window in steps, each of which would show), at
//     most every kDrawEvery and never sooner than kDrawShare times the last
//     drawing's time after it: the console's pending output becomes a
//     redraw, the
//     windows' display passes paint what was marked, and the windows whose
//     close button was pressed are asked to close there, as a loop pass
//     would ask them (the console's close saves and ends the program).
//     Elsewhere a close request asks for an interrupt and waits, held, for
//     the next pass.
//
// Typed keys, clicks and the wheel are never handed out here: the program's
// actors run only inside its loops, as before.
#pragma once

namespace kov::gui {

constexpr int kTickMs = 50;
constexpr double kBusyAfter = 0.1;  // seconds without a loop taking input
constexpr double kDrawEvery = 0.1;  // seconds between the busy drawings, at least
constexpr double kDrawShare = 4;    // and at least this many times a drawing's own time

// The ticks start with the on-screen presenter (`gui::init`) and stop at
// the framework's end.
void start_busy_ticks();
void stop_busy_ticks();

// The tick handler (runtime/interrupt.h's TickHandler).
void keep_alive(bool may_run_code);

// A loop is about to take input, or has taken it: it answers the desktop
// itself.
void note_loop_pass();

// Open while a loop runs what it took (an actor, a timer, a display pass):
// the busy drawing waits, since that code may be the console's own, half
// way through a change.
struct LoopHandling {
    LoopHandling();
    ~LoopHandling();
    LoopHandling(const LoopHandling&) = delete;
    LoopHandling& operator=(const LoopHandling&) = delete;
};

// Whether a loop's handler runs and the loop took input lately: an
// interrupt that lands now would land in the handler's safe evaluation
// and only end the loop. Once the loop has taken nothing for kBusyAfter
// the handler is what computes, and the interrupt is for it.
bool handling_lately();

// Open while code runs that the busy drawing must not paint over half done
// (the console's printing).
struct DrawingHeld {
    DrawingHeld();
    ~DrawingHeld();
    DrawingHeld(const DrawingHeld&) = delete;
    DrawingHeld& operator=(const DrawingHeld&) = delete;
};

// A point where the busy drawing may run (the console's printing, just
// done): a tick that found the drawing held draws here. In a command that
// mostly prints, most ticks land in the printing.
void drawing_point();

// What the console tells the busy passes; until it sets them nothing runs
// there but the presenter's.
struct BusyHooks {
    bool (*console_code_runs)() = nullptr;  // its own code is on the stack: nothing may run
    void (*before_drawing)() = nullptr;     // may run language code
};
void set_busy_hooks(const BusyHooks& hooks);

}  // namespace kov::gui
