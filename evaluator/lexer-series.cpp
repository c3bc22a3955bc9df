// The structural tokens: blocks, parens, maps, paths, brace strings,
// construction syntax, comments, commas and the start of point literals.
//
// An open series is a marker cell in the work area; its items follow it.
// Closing moves the items into a new series once (a large block at the top
// of the area takes the area's memory itself), and the marker cell becomes
// the series value (it keeps the new-line flag of its opener).
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/map.h"
#include "evaluator/lexer-state.h"
#include "runtime/memory.h"

namespace kov::lexer {

bool open_series(LexerState& s, uint32_t type, uint32_t opener_start, uint32_t opener_end) {
    if (!fire_event(s, EV_OPEN, int(type), nullptr, opener_start, opener_end)) return false;
    uint32_t parent_items = s.tail - s.head;
    Cell* m = area::alloc(s);
    m->header = (m->header & kNewLineFlag) | TYPE_MARKER;
    m->data1 = parent_items;
    m->data2 = type;
    m->data3 = opener_start;
    s.head = s.tail;
    s.initial = S_START;
    return true;
}

namespace {

// The marker becomes the series value; its items leave the work area.
void finish_series(LexerState& s, uint32_t marker, uint32_t type) {
    Cell* m = cell_at(marker);
    uint32_t parent_items = marker_parent_items(m);
    if (s.loading) {
        Node node = area::take_cells(marker + 1, s.tail);
        m = cell_at(marker);
        m->header = (m->header & kNewLineFlag) | (type == TYPE_MAP ? TYPE_BLOCK : type);
        m->data1 = 0;
        m->data2 = node;
        m->data3 = 0;
    } else {
        // Nothing is kept in the modes that make no values: a placeholder
        // stands for the finished series.
        m->header = (m->header & kNewLineFlag) | TYPE_UNSET;
    }
    s.tail = marker + 1;
    s.head = marker - parent_items;
}

void drop_series(LexerState& s, uint32_t marker) {
    uint32_t parent_items = marker_parent_items(cell_at(marker));
    s.tail = marker;
    s.head = marker - parent_items;
}

}  // namespace

uint32_t close_series(LexerState& s, uint32_t start, uint32_t end, int type, bool quiet) {
    int64_t marker = innermost_marker(s);
    uint32_t open_type = marker >= 0 ? marker_type(cell_at(uint32_t(marker))) : 0;
    if (!quiet) {
        int reported = (type <= 0 || (open_type == TYPE_MAP && type != TYPE_MAP)) ? int(open_type) : type;
        uint32_t from = marker >= 0 ? marker_opener(cell_at(uint32_t(marker))) : start;
        if (!fire_event(s, EV_CLOSE, reported, nullptr, from, end)) {
            s.initial = S_START;
            return open_type;
        }
    }
    if (marker < 0) {
        s.pending_type = type;
        throw_error(s, s.pos, end, ERR_UNEXPECTED_CLOSE);
    }
    uint32_t closing = type < 0 ? open_type : uint32_t(type);
    bool agree = closing == open_type || (closing == TYPE_BLOCK && open_type == TYPE_MAP) ||
                 (closing == TYPE_SET_PATH && open_type == TYPE_PATH);
    if (!agree) {
        s.pending_type = int32_t(open_type);
        throw_error(s, s.pos, end, ERR_UNEXPECTED_CLOSE);
    }
    bool make_map = false;
    uint32_t entries = 0;
    if (open_type == TYPE_MAP) {
        closing = TYPE_MAP;
        if (s.loading && !quiet) {
            uint32_t first = uint32_t(marker) + 1;
            uint32_t n = s.tail - first;
            if (n % 2 != 0) throw_error(s, kNoPosition, end, TYPE_MAP);
            for (uint32_t i = 0; i < n; i += 2) {
                if (map::valid_key_type(cell::type(cell_at(first + i)))) continue;
                drop_series(s, uint32_t(marker));
                throw_error(s, start, end, TYPE_MAP);
            }
            make_map = true;
            entries = n / 2;
        }
    }
    finish_series(s, uint32_t(marker), closing);
    if (make_map) {
        // The items' block becomes the map in place: keys normalised,
        // repeated keys collapsed to their later value.
        Cell* m = cell_at(uint32_t(marker));
        uint32_t new_line = m->header & kNewLineFlag;
        map::make_at(m, m, int32_t(entries * 2));
        m->header |= new_line;
    }
    s.token_type = int32_t(closing);
    s.initial = in_path(s) ? S_PATH_ITEM : S_START;
    return open_type;
}

void close_all(LexerState& s) {
    for (int64_t m = innermost_marker(s); m >= 0; m = innermost_marker(s)) {
        uint32_t type = marker_type(cell_at(uint32_t(m)));
        if (type == TYPE_BLOCK || type == TYPE_PAREN) finish_series(s, uint32_t(m), type);
        else drop_series(s, uint32_t(m));
    }
    s.initial = S_START;
}

// ---- Paths -------------------------------------------------------------------

namespace {

uint8_t byte_at(const LexerState& s, uint32_t p) { return p < s.input_end ? s.text[p] : 0; }

}  // namespace

void path_rule(LexerState& s) {
    uint8_t b = byte_at(s, s.pos);
    if (b == '/') {
        // A slash ending the input leaves an item missing.
        if (s.pos + 1 >= s.input_end) throw_error(s, kNoPosition, s.pos, TYPE_PATH);
        s.pos++;
        return;
    }
    // Only a slash separates items; anything else must end the path.
    if (!path_terminator(b)) throw_error(s, kNoPosition, s.pos, TYPE_PATH);
    int type = -1;
    if (b == ':') {
        s.pos++;
        if (byte_at(s, s.pos) == '/') throw_error(s, kNoPosition, s.pos, TYPE_PATH);
        type = TYPE_SET_PATH;
    }
    close_series(s, s.pos, s.pos, type, false);
}

// ---- Structural scanners ------------------------------------------------------

void scan_end(LexerState& s, uint32_t, uint32_t, uint32_t, bool) { s.pos = s.input_end; }

// The automaton could not continue: the error names the type of the state
// where it stopped.
void scan_error(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    if (s.brace_depth > 0) throw_error(s, s.brace_start, end, TYPE_STRING);
    uint32_t type = s.prev_state < kScanStates ? kTypeOf[s.prev_state] : 0;
    if (type == 0) throw_error(s, start, end, ERR_BAD_CHAR);
    if (is_path_type(type) || type == TYPE_BLOCK || type == TYPE_PAREN) throw_error(s, kNoPosition, end, int(type));
    throw_error(s, start, end, int(type));
}

void scan_block_open(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    s.pos = end + 1;
    open_series(s, TYPE_BLOCK, start, end + 1);
}

void scan_block_close(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    close_series(s, start, end + 1, TYPE_BLOCK, false);
    s.pos = end + 1;
}

void scan_paren_open(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    s.pos = end + 1;
    if (point_ahead(s, end + 1)) {
        s.point_new_line = s.new_line;
        s.initial = S_POINT_BODY;
        return;
    }
    open_series(s, TYPE_PAREN, start, end + 1);
}

void scan_paren_close(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    close_series(s, start, end + 1, TYPE_PAREN, false);
    s.pos = end + 1;
}

void scan_map_open(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    s.pos = end + 1;
    open_series(s, TYPE_MAP, start, end + 1);
}

// `{` at depth 0 starts a brace string; inside one it nests a level.
void scan_brace_open(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool) {
    if (s.brace_depth == 0) {
        fire_event(s, EV_OPEN, TYPE_STRING, nullptr, end, end + 1);
        s.brace_start = end;
        s.brace_flags = s.new_line ? uint32_t(F_BRACE_NEW_LINE) : 0u;
    }
    s.brace_depth++;
    s.brace_flags |= flags;
    s.initial = S_BRACE_BODY;
    s.pos = end + 1;
}

void scan_brace_close(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    s.brace_flags |= flags;
    s.pos = end + 1;
    if (--s.brace_depth > 0) {
        if (end + 1 >= s.input_end) throw_error(s, s.brace_start, end, TYPE_STRING);
        return;
    }
    uint32_t opener = uint32_t(s.brace_start);
    uint32_t string_flags = s.brace_flags;
    // The string is one token from its opening brace to its closing one.
    s.brace_start = -1;
    s.brace_flags = 0;
    s.initial = S_START;
    s.token_type = TYPE_STRING;
    fire_event(s, EV_CLOSE, TYPE_STRING, nullptr, opener, end);
    if (!load) {
        load_string(s, opener, end, string_flags, false);
        fire_event(s, EV_SCAN, TYPE_STRING, nullptr, opener, end + 1);
        return;
    }
    if (!fire_event(s, EV_SCAN, TYPE_STRING, nullptr, opener, end + 1)) return;
    uint32_t before = s.tail;
    load_string(s, opener, end, string_flags, true);
    if (s.callback && s.tail > before) {
        Cell value = *cell_at(before);
        if (!fire_event(s, EV_LOAD, TYPE_STRING, &value, opener, end + 1)) s.tail = before;
    }
}

// A word-like token followed by a slash opens a path: its first item is a
// plain word spelled without the prefix.
void scan_path_open(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    uint8_t first = s.text[start];
    uint32_t type = first == '\'' ? TYPE_LIT_PATH : first == ':' ? TYPE_GET_PATH : TYPE_PATH;
    uint32_t item = type == TYPE_PATH ? start : start + 1;
    bool opened = open_series(s, type, start, end + 1);
    load_word_item(s, item, end, flags, load);
    s.pos = end + 1;
    s.initial = opened ? S_PATH_ITEM : S_START;
}

namespace {

bool same_name(const uint8_t* text, uint32_t n, const char* name, uint32_t name_length) {
    if (n != name_length) return false;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t a = text[i], b = uint8_t(name[i]);
        if (a >= 'A' && a <= 'Z') a = uint8_t(a + 32);
        if (b >= 'A' && b <= 'Z') b = uint8_t(b + 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// `#(name)`: the text must be one of the constants or a datatype's full
// name, with or without its "!", in any case.
void scan_construct(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool load) {
    const uint8_t* text = s.text + start + 2;
    uint32_t n = end - (start + 2);
    s.pos = end + 1;
    uint32_t type = 0;
    uint32_t logic = 0;
    if (same_name(text, n, "true", 4)) type = TYPE_LOGIC, logic = 1;
    else if (same_name(text, n, "false", 5)) type = TYPE_LOGIC;
    else if (same_name(text, n, "none", 4)) type = TYPE_NONE;
    else if (same_name(text, n, "unset", 5)) type = TYPE_UNSET;
    if (type) {
        s.token_type = int32_t(type);
        if (load) cell::make(area::alloc(s), type, logic);
        return;
    }
    for (uint32_t id = 1; id <= datatype::highest(); id++) {
        const char* name = datatype::name(id);
        if (!name) continue;
        uint32_t length = uint32_t(datatype::name_length(id));
        if (same_name(text, n, name, length) || same_name(text, n, name, length + 1)) {
            s.token_type = TYPE_DATATYPE;
            if (load) {
                Cell* c = area::alloc(s);
                uint32_t new_line = c->header & kNewLineFlag;
                datatype::make_at(c, id);
                c->header |= new_line;
            }
            return;
        }
    }
    throw_error(s, start, end + 1, ERR_MALCONSTRUCT);
}

void scan_comment(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    s.pos = end;
    fire_event(s, EV_SCAN, -(T_COMMENT - kFirstToken + 1), nullptr, start, end);
}

// A comma directly in a paren makes it a point; anywhere else it is an error.
void scan_comma(LexerState& s, uint32_t start, uint32_t end, uint32_t, bool) {
    uint32_t type = innermost_type(s);
    if (type != TYPE_PAREN && type != TYPE_POINT2D) throw_error(s, start, end + 1, TYPE_POINT2D);
    Cell* m = cell_at(uint32_t(innermost_marker(s)));
    uint32_t commas = marker_commas(m) + 1;
    m->data2 = commas << 16 | TYPE_POINT2D;
    s.pos = end + 1;
}

}  // namespace kov::lexer
