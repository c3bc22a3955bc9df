// Facet changes of a shown face: the changed bits that the face's change
// handler set in state/2 are applied to its native view in a fixed order,
// one change function per facet, then cleared.
//
// The order matters: a field whose text and offset both changed is moved
// before its text is set, so the framework never lays out text at the old
// place. Bit k of state/2 stands for the facet at index k of the face
// object (bit 1 `offset` ... bit 22 `draw`).
//
// A change function reads its facet afresh from the face: an earlier change
// may have allocated and moved the face's values.
#include "backend/associated-keys.h"
#include "backend/camera.h"
#include "backend/change-functions.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/menus.h"
#include "backend/platform-routines.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/float.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "runtime/collector.h"
#include "runtime/slots.h"
#include "runtime/unicode.h"

#include <algorithm>
#include <cmath>

namespace kov::gui {

namespace {

using appkit::View;
using objc::Object;

bool planar(const Cell* c) { return cell::type(c) == TYPE_PAIR || cell::type(c) == TYPE_POINT2D; }

double coordinate(const Cell* c, int i) {
    if (cell::type(c) == TYPE_PAIR) return i == 0 ? pair::x(c) : pair::y(c);
    double v = point::coordinate(c, i);
    return std::isfinite(v) ? v : 0.0;
}

// The framework refuses frames beyond this side, as at creation.
double clamp_side(double v) { return v < 0 ? 0 : (v > 100000.0 ? 100000.0 : v); }

// The logic value of a facet: false for none and false, true otherwise.
bool truthy(const Cell* c) {
    if (cell::type(c) == TYPE_NONE) return false;
    if (cell::type(c) == TYPE_LOGIC) return logic::get(c);
    return true;
}

// A base view made for a face whose options hold `caret`.
bool caret_view(const Object* v) {
    auto data = uint32_t(objc::get_ivar(v, "kov-data"));
    return data && symbol::canonical(data) == symbol::canonical(symbol::from_c_text("caret"));
}

void change_offset(Object* obj, const Cell* offset) {
    if (!planar(offset)) return;
    double x = coordinate(offset, 0), y = coordinate(offset, 1);
    if (auto* w = dynamic_cast<appkit::Window*>(obj)) {
        w->set_frame_top_left(objc::Point{x, double(state().screen_height) - y});
    } else if (auto* v = dynamic_cast<View*>(obj)) {
        v->set_frame_origin(objc::Point{x, y});
        if (!state().marked_text && caret_view(v)) {
            state().caret_x = x;
            state().caret_y = y;
        }
    }
}

void change_size(Object* obj, const Cell* size, int type) {
    if (!planar(size)) return;
    double w = clamp_side(coordinate(size, 0)), h = clamp_side(coordinate(size, 1));
    objc::set_associated(obj, backend::keys::kSizeIsPair, cell::type(size) == TYPE_PAIR ? obj->id : 0,
                         objc::kAssign);
    if (auto* b = dynamic_cast<appkit::Button*>(obj)) {
        // Only the square bezel takes any height.
        if ((type == FT_BUTTON || type == FT_TOGGLE) && h > 32.0) b->bezel_style = 2;
    }
    if (auto* win = dynamic_cast<appkit::Window*>(obj)) {
        // The top edge stays where it is.
        objc::Rect old = win->frame;
        objc::Rect content{old.origin, {w, h}};
        objc::Rect frame = appkit::Window::frame_for_content(content, win->style_mask);
        frame.origin.y += old.size.height - frame.size.height;
        win->set_frame(frame, true);
    } else if (auto* v = dynamic_cast<View*>(obj)) {
        v->set_frame_size(objc::Size{w, h});
        v->set_needs_display(true);
        if (caret_view(v)) {
            state().caret_width = w;
            state().caret_height = h;
        }
    }
}

void change_text(Object* obj, Cell* face, int type) {
    const Cell* text = facet(face, FACE_OBJ_TEXT);
    auto* v = dynamic_cast<View*>(obj);
    if (type == FT_BASE) {
        if (v) v->set_needs_display(true);
        return;
    }
    if (cell::type(text) != TYPE_STRING && cell::type(text) != TYPE_NONE) return;
    std::string utf8 = cell::type(text) == TYPE_STRING ? unicode::utf8_string(text) : std::string();
    if (type != FT_AREA) {
        // With a font the text goes in with its attributes.
        Cell font = *facet(face, FACE_OBJ_FONT);
        if (change_font(obj, face, &font, type)) return;
        obj = objc::resolve(objc::id_of(obj));
        if (!obj) return;
    }
    switch (type) {
    case FT_AREA:
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            if (auto* tv = objc::resolve_as<appkit::TextView>(sv->document)) tv->set_string(utf8);
        }
        break;
    case FT_FIELD:
    case FT_TEXT:
        if (auto* f = dynamic_cast<appkit::TextField*>(obj)) f->set_string_value(utf8);
        break;
    case FT_BUTTON:
    case FT_TOGGLE:
    case FT_RADIO:
    case FT_CHECK:
        if (auto* b = dynamic_cast<appkit::Button*>(obj)) {
            b->title = utf8;
            b->set_needs_display(true);
        }
        break;
    case FT_WINDOW:
        if (auto* w = dynamic_cast<appkit::Window*>(obj)) w->set_title(utf8);
        break;
    case FT_GROUP_BOX:
        if (auto* b = dynamic_cast<appkit::Box*>(obj)) {
            b->title = utf8;
            b->set_needs_display(true);
        }
        break;
    default:
        break;
    }
}

void change_enabled(Object* obj, bool enabled, int type) {
    if (type == FT_AREA) {
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            if (auto* tv = objc::resolve_as<appkit::TextView>(sv->document)) {
                tv->editable = enabled;
                tv->selectable = enabled;
                if (appkit::Color* c = appkit::Color::named(enabled ? "controlText" : "disabledControlText"))
                    tv->text_rgba = c->rgba();
                tv->set_needs_display(true);
            }
        }
    } else if (auto* c = dynamic_cast<appkit::Control*>(obj)) {
        c->enabled = enabled;
        c->set_needs_display(true);
    } else if (caret_view(obj)) {
        // A text caret shows only while it is enabled: one disabled where
        // the input line scrolled away from would go on blinking there.
        if (auto* v = dynamic_cast<View*>(obj)) v->set_hidden(!enabled);
    }
    objc::set_associated(obj, backend::keys::kDisabled, enabled ? 0 : obj->id, objc::kAssign);
}

void change_visible(Object* obj, bool visible, int type) {
    if (auto* w = dynamic_cast<appkit::Window*>(obj)) {
        if (visible) w->make_key_and_order_front();
        else w->order_out();
    } else if (auto* b = dynamic_cast<appkit::Button*>(obj)) {
        // A hidden button keeps its place and stops taking clicks.
        b->enabled = visible;
        b->transparent = !visible;
        b->set_needs_display(true);
    } else if (auto* v = dynamic_cast<View*>(obj)) {
        v->set_hidden(!visible);
    }
}

void change_color(Object* obj, Cell* face, int type) {
    Cell* color = facet(face, FACE_OBJ_COLOR);
    if (cell::type(color) != TYPE_NONE && cell::type(color) != TYPE_TUPLE) return;
    bool none = cell::type(color) == TYPE_NONE;
    follow_colour_in_scrollers(obj, color);
    if (auto* w = dynamic_cast<appkit::Window*>(obj)) {
        // A window is always opaque: its face keeps the colour it shows.
        if (!none && tuple::size(color) > 3) tuple::bytes(color)[3] = 0;
        w->set_background(none ? nullptr : backend::tuple_to_color(color));
        return;
    }
    if (type == FT_TEXT) {
        if (auto* f = dynamic_cast<appkit::TextField*>(obj)) f->draws_background = !none;
    }
    if (type == FT_AREA) {
        auto* sv = dynamic_cast<appkit::ScrollView*>(obj);
        if (auto* tv = sv ? objc::resolve_as<appkit::TextView>(sv->document) : nullptr) {
            appkit::Color* c = none ? appkit::Color::named("textBackground") : backend::tuple_to_color(color);
            if (c) tv->background_rgba = c->rgba();
            set_caret_color(tv, color);
            tv->set_needs_display(true);
        }
    }
    if (auto* v = dynamic_cast<View*>(obj)) v->set_needs_display(true);
}

// Whether a `flags` value names `password` (a word or a block holding
// it); other values are no error here.
bool password_flag(const Cell* flags) {
    if (backend::is_word(flags, "password")) return true;
    if (!flags || cell::type(flags) != TYPE_BLOCK) return false;
    for (const Cell* c = block::cell_at(flags, flags->data1); c < block::tail_cell(flags); c++)
        if (backend::is_word(c, "password")) return true;
    return false;
}

// A password field's two widgets: the secure one (the face's) and its
// plain twin. The flags pick the one shown; it takes over the text of the
// other and the focus, with the caret after the last character.
void change_flags(Object* obj, const Cell* flags, int type) {
    if (type != FT_FIELD) return;
    auto* secure = dynamic_cast<appkit::TextField*>(obj);
    auto* plain = objc::resolve_as<appkit::TextField>(objc::get_associated(obj, backend::keys::kPlainTwin));
    if (!secure || !plain) return;
    bool hide_text = password_flag(flags);
    appkit::TextField* shown = hide_text ? secure : plain;
    appkit::TextField* hidden = hide_text ? plain : secure;
    shown->text = hidden->text;
    hidden->set_hidden(true);
    shown->set_hidden(false);
    shown->set_needs_display(true);
    appkit::Window* w = shown->window_object();
    if (!w) return;
    // Taking the focus may run actors; the widgets stay until the end.
    objc::retain(shown);
    objc::retain(w);
    if (w->make_first_responder(shown)) {
        auto* editor = dynamic_cast<appkit::TextView*>(w->field_editor_for(shown, false));
        if (editor && editor->editing_for == shown->id)
            editor->set_selection(objc::Range{int64_t(editor->text.size()), 0});
    }
    objc::release(w);
    objc::release(shown);
}

// The views of the pane's faces, in pane order, become the view's
// subviews (a window's or group box's content view's); faces without a
// view are skipped.
void change_pane(Object* obj, const Cell* pane) {
    if (!pane || cell::type(pane) != TYPE_BLOCK) return;
    View* target = nullptr;
    if (auto* w = dynamic_cast<appkit::Window*>(obj)) target = w->content_view();
    else if (auto* b = dynamic_cast<appkit::Box*>(obj)) target = objc::resolve_as<View>(b->content);
    else target = dynamic_cast<View*>(obj);
    if (!target) return;
    std::vector<View*> views;
    for (const Cell* c = block::cell_at(pane, pane->data1); c < block::tail_cell(pane); c++) {
        if (cell::type(c) != TYPE_OBJECT) continue;
        auto* v = objc::resolve_as<View>(face_handle(c));
        if (!v || v == target) continue;
        views.push_back(v);
        // A password field's plain twin goes along with it.
        if (auto* twin = objc::resolve_as<View>(objc::get_associated(v, backend::keys::kPlainTwin))) views.push_back(twin);
    }
    // The views of faces that left the pane go; what the widget holds of
    // its own (a scroll view's document, its scrollers) stays.
    auto* scroll = dynamic_cast<appkit::ScrollView*>(target);
    for (View* v : views) objc::retain(v);
    std::vector<View*> old = target->subviews;
    for (View* v : old) {
        if (scroll && (v->id == scroll->document || v->id == scroll->vertical_scroller ||
                       v->id == scroll->horizontal_scroller))
            continue;
        if (view_has_face(v) && std::find(views.begin(), views.end(), v) == views.end()) v->remove_from_superview();
    }
    for (View* v : views)
        if (v->superview != target->id) target->add_subview(v);
    // In pane order after what the widget keeps of its own; a view that
    // stays is moved in place, never taken out, which would take the focus
    // from it.
    std::vector<View*> ordered;
    for (View* v : target->subviews)
        if (std::find(views.begin(), views.end(), v) == views.end()) ordered.push_back(v);
    for (View* v : views)
        if (std::find(ordered.begin(), ordered.end(), v) == ordered.end()) ordered.push_back(v);
    target->subviews = ordered;
    for (View* v : views) objc::release(v);
    target->set_needs_display(true);
}

// A text range from a `selected` pair of 1-based inclusive character
// positions: the start is clamped into the text and the range cut at its
// end, so a pair outside the text never names units that are not there.
objc::Range text_range(const Cell* selected, int64_t length) {
    if (cell::type(selected) != TYPE_PAIR) return objc::Range{0, 0};
    int64_t start = std::clamp<int64_t>(int64_t(pair::x(selected)) - 1, 0, length);
    int64_t end = std::clamp<int64_t>(int64_t(pair::y(selected)), start, length);
    return objc::Range{start, end - start};
}

// A window's `selected` face takes the focus, unless it already has it
// (itself, its field editor or its scroll view's document); none gives the
// focus to the window, so that no control keeps it.
void focus_selected(appkit::Window* w, const Cell* selected) {
    if (!w) return;
    auto* view = cell::type(selected) == TYPE_OBJECT ? objc::resolve_as<View>(face_handle(selected)) : nullptr;
    if (objc::get_associated(w, backend::keys::kBackendChanging))
        objc::set_associated(w, backend::keys::kBackendChanging, view ? view->id : 0, objc::kAssign);
    if (!view) {
        w->make_first_responder(w);
        return;
    }
    objc::Id first = w->first_responder;
    if (first == view->id) return;
    if (auto* editor = objc::resolve_as<appkit::TextView>(first);
        editor && editor->is_field_editor && editor->editing_for == view->id)
        return;
    if (auto* sv = dynamic_cast<appkit::ScrollView*>(view); sv && sv->document && first == sv->document) return;
    if (auto* field = dynamic_cast<appkit::TextField*>(view);
        field && !objc::get_associated(field, backend::keys::kSelectionChanged)) {
        Cell face;
        if (get_face_obj(field, &face)) {
            gc::Roots roots;
            roots.add(&face);
            const Cell* range = facet(&face, FACE_OBJ_SELECTED);
            if (range && cell::type(range) == TYPE_PAIR) {
                Cell r = *range;
                change_selection(field, &r, FT_FIELD);
                return;
            }
        }
    }
    // A scrollable face's keys go to the document inside its scroll view.
    w->make_first_responder(working_view_of(view->id));
}


double number_of(const Cell* c) {
    if (cell::type(c) == TYPE_INTEGER) return double(integer::get(c));
    if (cell::type(c) == TYPE_FLOAT) return float_::get(c);
    return 0.0;
}

// Into 0..1; not-a-number gives 0.
double unit(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }

// The scroller keeps its `scroller!` object in a value slot, held by a
// number (class KovValueSlot) that frees the slot when the scroller lets
// it go. A slot, not an address: the collector moves the object's values.
void link_scroller(appkit::Scroller* sc, const Cell* target) {
    if (auto* held = dynamic_cast<appkit::Number*>(objc::associated_object(sc, backend::keys::kScrollerValues))) {
        int slot = int(held->value);
        const Cell* linked = slot > 0 ? slots::get(slot) : nullptr;
        if (linked && cell::type(linked) == cell::type(target) &&
            object::context_of(linked) == object::context_of(target))
            return;
    }
    auto* number = objc::alloc_as<appkit::Number>(objc::get_class("KovValueSlot"));
    if (!number) return;
    number->value = double(slots::store(target));
    objc::set_associated(sc, backend::keys::kScrollerValues, number->id, objc::kRetain);
    objc::release(number);
}

}  // namespace

void follow_colour_in_scrollers(objc::Object* obj, const Cell* color) {
    auto* sv = dynamic_cast<appkit::ScrollView*>(obj);
    if (!sv) return;
    bool dark = false;
    if (color && cell::type(color) == TYPE_TUPLE && tuple::size(color) >= 3) {
        const uint8_t* b = tuple::bytes(color);
        dark = 0.299 * b[0] + 0.587 * b[1] + 0.114 * b[2] < 128;
    }
    if (sv->dark_scrollers == dark) return;
    sv->dark_scrollers = dark;
    for (bool vertical : {true, false})
        if (auto* sc = sv->scroller(vertical)) sc->set_needs_display(true);
}


void change_selection(Object* obj, const Cell* selected, int type) {
    int64_t index = cell::type(selected) == TYPE_INTEGER ? integer::get(selected) - 1 : -1;
    switch (type) {
    case FT_FIELD:
        if (auto* field = dynamic_cast<appkit::TextField*>(obj)) {
            appkit::Window* w = field->window_object();
            if (!w || !w->make_first_responder(field)) return;
            auto* editor = dynamic_cast<appkit::TextView*>(w->field_editor_for(field, false));
            if (editor && editor->editing_for == field->id)
                editor->set_selection(text_range(selected, int64_t(editor->text.size())));
        }
        break;
    case FT_AREA:
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            if (auto* tv = objc::resolve_as<appkit::TextView>(sv->document))
                tv->set_selection(text_range(selected, int64_t(tv->text.size())));
        }
        break;
    case FT_TEXT_LIST:
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            auto* table = objc::resolve_as<appkit::TableView>(sv->document);
            if (!table || index >= table->rows) return;
            table->select_row(index < 0 ? -1 : index);
        }
        break;
    case FT_DROP_LIST:
        if (auto* p = dynamic_cast<appkit::PopUpButton*>(obj)) {
            appkit::Menu* m = p->item_menu();
            // Item 0 is the title item; -1 selects it.
            if (index < -1 || index + 1 >= int64_t(m->items.size())) return;
            p->select_item(index + 1);
            if (index >= 0) {
                std::string title = m->items[size_t(index + 1)]->title;
                m->items[0]->title = title;
                p->set_string_value(title);
            }
            p->set_needs_display(true);
        }
        break;
    case FT_DROP_DOWN:
        if (auto* c = dynamic_cast<appkit::ComboBox*>(obj)) {
            if (index == -1) c->selected = -1;
            else if (index >= 0 && index < int64_t(c->items.size())) c->select_item(index);
            c->set_needs_display(true);
        }
        break;
    case FT_TAB_PANEL:
        select_tab(dynamic_cast<appkit::TabView*>(obj), selected);
        break;
    case FT_WINDOW:
        focus_selected(dynamic_cast<appkit::Window*>(obj), selected);
        break;
    case FT_CAMERA:
        change_camera_selection(obj, selected);
        break;
    default:
        break;
    }
}

void update_scroller(const Cell* scroller_value, int64_t index) {
    Cell scroller = *scroller_value;
    gc::Roots roots;
    roots.add(&scroller);
    const Cell* parent = facet(&scroller, SCROLLER_OBJ_PARENT);
    if (!parent || cell::type(parent) != TYPE_OBJECT) return;
    auto* view = objc::resolve_as<appkit::ScrollView>(face_handle(parent));
    if (!view) return;
    bool vertical = truthy(facet(&scroller, SCROLLER_OBJ_VERTICAL));
    if (index == 4) {
        view->set_has_scroller(vertical, truthy(facet(&scroller, SCROLLER_OBJ_VISIBLE)));
        return;
    }
    appkit::Scroller* sc = view->scroller(vertical);
    if (!sc) return;
    link_scroller(sc, &scroller);
    double position = number_of(facet(&scroller, SCROLLER_OBJ_POSITION));
    double page = number_of(facet(&scroller, SCROLLER_OBJ_PAGE_SIZE));
    double min = number_of(facet(&scroller, SCROLLER_OBJ_MIN_SIZE));
    double max = number_of(facet(&scroller, SCROLLER_OBJ_MAX_SIZE));
    if (position < min) position = min;
    double n = max - page - min + 2.0;
    double value = 1.0, knob = 1.0;
    if (n > 0.0) {
        value = (position - min) / n;
        // A range of one position (max = min) leaves no room to divide.
        knob = max - min > 0.0 ? page / (max - min) : 1.0;
    }
    value = unit(value);
    knob = unit(knob);
    bool changed = sc->value != value || sc->knob_proportion != knob;
    sc->value = value;
    sc->knob_proportion = knob;
    sc->enabled = true;
    sc->set_needs_display(true);
    if (changed) view->flash_scrollers();
}

void os_update_view(const Cell* face_value) {
    Cell face = *face_value;
    gc::Roots roots;
    roots.add(&face);
    if (backend::is_word(facet(&face, FACE_OBJ_TYPE), "rich-text")) {
        const Cell* st = facet(&face, FACE_OBJ_STATE);
        if (!st || cell::type(st) != TYPE_BLOCK) return;
        Cell* layout = backend::get_text_box_state(&face);
        if (layout && cell::type(layout) == TYPE_BLOCK && !block::at_tail(layout)) {
            logic::make_at(block::tail_cell(layout) - 1, true);
        }
    }
    Cell* st = facet(&face, FACE_OBJ_STATE);
    if (!st || cell::type(st) != TYPE_BLOCK || block::cell_count(st) < 2) return;
    const Cell* bits_cell = block::cell_at(st, st->data1 + 1);
    uint32_t bits = cell::type(bits_cell) == TYPE_INTEGER ? uint32_t(integer::get(bits_cell)) : 0;
    Object* obj = objc::resolve(checked_face_handle(&face));
    int type = face_type_of(facet(&face, FACE_OBJ_TYPE));
    auto bit = [](uint32_t facet_index) { return 1u << facet_index; };

    // During a full-screen transition the window's frame belongs to the
    // transition: its offset and size wait for the update after it.
    uint32_t kept = 0;
    if (obj && type == FT_WINDOW && objc::get_associated(obj, backend::keys::kWindowState) == 2) {
        kept = bits & (bit(FACE_OBJ_OFFSET) | bit(FACE_OBJ_SIZE));
        bits &= ~kept;
    }
    if (obj) {
        objc::Id id = obj->id;
        // The object may be freed by a change (a window closed from an
        // actor); every step resolves it again.
        auto live = [&]() { return objc::resolve(id); };
        if ((bits & bit(FACE_OBJ_OFFSET)) && live()) change_offset(live(), facet(&face, FACE_OBJ_OFFSET));
        if ((bits & bit(FACE_OBJ_SIZE)) && live()) change_size(live(), facet(&face, FACE_OBJ_SIZE), type);
        if ((bits & bit(FACE_OBJ_TEXT)) && live()) {
            // The widget sends no event for a change the language made.
            objc::set_associated(live(), backend::keys::kBackendChanging, id, objc::kAssign);
            change_text(live(), &face, type);
            if (live() && face_handle(&face) == id)
                objc::set_associated(live(), backend::keys::kBackendChanging, 0, objc::kAssign);
        }
        if ((bits & bit(FACE_OBJ_DATA)) && live()) change_data(live(), &face, type);
        if ((bits & bit(FACE_OBJ_ENABLED)) && live())
            change_enabled(live(), truthy(facet(&face, FACE_OBJ_ENABLED)), type);
        if ((bits & bit(FACE_OBJ_VISIBLE)) && live())
            change_visible(live(), truthy(facet(&face, FACE_OBJ_VISIBLE)), type);
        if ((bits & bit(FACE_OBJ_SELECTED)) && live()) {
            objc::set_associated(live(), backend::keys::kBackendChanging, id, objc::kAssign);
            change_selection(live(), facet(&face, FACE_OBJ_SELECTED), type);
            if (live() && face_handle(&face) == id)
                objc::set_associated(live(), backend::keys::kBackendChanging, 0, objc::kAssign);
        }
        if ((bits & bit(FACE_OBJ_FLAGS)) && live()) change_flags(live(), facet(&face, FACE_OBJ_FLAGS), type);
        if ((bits & bit(FACE_OBJ_DRAW)) && live()) {
            if (auto* v = dynamic_cast<View*>(live())) v->set_needs_display(true);
        }
        if ((bits & bit(FACE_OBJ_COLOR)) && live()) change_color(live(), &face, type);
        // A tab panel's pane follows its tabs.
        if ((bits & bit(FACE_OBJ_PANE)) && live() && type != FT_TAB_PANEL)
            change_pane(live(), facet(&face, FACE_OBJ_PANE));
        // A bad rate raises here: the update stops and every bit stays set.
        if ((bits & bit(FACE_OBJ_RATE)) && live()) {
            Cell rate = *facet(&face, FACE_OBJ_RATE);
            change_rate(live(), &rate);
        }
        if ((bits & bit(FACE_OBJ_FONT)) && live()) {
            Cell font = *facet(&face, FACE_OBJ_FONT);
            change_font(live(), &face, &font, type);
        }
        if ((bits & bit(FACE_OBJ_PARA)) && live()) {
            Cell para = *facet(&face, FACE_OBJ_PARA), font = *facet(&face, FACE_OBJ_FONT);
            gc::Roots held;
            held.add(&para);
            held.add(&font);
            const Cell* type_word = facet(&face, FACE_OBJ_TYPE);
            backend::apply_para(live(), &face, &para, &font,
                                cell::type(type_word) == TYPE_WORD ? type_word->data2 : backend::kNoType);
        }
        if ((bits & bit(FACE_OBJ_MENU)) && live()) change_menu(live(), &face, type);
        if ((bits & bit(FACE_OBJ_IMAGE)) && live()) change_image(live(), facet(&face, FACE_OBJ_IMAGE), type);
        if ((bits & bit(FACE_OBJ_OPTIONS)) && live()) {
            Cell options = *facet(&face, FACE_OBJ_OPTIONS);
            gc::Roots held;
            held.add(&options);
            change_options(live(), &options, type);
        }
    }
    st = facet(&face, FACE_OBJ_STATE);
    if (!st || cell::type(st) != TYPE_BLOCK || block::cell_count(st) < 2) return;
    Cell* out = block::cell_at(st, st->data1 + 1);
    integer::make_at(cell::make(out, TYPE_INTEGER), int64_t(kept));
}

}  // namespace kov::gui
