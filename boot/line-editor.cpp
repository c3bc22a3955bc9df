#include "boot/line-editor.h"

#include <histedit.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/interrupt.h"
#include "runtime/system-library.h"
#include "runtime/unicode.h"

namespace kov::line_editor {

namespace {

#define KOV_EDIT_FUNCTIONS(X) \
    X(el_init) X(el_end) X(el_wgets) X(el_wset) X(el_set) X(el_wline) X(el_winsertstr) X(el_deletestr) \
    X(el_cursor) X(el_resize) X(el_wpush)

struct EditApi {
    KOV_EDIT_FUNCTIONS(KOV_LIBRARY_SLOT)
};
EditApi api;

// A lone Escape is a key of its own only when nothing follows it soon:
// a terminal sends a key sequence in one write.
constexpr int kEscapeMs = 80;
// The rest of a UTF-8 character comes with its first byte.
constexpr int kSequenceMs = 200;

// The character our reader hands to libedit for what it noticed itself
// (Ctrl-C, Escape, a resize, a resume): Ctrl-^, which the key table leaves
// free. Its function looks at `pending` to know which; typed by a person,
// it does nothing.
constexpr wchar_t kNotice = 0x1E;

enum class Notice { NONE, INTERRUPT, ESCAPE, REDRAW, LIST, SEARCH };

// Ctrl-R's reverse search over the history Up and Down walk: where it
// stands after each key, so that Backspace goes back a step.
struct SearchStep {
    std::wstring query;
    size_t found = 0;  // the entry shown (a history position, as hist_idx)
    size_t at = 0;     // the caret in it: where the text found starts
    bool failed = false;
};

struct Session {
    EditLine* el = nullptr;
    locale_t utf8 = locale_t(0);
    const Client* client = nullptr;
    std::wstring prompt;
    Notice notice = Notice::NONE;
    Outcome outcome = Outcome::LINE;
    int held = -1;  // a byte read ahead of its turn
    // The history walk, as the console's history position: 0 is the line
    // being edited, k the k-th newest entry; the edited line and its caret
    // are kept while entries are shown.
    size_t hist_idx = 0;
    std::wstring hist_line;
    size_t hist_pos = 0;
    // Completion candidates waiting to be listed, and the line after them.
    std::vector<std::wstring> list;
    std::wstring list_line;
    size_t list_caret = 0;
    // The reverse search: on while its prompt shows. The line, the caret
    // and the history position before it, which Ctrl-G and Escape put
    // back; the steps taken; the text searched last, which Ctrl-R at an
    // empty search takes again.
    bool searching = false;
    std::wstring search_prompt;
    std::wstring before_line;
    size_t before_pos = 0;
    size_t before_idx = 0;
    SearchStep step;
    std::vector<SearchStep> steps;
    std::wstring last_query;
};
Session g;

enum class State { UNTRIED, READY, UNUSABLE };
State g_state = State::UNTRIED;

volatile sig_atomic_t g_suspended = 0;
volatile sig_atomic_t g_resized = 0;
bool g_interrupt_installed = false;

void on_interrupt(int) { interrupt::request(); }
void on_suspend(int) { g_suspended = 1; }

wchar_t* prompt_text(EditLine*) { return g.searching ? g.search_prompt.data() : g.prompt.data(); }

// ---- Reading characters ----------------------------------------------------

bool input_within(int ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// One byte; 0 at end of input, -1 on an error, 2 when a signal woke the
// wait (the caller looks at the flags).
int next_byte(uint8_t* out) {
    if (g.held >= 0) {
        *out = uint8_t(g.held);
        g.held = -1;
        return 1;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) return errno == EINTR ? 2 : -1;
    ssize_t n = ::read(STDIN_FILENO, out, 1);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? 2 : -1;
    return n == 0 ? 0 : 1;
}

int notice(Notice what, wchar_t* out) {
    g.notice = what;
    *out = kNotice;
    return 1;
}

void suspend(EditLine* el) {
    api.el_set(el, EL_PREP_TERM, 0);
    std::fflush(stdout);
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Resumed.
    std::signal(SIGTSTP, on_suspend);
    api.el_set(el, EL_PREP_TERM, 1);
}

// One key: what the terminal does while the line is edited reaches us,
// and the bytes are always read as UTF-8.
int read_key(EditLine* el, wchar_t* out) {
    for (;;) {
        if (interrupt::pending()) {
            interrupt::clear();
            return notice(Notice::INTERRUPT, out);
        }
        if (g_suspended) {
            g_suspended = 0;
            suspend(el);
            return notice(Notice::REDRAW, out);
        }
        if (g_resized) {
            g_resized = 0;
            api.el_resize(el);
            return notice(Notice::REDRAW, out);
        }
        uint8_t b;
        int got = next_byte(&b);
        if (got == 2) continue;
        if (got <= 0) return got;
        if (b == 0x1B && g.held < 0 && !input_within(kEscapeMs)) return notice(Notice::ESCAPE, out);
        if (b < 0x80) {
            *out = wchar_t(b);
            return 1;
        }
        uint8_t bytes[4] = {b};
        int want = unicode::utf8_lead_length(b);
        int have = 1;
        while (have < want && input_within(kSequenceMs)) {
            uint8_t c;
            if (next_byte(&c) != 1) break;
            if ((c & 0xC0) != 0x80) {
                g.held = c;
                break;
            }
            bytes[have++] = c;
        }
        int32_t cp = -1;
        const uint8_t* end = unicode::decode_utf8_char(bytes, bytes + have, &cp);
        bool whole = end == bytes + have;
        *out = wchar_t(cp >= 0 && whole && (cp < 0xD800 || cp > 0xDFFF) ? cp : 0xFFFD);
        return 1;
    }
}

// ---- The console's keys ----------------------------------------------------

// The line becomes the text, with the caret at the offset.
void replace_line(EditLine* el, const std::wstring& text, size_t caret) {
    const LineInfoW* li = api.el_wline(el);
    api.el_cursor(el, int(li->lastchar - li->cursor));
    li = api.el_wline(el);
    api.el_deletestr(el, int(li->cursor - li->buffer));
    if (!text.empty()) api.el_winsertstr(el, text.c_str());
    li = api.el_wline(el);
    api.el_cursor(el, int(caret) - int(li->cursor - li->buffer));
}

std::wstring current_input(EditLine* el, size_t* caret) {
    const LineInfoW* li = api.el_wline(el);
    if (caret) *caret = size_t(li->cursor - li->buffer);
    return std::wstring(li->buffer, li->lastchar);
}

// Up and Down: the entries newest first; Down below the edited line and Up
// past the oldest change nothing more.
unsigned char walk_history(EditLine* el, bool older) {
    const Client& c = *g.client;
    if (!c.history_size) return CC_NORM;
    if (g.hist_idx == 0) g.hist_line = current_input(el, &g.hist_pos);
    if (!older && g.hist_idx == 0) return CC_NORM;
    size_t count = c.history_size(c.data);
    size_t idx = older ? g.hist_idx + 1 : g.hist_idx - 1;
    if (idx > count) idx = count;
    g.hist_idx = idx;
    if (idx == 0) {
        replace_line(el, g.hist_line, g.hist_pos);
    } else {
        std::wstring entry = c.history_entry(c.data, idx);
        replace_line(el, entry, entry.size());
    }
    return CC_REFRESH;
}

unsigned char on_older(EditLine* el, int) { return walk_history(el, true); }
unsigned char on_newer(EditLine* el, int) { return walk_history(el, false); }

// Ctrl-R: the reverse search over the same entries. While it runs, our
// reader takes the keys that edit the search (text, Backspace, Ctrl-R for
// an older match, Ctrl-S for a newer one) and Ctrl-G or Escape, which put
// the line back as it was; any other key ends the search on the entry
// found and then does what it does (Enter enters it, Up and Down walk on
// from it).

enum class SearchKey { TEXT, ERASE, OLDER, NEWER, CANCEL, OTHER };

SearchKey search_key(wchar_t c) {
    switch (c) {
        case 0x12: return SearchKey::OLDER;
        case 0x13: return SearchKey::NEWER;
        case 0x07: return SearchKey::CANCEL;
        case 0x08:
        case 0x7F: return SearchKey::ERASE;
        default: return c >= 0x20 && c != kNotice ? SearchKey::TEXT : SearchKey::OTHER;
    }
}

// The text entry k shows: the line being edited at the position the
// search began from, else the history entry.
std::wstring shown_text(size_t k) {
    if (k == g.before_idx) return g.before_line;
    return g.client->history_entry(g.client->data, k);
}

// The entry at or past `from` (older, or newer with `newer`) that holds the
// step's text: the step moves there, or fails and stays.
void search_from(size_t from, bool newer) {
    const Client& c = *g.client;
    size_t count = c.history_size(c.data);
    SearchStep& s = g.step;
    for (size_t k = from; k >= 1 && k <= count; k = newer ? k - 1 : k + 1) {
        std::wstring entry = c.history_entry(c.data, k);
        size_t at = entry.rfind(s.query);
        if (at != std::wstring::npos) {
            s.found = k;
            s.at = at;
            s.failed = false;
            return;
        }
    }
    s.failed = true;
}

void set_search_prompt() {
    g.search_prompt = g.step.failed ? L"(failed reverse-i-search)`" : L"(reverse-i-search)`";
    g.search_prompt += g.step.query + L"': ";
}

// One key of the search; false for a key that is not the search's.
bool search_step(wchar_t c) {
    SearchKey key = search_key(c);
    switch (key) {
        case SearchKey::TEXT:
            g.steps.push_back(g.step);
            g.step.query += c;
            search_from(std::max<size_t>(g.step.found, 1), false);
            return true;
        case SearchKey::ERASE:
            if (!g.steps.empty()) {
                g.step = g.steps.back();
                g.steps.pop_back();
            }
            return true;
        case SearchKey::OLDER:
        case SearchKey::NEWER:
            g.steps.push_back(g.step);
            if (g.step.query.empty()) {
                if (g.last_query.empty()) return true;
                g.step.query = g.last_query;
                search_from(std::max<size_t>(g.step.found, 1), false);
            } else if (key == SearchKey::OLDER) {
                search_from(g.step.found + 1, false);
            } else if (g.step.found > 1) {
                search_from(g.step.found - 1, true);
            } else {
                g.step.failed = true;
            }
            return true;
        case SearchKey::CANCEL:
        case SearchKey::OTHER: return false;
    }
    return false;
}

// Ends the search: on the entry found (Up and Down walk on from there), or
// with the line as it was before it.
void end_search(EditLine* el, bool keep) {
    g.searching = false;
    if (!g.step.query.empty()) g.last_query = g.step.query;
    size_t k = keep ? g.step.found : g.before_idx;
    if (g.before_idx == 0 && k != 0) {
        g.hist_line = g.before_line;
        g.hist_pos = g.before_pos;
    }
    g.hist_idx = k;
    std::wstring text = shown_text(k);
    size_t caret = keep && k != g.before_idx ? g.step.at : k == g.before_idx ? g.before_pos : text.size();
    replace_line(el, text, std::min(caret, text.size()));
}

// libedit's character reader: our key reader, with the search's keys
// taken while it runs (each one a notice that draws the search again).
int read_char(EditLine* el, wchar_t* out) {
    int got = read_key(el, out);
    if (got != 1 || !g.searching) return got;
    if (*out == kNotice) {
        // A lone Escape cancels the search; Ctrl-C and redraws as ever.
        if (g.notice == Notice::ESCAPE) {
            end_search(el, false);
            g.notice = Notice::REDRAW;
        }
        return got;
    }
    if (search_step(*out)) return notice(Notice::SEARCH, out);
    // Ctrl-G cancels; another key ends the search and is read again after
    // the line is drawn.
    bool cancel = search_key(*out) == SearchKey::CANCEL;
    if (!cancel && *out < 0x80) g.held = int(*out);
    end_search(el, !cancel);
    return notice(Notice::REDRAW, out);
}

// Ctrl-R starts the search from the position shown, with the prompt of
// the search in the question's place.
unsigned char on_search(EditLine* el, int) {
    if (!g.client->history_size || !g.client->history_entry) return CC_NORM;
    g.before_line = current_input(el, &g.before_pos);
    g.before_idx = g.hist_idx;
    g.step = SearchStep{};
    g.step.found = g.hist_idx;
    g.step.at = g.before_pos;
    g.steps.clear();
    g.searching = true;
    set_search_prompt();
    return CC_REDISPLAY;
}

// After a key of the search: its prompt, and the entry found with the
// caret where the text starts.
unsigned char show_search(EditLine* el) {
    set_search_prompt();
    std::wstring text = shown_text(g.step.found);
    size_t caret = g.step.found == g.before_idx && g.step.query.empty() ? g.before_pos : g.step.at;
    replace_line(el, text, std::min(caret, text.size()));
    return CC_REDISPLAY;
}

// Tab: one completion replaces the line. Several are listed under the
// input, and the input, extended by what they share, follows below them:
// the caret first goes to the end of the input, so that the list begins
// below its last row, then the list is written (a notice pushed to come
// back after that refresh).
unsigned char on_complete(EditLine* el, int) {
    const Client& c = *g.client;
    size_t caret;
    std::wstring input = current_input(el, &caret);
    if (input.empty() || !c.complete) return CC_NORM;
    Completion answer;
    if (!c.complete(c.data, g.prompt + input, g.prompt.size() + caret, &answer)) return CC_NORM;
    size_t skip = answer.line.compare(0, g.prompt.size(), g.prompt) == 0 ? g.prompt.size() : 0;
    std::wstring line = answer.line.substr(skip);
    size_t at = answer.caret >= skip ? answer.caret - skip : 0;
    if (answer.choices.empty()) {
        replace_line(el, line, at);
        return CC_REFRESH;
    }
    g.list = answer.choices;
    g.list_line = line;
    g.list_caret = at;
    const LineInfoW* li = api.el_wline(el);
    api.el_cursor(el, int(li->lastchar - li->cursor));
    g.notice = Notice::LIST;
    const wchar_t again[] = {kNotice, 0};
    api.el_wpush(el, again);
    return CC_REFRESH;
}

// The candidates below the input, on rows of their own: columns as wide as
// the longest one and two spaces, as many as the terminal's width holds
// (one at least), sorted down each column, so that no candidate is cut
// over two rows unless it is wider than the terminal alone.
void write_list() {
    winsize ws{};
    size_t width = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    size_t size = 0;
    for (const std::wstring& choice : g.list) size = std::max(size, choice.size());
    size_t cols = std::max<size_t>(1, (width + 2) / (size + 2));
    size_t rows = (g.list.size() + cols - 1) / cols;
    std::string out = "\r\n";
    for (size_t r = 0; r < rows; r++) {
        std::wstring row;
        for (size_t c = 0; c < cols; c++) {
            size_t i = c * rows + r;
            if (i >= g.list.size()) break;
            if (!row.empty()) row.append(size + 2 - g.list[i - rows].size(), L' ');
            row += g.list[i];
        }
        for (wchar_t ch : row) unicode::append_utf8_char(out, uint32_t(ch));
        out += "\r\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// What our reader noticed: Ctrl-C and Escape end the line (its text is
// then not used as typed), a resize or a resume draws it again.
unsigned char on_notice(EditLine* el, int) {
    Notice what = g.notice;
    g.notice = Notice::NONE;
    switch (what) {
        case Notice::INTERRUPT:
        case Notice::ESCAPE: {
            if (g.searching) end_search(el, false);
            g.outcome = what == Notice::INTERRUPT ? Outcome::INTERRUPTED : Outcome::ESCAPED;
            const LineInfoW* li = api.el_wline(el);
            api.el_cursor(el, int(li->lastchar - li->cursor));
            if (what == Notice::INTERRUPT) api.el_winsertstr(el, L"^C");
            api.el_wpush(el, L"\n");
            return CC_REFRESH;
        }
        case Notice::REDRAW: return CC_REDISPLAY;
        case Notice::LIST:
            write_list();
            replace_line(el, g.list_line, g.list_caret);
            return CC_REDISPLAY;
        case Notice::SEARCH: return show_search(el);
        case Notice::NONE: break;
    }
    return CC_NORM;
}

unsigned char on_nothing(EditLine*, int) { return CC_NORM; }

// The terminal's interrupt and suspend characters, when they reach the
// editor as characters rather than as signals.
unsigned char on_interrupt_key(EditLine* el, int) {
    g.notice = Notice::INTERRUPT;
    return on_notice(el, 0);
}

unsigned char on_suspend_key(EditLine* el, int) {
    suspend(el);
    return CC_REDISPLAY;
}

void bind(const wchar_t* key, const wchar_t* command) {
    api.el_wset(g.el, EL_BIND, key, command, static_cast<const wchar_t*>(nullptr));
}

void add_function(const wchar_t* name, unsigned char (*fn)(EditLine*, int)) {
    api.el_wset(g.el, EL_ADDFN, name, name, fn);
}

void bind_keys() {
    add_function(L"kov-older", on_older);
    add_function(L"kov-newer", on_newer);
    add_function(L"kov-complete", on_complete);
    add_function(L"kov-notice", on_notice);
    add_function(L"kov-nothing", on_nothing);
    add_function(L"kov-interrupt", on_interrupt_key);
    add_function(L"kov-suspend", on_suspend_key);
    add_function(L"kov-search", on_search);
    struct Binding {
        const wchar_t* key;
        const wchar_t* command;
    };
    static const Binding kBindings[] = {
        {L"\\e[A", L"kov-older"}, {L"\\eOA", L"kov-older"},
        {L"\\e[B", L"kov-newer"}, {L"\\eOB", L"kov-newer"},
        {L"\\e[D", L"ed-prev-char"}, {L"\\eOD", L"ed-prev-char"},
        {L"\\e[C", L"ed-next-char"}, {L"\\eOC", L"ed-next-char"},
        {L"\\e[1;5D", L"ed-prev-word"}, {L"\\e[5D", L"ed-prev-word"},
        {L"\\e[1;5C", L"em-next-word"}, {L"\\e[5C", L"em-next-word"},
        // Alt: by word too (xterm's codes, then Escape before the arrow).
        {L"\\e[1;3D", L"ed-prev-word"}, {L"\\e[1;3C", L"em-next-word"},
        {L"\\e\\e[D", L"ed-prev-word"}, {L"\\e\\e[C", L"em-next-word"},
        {L"\\e[1;2D", L"ed-prev-char"}, {L"\\e[1;2C", L"ed-next-char"},
        {L"^R", L"kov-search"},
        {L"\\e[H", L"ed-move-to-beg"}, {L"\\eOH", L"ed-move-to-beg"},
        {L"\\e[1~", L"ed-move-to-beg"}, {L"\\e[7~", L"ed-move-to-beg"},
        {L"\\e[F", L"ed-move-to-end"}, {L"\\eOF", L"ed-move-to-end"},
        {L"\\e[4~", L"ed-move-to-end"}, {L"\\e[8~", L"ed-move-to-end"},
        {L"^A", L"ed-move-to-beg"}, {L"^E", L"ed-move-to-end"},
        {L"\\e[3~", L"ed-delete-next-char"}, {L"\\e[3;5~", L"em-delete-next-word"},
        {L"^K", L"em-kill-line"}, {L"^L", L"ed-clear-screen"},
        {L"^I", L"kov-complete"}, {L"^^", L"kov-notice"},
        {L"^C", L"kov-interrupt"}, {L"^Z", L"kov-suspend"},
        {L"\\e[1;5A", L"kov-nothing"}, {L"\\e[1;5B", L"kov-nothing"},
        {L"\\e[1;3A", L"kov-nothing"}, {L"\\e[1;3B", L"kov-nothing"},
        {L"\\e[1;2A", L"kov-nothing"}, {L"\\e[1;2B", L"kov-nothing"},
        {L"\\e[5~", L"kov-nothing"}, {L"\\e[6~", L"kov-nothing"}, {L"\\e[2~", L"kov-nothing"},
        {L"\\eOP", L"kov-nothing"}, {L"\\eOQ", L"kov-nothing"}, {L"\\eOR", L"kov-nothing"},
        {L"\\eOS", L"kov-nothing"}, {L"\\e[15~", L"kov-nothing"}, {L"\\e[17~", L"kov-nothing"},
        {L"\\e[18~", L"kov-nothing"}, {L"\\e[19~", L"kov-nothing"}, {L"\\e[20~", L"kov-nothing"},
        {L"\\e[21~", L"kov-nothing"}, {L"\\e[23~", L"kov-nothing"}, {L"\\e[24~", L"kov-nothing"},
    };
    for (const Binding& b : kBindings) bind(b.key, b.command);
    // Backspace is the terminal's erase character; the other backspace
    // code (Ctrl-Backspace on most terminals) deletes the word before.
    termios t{};
    bool erase_is_h = tcgetattr(STDIN_FILENO, &t) == 0 && t.c_cc[VERASE] == 0x08;
    bind(L"^?", erase_is_h ? L"ed-delete-prev-word" : L"em-delete-prev-char");
    bind(L"^H", erase_is_h ? L"em-delete-prev-char" : L"ed-delete-prev-word");
}

// Runs with the thread's character type set to UTF-8: libedit measures and
// writes wide characters through it.
struct Utf8Locale {
    locale_t saved = locale_t(0);
    Utf8Locale() {
        if (g.utf8) saved = uselocale(g.utf8);
    }
    ~Utf8Locale() {
        if (saved) uselocale(saved);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
};

bool open_editor() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    // A terminal that cannot move its cursor cannot show an edited line.
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
    const system_library::Entry entries[] = {KOV_EDIT_FUNCTIONS(KOV_LIBRARY_ENTRY)};
    if (!system_library::load(system_library::kEdit, entries, std::size(entries))) return false;
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (!base) return false;
    g.utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
    if (!g.utf8) {
        freelocale(base);
        return false;
    }
    Utf8Locale utf8;
    g.el = api.el_init("kov", stdin, stdout, stderr);
    if (!g.el) return false;
    api.el_wset(g.el, EL_EDITOR, L"emacs");
    api.el_wset(g.el, EL_SIGNAL, 0);
    api.el_wset(g.el, EL_PROMPT, prompt_text);
    api.el_wset(g.el, EL_GETCFN, read_char);
    bind_keys();
    return true;
}

}  // namespace

bool usable() {
    if (g_state == State::UNTRIED) g_state = open_editor() ? State::READY : State::UNUSABLE;
    return g_state == State::READY;
}

void note_resize() { g_resized = 1; }

void install_interrupt_handler() {
    if (g_interrupt_installed) return;
    g_interrupt_installed = true;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

Outcome read(const std::wstring& prompt, const Client& client, std::wstring* line) {
    line->clear();
    if (!usable()) return Outcome::END;
    install_interrupt_handler();
    // A Ctrl-C typed as the last command ended belongs to it, not to this
    // line.
    interrupt::clear();
    g.client = &client;
    g.prompt = prompt;
    g.outcome = Outcome::LINE;
    g.notice = Notice::NONE;
    g.hist_idx = 0;
    g.hist_line.clear();
    g.hist_pos = 0;
    g.searching = false;
    struct sigaction suspend_action {}, saved_suspend {};
    suspend_action.sa_handler = on_suspend;
    sigemptyset(&suspend_action.sa_mask);
    sigaction(SIGTSTP, &suspend_action, &saved_suspend);
    std::fflush(stdout);
    int count = 0;
    const wchar_t* text;
    {
        Utf8Locale utf8;
        api.el_resize(g.el);
        text = api.el_wgets(g.el, &count);
    }
    sigaction(SIGTSTP, &saved_suspend, nullptr);
    g.client = nullptr;
    if (g.outcome != Outcome::LINE) return g.outcome;
    if (!text || count <= 0) {
        std::fputc('\n', stdout);
        return Outcome::END;
    }
    line->assign(text, size_t(count));
    while (!line->empty() && (line->back() == L'\n' || line->back() == L'\r')) line->pop_back();
    return Outcome::LINE;
}

}  // namespace kov::line_editor
