// What widgets report when the user operates them: the button's own
// tracking loop and click logic, pop-up and combo box choices, sliders,
// date pickers, typing into text fields, text-list selection and tab
// switches. Each method keeps the face's facets in step with the widget and
// sends the events through make_event.
//
// Order matters and is the same everywhere: a `select` event goes out
// before the facets change (its actor still sees the old `selected`), the
// facets change before the `change` event, and a `done`/`stop` answer to
// the first event suppresses the second (or refuses a tab switch).
//
// Every actor may rebuild or free the face and its widget, so the face is
// rooted across each event and the widget retained; after an event the
// facets are fetched again, never kept as pointers.
#include "backend/widget-actions.h"

#include <algorithm>
#include <cmath>

#include "backend/associated-keys.h"
#include "backend/change-functions.h"
#include "backend/classes.h"
#include "backend/events.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/percent.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/run-loop.h"
#include "platform/objc/runtime.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/slots.h"

namespace kov::gui {

namespace {

using objc::Object;
using objc::Sel;
using objc::Value;

// The widget retained and its face rooted for the length of one method.
class Acting {
public:
    explicit Acting(Object* obj) : obj_(obj) {
        cell::make(&face_, TYPE_NONE);
        roots_.add(&face_);
        has_face_ = obj && get_face_obj(obj, &face_);
        // The face's handle: the widget itself, or the scroll view that
        // holds it (a text list's table).
        handle_ = has_face_ ? face_handle(&face_) : 0;
        if (obj_) objc::retain(obj_);
    }
    ~Acting() {
        if (obj_) objc::release(obj_);
    }
    Acting(const Acting&) = delete;
    Acting& operator=(const Acting&) = delete;

    bool ok() const { return has_face_; }
    Cell* face() { return &face_; }
    Object* handle() const { return objc::resolve(handle_); }
    // Still the face's widget: an actor may have rebuilt or freed it.
    bool live() const { return has_face_ && handle_ && face_handle(&face_) == handle_; }
    bool is(const char* type) {
        const Cell* t = facet(&face_, FACE_OBJ_TYPE);
        return t && backend::is_word(t, type);
    }
    Cell* facet_at(uint32_t pos) { return facet(&face_, pos); }
    void set_integer(uint32_t pos, int64_t v) {
        if (Cell* c = facet_at(pos)) integer::make_at(cell::make(c, TYPE_INTEGER), v);
    }
    // The answer of make_event: 1 when the default may run.
    int send(uint32_t code, uint32_t flags = 0) { return make_event(obj_, flags, code); }

private:
    Object* obj_;
    Cell face_;
    gc::Roots roots_;
    bool has_face_ = false;
    objc::Id handle_ = 0;
};

bool disabled(const Object* obj) {
    if (objc::get_associated(obj, backend::keys::kDisabled)) return true;
    auto* c = dynamic_cast<const appkit::Control*>(obj);
    return c && !c->enabled;
}

// `select` events are for the user's own changes: none while the backend
// edits the widget or its window. The backend marks the face's handle,
// which for an area or a text list is the scroll view around the widget
// that reports (`handle`, when given).
bool selection_events(Object* obj, Object* handle = nullptr) {
    for (Object* o : {obj, handle}) {
        if (!o) continue;
        if (objc::get_associated(o, backend::keys::kBackendChanging)) return false;
        auto* v = dynamic_cast<appkit::View*>(o);
        appkit::Window* w = v ? v->window_object() : nullptr;
        if (w && objc::get_associated(w, backend::keys::kBackendChanging) == objc::id_of(o)) return false;
    }
    return true;
}

void set_logic_from_state(Cell* data, int64_t state) {
    if (!data) return;
    if (state == appkit::STATE_MIXED) cell::make(data, TYPE_NONE);
    else logic::make_at(data, state == appkit::STATE_ON);
}

// ---- Buttons ----------------------------------------------------------------

void attach(Object* obj, appkit::Event* e) {
    objc::set_associated(obj, backend::keys::kCurrentEvent, objc::id_of(e), objc::kAssign);
}

bool inside(appkit::Button* b, appkit::Event* e) {
    appkit::Point p = b->convert_from_window(e->location);
    return p.x >= 0 && p.y >= 0 && p.x < b->bounds.size.width && p.y < b->bounds.size.height;
}

constexpr uint64_t kTrackMask = (1u << appkit::LEFT_MOUSE_DOWN) | (1u << appkit::LEFT_MOUSE_UP) |
                                (1u << appkit::LEFT_MOUSE_DRAGGED);

// The button's private tracking loop: other input waits in the queue
// while the button is held. A wait that ends empty-handed (nothing can
// come any more) ends the press without an `up`.
Value button_mouse_down(Object* self, Sel, const Value* args) {
    auto* b = dynamic_cast<appkit::Button*>(self);
    auto* e = dynamic_cast<appkit::Event*>(args[0].object());
    if (!b || !e || disabled(b)) return Value();
    objc::retain(b);
    b->highlighted = true;
    attach(b, e);
    make_event(b, 0, event::EVT_DOWN);
    appkit::Application* app = appkit::Application::shared();
    while (app && face_handle_of(b)) {
        appkit::Event* next = app->next_event(kTrackMask, appkit::loop::kDistantFuture, true);
        if (!next) break;
        bool in = inside(b, next);
        attach(b, next);
        if (next->type == appkit::LEFT_MOUSE_DRAGGED) {
            make_event(b, event::FLAG_DOWN, event::EVT_OVER);
        } else if (next->type == appkit::LEFT_MOUSE_UP) {
            make_event(b, 0, event::EVT_UP);
            if (in && face_handle_of(b)) button_click(b);
            b->highlighted = false;
            break;
        }
        b->highlighted = in;
    }
    b->highlighted = false;
    objc::release(b);
    return Value();
}

// A press from the keyboard (Space on the focused button): the click logic
// alone, with no `down` or `up`, as no pointer took part.
Value button_perform_click(Object* self, Sel, const Value*) {
    auto* b = dynamic_cast<appkit::Button*>(self);
    if (!b || disabled(b) || !face_handle_of(b)) return Value();
    objc::Retained keep(b);
    button_click(b);
    return Value();
}

// ---- Pop-ups, sliders, date pickers -----------------------------------------

Value popup_action(Object* self, Sel, const Value*) {
    auto* p = dynamic_cast<appkit::PopUpButton*>(self);
    if (!p) return Value();
    Acting a(p);
    if (!a.ok()) return Value();
    appkit::Menu* m = p->item_menu();
    int64_t i = p->selected;
    std::string title = i >= 0 && i < int64_t(m->items.size()) ? m->items[size_t(i)]->title : std::string();
    if (i > 0) {
        int go = a.send(event::EVT_SELECT, uint32_t(i));
        if (!a.live()) return Value();
        a.set_integer(FACE_OBJ_SELECTED, i);
        sync_text(a.face(), title);
        if (go) a.send(event::EVT_CHANGE, uint32_t(i));
    }
    // A pull-down shows its title item: it takes the chosen title.
    if (objc::resolve(objc::id_of(p)) && !m->items.empty()) {
        m->items[0]->title = title;
        p->set_string_value(title);
    }
    return Value();
}

Value slider_change(Object* self, Sel, const Value*) {
    auto* s = dynamic_cast<appkit::Slider*>(self);
    if (!s) return Value();
    Acting a(s);
    if (!a.ok()) return Value();
    double v = s->max != 0 ? s->value / s->max : 0;
    if (Cell* data = a.facet_at(FACE_OBJ_DATA)) {
        if (cell::type(data) == TYPE_FLOAT) float_::make_at(data, v);
        else percent::make_at(data, v);
    }
    const Cell* options = a.facet_at(FACE_OBJ_OPTIONS);
    if (!disabled(s) && ((options && cell::type(options) == TYPE_BLOCK) ||
                         objc::get_associated(s, backend::keys::kOverOnDrag))) {
        a.send(event::EVT_OVER, event::FLAG_DOWN);
        if (!a.live()) return Value();
    }
    a.send(event::EVT_CHANGE);
    return Value();
}

Value calendar_change(Object* self, Sel, const Value*) {
    auto* picker = dynamic_cast<appkit::DatePicker*>(self);
    if (!picker) return Value();
    Acting a(picker);
    if (!a.ok()) return Value();
    sync_calendar_date(picker, a.face());
    a.send(event::EVT_CHANGE);
    return Value();
}

// ---- Text -------------------------------------------------------------------

Value text_did_change(Object* self, Sel cmd, const Value* args) {
    auto* c = dynamic_cast<appkit::Control*>(self);
    if (!c) return Value();
    bool text_view = dynamic_cast<appkit::TextView*>(self) != nullptr;
    {
        Acting a(c);
        if (a.ok()) {
            sync_text(a.face(), c->text);
            if (state().loop_started) a.send(event::EVT_CHANGE);
        }
    }
    if (!text_view && objc::resolve(objc::id_of(self)))
        objc::send_super_values(self, objc::superclass_of(self), cmd, args);
    return Value();
}

// Focus leaving a text widget. A text view is its own editor: its
// superclass has nothing to end.
Value text_did_end_editing(Object* self, Sel cmd, const Value* args) {
    bool text_view = dynamic_cast<appkit::TextView*>(self) != nullptr;
    {
        Acting a(self);
        if (a.ok()) a.send(event::EVT_UNFOCUS);
    }
    if (!text_view && objc::resolve(objc::id_of(self)))
        objc::send_super_values(self, objc::superclass_of(self), cmd, args);
    return Value();
}

// The user moves the selection (the backend's own changes are marked and
// send no event): `selected` is the 1-based inclusive pair of the new
// range, none when it is empty. The face's handle keeps the mark that the
// user chose a selection. The range is answered as it came.
Value will_change_selection(Object* self, Sel, const Value* args) {
    Value to = args[2];
    Acting a(self);
    if (!a.ok() || to.kind != Value::RANGE) return to;
    if (Cell* selected = a.facet_at(FACE_OBJ_SELECTED)) {
        if (to.g.length <= 0) cell::make(selected, TYPE_NONE);
        else
            pair::make_at(selected, int32_t(std::min<int64_t>(to.g.location + 1, INT32_MAX)),
                          int32_t(std::min<int64_t>(to.g.location + to.g.length, INT32_MAX)));
    }
    Object* handle = a.handle();
    if (handle) objc::set_associated(handle, backend::keys::kSelectionChanged, handle->id, objc::kAssign);
    if (selection_events(self, handle)) a.send(event::EVT_SELECT);
    return to;
}

// The focus the backend itself gives (showing a window, a `selected`
// change) is marked like its selection changes and sends nothing.
Value become_first_responder(Object* self, Sel cmd, const Value* args) {
    {
        Acting a(self);
        if (a.ok() && selection_events(self, a.handle())) a.send(event::EVT_FOCUS);
    }
    if (!objc::resolve(objc::id_of(self))) return Value::of(false);
    return objc::send_super_values(self, objc::superclass_of(self), cmd, args);
}

// ---- Timers, cursors, scrollers -----------------------------------------------

Value on_timer(Object* self, Sel, const Value*) {
    Acting a(self);
    if (a.ok()) a.send(event::EVT_TIME);
    return Value();
}

// The face's cursor over the whole view; a scroll view counts the area
// beside its scrollers.
Value reset_cursor_rects(Object* self, Sel, const Value*) {
    auto* v = dynamic_cast<appkit::View*>(self);
    Object* cursor = v ? objc::associated_object(v, backend::keys::kCursor) : nullptr;
    if (!cursor) return Value();
    appkit::Size size = v->bounds.size;
    if (auto* sv = dynamic_cast<appkit::ScrollView*>(v)) size = sv->content_area().size;
    v->cursor_rects.clear();
    v->add_cursor_rect(appkit::Rect{{0, 0}, size}, cursor);
    return Value();
}

double number_value(const Cell* c) {
    if (!c) return 0;
    if (cell::type(c) == TYPE_INTEGER) return double(integer::get(c));
    if (cell::type(c) == TYPE_FLOAT) return float_::get(c);
    return 0;
}

// A scroller's action: the scroll view reports it and scrolls nothing (the
// language layer moves the content). For the knob the position comes from
// the `scroller!` object, read through the value slot the scroller holds.
Value do_scroller(Object* self, Sel, const Value* args) {
    auto* sv = dynamic_cast<appkit::ScrollView*>(self);
    auto* sc = dynamic_cast<appkit::Scroller*>(args[0].object());
    if (!sv || !sc) return Value();
    uint32_t horizontal = sc->id != sv->vertical_scroller ? 1 : 0;
    uint32_t part = uint32_t(sc->hit_part) & 7;
    int64_t position = 0;
    auto* held = dynamic_cast<appkit::Number*>(objc::associated_object(sc, backend::keys::kScrollerValues));
    const Cell* scroller = held && held->value > 0 ? slots::get(int(held->value)) : nullptr;
    if (part == appkit::PART_KNOB && scroller && cell::type(scroller) == TYPE_OBJECT) {
        double page = number_value(facet(scroller, SCROLLER_OBJ_PAGE_SIZE));
        double min = number_value(facet(scroller, SCROLLER_OBJ_MIN_SIZE));
        double max = number_value(facet(scroller, SCROLLER_OBJ_MAX_SIZE));
        double p = std::trunc(sc->value * (max - page - min + 2) + 0.5 + min);
        // The flags word keeps 28 bits for the position.
        position = std::isfinite(p) ? int64_t(std::clamp(p, 0.0, double((1 << 28) - 1))) : 0;
    }
    Acting a(sv);
    if (a.ok()) a.send(event::EVT_SCROLL, part | horizontal << 3 | uint32_t(position) << 4);
    return Value();
}

// ---- Lists and tabs ----------------------------------------------------------

// The string items of a text list's `data` (a block or hash), counted from
// its head: the row-th one, or nullptr past them. Other values are no rows.
// A map's keys and values count alike, in entry order; a removed entry
// (its value's header 0) holds no rows.
const Cell* string_row(const Cell* data, int64_t row, int64_t* count) {
    *count = 0;
    if (!data) return nullptr;
    auto take = [&](const Cell* item) {
        if (!series::is_text(cell::type(item))) return false;
        if (*count == row) return true;
        ++*count;
        return false;
    };
    if (cell::type(data) == TYPE_MAP) {
        const auto* cells = reinterpret_cast<const Cell*>(memory::buffer_of(data->data2)->head_ptr());
        auto n = int32_t(memory::buffer_of(data->data2)->used() / sizeof(Cell));
        for (int32_t i = 0; i + 1 < n; i += 2) {
            if (cells[i + 1].header == 0) continue;
            if (take(&cells[i])) return &cells[i];
            if (take(&cells[i + 1])) return &cells[i + 1];
        }
        return nullptr;
    }
    if (cell::type(data) != TYPE_BLOCK && cell::type(data) != TYPE_HASH) return nullptr;
    int32_t n = block::cell_count(data);
    for (int32_t i = 0; i < n; i++) {
        const Cell* item = block::cell_at(data, data->data1 + uint32_t(i));
        if (take(item)) return item;
    }
    return nullptr;
}

Value table_rows(Object* self, Sel, const Value*) {
    Cell face;
    cell::make(&face, TYPE_NONE);
    int64_t count = 0;
    if (get_face_obj(self, &face)) string_row(facet(&face, FACE_OBJ_DATA), -1, &count);
    return Value::of(count);
}

Value table_object_value(Object* self, Sel, const Value* args) {
    Cell face;
    cell::make(&face, TYPE_NONE);
    gc::Roots roots;
    roots.add(&face);
    int64_t count = 0;
    if (!get_face_obj(self, &face)) return Value::of(static_cast<Object*>(nullptr));
    const Cell* item = string_row(facet(&face, FACE_OBJ_DATA), args[2].integer(), &count);
    appkit::String* text = item ? backend::to_ns_string(item) : nullptr;
    // A face with a font shows its rows in that font's attributes.
    const Cell* font = facet(&face, FACE_OBJ_FONT);
    if (text && font && cell::type(font) == TYPE_OBJECT) {
        static const uint32_t text_list = symbol::from_c_text("text-list");
        text = appkit::AttributedString::make(text->utf8, backend::font_attributes(font, &face, text_list));
    }
    return Value::of(static_cast<Object*>(text));
}

Value table_selection_did_change(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<appkit::TableView*>(self);
    if (!t) return Value();
    Acting a(t);
    if (!a.ok()) return Value();
    bool made = selection_events(t);
    int go = made ? a.send(event::EVT_SELECT) : 0;
    if (!a.live()) return Value();
    a.set_integer(FACE_OBJ_SELECTED, t->selected_row + 1);
    if (made && go) a.send(event::EVT_CHANGE);
    return Value();
}

Value combo_selection_did_change(Object* self, Sel, const Value*) {
    auto* c = dynamic_cast<appkit::ComboBox*>(self);
    if (!c || !state().loop_started || c->selected < 0) return Value();
    Acting a(c);
    if (!a.ok()) return Value();
    int64_t i = c->selected;
    bool made = selection_events(c);
    int go = made ? a.send(event::EVT_SELECT, uint32_t(i + 1)) : 0;
    if (!a.live() || i >= int64_t(c->items.size())) return Value();
    a.set_integer(FACE_OBJ_SELECTED, i + 1);
    sync_text(a.face(), c->items[size_t(i)]);
    if (made && go) a.send(event::EVT_CHANGE, uint32_t(i + 1));
    return Value();
}

Value tab_should_select(Object* self, Sel, const Value* args) {
    auto* tv = dynamic_cast<appkit::TabView*>(self);
    auto* item = dynamic_cast<appkit::TabViewItem*>(args[1].object());
    if (!tv || !item) return Value::of(true);
    auto it = std::find(tv->items.begin(), tv->items.end(), item);
    if (it == tv->items.end()) return Value::of(false);
    int64_t i = it - tv->items.begin();
    // The backend's own choice (tabs made or `selected` applied) is taken
    // without asking the face.
    if (!selection_events(tv)) return Value::of(true);
    Acting a(tv);
    if (!a.ok()) return Value::of(true);
    if (!a.send(event::EVT_CHANGE, uint32_t(i + 1)) || !a.live()) return Value::of(false);
    a.set_integer(FACE_OBJ_SELECTED, i + 1);
    return Value::of(true);
}

}  // namespace

objc::Id face_handle_of(Object* obj) {
    Cell face;
    cell::make(&face, TYPE_NONE);
    gc::Roots roots;
    roots.add(&face);
    return get_face_obj(obj, &face) && face_handle(&face) == objc::id_of(obj) ? objc::id_of(obj) : 0;
}

namespace {

// The new text goes into the face's `text`, owned by the face under that
// word, so that a script's later edits of the string reach the face.
void own_text(Cell* face, Cell* str) {
    Cell* t = facet(face, FACE_OBJ_TEXT);
    if (!t) return;
    *t = *str;
    Cell under = word::named("text");
    ownership::set(t, face, &under);
}

}  // namespace

void sync_text(Cell* face, const std::string& utf8) {
    Cell str;
    cell::make(&str, TYPE_NONE);
    gc::Roots roots;
    roots.add(&str);
    string::load_c_text(utf8.data(), uint32_t(utf8.size()), &str, 0);
    own_text(face, &str);
}

void sync_text(Cell* face, const std::u16string& units) {
    Cell str;
    cell::make(&str, TYPE_NONE);
    gc::Roots roots;
    roots.add(&str);
    // UTF-16LE as the widget holds it: NUL and unpaired surrogates are kept
    // as their code points, never an error.
    string::load_c_text(reinterpret_cast<const char*>(units.data()), uint32_t(units.size()), &str, -1);
    own_text(face, &str);
}

void button_click(Object* obj) {
    auto* b = dynamic_cast<appkit::Button*>(obj);
    if (!b) return;
    Acting a(b);
    if (!a.ok()) return;
    if (a.is("button")) {
        b->set_next_state();
        a.send(event::EVT_CLICK);
    } else if (a.is("toggle") || a.is("check")) {
        b->set_next_state();
        set_logic_from_state(a.facet_at(FACE_OBJ_DATA), b->state);
        a.send(event::EVT_CHANGE);
    } else if (a.is("radio")) {
        if (b->state != appkit::STATE_OFF) return;
        b->set_next_state();
        set_logic_from_state(a.facet_at(FACE_OBJ_DATA), b->state);
        a.send(event::EVT_CLICK);
    }
}

void install_widget_actions() {
    backend::set_method_hook("mouseDown:", button_mouse_down);
    backend::set_method_hook("performClick:", button_perform_click);
    backend::set_method_hook("popup-button-action:", popup_action);
    backend::set_method_hook("slider-change:", slider_change);
    backend::set_method_hook("textDidChange:", text_did_change);
    backend::set_method_hook("textDidEndEditing:", text_did_end_editing);
    backend::set_method_hook("textView:willChangeSelectionFromCharacterRange:toCharacterRange:",
                             will_change_selection);
    backend::set_method_hook("becomeFirstResponder", become_first_responder);
    backend::set_method_hook("on-timer:", on_timer);
    backend::set_method_hook("resetCursorRects", reset_cursor_rects);
    backend::set_method_hook("_doScroller:", do_scroller);
    backend::set_method_hook("numberOfRowsInTableView:", table_rows);
    backend::set_method_hook("tableView:objectValueForTableColumn:row:", table_object_value);
    backend::set_method_hook("tableViewSelectionDidChange:", table_selection_did_change);
    backend::set_method_hook("comboBoxSelectionDidChange:", combo_selection_did_change);
    backend::set_method_hook("calendar-change", calendar_change);
    backend::set_method_hook("tabView:shouldSelectTabViewItem:", tab_should_select);
}

}  // namespace kov::gui
