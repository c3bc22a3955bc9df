// event!: the type's actions, its words and its shared cells.
#include "datatypes/event.h"

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/field-word.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "runtime/root.h"
#include "runtime/stack.h"

namespace kov::event {

namespace {

// Type words by code; entry 0 is no type.
constexpr const char* kTypeNames[EVT_CODE_LIMIT] = {
    nullptr,    "down",     "up",      "mid-down", "mid-up",    "alt-down", "alt-up",    "aux-down",
    "aux-up",   "click",    "dbl-click", "wheel",  "over",      "key",      "key-down",  "key-up",
    "ime",      "focus",    "unfocus", "enter",    "zoom",      "pan",      "rotate",    "two-tap",
    "press-tap", "select",  "change",  "menu",     "close",     "move",     "resize",    "moving",
    "resizing", "time",     "drawing", "scroll",   "minimize",  "maximize", "restore",   "fullscreen",
};

// Field names by number (pick and paths).
constexpr const char* kFieldNames[] = {
    "type", "face", "window", "offset", "key", "picked", "flags", "away?", "down?", "mid-down?",
    "alt-down?", "aux-down?", "ctrl?", "shift?", "orientation", nullptr,
};
// The values are the one-based positions of the names in kFieldNames, because field_word::index_of
// yields this number and 0 for no match; a name and its constant must move together. F_COUNT
// equals the last field, 15, so a range check accepts n == F_COUNT.
enum Field {
    F_TYPE = 1, F_FACE, F_WINDOW, F_OFFSET, F_KEY, F_PICKED, F_FLAGS, F_AWAY_Q, F_DOWN_Q, F_MID_DOWN_Q,
    F_ALT_DOWN_Q, F_AUX_DOWN_Q, F_CTRL_Q, F_SHIFT_Q, F_ORIENTATION, F_COUNT = F_ORIENTATION
};

// Pairs a flag's word with its bit in an event's data3. push_flags walks such a table from bits to
// words, flag_bit from a word to its bit.
struct FlagWord {
    const char* word;
    uint32_t bit;
};
// In the order the `flags` field lists them; `make` accepts the same words.
constexpr FlagWord kFlagWords[] = {
    {"away", FLAG_AWAY},       {"down", FLAG_DOWN},       {"mid-down", FLAG_MID_DOWN}, {"alt-down", FLAG_ALT_DOWN},
    {"aux-down", FLAG_AUX_DOWN}, {"control", FLAG_CONTROL}, {"shift", FLAG_SHIFT},     {"alt", FLAG_ALT},
    {"command", FLAG_COMMAND},
};
// Window state words, listed after the ordinary flags and only for a resize event. flag_bit
// doesn't search this table, so `make` ignores these words.
constexpr FlagWord kStateWords[] = {
    {"minimized", FLAG_MINIMIZED}, {"maximized", FLAG_MAXIMIZED}, {"fullscreen", FLAG_FULLSCREEN},
};

struct SpecialKey {
    uint32_t code;
    const char* word;
};
// Searched only for native key events while g_special_keys is on. With the mode off the same
// number is pushed as a character: 0x25 reads as `left` with it on and as #"%" with it off.
constexpr SpecialKey kSpecialKeys[] = {
    {0x21, "page-up"},   {0x22, "page-down"},  {0x23, "end"},         {0x24, "home"},         {0x25, "left"},
    {0x26, "up"},        {0x27, "right"},      {0x28, "down"},        {0x2D, "insert"},       {0x2E, "delete"},
    {0x70, "F1"},        {0x71, "F2"},         {0x72, "F3"},          {0x73, "F4"},           {0x74, "F5"},
    {0x75, "F6"},        {0x76, "F7"},         {0x77, "F8"},          {0x78, "F9"},           {0x79, "F10"},
    {0x7A, "F11"},       {0x7B, "F12"},        {0xA0, "left-shift"},  {0xA1, "right-shift"},  {0xA2, "left-control"},
    {0xA3, "right-control"}, {0xA4, "left-alt"}, {0xA5, "right-alt"}, {0x5B, "left-command"}, {0x5D, "right-command"},
};

// Scroller parts by the low 3 bits, vertical then horizontal.
constexpr const char* kScrollWords[6][2] = {
    {"end", "end"}, {"page-up", "page-left"}, {"track", "track"}, {"page-down", "page-right"}, {"up", "left"},
    {"down", "right"},
};

Cell* g_global = nullptr;       // the backend's event value
Cell* g_flags_block = nullptr;  // what `flags` refills
// Null until a backend sets it, and each callback in it may be null too, so every use tests both
// before calling.
const NativeReader* g_reader = nullptr;
bool g_special_keys = false;

// Symbols interned exactly at init, so reads never add one.
uint32_t sym(const char* text) { return symbol::from_c_text(text); }

Cell* push_word(const char* text) { return word::push_symbol(sym(text)); }

// Gives 0 for a non-word or an unknown word, so `make` can OR the result in without a check and
// such items have no effect.
uint32_t flag_bit(const Cell* item) {
    if (cell::type(item) != TYPE_WORD) return 0;
    uint32_t want = symbol::canonical(item->data2);
    for (const FlagWord& f : kFlagWords)
        if (symbol::canonical(sym(f.word)) == want) return f.bit;
    return 0;
}

// Code 0 means no type, so it serves as the failure mark: a non-word or an unknown type word
// raises not_event_type with the offending value.
uint32_t code_or_fire(const Cell* word) {
    uint32_t code = code_of(word);
    if (!code) error::fire(err::script::not_event_type, word);
    return code;
}

// Decides how data2 is read: for a made event it is the node of the kept field block, or 0; for a
// native one it is what the reader callbacks receive.
bool made(const Cell* evt) { return (evt->header & kMadeFlag) != 0; }

// ---- Reading fields ---------------------------------------------------------

Cell* push_flags(const Cell* evt) {
    uint32_t bits = evt->data3;
    // With kMenuFlag set, data3 holds a symbol number and not flag bits, so testing it would list
    // random flags. The answer is a new empty block, and the shared one stays untouched.
    if (evt->header & kMenuFlag) return block::push_new(0);
    // The same block is emptied and refilled by each read, so a result kept from an earlier read
    // shows the flags of the latest one. A caller that needs to keep them must copy.
    Cell* blk = g_flags_block;
    block::truncate_at_head(blk);
    for (const FlagWord& f : kFlagWords)
        if (bits & f.bit) word::make_in(sym(f.word), blk);
    if (evt->data1 == EVT_RESIZE)
        for (const FlagWord& f : kStateWords)
            if (bits & f.bit) word::make_in(sym(f.word), blk);
    return word::push(blk);
}

Cell* push_key(const Cell* evt) {
    // `make` ORs the key and the flags into one data3; the key is the low 16 bits.
    uint32_t k = evt->data3 & 0xFFFF;
    // A made event answers its key whatever its type is, and key 0 counts as no key.
    if (made(evt)) return k ? char_::push(k) : none::push();
    switch (evt->data1) {
        case EVT_KEY: case EVT_KEY_DOWN: case EVT_KEY_UP:
            if (g_special_keys) {
                for (const SpecialKey& s : kSpecialKeys)
                    if (s.code == k) return push_word(s.word);
                // In special key mode a `key` event without a table entry has no key, while
                // `key-down` and `key-up` go on to give the character.
                if (evt->data1 == EVT_KEY) return none::push();
            }
            return char_::push(k);
        case EVT_SCROLL: {
            uint32_t part = evt->data3 & 7;
            // The low 3 bits choose the part and bit 8 the horizontal column. For data3 = 0x2B the
            // part is 3 and bit 8 is set, giving `page-right`; push_picked reads 2 from the bits
            // above. Parts 6 and 7 have no row and fall back to `end`.
            return push_word(kScrollWords[part <= 5 ? part : 0][(evt->data3 & 8) ? 1 : 0]);
        }
        case EVT_WHEEL: return push_word("wheel");
        default: return none::push();
    }
}

Cell* push_picked(const Cell* evt) {
    if (made(evt)) {
        const Cell* p = made_field(evt, 4);
        return p ? word::push(p) : integer::push(0);
    }
    uint32_t bits = evt->data3;
    switch (evt->data1) {
        case EVT_MENU:
            // data3 is used as a symbol number here, so it must lie between 1 and the symbol count
            // before a word is built from it.
            if ((evt->header & kMenuFlag) && bits >= 1 && bits <= symbol::count())
                return word::push_symbol(bits);
            return none::push();
        case EVT_SCROLL: return integer::push(int32_t(bits >> 4));
        case EVT_WHEEL: {
            double delta = 0.0;
            // The delta is set back to 0 on failure, since the callback may have written to it
            // before failing.
            if (g_reader && g_reader->wheel && !g_reader->wheel(evt->data2, &delta)) delta = 0.0;
            return float_::push(delta);
        }
        case EVT_IME: {
            Cell* out = none::push();
            // The none pushed first gives the reader a stack slot to write into. Without a reader,
            // or when it fails, that slot becomes an empty string.
            if (!g_reader || !g_reader->ime || !g_reader->ime(bits, out)) string::make_at(out, 0, 1);
            return out;
        }
        case EVT_ZOOM: return none::push();
        // The low 16 bits are a signed number: 0xFFFF reads as -1 and 0x7FFF as 32767.
        default: return integer::push(int32_t(int16_t(bits & 0xFFFF)));
    }
}

Cell* push_offset(const Cell* evt) {
    if (made(evt)) {
        const Cell* p = made_field(evt, 3);
        if (p) return word::push(p);
        return cell::make(stack::push_slot(), TYPE_PAIR, 0, 0, 0);
    }
    uint32_t code = evt->data1;
    Cell* out = none::push();
    // The range test relies on the codes from EVT_DOWN to EVT_OVER being contiguous; a new code
    // placed between them would gain an offset.
    bool known = (code >= EVT_DOWN && code <= EVT_OVER) || code == EVT_MOVE || code == EVT_MOVING ||
                 code == EVT_RESIZE || code == EVT_RESIZING;
    if (!known) return out;
    if (!g_reader || !g_reader->offset || !g_reader->offset(evt->data2, code, out)) {
        // When the reader gives no offset, codes up to EVT_OVER answer the point 0,0. The move and
        // resize codes keep what the slot holds, which is none unless the reader wrote to it.
        if (code <= EVT_OVER) point2d::make_at(out, 0.0f, 0.0f);
    }
    return out;
}

// Pushes the field's value; the caller pops it.
Cell* push_field(const Cell* evt, int n) {
    uint32_t bits = evt->data3;
    bool menu = (evt->header & kMenuFlag) != 0;
    // Every flag test on a menu event is false, because its data3 is a symbol number whose bits
    // would match by chance.
    auto test = [&](uint32_t bit) { return logic::push(!menu && (bits & bit) != 0); };
    switch (n) {
        case F_TYPE: {
            const char* name = name_of(evt->data1);
            return name ? push_word(name) : none::push();
        }
        case F_FACE: case F_WINDOW: {
            if (made(evt)) {
                // Field numbers 2 and 3 become positions 1 and 2 of the kept field block.
                const Cell* p = made_field(evt, uint32_t(n - 1));
                return p ? word::push(p) : none::push();
            }
            Cell* out = none::push();
            // Only `face` is asked of the reader; a native event's `window` stays none. A failed
            // call resets the slot, in case it was partly written.
            if (n == F_FACE && g_reader && g_reader->face && !g_reader->face(evt->data2, out)) cell::make(out, TYPE_NONE);
            return out;
        }
        case F_OFFSET: return push_offset(evt);
        case F_KEY: return push_key(evt);
        case F_PICKED: return push_picked(evt);
        case F_FLAGS: return push_flags(evt);
        case F_AWAY_Q: return test(FLAG_AWAY);
        case F_DOWN_Q: return test(FLAG_DOWN);
        case F_MID_DOWN_Q: return test(FLAG_MID_DOWN);
        case F_ALT_DOWN_Q: return test(FLAG_ALT_DOWN);
        case F_AUX_DOWN_Q: return test(FLAG_AUX_DOWN);
        case F_CTRL_Q: return test(FLAG_CONTROL);
        case F_SHIFT_Q: return test(FLAG_SHIFT);
        default:
            // Only F_ORIENTATION reaches this case from the callers here, and only a native scroll
            // event has a value for it.
            if (!made(evt) && evt->data1 == EVT_SCROLL) return push_word((bits & 8) ? "horizontal" : "vertical");
            return none::push();
    }
}

// ---- Actions ----------------------------------------------------------------

// Kept spec values wait on the argument stack, where the collector sees
// them, until the field block exists.
Cell* make(Cell* proto, Cell* spec, int) {
    // The result is a valid empty event from the start, so a spec that is not a block simply
    // returns an event with no type, fields or bits.
    cell::make(proto, TYPE_EVENT | kMadeFlag, 0, 0, 0);
    if (cell::type(spec) != TYPE_BLOCK) return proto;
    for (int i = 0; i < 4; i++) none::push();
    // The top is the last pushed cell, so the four slots start three below it. Their order is
    // face, window, offset, picked, the order made_field numbers from 1.
    Cell* kept = stack::top() - 3;
    cell::make(&kept[2], TYPE_PAIR, 0, 0, 0);
    cell::make(&kept[3], TYPE_INTEGER, 0, 0);
    bool any = false;
    uint32_t code = 0, bits = 0;
    int32_t count = block::cell_count(spec);
    // Stopping one short of the end drops a set-word that has no value after it. Items that are
    // not set-words are skipped one at a time.
    for (int32_t i = 0; i + 1 < count; i++) {
        const Cell* item = block::cell_at(spec, spec->data1 + uint32_t(i));
        if (cell::type(item) != TYPE_SET_WORD) continue;
        Cell value = *block::cell_at(spec, spec->data1 + uint32_t(i + 1));
        // Steps over the value, so a set-word standing as a value is not taken as the next field
        // name.
        i++;
        uint32_t vt = cell::type(&value);
        // A bound word is replaced by its value when value_at finds one; otherwise it stays a
        // word, which is what `type` accepts.
        if ((vt == TYPE_WORD || vt == TYPE_GET_WORD) && value.data1 && value.data3 != word::kUnresolved) {
            if (const Cell* v = context::value_at(value.data1, value.data3)) value = *v;
            vt = cell::type(&value);
        }
        switch (field_word::index_of(item, kFieldNames)) {
            case F_TYPE:
                // A value of the wrong datatype is ignored, here as for the other fields, but a
                // word that names no event type raises an error.
                if (vt == TYPE_WORD || vt == TYPE_LIT_WORD) code = code_or_fire(&value);
                break;
            case F_KEY:
                // A character beyond 16 bits would read back as another one.
                if (vt == TYPE_CHAR && value.data2 <= 0xFFFF) bits |= value.data2;
                break;
            case F_FLAGS:
                if (vt == TYPE_BLOCK) {
                    int32_t n = block::cell_count(&value);
                    // data1 is the block's current position, so items before it are not read.
                    for (int32_t k = 0; k < n; k++) bits |= flag_bit(block::cell_at(&value, value.data1 + uint32_t(k)));
                }
                break;
            case F_FACE: case F_WINDOW:
                if (vt == TYPE_OBJECT) {
                    // `face` lands in slot 0 and `window` in slot 1; a repeated field overwrites
                    // the earlier value.
                    kept[field_word::index_of(item, kFieldNames) - F_FACE] = value;
                    any = true;
                }
                break;
            case F_OFFSET:
                if (vt == TYPE_PAIR || vt == TYPE_POINT2D) {
                    kept[2] = value;
                    any = true;
                }
                break;
            case F_PICKED:
                if (vt == TYPE_INTEGER) {
                    kept[3] = value;
                    any = true;
                }
                break;
            default: break;
        }
    }
    uint32_t node = 0;
    // Without a kept field no block is made and the node stays 0. made_field then answers null and
    // the readers supply the defaults, such as 0 for `picked`.
    if (any) {
        Cell* blk = block::push_new(4);
        for (int k = 0; k < 4; k++) block::append_copy(blk, &kept[k]);
        // The node must be read before the pop, since blk itself is the stack slot being released.
        // Nothing is allocated between here and storing the node in proto.
        node = blk->data2;
        stack::pop(1);
    }
    stack::pop(4);
    return cell::make(proto, TYPE_EVENT | kMadeFlag, code, node, bits);
}

int form(Cell*, Cell* out, Cell*, int part) {
    string::append_c_text(out, "event");
    // Returns the room left after the five characters, which are written even when they don't fit:
    // 20 gives 15 and 3 gives -2.
    return part - 5;
}

int mold(Cell* value, Cell* out, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, out, part_arg, part);
}

// Any two events are equal; none orders.
int compare(Cell*, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_EVENT) return kNotComparable;
    switch (op) {
        case COMP_LESSER: case COMP_LESSER_EQUAL: case COMP_GREATER: case COMP_GREATER_EQUAL:
            return kNotComparable;
        default:
            return 0;
    }
}

Cell* pick(Cell* value, int index, Cell* index_cell) {
    int n;
    if (index_cell && field_word::is_word(index_cell)) {
        n = field_word::index_of(index_cell, kFieldNames);
        if (!n) error::fire(err::script::cannot_use, index_cell, value);
    } else {
        Cell number;
        // Wraps a plain index in a local cell, so both ways of calling share the check and the
        // error has a value to show.
        if (!index_cell) index_cell = cell::make(&number, TYPE_INTEGER, 0, uint32_t(index));
        // A cell that is neither a word nor an integer becomes 0 and so fails the range check
        // below.
        n = cell::type(index_cell) == TYPE_INTEGER ? int32_t(index_cell->data2) : 0;
        if (n < 1 || n > F_COUNT) error::fire(err::script::out_of_range, index_cell);
    }
    return push_field(value, n);
}

// A null value means a read, otherwise a set. Only `type` can be set, and the event cell is
// changed in place.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int, bool, bool, bool, bool) {
    const Cell* where = path ? path : none::value();
    int n = field_word::index_of(element, kFieldNames);
    if (!value) {
        if (!n) error::fire(err::script::invalid_path, where, element);
        Cell* reached = push_field(parent, n);
        // The returned pointer is to the slot just popped, so the caller must use the value before
        // the next push overwrites it.
        stack::pop(1);
        return reached;
    }
    if (n != F_TYPE) error::fire(err::script::bad_path_set, where, element);
    if (cell::type(value) != TYPE_WORD) error::fire(err::script::bad_path_set, where, value);
    // Only the code changes; data2 and data3 stay, and are from now on read by the rules of the
    // new type. An unknown word raises before the assignment.
    parent->data1 = code_or_fire(value);
    return value;
}

}  // namespace

uint32_t code_of(const Cell* word) {
    if (!field_word::is_word(word)) return 0;
    uint32_t want = symbol::canonical(word->data2);
    // Starts at 1 because entry 0 is null. The position in the table is the code, so the names
    // must keep the order of the EVT_ constants.
    for (uint32_t c = 1; c < EVT_CODE_LIMIT; c++)
        if (symbol::canonical(sym(kTypeNames[c])) == want) return c;
    return 0;
}

const char* name_of(uint32_t code) { return code >= 1 && code < EVT_CODE_LIMIT ? kTypeNames[code] : nullptr; }

// Fields 1 to 4 are face, window, offset and picked. Null means a native event, no kept block or n
// out of range, and the caller picks the default. The made test must come before data2 is used as
// a node.
const Cell* made_field(const Cell* evt, uint32_t n) {
    if (cell::type(evt) != TYPE_EVENT || !made(evt) || !evt->data2 || n < 1 || n > 4) return nullptr;
    // A temporary block cell over the node, positioned at its head, lets the block functions read
    // it. The returned pointer is to the block's own cell, not to this local.
    Cell blk;
    cell::make(&blk, TYPE_BLOCK, 0, evt->data2, 0);
    if (uint32_t(block::cell_count(&blk)) < n) return nullptr;
    return block::cell_at(&blk, n - 1);
}

Cell* global() { return g_global; }

// Keeps the pointer and not a copy, so the reader must outlive its use here; null turns native
// reads back to their defaults.
void set_native_reader(const NativeReader* reader) { g_reader = reader; }
void set_special_key_mode(bool on) { g_special_keys = on; }
bool special_key_mode() { return g_special_keys; }

// Must run before any field is read: push_flags needs the shared block. The reader and the key
// mode are not reset here, so they carry over a restart.
void init() {
    // Every word a read answers exists from here on, so reads add none.
    for (uint32_t c = 1; c < EVT_CODE_LIMIT; c++) word::load(kTypeNames[c]);
    for (const FlagWord& f : kFlagWords) word::load(f.word);
    for (const FlagWord& f : kStateWords) word::load(f.word);
    for (const SpecialKey& s : kSpecialKeys) word::load(s.word);
    for (const auto& pair : kScrollWords) word::load(pair[0]), word::load(pair[1]);
    for (const char* w : {"wheel", "horizontal", "vertical"}) word::load(w);
    // Made afresh by every runtime start: a runtime started again in the
    // same process has a new root block, and the old cells are gone.
    g_global = cell::make(root::alloc_tail(), TYPE_EVENT, 0, 0, 0);
    // The block's cell lives in the root block and not on the argument stack, so it outlasts the
    // calls that read `flags`.
    Cell* blk = root::alloc_tail();
    block::make_at(blk, 4);
    g_flags_block = blk;
    datatype::register_type(TYPE_EVENT, 0, "event!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_PICK>(pick));
}

}  // namespace kov::event
