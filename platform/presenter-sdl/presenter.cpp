#include "platform/presenter-sdl/presenter.h"

#include <errno.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "io/clipboard.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/run-loop.h"
#include "platform/appkit/views.h"
#include "platform/presenter-sdl/keymap.h"
#include "platform/presenter-sdl/x11-connection.h"

namespace kov::presenter_sdl {

using appkit::Application;
using appkit::Event;
using appkit::Menu;
using appkit::Window;
using objc::Id;
using objc::Point;
using objc::Rect;

namespace {

// Events translated at most per batch: the queue never holds more.
constexpr int kBatch = 256;
// A release this soon after a menu opened (the press that opened it
// ending) chooses nothing.
constexpr double kMenuReleaseGrace = 0.3;

SdlPresenter* g_active = nullptr;  // the attached presenter

void display_broke() {
    if (g_active) g_active->connection_broke();
}

bool usable() { return g_active && !g_active->display_lost(); }

bool clipboard_read(std::string* text) {
    const Table* api = sdl();
    if (!api || !usable()) return false;
    char* got = api->SDL_GetClipboardText();
    if (!got) return false;
    *text = got;
    api->SDL_free(got);
    return true;
}

bool clipboard_write(const std::string& text) {
    const Table* api = sdl();
    if (!api || !usable()) return false;
    return api->SDL_SetClipboardText(text.c_str()) == 0;
}

Rect unite(const Rect& a, const Rect& b) {
    if (!(a.size.width > 0) || !(a.size.height > 0)) return b;
    if (!(b.size.width > 0) || !(b.size.height > 0)) return a;
    double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    double x1 = std::max(a.max_x(), b.max_x()), y1 = std::max(a.max_y(), b.max_y());
    return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

bool empty(const Rect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }

// Whether the menu (or a menu below it) sends an item to the target.
bool targets(Menu* m, Id target, int depth = 0) {
    if (!m || depth > 16) return false;
    for (appkit::MenuItem* item : m->items) {
        if (item->target == target && item->action) return true;
        if (targets(objc::resolve_as<Menu>(item->submenu), target, depth + 1)) return true;
    }
    return false;
}

// A window shows a menu strip when its face gave the main menu items.
bool has_menu_bar(Window* w) {
    Application* app = Application::shared();
    Menu* main = app ? objc::resolve_as<Menu>(app->main_menu) : nullptr;
    if (!main || !w) return false;
    for (size_t i = 1; i < main->items.size(); ++i)
        if (targets(objc::resolve_as<Menu>(main->items[i]->submenu), w->id)) return true;
    return false;
}

// The deepest view under a point of the window's base coordinates, by
// frames alone (no program code runs for it).
appkit::View* view_at(appkit::View* v, Point in_superview) {
    if (!v || v->hidden || !v->frame.contains(in_superview)) return nullptr;
    Point local = v->convert_from_superview(in_superview);
    for (auto it = v->subviews.rbegin(); it != v->subviews.rend(); ++it)
        if (appkit::View* hit = view_at(*it, local)) return hit;
    return v;
}

SDL_SystemCursor system_cursor(const std::string& name) {
    if (name == "IBeam") return SDL_SYSTEM_CURSOR_IBEAM;
    if (name == "pointingHand") return SDL_SYSTEM_CURSOR_HAND;
    if (name == "crosshair") return SDL_SYSTEM_CURSOR_CROSSHAIR;
    if (name == "resizeLeftRight") return SDL_SYSTEM_CURSOR_SIZEWE;
    if (name == "resizeUpDown") return SDL_SYSTEM_CURSOR_SIZENS;
    return SDL_SYSTEM_CURSOR_ARROW;
}

std::string program_name() {
    const char* n = program_invocation_short_name;
    return n && *n ? n : "kov";
}

// More is dropped (pointer motion and the wheel first): a program that
// computes for an hour must not hold every motion of that hour.
constexpr size_t kHeldEvents = 4096;

bool interrupt_key(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN || e.key.keysym.sym != SDLK_c) return false;
    uint16_t mod = e.key.keysym.mod;
    return (mod & KMOD_CTRL) && !(mod & (KMOD_SHIFT | KMOD_ALT | KMOD_GUI));
}

void free_event_text(const Table* api, SDL_Event& e) {
    if (e.type == SDL_TEXTEDITING_EXT && e.editExt.text) api->SDL_free(e.editExt.text);
    if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file) api->SDL_free(e.drop.file);
}

}  // namespace

SdlPresenter::~SdlPresenter() {
    if (g_active == this) g_active = nullptr;
}

void SdlPresenter::connection_broke() {
    // The next pass asks the windows to close. No event is pushed to end a
    // wait that runs: the library would wake it through a second
    // connection of its own, whose loss Xlib ends the process for. The
    // wait ends at its limit.
    dead_ = true;
}

// ---- the display ----

bool SdlPresenter::open_display() {
    if (tried_) return opened_;
    tried_ = true;
    api_ = sdl();
    if (!api_) return false;
    // The program's own signals stay its own; the last window closing is
    // the framework's business; compositions may be longer than an event.
    api_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    api_->SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    api_->SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    api_->SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    api_->SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    api_->SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    api_->SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The windows are painted by the processor; the software renderer
    // shows them without starting a graphics driver (and its threads),
    // unless the user names another renderer.
    if (!std::getenv("SDL_RENDER_DRIVER")) api_->SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The software renderer draws into the window's own framebuffer: a
    // framebuffer of the graphics driver's would start that driver (and a
    // thread per processor) for nothing.
    if (!std::getenv("SDL_FRAMEBUFFER_ACCELERATION")) api_->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (api_->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // The environment names a display that does not open: the run goes
        // on without it, and says why.
        std::fprintf(stderr, "*** Display: %s; windows are not shown\n", api_->SDL_GetError());
        return false;
    }
    const char* driver = api_->SDL_GetCurrentVideoDriver();
    bool desktop = driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    if (!desktop) {
        // A console's framebuffer or a dummy driver shows no desktop.
        api_->SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    x11_ = std::strcmp(driver, "x11") == 0;
    if (x11_) watch_x11_errors(display_broke);
    opened_ = true;
    return true;
}

void SdlPresenter::attach() {
    if (!opened_ || dead_) return;
    attached_ = true;
    lost_ = false;
    g_active = this;
    refresh_screens();
    clipboard::set_backend(clipboard::Backend{clipboard_read, clipboard_write});
    appkit::loop::set_input_wait(&SdlPresenter::wait_for_input, this);
    api_->SDL_StartTextInput();
    int x = 0, y = 0;
    api_->SDL_GetGlobalMouseState(&x, &y);
    pointer_ = screen_point(x - origin_x_, y - origin_y_, screen_height_);
}

void SdlPresenter::detach() {
    while (!shown_.empty()) forget(shown_.size() - 1);
    for (Held& h : held_) free_event_text(api_, h.event);
    held_.clear();
    if (!lost_ && !dead_) {
        for (SDL_Cursor* c : cursors_)
            if (c) api_->SDL_FreeCursor(c);
        for (ImageCursor& c : image_cursors_) api_->SDL_FreeCursor(c.sdl);
    }
    cursors_.clear();
    image_cursors_.clear();
    shown_cursor_ = nullptr;
    forget_menu_font();
    if (attached_) clipboard::use_store();
    appkit::loop::set_input_wait(nullptr, nullptr);
    attached_ = false;
    if (g_active == this) g_active = nullptr;
}

void SdlPresenter::refresh_screens() {
    int n = api_->SDL_GetNumVideoDisplays();
    if (n < 1) return;
    SDL_Rect main{};
    if (api_->SDL_GetDisplayBounds(0, &main) != 0 || main.w < 1 || main.h < 1) return;
    origin_x_ = main.x;
    origin_y_ = main.y;
    screen_height_ = main.h;
    // Frames from the main display's top left, then flipped: the
    // framework's origin is the main screen's bottom left.
    auto flipped = [&](const SDL_Rect& b) {
        return objc::make_rect(b.x - origin_x_, screen_height_ - (b.y - origin_y_ + b.h), b.w, b.h);
    };
    std::vector<double> scales;
    for (appkit::Screen* s : appkit::screens()) scales.push_back(s->scale);
    std::vector<appkit::ScreenSpec> specs;
    for (int i = 0; i < n; ++i) {
        SDL_Rect b{};
        if (api_->SDL_GetDisplayBounds(i, &b) != 0) continue;
        double scale = size_t(i) < scales.size() && scales[size_t(i)] > 0 ? scales[size_t(i)] : 1.0;
        specs.push_back(appkit::ScreenSpec{flipped(b), scale});
    }
    appkit::set_screens(specs);
    const std::vector<appkit::Screen*>& list = appkit::screens();
    for (int i = 0; i < n && size_t(i) < list.size(); ++i) {
        SDL_Rect usable{};
        if (api_->SDL_GetDisplayUsableBounds(i, &usable) == 0 && usable.w > 0 && usable.h > 0)
            list[size_t(i)]->visible_frame = flipped(usable);
        float ddpi = 0, hdpi = 0, vdpi = 0;
        if (api_->SDL_GetDisplayDPI(i, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0 && vdpi > 0)
            list[size_t(i)]->resolution = objc::Size{std::round(hdpi), std::round(vdpi)};
    }
}

bool SdlPresenter::wait_for_input(double deadline, void* self) {
    auto* p = static_cast<SdlPresenter*>(self);
    if (!p->api_ || p->dead_) return false;
    double left = deadline - appkit::loop::now();
    // Waits of a quarter of a second at most: the loop asks again (and
    // finds a display that ended meanwhile).
    int ms = std::isinf(deadline) || left >= 0.25 ? 250 : left <= 0 ? 0 : int(std::ceil(left * 1000));
    return p->api_->SDL_WaitEventTimeout(nullptr, ms) == 1;
}

SdlPresenter::Shown* SdlPresenter::by_window(Id id) {
    for (auto& s : shown_)
        if (s->window == id) return s.get();
    return nullptr;
}

SdlPresenter::Shown* SdlPresenter::by_library(uint32_t sdl_id) {
    if (!sdl_id) return nullptr;
    for (auto& s : shown_)
        if (s->sdl_id == sdl_id) return s.get();
    return nullptr;
}

Placement SdlPresenter::placement(const Shown& s, Window* w) const {
    return Placement{screen_height_, w ? w->title_bar_height() : 0, s.strip};
}

// The largest shift a window manager's frame (border and title) gives a
// window from where it was asked to be.
constexpr int kFrameSlack = 64;
// How long after a window shows its manager's placement may come, seconds.
constexpr double kPlacementTime = 2.0;

// A window manager that puts its frame where the window was asked to be
// moves the window itself by the frame's border and title, soon after it
// shows. That shift is the frame's, not the program's: the framework keeps
// the frame it asked for, so a position saved from it brings the window
// back to the same place, where it would otherwise creep by the frame's
// size at every start. A window the manager placed somewhere else
// altogether, or that moves later, is where it is.
void SdlPresenter::learn_frame_shift(Shown& s) {
    if (s.placed) return;
    s.placed = true;
    int dx = s.client.x - s.asked.x, dy = s.client.y - s.asked.y;
    if (std::abs(dx) > kFrameSlack || std::abs(dy) > kFrameSlack || appkit::loop::now() - s.shown_at > kPlacementTime)
        return;
    s.shift_x = dx;
    s.shift_y = dy;
}

SDL_Window* SdlPresenter::library_window(Window* w) {
    Shown* s = w ? by_window(w->id) : nullptr;
    return s ? s->sdl : nullptr;
}

// ---- windows ----

void SdlPresenter::window_shown(Window*) {
    // The library's window comes at the next pass (`sync_windows`): a
    // window the program shows and hides again at once (made hidden) never
    // flashes on the desktop.
}

void SdlPresenter::make_library_window(Window* w) {
    if (!attached_ || lost_ || dead_ || !w || by_window(w->id)) return;
    auto s = std::make_unique<Shown>();
    s->window = w->id;
    s->strip = has_menu_bar(w) ? kStripHeight : 0;
    ClientRect c = client_for_frame(w->frame, placement(*s, w));
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (w->style_mask & appkit::STYLE_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
    if (!(w->style_mask & appkit::STYLE_TITLED)) flags |= SDL_WINDOW_BORDERLESS;
    if (w->level > 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* win = api_->SDL_CreateWindow(w->title.c_str(), c.x + origin_x_, c.y + origin_y_, std::max(1, c.w),
                                             std::max(1, c.h), flags);
    if (!win) return;
    SDL_Renderer* r = api_->SDL_CreateRenderer(win, -1, 0);
    if (!r) r = api_->SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        api_->SDL_DestroyWindow(win);
        return;
    }
    s->sdl = win;
    s->sdl_id = api_->SDL_GetWindowID(win);
    s->canvas = std::make_unique<Canvas>(api_, r);
    s->client = c;
    s->applied = w->frame;
    s->title = w->title;
    s->level = w->level;
    api_->SDL_SetWindowMinimumSize(win, 1, int(s->strip) + 1);
    static bool exit_handler = false;
    if (x11_ && !exit_handler) exit_handler = keep_process_on_x11_loss(api_, win);
    // A panel (a window that never becomes main) stays with the window it
    // serves.
    if (Application* app = Application::shared(); app && !w->can_become_main)
        if (Shown* owner = by_window(app->main_window))
            api_->SDL_SetWindowModalFor(win, owner->sdl);
    Shown& shown = *s;
    shown_.push_back(std::move(s));
    update_strip(shown, w);
    api_->SDL_ShowWindow(win);
    if (w->is_key()) api_->SDL_RaiseWindow(win);
    // Where the window really is (a window manager may have had its say).
    ClientRect got = c;
    api_->SDL_GetWindowPosition(win, &got.x, &got.y);
    api_->SDL_GetWindowSize(win, &got.w, &got.h);
    got.x -= origin_x_;
    got.y -= origin_y_;
    shown.asked = c;
    shown.shown_at = appkit::loop::now();
    if (!(got == shown.client)) {
        shown.client = got;
        report_frame(shown, w);
    }
    sync_window(shown, w);
    // The whole window is painted at the next pass.
    if (w->frame_view) w->frame_view->needs_display = true;
}

void SdlPresenter::window_hidden(Window* w) {
    if (!w) return;
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i]->window == w->id) {
            // Gone at a later pass, once the press on it ends.
            if (held_by_press(*shown_[i])) return;
            return forget(i);
        }
}

bool SdlPresenter::held_by_press(const Shown& s) const {
    return buttons_ && pressed_on_ == s.sdl_id && !lost_ && !dead_ && appkit::loop::now() - pressed_at_ < 1.0;
}

void SdlPresenter::forget(size_t index) {
    std::unique_ptr<Shown> s = std::move(shown_[index]);
    shown_.erase(shown_.begin() + std::ptrdiff_t(index));
    if (lost_ || dead_) {
        // Nothing more reaches the display: what it held is left to the
        // process's end.
        if (s->canvas) s->canvas->abandon();
        return;
    }
    s->canvas.reset();
    if (s->sdl) api_->SDL_DestroyWindow(s->sdl);
}

void SdlPresenter::update_strip(Shown& s, Window* w) {
    double want = has_menu_bar(w) ? kStripHeight : 0;
    if (want != s.strip) {
        // The content keeps its place and size; the library's window grows
        // or shrinks above it.
        s.strip = want;
        s.applied = Rect{};
        api_->SDL_SetWindowMinimumSize(s.sdl, 1, int(s.strip) + 1);
    }
    if (s.strip <= 0) {
        s.strip_items.clear();
        s.strip_bitmap.reset();
        return;
    }
    Application* app = Application::shared();
    std::vector<StripItem> items = layout_strip(app ? objc::resolve_as<Menu>(app->main_menu) : nullptr, program_name());
    auto same = [](const std::vector<StripItem>& a, const std::vector<StripItem>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].title != b[i].title || a[i].submenu != b[i].submenu) return false;
        return true;
    };
    int width = std::max(1, int(std::lround(w->frame.size.width)));
    if (s.strip_bitmap && same(items, s.strip_items) && s.strip_bitmap->width() == width) return;
    s.strip_items = std::move(items);
    s.strip_bitmap = paint_strip(s.strip_items, width, s.strip_open);
    s.everything = true;
}

void SdlPresenter::sync_windows() {
    // Every visible window has a library window, the front one made last.
    if (Application* app = Application::shared()) {
        std::vector<Id> open = app->windows;
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            auto* w = objc::resolve_as<Window>(*it);
            if (w && w->visible && !w->closed && !by_window(w->id)) make_library_window(w);
        }
    }
    for (size_t i = 0; i < shown_.size();) {
        Shown& s = *shown_[i];
        Window* w = objc::resolve_as<Window>(s.window);
        if (!w || w->closed || !w->visible) {
            if (held_by_press(s)) {
                ++i;
                continue;
            }
            forget(i);
            continue;
        }
        sync_window(s, w);
        ++i;
    }
}

// A resize the window manager dragged ends with the button's release.
void SdlPresenter::end_released_resizes() {
    bool any = false;
    for (auto& s : shown_)
        if (Window* w = objc::resolve_as<Window>(s->window); w && w->in_live_resize()) any = true;
    if (!any || button_held()) return;
    std::vector<Id> ids;
    for (auto& s : shown_) ids.push_back(s->window);
    for (Id id : ids)
        if (Window* w = objc::resolve_as<Window>(id); w && w->in_live_resize()) {
            objc::Retained keep(w);
            w->end_live_resize();
        }
}

void SdlPresenter::sync_window(Shown& s, Window* w) {
    if (dead_) return;
    if (w->title != s.title) {
        s.title = w->title;
        api_->SDL_SetWindowTitle(s.sdl, s.title.c_str());
    }
    // The program made the window key (a panel that closed gave the keys
    // back to its window): the desktop's focus follows.
    bool key = w->is_key();
    if (key && !s.key && !(api_->SDL_GetWindowFlags(s.sdl) & SDL_WINDOW_INPUT_FOCUS)) {
        api_->SDL_RaiseWindow(s.sdl);
        api_->SDL_SetWindowInputFocus(s.sdl);
    }
    s.key = key;
    if (w->level != s.level) {
        s.level = w->level;
        api_->SDL_SetWindowAlwaysOnTop(s.sdl, s.level > 0 ? SDL_TRUE : SDL_FALSE);
    }
    // The menu strip's items (a menu bar attached after the window showed).
    if ((s.strip > 0) != has_menu_bar(w) || (s.strip > 0 && s.strip_bitmap &&
                                            s.strip_bitmap->width() != int(std::lround(w->frame.size.width))))
        update_strip(s, w);
    if (w->full_screen != s.full_screen) {
        s.full_screen = w->full_screen;
        api_->SDL_SetWindowFullscreen(s.sdl, s.full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    if (w->miniaturized != s.minimized) {
        s.minimized = w->miniaturized;
        if (s.minimized) api_->SDL_MinimizeWindow(s.sdl);
        else api_->SDL_RestoreWindow(s.sdl);
    }
    if (w->zoomed != s.maximized && !s.full_screen && !s.minimized) {
        s.maximized = w->zoomed;
        if (s.maximized) api_->SDL_MaximizeWindow(s.sdl);
        else api_->SDL_RestoreWindow(s.sdl);
    }
    // While the desktop holds the window (full screen, minimised,
    // maximised) its frame is the desktop's; the framework hears it.
    if (!s.full_screen && !s.minimized && !s.maximized && !(w->frame == s.applied)) apply_frame(s, w);
}

void SdlPresenter::apply_frame(Shown& s, Window* w) {
    ClientRect want = client_for_frame(w->frame, placement(s, w));
    want.x += s.shift_x;
    want.y += s.shift_y;
    want.w = std::max(1, want.w);
    want.h = std::max(1, want.h);
    if (want.x != s.client.x || want.y != s.client.y)
        api_->SDL_SetWindowPosition(s.sdl, want.x + origin_x_, want.y + origin_y_);
    if (want.w != s.client.w || want.h != s.client.h) api_->SDL_SetWindowSize(s.sdl, want.w, want.h);
    s.applied = w->frame;
    s.client = want;
    // What the window got, which may not be what was asked.
    ClientRect got = want;
    api_->SDL_GetWindowPosition(s.sdl, &got.x, &got.y);
    api_->SDL_GetWindowSize(s.sdl, &got.w, &got.h);
    got.x -= origin_x_;
    got.y -= origin_y_;
    if (!(got == want)) {
        s.client = got;
        report_frame(s, w);
    }
}

// Whether a mouse button is held on the desktop: while the window manager
// drags a window's edge it holds the pointer, and the button stays down
// until the release ends the drag.
bool SdlPresenter::button_held() {
    int x = 0, y = 0;
    return !dead_ && !lost_ && api_->SDL_GetGlobalMouseState(&x, &y) != 0;
}

void SdlPresenter::report_frame(Shown& s, Window* w) {
    ClientRect c = s.client;
    c.x -= s.shift_x;
    c.y -= s.shift_y;
    Rect f = frame_for_client(c, placement(s, w));
    if (!(f == w->frame)) {
        objc::Retained keep(w);
        if (s.maximized || s.full_screen) w->set_frame_for_state(f);
        else if (!(f.size == w->frame.size) && button_held()) w->live_resize_step(f);
        else w->set_frame(f, true);
    }
    // What the framework made of it (it keeps sides between 1 and its
    // limit) is what the display now matches.
    if (!w->closed) s.applied = w->frame;
}

// ---- painting ----

void SdlPresenter::window_displayed(Window* w, const Rect& area) {
    Shown* s = w ? by_window(w->id) : nullptr;
    if (!s || lost_ || dead_) return;
    s->pending = unite(s->pending, area);
    show_picture(*s, w);
}

void SdlPresenter::show_picture(Shown& s, Window* w) {
    if (lost_ || dead_ || !s.canvas || s.minimized) return;
    Rect content = w->content_rect();
    int strip = int(s.strip);
    // The texture holds what the window can show of the content.
    int tw = std::min(int(content.size.width), s.client.w);
    int th = std::min(strip + int(content.size.height), s.client.h);
    if (s.canvas->resize(tw, th)) s.everything = true;
    appkit::Bitmap* b = w->backing.get();
    int bar = int(w->title_bar_height());
    if (s.everything) {
        if (s.strip_bitmap) s.canvas->upload(*s.strip_bitmap, 0, 0, s.strip_bitmap->width(), strip, 0, 0);
        if (b) s.canvas->upload(*b, 0, bar, b->width(), b->height() - bar, 0, strip);
        s.everything = !b;
    } else if (b && !empty(s.pending)) {
        int x0 = int(std::floor(s.pending.origin.x)), y0 = int(std::floor(s.pending.origin.y));
        int x1 = int(std::ceil(s.pending.max_x())), y1 = int(std::ceil(s.pending.max_y()));
        y0 = std::max(y0, bar);
        if (y1 > y0 && x1 > x0) s.canvas->upload(*b, x0, y0, x1 - x0, y1 - y0, x0, y0 - bar + strip);
    }
    s.pending = Rect{};
    s.ratio = s.canvas->pixel_ratio(s.client.w);
    s.canvas->present(s.ratio);
    // The display's pixel ratio is the screen's scale factor.
    int display = api_->SDL_GetWindowDisplayIndex(s.sdl);
    const std::vector<appkit::Screen*>& list = appkit::screens();
    if (display >= 0 && size_t(display) < list.size() && s.ratio > 0) list[size_t(display)]->scale = s.ratio;
}

// ---- input ----

bool SdlPresenter::collect_input() {
    if (!attached_) return false;
    if (dead_ && !lost_) {
        lose_display();
        return true;
    }
    if (lost_) return finish_loss();
    if (tracking_) return false;
    sync_windows();
    end_released_resizes();
    if (!held_.empty()) requeue_held();
    api_->SDL_PumpEvents();
    SDL_Event events[kBatch];
    int n = api_->SDL_PeepEvents(events, kBatch, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) return false;
    std::vector<Input> inputs;
    size_t used = translator_.translate(events, size_t(n), n == kBatch, &inputs);
    SDL_Event taken[kBatch];
    int got = api_->SDL_PeepEvents(taken, int(used), SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    // The library's own copies of texts go with their events.
    for (int i = 0; i < got; ++i) {
        if (taken[i].type == SDL_TEXTEDITING_EXT && taken[i].editExt.text) api_->SDL_free(taken[i].editExt.text);
        if ((taken[i].type == SDL_DROPFILE || taken[i].type == SDL_DROPTEXT) && taken[i].drop.file)
            api_->SDL_free(taken[i].drop.file);
    }
    for (const Input& in : inputs) {
        if (lost_ || dead_) break;
        handle(in);
    }
    return true;
}

// ---- while the program computes ----

void SdlPresenter::keep_alive(bool take_closes, appkit::BusyInput* out) {
    if (!attached_ || lost_ || dead_ || tracking_) return;
    // Pumping answers the window manager's pings.
    api_->SDL_PumpEvents();
    SDL_Event batch[kBatch];
    for (;;) {
        int n = api_->SDL_PeepEvents(batch, kBatch, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (int i = 0; i < n; ++i) hold(batch[i], take_closes, out);
        if (n < kBatch || dead_) break;
    }
    // Close requests held from an earlier pass that may be taken now.
    for (auto it = held_.begin(); take_closes && it != held_.end();) {
        if (it->event.type == SDL_WINDOWEVENT && it->event.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (Shown* s = by_library(it->event.window.windowID)) out->close.push_back(s->window);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
}

void SdlPresenter::hold(const SDL_Event& e, bool take_closes, appkit::BusyInput* out) {
    if (interrupt_key(e)) {
        out->interrupt = true;
        return;
    }
    if (e.type == SDL_QUIT) out->interrupt = true;
    if (e.type == SDL_WINDOWEVENT) {
        Shown* s = by_library(e.window.windowID);
        Window* w = s ? objc::resolve_as<Window>(s->window) : nullptr;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            if (w) show_picture(*s, w);
            return;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && s) {
            out->close.push_back(s->window);
            if (take_closes) return;
            held_.push_back(Held{e, true});
            return;
        }
    }
    bool minor = e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEWHEEL;
    if (e.type == SDL_MOUSEMOTION && !held_.empty() && held_.back().event.type == SDL_MOUSEMOTION &&
        held_.back().event.motion.windowID == e.motion.windowID) {
        held_.back().event = e;
        return;
    }
    if (held_.size() >= kHeldEvents && (minor || held_.size() >= 2 * kHeldEvents)) {
        SDL_Event dropped = e;
        free_event_text(api_, dropped);
        return;
    }
    held_.push_back(Held{e, false});
}

void SdlPresenter::requeue_held() {
    std::vector<Held> held = std::move(held_);
    held_.clear();
    api_->SDL_PumpEvents();
    std::vector<SDL_Event> later;
    SDL_Event batch[kBatch];
    for (;;) {
        int n = api_->SDL_PeepEvents(batch, kBatch, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        later.insert(later.end(), batch, batch + std::max(n, 0));
        if (n < kBatch) break;
    }
    std::vector<SDL_Event> all;
    all.reserve(held.size() + later.size());
    for (const Held& h : held) all.push_back(h.event);
    all.insert(all.end(), later.begin(), later.end());
    size_t put = 0;
    while (put < all.size()) {
        int n = api_->SDL_PeepEvents(all.data() + put, int(std::min<size_t>(all.size() - put, kBatch)), SDL_ADDEVENT,
                                     SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (n <= 0) break;
        put += size_t(n);
    }
    for (; put < all.size(); ++put) free_event_text(api_, all[put]);
}

void SdlPresenter::handle(const Input& in) {
    switch (in.kind) {
    case Input::POST: post(in); break;
    case Input::COMMIT_TEXT: commit_text(in); break;
    case Input::MARK_TEXT: mark_text(in); break;
    case Input::WINDOW: window_event(in); break;
    case Input::DISPLAYS: refresh_screens(); break;
    case Input::QUIT: lose_display(); break;
    case Input::RESET:
        for (auto& s : shown_) {
            s->canvas->reset();
            s->everything = true;
            if (Window* w = objc::resolve_as<Window>(s->window)) show_picture(*s, w);
        }
        break;
    }
}

namespace {

bool key_type(int type) {
    return type == appkit::KEY_DOWN || type == appkit::KEY_UP || type == appkit::FLAGS_CHANGED;
}

bool motion_type(int type) {
    return type == appkit::MOUSE_MOVED || type == appkit::LEFT_MOUSE_DRAGGED || type == appkit::RIGHT_MOUSE_DRAGGED ||
           type == appkit::OTHER_MOUSE_DRAGGED;
}

}  // namespace

void SdlPresenter::post(const Input& in) {
    Application* app = Application::shared();
    if (!app) return;
    Shown* s = by_library(in.window);
    Window* w = s ? objc::resolve_as<Window>(s->window) : nullptr;
    Input placed = in;
    if (key_type(in.type)) {
        // Keys with no window of the library go to the key window.
        if (!w) w = objc::resolve_as<Window>(app->key_window);
        if (!w) return;
    } else if (!w) {
        // A press or release the library gave no window of ours (the
        // window it went to had just gone, a panel that closed): it goes to
        // the window under the pointer.
        if (s) return;
        if (in.type != appkit::LEFT_MOUSE_DOWN && in.type != appkit::LEFT_MOUSE_UP &&
            in.type != appkit::RIGHT_MOUSE_DOWN && in.type != appkit::RIGHT_MOUSE_UP)
            return;
        Point at = pointer_on_desktop();
        for (auto it = shown_.rbegin(); it != shown_.rend() && !w; ++it) {
            const ClientRect& c = (*it)->client;
            if (at.x >= c.x && at.x < c.x + c.w && at.y >= c.y && at.y < c.y + c.h) {
                s = it->get();
                w = objc::resolve_as<Window>(s->window);
                placed.x = at.x - c.x;
                placed.y = at.y - c.y;
            }
        }
        if (!w) return;
    }
    const Input& pin = placed;
    Event* e = Event::create(in.type);
    e->window_number = w->id;
    e->modifier_flags = in.flags;
    if (key_type(in.type)) {
        e->key_code = in.key_code;
        e->characters = in.characters;
        e->characters_ignoring_modifiers = in.ignoring;
        e->is_repeat = in.repeat;
        if (in.type == appkit::KEY_DOWN) update_text_input_rect(w);
    } else {
        double content_h = w->content_rect().size.height;
        Point base{pin.x, content_h - (pin.y - s->strip)};
        e->location = base;
        e->click_count = in.clicks;
        e->button_number = in.button;
        e->delta_x = in.dx;
        e->delta_y = in.dy;
        e->precise_deltas = in.precise;
        pointer_ = screen_point(s->client.x + pin.x, s->client.y + pin.y, screen_height_);
        if (in.type != appkit::SCROLL_WHEEL) buttons_ = in.buttons;
        if (in.type == appkit::LEFT_MOUSE_DOWN || in.type == appkit::RIGHT_MOUSE_DOWN || in.type == appkit::OTHER_MOUSE_DOWN) {
            pressed_on_ = s->sdl_id;
            pressed_at_ = appkit::loop::now();
        }
        if (in.type == appkit::LEFT_MOUSE_DOWN && pin.y < s->strip) {
            // The menu strip is the presenter's own.
            objc::release(e);
            open_bar_menu(*s, w, pin.x);
            return;
        }
        if (motion_type(in.type)) update_cursor(*s, w, base);
    }
    app->post_event(e, false);
    objc::release(e);
}

void SdlPresenter::window_event(const Input& in) {
    Shown* s = by_library(in.window);
    Window* w = s ? objc::resolve_as<Window>(s->window) : nullptr;
    if (!s || !w) return;
    Application* app = Application::shared();
    objc::Retained keep(w);
    switch (in.window_event) {
    case SDL_WINDOWEVENT_EXPOSED: show_picture(*s, w); break;
    case SDL_WINDOWEVENT_MOVED:
        s->client.x = in.data1 - origin_x_;
        s->client.y = in.data2 - origin_y_;
        learn_frame_shift(*s);
        report_frame(*s, w);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        s->client.w = in.data1;
        s->client.h = in.data2;
        report_frame(*s, w);
        if (!w->closed) show_picture(*s, w);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        s->minimized = true;
        if (!w->miniaturized) w->miniaturize();
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        s->maximized = true;
        if (!w->zoomed) {
            w->frame_before_zoom = w->frame;
            w->zoomed = true;
            appkit::notify(objc::resolve(w->delegate), appkit::sels().window_did_resize, "NSWindowDidResizeNotification",
                           w);
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (s->minimized) {
            s->minimized = false;
            if (w->miniaturized) w->deminiaturize();
            s->everything = true;
            show_picture(*s, w);
        } else if (s->maximized) {
            s->maximized = false;
            if (w->zoomed) {
                w->zoomed = false;
                appkit::notify(objc::resolve(w->delegate), appkit::sels().window_did_resize,
                               "NSWindowDidResizeNotification", w);
            }
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // While a panel runs modally it keeps the keys: the desktop's focus
        // goes back to it (a late focus event of the window it closed over
        // must not take them).
        if (Shown* modal = app ? by_window(app->modal_window) : nullptr; modal && modal != s) {
            api_->SDL_RaiseWindow(modal->sdl);
            api_->SDL_SetWindowInputFocus(modal->sdl);
            break;
        }
        w->make_key();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (app && app->key_window == w->id) {
            app->key_window = 0;
            appkit::notify(objc::resolve(w->delegate), appkit::sels().window_did_resign_key,
                           "NSWindowDidResignKeyNotification", w);
        }
        break;
    case SDL_WINDOWEVENT_CLOSE: w->perform_close(); break;
    case SDL_WINDOWEVENT_LEAVE:
        // The face under the pointer hears that it left (a move outside).
        if (!buttons_ && app) {
            Event* e = Event::create(appkit::MOUSE_MOVED);
            e->window_number = w->id;
            e->location = Point{-1, -1};
            e->modifier_flags = translator_.modifiers;
            app->post_event(e, false);
            objc::release(e);
        }
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: show_picture(*s, w); break;
    default: break;
    }
}

namespace {

appkit::InputContext* input_context_of(Window* w, appkit::View** view) {
    auto* v = w ? dynamic_cast<appkit::View*>(w->first_responder_object()) : nullptr;
    *view = v;
    return v ? dynamic_cast<appkit::InputContext*>(v->context()) : nullptr;
}

Window* target_window(Application* app, Window* from_library) {
    return from_library ? from_library : app ? objc::resolve_as<Window>(app->key_window) : nullptr;
}

}  // namespace

void SdlPresenter::commit_text(const Input& in) {
    Application* app = Application::shared();
    Shown* s = by_library(in.window);
    Window* w = target_window(app, s ? objc::resolve_as<Window>(s->window) : nullptr);
    if (!w || in.text.empty()) return;
    appkit::View* v = nullptr;
    if (appkit::InputContext* ic = input_context_of(w, &v)) {
        objc::Retained keep(v);
        ic->commit(in.text);
        return;
    }
    // No view takes text: it comes as the keys of a keyboard without codes.
    for (int type : {appkit::KEY_DOWN, appkit::KEY_UP}) {
        Event* e = Event::create(type);
        e->window_number = w->id;
        e->key_code = kUnknownKeyCode;
        e->characters = e->characters_ignoring_modifiers = in.text;
        app->post_event(e, false);
        objc::release(e);
    }
}

void SdlPresenter::mark_text(const Input& in) {
    Application* app = Application::shared();
    Shown* s = by_library(in.window);
    Window* w = target_window(app, s ? objc::resolve_as<Window>(s->window) : nullptr);
    appkit::View* v = nullptr;
    appkit::InputContext* ic = input_context_of(w, &v);
    if (!ic) return;
    objc::Retained keep(v);
    // An empty composition ends it; a new one the client has not seen yet
    // starts there.
    if (in.text.empty() && !ic->composing) return;
    ic->set_marked_text(in.text, objc::Range{std::max(0, in.selection_start), std::max(0, in.selection_length)});
    update_text_input_rect(w);
}

void SdlPresenter::update_text_input_rect(Window* w) {
    Shown* s = w ? by_window(w->id) : nullptr;
    if (!s || dead_) return;
    static const objc::Sel first_rect = objc::sel("firstRectForCharacterRange:actualRange:");
    appkit::Responder* r = w->first_responder_object();
    if (!r || !objc::responds_to(r, first_rect)) return;
    objc::Value v = objc::send(r, first_rect, objc::Range{0, 0}, objc::Range{0, 0});
    if (v.kind != objc::Value::RECT || !std::isfinite(v.r.origin.x) || !std::isfinite(v.r.origin.y)) return;
    // The caret's rectangle on the screen, in the window's client
    // coordinates: the input method's window goes below it.
    const Rect& on_screen = v.r;
    double top = screen_height_ - (on_screen.origin.y + on_screen.size.height);
    SDL_Rect rect{int(std::lround(on_screen.origin.x)) - s->client.x, int(std::lround(top)) - s->client.y,
                  std::max(1, int(std::lround(on_screen.size.width))), std::max(1, int(std::lround(on_screen.size.height)))};
    if (rect.x == text_rect_.x && rect.y == text_rect_.y && rect.w == text_rect_.w && rect.h == text_rect_.h) return;
    text_rect_ = rect;
    api_->SDL_SetTextInputRect(&rect);
}

void SdlPresenter::update_cursor(Shown& s, Window* w, Point base) {
    appkit::Cursor* cursor = nullptr;
    double content_h = w->content_rect().size.height;
    if (base.y <= content_h && base.y >= 0) {
        for (appkit::View* v = view_at(w->frame_view, base); v && !cursor; v = v->superview_view()) {
            Point local = v->convert_from_window(base);
            for (const appkit::CursorRect& cr : v->cursor_rects)
                if (cr.rect.contains(local)) {
                    cursor = objc::resolve_as<appkit::Cursor>(cr.cursor);
                    if (cursor) break;
                }
        }
    }
    SDL_Cursor* want = nullptr;
    if (cursor && cursor->name == "image") {
        for (ImageCursor& c : image_cursors_)
            if (c.cursor == cursor->id) want = c.sdl;
        auto* image = objc::resolve_as<appkit::Image>(cursor->image);
        auto* rep = image ? objc::resolve_as<appkit::BitmapRep>(image->rep) : nullptr;
        if (!want && rep && rep->bitmap) {
            bitmap::ImageRef shot = rep->bitmap->snapshot();
            if (shot && shot->width > 0 && shot->height > 0) {
                // Straight-alpha words are the library's ARGB8888.
                SDL_Surface* surface = api_->SDL_CreateRGBSurfaceWithFormatFrom(
                    const_cast<uint32_t*>(shot->words.data()), shot->width, shot->height, 32, shot->width * 4,
                    SDL_PIXELFORMAT_ARGB8888);
                if (surface) {
                    want = api_->SDL_CreateColorCursor(surface, int(cursor->hot_spot.x), int(cursor->hot_spot.y));
                    api_->SDL_FreeSurface(surface);
                }
                if (want) {
                    if (image_cursors_.size() >= 16) {
                        if (image_cursors_.front().sdl != shown_cursor_) api_->SDL_FreeCursor(image_cursors_.front().sdl);
                        image_cursors_.erase(image_cursors_.begin());
                    }
                    image_cursors_.push_back(ImageCursor{cursor->id, want});
                }
            }
        }
    }
    if (!want) {
        SDL_SystemCursor kind = system_cursor(cursor ? cursor->name : "arrow");
        if (cursors_.size() <= size_t(kind)) cursors_.resize(size_t(kind) + 1, nullptr);
        if (!cursors_[size_t(kind)]) cursors_[size_t(kind)] = api_->SDL_CreateSystemCursor(kind);
        want = cursors_[size_t(kind)];
    }
    if (want && want != shown_cursor_) {
        shown_cursor_ = want;
        api_->SDL_SetCursor(want);
    }
    (void)s;
}

// ---- the end of the display ----

void SdlPresenter::lose_display() {
    if (lost_) return;
    lost_ = true;
    dead_ = true;
    appkit::loop::set_input_wait(nullptr, nullptr);
    clipboard::use_store();
    while (!shown_.empty()) forget(shown_.size() - 1);
    // Every window is asked to close, as if its close button were pressed.
    Application* app = Application::shared();
    if (!app) return;
    std::vector<Id> open = app->windows;
    for (Id id : open) {
        auto* w = objc::resolve_as<Window>(id);
        if (!w || w->closed) continue;
        asked_to_close_.push_back(id);
        objc::Retained keep(w);
        w->perform_close();
    }
}

bool SdlPresenter::finish_loss() {
    if (asked_to_close_.empty()) return false;
    // A window that refused goes without asking.
    std::vector<Id> asked = std::move(asked_to_close_);
    asked_to_close_.clear();
    for (Id id : asked)
        if (auto* w = objc::resolve_as<Window>(id); w && !w->closed) w->close();
    return true;
}

// ---- menus ----

void SdlPresenter::open_bar_menu(Shown& s, Window* w, double x) {
    int item = strip_item_at(s.strip_items, x);
    if (item < 0) return;
    Choice c = track_menus(s, w, item, nullptr, 0, 0);
    if (auto* m = objc::resolve_as<Menu>(c.menu); m && c.index >= 0) {
        objc::Retained keep(m);
        m->perform_item(size_t(c.index));
    }
}

int SdlPresenter::menu_shown(Menu* menu, Point at) {
    if (!attached_ || lost_ || dead_ || tracking_ || !menu) return -1;
    // The window under the point, else the key window.
    double sx = at.x, sy = screen_height_ - at.y;
    Shown* s = nullptr;
    for (auto& each : shown_)
        if (sx >= each->client.x && sx < each->client.x + each->client.w && sy >= each->client.y &&
            sy < each->client.y + each->client.h)
            s = each.get();
    Application* app = Application::shared();
    if (!s && app) s = by_window(app->key_window);
    Window* w = s ? objc::resolve_as<Window>(s->window) : nullptr;
    if (!w) return -1;
    objc::Retained keep(menu);
    Choice c = track_menus(*s, w, -1, menu, sx, sy);
    if (!c.menu || c.index < 0) return -1;
    if (c.menu == menu->id) return c.index;
    // An item of a submenu is sent here; the menu shown picked nothing.
    if (auto* sub = objc::resolve_as<Menu>(c.menu)) {
        objc::Retained hold(sub);
        sub->perform_item(size_t(c.index));
    }
    return -1;
}

appkit::PanelAnswer SdlPresenter::panel_shown(appkit::PanelKind kind, Window* panel) {
    if (!attached_ || lost_ || dead_) return appkit::PanelAnswer{};
    return appkit::run_panel(kind, panel);
}

Bounds SdlPresenter::menu_bounds(const Shown& s) const {
    int display = std::max(0, api_->SDL_GetWindowDisplayIndex(s.sdl));
    SDL_Rect r{};
    if (api_->SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w < 1 || r.h < 1) {
        if (api_->SDL_GetDisplayBounds(display, &r) != 0 || r.w < 1 || r.h < 1) r = SDL_Rect{0, 0, 1440, 900};
    }
    return Bounds{double(r.x - origin_x_), double(r.y - origin_y_), double(r.w), double(r.h)};
}

Point SdlPresenter::pointer_on_desktop() {
    int gx = 0, gy = 0;
    api_->SDL_GetGlobalMouseState(&gx, &gy);
    return Point{double(gx - origin_x_), double(gy - origin_y_)};
}

namespace {

// Letters typed within this many seconds of each other make one prefix.
constexpr double kTypeAheadPause = 1.0;

}  // namespace

SdlPresenter::Choice SdlPresenter::track_menus(Shown& s, Window* w, int bar_item, Menu* context, double x, double y) {
    Choice choice;
    if (!s.canvas || lost_ || dead_) return choice;
    tracking_ = true;
    Id window_id = s.window;
    uint32_t sdl_id = s.sdl_id;
    // One open menu: its panel (desktop coordinates) in a pop-up menu
    // window of its own.
    struct Open {
        MenuPanel panel;
        SDL_Window* sdl = nullptr;
        uint32_t sdl_id = 0;
        std::unique_ptr<Canvas> canvas;
        std::unique_ptr<appkit::Bitmap> picture;
    };
    std::vector<Open> open;
    Bounds fit = menu_bounds(s);
    bool bar = context == nullptr;
    auto close_window = [&](Open& o) {
        if (dead_) {
            if (o.canvas) o.canvas->abandon();
        } else {
            o.canvas.reset();
            if (o.sdl) api_->SDL_DestroyWindow(o.sdl);
        }
        o.sdl = nullptr;
    };
    auto close_from = [&](size_t level) {
        while (open.size() > level) {
            close_window(open.back());
            open.pop_back();
        }
    };
    auto present = [&](Open& o) {
        if (dead_ || !o.canvas || !o.picture) return;
        o.canvas->resize(o.picture->width(), o.picture->height());
        o.canvas->upload(*o.picture, 0, 0, o.picture->width(), o.picture->height(), 0, 0);
        o.canvas->present(o.canvas->pixel_ratio(int(o.panel.w)));
    };
    auto open_menu = [&](Menu* m, double mx, double my) {
        Open o;
        o.panel = layout_menu(m, mx, my, fit);
        if (!bar && open.empty()) o.panel.highlighted = initial_row(o.panel, m);
        o.picture = paint_menu(o.panel);
        uint32_t flags = SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR |
                         SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
        std::string title = m && !m->title.empty() ? m->title : "menu";
        o.sdl = api_->SDL_CreateWindow(title.c_str(), int(o.panel.x) + origin_x_, int(o.panel.y) + origin_y_,
                                       std::max(1, int(o.panel.w)), std::max(1, int(o.panel.h)), flags);
        if (o.sdl) {
            o.sdl_id = api_->SDL_GetWindowID(o.sdl);
            api_->SDL_SetWindowModalFor(o.sdl, s.sdl);
            SDL_Renderer* r = api_->SDL_CreateRenderer(o.sdl, -1, 0);
            if (!r) r = api_->SDL_CreateRenderer(o.sdl, -1, SDL_RENDERER_SOFTWARE);
            if (r) o.canvas = std::make_unique<Canvas>(api_, r);
            present(o);
            // The keys stay with the window the menu opened from.
            api_->SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
            api_->SDL_ShowWindow(o.sdl);
            api_->SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
            present(o);
        }
        open.push_back(std::move(o));
    };
    auto repaint = [&](Open& o) {
        o.picture = paint_menu(o.panel);
        present(o);
    };
    auto paint_bar = [&](int item) {
        s.strip_open = item;
        if (s.strip_bitmap) {
            s.strip_bitmap = paint_strip(s.strip_items, s.strip_bitmap->width(), item);
            s.canvas->upload(*s.strip_bitmap, 0, 0, s.strip_bitmap->width(), int(s.strip), 0, 0);
            show_picture(s, w);
        }
    };
    auto open_bar = [&](int item) {
        close_from(0);
        paint_bar(item);
        if (item >= 0 && size_t(item) < s.strip_items.size())
            if (auto* m = objc::resolve_as<Menu>(s.strip_items[size_t(item)].submenu))
                open_menu(m, s.client.x + s.strip_items[size_t(item)].x, s.client.y + s.strip);
    };
    auto item_of = [&](const Open& o, int row) -> appkit::MenuItem* {
        auto* m = objc::resolve_as<Menu>(o.panel.menu);
        return m && row >= 0 && size_t(row) < m->items.size() ? m->items[size_t(row)] : nullptr;
    };
    auto highlight = [&](size_t level, int row, bool open_submenu) {
        close_from(level + 1);
        Open& o = open[level];
        o.panel.highlighted = choosable(o.panel, row) ? row : -1;
        repaint(o);
        appkit::MenuItem* item = item_of(o, o.panel.highlighted);
        if (auto* sub = open_submenu && item ? objc::resolve_as<Menu>(item->submenu) : nullptr)
            open_menu(sub, o.panel.x + o.panel.w - 2, o.panel.y + o.panel.rows[size_t(row)].y - 4);
    };
    auto panel_at = [&](Point p) -> int {
        for (size_t i = open.size(); i-- > 0;) {
            const MenuPanel& m = open[i].panel;
            if (p.x >= m.x && p.x < m.x + m.w && p.y >= m.y && p.y < m.y + m.h) return int(i);
        }
        return -1;
    };
    // A point on the window's menu strip: the strip item there, else -1.
    auto strip_item_under = [&](Point p) -> int {
        double cx = p.x - s.client.x, cy = p.y - s.client.y;
        if (!bar || cx < 0 || cx >= s.client.w || cy < 0 || cy >= s.strip) return -2;
        return strip_item_at(s.strip_items, cx);
    };
    auto is_menu_window = [&](uint32_t id) {
        for (const Open& o : open)
            if (o.sdl_id == id) return true;
        return false;
    };
    // A mouse event's point on the desktop. A menu's window reports its own
    // points; any other window's may be cut to its edges while it holds the
    // pointer (the press that opened a pop-up), so the pointer is asked.
    auto desktop_point = [&](uint32_t id, int px, int py) {
        for (const Open& o : open)
            if (o.sdl_id == id) return Point{o.panel.x + px, o.panel.y + py};
        return pointer_on_desktop();
    };
    if (bar) open_bar(bar_item);
    else open_menu(context, x, y);
    double opened_at = appkit::loop::now();
    bool moved = false;
    std::string typed;
    double typed_at = 0;
    std::vector<SDL_Event> later;
    bool done = false;
    // The focus left one of the menus' windows: whether it went to another
    // of them is known once the desktop has told all.
    double focus_check = -1;
    std::optional<SDL_Event> parent_lost;  // told the window once the menus close, unless it has the keys again
    auto focus_kept = [&]() {
        if (api_->SDL_GetWindowFlags(s.sdl) & SDL_WINDOW_INPUT_FOCUS) return true;
        for (const Open& o : open)
            if (o.sdl && (api_->SDL_GetWindowFlags(o.sdl) & SDL_WINDOW_INPUT_FOCUS)) return true;
        return false;
    };
    while (!done && !dead_ && objc::resolve_as<Window>(window_id) && !open.empty()) {
        SDL_Event e;
        if (focus_check >= 0 && appkit::loop::now() >= focus_check) {
            focus_check = -1;
            if (!focus_kept()) break;
        }
        if (api_->SDL_WaitEventTimeout(&e, focus_check >= 0 ? 50 : 250) != 1) continue;
        switch (e.type) {
        case SDL_MOUSEMOTION: {
            moved = true;
            Point p = desktop_point(e.motion.windowID, e.motion.x, e.motion.y);
            int level = panel_at(p);
            if (level < 0) {
                int item = strip_item_under(p);
                if (item >= 0 && item != s.strip_open) open_bar(item);
                break;
            }
            int row = row_at(open[size_t(level)].panel, p.x, p.y);
            if (row == open[size_t(level)].panel.highlighted) break;
            highlight(size_t(level), row, true);
            break;
        }
        case SDL_MOUSEBUTTONDOWN: {
            Point p = desktop_point(e.button.windowID, e.button.x, e.button.y);
            if (panel_at(p) >= 0) break;  // the release chooses
            int item = strip_item_under(p);
            if (item >= 0 && item != s.strip_open) {
                open_bar(item);
                break;
            }
            done = true;  // a click elsewhere (or on the open strip item) closes the menus
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            if (!moved && appkit::loop::now() - opened_at < kMenuReleaseGrace) break;
            Point p = desktop_point(e.button.windowID, e.button.x, e.button.y);
            int level = panel_at(p);
            if (level < 0) break;
            Open& o = open[size_t(level)];
            int row = row_at(o.panel, p.x, p.y);
            appkit::MenuItem* item = item_of(o, row);
            if (choosable(o.panel, row) && item && !objc::resolve_as<Menu>(item->submenu)) {
                choice = Choice{o.panel.menu, row};
                done = true;
            }
            break;
        }
        case SDL_TEXTINPUT: {
            // Typing the start of a label goes to the first item that
            // has it, after the one lit.
            double now = appkit::loop::now();
            if (now - typed_at > kTypeAheadPause) typed.clear();
            typed_at = now;
            std::string more = e.text.text;
            if (more == " " && typed.empty()) break;  // Space chooses (the key below)
            typed += more;
            Open& o = open.back();
            int from = o.panel.highlighted >= 0 ? o.panel.highlighted - 1 : -1;
            // A first letter again moves on to the next item with it.
            if (typed.size() > more.size() && typed.compare(0, more.size(), more) == 0 &&
                typed.find_first_not_of(more[0]) == std::string::npos) {
                typed = more;
                from = o.panel.highlighted;
            }
            int row = row_with_prefix(o.panel, typed, from);
            if (row >= 0) highlight(open.size() - 1, row, false);
            break;
        }
        case SDL_KEYDOWN: {
            SDL_Scancode sc = e.key.keysym.scancode;
            Open& o = open.back();
            size_t level = open.size() - 1;
            int n = int(o.panel.rows.size());
            auto step = [&](int from, int by) {
                for (int k = 1; k <= n; ++k) {
                    int row = ((from + by * k) % n + n) % n;
                    if (choosable(o.panel, row)) return row;
                }
                return -1;
            };
            if (sc == SDL_SCANCODE_ESCAPE) {
                done = true;
            } else if (sc == SDL_SCANCODE_DOWN || sc == SDL_SCANCODE_UP) {
                typed.clear();
                int from = o.panel.highlighted >= 0 ? o.panel.highlighted : (sc == SDL_SCANCODE_DOWN ? -1 : n);
                int row = step(from, sc == SDL_SCANCODE_DOWN ? 1 : -1);
                // A submenu opens on Right, not on the way past it.
                if (row >= 0) highlight(level, row, false);
            } else if (sc == SDL_SCANCODE_RIGHT) {
                appkit::MenuItem* item = item_of(o, o.panel.highlighted);
                if (item && objc::resolve_as<Menu>(item->submenu)) {
                    highlight(level, o.panel.highlighted, true);
                    Open& sub = open.back();
                    sub.panel.highlighted = -1;
                    for (int r = 0; r < int(sub.panel.rows.size()); ++r)
                        if (choosable(sub.panel, r)) {
                            sub.panel.highlighted = r;
                            break;
                        }
                    repaint(sub);
                } else if (bar && !s.strip_items.empty()) {
                    open_bar((s.strip_open + 1) % int(s.strip_items.size()));
                }
            } else if (sc == SDL_SCANCODE_LEFT) {
                if (open.size() > 1) {
                    close_from(open.size() - 1);
                } else if (bar && !s.strip_items.empty()) {
                    int count = int(s.strip_items.size());
                    open_bar((s.strip_open - 1 + count) % count);
                }
            } else if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER ||
                       (sc == SDL_SCANCODE_SPACE && typed.empty())) {
                appkit::MenuItem* item = item_of(o, o.panel.highlighted);
                if (item && choosable(o.panel, o.panel.highlighted) && !objc::resolve_as<Menu>(item->submenu)) {
                    choice = Choice{o.panel.menu, o.panel.highlighted};
                    done = true;
                }
            }
            break;
        }
        case SDL_WINDOWEVENT: {
            uint32_t id = e.window.windowID;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                if (id == sdl_id) show_picture(s, w);
                for (Open& o : open)
                    if (o.sdl_id == id) present(o);
                break;
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && (id == sdl_id || is_menu_window(id))) {
                focus_check = appkit::loop::now() + 0.1;
                if (id == sdl_id) parent_lost = e;
                break;
            }
            // The menus' own windows come and go with them.
            if (is_menu_window(id) || e.window.event == SDL_WINDOWEVENT_ENTER ||
                e.window.event == SDL_WINDOWEVENT_LEAVE)
                break;
            // What the desktop did waits for the menus to close; the menus
            // close when it concerns their window.
            later.push_back(e);
            if (id == sdl_id &&
                (e.window.event == SDL_WINDOWEVENT_CLOSE ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_MOVED ||
                 e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN))
                done = true;
            break;
        }
        case SDL_QUIT:
        case SDL_DISPLAYEVENT:
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            later.push_back(e);
            done = done || e.type == SDL_QUIT;
            break;
        case SDL_TEXTEDITING_EXT:
            if (e.editExt.text) api_->SDL_free(e.editExt.text);
            break;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            if (e.drop.file) api_->SDL_free(e.drop.file);
            break;
        default: break;
        }
    }
    // A menu's window may have taken the keys on the way: they go back to
    // the window the menus opened from.
    bool give_back = !dead_ && focus_kept() && !(api_->SDL_GetWindowFlags(s.sdl) & SDL_WINDOW_INPUT_FOCUS);
    close_from(0);
    if (!dead_) {
        if (give_back) api_->SDL_SetWindowInputFocus(s.sdl);
        else if (parent_lost && !(api_->SDL_GetWindowFlags(s.sdl) & SDL_WINDOW_INPUT_FOCUS)) later.push_back(*parent_lost);
        for (SDL_Event& e : later) api_->SDL_PushEvent(&e);
        if (bar && by_library(sdl_id) == &s) paint_bar(-1);
    }
    tracking_ = false;
    // The release that ended the menus went with them.
    buttons_ = 0;
    translator_.release_buttons();
    return choice;
}

// ---- registration ----

void register_presenter() {
    static SdlPresenter* presenter = new SdlPresenter();  // for the process's life
    appkit::set_onscreen_presenter(presenter);
}

}  // namespace kov::presenter_sdl
