// The application framework model: the subset of an application toolkit
// that the GUI backend calls, built on the object runtime and headless.
//
// Who calls whom. The backend calls the framework through typed C++
// (`window->set_title(...)`, `view->add_subview(...)`). The framework calls
// back into objects the backend may have subclassed at run time only by
// selector (`objc::send(view, sels().mouse_down, event)`): events, drawing,
// delegate and target-action calls, `isFlipped`, `hitTest:` and
// `acceptsFirstResponder`. Each such selector has a default implementation
// registered on the framework class, so an object of a plain framework
// class behaves as a user expects and a runtime-made subclass overrides
// only what it lists.
//
// Weak links (superview, window, delegate, target, next responder) are kept
// as object ids, so a link to an object that has gone reads back nil. Owning
// links (subviews, a window's views, menu items, timers' targets) hold a
// reference.
//
// `init()` brings the object runtime and the framework up (classes, the
// shared application, the main screen); `shutdown()` tears both down.
//
// The architecture chapter: docs/architecture/platform.md
#pragma once

#include <string>

#include "platform/objc/runtime.h"

namespace kov::appkit {

using objc::Id;
using objc::Object;
using objc::Point;
using objc::Range;
using objc::Rect;
using objc::Sel;
using objc::Size;
using objc::Value;

void init();
void shutdown();
bool started();

// Selectors the framework sends, interned once at start.
struct Selectors {
    Sel mouse_down, mouse_up, mouse_dragged, right_mouse_down, right_mouse_up, right_mouse_dragged;
    Sel other_mouse_down, other_mouse_up, other_mouse_dragged, mouse_moved, mouse_entered, mouse_exited;
    Sel scroll_wheel, key_down, key_up, flags_changed, draw_rect, is_flipped, hit_test, accepts_first_responder;
    Sel become_first_responder, resign_first_responder, send_event, set_needs_display, add_subview;
    Sel convert_point_from_view, reset_cursor_rects, insert_text, insert_text_replacement, do_command;
    Sel perform_key_equivalent, menu_for_event;
    // delegates and notifications
    Sel window_should_close, window_will_close, window_did_move, window_did_resize, window_did_end_live_resize;
    Sel window_will_return_field_editor, window_will_enter_full_screen, window_did_enter_full_screen;
    Sel window_will_exit_full_screen, window_did_exit_full_screen, window_did_miniaturize, window_did_deminiaturize;
    Sel window_did_become_key, window_did_resign_key;
    Sel application_should_terminate, application_should_terminate_after_last_window_closed;
    Sel text_did_change, text_did_end_editing, text_did_begin_editing, text_view_will_change_selection;
    Sel control_text_did_change, control_text_view_do_command;
    Sel number_of_rows, object_value_for_column_row, table_selection_did_change, should_edit_column_row;
    Sel combo_selection_did_change, tab_should_select, tab_did_select, change_font, change_color;
    // edit actions that travel the responder chain
    Sel undo, redo, cut, copy, paste, select_all;
    Sel insert_newline, insert_tab, insert_backtab, delete_backward, delete_forward, move_left, move_right;
    Sel move_up, move_down, move_to_beginning_of_line, move_to_end_of_line, cancel_operation;
    Sel perform_with_object;  // the shape of every deferred perform
};
const Selectors& sels();

// Notifications carry their object; the framework makes one per call and
// releases it after the call.
class Notification : public Object {
public:
    std::string name;
    Id object = 0;
    int64_t movement = 0;  // text end notifications: the key that ended editing
};
// Sends `selector` with a fresh notification about `about` to `receiver`
// when the receiver answers it; answers what the receiver answered.
Value notify(Object* receiver, Sel selector, const char* name, Object* about);

// Beeps are counted, for tests and for the on-screen presenter to sound.
void beep();
int beep_count();

}  // namespace kov::appkit
