// The display library's events as the framework's input, one batch at a
// time, without a display: plain functions over SDL_Event structs.
//
// A batch is what the presenter hands the application's queue in one go.
// Its rules keep the order of everything a user did while the queue holds
// at most one batch:
//   - a key down takes the text-input event that follows it (the library
//     sends the text of a key right after the key) as its characters; a
//     key down with no text after it gets the framework's characters for
//     the key (keymap.h), and text that no key down brought (an input
//     method's or a compose sequence's commit) becomes a commit for the
//     first responder's input context: nothing is dropped or doubled;
//   - consecutive pointer motions of one window with the same buttons held
//     are one move or drag, the last one's: a storm of motion costs one
//     event per batch;
//   - a key press (with its text) ends its batch: the end of a loop that
//     its handling posts (Return ending an input) is queued behind nothing
//     typed after it, so type-ahead goes to the next input;
//   - a mouse button's press or release is a batch of its own, so that the
//     buttons the presenter reports while it is handled are the ones held
//     at that moment;
//   - what the presenter acts on directly rather than through the queue
//     (window changes, text commits and compositions, the end of the
//     display) comes first in its batch or waits for the next one, so it
//     happens after the input queued before it.
// A batch ends before a key down that is the last event seen while more
// may follow: its text may be the next one.
//
// Positions stay in the window's client coordinates (points, y down from
// the top left of the library's window); the presenter places them.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kov::presenter_sdl {

struct Input {
    enum Kind {
        POST,         // an event for the queue: `type` and the fields below
        COMMIT_TEXT,  // text no key brought: insertText: of the input context
        MARK_TEXT,    // an input method's composition (empty: it ended)
        WINDOW,       // a window event: `window_event`, `data1`, `data2`
        DISPLAYS,     // the displays changed
        QUIT,         // the display is going: every window is asked to close
        RESET,        // the renderer lost its textures: paint everything again
    };
    Kind kind = POST;
    uint32_t window = 0;  // the library's window id, 0 for none
    int type = 0;         // the framework's event type (appkit::EventType)
    double x = 0, y = 0;  // client coordinates
    uint64_t flags = 0;   // modifier flags
    int key_code = 0;
    std::string characters, ignoring;
    bool repeat = false;
    int clicks = 0;
    int button = 0;    // 0 left, 1 right, 2 middle, 3 and 4 the side buttons
    int buttons = 0;   // held after the event: bit 0 left, 1 right, 2 middle
    double dx = 0, dy = 0;
    bool precise = false;
    std::string text;  // COMMIT_TEXT, MARK_TEXT
    int selection_start = 0, selection_length = 0;
    int window_event = 0, data1 = 0, data2 = 0;
};

// Buttons of the library (SDL_BUTTON_LEFT ...) as the framework numbers
// them, and the held-button mask as the presenter reports it.
int button_number(int sdl_button);
int held_buttons(uint32_t sdl_state);

// A wheel turn: steps of a notched wheel, or the precise amount a
// trackpad or a smooth wheel gives, in the framework's units (points for
// precise deltas, ten to a step; positive y shows what lies above,
// positive x what lies to the left).
struct WheelDelta {
    double dx = 0, dy = 0;
    bool precise = false;
};
WheelDelta wheel_delta(const SDL_MouseWheelEvent& e);

class Translator {
public:
    // The modifier flags the presenter's own events carry (motion and the
    // wheel have none in their record).
    uint64_t modifiers = 0;

    // Translates a batch from the front of `events`, appending to `out`;
    // answers how many events it took (at least one when `count` > 0).
    // `more_may_follow`: the events do not end what the library holds.
    size_t translate(const SDL_Event* events, size_t count, bool more_may_follow, std::vector<Input>* out);
    // Button releases that were taken elsewhere (by menus the presenter
    // tracked): no button is held any more.
    void release_buttons() { buttons_ = 0; }

private:
    // The characters of each key's last press, for its release.
    std::array<std::string, SDL_NUM_SCANCODES> pressed_{};
    int buttons_ = 0;  // held, as the button events left them
    void key_down(const SDL_KeyboardEvent& k, const std::string& text, std::vector<Input>* out);
    void key_up(const SDL_KeyboardEvent& k, std::vector<Input>* out);
};

}  // namespace kov::presenter_sdl
