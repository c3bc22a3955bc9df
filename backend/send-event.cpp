/*
 * Carries events between the language and the native objects. Reading goes through kReader, whose
 * functions resolve an object id and take a face, offset, wheel delta or composed text from it.
 * Sending starts in os_send_event, which finds the face's native object and picks window_state or
 * send_input by event code, answering false for a refusal. send_input attaches a record to the
 * object before it calls make_event; read_offset and read_wheel find it there under the same key.
 * The hooks in g_hooks start out null, so they are tested before each call.
 */
#include "backend/send-event.h"

#include "backend/associated-keys.h"
#include "backend/events.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "backend/widget-actions.h"
#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "evaluator/native-table.h"
#include "evaluator/routines.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/views.h"
#include "platform/objc/runtime.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/slots.h"
#include "runtime/stack.h"

namespace kov::gui {

namespace {

// Face flag bits (the native mask of a face's `flags`).
constexpr uint32_t kFlagResize = 0x04000000, kFlagNoMax = 0x10000000, kFlagNoMin = 0x20000000;

WindowStateHooks g_hooks{};

using backend::field;
using backend::is_word;

// The live native object of a shown face: state cell 1 a handle! whose id
// still names an object.
objc::Object* native_of(const Cell* face) {
    // The state block is read from its own index, data1; a first cell that is no handle, or a
    // handle with id 0, means no native object.
    const Cell* state = field(face, "state");
    if (!state || cell::type(state) != TYPE_BLOCK || block::cell_count(state) < 1) return nullptr;
    const Cell* h = block::cell_at(state, state->data1);
    if (cell::type(h) != TYPE_HANDLE || !h->data2) return nullptr;
    return objc::resolve(h->data2);
}

// The event attached to a view or control, nullptr without one.
appkit::Event* attached_event(objc::Object* obj) {
    return dynamic_cast<appkit::Event*>(objc::associated_object(obj, backend::keys::kCurrentEvent));
}

// The synthetic-event record is an event object whose subtype is the tag;
// its location holds x and y as given, data1 the picked integer.
bool synthetic(const appkit::Event* e) { return uint32_t(e->subtype) == event::kSyntheticTag; }

// The object keeps a slot number in its ivar, and the face cell is copied out of that slot. Zero
// or less means that no face is tied to the object.
bool read_face(uint32_t id, Cell* out) {
    objc::Object* obj = objc::resolve(id);
    if (!obj) return false;
    int slot = int(objc::get_ivar(obj, "kov-face"));
    if (slot <= 0) return false;
    *out = *slots::get(slot);
    cell::clear_new_line(out);
    return true;
}

bool read_offset(uint32_t id, uint32_t code, Cell* out) {
    objc::Object* obj = objc::resolve(id);
    if (!obj) return false;
    // Codes up to EVT_OVER take their offset from the attached event, so without one the read
    // fails. The window codes below need no event and measure the window itself.
    if (code <= event::EVT_OVER) {
        appkit::Event* e = attached_event(obj);
        if (!e) return false;
        objc::Point p = e->location;
        // A real event's location is in window coordinates and is converted for a view; a script's
        // record already holds the offset the script gave and must not be shifted again.
        if (!synthetic(e))
            if (auto* view = dynamic_cast<appkit::View*>(obj)) p = view->convert_from_window(p);
        point2d::make_at(out, float(p.x), float(p.y));
        return true;
    }
    if (code == event::EVT_RESIZE || code == event::EVT_RESIZING) {
        auto* window = dynamic_cast<appkit::Window*>(obj);
        if (!window) return false;
        objc::Size s = window->content_rect().size;
        // The associated flag picks the result type. A pair drops the fraction, so a width of
        // 300.5 becomes 300, while a point2D keeps it.
        if (objc::get_associated(window, backend::keys::kSizeIsPair))
            cell::make(out, TYPE_PAIR, 0, uint32_t(int32_t(s.width)), uint32_t(int32_t(s.height)));
        else
            point2d::make_at(out, float(s.width), float(s.height));
        return true;
    }
    if (code == event::EVT_MOVE || code == event::EVT_MOVING) {
        auto* window = dynamic_cast<appkit::Window*>(obj);
        if (!window) return false;
        // Top-left origin on the main screen kept at start-up.
        const objc::Rect& f = window->frame;
        // Native frames have their origin at the bottom left, so the top edge is origin.y plus the
        // height: on a screen 900 high, a window at y 500 with height 300 gives 900 - 800 = 100.
        point2d::make_at(out, float(f.origin.x), float(state().screen_height - (f.origin.y + f.size.height)));
        return true;
    }
    return false;
}

// A script's record gives its picked integer back as the delta, sign included. For a native event,
// precise deltas are divided by ten, so 25.0 reads as 2.5, and others pass unchanged.
bool read_wheel(uint32_t id, double* delta) {
    objc::Object* obj = objc::resolve(id);
    appkit::Event* e = obj ? attached_event(obj) : nullptr;
    if (!e) return false;
    *delta = synthetic(e) ? double(int32_t(e->data1)) : e->precise_deltas ? e->delta_y / 10.0 : e->delta_y;
    return true;
}

bool read_ime(uint32_t text_id, Cell* out) {
    auto* text = dynamic_cast<appkit::String*>(objc::resolve(text_id));
    if (!text) return false;
    backend::to_kov_string(text, out);
    return true;
}

// The entries are positional, so their order must match the fields of event::NativeReader. The
// table has static storage because install_event_reader hands out its address.
const event::NativeReader kReader = {read_face, read_offset, read_wheel, read_ime};

// ---- Routines -----------------------------------------------------------------

Status logic_result(bool flag) {
    logic::set_result(flag);
    stack::keep();
    return STATUS_OK;
}

Status event_q(bool, const int32_t*) { return logic_result(cell::type(stack::arg(0)) == TYPE_EVENT); }

Status send_event_os(bool, const int32_t*) {
    return logic_result(os_send_event(stack::arg(0), logic::get(stack::arg(1))));
}

Status find_flag_q(bool, const int32_t*) { return logic_result(find_flag(stack::arg(0), stack::arg(1))); }

// Window-state events: minimize, maximize, fullscreen, restore.
bool window_state(const Cell* face, objc::Object* native, uint32_t code) {
    const Cell* type = field(face, "type");
    if (!type || !is_word(type, "window")) return false;
    auto* window = dynamic_cast<appkit::Window*>(native);
    if (!window) return false;
    const Cell* flags_facet = field(face, "flags");
    // Without a `flags` facet the bits are 0: minimize is then allowed, but maximize is refused
    // because it needs kFlagResize set.
    uint32_t flags = flags_facet ? backend::get_flags(flags_facet) : 0;
    bool resizable = (window->style_mask & appkit::STYLE_RESIZABLE) != 0;
    bool zoomed = resizable && !window->full_screen && window->zoomed;
    switch (code) {
        case event::EVT_MINIMIZE:
            if (flags & kFlagNoMin) return false;
            window->miniaturize();
            break;
        case event::EVT_MAXIMIZE:
            if (!(flags & kFlagResize) || (flags & kFlagNoMax)) return false;
            // zoom() toggles, so a window that is already zoomed is left alone; the event still
            // counts as performed.
            if (!zoomed) window->zoom();
            break;
        case event::EVT_FULLSCREEN:
            // The hook's argument is just the window, so the request must be stored on it before
            // the hook runs.
            objc::set_associated(window, backend::keys::kFullScreenRequest, 1, objc::kAssign);
            if (g_hooks.apply_window_state) g_hooks.apply_window_state(window);
            break;
        default: {  // restore
            if (objc::get_associated(window, backend::keys::kFullScreenRequest) ||
                objc::get_associated(window, backend::keys::kWindowState) == 2) {
                objc::set_associated(window, backend::keys::kFullScreenRequest, 2, objc::kAssign);
                if (g_hooks.apply_window_state) g_hooks.apply_window_state(window);
            }
            window->deminiaturize();
            if (window->zoomed) window->zoom();
            if (appkit::Application* app = appkit::Application::shared()) app->activate();
            window->make_key_and_order_front();
            if (g_hooks.show_window) g_hooks.show_window(face, window);
            break;
        }
    }
    return true;
}


// The bits of the event's data3 that go on to make_event for all input codes. send_input adds the
// away bit for EVT_OVER and the low 16 bits for key codes.
constexpr uint32_t kModsAndButtons = event::FLAG_COMMAND | event::FLAG_ALT | event::FLAG_SHIFT | event::FLAG_CONTROL |
                                     event::FLAG_DOWN | event::FLAG_MID_DOWN | event::FLAG_ALT_DOWN |
                                     event::FLAG_AUX_DOWN;

// The synthetic-event record (tag, picked, x, y) under the current-event
// key: an autoreleased event object whose subtype is the tag, so it lives
// for the current pass and its id reads as nil afterwards.
void attach_record(const Cell* evt, objc::Object* native) {
    auto* record = appkit::Event::make(appkit::APPLICATION_DEFINED);
    record->subtype = int(event::kSyntheticTag);
    const Cell* picked = event::made_field(evt, 4);
    // Kept as a signed 32-bit value, which read_wheel returns as the delta; a missing or
    // non-integer field becomes 0.
    record->data1 = picked && cell::type(picked) == TYPE_INTEGER ? int32_t(picked->data2) : 0;
    const Cell* offset = event::made_field(evt, 3);
    if (offset && cell::type(offset) == TYPE_PAIR)
        record->location = objc::Point{float(int32_t(offset->data2)), float(int32_t(offset->data3))};
    else if (offset && cell::type(offset) == TYPE_POINT2D)
        record->location = objc::Point{point::coordinate(offset, 0), point::coordinate(offset, 1)};
    objc::set_associated(native, backend::keys::kCurrentEvent, objc::id_of(record), objc::kAssign);
}

// Mouse, wheel and key events made from a script's event value.
bool send_input(const Cell* evt, const Cell* face_in, objc::Object* native, uint32_t code) {
    Cell face = *face_in;
    gc::Roots roots;
    roots.add(&face);
    uint32_t mods = evt->data3 & kModsAndButtons;
    if (code == event::EVT_OVER) mods |= evt->data3 & event::FLAG_AWAY;
    attach_record(evt, native);
    objc::Id id = objc::id_of(native);
    // This reference keeps native usable after make_event even if an actor destroys the view; the
    // release before the return pairs with it.
    objc::retain(native);
    uint32_t flags = mods;
    if (code == event::EVT_KEY_DOWN || code == event::EVT_KEY_UP || code == event::EVT_KEY) {
        event::set_special_key_mode(false);
        flags |= evt->data3 & 0xFFFF;
    }
    gui::make_event(native, flags, code);
    // An actor that rebuilt or destroyed the face ends the work here.
    if (gui::face_handle(&face) == id) {
        if (code == event::EVT_DOWN || code == event::EVT_UP) {
            // A press shows on the button; the release runs its click
            // logic (a button's `click`, a check's new `data` and
            // `change`) while the face and its parents are enabled.
            if (auto* button = dynamic_cast<appkit::Button*>(native)) {
                objc::Retained keep(button);
                if (code == event::EVT_UP && backend::enabled_chain(&face)) button_click(button);
                if (objc::resolve(id)) button->highlighted = code == event::EVT_DOWN;
            }
        } else if (code == event::EVT_KEY) {
            // Appending happens for EVT_KEY alone, so a script's key-down and key-up do not add
            // the character as well.
            if (auto* field = dynamic_cast<appkit::TextField*>(native)) {
                uint32_t k = evt->data3 & 0xFFFF;
                if (k) {
                    std::string text = field->string_value();
                    char buf[4];
                    // A 16-bit value needs at most three UTF-8 bytes. For k = 0xE9 the second case
                    // applies: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
                    size_t n = k < 0x80 ? (buf[0] = char(k), 1)
                               : k < 0x800 ? (buf[0] = char(0xC0 | (k >> 6)), buf[1] = char(0x80 | (k & 0x3F)), 2)
                                           : (buf[0] = char(0xE0 | (k >> 12)), buf[1] = char(0x80 | ((k >> 6) & 0x3F)),
                                              buf[2] = char(0x80 | (k & 0x3F)), 3);
                    text.append(buf, n);
                    field->set_string_value(text);
                    Cell str;
                    // The cell is made none before it is rooted, so the collector cannot meet an
                    // uninitialised one while the string is loaded.
                    cell::make(&str, TYPE_NONE);
                    roots.add(&str);
                    string::load_c_text(text.data(), uint32_t(text.size()), &str, 0);
                    if (Cell* t = gui::facet(&face, gui::FACE_OBJ_TEXT)) *t = str;
                }
            }
        }
    }
    objc::release(native);
    // True even if the actor ended the work early: the event itself was sent.
    return true;
}

}  // namespace

void set_window_state_hooks(const WindowStateHooks& hooks) { g_hooks = hooks; }

void apply_window_state(objc::Object* window) {
    if (g_hooks.apply_window_state && window) g_hooks.apply_window_state(window);
}

// The native object is looked for before the code is examined, so an event for a face that is not
// shown is refused whatever its code.
bool os_send_event(const Cell* evt, bool) {
    const Cell* face = event::made_field(evt, 1);
    if (!face || cell::type(face) != TYPE_OBJECT) return false;
    objc::Object* native = native_of(face);
    if (!native) return false;
    uint32_t code = evt->data1;
    switch (code) {
        case event::EVT_MINIMIZE: case event::EVT_MAXIMIZE: case event::EVT_RESTORE: case event::EVT_FULLSCREEN:
            return window_state(face, native, code);
        case event::EVT_DOWN: case event::EVT_UP: case event::EVT_MID_DOWN: case event::EVT_MID_UP:
        case event::EVT_ALT_DOWN: case event::EVT_ALT_UP: case event::EVT_AUX_DOWN: case event::EVT_AUX_UP:
        case event::EVT_OVER: case event::EVT_DBL_CLICK: case event::EVT_WHEEL: case event::EVT_KEY_DOWN:
        case event::EVT_KEY_UP: case event::EVT_KEY:
            return send_input(evt, face, native, code);
        default:
            // `click` among them: the language's `send-event` sends it as a
            // press and a release, and no event is made for it here.
            return false;
    }
}

bool find_flag(const Cell* facet, const Cell* flag) {
    uint32_t want = symbol::canonical(flag->data2);
    switch (cell::type(facet)) {
        case TYPE_WORD: return symbol::canonical(facet->data2) == want;
        case TYPE_BLOCK: {
            int32_t n = block::cell_count(facet);
            for (int32_t i = 0; i < n; i++) {
                // Items count from the facet's own index: with data1 = 2 the first item tested is
                // the block's cell 2, and the cells before it are not seen.
                const Cell* item = block::cell_at(facet, facet->data1 + uint32_t(i));
                uint32_t t = cell::type(item);
                if ((t == TYPE_WORD || t == TYPE_LIT_WORD) && symbol::canonical(item->data2) == want) return true;
            }
            return false;
        }
        default: return false;
    }
}

void install_event_reader() {
    event::set_native_reader(&kReader);
    // The braces give argument types in the order the routines read stack::arg. The entry for
    // `event?` does not name TYPE_EVENT, since event_q tests the type itself and answers false for
    // other values.
    routines::set(routines::SLOT_EVENT_Q, event_q, {0}, TYPE_LOGIC);
    routines::set(routines::SLOT_SEND_EVENT_OS, send_event_os, {TYPE_EVENT, TYPE_LOGIC}, TYPE_LOGIC);
    routines::set(routines::SLOT_FIND_FLAG_Q, find_flag_q, {0, TYPE_WORD}, TYPE_LOGIC);
}

}  // namespace kov::gui
