#include "backend/busy.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "backend/gui.h"
#include "platform/appkit/application.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/views.h"
#include "runtime/interrupt.h"

namespace kov::gui {

namespace {

using appkit::Application;
using appkit::Window;

// Seconds of a monotonic clock: the loop's own clock may be a test
// driver's, which stands still while the program computes.
double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double g_loop_seen = 0;  // when a loop last took input
double g_next_drawing = 0;  // when the busy drawing may run again
int g_handling = 0;      // LoopHandling scopes open
int g_held = 0;          // DrawingHeld scopes open
BusyHooks g_hooks;

}  // namespace

void start_busy_ticks() { interrupt::start_ticks(kTickMs, keep_alive); }
void stop_busy_ticks() { interrupt::stop_ticks(); }

void note_loop_pass() { g_loop_seen = seconds_now(); }

LoopHandling::LoopHandling() { g_handling++; }
LoopHandling::~LoopHandling() { g_handling--; }
bool handling_lately() { return g_handling > 0 && seconds_now() - g_loop_seen < kBusyAfter; }

DrawingHeld::DrawingHeld() { g_held++; }
DrawingHeld::~DrawingHeld() { g_held--; }

void set_busy_hooks(const BusyHooks& hooks) { g_hooks = hooks; }

namespace {

bool g_draw_wanted = false;  // a tick found the drawing held

bool may_draw_here(bool may_run_code) {
    return may_run_code && g_hooks.console_code_runs && g_hooks.before_drawing && g_handling == 0 && g_held == 0 &&
           !g_hooks.console_code_runs();
}

void draw_windows(Application* app, double now) {
    g_draw_wanted = false;
    // A halt asked for lands first: nothing is drawn over it.
    if (interrupt::pending() || now < g_next_drawing) return;
    g_hooks.before_drawing();
    std::vector<objc::Id> open = app->windows;
    for (objc::Id id : open)
        if (auto* w = objc::resolve_as<Window>(id)) w->display_pass();
    // The command computes at least four times as long as it was drawn.
    double end = seconds_now();
    g_next_drawing = end + std::max(kDrawEvery, kDrawShare * (end - now));
}

}  // namespace

void keep_alive(bool may_run_code) {
    const State& s = state();
    Application* app = Application::shared();
    if (!s.initialised || s.headless || !app || app->windows.empty()) return;
    double now = seconds_now();
    if (now - g_loop_seen < kBusyAfter) return;
    bool may_draw = may_draw_here(may_run_code);
    appkit::BusyInput asked;
    appkit::presenter()->keep_alive(may_draw, &asked);
    if (asked.interrupt) interrupt::request(true);
    for (objc::Id id : asked.close) {
        if (!may_draw) {
            // The close waits for the loop the halt leads back to.
            interrupt::request(true);
            continue;
        }
        if (auto* w = objc::resolve_as<Window>(id); w && !w->closed) w->perform_close();
    }
    if (may_draw) draw_windows(app, now);
    else if (may_run_code) g_draw_wanted = true;
}

void drawing_point() {
    if (!g_draw_wanted) return;
    Application* app = Application::shared();
    if (!app || !may_draw_here(true)) return;
    draw_windows(app, seconds_now());
}

}  // namespace kov::gui
