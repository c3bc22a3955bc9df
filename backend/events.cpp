/*
 * Turns native mouse, wheel and key events into language events and hands them to the function at
 * system/view/awake. The mouse and wheel handlers hold the view, attach the native event to it,
 * work out flags and an event code, and call make_event. That fills the one global event cell and
 * runs the function on a copy of it behind a TryAll frame. The result is 0 when the function
 * answers `done` or `stop` and 1 otherwise; a 0 stops a key press from also making its key event,
 * or a button, key-up or modifier message from going on to the superclass. Key handlers first set
 * the special-key mode, which is kept outside the event cell.
 */
#include "backend/events.h"

#include <exception>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "backend/send-event.h"
#include "backend/utilities.h"
#include "datatypes/event.h"
#include "datatypes/function.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/system-fields.h"
#include "evaluator/services.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/views.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/words.h"

namespace kov::gui {

namespace {

using appkit::Event;
using objc::Object;
using objc::Sel;
using objc::Value;
namespace keys = backend::keys;

// Row: high digit of the native code; column: low digit.
constexpr uint8_t kKeyTable[128] = {
    0x41, 0x53, 0x44, 0x46, 0x48, 0x47, 0x5A, 0x58, 0x43, 0x56, 0xC0, 0x42, 0x51, 0x57, 0x45, 0x52,
    0x59, 0x54, 0x31, 0x32, 0x33, 0x34, 0x36, 0x35, 0xBB, 0x39, 0x37, 0xBD, 0x38, 0x30, 0xDD, 0x4F,
    0x55, 0xDB, 0x49, 0x50, 0x0D, 0x4C, 0x4A, 0xDE, 0x4B, 0xBA, 0xDC, 0xBC, 0xBF, 0x4E, 0x4D, 0xBE,
    0x09, 0x20, 0xC0, 0x08, 0x00, 0x1B, 0x5D, 0x5B, 0xA0, 0x14, 0xA4, 0xA2, 0xA1, 0xA5, 0xA3, 0x00,
    0x80, 0x6E, 0x00, 0x6A, 0x00, 0x6B, 0x00, 0x0C, 0xAF, 0xAE, 0xAD, 0x6F, 0x0D, 0x00, 0x6D, 0x81,
    0x82, 0xBB, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x83, 0x68, 0x69, 0x00, 0x00, 0x00,
    0x74, 0x75, 0x76, 0x72, 0x77, 0x78, 0x00, 0x7A, 0x00, 0x7C, 0x7F, 0x7D, 0x00, 0x79, 0x00, 0x7B,
    0x00, 0x7E, 0x2D, 0x24, 0x21, 0x2E, 0x73, 0x23, 0x71, 0x22, 0x70, 0x25, 0x27, 0x28, 0x26, 0x00,
};

// The key values that stand for characters, as inclusive ranges.
constexpr struct {
    uint8_t from, to;
} kCharKeys[] = {{0x08, 0x09}, {0x0D, 0x0D}, {0x1B, 0x1B}, {0x20, 0x20}, {0x30, 0x39}, {0x41, 0x5A},
                 {0x60, 0x6B}, {0x6D, 0x6F}, {0xBA, 0xC0}, {0xDB, 0xDF}, {0xE2, 0xE4}, {0xE9, 0xF5}};

// flags_changed_method tests these four to see whether a modifier is still held.
constexpr uint32_t kModifierBits =
    event::FLAG_CONTROL | event::FLAG_SHIFT | event::FLAG_ALT | event::FLAG_COMMAND;

// Null when the argument is not an Event, so each caller tests the result before using it.
Event* event_arg(const Value* args) { return dynamic_cast<Event*>(args[0].object()); }

bool stops(int answer) { return answer == 0; }

// A try/all frame around a call into language code: errors unroll to it,
// and breaks, continues and throws that would cross it become errors. When
// the call ends, raised or not, both stacks are as they were.
class TryAll {
public:
    // The three values are read before mark_word opens the try frame, so restoring them in the
    // destructor discards that frame too, along with anything the call left above it.
    TryAll() : top_(stack::g_args.top), arguments_(stack::g_args.arguments), depth_(stack::frame_depth()) {
        stack::mark_word(words::cells.try_, stack::FRAME_TRY_ALL);
    }
    ~TryAll() {
        stack::set_frame_depth(depth_);
        stack::g_args.arguments = arguments_;
        stack::g_args.top = top_;
        stack::clear_throw_origin();
    }
    TryAll(const TryAll&) = delete;
    TryAll& operator=(const TryAll&) = delete;

private:
    Cell* top_;
    Cell* arguments_;
    uint32_t depth_;
};

// system/view/awake, copied into `out`; false when it is no function.
bool awake_function(Cell* out) {
    const Cell* awake = system_fields::find({"view", "awake"});
    if (!awake || cell::type(awake) != TYPE_FUNCTION) return false;
    *out = *awake;
    return true;
}

// Both sides are reduced to their canonical symbol, so an alias of either word matches as well.
// Any other type, such as the unset value make_event stores after a throw, does not stop the
// event.
bool stop_word(const Cell* v) {
    if (cell::type(v) != TYPE_WORD) return false;
    uint32_t sym = symbol::canonical(v->data2);
    return sym == symbol::canonical(symbol::from_c_text("done")) ||
           sym == symbol::canonical(symbol::from_c_text("stop"));
}

bool disabled(const Object* view) { return objc::get_associated(view, keys::kDisabled) != 0; }

// The association does not keep the event alive: the view holds only an id, which is not cleared
// when the handler returns.
void attach(Object* view, Event* e) { objc::set_associated(view, keys::kCurrentEvent, objc::id_of(e), objc::kAssign); }

// The face's `flags` hold `all-over`.
bool all_over(const Object* view) {
    Cell face;
    if (!get_face_obj(view, &face)) return false;
    const Cell* flags = facet(&face, FACE_OBJ_FLAGS);
    if (!flags) return false;
    Cell word = word::named("all-over");
    return find_flag(flags, &word);
}

// A drag makes `over` only for an enabled face whose `options` is a block.
bool over_on_drag(const Object* view) {
    if (disabled(view)) return false;
    // This association answers before the face is looked at, so a view carrying it reports drags
    // even when its options facet is no block. The disabled test above still comes first.
    if (objc::get_associated(view, keys::kOverOnDrag)) return true;
    Cell face;
    if (!get_face_obj(view, &face)) return false;
    const Cell* options = facet(&face, FACE_OBJ_OPTIONS);
    return options && cell::type(options) == TYPE_BLOCK;
}

// The first UTF-16 unit of UTF-8 text; 0 for empty text.
uint32_t first_utf16_unit(const std::string& s) {
    if (s.empty()) return 0;
    // Continuation bytes past the end read as 0, so a sequence cut short never reads outside the
    // string.
    auto b = [&](size_t i) { return i < s.size() ? uint32_t(uint8_t(s[i])) & 0x3F : 0u; };
    uint32_t c = uint8_t(s[0]), cp;
    if (c < 0x80) cp = c;
    else if ((c & 0xE0) == 0xC0) cp = ((c & 0x1F) << 6) | b(1);
    else if ((c & 0xF0) == 0xE0) cp = ((c & 0x0F) << 12) | (b(1) << 6) | b(2);
    else cp = ((c & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
    // Above the 16-bit range only the high surrogate is returned: 0x1F600 gives 0xD800 + (0xF600
    // >> 10) = 0xD83D.
    if (cp >= 0x10000) return 0xD800 + ((cp - 0x10000) >> 10);
    return cp;
}

}  // namespace

uint32_t modifier_flags(const Event* e) {
    uint32_t f = 0;
    if (!e) return f;
    if (e->modifier_flags & appkit::kControlMask) f |= event::FLAG_CONTROL;
    if (e->modifier_flags & appkit::kShiftMask) f |= event::FLAG_SHIFT;
    if (e->modifier_flags & appkit::kOptionMask) f |= event::FLAG_ALT;
    if (e->modifier_flags & appkit::kCommandMask) f |= event::FLAG_COMMAND;
    return f;
}

// The buttons are those the presenter reports at the moment of the call, not ones stored in the
// event. They combine: a value of 5 gives FLAG_DOWN and FLAG_MID_DOWN.
uint32_t mouse_flags(const Event* e) {
    uint32_t f = modifier_flags(e);
    int buttons = appkit::presenter()->pressed_buttons();
    if (buttons & 1) f |= event::FLAG_DOWN;
    if (buttons & 2) f |= event::FLAG_ALT_DOWN;
    if (buttons & 4) f |= event::FLAG_MID_DOWN;
    if (buttons & 8) f |= event::FLAG_AUX_DOWN;
    return f;
}

// Codes outside 0 to 127 give 0, which char_key rejects, so an unknown key is handled as a special
// one.
uint32_t key_value(int native_code) { return native_code >= 0 && native_code < 0x80 ? kKeyTable[native_code] : 0; }

bool char_key(uint32_t value) {
    for (const auto& r : kCharKeys)
        if (value >= r.from && value <= r.to) return true;
    return false;
}

// `flags` holds modifier and button bits and, for key events, the key value or character in the
// same word. For a resize the caller's flags can be replaced by the window's state.
int make_event(Object* obj, uint32_t flags, uint32_t code) {
    Cell* g = event::global();
    if (code == event::EVT_RESIZE) {
        if (auto* w = dynamic_cast<appkit::Window*>(obj)) {
            bool resizable = (w->style_mask & appkit::STYLE_RESIZABLE) != 0;
            // Each test assigns rather than adds, so the last one that holds wins: a miniaturized
            // window with the full-screen style reports FLAG_MINIMIZED alone.
            if (resizable && !w->full_screen && w->zoomed) flags = event::FLAG_MAXIMIZED;
            if (w->style_mask & appkit::STYLE_FULL_SCREEN) flags = event::FLAG_FULLSCREEN;
            if (w->miniaturized) flags = event::FLAG_MINIMIZED;
        }
    }
    cell::make(g, TYPE_EVENT, code, objc::id_of(obj), flags);
    if (code == event::EVT_MENU) g->header |= event::kMenuFlag;

    Cell fn, evt, answer;
    // With no function installed the event counts as not stopped, so native handling goes on; the
    // global cell has been filled all the same.
    if (!awake_function(&fn)) return 1;
    // The function gets a copy because its actors can cause further events, and each of those
    // overwrites the global cell.
    evt = *g;
    // The answer gets a valid value before it becomes a root, since a collection may look at it
    // before the call has returned.
    cell::make(&answer, TYPE_NONE);
    gc::Roots roots;
    roots.add(&fn);
    roots.add(&evt);
    roots.add(&answer);

    // The standing pool is set aside while the actor runs, so that a loop
    // the actor runs leaves it alone.
    auto* app = appkit::Application::shared();
    uint32_t pool = app ? objc::get_associated(app, keys::kStandingPool) : 0;
    if (pool) objc::set_associated(app, keys::kStandingPool, 0, objc::kAssign);

    {
        TryAll frame;
        try {
            Cell label = word::named("awake");
            // The order matters: the call's frame is opened, the event is pushed as the first
            // argument, and the remaining slots are filled before the function runs.
            stack::mark_func(&label, 0);
            stack::push(&evt);
            function::push_rest_of_frame(&fn);  // /with off
            interpreter::call_function(&fn, 0, &label, 0);
            // Copied out here because the result slot is on the stack that the TryAll destructor
            // resets.
            answer = *stack::result_slot();
        } catch (const Throw&) {
            // Actors' errors were reported by the language layer; whatever
            // still escaped (an error of awake itself, a throw, an exit)
            // ends the event here with no answer.
            cell::make(&answer, TYPE_UNSET);
        }
    }
    if (pool && app) objc::set_associated(app, keys::kStandingPool, pool, objc::kAssign);
    return stop_word(&answer) ? 0 : 1;
}

// One key press makes two events: EVT_KEY_DOWN with the key's value, then EVT_KEY with the
// character typed. Stopping the first suppresses the second, whose own answer is ignored. A key of
// value 0x41 typed as "a" sends 0x41 and then 0x61, each with the modifier bits added.
void send_key_events(Object* view, Event* e) {
    if (!view || !e) return;
    objc::Retained keep(view);
    uint32_t value = key_value(e->key_code);
    bool character = char_key(value);
    event::set_special_key_mode(!character);
    uint32_t mods = modifier_flags(e);
    if (stops(make_event(view, value | mods, event::EVT_KEY_DOWN))) return;
    uint32_t k;
    // Special keys and these three character keys send the key value itself; other character keys,
    // 0x1B among them, depend on the event's text.
    if (!character || value == 0x08 || value == 0x09 || value == 0x0D) {
        k = value;
    } else {
        // A press that produced no text ends here, after its EVT_KEY_DOWN has already gone out.
        if (e->characters.empty()) return;
        k = first_utf16_unit(e->characters);
    }
    make_event(view, k | mods, event::EVT_KEY);
}

// Takes one key code away from the default dispatch: it makes EVT_KEY with no EVT_KEY_DOWN before
// it and returns 0, which route_key_event passes on as handled. For other keys the 1 lets the
// dispatch continue.
int base_key_down(Object* view, Event* e) {
    if (!view || !e || e->key_code != 0x72) return 1;
    event::set_special_key_mode(true);
    make_event(view, 0x2D | modifier_flags(e), event::EVT_KEY);
    return 0;
}

// `from_framework` tells whether a superclass call is due. route_key_event passes false for base
// views and then skips the default dispatch, so nothing native follows there.
void key_up(Object* view, Event* e, bool from_framework) {
    if (!view || !e) return;
    objc::Retained keep(view);
    uint32_t value = key_value(e->key_code);
    event::set_special_key_mode(!char_key(value));
    int answer = make_event(view, value | modifier_flags(e), event::EVT_KEY_UP);
    if (!stops(answer) && from_framework) backend::msg_super_with(view, objc::sel("keyUp:"), e);
}

// Serves several selectors; `cmd` is kept so that the superclass gets the same message. A code of
// 0 means no language event is made, and the message then goes straight to the superclass.
Value mouse_button_method(Object* self, Sel cmd, const Value* args) {
    Event* e = event_arg(args);
    if (!e) return Value();
    objc::Retained keep(self);
    attach(self, e);
    uint32_t flags = modifier_flags(e);
    uint32_t code = 0;
    switch (e->type) {
        case appkit::LEFT_MOUSE_DOWN:
            // A double click makes EVT_DOWN, EVT_UP, EVT_DBL_CLICK and no second EVT_UP, because
            // the second release has a click count of 2. Third and later clicks make no event.
            code = e->click_count == 1 ? uint32_t(event::EVT_DOWN) : e->click_count == 2 ? uint32_t(event::EVT_DBL_CLICK) : 0u;
            break;
        case appkit::LEFT_MOUSE_UP: code = e->click_count < 2 ? uint32_t(event::EVT_UP) : 0u; break;
        case appkit::RIGHT_MOUSE_DOWN: code = event::EVT_ALT_DOWN; break;
        case appkit::RIGHT_MOUSE_UP: code = event::EVT_ALT_UP; break;
        case appkit::OTHER_MOUSE_DOWN: code = e->button_number <= 2 ? event::EVT_MID_DOWN : event::EVT_AUX_DOWN; break;
        case appkit::OTHER_MOUSE_UP: code = e->button_number <= 2 ? event::EVT_MID_UP : event::EVT_AUX_UP; break;
        case appkit::LEFT_MOUSE_DRAGGED:
        case appkit::RIGHT_MOUSE_DRAGGED:
        case appkit::OTHER_MOUSE_DRAGGED:
            // modifier_flags carries no buttons, so the dragging button is added from the event
            // type.
            flags |= e->type == appkit::LEFT_MOUSE_DRAGGED    ? uint32_t(event::FLAG_DOWN)
                     : e->type == appkit::RIGHT_MOUSE_DRAGGED ? uint32_t(event::FLAG_ALT_DOWN)
                                                              : uint32_t(event::FLAG_MID_DOWN);
            if (over_on_drag(self)) code = event::EVT_OVER;
            break;
        default: break;
    }
    if (!code || !stops(make_event(self, flags, code))) backend::msg_super_with(self, cmd, e);
    return Value();
}

Value mouse_entered_method(Object* self, Sel, const Value* args) {
    Event* e = event_arg(args);
    if (!e || disabled(self)) return Value();
    objc::Retained keep(self);
    attach(self, e);
    make_event(self, mouse_flags(e), event::EVT_OVER);
    return Value();
}

// Leaving is an EVT_OVER too, told apart by FLAG_AWAY. When the pointer crosses between views,
// track_mouse sends this to the old view before the new one gets its entered message.
Value mouse_exited_method(Object* self, Sel, const Value* args) {
    Event* e = event_arg(args);
    if (!e || disabled(self)) return Value();
    objc::Retained keep(self);
    attach(self, e);
    make_event(self, mouse_flags(e) | event::FLAG_AWAY, event::EVT_OVER);
    return Value();
}

Value mouse_moved_method(Object* self, Sel, const Value* args) {
    Event* e = event_arg(args);
    if (!e || disabled(self)) return Value();
    objc::Retained keep(self);
    attach(self, e);
    // Without `all-over` a plain move only updates the attached event; the face then hears of the
    // pointer just on entering and leaving.
    if (all_over(self)) make_event(self, mouse_flags(e), event::EVT_OVER);
    return Value();
}

Value key_up_method(Object* self, Sel cmd, const Value* args) {
    // A non-null selector marks a call that came as a message, which lets key_up forward it to the
    // superclass.
    key_up(self, event_arg(args), cmd != nullptr);
    return Value();
}

Value flags_changed_method(Object* self, Sel cmd, const Value* args) {
    Event* e = event_arg(args);
    if (!e) return Value();
    objc::Retained keep(self);
    event::set_special_key_mode(true);
    uint32_t mods = modifier_flags(e);
    // The code follows what is held after the change, not which key changed: EVT_KEY_DOWN while at
    // least one of the four modifiers remains, EVT_KEY_UP once none does.
    uint32_t code = (mods & kModifierBits) ? event::EVT_KEY_DOWN : event::EVT_KEY_UP;
    if (!stops(make_event(self, key_value(e->key_code) | mods, code))) backend::msg_super_with(self, cmd, e);
    return Value();
}

Value base_key_down_method(Object* self, Sel, const Value* args) {
    Event* e = event_arg(args);
    if (!e) return Value();
    // An input client's keys go to its input context and make no key events here; the key is
    // consumed even when no context is found.
    if (objc::get_associated(self, keys::kInputClient)) {
        auto* view = dynamic_cast<appkit::View*>(self);
        if (auto* ic = view ? dynamic_cast<appkit::InputContext*>(view->context()) : nullptr) ic->handle_event(e);
        return Value();
    }
    send_key_events(self, e);
    return Value();
}

Value base_scroll_wheel_method(Object* self, Sel, const Value* args) {
    Event* e = event_arg(args);
    if (!e) return Value();
    objc::Retained keep(self);
    attach(self, e);
    // The cell carries only modifiers and the code, not the scroll amount; the native event
    // attached above stays within reach while the actors run.
    make_event(self, modifier_flags(e), event::EVT_WHEEL);
    return Value();
}

Value base_right_mouse_method(Object* self, Sel cmd, const Value* args) {
    Event* e = event_arg(args);
    if (!e) return Value();
    objc::Retained keep(self);
    attach(self, e);
    make_event(self, modifier_flags(e), e->type == appkit::RIGHT_MOUSE_DOWN ? event::EVT_ALT_DOWN : event::EVT_ALT_UP);
    // The superclass shows the view's context menu whatever the answer.
    return objc::send_super_values(self, objc::superclass_of(self), cmd, args);
}

}  // namespace kov::gui
