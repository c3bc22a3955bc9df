// Events: what the queue holds and `sendEvent:` dispatches. Types,
// modifier masks and key codes are the platform's numbers, which the
// backend's translation tables are written against.
#pragma once

#include <string>

#include "platform/appkit/appkit.h"

namespace kov::appkit {

enum EventType : int {
    LEFT_MOUSE_DOWN = 1, LEFT_MOUSE_UP = 2, RIGHT_MOUSE_DOWN = 3, RIGHT_MOUSE_UP = 4, MOUSE_MOVED = 5,
    LEFT_MOUSE_DRAGGED = 6, RIGHT_MOUSE_DRAGGED = 7, MOUSE_ENTERED = 8, MOUSE_EXITED = 9, KEY_DOWN = 10,
    KEY_UP = 11, FLAGS_CHANGED = 12, APPKIT_DEFINED = 13, SYSTEM_DEFINED = 14, APPLICATION_DEFINED = 15,
    PERIODIC = 16, CURSOR_UPDATE = 17, SCROLL_WHEEL = 22, OTHER_MOUSE_DOWN = 25, OTHER_MOUSE_UP = 26,
    OTHER_MOUSE_DRAGGED = 27
};

constexpr uint64_t kShiftMask = 0x20000, kControlMask = 0x40000, kOptionMask = 0x80000, kCommandMask = 0x100000;
// The modifier of the menus' key equivalents on this desktop.
constexpr uint64_t kMenuKeyMask = kControlMask;
constexpr uint64_t kAnyEventMask = ~uint64_t(0);
inline uint64_t event_mask_of(int type) { return uint64_t(1) << type; }

// Native key codes of the US layout that the framework itself acts on.
enum KeyCode : int {
    KC_A = 0, KC_S = 1, KC_C = 8, KC_V = 9, KC_X = 7, KC_Z = 6, KC_RETURN = 36, KC_TAB = 48,
    KC_SPACE = 49, KC_DELETE = 51, KC_ESCAPE = 53, KC_HOME = 115, KC_PAGE_UP = 116, KC_FORWARD_DELETE = 117,
    KC_END = 119, KC_PAGE_DOWN = 121, KC_LEFT = 123, KC_RIGHT = 124, KC_DOWN = 125, KC_UP = 126
};

class Event : public Object {
public:
    int type = 0;
    Point location{};          // in the window's base coordinates (y up)
    uint64_t modifier_flags = 0;
    double timestamp = 0;
    int64_t window_number = 0;  // the window's id; 0 for none
    int key_code = 0;
    std::string characters;     // UTF-8
    std::string characters_ignoring_modifiers;
    bool is_repeat = false;
    int click_count = 0;
    int button_number = 0;
    double delta_x = 0, delta_y = 0;
    bool precise_deltas = false;  // hasPreciseScrollingDeltas (trackpads)
    int subtype = 0;
    int64_t data1 = 0, data2 = 0;

    // A new autoreleased event of the type, stamped with the loop's clock.
    static Event* make(int type);
    static Event* create(int type);  // owned by the caller
    // The application-defined kind (otherEventWithType:...).
    static Event* other(int type, Point location, uint64_t flags, double timestamp, int64_t window_number,
                        int subtype, int64_t data1, int64_t data2);
};

}  // namespace kov::appkit
