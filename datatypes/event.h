// event!: one GUI event, from the backend or made by a script.
//
// Cell:
//   word 0  header: type 54; bit 0x1000 = made by `make` (word 2 is then the
//           node of the field block, or 0); bit 0x800 = menu event
//   word 1  the event type code (1-39, table in event.cpp); 0 while unset
//   word 2  backend events: the id of the native object that received the
//           event (never a pointer); made events: the field block's node
//   word 3  modifier and button bits high; the low 16 bits the key code or
//           character, an item index or a scroller position; the whole
//           word for `ime` (the text object's id) and menu events (a symbol)
//
// Every field is computed when it is read. The field block of a made event
// holds four cells: face, window, offset, picked. The collector marks it
// through word 2 only while bit 0x1000 is set.
//
// Shared state: the backend's global event value and the block that the
// `flags` field refills on every read; both are root-block cells, so the
// block one read answers holds the words of the next read of any event.
//
// The architecture chapter: docs/architecture/view.md
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::event {

constexpr uint32_t kMadeFlag = 0x1000;
constexpr uint32_t kMenuFlag = 0x800;

enum Code : uint32_t {
    EVT_DOWN = 1, EVT_UP, EVT_MID_DOWN, EVT_MID_UP, EVT_ALT_DOWN, EVT_ALT_UP, EVT_AUX_DOWN, EVT_AUX_UP,
    EVT_CLICK, EVT_DBL_CLICK, EVT_WHEEL, EVT_OVER, EVT_KEY, EVT_KEY_DOWN, EVT_KEY_UP, EVT_IME, EVT_FOCUS,
    EVT_UNFOCUS, EVT_ENTER, EVT_ZOOM, EVT_PAN, EVT_ROTATE, EVT_TWO_TAP, EVT_PRESS_TAP, EVT_SELECT,
    EVT_CHANGE, EVT_MENU, EVT_CLOSE, EVT_MOVE, EVT_RESIZE, EVT_MOVING, EVT_RESIZING, EVT_TIME, EVT_DRAWING,
    EVT_SCROLL, EVT_MINIMIZE, EVT_MAXIMIZE, EVT_RESTORE, EVT_FULLSCREEN,
    EVT_CODE_LIMIT = 40
};

// Flag bits of word 3.
constexpr uint32_t FLAG_COMMAND = 0x80000000, FLAG_ALT = 0x40000000, FLAG_SHIFT = 0x20000000,
                   FLAG_CONTROL = 0x10000000, FLAG_AWAY = 0x04000000, FLAG_DOWN = 0x02000000,
                   FLAG_MID_DOWN = 0x01000000, FLAG_ALT_DOWN = 0x00800000, FLAG_AUX_DOWN = 0x00400000;
// Window-state bits that replace the flags word of `resize` events.
constexpr uint32_t FLAG_MINIMIZED = 0x10000, FLAG_MAXIMIZED = 0x20000, FLAG_FULLSCREEN = 0x40000;

// The tag of the synthetic-event record, `KOV!`.
constexpr uint32_t kSyntheticTag = 0x4B4F5621;

// Registers the type with its actions, interns its words and makes the
// global event value and the flags block (start-up step 13).
void init();

// The backend's global event value (header 54, refilled in place).
Cell* global();

// The code of an event type word (canonical symbols compared), or 0.
uint32_t code_of(const Cell* word);
// The spelling of a code 1-39, nullptr otherwise.
const char* name_of(uint32_t code);

// The face object cell of a made event's field block, or nullptr.
const Cell* made_field(const Cell* evt, uint32_t n);  // n: 1 face, 2 window, 3 offset, 4 picked

// What the backend reads from its native objects for backend events,
// installed by the backend. Each answers false when it has nothing (an id
// whose object has gone, no attached event): the field is then the default
// the reader of that field documents.
struct NativeReader {
    bool (*face)(uint32_t id, Cell* out);                  // the object's face
    bool (*offset)(uint32_t id, uint32_t code, Cell* out);  // point2D! or pair!
    bool (*wheel)(uint32_t id, double* delta);              // picked of `wheel`
    bool (*ime)(uint32_t text_id, Cell* out);               // the composed text
};
void set_native_reader(const NativeReader* reader);  // nullptr removes it

// The `key` field's mode for backend key events: true while the last real
// key was a non-character key (looked up in the special-key table).
void set_special_key_mode(bool on);
bool special_key_mode();

}  // namespace kov::event
