// The token loop and the two scan entries.
//
// One token run walks the automaton from the record's initial state until a
// token state; then the token's handlers run in a fixed order: the prescan
// event, the scanner, the scan event, the loader and the load event, the
// path rule after a path item, and the one-value stop. The loop never
// recurses: nesting lives in work-area markers, so a hundred thousand open
// brackets cost cells, not machine stack.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/lexer-state.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/platform.h"

namespace kov::lexer {

namespace {

constexpr uint32_t kInitialCells = 1000;
constexpr uint32_t kUtf8BufferSize = 100000;

// The work area, shared by every active scan: a loose buffer of the memory
// manager (laid out as a big frame), so that a large block at its top can
// become a series where it lies. `g_cells` and `g_capacity` mirror it.
SeriesBuffer* g_area = nullptr;
using area::detail::g_capacity;
using area::detail::g_cells;

// Active scans, outermost first.
LexerState* g_first = nullptr;
LexerState* g_last = nullptr;

// The UTF-8 buffer of string sources; nested scans stack their texts.
uint8_t* g_utf8 = nullptr;
uint32_t g_utf8_fill = 0;

void set_area(SeriesBuffer* area) {
    g_area = area;
    g_cells = reinterpret_cast<Cell*>(area->data());
    g_capacity = area->capacity / uint32_t(sizeof(Cell));
}

void grow_area(uint64_t needed) {
    uint64_t capacity = g_capacity ? g_capacity : kInitialCells;
    while (capacity < needed) capacity *= 2;
    if (capacity > 0x7FFFFFF) error::fire(err::internal::no_memory);
    uint64_t bytes = capacity * sizeof(Cell);
    SeriesBuffer* area = g_area ? memory::grow_loose_buffer(g_area, bytes) : memory::map_loose_buffer(bytes, sizeof(Cell));
    if (!area) error::fire(err::internal::no_memory);
    set_area(area);
}

}  // namespace

namespace area {

namespace detail {
Cell* g_cells = nullptr;
uint32_t g_capacity = 0;
void grow(uint64_t needed) { grow_area(needed); }
}  // namespace detail

Node take_cells(uint32_t first, uint32_t tail) {
    uint32_t n = tail - first;
    uint64_t bytes = uint64_t(n) * sizeof(Cell);
    // Worth it when the items would get a big frame of their own anyway and
    // what lies below them, copied to the fresh area and left unused in the
    // series, is a small part of them.
    if (bytes + sizeof(SeriesBuffer) >= memory::kSeriesFrameMax && first <= n / 16) {
        SeriesBuffer* fresh = memory::map_loose_buffer(
            std::max<uint64_t>(kInitialCells, uint64_t(first) + 1) * sizeof(Cell), sizeof(Cell));
        if (fresh) {
            g_area->head = first * uint32_t(sizeof(Cell));
            g_area->tail = tail * uint32_t(sizeof(Cell));
            SeriesBuffer* old = g_area;
            if (Node node = memory::adopt_loose_buffer(old)) {
                std::memcpy(fresh->data(), old->data(), size_t(first) * sizeof(Cell));
                set_area(fresh);
                return node;
            }
            memory::free_loose_buffer(fresh);
        }
    }
    Node node = memory::alloc_cells(n ? n : 1);
    SeriesBuffer* b = memory::buffer_of(node);
    std::memcpy(b->data(), g_cells + first, size_t(n) * sizeof(Cell));
    b->tail = n * uint32_t(sizeof(Cell));
    return node;
}

}  // namespace area

void init() {
    if (!g_cells) grow_area(kInitialCells);
    if (!g_utf8) g_utf8 = static_cast<uint8_t*>(std::malloc(kUtf8BufferSize));
    g_utf8_fill = 0;
}

void free_all() {
    if (g_area) memory::free_loose_buffer(g_area);
    std::free(g_utf8);
    g_area = nullptr;
    g_cells = nullptr;
    g_capacity = 0;
    g_utf8 = nullptr;
    g_utf8_fill = 0;
    g_first = g_last = nullptr;
}

uint32_t work_area_capacity() { return g_capacity; }

uint32_t active_scans() {
    uint32_t n = 0;
    for (LexerState* s = g_first; s; s = s->next) n++;
    return n;
}

void mark_buffers(void (*mark)(Cell* cell)) {
    for (LexerState* s = g_first; s; s = s->next) {
        for (uint32_t i = s->base; i < s->tail; i++)
            if (!is_marker(&g_cells[i])) mark(&g_cells[i]);
        if (s->destination) mark(s->destination);
        if (s->target) mark(s->target);
        if (s->source) mark(const_cast<Cell*>(s->source));
        if (s->callback) mark(const_cast<Cell*>(&s->callback->function));
    }
}

namespace {

// ---- One token run ----------------------------------------------------------

struct Run {
    uint32_t flags;
};

// Walks the automaton from the initial state; leaves the token's range,
// state, type and lines in the record. It runs once per token: inlined into
// the token loops, it saves and restores no registers of its own.
[[gnu::always_inline]] inline void run_token(LexerState& s, Run& r) {
    const uint8_t* text = s.text;
    const uint8_t* p = text + s.pos;
    const uint8_t* end = text + s.input_end;
    uint32_t state = s.initial;
    uint32_t lines = 0;
    if (state == S_START) {
        // Blanks, line feeds and control bytes before the token. Most
        // tokens follow one space, which is skipped at once; runs of spaces
        // (indentation) go eight at a time: the first byte that is not a
        // space is found from the word's lowest differing byte.
        if (end - p >= 2 && p[0] == ' ' && kNextByByte[S_START][p[1]] != S_START) [[likely]] {
            p++;
        } else {
            for (;;) {
                if (end - p >= 8) {
                    uint64_t word;
                    std::memcpy(&word, p, 8);
                    uint64_t diff = word ^ 0x2020202020202020ull;
                    if (diff == 0) {
                        p += 8;
                        continue;
                    }
                    p += (std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff)) >> 3;
                } else if (p >= end) {
                    break;
                }
                uint8_t b = *p;
                if (kNextByByte[S_START][b] != S_START) break;
                lines += b == '\n';
                p++;
            }
        }
        s.new_line = lines != 0;
    } else {
        s.new_line = false;
    }
    s.token_start = uint32_t(p - text);
    uint32_t flags = 0;
    uint32_t next;
    // One step of the automaton on rows scaled by 256 (kStepByByte);
    // leaves the loop at a token state.
    uint32_t row = state << 8;
#define KOV_LEXER_STEP()                                  \
    {                                                     \
        uint8_t b = *p;                                   \
        flags |= kFlagsOf[b];                             \
        uint32_t to = kStepByByte[row + b];               \
        if (to >= uint32_t(kFirstToken) << 8) {           \
            next = to >> 8;                               \
            goto done;                                    \
        }                                                 \
        row = to;                                         \
        p++;                                              \
    }
    // Eight bytes at a time while eight remain: no end check per byte.
    while (end - p >= 8) {
        KOV_LEXER_STEP() KOV_LEXER_STEP() KOV_LEXER_STEP() KOV_LEXER_STEP()
        KOV_LEXER_STEP() KOV_LEXER_STEP() KOV_LEXER_STEP() KOV_LEXER_STEP()
    }
    for (;;) {
        if (p >= end) {
            next = kNextByClass[row >> 8][C_END];
            break;
        }
        KOV_LEXER_STEP()
    }
#undef KOV_LEXER_STEP
done:
    state = row >> 8;
    // Tokens rarely span lines: their line feeds are counted afterwards,
    // only when the flags saw one. Most often that one is the byte that
    // ended the run, which is not the token's: then the token holds none
    // unless its run went through a state that takes line feeds in.
    if ((flags & F_LINE_FEED) && (p >= end || *p != '\n' || kAfterLineFeed[state]))
        for (const uint8_t* q = text + s.token_start; q < p; q++) lines += *q == '\n';
    s.pos = s.token_end = uint32_t(p - text);
    s.line += lines;
    s.prev_state = uint8_t(state);
    s.token_state = uint8_t(next);
    s.token_type = kTypeOf[next];
    s.forced_type = -1;
    r.flags = flags;
}

// Whether the token just run is a word at a token start that may begin
// with a Unicode space (a lead byte of two or three bytes is in it).
inline bool may_start_with_space(const LexerState& s, const Run& r) {
    return s.token_state == T_WORD && s.initial == S_START && (r.flags & F_UTF8_2_3);
}

// The Unicode spaces that separate words like blanks: while the token run
// starts with one, the run starts again after it. Out of line: it is rare.
[[gnu::noinline]] void skip_unicode_spaces(LexerState& s, Run& r) {
    bool new_line = s.new_line;
    for (;;) {
        uint32_t n = unicode_space_at(s.text + s.token_start, s.text + s.token_end);
        if (n == 0) break;
        s.pos = s.token_start + n;
        if (s.pos >= s.input_end) {
            s.token_state = T_EOF;
            s.token_type = 0;
            s.token_start = s.token_end = s.pos;
            break;
        }
        run_token(s, r);
        new_line = new_line || s.new_line;
        if (!may_start_with_space(s, r)) break;
    }
    s.new_line = new_line;
}

// Runs the next token, skipping the Unicode spaces before a word.
[[gnu::always_inline]] inline void next_token(LexerState& s, Run& r) {
    run_token(s, r);
    if (may_start_with_space(s, r)) [[unlikely]] skip_unicode_spaces(s, r);
}

// ---- Steps of one token -----------------------------------------------------

uint32_t next_char(const LexerState& s, uint32_t at) {
    uint32_t p = at + 1;
    while (p < s.input_end && (s.text[p] & 0xC0) == 0x80) p++;
    return p < s.input_end ? p : s.input_end;
}

// Where a token skipped by its prescan event ends: past its closing
// delimiter for the tokens whose delimiter stopped the run.
uint32_t skipped_token_end(const LexerState& s) {
    switch (s.token_state) {
        case T_EOF: return s.input_end;
        case T_ERROR: return next_char(s, s.token_start);
        case T_BLOCK_OPEN: case T_BLOCK_CLOSE: case T_PAREN_OPEN: case T_PAREN_CLOSE:
        case T_BRACE_OPEN: case T_BRACE_CLOSE: case T_MAP_OPEN: case T_PATH_OPEN:
        case T_CONSTRUCT: case T_COMMA: case T_STRING: case T_CHAR: case T_BINARY:
        case T_PERCENT: case T_POINT: case T_TAG:
            return s.token_end < s.input_end ? s.token_end + 1 : s.input_end;
        case T_FILE:
            // A quoted file ends at its closing quote.
            if (s.token_end - s.token_start >= 2 && s.text[s.token_start + 1] == '"') {
                uint32_t close = quoted_file_close(s, s.token_start + 1, s.token_end);
                return close < s.input_end ? close + 1 : s.input_end;
            }
            return s.token_end;
        default: return s.token_end;
    }
}

// The type a callback sees for the current token.
int event_type(const LexerState& s) {
    return s.token_type > 0 ? s.token_type : -(int(s.token_state) - kFirstToken + 1);
}

bool fire_prescan(LexerState& s) {
    if (s.brace_depth > 0) return true;
    uint32_t start = s.token_start, end = s.token_end;
    if (s.token_state == T_PAREN_OPEN && point_ahead(s, s.token_end + 1)) return true;
    if (s.token_state == T_ERROR && s.brace_start >= 0) start = uint32_t(s.brace_start);
    if (s.token_state == T_POINT) {
        start = start ? start - 1 : 0;
        end = end < s.input_end ? end + 1 : end;
    }
    return fire_event(s, EV_PRESCAN, event_type(s), nullptr, start, end);
}

}  // namespace

bool point_ahead(const LexerState& s, uint32_t after) {
    if (after > s.input_end || s.input_end - after < 4) return false;
    for (uint32_t p = after; p < s.input_end; p++) {
        uint8_t b = s.text[p];
        if (b == ',') return true;
        if (!(b == '\t' || b == ' ' || b == '#' || b == '+' || b == '-' || b == '.' || (b >= '0' && b <= '9') ||
              b == 'A' || b == 'E' || b == 'F' || b == 'I' || b == 'N' || b == 'a' || b == 'e' || b == 'f' ||
              b == 'i' || b == 'n'))
            return false;
    }
    return true;
}

namespace {

// Answers true when the scan must stop after this token.
bool step_token(LexerState& s, Run& r, bool make) {
    next_token(s, r);
    uint32_t ts = s.token_state;
    const HandlerPair& h = kHandlers[ts - kFirstToken];
    uint32_t start = s.token_start, end = s.token_end, flags = r.flags;

    if (s.prescan_only) {
        if (ts <= T_STRING && h.scanner) h.scanner(s, start, end, flags, false);
        if (s.callback) fire_prescan(s);
        // Value tokens are only delimited: past their closing delimiter, and
        // a point's run is over.
        if (ts > T_STRING) {
            if (ts == T_RAW_STRING) h.loader(s, start, end, flags, false);
            else s.pos = skipped_token_end(s);
            if (ts == T_POINT) s.initial = S_START;
        }
    } else {
        if (s.callback && !fire_prescan(s)) {
            s.pos = skipped_token_end(s);
            return false;
        }
        if (ts < T_STRING) {
            if (h.scanner) h.scanner(s, start, end, flags, s.loading);
        } else {
            if (h.scanner) {
                h.scanner(s, start, end, flags, false);
                end = s.token_end;  // the word scanner may cut the token
            } else if (!s.loading || (s.mask & EV_SCAN)) h.loader(s, start, end, flags, false);
            if (s.callback) {
                int type = s.token_type;
                uint32_t from = ts == T_POINT && start > 0 ? start - 1 : start;
                // The range covers the whole token, closing delimiters (a
                // string's quote, a percent's sign) included.
                make = fire_event(s, EV_SCAN, type, nullptr, from, std::max(s.token_end, s.pos)) && make;
            }
            // A value nobody keeps or sees is not made: without values and
            // without a callback, the check above is all a token needs.
            if (make && h.loader && (s.loading || s.callback)) {
                uint32_t before = s.tail;
                h.loader(s, start, end, flags, true);
                if (s.callback && s.tail > before) {
                    Cell value = *cell_at(before);
                    if (!fire_event(s, EV_LOAD, int(cell::type(&value)), &value, start, s.pos)) s.tail = before;
                }
            }
        }
    }
    if (s.initial == S_PATH_ITEM && ts != T_PATH_OPEN && ts != T_ERROR) path_rule(s);
    if ((s.one || s.prescan_only) && s.token_type > 0 && s.brace_depth == 0 && ts != T_PATH_OPEN && !in_path(s)) {
        uint32_t n = s.tail - s.base;
        if (n == 0 || (n == 1 && !is_marker(cell_at(s.base)))) return true;
    }
    return false;
}

// Moves the scan where a callback put its input, if it did.
void apply_moved_input(LexerState& s) {
    if (s.moved_input < 0) return;
    s.pos = uint32_t(s.moved_input);
    s.moved_input = -1;
}

// The token loop of a plain load: values kept, all of them, no callback.
// It does what `step_token` does in that mode, without the checks of the
// other modes: no event fires, no error is dropped (so no quiet stop can
// come), and the scan never stops after one value. A quoted string's
// scanner is its loader's check, which the loader makes anyway.
void run_plain_load(LexerState& s) {
    Run r{};
    bool ran = false;
    while (s.pos < s.input_end) {
        next_token(s, r);
        uint32_t ts = s.token_state;
        const HandlerPair& h = kHandlers[ts - kFirstToken];
        uint32_t start = s.token_start, end = s.token_end;
        if (ts == T_WORD) {
            load_plain_word(s, start, end, r.flags);
        } else if (ts < T_STRING) {
            if (h.scanner) h.scanner(s, start, end, r.flags, true);
        } else {
            if (h.scanner && ts != T_STRING) {
                h.scanner(s, start, end, r.flags, false);
                end = s.token_end;  // the word scanner may cut the token
            }
            if (h.loader) h.loader(s, start, end, r.flags, true);
        }
        if (s.initial == S_PATH_ITEM && ts != T_PATH_OPEN && ts != T_ERROR) path_rule(s);
        ran = true;
    }
    // Only the scan's result reads it, so only the last token's is stored.
    if (ran) s.last_type = s.token_type;
}

// The token loop of one scan. Answers false when it ended on a quiet stop.
bool run(LexerState& s) {
    if (s.loading && !s.one && !s.callback && !s.prescan_only) {
        run_plain_load(s);
        if (s.brace_depth > 0) throw_error(s, s.brace_start, s.input_end, TYPE_STRING);
        return true;
    }
    Run r{};
    while (s.pos < s.input_end) {
        bool make = !s.prescan_only && (!s.one || s.loading);
        uint32_t tail_before = s.tail;
        try {
            bool stop = step_token(s, r, make);
            s.last_type = s.token_type;
            apply_moved_input(s);
            if (stop) return true;
        } catch (const QuietStop& q) {
            if (q.end_scan || !make) {
                s.last_type = TYPE_ERROR;
                return false;
            }
            // A dropped error abandons the token: what it made goes, and the
            // scan goes on from the position, never at or before the token.
            if (s.tail > tail_before) s.tail = tail_before;
            if (s.initial == S_POINT_BODY) s.initial = S_START;
            s.last_type = s.token_type;
            apply_moved_input(s);
            if (s.pos <= s.token_start) s.pos = next_char(s, s.token_start);
        }
    }
    if (s.brace_depth > 0) {
        try {
            throw_error(s, s.brace_start, s.input_end, TYPE_STRING);
        } catch (const QuietStop&) {
            s.last_type = TYPE_ERROR;
            return false;
        }
    }
    return true;
}

// ---- Storing results ----------------------------------------------------------

void append_cells(Cell* target, const Cell* cells, uint32_t n) {
    if (n == 0) return;
    SeriesBuffer* b = block::buffer(target);
    uint8_t* at = series::reserve_tail(b, n * uint32_t(sizeof(Cell)));
    std::memcpy(at, cells, n * sizeof(Cell));
}

void store(LexerState& s, bool block) {
    uint32_t n = s.tail - s.base;
    if (s.one && !block) {
        if (n == 0) return;
        Cell value = *cell_at(s.base);
        if (s.target) append_cells(s.target, &value, 1);
        else if (s.destination) *s.destination = value;
        return;
    }
    if (s.target) {
        append_cells(s.target, cell_at(s.base), n);
        return;
    }
    if (!s.destination) return;
    Node node = area::take_cells(s.base, s.tail);
    cell::make(s.destination, TYPE_BLOCK, 0, node);
}

// Links a scan on creation; on every exit unlinks it and gives back what it
// took: the private copy of its input and its part of the UTF-8 buffer.
class ScanGuard {
public:
    ScanGuard(LexerState& s, uint8_t* own_text) : s_(s), own_text_(own_text) {
        s.prev = g_last;
        s.next = nullptr;
        if (g_last) g_last->next = &s;
        else g_first = &s;
        g_last = &s;
    }
    ~ScanGuard() {
        if (s_.prev) s_.prev->next = s_.next;
        else g_first = s_.next;
        if (s_.next) s_.next->prev = s_.prev;
        else g_last = s_.prev;
        std::free(own_text_);
    }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;

private:
    LexerState& s_;
    uint8_t* own_text_;
};

bool all_ascii(const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < n; i++)
        if (p[i] & 0x80) return false;
    return true;
}

// The code point of the unit at p.
template <uint32_t Unit>
uint32_t unit_at(const uint8_t* p) {
    if constexpr (Unit == 1) {
        return *p;
    } else if constexpr (Unit == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// Writes `count` units of the width as UTF-8 at w; answers the end. A code
// point past U+10FFFF becomes U+FFFD.
template <uint32_t Unit>
uint8_t* encode_units(const uint8_t* units, uint32_t count, uint8_t* w) {
    uint32_t i = 0;
    while (i < count) {
        // Runs of ASCII: sixteen one-byte or two-byte units at a time (then
        // eight two-byte ones) where the machine has the vector
        // instructions, else eight one-byte units as a word.
#if defined(__SSE2__)
        if constexpr (Unit == 1) {
            while (count - i >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
                if (_mm_movemask_epi8(v)) break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
                w += 16;
                i += 16;
            }
        } else if constexpr (Unit == 2) {
            const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
            const __m128i zero = _mm_setzero_si128();
            while (count - i >= 16) {
                const uint8_t* at = units + uint64_t(i) * 2;
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), zero)) != 0xFFFF)
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(a, b));
                w += 16;
                i += 16;
            }
            while (count - i >= 8) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + uint64_t(i) * 2));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF) break;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(v, v));
                w += 8;
                i += 8;
            }
        }
#else
        if constexpr (Unit == 1) {
            while (count - i >= 8) {
                uint64_t word;
                std::memcpy(&word, units + i, 8);
                if (word & 0x8080808080808080ull) break;
                std::memcpy(w, &word, 8);
                w += 8;
                i += 8;
            }
        }
#endif
        if (i == count) break;
        uint32_t cp = unit_at<Unit>(units + uint64_t(i) * Unit);
        i++;
        if (cp < 0x80) {
            *w++ = uint8_t(cp);
        } else if (cp < 0x800) {
            *w++ = uint8_t(0xC0 | cp >> 6);
            *w++ = uint8_t(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *w++ = uint8_t(0xE0 | cp >> 12);
            *w++ = uint8_t(0x80 | (cp >> 6 & 0x3F));
            *w++ = uint8_t(0x80 | (cp & 0x3F));
        } else {
            if (cp > 0x10FFFF) cp = 0xFFFD;
            *w++ = uint8_t(0xF0 | cp >> 18);
            *w++ = uint8_t(0x80 | (cp >> 12 & 0x3F));
            *w++ = uint8_t(0x80 | (cp >> 6 & 0x3F));
            *w++ = uint8_t(0x80 | (cp & 0x3F));
        }
    }
    return w;
}

}  // namespace

// ---- Entries ------------------------------------------------------------------

int scan(Cell* destination, const uint8_t* text, uint32_t length, bool one, bool load, bool values, bool block,
         uint32_t* consumed, const Callback* callback, const Cell* source, Cell* target) {
    if (!g_cells) init();
    // Text scanned after start-up is the user's (a script, a typed line):
    // the checking build collects at every safepoint from here on.
    gc::user_code_starts();
    LexerState s{};
    s.string_source = source && cell::type(source) != TYPE_BINARY && cell::type(source) >= TYPE_STRING &&
                      cell::type(source) <= TYPE_URL;
    // A callback may change a byte source while it is scanned: scan a copy.
    uint8_t* own = nullptr;
    if (callback && !s.string_source && length > 0) {
        own = static_cast<uint8_t*>(std::malloc(length));
        if (!own) error::fire(err::internal::no_memory);
        std::memcpy(own, text, length);
        text = own;
    }
    uint32_t start = g_last ? g_last->tail : 0;
    s.base = s.head = s.tail = start;
    s.text = text;
    s.input_end = length;
    s.line = 1;
    s.forced_type = -1;
    s.brace_start = -1;
    s.load = load;
    s.loading = load && values;
    s.one = one;
    s.prescan_only = !load;
    s.callback = callback;
    s.mask = callback ? callback->mask : 0;
    s.source = source;
    s.destination = destination;
    s.target = target;
    s.moved_input = -1;
    ScanGuard guard(s, own);

    int result;
    try {
        bool finished = run(s);
        result = s.last_type;
        if (finished) {
            if (s.prescan_only && in_path(s)) {
                result = int(innermost_type(s));
            } else if (innermost_marker(s) >= 0) {
                // Reported at the opener; when values are loaded nothing is stored.
                s.pending_type = int32_t(innermost_type(s));
                s.missing_at_end = true;
                try {
                    throw_error(s, kNoPosition, s.pos, ERR_MISSING_AT_END);
                } catch (const QuietStop&) {
                    if (destination) cell::make(destination, TYPE_NONE);
                    if (consumed) *consumed = position_of(s, s.pos);
                    return TYPE_ERROR;
                }
            }
        }
    } catch (const QuietStop&) {
        // Every quiet stop is caught by the token loop; this keeps one
        // raised elsewhere from leaving the lexer.
        result = TYPE_ERROR;
    } catch (const Throw&) {
        if (s.loading && !s.missing_at_end) {
            close_all(s);
            store(s, block);
        }
        throw;
    }
    if (s.loading) store(s, block);
    if (consumed) *consumed = position_of(s, s.pos < s.input_end ? s.pos : s.input_end);
    return result;
}

int scan_string(Cell* destination, const Cell* string, int64_t length, bool one, bool load, bool values,
                bool block, uint32_t* consumed, const Callback* callback, Cell* target) {
    if (!g_cells) init();
    SeriesBuffer* b = string::buffer(string);
    uint32_t unit = b->unit();
    uint32_t available = string::count_to_tail(string);
    uint32_t count = length < 0 || length > int64_t(available) ? available : uint32_t(length);
    const uint8_t* units = b->head_ptr() + uint64_t(series::index_of(string)) * unit;
    // One-byte ASCII units are already UTF-8: scan them where they are. The
    // pin keeps them in place should anything collect; with a callback the
    // string could change under the scan, so it gets a copy as before.
    if (unit == 1 && !callback && all_ascii(units, count)) {
        gc::Pin pin(series::node_of(string));
        return scan(destination, units, count, one, load, values, block, consumed, callback, string, target);
    }
    uint64_t worst = uint64_t(count) * (unit == 1 ? 2 : unit == 2 ? 3 : 4);
    uint32_t saved_fill = g_utf8_fill;
    uint8_t* own = nullptr;
    uint8_t* out;
    // A large text gets a mapping of its own, which the system backs with
    // huge pages where it can: only the bytes written are ever faulted in,
    // and the room for the worst case (three bytes a unit) mostly is not.
    if (worst + 1 <= kUtf8BufferSize - g_utf8_fill) {
        out = g_utf8 + g_utf8_fill;
    } else {
        if (worst + 1 > 0xFFFFFFFFull) error::fire(err::internal::no_memory);
        own = static_cast<uint8_t*>(platform::map_memory(size_t(worst + 1)));
        if (!own) error::fire(err::internal::no_memory);
        out = own;
    }
    uint8_t* w = unit == 1 ? encode_units<1>(units, count, out)
                 : unit == 2 ? encode_units<2>(units, count, out)
                             : encode_units<4>(units, count, out);
    *w = 0;
    uint32_t bytes = uint32_t(w - out);
    if (!own) g_utf8_fill += bytes + 1;

    struct Restore {
        uint32_t fill;
        uint8_t* own;
        size_t size;
        ~Restore() {
            g_utf8_fill = fill;
            if (own) platform::unmap_memory(own, size);
        }
    } restore{saved_fill, own, size_t(worst + 1)};
    return scan(destination, out, bytes, one, load, values, block, consumed, callback, string, target);
}

}  // namespace kov::lexer
