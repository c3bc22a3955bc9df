// The line editor of the terminal console: libedit, opened at first use,
// with the console's own keys.
//
// libedit reads the keys, keeps the line and draws it (wide characters,
// wrapping, the terminal's key sequences); this module binds what the
// console's key table asks for and feeds it characters itself, so that it
// can tell a lone Escape from the start of a key sequence, see a Ctrl-C,
// a Ctrl-Z or a window-size change while it waits, and never reads the
// terminal in any locale but UTF-8. History and completion belong to the
// caller (`Client`): Up and Down walk the caller's entries as the console
// walks its history block, and Tab asks the caller for the completion.
//
// The keys, beside libedit's emacs defaults for those not named here:
// Left/Right (Ctrl or Alt: by word), Home/End and Ctrl-A/Ctrl-E, Backspace
// (the terminal's erase character) and Delete, the other backspace code
// and Ctrl-Delete by word, Ctrl-K clears the input, Ctrl-L clears the
// screen and keeps the line, Escape cancels, Up/Down the history, Ctrl-R
// searches it backwards as the text is typed, Tab completes, Ctrl-D on an
// empty line ends the input, Ctrl-C abandons it, Ctrl-Z suspends. Page
// keys, Insert and Ctrl-, Alt- and Shift-Up/Down do nothing.
#pragma once

#include <string>
#include <vector>

namespace kov::line_editor {

struct Completion {
    std::wstring line;                  // the whole new line, prompt included
    size_t caret = 0;                   // where the caret goes in it
    std::vector<std::wstring> choices;  // several candidates: listed under the input
};

struct Client {
    // Entries newest first: how many, and entry k from 1.
    size_t (*history_size)(void* data) = nullptr;
    std::wstring (*history_entry)(void* data, size_t k) = nullptr;
    // The completion of the line (prompt included) at the caret; false when
    // nothing completes.
    bool (*complete)(void* data, const std::wstring& line, size_t caret, Completion* out) = nullptr;
    void* data = nullptr;
};

enum class Outcome {
    LINE,         // Enter: the line
    END,          // end of input (Ctrl-D on an empty line, the terminal gone)
    INTERRUPTED,  // Ctrl-C: the typed input is abandoned
    ESCAPED,      // Escape: the input is cancelled
};

// Whether lines can be edited here: standard input and output are both
// terminals, TERM names one that moves its cursor (not "dumb"), and
// libedit opens (tried once).
bool usable();

// Reads one line after the prompt (its last line only: the caller shows
// what comes before its last line feed). Ctrl-C typed while it waits is
// taken here, never left pending.
Outcome read(const std::wstring& prompt, const Client& client, std::wstring* line);

// From the window-size signal's handler: the next read lays the line out
// for the new width (async-signal-safe).
void note_resize();

// The signal handlers: Ctrl-C requests an interrupt (runtime/interrupt.h)
// and wakes a read. Installed at the first read, kept for good.
void install_interrupt_handler();

}  // namespace kov::line_editor
