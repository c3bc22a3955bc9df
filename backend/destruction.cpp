#include "backend/destruction.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/camera.h"
#include "backend/menus.h"
#include "backend/event-loop.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/run-loop.h"
#include "platform/appkit/views.h"
#include "runtime/collector.h"
#include "runtime/error.h"

namespace kov::gui {

namespace {

namespace keys = backend::keys;
using appkit::View;
using appkit::Window;
using objc::Id;
using objc::Object;

bool same_object(const Cell* a, const Cell* b) {
    return cell::type(a) == TYPE_OBJECT && cell::type(b) == TYPE_OBJECT && a->data1 == b->data1;
}

bool queued(Id window) {
    const auto& q = state().close_queue;
    return window && std::find(q.begin(), q.end(), window) != q.end();
}

// Whether `inner` is `outer` or lies under it.
bool inside(View* inner, View* outer) {
    for (View* v = inner; v; v = v->superview_view())
        if (v == outer) return true;
    return false;
}

// Steps taken before the face's children are freed: the mouse record, the
// deferral of windows and the face timer. Answers false when the view is
// done with (a queued window).
bool free_before_children(Object* obj, bool now) {
    State& s = state();
    if (s.view_under_mouse == obj->id) s.view_under_mouse = 0;
    auto* window = dynamic_cast<Window*>(obj);
    if (window && !now) {
        if (!queued(obj->id)) {
            if (s.close_queue.empty()) post_app_event(0);
            s.closing = true;
            s.close_queue.push_back(obj->id);
        }
        return false;
    }
    if (View* hovered = objc::resolve_as<View>(s.view_under_mouse)) {
        View* area = window ? window->content_view() : dynamic_cast<View*>(obj);
        if (area && inside(hovered, area)) s.view_under_mouse = 0;
    }
    // The rate facet's change function starts this timer; a face whose
    // `rate` went back to none has none left, so looking at the view is
    // enough.
    stop_face_timer(obj);
    stop_camera(obj);
    if (auto* scroll = dynamic_cast<appkit::ScrollView*>(obj)) {
        if (s.view_under_mouse && s.view_under_mouse == scroll->document) s.view_under_mouse = 0;
    }
    return true;
}

// Steps taken once the children are gone: the user's selection, then the
// native object itself, then the face's link to it.
void free_after_children(Object* obj) {
    State& s = state();
    Cell face;
    cell::make(&face, TYPE_NONE);
    gc::Roots roots;
    roots.add(&face);
    get_face_obj(obj, &face);
    if (objc::get_associated(obj, keys::kSelectionChanged)) {
        if (Cell* selected = facet(&face, FACE_OBJ_SELECTED)) cell::make(selected, TYPE_NONE);
    }
    objc::retain(obj);
    if (auto* window = dynamic_cast<Window*>(obj)) {
        Cell* st = facet(&face, FACE_OBJ_STATE);
        bool runs_loop = st && cell::type(st) == TYPE_BLOCK && block::cell_count(st) >= 4 &&
                         cell::type(block::cell_at(st, st->data1 + 3)) == TYPE_LOGIC &&
                         logic::get(block::cell_at(st, st->data1 + 3));
        // Its items in the menu bar stay, sending nothing from now on.
        forget_menu_target(window->id);
        window->close();
        if (s.open_windows > 0) s.open_windows--;
        if (runs_loop) post_quit_msg();
    } else if (auto* view = dynamic_cast<View*>(obj)) {
        // A view inside a window that waits to close goes with the window;
        // any other leaves its superview now, so it does not stay on
        // screen after its face has gone.
        if (!queued(view->window)) view->remove_from_superview();
        if (objc::get_associated(obj, keys::kOrphanView)) {
            objc::set_associated(obj, keys::kOrphanView, 0, objc::kAssign);
            objc::release(obj);
        }
    }
    objc::release(obj);
    if (Cell* st = facet(&face, FACE_OBJ_STATE)) cell::make(st, TYPE_NONE);
}

// The faces of the pane (from the block's head) that have a native view,
// as ids in pane order.
void pane_views(Object* obj, std::vector<Id>* out) {
    out->clear();
    Cell face;
    if (!get_face_obj(obj, &face)) return;
    const Cell* pane = facet(&face, FACE_OBJ_PANE);
    if (!pane || cell::type(pane) != TYPE_BLOCK) return;
    const Cell* tail = block::tail_cell(pane);
    for (const Cell* c = block::cell_at(pane, 0); c < tail; c++)
        if (Id id = face_handle(c)) out->push_back(id);
}

}  // namespace

void stop_face_timer(Object* view) {
    if (!view) return;
    if (auto* timer = objc::resolve_as<appkit::Timer>(objc::get_associated(view, keys::kFaceTimer))) {
        appkit::loop::invalidate(timer);
    }
    objc::set_associated(view, keys::kFaceTimer, 0, objc::kAssign);
}

void unlink_sub_obj(const Cell* face, const Cell* object, uint32_t index) {
    Cell* list = facet(object, index);
    if (!list || cell::type(list) != TYPE_BLOCK) return;
    const Cell* head = block::cell_at(list, 0);
    const Cell* tail = block::tail_cell(list);
    for (const Cell* c = head; c < tail; c++) {
        if (same_object(c, face)) {
            series::close_gap(list->data2, uint64_t(c - head), 1);
            break;
        }
    }
    list->data1 = uint32_t(block::tail_cell(list) - block::cell_at(list, 0));
    if (index == FONT_OBJ_PARENT && list->data1 == 0) backend::free_font(object);
}

void free_faces(Id root, bool now) {
    // Each entry is a view and whether its children were taken yet; a view
    // is finished when it comes up the second time. `seen` keeps a tree
    // that reaches a view twice (or holds itself) from freeing it again.
    struct Entry {
        Id view;
        bool expanded;
    };
    std::vector<Entry> work{{root, false}};
    std::unordered_set<Id> seen;
    std::vector<Id> children;
    while (!work.empty()) {
        Entry& top = work.back();
        Object* obj = objc::resolve(top.view);
        if (!obj) {
            work.pop_back();
            continue;
        }
        if (top.expanded) {
            work.pop_back();
            free_after_children(obj);
            continue;
        }
        if (!seen.insert(top.view).second || !free_before_children(obj, now)) {
            work.pop_back();
            continue;
        }
        top.expanded = true;
        pane_views(obj, &children);
        for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back({*it, false});
    }
}

void free_pending_faces() {
    State& s = state();
    // Taken out first: a window being closed is no longer waiting, so its
    // views leave it one by one instead of in one deep release.
    std::vector<Id> windows;
    windows.swap(s.close_queue);
    for (Id w : windows) free_faces(w, true);
    s.closing = !s.close_queue.empty();
}

void os_destroy_view(const Cell* face_value) {
    Cell face = *face_value;
    gc::Roots roots;
    roots.add(&face);
    Cell font = *facet(&face, FACE_OBJ_FONT);
    if (cell::type(&font) == TYPE_OBJECT) unlink_sub_obj(&face, &font, FONT_OBJ_PARENT);
    Cell para = *facet(&face, FACE_OBJ_PARA);
    if (cell::type(&para) == TYPE_OBJECT) unlink_sub_obj(&face, &para, PARA_OBJ_PARENT);
    // A screen face's handle names a display, not a native object.
    if (backend::is_word(facet(&face, FACE_OBJ_TYPE), "screen")) return;
    if (Id view = face_handle(&face)) free_faces(view, false);
}

void os_redraw(Id id) {
    if (auto* view = objc::resolve_as<View>(id)) view->set_needs_display(true);
    else if (auto* window = objc::resolve_as<Window>(id)) {
        if (View* content = window->content_view()) content->set_needs_display(true);
    }
}

namespace {

// A capture of w × h points is drawn into bitmaps of that many pixels,
// `held` of them at once: a side past what a bitmap may have raises script
// `out-of-range` with the size, as `make image!` does, and bitmaps past the
// bitmap byte limit together raise internal `no-memory`, before anything
// is drawn or allocated.
void check_capture_size(double w, double h, uint64_t held = 1) {
    double sw = std::ceil(std::max(w, 0.0)), sh = std::ceil(std::max(h, 0.0));
    if (!(sw <= bitmap::kMaxContextSide && sh <= bitmap::kMaxContextSide)) {
        Cell size;
        auto side = [](double v) { return std::isfinite(v) && v < 1e9 ? int32_t(v) : int32_t(1e9); };
        cell::make(&size, TYPE_PAIR, 0, uint32_t(side(sw)), uint32_t(side(sh)));
        error::fire(err::script::out_of_range, &size);
    }
    if (uint64_t(sw) * uint64_t(sh) * 4 * held > bitmap::byte_limit()) error::fire(err::internal::no_memory);
}

Cell* image_of(const bitmap::ImageRef& image, Cell* result) {
    if (!image) return cell::make(result, TYPE_NONE);
    return image::init_image(result, image_backend::node_from_cgimage(image));
}

bitmap::ImageRef capture_window(Window* w) {
    View* content = w->content_view();
    if (!content) return nullptr;
    objc::retain(w);
    // The title bar is the strip of the frame above the content.
    double bar = w->frame.size.height - content->frame.size.height;
    bitmap::ImageRef title;
    if (bar >= 1) {
        std::unique_ptr<appkit::Bitmap> whole = w->capture();
        bitmap::ImageRef shot = whole->snapshot();
        auto strip = appkit::make_bitmap(whole->width(), int(bar));
        if (shot && strip->context()) {
            strip->context()->draw(*shot, 0, 0, false);
            title = strip->snapshot();
        }
    }
    // The content over the window's background, so that what its views
    // leave transparent shows that colour.
    std::unique_ptr<appkit::Bitmap> views = appkit::cache_display(content, content->bounds);
    auto ground = appkit::make_bitmap(views->width(), views->height());
    bitmap::ImageRef result;
    if (ground->context()) {
        auto* bg = objc::resolve_as<appkit::Color>(w->background);
        uint32_t colour = bg ? bg->rgba() : 0xFFECECECu;
        ground->fill(0, 0, ground->width(), ground->height(), colour);
        if (bitmap::ImageRef drawn = views->snapshot()) ground->context()->draw(*drawn, 0, 0, false);
        result = ground->snapshot();
    }
    if (title && result) result = image_backend::stack_images(title, result);
    else if (title) result = title;
    objc::release(w);
    return result;
}

// Every visible window of the main screen, back to front, at its place.
bitmap::ImageRef capture_screen() {
    appkit::Screen* screen = appkit::main_screen();
    if (!screen) return nullptr;
    auto out = appkit::make_bitmap(int(screen->frame.size.width), int(screen->frame.size.height));
    if (!out->context()) return nullptr;
    if (auto* app = appkit::Application::shared()) {
        std::vector<Id> windows = app->windows;
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            auto* w = objc::resolve_as<Window>(*it);
            if (!w || !w->visible) continue;
            std::unique_ptr<appkit::Bitmap> shot = w->capture();
            bitmap::ImageRef image = shot->snapshot();
            if (!image) continue;
            double top = screen->frame.origin.y + screen->frame.size.height - (w->frame.origin.y + w->frame.size.height);
            out->context()->draw(*image, int(w->frame.origin.x - screen->frame.origin.x), int(top), false);
        }
    }
    return out->snapshot();
}

}  // namespace

Cell* to_image(const Cell* face_value, Cell* result) {
    Cell face = *face_value;
    gc::Roots roots;
    roots.add(&face);
    if (!facet(&face, FACE_OBJ_DRAW)) return nullptr;
    const Cell* type = facet(&face, FACE_OBJ_TYPE);
    if (backend::is_word(type, "screen")) return image_of(capture_screen(), result);
    Object* obj = objc::resolve(checked_face_handle(&face));
    if (!obj) return cell::make(result, TYPE_NONE);
    // A camera answers a fresh still, none when it does not run.
    if (backend::is_word(type, "camera")) {
        if (Cell* img = facet(&face, FACE_OBJ_IMAGE)) cell::make(img, TYPE_NONE);
        capture_camera(obj);
        const Cell* img = facet(&face, FACE_OBJ_IMAGE);
        if (img) *result = *img;
        else cell::make(result, TYPE_NONE);
        return result;
    }
    // The size the face asks for is checked too: a window is kept within
    // the largest the screen takes, which would answer a part of it.
    const Cell* size = facet(&face, FACE_OBJ_SIZE);
    if (size && cell::type(size) == TYPE_PAIR) check_capture_size(pair::x(size), pair::y(size));
    if (auto* w = dynamic_cast<Window*>(obj)) {
        // The content's drawing, its ground and their snapshots.
        check_capture_size(w->frame.size.width, w->frame.size.height, 4);
        if (View* content = w->content_view()) {
            check_capture_size(content->bounds.size.width, content->bounds.size.height, 4);
        }
        return image_of(capture_window(w), result);
    }
    if (auto* v = dynamic_cast<View*>(obj)) {
        // The drawing and its snapshot.
        check_capture_size(v->bounds.size.width, v->bounds.size.height, 2);
        // Painting may run the face's own drawing code: the view is held
        // across it.
        objc::retain(v);
        std::unique_ptr<appkit::Bitmap> shot = appkit::cache_display(v, v->bounds);
        objc::release(v);
        return image_of(shot->snapshot(), result);
    }
    return cell::make(result, TYPE_NONE);
}

}  // namespace kov::gui
