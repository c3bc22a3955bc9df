// The on-screen presenter: the framework's windows on a Linux desktop
// (X11 or Wayland), through the display library (sdl-library.h).
//
// Chosen at start: registered by the start-up code, it is the presenter
// when `appkit::headless()` says no, which asks it whether the display the
// environment names opens (`open_display`: the library's video starts on
// an X11 or Wayland display). It then owns the screens (the library's
// displays, display 0 the main one), the clipboard (the desktop's text
// clipboard) and the run loop's wait (the library's, until the next timer
// or deferred call is due).
//
// Windows. Every visible window of the framework has one window of the
// library (hidden ones have none; it is made at the next pass, so that a
// window shown and hidden again at once never shows): its title,
// resizable, borderless without a title bar, minimised, maximised (zoomed)
// and full screen as the framework's window is. Each pass the presenter is asked for input
// (`collect_input`), it first carries what the program changed (frame,
// title, state) to the library's windows, then what the desktop did to
// them back: a window manager may place or size a window otherwise than
// asked, and the framework takes the frame the window really got, so the
// window delegate hears windowDidMove:/windowDidResize: with it. The close
// button asks the window to close (windowShouldClose:); focus changes make
// it key or not.
//
// Painting. The display pass paints into the window's backing store as it
// does headless; the presenter uploads the rectangle it drew (below the
// framework's title bar rows, which the desktop draws itself) into the
// window's texture (canvas.h) and presents it.
//
// Menus. A window whose face gave the main menu its items has a menu strip
// of kStripHeight points above its content (its library window is that
// much taller; the content size is the framework's). A click on a strip
// item, or a context or pop-up menu (`menu_shown`), opens menus, each in a
// window of its own on the desktop: a pop-up menu window, kept above the
// others and out of the window manager's hands, transient for the window
// it opened from, so that it may reach past that window's edges. The
// presenter tracks them itself until an item is chosen (its action is sent
// as the framework sends it), Escape or a click elsewhere: a click, a
// press, drag and release, Up and Down (from the pop-up's chosen item),
// Return or Space, and typing the start of an item's label. Every other
// event that comes meanwhile is dropped, except what must not be lost (the
// end of the display, a close request), which waits for the menus to
// close.
//
// Busy. While the program computes and no loop takes input, the framework
// asks `keep_alive` now and then: the library's events are taken and held
// (pointer motion folded into its last), the library answers the window
// manager's pings meanwhile, a window the desktop uncovered is shown again
// from its texture, Ctrl+C is reported as the interrupt key, and the close
// button's requests are reported; the next pass puts what is held back in
// front of the library's queue.
//
// The end of the display (the X server stops, the compositor goes) is a
// close request to every window; a window that refuses is closed without
// asking at the next pass. No call reaches the library after it.
//
// The architecture chapter: docs/architecture/platform.md
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/presenter.h"
#include "platform/presenter-sdl/canvas.h"
#include "platform/presenter-sdl/geometry.h"
#include "platform/presenter-sdl/menu-drawing.h"
#include "platform/presenter-sdl/translate.h"

namespace kov::presenter_sdl {

class SdlPresenter final : public appkit::Presenter {
public:
    SdlPresenter() = default;
    ~SdlPresenter() override;
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    bool open_display() override;
    void attach() override;
    void detach() override;
    bool has_input() override { return attached_ && !lost_; }
    bool collect_input() override;
    void window_shown(appkit::Window* w) override;
    void window_hidden(appkit::Window* w) override;
    void window_displayed(appkit::Window* w, const objc::Rect& area) override;
    objc::Point pointer_location() override { return pointer_; }
    int pressed_buttons() override { return buttons_; }
    int menu_shown(appkit::Menu* menu, objc::Point at) override;
    // A panel is a window of the framework's own controls, run modally
    // (panels.h's run_panel), shown as any other window.
    appkit::PanelAnswer panel_shown(appkit::PanelKind kind, appkit::Window* panel) override;
    void keep_alive(bool take_closes, appkit::BusyInput* out) override;

    // The library's window of a framework window, nullptr for none.
    SDL_Window* library_window(appkit::Window* w);
    bool display_lost() const { return lost_ || dead_; }
    // The display's connection broke (Xlib's I/O error): no call reaches
    // the library from now on, and the next pass ends the display.
    void connection_broke();
    // Waits for the library's input until the deadline (the loop's clock).
    static bool wait_for_input(double deadline, void* self);

private:
    struct Shown {
        objc::Id window = 0;
        SDL_Window* sdl = nullptr;
        uint32_t sdl_id = 0;
        std::unique_ptr<Canvas> canvas;
        ClientRect client;         // where the library's window is, as last known
        ClientRect asked;          // where it was made
        double shown_at = 0;       // when (the loop's clock)
        bool placed = false;       // the window manager's first move came
        int shift_x = 0, shift_y = 0;  // how far its frame moved the window from where it was made
        objc::Rect applied{};      // the frame last matched with it
        double strip = 0;          // the menu strip's height, 0 for none
        std::vector<StripItem> strip_items;
        std::unique_ptr<appkit::Bitmap> strip_bitmap;
        int strip_open = -1;
        std::string title;
        int64_t level = 0;
        bool minimized = false, maximized = false, full_screen = false;
        bool key = false;  // the framework's key window at the last pass
        // Backing-store pixels drawn and not yet uploaded.
        objc::Rect pending{};
        bool everything = true;  // the whole picture is to be uploaded
        double ratio = 1;
    };
    struct Choice {
        objc::Id menu = 0;
        int index = -1;
    };

    Shown* by_window(objc::Id id);
    Shown* by_library(uint32_t sdl_id);
    Placement placement(const Shown& s, appkit::Window* w) const;
    void make_library_window(appkit::Window* w);
    void forget(size_t index);
    void refresh_screens();
    // Program -> display, then what the display reported -> framework.
    void sync_windows();
    void sync_window(Shown& s, appkit::Window* w);
    void apply_frame(Shown& s, appkit::Window* w);
    void report_frame(Shown& s, appkit::Window* w);
    bool button_held();
    void learn_frame_shift(Shown& s);
    void end_released_resizes();
    void update_strip(Shown& s, appkit::Window* w);
    void handle(const Input& in);
    void post(const Input& in);
    void window_event(const Input& in);
    void commit_text(const Input& in);
    void mark_text(const Input& in);
    void update_text_input_rect(appkit::Window* w);
    void update_cursor(Shown& s, appkit::Window* w, objc::Point base);
    // Uploads what waits and shows the window.
    void show_picture(Shown& s, appkit::Window* w);
    void lose_display();
    bool finish_loss();
    // The menus of a strip item or a context menu, tracked until they close.
    // x and y: where a context menu opens, on the desktop.
    Choice track_menus(Shown& s, appkit::Window* w, int bar_item, appkit::Menu* context, double x, double y);
    // Where menus opened from the window may go: its display's usable area.
    Bounds menu_bounds(const Shown& s) const;
    // Where the pointer is on the desktop (from the main display's top left).
    objc::Point pointer_on_desktop();
    void open_bar_menu(Shown& s, appkit::Window* w, double x);

    const Table* api_ = nullptr;
    bool tried_ = false, opened_ = false, attached_ = false, lost_ = false;
    bool dead_ = false;  // the connection broke: nothing reaches the library
    bool x11_ = false;
    std::vector<std::unique_ptr<Shown>> shown_;
    Translator translator_;
    objc::Point pointer_{0, 0};
    int buttons_ = 0;
    double screen_height_ = 900;
    int origin_x_ = 0, origin_y_ = 0;  // the main display's top left on the desktop
    std::vector<objc::Id> asked_to_close_;  // after the display ended
    SDL_Rect text_rect_{-1, -1, -1, -1};
    std::vector<SDL_Cursor*> cursors_;   // the system cursors made, by kind
    SDL_Cursor* shown_cursor_ = nullptr;
    struct ImageCursor {
        objc::Id cursor;
        SDL_Cursor* sdl;
    };
    std::vector<ImageCursor> image_cursors_;
    bool tracking_ = false;  // menus are open
    // The library window the held button was pressed on (0 none) and when:
    // a window that goes meanwhile stays until the release (at most a
    // second), or the library would never see the release and take the
    // next press for a drag.
    uint32_t pressed_on_ = 0;
    double pressed_at_ = 0;
    bool held_by_press(const Shown& s) const;
    // The library's events taken while the program computed, for the next
    // pass, in order. `told`: a close request already reported.
    struct Held {
        SDL_Event event;
        bool told = false;
    };
    std::vector<Held> held_;
    void hold(const SDL_Event& e, bool take_closes, appkit::BusyInput* out);
    // Puts the held events back in front of the library's queue.
    void requeue_held();
};

// Registers the presenter with the framework (start-up, once per process).
void register_presenter();

}  // namespace kov::presenter_sdl
