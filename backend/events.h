// Event translation: native mouse, key and wheel callbacks become the one
// global event! value, handed to the language's `system/view/awake`.
//
// `make_event` is the only way from the backend into language code. It
// fills the global event, calls awake with a rooted copy of it and catches
// every error, throw and exit the call raises, so nothing raised by an
// actor reaches the framework; the answer says whether the framework's
// default behaviour may still run (false after `done` or `stop`).
//
// Key values: a native key code (0x00-0x7F) indexes a 128-entry table of
// 8-bit key values; codes from 0x80 on give 0. Values in the character-key
// set stand for characters, every other value is a special key (read as a
// word such as `left` through the event's special-key mode).
//
// The architecture chapter: docs/architecture/events-and-drawing.md
#pragma once

#include <cstdint>

#include "platform/objc/runtime.h"

namespace kov::appkit {
class Event;
}

namespace kov::gui {

// Fills the global event (code, native object's id, flags word) and calls
// awake. Answers 1 when the default behaviour may run, 0 when awake
// answered the word `done` or `stop`. The object may be freed by the actor:
// callers that use it afterwards retain it across the call.
int make_event(objc::Object* obj, uint32_t flags, uint32_t code);

// Control, Shift, Option and Command of the native event as event flags.
uint32_t modifier_flags(const appkit::Event* e);
// The modifier flags plus the buttons the presenter reports held.
uint32_t mouse_flags(const appkit::Event* e);
// The key value of a native key code; 0 outside 0x00-0x7F.
uint32_t key_value(int native_code);
// Whether the key value stands for a character.
bool char_key(uint32_t value);

// A real key down: `key-down`, then (unless it answered done or stop) `key`.
void send_key_events(objc::Object* view, appkit::Event* e);
// The Help/Insert key, which the framework does not deliver to keyDown:,
// becomes a `key` event with `insert`; answers 0 then, 1 for every other key.
int base_key_down(objc::Object* view, appkit::Event* e);
// The key-up logic; `from_framework` false when the loop's key routing
// calls it, which never passes the event on.
void key_up(objc::Object* view, appkit::Event* e, bool from_framework);

// The methods of the face-backed classes (and the base view's own).
objc::Value mouse_button_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value mouse_entered_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value mouse_exited_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value mouse_moved_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value key_up_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value flags_changed_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value base_key_down_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value base_scroll_wheel_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);
objc::Value base_right_mouse_method(objc::Object* self, objc::Sel cmd, const objc::Value* args);

}  // namespace kov::gui
