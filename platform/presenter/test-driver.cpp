/*
 * Plays the user for an application without a display: it makes input events, answers menus and
 * panels from queues filled beforehand, and captures windows as images. It registers itself both
 * as presenter and as run loop driver, so the loop calls idle() where it would otherwise wait, and
 * that runs a queued step or moves a simulated clock. Input methods mostly go through post(),
 * which only queues; the events take effect when pump() or a running event loop dispatches them.
 * The control helpers further down act on the widget directly instead, except click_scroller,
 * which queues a click.
 */
#include "platform/presenter/test-driver.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "platform/avf/capture.h"
#include "platform/bitmap/bitmap.h"

#include "platform/presenter/keys.h"

namespace kov::headless {

using namespace appkit;

TestDriver::TestDriver() {
    set_presenter(this);
    loop::attach_driver(this);
}

// The last menu and panel were retained when shown, so their references are given back here. The
// registrations are cleared only if they still name this object, so a driver created later stays
// attached.
TestDriver::~TestDriver() {
    avf::clear_fake_devices();
    objc::release(objc::resolve(last_panel_));
    objc::release(objc::resolve(last_menu_));
    if (presenter() == this) set_presenter(nullptr);
    if (loop::driver() == this) loop::attach_driver(nullptr);
}

bool TestDriver::idle(double deadline) {
    if (every_wait_) {
        if (idle_steps_.empty()) return false;
        // Taken off the queue before it runs, because a step may itself enter an event loop and
        // come back here; it must not find itself again.
        std::function<void()> step = std::move(idle_steps_.front());
        idle_steps_.pop_front();
        step();
        return true;
    }
    // The clock jumps to the wait's end: a due timer or the caller's limit.
    if (std::isinf(deadline)) {
        if (idle_steps_.empty()) return false;
        std::function<void()> step = std::move(idle_steps_.front());
        idle_steps_.pop_front();
        step();
        return true;
    }
    if (deadline > clock_) clock_ = deadline;
    return true;
}

// Takes p from the content's top left corner with y downwards and flips it for the event: in
// content 300 high, y 20 becomes 280. pointer_ gets the same point in screen coordinates. Without
// a window, neither the location nor pointer_ is set.
Event* TestDriver::post(int type, Window* w, Point p) {
    Application* app = Application::shared();
    Event* e = Event::create(type);
    if (w) {
        double content_h = w->content_rect().size.height;
        e->location = Point{p.x, content_h - p.y};
        e->window_number = w->id;
        pointer_ = Point{w->frame.origin.x + p.x, w->frame.origin.y + content_h - p.y};
    }
    if (app) app->post_event(e, false);
    // The queue holds it now; the caller fills in the rest before any pass.
    objc::release(e);
    return e;
}

static int down_type(int button) {
    return button == 0 ? LEFT_MOUSE_DOWN : button == 1 ? RIGHT_MOUSE_DOWN : OTHER_MOUSE_DOWN;
}
static int up_type(int button) { return button == 0 ? LEFT_MOUSE_UP : button == 1 ? RIGHT_MOUSE_UP : OTHER_MOUSE_UP; }

void TestDriver::mouse_down(Window* w, Point p, int button, int clicks, uint64_t flags) {
    Event* e = post(down_type(button), w, p);
    e->button_number = button;
    e->click_count = clicks;
    e->modifier_flags = flags;
    // Buttons 0 and 1 have bits of their own, and those from 2 up share the third: button 4 sets
    // the value 4, as button 2 does.
    buttons_ |= 1 << (button < 3 ? button : 2);
}

void TestDriver::mouse_up(Window* w, Point p, int button, int clicks, uint64_t flags) {
    Event* e = post(up_type(button), w, p);
    e->button_number = button;
    e->click_count = clicks;
    e->modifier_flags = flags;
    buttons_ &= ~(1 << (button < 3 ? button : 2));
}

void TestDriver::click(Window* w, Point p, uint64_t flags) {
    mouse_down(w, p, 0, 1, flags);
    mouse_up(w, p, 0, 1, flags);
}

void TestDriver::right_click(Window* w, Point p) {
    mouse_down(w, p, 1, 1, 0);
    mouse_up(w, p, 1, 1, 0);
}

void TestDriver::move(Window* w, Point p) { post(MOUSE_MOVED, w, p); }

void TestDriver::drag(Window* w, Point p, int button) {
    Event* e = post(button == 0 ? LEFT_MOUSE_DRAGGED : button == 1 ? RIGHT_MOUSE_DRAGGED : OTHER_MOUSE_DRAGGED, w, p);
    e->button_number = button;
    // Marks the button as held even if no mouse_down came before; a mouse_up is needed to clear
    // it.
    buttons_ |= 1 << (button < 3 ? button : 2);
}

void TestDriver::wheel(Window* w, Point p, double dx, double dy, bool precise) {
    Event* e = post(SCROLL_WHEEL, w, p);
    e->delta_x = dx;
    e->delta_y = dy;
    e->precise_deltas = precise;
}

void TestDriver::key(Window* w, int key_code, const std::string& characters, uint64_t flags) {
    key_down(w, key_code, characters, flags);
    key_up(w, key_code, characters, flags);
}

void TestDriver::key_up(Window* w, int key_code, const std::string& characters, uint64_t flags) {
    post_key(KEY_UP, w, key_code, characters, flags);
}

void TestDriver::key_down(Window* w, int key_code, const std::string& characters, uint64_t flags) {
    post_key(KEY_DOWN, w, key_code, characters, flags);
}

// Posted at point 0,0 like the key events, so with a window given it also moves pointer_ to the
// content's top left corner.
void TestDriver::flags_changed(Window* w, int key_code, uint64_t flags) {
    Event* e = post(FLAGS_CHANGED, w, Point{0, 0});
    e->key_code = key_code;
    e->modifier_flags = flags;
}

void TestDriver::post_app_event(int64_t data1) {
    Application* app = Application::shared();
    if (!app) return;
    Event* e = Event::create(APPLICATION_DEFINED);
    e->data1 = data1;
    app->post_event(e, false);
    objc::release(e);
}

int TestDriver::beeps() const { return beep_count(); }

void TestDriver::post_key(int type, Window* w, int key_code, const std::string& characters, uint64_t flags) {
    {
        Event* e = post(type, w, Point{0, 0});
        e->key_code = key_code;
        e->modifier_flags = flags;
        std::string fk = function_key_characters(key_code);
        // For arrows, Home and the like the private-use character replaces whatever the caller
        // passed, so callers may pass an empty string for them.
        e->characters = fk.empty() ? characters : fk;
        e->characters_ignoring_modifiers = e->characters;
        // With Control or Command held, a single capital is lowered in the ignoring-modifiers
        // string only: "C" stays in characters and gives "c" there.
        if (characters.size() == 1 && (flags & (kControlMask | kCommandMask))) {
            char c = characters[0];
            e->characters_ignoring_modifiers = std::string(1, char(c >= 'A' && c <= 'Z' ? c + 32 : c));
        }
    }
}

void TestDriver::type(Window* w, const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = uint8_t(utf8[i]);
        // The lead byte gives the length of the character, so C3h takes two bytes and E2h three.
        // The text is expected to be valid UTF-8, since continuation bytes aren't checked.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        std::string ch = utf8.substr(i, n);
        i += n;
        int code = n == 1 ? us_key_code(char(c)) : 0;
        if (c == '\n' || c == '\r') code = KC_RETURN;
        if (c == '\t') code = KC_TAB;
        // Characters outside the US layout are sent with key code 0 and rely on their text alone.
        key(w, code < 0 ? 0 : code, ch, n == 1 && us_needs_shift(char(c)) ? kShiftMask : 0);
    }
}

void TestDriver::click_close_button(Window* w) {
    if (w && (w->style_mask & STYLE_CLOSABLE)) w->perform_close();
}

void TestDriver::user_move(Window* w, Point top_left) {
    if (!w) return;
    Rect f = w->frame;
    Screen* s = main_screen();
    double h = s ? s->frame.size.height : 0;
    // Screen coordinates grow upwards and the frame's origin is its bottom edge: on a screen 1000
    // high, a frame 300 high with its top at 50 gets y 650.
    w->set_frame(Rect{{top_left.x, h - top_left.y - f.size.height}, f.size}, true);
}

void TestDriver::user_resize(Window* w, appkit::Size content) {
    if (w) w->set_content_size(content);
}

void TestDriver::user_drag_resize(Window* w, const std::vector<appkit::Size>& steps) {
    if (!w) return;
    // A resize step may run program code that closes the window; the reference keeps w valid for
    // the checks of closed that follow.
    objc::Retained keep(w);
    for (const appkit::Size& content : steps) {
        if (w->closed) return;
        Rect f = Window::frame_for_content(Rect{w->frame.origin, content}, w->style_mask);
        // With the top edge at 700, a new height of 250 puts the origin at 450.
        f.origin.y = w->frame.max_y() - f.size.height;  // the top edge stays, as a drag of the corner keeps it
        w->live_resize_step(f);
    }
    if (!w->closed) w->end_live_resize();
}

// Dispatches without waiting until the queue is empty and returns the number of events sent.
// Events posted by the handlers are dispatched too, so a handler that posts a new one each time
// keeps this from returning.
int TestDriver::pump() {
    Application* app = Application::shared();
    if (!app) return 0;
    int n = 0;
    for (;;) {
        // A pool per event frees temporary objects before the next is fetched. After the drain, e
        // is only compared with null, as the event itself may be gone.
        Object* pool = objc::push_pool();
        Event* e = app->next_event(kAnyEventMask, loop::kNoWait, true);
        if (e) {
            objc::send(app, sels().send_event, static_cast<Object*>(e));
            n++;
        }
        objc::drain_pool(pool);
        if (!e) break;
    }
    return n;
}

// Null when there is no window, when the first responder isn't a view, or when its context is of
// another type; the composition methods then do nothing.
static InputContext* input_context_of(Window* w) {
    auto* v = w ? dynamic_cast<View*>(w->first_responder_object()) : nullptr;
    return v ? dynamic_cast<InputContext*>(v->context()) : nullptr;
}

void TestDriver::compose(Window* w, const std::string& utf8, Range selected) {
    if (InputContext* c = input_context_of(w)) c->set_marked_text(utf8, selected);
}

void TestDriver::commit_composition(Window* w, const std::string& utf8) {
    if (InputContext* c = input_context_of(w)) c->commit(utf8);
}

void TestDriver::cancel_composition(Window* w) {
    if (InputContext* c = input_context_of(w)) c->cancel_composition();
}

bool TestDriver::has_marked_text(Window* w) {
    Responder* r = w ? w->first_responder_object() : nullptr;
    return r && objc::send(r, objc::sel("hasMarkedText")).truth();
}

Cell* TestDriver::capture_image(Window* w, Cell* result) {
    bitmap::ImageRef shot = w ? w->capture()->snapshot() : nullptr;
    if (!shot) return cell::make(result, TYPE_NONE);
    return image::init_image(result, image_backend::node_from_cgimage(shot));
}

bool TestDriver::capture_png(Window* w, const std::string& path) {
    bitmap::ImageRef shot = w ? w->capture()->snapshot() : nullptr;
    std::vector<uint8_t> bytes;
    if (!shot || !bitmap::encode(*shot, bitmap::FORMAT_PNG, &bytes)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing before the test brings out write errors that would otherwise surface only in the
    // destructor; a file that couldn't be opened gives false here as well.
    return bool(out.flush());
}

Menu* TestDriver::last_menu() const { return objc::resolve_as<Menu>(last_menu_); }

Window* TestDriver::key_window() const {
    Application* app = Application::shared();
    return app ? objc::resolve_as<Window>(app->key_window) : nullptr;
}

// Answers with the next queued choice, or -1 when none is queued.
int TestDriver::menu_shown(Menu* m, Point) {
    menus_shown_++;
    // Retained before the old one is released, so that the same menu shown twice in a row survives
    // the exchange.
    objc::retain(m);
    objc::release(objc::resolve(last_menu_));
    last_menu_ = objc::id_of(m);
    if (menu_choices_.empty()) return -1;
    int choice = menu_choices_.front();
    menu_choices_.pop_front();
    return choice;
}

void TestDriver::add_camera(const std::string& name, int width, int height, uint32_t rgb) {
    bitmap::Image picture;
    picture.width = width;
    picture.height = height;
    // The top byte is forced to FFh and the caller's is masked off, so 12FF8800h and FF8800h give
    // the same picture.
    picture.words.assign(size_t(width) * size_t(height), 0xFF000000u | (rgb & 0xFFFFFF));
    std::vector<uint8_t> jpeg;
    bitmap::encode(picture, bitmap::FORMAT_JPEG, &jpeg);
    avf::add_fake_device(name, std::move(jpeg));
}

Window* TestDriver::last_panel() const { return objc::resolve_as<Window>(last_panel_); }

// Keeps the panel for last_panel() as menu_shown keeps its menu, and returns a default answer when
// none is queued.
PanelAnswer TestDriver::panel_shown(PanelKind, Window* panel) {
    panels_shown_++;
    objc::retain(panel);
    objc::release(objc::resolve(last_panel_));
    last_panel_ = objc::id_of(panel);
    if (panel_answers_.empty()) return PanelAnswer{};
    PanelAnswer a = panel_answers_.front();
    panel_answers_.pop_front();
    // The file type is chosen before the answer is returned, so the popup's action has already run
    // when the save panel receives it.
    if (auto* save = dynamic_cast<appkit::SavePanel*>(panel); save && a.filter >= 0)
        choose_item(objc::resolve_as<appkit::PopUpButton>(save->accessory), a.filter);
    return a;
}

void TestDriver::choose_item(appkit::PopUpButton* p, int64_t index) {
    if (!p || !p->enabled) return;
    // Selected before the action is sent, so that its receiver reads the new item.
    p->select_item(index);
    p->send_action();
}

void TestDriver::choose_row(appkit::TableView* t, int64_t row) {
    // Row -1 is let through as well: a table of 3 rows accepts -1 to 2 and ignores the rest.
    if (t && t->enabled && row >= -1 && row < t->rows) t->select_row(row);
}

void TestDriver::choose_date(appkit::DatePicker* p, double seconds) {
    if (!p || !p->enabled) return;
    p->date = seconds;
    p->send_action();
}

// Finds the part by probing part_at at half-point offsets along the middle of the scroller, then
// clicks halfway between the first and last hit: hits from 20.5 to 39.5 give 30. A part that isn't
// hit anywhere gets no click.
void TestDriver::click_scroller(appkit::Scroller* sc, int part) {
    Window* w = sc ? sc->window_object() : nullptr;
    if (!w) return;
    double length = sc->vertical ? sc->bounds.size.height : sc->bounds.size.width;
    double across = (sc->vertical ? sc->bounds.size.width : sc->bounds.size.height) / 2;
    // The run of points along the scroller that hit the part.
    double first = -1, last = -1;
    for (double along = 0.5; along < length; along += 1) {
        // Along counts from the top of a vertical scroller, so it is turned round when the view
        // isn't flipped.
        Point p = sc->vertical ? Point{across, sc->flipped() ? along : length - along} : Point{along, across};
        if (sc->part_at(p) != part) continue;
        if (first < 0) first = along;
        last = along;
    }
    if (first < 0) return;
    double mid = (first + last) / 2;
    Point local = sc->vertical ? Point{across, sc->flipped() ? mid : length - mid} : Point{mid, across};
    Point base = sc->convert_to_window(local);
    // Window coordinates count upwards, while click() expects y from the top of the content.
    click(w, Point{base.x, w->content_rect().size.height - base.y});
}

void TestDriver::drag_knob(appkit::Scroller* sc, double value) {
    if (!sc || !sc->enabled) return;
    // Set before the action is sent, so that the receiver can tell a knob drag from a click on
    // another part.
    sc->hit_part = appkit::PART_KNOB;
    // Values are held to 0 to 1, so 1.7 becomes 1. NaN and infinities become 0, because clamp
    // would let NaN through.
    sc->value = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    sc->send_action();
}

void TestDriver::choose_tab(appkit::TabView* t, int64_t index) {
    if (t) t->select_item(index);
}

}  // namespace kov::headless
