// The test driver: a presenter and a clock for C++ tests.
//
// Attaching it (constructing one after appkit::init) puts the run loop on a
// virtual clock that only the driver moves, and the loop calls the driver
// wherever it would wait: the driver then lets the clock jump to the next
// due timer or to the wait's limit, and ends a wait for ever with nothing
// to come (no timer) empty-handed instead of blocking.
//
// From there a test injects input at window points (content coordinates,
// origin at the content's top left, y down, as the language layer counts),
// pumps the application's queue, answers menus and panels from queues it
// fills, and reads what the widgets hold. Destroying the driver detaches it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/run-loop.h"
#include "runtime/cell.h"

namespace kov::headless {

using appkit::Point;
using appkit::Window;

class TestDriver : public appkit::Presenter, public appkit::loop::Driver {
public:
    TestDriver();
    ~TestDriver() override;

    // Clock.
    double now() override { return clock_; }
    // Where a wait for ever would block, the first queued step runs (it
    // injects input) and the wait goes on; with none left the wait ends
    // empty-handed. Steps queued here run one per such wait, in order.
    bool idle(double deadline) override;
    void advance(double seconds) { clock_ += seconds; }
    void when_idle(std::function<void()> step) { idle_steps_.push_back(std::move(step)); }
    // Drops the steps not run yet; answers how many there were.
    size_t drop_idle_steps() {
        size_t n = idle_steps_.size();
        idle_steps_.clear();
        return n;
    }
    // For a program whose timers never let a wait be for ever (a console
    // that blinks its caret): every wait runs the next queued step, the
    // clock moves only when a step advances it, and once the steps are
    // done every wait ends empty-handed.
    void step_at_every_wait(bool on) { every_wait_ = on; }

    // Input, posted to the application's queue.
    void mouse_down(Window* w, Point p, int button = 0, int clicks = 1, uint64_t flags = 0);
    void mouse_up(Window* w, Point p, int button = 0, int clicks = 1, uint64_t flags = 0);
    void click(Window* w, Point p, uint64_t flags = 0);  // down and up, left button
    void right_click(Window* w, Point p);
    void move(Window* w, Point p);
    // A drag holds the button for the presenter's pressed-button answer
    // until a mouse up of that button.
    void drag(Window* w, Point p, int button = 0);
    // A precise wheel (a trackpad's) reports deltas ten times finer.
    void wheel(Window* w, Point p, double dx, double dy, bool precise = false);
    // A key down and up as a keyboard gives them.
    void key(Window* w, int key_code, const std::string& characters, uint64_t flags = 0);
    // One half of a key stroke, and a modifier key's change (the flags are
    // the modifiers held after it).
    void key_down(Window* w, int key_code, const std::string& characters, uint64_t flags = 0);
    void key_up(Window* w, int key_code, const std::string& characters, uint64_t flags = 0);
    void flags_changed(Window* w, int key_code, uint64_t flags);
    // The pointer at a screen point and the buttons held (bit 0 left, 1
    // right, 2 middle), as the presenter answers them, without an event.
    void set_pointer(Point screen) { pointer_ = screen; }
    void set_buttons(int buttons) { buttons_ = buttons; }
    // An application-defined event (a wake-up, or data1 0x3021 to quit).
    void post_app_event(int64_t data1);
    // The beeps sounded so far.
    int beeps() const;
    // One key per character: ASCII by its US key code (Shift where the
    // layout needs it), other characters with key code 0.
    void type(Window* w, const std::string& utf8);
    // Choices a user makes in a widget: an item of a pop-up (its index in
    // the pop-up's menu), a row of a table, a tab of a tab view. A disabled
    // control ignores them, like its clicks.
    void choose_item(appkit::PopUpButton* p, int64_t index);
    void choose_row(appkit::TableView* t, int64_t row);
    void choose_tab(appkit::TabView* t, int64_t index);
    // A day picked in a date picker (seconds from 2001-01-01 UTC).
    void choose_date(appkit::DatePicker* p, double seconds);
    // A click in the middle of a part of a scroller (decrement page, knob,
    // increment page), where it shows in its window; nothing when the part
    // is not there.
    void click_scroller(appkit::Scroller* sc, int part);
    // The knob dragged to a value (0.0-1.0): the scroller sends its action
    // with the knob hit, as it does while the knob moves.
    void drag_knob(appkit::Scroller* sc, double value);
    // User actions on the window frame.
    void click_close_button(Window* w);
    void user_move(Window* w, Point top_left_on_screen);
    // A resize the desktop makes at once (one step), and one the user drags
    // through content sizes, released at the last.
    void user_resize(Window* w, appkit::Size content);
    void user_drag_resize(Window* w, const std::vector<appkit::Size>& steps);

    // Runs the loop without waiting until the queue is empty, dispatching
    // each event through the application's sendEvent:.
    int pump();

    // Answers.
    void queue_menu_choice(int index) { menu_choices_.push_back(index); }
    void queue_panel_answer(const appkit::PanelAnswer& a) { panel_answers_.push_back(a); }
    // The last menu shown, kept (as the last panel) until the next one or
    // the driver's end, so that a test reads what was offered.
    appkit::Menu* last_menu() const;
    // The last panel shown, kept until the next one or the driver's end,
    // so that a test reads what the backend set on it.
    appkit::Window* last_panel() const;
    int menus_shown() const { return menus_shown_; }
    int panels_shown() const { return panels_shown_; }

    // Input method composition for the key view of the window (its first
    // responder), through that view's input context: the composing text as
    // marked text with the selection inside it, then a commit of the final
    // text or a cancel. Nothing happens without a first responder view.
    void compose(Window* w, const std::string& utf8, appkit::Range selected);
    void commit_composition(Window* w, const std::string& utf8);
    void cancel_composition(Window* w);
    // The first responder's answer to hasMarkedText.
    bool has_marked_text(Window* w);

    // A fake capture device whose every frame is a JPEG picture of one
    // colour (0xRRGGBB) at the size; the driver's end removes them all.
    void add_camera(const std::string& name, int width, int height, uint32_t rgb);

    // Displays: the list replaces the screens (an empty list leaves none).
    void set_screens(const std::vector<appkit::ScreenSpec>& specs) { appkit::set_screens(specs, true); }

    // Reading.
    Window* key_window() const;
    // The whole window (title bar and content) as drawn now.
    std::unique_ptr<appkit::Bitmap> capture(Window* w) { return w->capture(); }
    // The same as a new image! value in `result` (none for no window).
    Cell* capture_image(Window* w, Cell* result);
    // The same written as a PNG file; false when it cannot be encoded or
    // written.
    bool capture_png(Window* w, const std::string& path);

    // Presenter.
    void window_shown(Window*) override { shown_++; }
    int menu_shown(appkit::Menu* m, Point) override;
    // A panel answers from the queue, cancel when it is empty. An answer's
    // filter item is first chosen in the panel's accessory pop-up.
    appkit::PanelAnswer panel_shown(appkit::PanelKind, Window* panel) override;
    Point pointer_location() override { return pointer_; }
    void called(const char* selector, objc::Id target) override { calls_.push_back({selector, target}); }
    // The frames and string values set since the last clear, in order.
    struct Call {
        std::string selector;
        objc::Id target;
    };
    const std::vector<Call>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }
    int pressed_buttons() override { return buttons_; }

private:
    appkit::Event* post(int type, Window* w, Point p);
    void post_key(int type, Window* w, int key_code, const std::string& characters, uint64_t flags);
    double clock_ = 0;
    bool every_wait_ = false;
    Point pointer_{0, 0};
    int buttons_ = 0;
    int shown_ = 0;
    int menus_shown_ = 0;
    int panels_shown_ = 0;
    appkit::Id last_menu_ = 0;   // retained
    appkit::Id last_panel_ = 0;  // retained
    std::deque<int> menu_choices_;
    std::deque<std::function<void()>> idle_steps_;
    std::deque<appkit::PanelAnswer> panel_answers_;
    std::vector<Call> calls_;
};

}  // namespace kov::headless
