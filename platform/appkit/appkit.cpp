/*
 * Brings up and tears down a set of AppKit-style classes written in C++ on top of the `objc`
 * layer, and holds the tables and state they share. `init` builds the selectors, the framework
 * state, the run loop and the classes, in that order, and then picks where output is shown;
 * `shutdown` undoes this roughly in reverse. Between the two, other code reads the tables through
 * `classes`, `sels` and `detail::state`, and tells delegates about events through `notify`.
 * Methods added to the root class carry delayed and immediate selector calls to the loop or
 * straight to `objc::send`.
 */
#include "platform/appkit/appkit.h"

#include <cstdlib>
#include <cstring>

#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/run-loop.h"

namespace kov::appkit {

namespace {

// Filled by the `register_` functions during `init` and emptied again at the end of `shutdown`.
FrameworkClasses g_classes{};
// Non-null exactly while the framework is up; `started`, `beep` and `shutdown` all test this
// pointer.
detail::FrameworkState* g_framework = nullptr;
Selectors g_sels{};
Presenter g_headless;
Presenter* g_onscreen = nullptr;  // registered by an on-screen presenter, if one is built in
// Null means that `presenter` falls back to `g_headless`.
Presenter* g_presenter = nullptr;

Selectors make_selectors() {
    using objc::sel;
    // Value-initialised, so a field that gets no assignment below stays empty, and `notify`
    // answers an empty value for an empty selector.
    Selectors s{};
    s.mouse_down = sel("mouseDown:");
    s.mouse_up = sel("mouseUp:");
    s.mouse_dragged = sel("mouseDragged:");
    s.right_mouse_down = sel("rightMouseDown:");
    s.right_mouse_up = sel("rightMouseUp:");
    s.right_mouse_dragged = sel("rightMouseDragged:");
    s.other_mouse_down = sel("otherMouseDown:");
    s.other_mouse_up = sel("otherMouseUp:");
    s.other_mouse_dragged = sel("otherMouseDragged:");
    s.mouse_moved = sel("mouseMoved:");
    s.mouse_entered = sel("mouseEntered:");
    s.mouse_exited = sel("mouseExited:");
    s.scroll_wheel = sel("scrollWheel:");
    s.key_down = sel("keyDown:");
    s.key_up = sel("keyUp:");
    s.flags_changed = sel("flagsChanged:");
    s.draw_rect = sel("drawRect:");
    s.is_flipped = sel("isFlipped");
    s.hit_test = sel("hitTest:");
    s.accepts_first_responder = sel("acceptsFirstResponder");
    s.become_first_responder = sel("becomeFirstResponder");
    s.resign_first_responder = sel("resignFirstResponder");
    s.send_event = sel("sendEvent:");
    s.set_needs_display = sel("setNeedsDisplay:");
    s.add_subview = sel("addSubview:");
    s.convert_point_from_view = sel("convertPoint:fromView:");
    s.reset_cursor_rects = sel("resetCursorRects");
    s.insert_text = sel("insertText:");
    // The colons are part of the name, one for each argument: this form takes two and is a
    // different selector from `insertText:` above.
    s.insert_text_replacement = sel("insertText:replacementRange:");
    s.do_command = sel("doCommandBySelector:");
    s.perform_key_equivalent = sel("performKeyEquivalent:");
    s.menu_for_event = sel("menuForEvent:");
    s.window_should_close = sel("windowShouldClose:");
    s.window_will_close = sel("windowWillClose:");
    s.window_did_move = sel("windowDidMove:");
    s.window_did_resize = sel("windowDidResize:");
    s.window_did_end_live_resize = sel("windowDidEndLiveResize:");
    s.window_will_return_field_editor = sel("windowWillReturnFieldEditor:toObject:");
    s.window_will_enter_full_screen = sel("windowWillEnterFullScreen:");
    s.window_did_enter_full_screen = sel("windowDidEnterFullScreen:");
    s.window_will_exit_full_screen = sel("windowWillExitFullScreen:");
    s.window_did_exit_full_screen = sel("windowDidExitFullScreen:");
    s.window_did_miniaturize = sel("windowDidMiniaturize:");
    s.window_did_deminiaturize = sel("windowDidDeminiaturize:");
    s.window_did_become_key = sel("windowDidBecomeKey:");
    s.window_did_resign_key = sel("windowDidResignKey:");
    s.application_should_terminate = sel("applicationShouldTerminate:");
    s.application_should_terminate_after_last_window_closed = sel("applicationShouldTerminateAfterLastWindowClosed:");
    s.text_did_change = sel("textDidChange:");
    s.text_did_end_editing = sel("textDidEndEditing:");
    s.text_did_begin_editing = sel("textDidBeginEditing:");
    s.text_view_will_change_selection = sel("textView:willChangeSelectionFromCharacterRange:toCharacterRange:");
    s.control_text_did_change = sel("controlTextDidChange:");
    s.control_text_view_do_command = sel("control:textView:doCommandBySelector:");
    s.number_of_rows = sel("numberOfRowsInTableView:");
    s.object_value_for_column_row = sel("tableView:objectValueForTableColumn:row:");
    s.table_selection_did_change = sel("tableViewSelectionDidChange:");
    s.should_edit_column_row = sel("tableView:shouldEditTableColumn:row:");
    s.combo_selection_did_change = sel("comboBoxSelectionDidChange:");
    s.tab_should_select = sel("tabView:shouldSelectTabViewItem:");
    s.tab_did_select = sel("tabView:didSelectTabViewItem:");
    s.change_font = sel("changeFont:");
    s.change_color = sel("changeColor:");
    s.undo = sel("undo:");
    s.redo = sel("redo:");
    s.cut = sel("cut:");
    s.copy = sel("copy:");
    s.paste = sel("paste:");
    s.select_all = sel("selectAll:");
    s.insert_newline = sel("insertNewline:");
    s.insert_tab = sel("insertTab:");
    s.insert_backtab = sel("insertBacktab:");
    s.delete_backward = sel("deleteBackward:");
    s.delete_forward = sel("deleteForward:");
    s.move_left = sel("moveLeft:");
    s.move_right = sel("moveRight:");
    s.move_up = sel("moveUp:");
    s.move_down = sel("moveDown:");
    s.move_to_beginning_of_line = sel("moveToBeginningOfLine:");
    s.move_to_end_of_line = sel("moveToEndOfLine:");
    s.cancel_operation = sel("cancelOperation:");
    // Despite the field's name this is the delayed form with three arguments, the string under
    // which `register_foundation` adds `perform_after_delay`. The plain
    // `performSelector:withObject:` has no field here.
    s.perform_with_object = sel("performSelector:withObject:afterDelay:");
    return s;
}

// performSelector:withObject:afterDelay: runs at the next pass for a zero
// delay and through a one-shot timer otherwise;
// performSelectorOnMainThread:withObject:waitUntilDone: runs at once when
// asked to wait (there is one thread) and at the next pass when not.
Value perform_after_delay(Object* self, Sel, const Value* args) {
    if (args[0].kind != Value::SELECTOR) return Value();
    // `args` leaves out self and the selector being called, so the delay, third of the method's
    // own arguments, is at index 2.
    double delay = args[2].real();
    // A negative delay is treated like zero. A delay of 0.25 goes to `schedule`, whose last
    // argument, false, asks for no repeat.
    if (delay <= 0) {
        loop::defer(self, args[0].s, args[1].object());
    } else {
        loop::schedule(delay, self, args[0].s, args[1].object(), false);
    }
    return Value();
}

// The answer of the performed method is dropped on both paths, in keeping with the void return in
// its type string.
Value perform_on_main_thread(Object* self, Sel, const Value* args) {
    if (args[0].kind != Value::SELECTOR) return Value();
    if (args[2].truth()) objc::send(self, args[0].s, args[1].object());
    else loop::defer(self, args[0].s, args[1].object());
    return Value();
}

// Runs the selector before returning and, unlike the two methods above, hands its answer back to
// the caller.
Value perform_with(Object* self, Sel, const Value* args) {
    if (args[0].kind != Value::SELECTOR) return Value();
    return objc::send(self, args[0].s, args[1].object());
}

// The kind is tested first, so an argument that is not a selector answers false without a lookup.
Value responds_to_selector(Object* self, Sel, const Value* args) {
    return Value::of(args[0].kind == Value::SELECTOR && objc::responds_to(self, args[0].s));
}

}  // namespace

const FrameworkClasses& classes() { return g_classes; }
const Selectors& sels() { return g_sels; }
// Dereferences without a check, so it may be called only between `init` and `shutdown`; `started`
// tells whether that holds.
detail::FrameworkState& detail::state() { return *g_framework; }
bool started() { return g_framework != nullptr; }

// Never answers null, even before `init`.
Presenter* presenter() { return g_presenter ? g_presenter : &g_headless; }
// Only swaps the pointer: nothing is attached or detached here. Null goes back to the headless
// presenter.
void set_presenter(Presenter* p) { g_presenter = p; }
// Must be called before `init`, the one place here that attaches it.
void set_onscreen_presenter(Presenter* p) { g_onscreen = p; }

// True when nothing can be shown on a screen. Only the exact value "1" forces it; "0" or "true"
// has no effect. An empty DISPLAY or WAYLAND_DISPLAY counts as unset, and with DISPLAY=":0" but no
// registered presenter the answer is still true.
bool headless() {
    const char* forced = std::getenv("KOV_HEADLESS");
    if (forced && std::strcmp(forced, "1") == 0) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    bool display = (x && *x) || (w && *w);
    // `open_display` comes last, so it is tried only when a presenter and a display name both
    // exist. Each call that gets this far tries it again, so this is more than a plain query.
    return !(g_onscreen && display && g_onscreen->open_display());
}

// Counts instead of making a sound. The count lives in the framework state, so it is lost at
// `shutdown`, and a beep while the framework is down is ignored.
void beep() {
    if (g_framework) g_framework->beeps++;
}
int beep_count() { return g_framework ? g_framework->beeps : 0; }

// Sends `selector` to a delegate with a new notification and answers what the delegate returned.
// An empty value comes back when there is no receiver or selector, or when the receiver does not
// implement it, so callers need not test first.
Value notify(Object* receiver, Sel selector, const char* name, Object* about) {
    if (!receiver || !selector || !objc::responds_to(receiver, selector)) return Value();
    auto* n = objc::alloc_as<Notification>(g_classes.notification);
    n->name = name ? name : "";
    // The notification stores an id, not a pointer, for the object it is about.
    n->object = objc::id_of(about);
    // The handler may drop the last other reference to its own receiver; this one keeps it alive
    // until the send has returned.
    objc::retain(receiver);
    Value answer = objc::send(receiver, selector, static_cast<Object*>(n));
    objc::release(receiver);
    objc::release(n);
    return answer;
}

void detail::register_foundation(FrameworkClasses& c) {
    using objc::define_class;
    // The root class comes first because each class below names it as parent, and so inherits the
    // four methods added to it here.
    c.object = objc::root_class();
    // The type string gives the return, self and the selector being called, then the arguments:
    // "v@::@d" is void, self, selector, then a selector, an object and a double. It has to agree
    // with the indexes the function reads from `args`.
    objc::add_method(c.object, objc::sel("performSelector:withObject:afterDelay:"), perform_after_delay, "v@::@d");
    objc::add_method(c.object, objc::sel("performSelectorOnMainThread:withObject:waitUntilDone:"),
                     perform_on_main_thread, "v@::@B");
    objc::add_method(c.object, objc::sel("performSelector:withObject:"), perform_with, "@@::@");
    objc::add_method(c.object, objc::sel("respondsToSelector:"), responds_to_selector, "B@::");
    c.string = define_class("NSString", c.object, []() -> Object* { return new String(); });
    c.number = define_class("NSNumber", c.object, []() -> Object* { return new Number(); });
    c.array = define_class("NSArray", c.object, []() -> Object* { return new Array(); });
    c.color = define_class("NSColor", c.object, []() -> Object* { return new Color(); });
    c.cursor = define_class("NSCursor", c.object, []() -> Object* { return new Cursor(); });
    c.bitmap_rep = define_class("NSBitmapImageRep", c.object, []() -> Object* { return new BitmapRep(); });
    c.image = define_class("NSImage", c.object, []() -> Object* { return new Image(); });
    c.screen = define_class("NSScreen", c.object, []() -> Object* { return new Screen(); });
    c.pasteboard = define_class("NSPasteboard", c.object, []() -> Object* { return new Pasteboard(); });
    c.notification = define_class("NSNotification", c.object, []() -> Object* { return new Notification(); });
    c.timer = define_class("NSTimer", c.object, []() -> Object* { return new Timer(); });
    objc::declare_protocol("NSTextInputClient");
    objc::declare_protocol("NSApplicationDelegate");
    objc::declare_protocol("NSWindowDelegate");
}

void init() {
    // Calling `init` while running is a full restart: windows are closed and the old state is
    // freed first.
    if (g_framework) shutdown();
    objc::init();
    g_sels = make_selectors();
    // Set before the registration calls, so `detail::state` is already valid for whatever they
    // run.
    g_framework = new detail::FrameworkState();
    loop::init();
    detail::register_foundation(g_classes);
    detail::register_views(g_classes);
    detail::register_application(g_classes);
    detail::register_controls(g_classes);
    detail::register_scrolling(g_classes);
    detail::register_text(g_classes);
    detail::register_menus_and_panels(g_classes);
    detail::register_key_view_loop(g_classes);
    detail::register_control_keys(g_classes);
    set_screens({});
    // When this is not taken `g_presenter` keeps its value, so one given to `set_presenter` before
    // a first `init` stays in use. After a restart it is null, since `shutdown` clears it.
    if (g_onscreen && !headless()) {
        g_presenter = g_onscreen;
        g_onscreen->attach();
    }
}

void shutdown() {
    if (!g_framework) return;
    // Open windows go first, as a quitting application closes them.
    if (Application* app = Application::shared()) {
        // Works on a copy, because closing a window can change the application's own list. Each id
        // is resolved just before use, so a window that went away with an earlier one is skipped.
        std::vector<Id> open = app->windows;
        for (Id id : open)
            if (auto* w = objc::resolve_as<Window>(id)) w->close();
    }
    detail::forget_shared_application();
    loop::shutdown();
    // These references are held by the framework state, so they are released before it is deleted
    // and while the `objc` layer is still up.
    for (Screen* s : g_framework->screens) objc::release(s);
    for (Object* o : g_framework->owned) objc::release(o);
    // Detaches only the on-screen presenter, and only if it is the current one. `g_onscreen`
    // itself is kept, so a later `init` can attach it again.
    if (g_presenter && g_presenter == g_onscreen) g_onscreen->detach();
    delete g_framework;
    g_framework = nullptr;
    g_presenter = nullptr;
    objc::shutdown();
    // The class pointers belong to the layer just shut down, so they are cleared rather than left
    // dangling.
    g_classes = FrameworkClasses{};
}

}  // namespace kov::appkit
