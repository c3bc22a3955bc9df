/*
 * Turns raw SDL events into Input records, one batch per call. The main loop walks the events,
 * appends what each becomes, and stops where a further event would break the order; the answer
 * tells the caller how many events were used up. Modifier flags, held buttons and each key's last
 * characters live on in the Translator between calls, so events have to reach it in the order they
 * happened.
 */
#include "platform/presenter-sdl/translate.h"

#include <cmath>

#include "platform/appkit/event.h"
#include "platform/presenter-sdl/keymap.h"

namespace kov::presenter_sdl {

using namespace appkit;

int button_number(int b) {
    switch (b) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    // Buttons past the fifth keep SDL's number less one, so 6 becomes 5; 0 falls back to the left
    // button.
    default: return b > 0 ? b - 1 : 0;
    }
}

int held_buttons(uint32_t state) {
    int out = 0;
    if (state & SDL_BUTTON_LMASK) out |= 1;
    if (state & SDL_BUTTON_RMASK) out |= 2;
    // The middle and both side buttons share one bit: left and X1 held together give 1 | 4 = 5.
    if (state & (SDL_BUTTON_MMASK | SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK)) out |= 4;
    return out;
}

WheelDelta wheel_delta(const SDL_MouseWheelEvent& e) {
    double sign = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    double px = double(e.preciseX) * sign, py = double(e.preciseY) * sign;
    double sx = double(e.x) * sign, sy = double(e.y) * sign;
    // Infinite and NaN amounts do not count as fractional, so they end in the whole-step branch,
    // which reads only the integer fields.
    auto fractional = [](double v) { return std::isfinite(v) && v != std::trunc(v); };
    WheelDelta d;
    // A notched wheel reports whole steps in both; a device that scrolls
    // smoothly reports what lies between them.
    if (fractional(px) || fractional(py)) {
        // One fractional axis makes both precise, at ten points to a step: a preciseY of 0.5 gives
        // a dy of 5. SDL counts x positive to the right and the framework to the left, hence the
        // minus on dx alone.
        d.precise = true;
        d.dx = -px * 10;
        d.dy = py * 10;
    } else {
        d.dx = -sx;
        d.dy = sy;
    }
    return d;
}

namespace {

// What the presenter acts on at once, which must not overtake queued input.
bool direct(const Input& in) {
    switch (in.kind) {
    case Input::COMMIT_TEXT:
    case Input::MARK_TEXT:
    case Input::QUIT:
    case Input::DISPLAYS: return true;
    case Input::WINDOW:
        // Showing, uncovering and the pointer crossing the edge may mix with queued input. The
        // other window changes, such as a move, a resize, a focus change or a close request, may
        // not.
        switch (in.window_event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE: return false;
        default: return true;
        }
    default: return false;
    }
}

bool button_event(const SDL_Event& e) { return e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP; }

// The input a library event becomes, for deciding where a batch ends
// (only its kind and window event matter).
Input shape_of(const SDL_Event& e) {
    Input in;
    switch (e.type) {
    case SDL_TEXTINPUT: in.kind = Input::COMMIT_TEXT; break;
    case SDL_TEXTEDITING:
    case SDL_TEXTEDITING_EXT: in.kind = Input::MARK_TEXT; break;
    case SDL_QUIT: in.kind = Input::QUIT; break;
    case SDL_DISPLAYEVENT: in.kind = Input::DISPLAYS; break;
    case SDL_WINDOWEVENT:
        in.kind = Input::WINDOW;
        in.window_event = e.window.event;
        break;
    // The rest stay POST, a renderer reset included; that is enough here, since direct() answers
    // false for both kinds.
    default: break;
    }
    return in;
}

}  // namespace

void Translator::key_down(const SDL_KeyboardEvent& k, const std::string& text, std::vector<Input>* out) {
    modifiers = modifier_flags(k.keysym.mod);
    Input in;
    in.window = k.windowID;
    in.key_code = native_key_code(k.keysym.scancode);
    in.flags = modifiers;
    in.repeat = k.repeat != 0;
    // A modifier's press and its release both become a flags change; the new flags tell which it
    // was. It has no characters, so it leaves pressed_ alone.
    if (modifier_key(k.keysym.scancode)) {
        in.type = FLAGS_CHANGED;
        out->push_back(std::move(in));
        return;
    }
    in.type = KEY_DOWN;
    // AltGr's characters are typed text, not an Option chord.
    if (typed_with_alt_graph(k.keysym, text)) in.flags &= ~kOptionMask;
    KeyCharacters c = key_characters(k.keysym, text);
    in.characters = c.characters;
    in.ignoring = c.ignoring;
    // Kept for key_up, since a release brings no text: a key that typed é reports é again when let
    // go, even if Shift changed in between. The bound keeps an odd scancode from writing outside
    // the array.
    if (size_t(k.keysym.scancode) < pressed_.size()) pressed_[size_t(k.keysym.scancode)] = c.characters;
    out->push_back(std::move(in));
}

void Translator::key_up(const SDL_KeyboardEvent& k, std::vector<Input>* out) {
    modifiers = modifier_flags(k.keysym.mod);
    Input in;
    in.window = k.windowID;
    in.key_code = native_key_code(k.keysym.scancode);
    in.flags = modifiers;
    if (modifier_key(k.keysym.scancode)) {
        in.type = FLAGS_CHANGED;
        out->push_back(std::move(in));
        return;
    }
    in.type = KEY_UP;
    std::string* pressed = size_t(k.keysym.scancode) < pressed_.size() ? &pressed_[size_t(k.keysym.scancode)] : nullptr;
    if (pressed && !pressed->empty()) {
        in.characters = *pressed;
    } else {
        // No press was remembered, or it gave no characters, so they are worked out from the key
        // alone.
        in.characters = key_characters(k.keysym, "").characters;
    }
    in.ignoring = key_characters(k.keysym, "").ignoring;
    if (in.ignoring.empty()) in.ignoring = in.characters;
    out->push_back(std::move(in));
}

size_t Translator::translate(const SDL_Event* events, size_t count, bool more_may_follow, std::vector<Input>* out) {
    size_t i = 0;
    bool posted = false;  // something that goes through the queue is in the batch
    // Starts at the present size, so that records the caller already had in the vector do not
    // count as posted by this batch.
    size_t produced = out->size();
    while (i < count) {
        const SDL_Event& e = events[i];
        // The first event skips the checks below and is always taken. Without that, a lone key
        // down with more to follow would answer 0 and the caller could not move on.
        bool first = i == 0;
        if (!first) {
            // A button change stands alone; what is acted on at once may
            // follow only what was acted on at once.
            if (button_event(e)) break;
            // A motion followed by a close request stops after the motion; a close request
            // followed by a motion goes out as one batch.
            if (direct(shape_of(e)) && posted) break;
            if (e.type == SDL_KEYDOWN && i + 1 == count && more_may_follow) break;
        }
        switch (e.type) {
        case SDL_KEYDOWN: {
            std::string text;
            size_t used = 1;
            // Text belongs to the key only when it comes directly after it, for the same window,
            // and the key is no modifier. Otherwise it is left in place and later becomes a commit
            // of its own.
            if (i + 1 < count && events[i + 1].type == SDL_TEXTINPUT && events[i + 1].text.windowID == e.key.windowID &&
                !modifier_key(e.key.keysym.scancode)) {
                text = events[i + 1].text.text;
                used = 2;
            }
            key_down(e.key, text, out);
            i += used;
            // A key press ends its batch: what its handling queues (the
            // end of an input's loop) comes before the keys typed after it.
            if (!modifier_key(e.key.keysym.scancode)) count = i;
            break;
        }
        case SDL_KEYUP:
            key_up(e.key, out);
            i++;
            break;
        case SDL_TEXTINPUT: {
            // Text without its key: one commit for the run of it (the
            // library cuts a long text into pieces).
            Input in;
            in.kind = Input::COMMIT_TEXT;
            in.window = e.text.windowID;
            // The run begins at the current event, so i moves on by at least one. Text for another
            // window ends the run and starts a separate commit.
            for (; i < count && events[i].type == SDL_TEXTINPUT && events[i].text.windowID == in.window; i++)
                in.text += events[i].text.text;
            out->push_back(std::move(in));
            break;
        }
        case SDL_TEXTEDITING:
        case SDL_TEXTEDITING_EXT: {
            Input in;
            in.kind = Input::MARK_TEXT;
            if (e.type == SDL_TEXTEDITING) {
                in.window = e.edit.windowID;
                in.text = e.edit.text;
                in.selection_start = e.edit.start;
                in.selection_length = e.edit.length;
            } else {
                in.window = e.editExt.windowID;
                // The extended event holds a pointer, which may be null, where the plain one holds
                // an array. Null leaves the text empty, which reads as a composition that ended.
                if (e.editExt.text) in.text = e.editExt.text;
                in.selection_start = e.editExt.start;
                in.selection_length = e.editExt.length;
            }
            out->push_back(std::move(in));
            i++;
            break;
        }
        case SDL_MOUSEMOTION: {
            // Only the last of a run of motions of one window with the
            // same buttons held counts.
            size_t last = i;
            // Motions at x 10, 12 and 15 with the same buttons give one record at 15. Comparing
            // the state keeps a plain move from being folded into a drag.
            while (last + 1 < count && events[last + 1].type == SDL_MOUSEMOTION &&
                   events[last + 1].motion.windowID == e.motion.windowID &&
                   events[last + 1].motion.state == e.motion.state)
                last++;
            const SDL_MouseMotionEvent& m = events[last].motion;
            Input in;
            in.window = m.windowID;
            in.x = m.x;
            in.y = m.y;
            in.flags = modifiers;
            in.buttons = held_buttons(m.state);
            // With several buttons held the left one wins, then the right: left and right together
            // (3) make a left drag.
            in.type = in.buttons & 1   ? LEFT_MOUSE_DRAGGED
                      : in.buttons & 2 ? RIGHT_MOUSE_DRAGGED
                      : in.buttons & 4 ? OTHER_MOUSE_DRAGGED
                                       : MOUSE_MOVED;
            // Bit 2 stands for several buttons, so the raw state is read again to tell the middle
            // one from the others.
            if (in.type == OTHER_MOUSE_DRAGGED) in.button = (m.state & SDL_BUTTON_MMASK) ? 2 : 3;
            out->push_back(std::move(in));
            i = last + 1;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const SDL_MouseButtonEvent& b = e.button;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            Input in;
            in.window = b.windowID;
            in.x = b.x;
            in.y = b.y;
            in.flags = modifiers;
            in.button = button_number(b.button);
            in.clicks = b.clicks;
            // Numbers from 2 up share bit 2, as in held_buttons(): X1 is number 3 and gives 1 << 2
            // = 4.
            int bit = 1 << (in.button < 3 ? in.button : 2);
            // SDL's event names only the button that changed, so the held set is carried from
            // event to event: pressing right while left is down gives 1 | 2 = 3.
            buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
            in.buttons = buttons_;
            in.type = in.button == 0   ? (down ? LEFT_MOUSE_DOWN : LEFT_MOUSE_UP)
                      : in.button == 1 ? (down ? RIGHT_MOUSE_DOWN : RIGHT_MOUSE_UP)
                                       : (down ? OTHER_MOUSE_DOWN : OTHER_MOUSE_UP);
            out->push_back(std::move(in));
            i++;
            // The button's batch ends with it.
            count = i;
            break;
        }
        case SDL_MOUSEWHEEL: {
            const SDL_MouseWheelEvent& w = e.wheel;
            WheelDelta d = wheel_delta(w);
            Input in;
            in.type = SCROLL_WHEEL;
            in.window = w.windowID;
            in.x = w.mouseX;
            in.y = w.mouseY;
            in.flags = modifiers;
            in.dx = d.dx;
            in.dy = d.dy;
            in.precise = d.precise;
            out->push_back(std::move(in));
            i++;
            break;
        }
        case SDL_WINDOWEVENT: {
            Input in;
            in.kind = Input::WINDOW;
            in.window = e.window.windowID;
            in.window_event = e.window.event;
            in.data1 = e.window.data1;
            in.data2 = e.window.data2;
            out->push_back(std::move(in));
            i++;
            break;
        }
        case SDL_DISPLAYEVENT: {
            Input in;
            in.kind = Input::DISPLAYS;
            out->push_back(std::move(in));
            i++;
            break;
        }
        case SDL_QUIT: {
            Input in;
            in.kind = Input::QUIT;
            out->push_back(std::move(in));
            i++;
            break;
        }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: {
            Input in;
            // Not acted on directly by direct()'s measure, so a window change that comes after it
            // waits for the next batch.
            in.kind = Input::RESET;
            out->push_back(std::move(in));
            i++;
            break;
        }
        default:
            // Still counted in the answer, so the caller does not meet it again.
            i++;  // nothing the framework hears of
            break;
        }
        // Looks only at what this round appended. One record bound for the queue is enough to keep
        // later direct ones out of the batch.
        for (; produced < out->size(); produced++)
            if (!direct((*out)[produced])) posted = true;
    }
    return i;
}

}  // namespace kov::presenter_sdl
