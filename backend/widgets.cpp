// Native widgets and windows: one face becomes one native object of the
// class its type names, configured from its facets, linked to the face
// both ways and inserted into its parent.
//
// Facets are copied out of the face at the start (the cells hold nodes the
// face keeps alive); the few writes back into the face (the offset as a
// point, a list's selection, a password field's flags for its twin) look
// the facet up again, since an allocation may move the face's values.
#include <cmath>
#include <cstdio>
#include <string>

#include "backend/associated-keys.h"
#include "backend/camera.h"
#include "backend/change-functions.h"
#include "backend/classes.h"
#include "backend/destruction.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/menus.h"
#include "backend/platform-routines.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/time.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/error-ids.h"
#include "runtime/unicode.h"

namespace kov::gui {

namespace {

using appkit::View;
using objc::Object;
using objc::Rect;

// Flag bits of backend::get_flags.
constexpr uint32_t kFlagTriState = 0x00020000;
constexpr uint32_t kFlagScrollable = 0x00040000;
constexpr uint32_t kFlagPassword = 0x00080000;
constexpr uint32_t kFlagPopup = 0x01000000;
constexpr uint32_t kFlagModal = 0x02000000;
constexpr uint32_t kFlagResize = 0x04000000;
constexpr uint32_t kFlagNoButtons = 0x08000000;
constexpr uint32_t kFlagNoMax = 0x10000000;
constexpr uint32_t kFlagNoMin = 0x20000000;
constexpr uint32_t kFlagNoTitle = 0x40000000;
constexpr uint32_t kFlagNoBorder = 0x80000000;

// Given in init_window to windows with the popup flag; the others keep the level they were
// allocated with.
constexpr int64_t kFloatingWindowLevel = 3;
// No native frame is larger than this on a side; larger sizes are kept in
// the face but never reach the framework, which sizes backing stores by it.
constexpr double kMaxSide = 100000.0;

// Indexed by the built-in type number from face_type_of, so the order must follow the FT_
// constants. A list that is too short would still compile and leave null names at its end.
// make_view replaces the name for password fields and for scrollable base, panel and rich-text
// faces.
const char* const kClassOf[FT_COUNT] = {
    "KovWindow", "KovBase", "KovBase", "KovBase", "KovButton", "KovButton", "KovButton", "KovButton",
    "KovTextField", "KovTextField", "KovScrollView", "KovScrollView", "KovComboBox", "KovPopUpButton",
    "KovSlider", "KovProgress", "KovBox", "KovTabView", "KovCamera", "KovCalendar"};

// Both sides go through symbol::canonical, so spellings that share a canonical symbol match. A
// cell of another datatype does not match, even if it holds the same symbol.
bool is_word(const Cell* c, const char* spelling) {
    return cell::type(c) == TYPE_WORD &&
           symbol::canonical(c->data2) == symbol::canonical(symbol::from_c_text(spelling));
}

// Index 0 is x and any other index is y. A point may hold NaN or infinity, which becomes 0 here so
// that it reaches no frame rectangle.
double coordinate(const Cell* c, int i) {
    if (cell::type(c) == TYPE_PAIR) return i == 0 ? pair::x(c) : pair::y(c);
    if (cell::type(c) == TYPE_POINT2D) {
        double v = point::coordinate(c, i);
        return std::isfinite(v) ? v : 0.0;
    }
    // Neither pair nor point: 1 is also the side make_view starts from, so the inner view of a
    // scrollable base gets the same size as the scroll view around it.
    return 1.0;
}

bool planar(const Cell* c) { return cell::type(c) == TYPE_PAIR || cell::type(c) == TYPE_POINT2D; }

// Limits a side to 0 through kMaxSide: -5 gives 0 and 250000 gives 100000. NaN would fail both
// comparisons and pass through, so the value has to come from coordinate, which has already
// replaced it.
double clamp_side(double v) { return v < 0 ? 0 : (v > kMaxSide ? kMaxSide : v); }

std::string caption_of(const Cell* text) {
    return cell::type(text) == TYPE_STRING ? unicode::utf8_string(text) : std::string();
}

// value × maximum for a float or percent, else 0.
double position_value(const Cell* value, double maximum) {
    uint32_t t = cell::type(value);
    // An integer counts as no position and gives 0. Nothing is clamped: 0.25 with a maximum of 200
    // gives 50, and 1.5 gives 300.
    if (t == TYPE_FLOAT || t == TYPE_PERCENT) return float_::get(value) * maximum;
    return 0.0;
}

// The strings of a block from its position.
std::vector<std::string> strings_of(const Cell* data) {
    std::vector<std::string> out;
    if (cell::type(data) != TYPE_BLOCK) return out;
    const Cell* tail = block::tail_cell(data);
    // Cells that are not strings are skipped, so an item's place in the result can differ from its
    // place in the block: for "a" 5 "b" the second item is "b".
    for (const Cell* c = block::cell_at(data, data->data1); c < tail; c++)
        if (cell::type(c) == TYPE_STRING) out.push_back(unicode::utf8_string(c));
    return out;
}

// A `hint` string among the options.
void set_hint(appkit::Control* field, const Cell* options) {
    if (!field || cell::type(options) != TYPE_BLOCK) return;
    const Cell* tail = block::tail_cell(options);
    // The walk moves by one cell, not by key and value, so `hint` followed by a string is found at
    // any place and the first such match wins. The bound c + 1 < tail keeps the read of the value
    // inside the block.
    for (const Cell* c = block::cell_at(options, options->data1); c + 1 < tail; c++) {
        if (is_word(c, "hint") && cell::type(c + 1) == TYPE_STRING) {
            field->placeholder = unicode::utf8_string(c + 1);
            return;
        }
    }
}

// Whether an options block holds the key `caret` at a key position; false
// for an odd-length block (the walk stops there).
bool caret_option(const Cell* options) {
    if (cell::type(options) != TYPE_BLOCK) return false;
    int32_t n = block::cell_count(options);
    if (n % 2) return false;
    const Cell* head = block::cell_at(options, options->data1);
    for (int32_t i = 0; i < n; i += 2)
        if (is_word(head + i, "caret")) return true;
    return false;
}

// The base family: with `scrollable` the object is a scroll view whose
// document view is a base carrying the face. Answers the working view.
View* init_base(const Cell* face, Object* obj, const Cell* size, const Cell* options, uint32_t flags) {
    View* working = dynamic_cast<View*>(obj);
    if (!working) return nullptr;
    if (flags & kFlagScrollable) {
        auto* scroll = dynamic_cast<appkit::ScrollView*>(obj);
        auto* base = objc::alloc_as<View>(objc::get_class("KovBase"));
        // If either object is missing, the view made by the caller stays the working view.
        if (scroll && base) {
            base->init_with_frame(objc::make_rect(0, 0, clamp_side(coordinate(size, 0)), clamp_side(coordinate(size, 1))));
            // The scroll view already carries the face from make_view; the inner base needs it as
            // well, because it is the view the user works in.
            store_face(base, face);
            base->autoresizing_mask = appkit::kWidthSizable | appkit::kHeightSizable;
            scroll->set_has_scroller(true, true);
            scroll->set_has_scroller(false, true);
            scroll->set_document_view(base);
            // Gives up the reference from alloc. The scroll view holds its document view, which
            // keeps `working` valid from here on.
            objc::release(base);
            working = base;
        }
    }
    bool caret = caret_option(options);
    // The mark goes on the working view, so for a scrollable face it is the inner base that has it
    // and not the scroll view.
    objc::set_ivar(working, "kov-data", intptr_t(symbol::from_c_text(caret ? "caret" : "base")));
    return working;
}

// The window's content view carries the face (none: a flipped plain view).
void set_content_view(appkit::Window* w, const Cell* face) {
    auto* v = objc::alloc_as<View>(objc::get_class(face ? "KovView" : "NSViewFlip"));
    if (!v) return;
    v->init_with_frame(Rect{});
    if (face) store_face(v, face);
    w->set_content_view(v);
    objc::release(v);
}

// A window's content rectangle (top-left origin on the main screen) made
// to fit the main screen's visible area, title bar and all, so that no
// part of a window larger than the screen, its title bar least of all, is
// out of reach. Answers whether it changed.
bool fit_to_screen(Rect* r, uint64_t style) {
    // Without a main screen there is nothing to fit to, and the rectangle stays as the face asked.
    appkit::Screen* sc = appkit::main_screen();
    if (!sc) return false;
    const Rect& vf = sc->visible_frame;
    double bar = (style & appkit::STYLE_TITLED) ? appkit::kTitleBarHeight : 0;
    // The framework counts y upwards from the bottom. With a screen 1080 high and a visible area
    // starting at y 80 and 975 high, the area's top is 1080 - (80 + 975) = 25 points below the
    // screen's top.
    double top = double(state().screen_height) - (vf.origin.y + vf.size.height);  // the area's top, y down
    Rect want = *r;
    // The rectangle is the content without its title bar, so the bar is taken off the height
    // available. The lower limit of 1 keeps the result positive on a very small visible area.
    double max_w = std::max(1.0, vf.size.width), max_h = std::max(1.0, vf.size.height - bar);
    // Each axis is treated alone and moves only when it is too large. A window that fits stays
    // where its offset puts it, even if part of it lies outside the area.
    if (want.size.width > max_w) {
        want.size.width = max_w;
        want.origin.x = vf.origin.x;
    }
    // With the area's top at 25, its height 975 and a bar of 20, content 1200 high becomes 955
    // high and starts at 45, which leaves the bar exactly between 25 and 45.
    if (want.size.height > max_h) {
        want.size.height = max_h;
        want.origin.y = top + bar;
    }
    if (want == *r) return false;
    *r = want;
    return true;
}

// Takes the content rectangle already flipped to the framework's bottom-left origin. The frame is
// computed from it and the style, then the frame view and the content view are made, and the
// window is brought to the front as the last step, when title, buttons, level and delegate are in
// place.
void init_window(appkit::Window* w, const Cell* face, const std::string& title, uint32_t flags, const Rect& rect) {
    uint64_t style = window_style(flags);
    w->style_mask = style;
    w->frame = appkit::Window::frame_for_content(rect, style);
    // The plain view class stands in when the frame class is not registered.
    auto* fv = objc::alloc_as<View>(objc::get_class("NSFrameView"));
    if (!fv) fv = objc::alloc_as<View>(objc::get_class("NSView"));
    fv->init_with_frame(Rect{{0, 0}, w->frame.size});
    fv->window = w->id;
    w->frame_view = fv;
    set_content_view(w, face);
    if (!(flags & kFlagNoBorder)) {
        // The value 7 includes the bit 4, so the no-buttons flag covers the no-max flag and the
        // order of the two lines does not matter. A borderless window skips all of this, title
        // included.
        if (flags & kFlagNoMax) w->hidden_buttons |= 4;
        if (flags & kFlagNoButtons) w->hidden_buttons |= 7;
        if (!(flags & kFlagNoTitle)) w->set_title(title);
    }
    if (flags & kFlagPopup) w->level = kFloatingWindowLevel;
    // The window is its own delegate, so the hooks from install_window_delegate receive the window
    // itself as `self`.
    w->delegate = w->id;
    w->accepts_mouse_moved = true;
    w->make_key_and_order_front();
}

// What change_rate takes without an error: none, an integer or a time
// above 0.
bool rate_ok(const Cell* rate) {
    switch (cell::type(rate)) {
    case TYPE_NONE:
        return true;
    case TYPE_INTEGER:
        return integer::get(rate) > 0;
    case TYPE_TIME:
        return time::get(rate) > 0.0 && std::isfinite(time::get(rate));
    default:
        return false;
    }
}

[[noreturn]] void face_type_error(const Cell* type) {
    Cell t = *type;
    error::fire(err::script::face_type, &t);
}

}  // namespace

// Borderless excludes every other style bit, so the resize, title and min flags have no effect
// with it. fit_to_screen and init_window both have to work from this one result: the first
// reserves the title bar by it, the second sizes the frame by it.
uint64_t window_style(uint32_t flags) {
    if (flags & kFlagNoBorder) return appkit::STYLE_BORDERLESS;
    uint64_t style = appkit::STYLE_CLOSABLE;
    if (flags & kFlagResize) style |= appkit::STYLE_RESIZABLE;
    if (!(flags & kFlagNoTitle)) style |= appkit::STYLE_TITLED;
    if (!(flags & kFlagNoMin)) style |= appkit::STYLE_MINIATURIZABLE;
    return style;
}

// Answers the id of the new object, or 0 when its class cannot be made. Type and rate are checked
// before the object is allocated, so those errors leave no half-made widget. Then come the link to
// the face, the frame, the setup particular to the type, the changes shared by the types (menus,
// options, selection, para, font, rate, visibility, enabling) and last the insertion into the
// parent. A password field calls this function once more for its plain twin.
objc::Id make_view(Cell* face, objc::Id parent_id) {
    if (!face || cell::type(face) != TYPE_OBJECT || !facet(face, FACE_OBJ_DRAW)) {
        // Does not return, so the code below can rely on a face object that has its facets.
        face_type_error(none::value());
    }
    Cell v[FACE_OBJ_COUNT];
    for (uint32_t i = 0; i < FACE_OBJ_COUNT; i++) v[i] = *facet(face, i);
    uint32_t flags = backend::get_flags(&v[FACE_OBJ_FLAGS]);
    int type = face_type_of(&v[FACE_OBJ_TYPE]);
    const backend::FaceTypeEntry* extra = nullptr;
    if (type == TYPE_NOT_BUILT_IN) {
        // A type that is not built in must be a word known to the registry; anything else is an
        // error.
        if (cell::type(&v[FACE_OBJ_TYPE]) == TYPE_WORD) extra = backend::find_face_type(v[FACE_OBJ_TYPE].data2);
        if (!extra) face_type_error(&v[FACE_OBJ_TYPE]);
    }
    // A rate the timer cannot take is refused before anything is made.
    if (!rate_ok(&v[FACE_OBJ_RATE])) {
        Cell bad = v[FACE_OBJ_RATE];
        error::fire(err::script::invalid_facet_type, &bad);
    }
    if (cell::type(&v[FACE_OBJ_OFFSET]) == TYPE_PAIR) {
        backend::pair_to_point(facet(face, FACE_OBJ_OFFSET));
        // The conversion changed the face's cell and not the copy, and the origin is read from the
        // copy below.
        v[FACE_OBJ_OFFSET] = *facet(face, FACE_OBJ_OFFSET);
    }
    State& st = state();
    auto* app = appkit::Application::shared();
    // The modal stack holds pairs: the main window before, then the modal window, which is pushed
    // once it exists. This half must be taken now, since showing the new window changes the main
    // window. Opening modal 7 over window 3 leaves 3, 7; when 7 closes, will_close removes both
    // and brings 3 to the front.
    if (type == FT_WINDOW && (flags & kFlagModal)) st.modal_stack.push_back(app ? app->main_window : 0);

    // With a registry entry `type` is TYPE_NOT_BUILT_IN, which is no index for kClassOf, so the
    // entry's name must be chosen first.
    const char* class_name = extra ? extra->class_name : kClassOf[type];
    bool password = type == FT_FIELD && (flags & kFlagPassword);
    if (password) class_name = "KovSecureField";
    if (type == FT_BASE || type == FT_PANEL || type == FT_RICH_TEXT) {
        if (flags & kFlagScrollable) class_name = "KovScrollBase";
    }
    objc::Class* cls = objc::get_class(class_name);
    Object* obj = cls ? objc::alloc(cls) : nullptr;
    if (!obj) {
        std::fputs("*** Error: Create Window failed!\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    store_face(obj, face);
    std::string caption = caption_of(&v[FACE_OBJ_TEXT]);

    // A size or offset that is neither pair nor point leaves its 1s in place. Only the sides are
    // clamped; an offset may be negative or far off the screen.
    Rect rect = objc::make_rect(1, 1, 1, 1);
    if (planar(&v[FACE_OBJ_SIZE])) {
        rect.size.width = clamp_side(coordinate(&v[FACE_OBJ_SIZE], 0));
        rect.size.height = clamp_side(coordinate(&v[FACE_OBJ_SIZE], 1));
    }
    if (planar(&v[FACE_OBJ_OFFSET])) {
        rect.origin.x = coordinate(&v[FACE_OBJ_OFFSET], 0);
        rect.origin.y = coordinate(&v[FACE_OBJ_OFFSET], 1);
    }
    auto* view = dynamic_cast<View*>(obj);
    auto* window = dynamic_cast<appkit::Window*>(obj);
    if (window) {
        if (fit_to_screen(&rect, window_style(flags))) {
            // The face holds what the window got, in its own datatype.
            if (Cell* size = facet(face, FACE_OBJ_SIZE)) {
                // A pair loses the fraction of each side. Any size that is not a pair is written
                // as a point, while the offset below is written only if it already was a place.
                if (cell::type(size) == TYPE_PAIR) pair::make_at(size, int32_t(rect.size.width), int32_t(rect.size.height));
                else point2d::make_at(size, float(rect.size.width), float(rect.size.height));
            }
            if (Cell* offset = facet(face, FACE_OBJ_OFFSET); offset && planar(offset))
                point2d::make_at(offset, float(rect.origin.x), float(rect.origin.y));
        }
        Rect flipped = rect;
        // From a top-left to a bottom-left origin: on a screen 1080 high, content at y 100 and 300
        // high gets y 1080 - 100 - 300 = 680.
        flipped.origin.y = double(st.screen_height) - rect.origin.y - rect.size.height;
        init_window(window, face, caption, flags, flipped);
    } else if (view) {
        if (auto* popup = dynamic_cast<appkit::PopUpButton*>(obj)) popup->pulls_down = true;
        view->init_with_frame(rect);
    }
    // The options change (cursor, context data) comes with the facet changes.

    switch (type) {
    case FT_TEXT:
        if (auto* f = dynamic_cast<appkit::TextField*>(obj)) {
            f->editable = false;
            f->bordered = false;
            f->draws_background = false;
            f->set_string_value(caption);
        }
        break;
    case FT_FIELD:
        if (auto* f = dynamic_cast<appkit::TextField*>(obj)) {
            f->editable = true;
            f->selectable = true;
            if (flags & kFlagNoBorder) f->bordered = false;
            if (password) {
                // The plain twin: the same face made again without flags.
                Cell saved = v[FACE_OBJ_FLAGS];
                // While the twin is made the face no longer refers to its flags value, so the
                // local copy is rooted to keep the collector from freeing it.
                gc::Roots roots;
                roots.add(&saved);
                // Without flags the nested call sees no password flag: it picks the plain text
                // field class and makes no further twin.
                cell::make(facet(face, FACE_OBJ_FLAGS), TYPE_NONE);
                objc::Id twin = 0;
                try {
                    twin = make_view(face, parent_id);
                } catch (...) {
                    *facet(face, FACE_OBJ_FLAGS) = saved;
                    // The flags are put back before the error goes on, so a failed twin does not
                    // leave the face without them.
                    throw;
                }
                *facet(face, FACE_OBJ_FLAGS) = saved;
                if (auto* t = objc::resolve_as<View>(twin)) {
                    t->set_hidden(true);
                    // The face's timer is the secure field's alone.
                    stop_face_timer(t);
                }
                // The link is a plain id that takes no reference.
                objc::set_associated(obj, backend::keys::kPlainTwin, twin, objc::kAssign);
            }
            f->wraps = false;
            f->scrollable = true;
            f->set_string_value(caption);
            set_hint(f, &v[FACE_OBJ_OPTIONS]);
        }
        break;
    case FT_AREA:
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            Rect r{{0, 0}, rect.size};
            sv->border_type = (flags & kFlagNoBorder) ? 0 : 2;
            sv->autohides = true;
            sv->set_has_scroller(true, true);
            auto* tv = objc::alloc_as<appkit::TextView>(objc::get_class("KovTextView"));
            if (tv) {
                tv->init_with_frame(r);
                // The scroll view and the text view inside it both carry the face, so it can be
                // found from either.
                store_face(tv, face);
                tv->editable = true;
                tv->selectable = true;
                tv->set_string(caption);
                // Set after the text, so that no delegate is there to hear of the initial string.
                tv->delegate = tv->id;
                sv->set_document_view(tv);
                objc::release(tv);
            }
        }
        break;
    case FT_TEXT_LIST:
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            Rect r{{0, 0}, {rect.size.width - 5.0, rect.size.height}};
            // A list narrower than 5 would otherwise get a negative width: 3 gives -2, which
            // becomes 0. The column uses the same width.
            if (r.size.width < 0) r.size.width = 0;
            auto* column = appkit::TableColumn::make("KovCol1", r.size.width);
            sv->border_type = (flags & kFlagNoBorder) ? 0 : 2;
            sv->autohides = true;
            sv->set_has_scroller(false, true);
            sv->set_has_scroller(true, true);
            auto* table = objc::alloc_as<appkit::TableView>(objc::get_class("KovTableView"));
            if (table) {
                table->init_with_frame(r);
                store_face(table, face);
                table->add_column(column);
                table->delegate = table->id;
                table->data_source = table->id;
                // Reloading asks the data source for the rows, so it has to follow the line that
                // sets it.
                table->reload_data();
                // The old document view is about to be replaced; the record of the view under the
                // mouse must not go on naming it.
                if (st.view_under_mouse && st.view_under_mouse == sv->document) st.view_under_mouse = 0;
                sv->set_document_view(table);
                objc::release(table);
            }
            // Outside the test for the table, since the column was allocated whether or not the
            // table was.
            objc::release(column);
            // The face gets an integer here, but the copy in `v` keeps the old value, and that
            // copy is what change_selection receives below.
            if (cell::type(&v[FACE_OBJ_SELECTED]) != TYPE_INTEGER) {
                integer::make_at(cell::make(facet(face, FACE_OBJ_SELECTED), TYPE_INTEGER), 0);
            }
        }
        break;
    case FT_TOGGLE:
    case FT_CHECK:
    case FT_RADIO:
    case FT_BUTTON:
        if (auto* b = dynamic_cast<appkit::Button*>(obj)) {
            if (type == FT_CHECK && (flags & kFlagTriState)) b->allows_mixed = true;
            if (type == FT_TOGGLE) b->button_type = appkit::BUTTON_PUSH_ON_OFF;
            if (type == FT_CHECK) b->button_type = appkit::BUTTON_SWITCH;
            if (type == FT_RADIO) b->button_type = appkit::BUTTON_RADIO;
            // A plain button has no on or off state, so its `data` is not read.
            if (type != FT_BUTTON) set_logic_state(b, &v[FACE_OBJ_DATA], type == FT_CHECK, flags);
            // An image! is applied by the image change, which comes later.
            b->title = caption;
        }
        break;
    case FT_BASE:
    case FT_PANEL:
    case FT_RICH_TEXT: {
        View* working = init_base(face, obj, &v[FACE_OBJ_SIZE], &v[FACE_OBJ_OPTIONS], flags);
        follow_colour_in_scrollers(obj, &v[FACE_OBJ_COLOR]);
        // The caret face's place goes to the caret record at once.
        if (working && caret_option(&v[FACE_OBJ_OPTIONS]) && !st.marked_text) {
            st.caret_x = rect.origin.x;
            st.caret_y = rect.origin.y;
        }
        if (type == FT_RICH_TEXT && working) {
            // The working view is its own input client; for a scrollable face this is the inner
            // base.
            objc::set_associated(working, backend::keys::kInputClient, working->id, objc::kAssign);
        }
        break;
    }
    case FT_TAB_PANEL:
        if (auto* tv = dynamic_cast<appkit::TabView*>(obj)) {
            set_tabs(tv, face);
            // Set after the tabs, so that filling the panel reports nothing to a delegate.
            tv->delegate = tv->id;
        }
        break;
    case FT_WINDOW:
        st.open_windows++;
        // The second half of the pair begun above. will_close walks the stack in steps of two, so
        // both pushes must happen under the same condition.
        if (flags & kFlagModal) st.modal_stack.push_back(obj->id);
        break;
    case FT_SLIDER:
        if (auto* s = dynamic_cast<appkit::Slider*>(obj)) {
            // The longer side is the range, one unit per point: a slider of 200 by 20 runs to 200,
            // and `data` of 0.5 puts it at 100. The maximum is set before the value, which counts
            // within it.
            double maximum = rect.size.height > rect.size.width ? rect.size.height : rect.size.width;
            s->max = maximum;
            s->set_double_value(position_value(&v[FACE_OBJ_DATA], maximum));
            s->target = s->id;
            s->action = objc::sel("slider-change:");
        }
        break;
    case FT_PROGRESS:
        if (auto* p = dynamic_cast<appkit::ProgressIndicator*>(obj)) {
            p->indeterminate = false;
            // A bar taller than wide is turned to run vertically. Its value counts to 100 whatever
            // its size, so 0.4 gives 40.
            if (rect.size.height > rect.size.width) p->bounds_rotation = -90.0;
            p->value = position_value(&v[FACE_OBJ_DATA], 100.0);
        }
        break;
    case FT_GROUP_BOX:
        if (auto* b = dynamic_cast<appkit::Box*>(obj)) {
            auto* content = objc::alloc_as<View>(objc::get_class("NSViewFlip"));
            if (content) {
                content->init_with_frame(Rect{});
                b->set_content_view(content);
                objc::release(content);
            }
            b->title = caption;
        }
        break;
    case FT_DROP_DOWN:
        if (auto* c = dynamic_cast<appkit::ComboBox*>(obj)) {
            c->items = strings_of(&v[FACE_OBJ_DATA]);
            c->editable = true;
            c->set_string_value(caption);
            c->delegate = c->id;
        }
        break;
    case FT_DROP_LIST:
        if (auto* p = dynamic_cast<appkit::PopUpButton*>(obj)) {
            if (appkit::Menu* m = p->item_menu()) {
                m->remove_all();
                // The button pulls down, so its first item serves as its title and is not a
                // choice. The caption takes that place and the strings of `data` follow from index
                // 1.
                auto* title = appkit::MenuItem::make(caption, nullptr, "");
                m->add_item(title);
                objc::release(title);
                for (const std::string& s : strings_of(&v[FACE_OBJ_DATA])) {
                    auto* item = appkit::MenuItem::make(s, nullptr, "");
                    m->add_item(item);
                    objc::release(item);
                }
            }
            p->target = p->id;
            p->action = objc::sel("popup-button-action:");
        }
        break;
    case FT_CALENDAR:
        if (auto* d = dynamic_cast<appkit::DatePicker*>(obj)) {
            d->mode = 0;
            d->style = 1;
            d->elements = 0xE0;
            d->target = d->id;
            d->action = objc::sel("calendar-change");
            // No date shows today, which the face then holds.
            if (cell::type(&v[FACE_OBJ_DATA]) == TYPE_DATE) {
                d->date = to_picker_date(&v[FACE_OBJ_DATA]);
            } else {
                d->date = picker_today();
                sync_calendar_date(d, face);
            }
        }
        break;
    case FT_CAMERA:
        init_camera(obj, face);
        break;
    default:
        // The registry's types (no entries exist in this system).
        if (extra && extra->initialise) extra->initialise(obj, nullptr);
        break;
    }

    attach_menus(obj, face, type);

    // Remembers the datatype the script used, so that did_resize can write a new window size back
    // as a pair or as a point. The object's own id serves as a nonzero mark.
    if (cell::type(&v[FACE_OBJ_SIZE]) == TYPE_PAIR) {
        objc::set_associated(obj, backend::keys::kSizeIsPair, obj->id, objc::kAssign);
    } else {
        objc::set_associated(obj, backend::keys::kSizeIsPair, 0, objc::kAssign);
    }
    change_options(obj, &v[FACE_OBJ_OPTIONS], type);
    // A field's selection waits until it gets the focus. The widget
    // reports no event for what the backend sets.
    if (type != FT_FIELD) {
        objc::set_associated(obj, backend::keys::kBackendChanging, obj->id, objc::kAssign);
        change_selection(obj, &v[FACE_OBJ_SELECTED], type);
        objc::set_associated(obj, backend::keys::kBackendChanging, 0, objc::kAssign);
    }
    if (cell::type(&v[FACE_OBJ_PARA]) == TYPE_OBJECT) {
        backend::apply_para(obj, face, &v[FACE_OBJ_PARA], &v[FACE_OBJ_FONT],
                            cell::type(&v[FACE_OBJ_TYPE]) == TYPE_WORD ? v[FACE_OBJ_TYPE].data2 : backend::kNoType);
    }
    if (cell::type(&v[FACE_OBJ_FONT]) == TYPE_OBJECT) change_font(obj, face, &v[FACE_OBJ_FONT], type);
    // The rate passed rate_ok at the start, so no unsuitable value reaches the timer at this late
    // step.
    change_rate(obj, &v[FACE_OBJ_RATE]);
    // Visibility and enabling apply now.
    if (cell::type(&v[FACE_OBJ_VISIBLE]) == TYPE_LOGIC && !logic::get(&v[FACE_OBJ_VISIBLE])) {
        if (window) window->order_out();
        else if (view) view->set_hidden(true);
    }
    if (cell::type(&v[FACE_OBJ_ENABLED]) == TYPE_LOGIC && !logic::get(&v[FACE_OBJ_ENABLED])) {
        // Only controls have an enabled state of their own, so the kDisabled mark records it for
        // the other classes too.
        if (auto* c = dynamic_cast<appkit::Control*>(obj)) c->enabled = false;
        objc::set_associated(obj, backend::keys::kDisabled, obj->id, objc::kAssign);
        // A text caret shows only while it is enabled.
        if (view && caret_option(&v[FACE_OBJ_OPTIONS])) view->set_hidden(true);
    }
    // An id that resolves to nothing, such as 0, makes the view an orphan rather than an error.
    Object* parent = objc::resolve(parent_id);
    if (parent && !window) {
        // Sent as a message and not called directly, so that the parent's class decides how it
        // takes the child.
        objc::send(parent, objc::sel("addSubview:"), obj);
        // The parent now holds the view, so the reference from alloc goes, and `obj` is still
        // valid for the return below. Windows and orphans keep that reference.
        objc::release(obj);
    } else if (!window) {
        objc::set_associated(obj, backend::keys::kOrphanView, obj->id, objc::kAssign);
    }
    return obj->id;
}

// Gives the keys to the view of the face in the window's `selected` facet, or else to the initial
// key view. The kBackendChanging mark stays set meanwhile, as it does for the selection in
// make_view, because the change comes from the backend and not from the user.
void show_window(objc::Id id) {
    auto* w = objc::resolve_as<appkit::Window>(id);
    if (!w) return;
    objc::set_associated(w, backend::keys::kBackendChanging, w->id, objc::kAssign);
    Cell face;
    if (get_face_obj(w, &face)) {
        // The face is a local cell, so it is rooted while the focus changes, which may run code
        // that allocates.
        gc::Roots roots;
        roots.add(&face);
        const Cell* selected = facet(&face, FACE_OBJ_SELECTED);
        appkit::View* v = selected && cell::type(selected) == TYPE_OBJECT ? working_view_of(face_handle(selected)) : nullptr;
        if (v) w->make_first_responder(v);
        // A window shown the first time with no face chosen for the keys
        // gives them to its first field.
        else if (objc::resolve(id)) w->select_initial_key_view();
    }
    // Changing the focus can end with the window gone. The id is resolved again before `w` is
    // used, since the pointer would then be stale.
    if (objc::resolve(id)) objc::set_associated(w, backend::keys::kBackendChanging, 0, objc::kAssign);
}

}  // namespace kov::gui
