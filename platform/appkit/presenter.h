// What the framework asks of whoever shows it: the presenter. It learns
// when windows are shown and hidden and when a display pass has drawn
// them, answers where the pointer is and which buttons are down, and
// answers the choices a user makes in a shown menu or panel.
//
// The default presenter is headless: nothing is shown, the pointer rests at
// 0,0, menus and panels are cancelled. The test driver (platform/presenter)
// answers from queues a test fills; an on-screen presenter shows the same
// windows on a desktop.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/appkit.h"

namespace kov::appkit {

class Window;
class Menu;

enum class PanelKind { OPEN, SAVE, FONT, COLOR };

// What the user did with a panel. `ok` false is Cancel (a font or colour
// panel closed without a choice).
struct PanelAnswer {
    bool ok = false;
    std::vector<std::string> paths;  // open and save panels
    int filter = -1;                 // file panels: the filter item picked first, -1 none
    std::string font_name;           // font panel: family, size, traits (1 italic, 2 bold)
    double font_size = 0;
    uint32_t font_traits = 0;
    uint32_t color = 0;  // colour panel: red in the low byte, opacity in the high byte (255 opaque)
};

// What a person did while the program computed that cannot wait for the
// next pass of its loop (`Presenter::keep_alive`).
struct BusyInput {
    bool interrupt = false;     // the interrupt key (Ctrl+C) was pressed, or the display is going
    std::vector<Id> close;      // windows whose close button was pressed, each told once
};

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void window_shown(Window*) {}
    virtual void window_hidden(Window*) {}
    // A display pass drew `area` of the window's backing store (pixels,
    // top-left origin, title bar rows included).
    virtual void window_displayed(Window*, const Rect& /*area*/) {}
    virtual Point pointer_location() { return Point{0, 0}; }  // screen coordinates
    virtual int pressed_buttons() { return 0; }              // bit 0 left, 1 right, 2 middle
    // A context or pop-up menu is shown at a screen point: answers the index
    // of the item the user picked, or -1.
    virtual int menu_shown(Menu*, Point) { return -1; }
    // A panel is shown; answers what the user did with it.
    virtual PanelAnswer panel_shown(PanelKind, Window* /*panel*/) { return PanelAnswer{}; }
    // A wait with nothing that could end it: answer true when this
    // presenter has input of its own coming (an on-screen presenter does).
    virtual bool has_input() { return false; }
    // Moves the input that came since the last call into the application's
    // queue without waiting (the application asks whenever its queue is
    // empty); answers whether anything was queued or done.
    virtual bool collect_input() { return false; }
    // An on-screen presenter: whether the display the environment names
    // opens. Asked by `headless()`, before the framework starts.
    virtual bool open_display() { return true; }
    // Put in place by the framework's start when runs are not headless
    // (screens, clipboard and the run loop's wait are the presenter's from
    // then on), and taken off at its shutdown.
    virtual void attach() {}
    virtual void detach() {}
    // The program has computed for a while without taking input: answer
    // the desktop meanwhile (the window manager's questions, windows it
    // uncovered shown again from what was last painted) and keep what the
    // user did for the next pass, in order, but for the interrupt key,
    // taken here. Close requests are told in `out`; with `take_closes`
    // they are taken too (the caller closes the windows), else kept.
    virtual void keep_alive(bool /*take_closes*/, BusyInput* /*out*/) {}
    // A view's frame or a control's string value was set: told so that a
    // test can follow the order in which the backend edits its widgets.
    virtual void called(const char* /*selector*/, Id /*target*/) {}
};

// The presenter in use; the headless one by default. The caller keeps
// ownership of what it installs; nullptr restores the default.
Presenter* presenter();
void set_presenter(Presenter* p);
// Whether runs are headless: unless an on-screen presenter is registered,
// the environment names a display and that display opens; KOV_HEADLESS=1
// forces it even then.
bool headless();
// Registers the on-screen presenter (not installed: `init` installs it when
// `headless()` says no). nullptr unregisters.
void set_onscreen_presenter(Presenter* p);

}  // namespace kov::appkit
