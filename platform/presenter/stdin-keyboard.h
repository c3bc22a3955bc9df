// The stdin keyboard: an input source that turns the bytes of a terminal (or
// a pipe) into key-down and key-up events on the application's queue, as a
// keyboard gives them, for a GUI console run without a display.
//
// Bytes are read only inside the run loop's wait, at most kReadChunk per
// pass, so a long paste arrives over several passes and the queue never
// holds more than one chunk's keys. Translation, on the US layout:
//   - printable ASCII: its key code, Shift where the layout needs it;
//   - CR and LF: Return; 09h: Tab; 08h and 7Fh: Delete;
//   - other bytes 01h-1Ah: Control plus the letter (03h is Control+C);
//   - ESC [ or ESC O sequences: the arrow and editing keys (an optional
//     ";m" parameter carries Shift, Option and Control); other sequences
//     are dropped whole; an ESC not starting a sequence is Escape;
//   - other UTF-8 text: the character with key code 0; invalid bytes are
//     dropped one by one; other control bytes are dropped.
// A sequence or character cut by the end of a full chunk waits for the
// next pass; one cut by the end of what the input had to give is complete
// as it stands (a lone ESC is Escape).
//
// Key events go to the window that is key when they are made. End of input
// (or a read error) sends the key window a close request, as its close
// button would, and detaches the source.
//
// Fed a line per wait (for the GUI console reading piped input), the
// keyboard is heard only by event loops that block with nothing to
// dispatch, and hands each such wait the keys of one line at most, up to
// and including its Return or lone Escape; what it read beyond waits for
// the next wait. So no key arrives while a command runs, and nothing of
// the input is lost. A last line without a line feed gets its Return, and
// the close request comes at the wait after the last line, and again at
// every later wait for ever (a window asked once that is still there is
// closed without asking), since no key can end such a wait any more. As a
// terminal in line mode, a line takes at most kMaxLine bytes of text; the
// rest of a longer one is dropped up to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kov::headless {

class StdinKeyboard {
public:
    static constexpr size_t kReadChunk = 1024;
    // Longest escape sequence kept; a longer one is dropped whole.
    static constexpr size_t kMaxSequence = 32;
    // The text a line takes, fed a line per wait.
    static constexpr size_t kMaxLine = 1024;

    enum class Feeding { EVERY_READ, LINE_PER_WAIT };

    // Attaches descriptor `fd` (not owned) as a run loop input source.
    explicit StdinKeyboard(int fd = 0, Feeding feeding = Feeding::EVERY_READ);
    ~StdinKeyboard();
    StdinKeyboard(const StdinKeyboard&) = delete;
    StdinKeyboard& operator=(const StdinKeyboard&) = delete;

    bool at_end() const { return at_end_; }

    // Translates `bytes` into key events as if read from the input;
    // `more_may_follow` says whether a cut sequence may still complete.
    void feed(const std::string& bytes, bool more_may_follow);

private:
    static void ready(void* self);
    static bool holding(void* self);
    void read_once();
    // A line's keys (or what has come of it) for this wait.
    void hand_over_line();
    void finish();
    // The close request of the end of input: to the key window (or the
    // front one); a window asked before that is still open is closed.
    void request_close();
    // Translates what `pending_` holds; answers the bytes consumed. With
    // `one_line`, stops after a Return or a lone Escape.
    size_t translate(bool more_may_follow, bool one_line = false);
    // Whether the line has room for this much more text (always, unless
    // fed a line per wait), counting it when it has.
    bool typed_text(bool one_line, size_t bytes);
    int fd_;
    Feeding feeding_;
    int source_ = 0;
    bool at_end_ = false;
    bool input_ended_ = false;  // line feeding: read to the end, lines still held
    bool mid_line_ = false;     // line feeding: keys of a line given without its end
    bool line_ended_ = false;   // the last translation stopped at a line's end
    uint32_t asked_ = 0;        // the window the last close request went to
    size_t line_bytes_ = 0;     // text of the line handed over so far
    std::string pending_;  // a cut sequence or character from the last read
    bool skipping_ = false;  // inside an over-long sequence being dropped
};

}  // namespace kov::headless
