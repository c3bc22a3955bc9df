/*
 * Builds the native widget classes at run time and connects framework callbacks to the backend.
 * `register_classes` walks a table, and `make_class` turns each row into a class: instance
 * variables first, then the common event methods, then the class's own adder, then registration.
 * Many of the methods are the one function `later`, which looks up a hook by selector at the
 * moment of the call, so a hook set after registration still takes effect. Without a hook the call
 * goes on to the superclass. A separate small table keeps the extra face types.
 */
#include "backend/classes.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "backend/event-loop.h"
#include "backend/events.h"
#include "datatypes/symbol.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/views.h"
#include "runtime/slots.h"

namespace kov::backend {

using objc::Class;
using objc::Object;
using objc::Sel;
using objc::Value;

namespace {

// Built on first use and never destroyed, so a hook can be set during static initialisation and a
// callback arriving while the process exits still finds the table. The key is the selector alone,
// without the class.
std::unordered_map<Sel, objc::Imp>& hooks() {
    static auto* table = new std::unordered_map<Sel, objc::Imp>();
    return *table;
}

// Entries stay in the order they were added, which decides the winner when `find_face_type` meets
// two with the same symbol. Like the hook table, it is never destroyed.
std::vector<FaceTypeEntry>& face_types() {
    static auto* table = new std::vector<FaceTypeEntry>();
    return *table;
}

// Runtime-made classes have no subclasses, so the object's superclass is
// the class after the one that holds the method.
Value super_of(Object* self, Sel cmd, const Value* args) {
    return objc::send_super_values(self, objc::superclass_of(self), cmd, args);
}

// Every later-part method: its hook, else the superclass.
Value later(Object* self, Sel cmd, const Value* args) {
    // The hook receives `cmd` as well as the object, so one function set under several selectors
    // can tell them apart. It replaces the superclass's behaviour entirely: `super_of` runs only
    // when there is no hook.
    auto it = hooks().find(cmd);
    if (it != hooks().end() && it->second) return it->second(self, cmd, args);
    return super_of(self, cmd, args);
}

Value answer_yes(Object*, Sel, const Value*) { return Value::of(true); }
Value answer_no(Object*, Sel, const Value*) { return Value::of(false); }
// 1 is AppKit's "terminate now" reply, so a request to quit is granted without delay.
Value answer_terminate_now(Object*, Sel, const Value*) { return Value::of(int64_t(1)); }
// Answers an empty value and does not reach the superclass, unlike `later` without a hook.
Value do_nothing(Object*, Sel, const Value*) { return Value(); }

// The slot number is read before the superclass's dealloc, because the instance variable goes away
// with the object. The slot itself is freed last, so the face can still be found while the
// superclass tears the widget down. A number of 0 means that no face was ever linked, and nothing
// is freed.
Value face_dealloc(Object* self, Sel cmd, const Value* args) {
    int slot = int(objc::get_ivar(self, "kov-face"));
    super_of(self, cmd, args);
    if (slot > 0) slots::free(slot);
    return Value();
}

// The number that holds a value slot for a native object frees the slot
// with itself.
Value value_slot_dealloc(Object* self, Sel cmd, const Value* args) {
    // Here the slot number is the NSNumber's own value rather than an instance variable, so it too
    // must be read before the superclass's dealloc. An object that is not a number counts as slot
    // 0 and frees nothing.
    auto* n = dynamic_cast<appkit::Number*>(self);
    int slot = n ? int(n->value) : 0;
    super_of(self, cmd, args);
    if (slot > 0) slots::free(slot);
    return Value();
}

// The symbol is made at the first call and kept; 0 stands for "not made yet".
uint32_t base_symbol() {
    static uint32_t id = 0;
    if (!id) id = symbol::from_c_text("base");
    return id;
}

// A view takes the keyboard only if its `kov-data` names the symbol `base`. Both sides are
// compared in canonical form, so another spelling with the same canonical symbol matches too. A
// view whose `kov-data` is still 0 refuses before any symbol is looked up.
Value base_accepts_first_responder(Object* self, Sel, const Value*) {
    auto data = uint32_t(objc::get_ivar(self, "kov-data"));
    return Value::of(data != 0 && symbol::canonical(data) == symbol::canonical(base_symbol()));
}

// Answers the level of the window the view is in, and 0 for a view in no window.
Value base_window_level(Object* self, Sel, const Value*) {
    auto* v = dynamic_cast<appkit::View*>(self);
    appkit::Window* w = v ? v->window_object() : nullptr;
    return Value::of(w ? w->level : int64_t(0));
}

// Passes the same selector and arguments to the content view, so callers can add a child to a
// window just as they would to a view.
Value window_add_subview(Object* self, Sel cmd, const Value* args) {
    auto* w = dynamic_cast<appkit::Window*>(self);
    return objc::send_values(w ? w->content_view() : nullptr, cmd, args);
}

void add(Class* c, const char* selector, objc::Imp imp, const char* types) {
    objc::add_method(c, objc::sel(selector), imp, types);
}
// Needed where `add_common` or `add_text_field` has already given the same class a method for the
// selector, as with `mouseDown:` on a button. It must therefore run after them.
void replace(Class* c, const char* selector, objc::Imp imp, const char* types) {
    objc::replace_method(c, objc::sel(selector), imp, types);
}

// Runs for face-backed classes only, and before the class's own adder, so that an adder can
// replace any of these methods. `dealloc` belongs here because it reads `kov-face`, which only
// these classes have.
void add_common(Class* c) {
    add(c, "dealloc", face_dealloc, "v@:");
    add(c, "on-timer:", later, "v@:@");
    add(c, "mouseEntered:", gui::mouse_entered_method, "v@:@");
    add(c, "mouseExited:", gui::mouse_exited_method, "v@:@");
    add(c, "mouseMoved:", gui::mouse_moved_method, "v@:@");
    for (const char* s : {"mouseDown:", "mouseUp:", "mouseDragged:", "rightMouseDown:", "rightMouseUp:",
                          "rightMouseDragged:", "otherMouseDown:", "otherMouseUp:", "otherMouseDragged:"})
        add(c, s, gui::mouse_button_method, "v@:@");
    add(c, "resetCursorRects", later, "v@:");
    add(c, "keyUp:", gui::key_up_method, "v@:@");
    add(c, "flagsChanged:", gui::flags_changed_method, "v@:@");
}

void add_application(Class* c) { add(c, "sendEvent:", gui::app_send_event, "v@:@"); }

void add_app_delegate(Class* c) {
    add(c, "applicationShouldTerminate:", answer_terminate_now, "i12@0:4@8");
    // Closing the last window does not end the application by itself.
    add(c, "applicationShouldTerminateAfterLastWindowClosed:", answer_no, "B12@0:4@8");
    add(c, "applicationDidUnhide:", later, "v12@0:4@8");
}

// The panel delegate's methods have a hook of their own: a window's
// `windowWillClose:` hook and the panel's would otherwise share one entry.
objc::Imp g_panel_delegate_hook = nullptr;

// All three selectors reach the same hook, which has to tell them apart by `cmd`.
Value panel_delegate_method(Object* self, Sel cmd, const Value* args) {
    if (g_panel_delegate_hook) return g_panel_delegate_hook(self, cmd, args);
    return super_of(self, cmd, args);
}

void add_panel_delegate(Class* c) {
    for (const char* s : {"changeFont:", "windowWillClose:", "changeColor:"})
        add(c, s, panel_delegate_method, "v@:@");
}

// A flipped view has its origin at the top left with y growing downwards, where AppKit's default
// is the bottom left.
void add_flip(Class* c) { add(c, "isFlipped", answer_yes, "B@:"); }

void add_view(Class* c) {
    add_flip(c);
    add(c, "drawRect:", later, "v@:{_NSRect=ffff}");
}

// The methods from `insertText:` to `doCommandBySelector:` include those through which the
// system's text input talks to a view. `make_class` adds the matching protocol by looking at the
// class name, so renaming the class would lose it.
void add_base(Class* c) {
    add_flip(c);
    add(c, "drawRect:", later, "v@:{_NSRect=ffff}");
    add(c, "kov-menu-action:", later, "v@:@");
    add(c, "acceptsFirstResponder", base_accepts_first_responder, "B@:");
    add(c, "scrollWheel:", gui::base_scroll_wheel_method, "@:@");
    add(c, "hitTest:", later, "@@:{_NSPoint=ff}");
    // `add_common` has already set these two to the general mouse method; a base face needs its
    // own handling of the right button.
    replace(c, "rightMouseDown:", gui::base_right_mouse_method, "v@:@");
    replace(c, "rightMouseUp:", gui::base_right_mouse_method, "v@:@");
    add(c, "keyDown:", gui::base_key_down_method, "v@:@");
    add(c, "insertText:", later, "v@:@");
    add(c, "hasMarkedText", later, "B@:");
    add(c, "markedRange", later, "{_NSRange=ii}@:");
    add(c, "selectedRange", later, "{_NSRange=ii}@:");
    add(c, "setMarkedText:selectedRange:replacementRange:", later, "v@:@{_NSRange=ii}{_NSRange=ii}");
    add(c, "unmarkText", later, "v@:");
    add(c, "validAttributesForMarkedText", later, "@@:");
    add(c, "attributedSubstringForProposedRange:actualRange:", later, "@@:{_NSRange=ii}{_NSRange=ii}");
    add(c, "insertText:replacementRange:", later, "v@:@{_NSRange=ii}");
    add(c, "characterIndexForPoint:", later, "I@:{_NSPoint=ff}");
    add(c, "firstRectForCharacterRange:actualRange:", later, "{_NSRect=ffff}@:{_NSRange=ii}{_NSRange=ii}");
    add(c, "doCommandBySelector:", later, "v@::");
    add(c, "windowLevel", base_window_level, "i@:");
}

void add_window(Class* c) {
    // This entry goes through the shared hook table, whereas the panel delegate's method of the
    // same name does not.
    for (const char* s : {"windowWillClose:"}) add(c, s, later, "v12@0:4@8");
    add(c, "windowShouldClose:", later, "B@:@");
    add(c, "windowDidMove:", later, "v12@0:4@8");
    add(c, "windowDidResize:", later, "v12@0:4@8");
    add(c, "windowWillReturnFieldEditor:toObject:", later, "@@:@@");
    add(c, "windowDidEndLiveResize:", later, "v12@0:4@8");
    add(c, "windowWillEnterFullScreen:", later, "v12@0:4@8");
    add(c, "windowWillExitFullScreen:", later, "v12@0:4@8");
    add(c, "windowDidEnterFullScreen:", later, "v12@0:4@8");
    add(c, "windowDidFailToExitFullScreen:", later, "v12@0:4@8");
    add(c, "windowDidExitFullScreen:", later, "v12@0:4@8");
    add(c, "windowDidFailToEnterFullScreen:", later, "v12@0:4@8");
    add(c, "windowDidMiniaturize:", later, "v12@0:4@8");
    add(c, "windowDidDeminiaturize:", later, "v12@0:4@8");
    add(c, "windowDidBecomeKey:", later, "v12@0:4@8");
    add(c, "windowDidResignKey:", later, "v12@0:4@8");
    add(c, "kov-menu-action:", later, "v@:@");
    add(c, "addSubview:", window_add_subview, "v12@0:4@8");
    add(c, "convertPoint:fromView:", later, "{_NSPoint=ff}20@0:4{_NSPoint=ff}8@16");
}

void add_button(Class* c) {
    replace(c, "mouseDown:", later, "v@:@");
    replace(c, "performClick:", later, "v@:@");
}
void add_slider(Class* c) { add(c, "slider-change:", later, "v@:@"); }

// Also called for text views and combo boxes, so a selector added here reaches those classes as
// well.
void add_text_field(Class* c) {
    add(c, "textDidChange:", later, "v@:@");
    add(c, "textDidEndEditing:", later, "v@:@");
    add(c, "textView:willChangeSelectionFromCharacterRange:toCharacterRange:", later,
        "{_NSRange=ii}@:@{_NSRange=ii}{_NSRange=ii}");
    add(c, "becomeFirstResponder", later, "B@:");
    add(c, "performKeyEquivalent:", later, "B@:@");
}

Value text_view_did_change(Object* self, Sel cmd, const Value* args) { return later(self, cmd, args); }

void add_text_view(Class* c) {
    add_text_field(c);
    // Takes the place of the entries `add_text_field` has just made. The function still ends in
    // `later`, so the hooks for these selectors serve text views and text fields alike.
    replace(c, "textDidChange:", text_view_did_change, "v@:@");
    replace(c, "textDidEndEditing:", text_view_did_change, "v@:@");
}

void add_combo_box(Class* c) {
    add_text_field(c);
    add(c, "comboBoxSelectionDidChange:", later, "v@:@");
}

void add_popup(Class* c) { add(c, "popup-button-action:", later, "v@:@"); }

void add_table(Class* c) {
    add(c, "numberOfRowsInTableView:", later, "l@:@");
    add(c, "tableView:objectValueForTableColumn:row:", later, "@20@0:4@8@12l16");
    add(c, "tableViewSelectionDidChange:", later, "v@:@");
    // Rows cannot be edited in place by the user.
    add(c, "tableView:shouldEditTableColumn:row:", answer_no, "B@:@@l");
    add(c, "kov-menu-action:", later, "v@:@");
}

// This selector has no colon, so a hook must be set under exactly `calendar-change`; with a colon
// it would be a different selector and never be found.
void add_calendar(Class* c) { add(c, "calendar-change", later, "v@"); }
void add_tab_view(Class* c) { add(c, "tabView:shouldSelectTabViewItem:", later, "B@:@@"); }
void add_file_panel(Class* c) { add(c, "filter-filetype:", later, "v@:@"); }

void add_scroll_base(Class* c) {
    add(c, "setNeedsDisplay:", later, "v@:B");
    add(c, "_doScroller:", later, "v@:@");
    // The superclass would adjust the scrollers here after the content moves; that step is
    // suppressed.
    add(c, "reflectScrolledClipView:", do_nothing, "@:@");
}

// The class has kind 0 and so no `kov-face`, which is why it needs a dealloc of its own.
void add_value_slot(Class* c) { add(c, "dealloc", value_slot_dealloc, "v@:"); }

void add_layout_manager(Class* c) {
    add(c, "layoutManager:lineSpacingAfterGlyphAtIndex:withProposedLineFragmentRect:", later,
        "f@:@I{_NSRect=ffff}");
}

}  // namespace

// One hook serves every class whose method for that selector is `later`: a `drawRect:` hook, for
// example, gets both `KovView` and `KovBase` objects. Setting a second hook for a selector
// replaces the first.
void set_method_hook(const char* selector, objc::Imp imp) {
    if (imp) hooks()[objc::sel(selector)] = imp;
    else hooks().erase(objc::sel(selector));
}

void set_panel_delegate_hook(objc::Imp imp) { g_panel_delegate_hook = imp; }

Class* make_class(const char* name, const char* super_name, ClassAdder adder, int kind) {
    Class* super = objc::get_class(super_name);
    Class* c = objc::allocate_class_pair(super, name);
    if (!c) return nullptr;
    if (super) c->info |= super->info & objc::kInfoCopied;
    // The kinds are bits, so 3 gives a class both groups of variables. Variables can only be added
    // between allocating the class and registering it.
    if (kind & kDrawable) {
        objc::add_ivar(c, "kov-data", "i");
        objc::add_ivar(c, "kov-draw-ctx", "i");
    }
    if (kind & kFaceBacked) {
        objc::add_ivar(c, "kov-face", "i");
        add_common(c);
    }
    if (adder) adder(c);
    // Characters 4 to 7 of the name choose the protocol.
    size_t n = std::strlen(name);
    // `KovBase` is exactly 7 characters long and matches `Base`. `KovAppDelegate` matches `AppD`,
    // while `KovApplication` has `Appl` in that place and gets no protocol.
    if (n >= 7 && std::strncmp(name + 3, "Base", 4) == 0)
        objc::add_protocol(c, objc::get_protocol("NSTextInputClient"));
    else if (n >= 7 && std::strncmp(name + 3, "AppD", 4) == 0)
        objc::add_protocol(c, objc::get_protocol("NSApplicationDelegate"));
    objc::register_class_pair(c);
    return c;
}

void register_classes() {
    struct Row {
        const char* name;
        const char* super;
        ClassAdder adder;
        int kind;
    };
    // Every superclass is a framework class, so no row relies on an earlier one. The two file
    // panels have kind 2: they carry `kov-data` but no face, and so get neither the common event
    // methods nor `face_dealloc`.
    static const Row rows[] = {
        {"KovApplication", "NSApplication", add_application, 0},
        {"KovAppDelegate", "NSObject", add_app_delegate, 0},
        {"KovPanelDelegate", "NSObject", add_panel_delegate, 0},
        {"NSViewFlip", "NSView", add_flip, 0},
        {"KovView", "NSView", add_view, 3},
        {"KovBase", "NSView", add_base, 3},
        {"KovWindow", "NSWindow", add_window, 1},
        {"KovButton", "NSButton", add_button, 1},
        {"KovSlider", "NSSlider", add_slider, 1},
        {"KovTextField", "NSTextField", add_text_field, 1},
        {"KovSecureField", "NSSecureTextField", add_text_field, 1},
        {"KovTextView", "NSTextView", add_text_view, 1},
        {"KovComboBox", "NSComboBox", add_combo_box, 1},
        {"KovPopUpButton", "NSPopUpButton", add_popup, 1},
        {"KovTableView", "NSTableView", add_table, 1},
        {"KovCamera", "NSView", nullptr, 1},
        {"KovCalendar", "NSDatePicker", add_calendar, 1},
        {"KovTabView", "NSTabView", add_tab_view, 1},
        {"KovOpenPanel", "NSOpenPanel", add_file_panel, 2},
        {"KovSavePanel", "NSSavePanel", add_file_panel, 2},
        {"KovScrollBase", "NSScrollView", add_scroll_base, 1},
        {"KovScrollView", "NSScrollView", nullptr, 1},
        {"KovBox", "NSBox", nullptr, 1},
        {"KovProgress", "NSProgressIndicator", nullptr, 1},
        {"KovLayoutManager", "NSLayoutManager", add_layout_manager, 0},
        {"KovValueSlot", "NSNumber", add_value_slot, 0},
    };
    for (const Row& r : rows) make_class(r.name, r.super, r.adder, r.kind);
}

bool add_face_type(const FaceTypeEntry& entry) {
    // The twentieth entry is accepted and the next one refused. Duplicates are not checked for.
    if (face_types().size() >= 20) return false;
    face_types().push_back(entry);
    return true;
}

// The first match wins, so an earlier entry hides a later one with the same canonical symbol. The
// pointer leads into the vector and holds only until the next `add_face_type` or
// `clear_face_types`.
const FaceTypeEntry* find_face_type(uint32_t sym) {
    uint32_t want = symbol::canonical(sym);
    for (const FaceTypeEntry& e : face_types())
        if (symbol::canonical(e.symbol) == want) return &e;
    return nullptr;
}

void clear_face_types() { face_types().clear(); }

}  // namespace kov::backend
