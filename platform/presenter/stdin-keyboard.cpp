#include "platform/presenter/stdin-keyboard.h"

#include <unistd.h>

#include <cerrno>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter/keys.h"

namespace kov::headless {

using namespace appkit;

namespace {

// What translating at one position found.
enum class Step { KEY, DROP, NEED_MORE };

struct Key {
    int code = 0;
    std::string characters;
    std::string ignoring;  // charactersIgnoringModifiers
    uint64_t flags = 0;
};

void post_key(const Key& k) {
    Application* app = Application::shared();
    if (!app) return;
    for (int type : {KEY_DOWN, KEY_UP}) {
        Event* e = Event::create(type);
        e->window_number = app->key_window;
        e->key_code = k.code;
        e->modifier_flags = k.flags;
        e->characters = k.characters;
        e->characters_ignoring_modifiers = k.ignoring;
        app->post_event(e, false);
        objc::release(e);
    }
}

Key function_key(int code, uint64_t flags) {
    Key k;
    k.code = code;
    k.characters = k.ignoring = function_key_characters(code);
    k.flags = flags;
    return k;
}

Key plain_key(int code, const std::string& chars, uint64_t flags = 0) {
    Key k;
    k.code = code;
    k.characters = k.ignoring = chars;
    k.flags = flags;
    return k;
}

// The modifier parameter of a sequence (1 + bits: 1 Shift, 2 Option,
// 4 Control; the meta bit has no key here).
uint64_t modifier_flags(int m) {
    if (m < 2) return 0;
    int bits = m - 1;
    uint64_t f = 0;
    if (bits & 1) f |= kShiftMask;
    if (bits & 2) f |= kOptionMask;
    if (bits & 4) f |= kControlMask;
    return f;
}

int letter_key(char final) {
    switch (final) {
    case 'A': return KC_UP;
    case 'B': return KC_DOWN;
    case 'C': return KC_RIGHT;
    case 'D': return KC_LEFT;
    case 'H': return KC_HOME;
    case 'F': return KC_END;
    default: return -1;
    }
}

int tilde_key(int n) {
    switch (n) {
    case 1: case 7: return KC_HOME;
    case 2: return 114;  // Insert: the Help key's code
    case 3: return KC_FORWARD_DELETE;
    case 4: case 8: return KC_END;
    case 5: return KC_PAGE_UP;
    case 6: return KC_PAGE_DOWN;
    default: return -1;
    }
}

// The key of a complete control sequence ESC [ params final, -1 for none.
// Params are digits separated by ';' (at most two numbers).
int csi_key(const std::string& params, char final, uint64_t* flags) {
    int nums[2] = {-1, -1};
    int count = 0;
    int cur = -1;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
            if (cur > 9999) return -1;
        } else if (c == ';') {
            if (count == 1) return -1;
            nums[count++] = cur;
            cur = -1;
        } else {
            return -1;  // private parameters: not a key
        }
    }
    nums[count++] = cur;
    *flags = modifier_flags(count > 1 ? nums[1] : 0);
    if (final == '~') return tilde_key(nums[0]);
    // A letter key takes no first number but 1 (as in ESC [ 1 ; 5 A).
    if (nums[0] > 1) return -1;
    return letter_key(final);
}

}  // namespace

StdinKeyboard::StdinKeyboard(int fd, Feeding feeding) : fd_(fd), feeding_(feeding) {
    source_ = feeding_ == Feeding::LINE_PER_WAIT
                  ? loop::add_blocking_source(fd_, &StdinKeyboard::ready, &StdinKeyboard::holding, this)
                  : loop::add_source(fd_, &StdinKeyboard::ready, this);
}

StdinKeyboard::~StdinKeyboard() {
    if (source_) loop::remove_source(source_);
}

void StdinKeyboard::ready(void* self) { static_cast<StdinKeyboard*>(self)->read_once(); }

// A line already read, or the end of the input, needs no poll.
bool StdinKeyboard::holding(void* self) {
    auto* k = static_cast<StdinKeyboard*>(self);
    return k->input_ended_ || (k->line_ended_ && !k->pending_.empty());
}

void StdinKeyboard::read_once() {
    bool line_feeding = feeding_ == Feeding::LINE_PER_WAIT;
    // Past the end, every wait for ever asks again: nothing else could
    // ever end it.
    if (at_end_) {
        if (line_feeding) request_close();
        return;
    }
    if (line_feeding && (input_ended_ || (line_ended_ && !pending_.empty()))) {
        hand_over_line();
        return;
    }
    char buf[kReadChunk];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        if (!line_feeding) {
            finish();
            return;
        }
        input_ended_ = true;
        hand_over_line();
        return;
    }
    if (!line_feeding) {
        // A full chunk says more is waiting: a cut sequence completes then.
        feed(std::string(buf, size_t(n)), size_t(n) == kReadChunk);
        return;
    }
    pending_.append(buf, size_t(n));
    hand_over_line();
}

void StdinKeyboard::hand_over_line() {
    if (input_ended_ && pending_.empty() && !mid_line_) {
        finish();
        return;
    }
    // While more may come, a cut sequence waits for its end.
    line_ended_ = false;
    size_t used = translate(!input_ended_, true);
    pending_.erase(0, used);
    if (line_ended_) {
        mid_line_ = false;
        return;
    }
    mid_line_ = mid_line_ || used > 0;
    if (input_ended_) {
        // The last line, cut by the end of the input, is entered.
        pending_.clear();
        post_key(plain_key(KC_RETURN, "\r"));
        mid_line_ = false;
        line_bytes_ = 0;
    }
}

void StdinKeyboard::feed(const std::string& bytes, bool more_may_follow) {
    pending_ += bytes;
    pending_.erase(0, translate(more_may_follow));
}

void StdinKeyboard::finish() {
    // What a cut sequence left is complete as it stands.
    pending_.erase(0, translate(false));
    pending_.clear();
    at_end_ = true;
    // Fed a line per wait, the source stays to ask at every later wait.
    if (feeding_ == Feeding::EVERY_READ) {
        if (source_) loop::remove_source(source_);
        source_ = 0;
    }
    request_close();
}

void StdinKeyboard::request_close() {
    Application* app = Application::shared();
    if (!app) return;
    Window* w = objc::resolve_as<Window>(app->key_window);
    if (!w && !app->windows.empty()) w = objc::resolve_as<Window>(app->windows.front());
    if (!w) return;
    // A window that stayed after it was asked goes without asking.
    if (w->id == asked_) {
        asked_ = 0;
        w->close();
        return;
    }
    asked_ = w->id;
    w->perform_close();
}

bool StdinKeyboard::typed_text(bool one_line, size_t bytes) {
    if (!one_line) return true;
    if (line_bytes_ + bytes > kMaxLine) return false;
    line_bytes_ += bytes;
    return true;
}

size_t StdinKeyboard::translate(bool more, bool one_line) {
    const std::string& p = pending_;
    const size_t n = p.size();
    size_t i = 0;
    while (i < n) {
        if (one_line && line_ended_) break;
        unsigned char c = uint8_t(p[i]);
        // The rest of an over-long sequence dropped in an earlier pass.
        // Its parameter bytes go; its final byte goes and ends it; any
        // other byte ends it and is read as usual.
        if (skipping_) {
            bool part = c >= 0x20 && c <= 0x7E;
            if (!part || c >= 0x40) skipping_ = false;
            if (part) {
                i++;
                continue;
            }
        }
        if (c == 0x1B) {
            if (i + 1 >= n) {
                if (more) break;
                post_key(plain_key(KC_ESCAPE, "\x1b"));
                line_ended_ = true;
                line_bytes_ = 0;
                i++;
                continue;
            }
            char kind = p[i + 1];
            if (kind == 'O') {
                if (i + 2 >= n) {
                    if (more) break;
                    i = n;  // cut and nothing follows: dropped whole
                    continue;
                }
                int code = letter_key(p[i + 2]);
                if (code >= 0) post_key(function_key(code, 0));
                i += 3;
                continue;
            }
            if (kind != '[') {
                post_key(plain_key(KC_ESCAPE, "\x1b"));
                line_ended_ = true;
                line_bytes_ = 0;
                i++;
                continue;
            }
            size_t j = i + 2;
            while (j < n && uint8_t(p[j]) >= 0x30 && uint8_t(p[j]) <= 0x3F) j++;
            size_t params_end = j;
            while (j < n && uint8_t(p[j]) >= 0x20 && uint8_t(p[j]) <= 0x2F) j++;
            if (j >= n) {
                if (more && j - i < kMaxSequence) break;
                // Too long to keep, or cut with nothing to follow: dropped
                // whole, with the rest of it when more comes.
                skipping_ = more;
                i = n;
                continue;
            }
            unsigned char final = uint8_t(p[j]);
            if (final < 0x40 || final > 0x7E) {
                i = j;  // malformed: the sequence so far is dropped
                continue;
            }
            uint64_t flags = 0;
            int code = params_end == j ? csi_key(p.substr(i + 2, params_end - i - 2), char(final), &flags) : -1;
            if (code >= 0) post_key(function_key(code, flags));
            i = j + 1;
            continue;
        }
        if (c == '\r' || c == '\n') {
            post_key(plain_key(KC_RETURN, "\r"));
            line_ended_ = true;
            line_bytes_ = 0;
            i++;
        } else if (c == '\t') {
            post_key(plain_key(KC_TAB, "\t"));
            i++;
        } else if (c == 0x08 || c == 0x7F) {
            post_key(plain_key(KC_DELETE, "\x7f"));
            i++;
        } else if (c >= 0x01 && c <= 0x1A) {
            char letter = char('a' + c - 1);
            Key k;
            k.code = us_key_code(letter);
            k.characters = std::string(1, char(c));
            k.ignoring = std::string(1, letter);
            k.flags = kControlMask;
            post_key(k);
            i++;
        } else if (c < 0x20) {
            i++;  // other control bytes have no key
        } else if (c < 0x80) {
            char ch = char(c);
            int code = us_key_code(ch);
            if (typed_text(one_line, 1))
                post_key(plain_key(code < 0 ? 0 : code, std::string(1, ch), us_needs_shift(ch) ? kShiftMask : 0));
            i++;
        } else {
            // UTF-8: the lead byte's length and its second byte's range
            // (no overlong forms, no surrogates, nothing above 10FFFFh).
            size_t len = 0;
            unsigned char lo = 0x80, hi = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) len = 2;
            else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                if (c == 0xE0) lo = 0xA0;
                if (c == 0xED) hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                if (c == 0xF0) lo = 0x90;
                if (c == 0xF4) hi = 0x8F;
            }
            if (len == 0) {
                i++;  // not a lead byte: dropped
                continue;
            }
            bool cut = false, bad = false;
            for (size_t k = 1; k < len; ++k) {
                if (i + k >= n) {
                    cut = true;
                    break;
                }
                unsigned char b = uint8_t(p[i + k]);
                if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) {
                    bad = true;
                    break;
                }
            }
            if (cut && !bad && more) break;
            if (cut || bad) {
                i++;  // the lead byte alone is dropped; what follows is read anew
                continue;
            }
            if (typed_text(one_line, len)) post_key(plain_key(0, p.substr(i, len)));
            i += len;
        }
    }
    return i;
}

}  // namespace kov::headless
