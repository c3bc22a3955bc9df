// The datatype registry and the action table.
//
// Behaviour per type is chosen by table look-up, never by class hierarchy.
// Each datatype registers, once at start-up, a row of 62 action functions
// into one flat table, together with its name. A type that names a parent
// inherits the parent's slot for each action it leaves to it, copied at
// registration: a parent registers before its children, and a later change
// to the parent's row never reaches a child. An empty slot means the type
// does not support the action.
//
// Each action slot has its own C++ signature, given by `ActionSig<A>`; a row
// entry with the wrong signature does not compile. Two kinds of entries
// exist. Argument-stack entries (`absolute`, `add`, ... `tail?`) take no
// arguments: they read the current call's arguments from the argument stack
// and leave the result in its result slot. Typed entries take their
// arguments in the order listed below. A refinement that takes a value
// arrives as a pointer to its argument cell, or null when unused; a flag
// refinement arrives as a bool; a count as an int with its own "unused"
// value.
//
// Dispatch is one index computation, (type << 6) | action, and one load.
//
// The architecture chapter: docs/architecture/datatypes.md
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov {

enum Action : uint32_t {
    ACT_MAKE = 1, ACT_RANDOM, ACT_REFLECT, ACT_TO, ACT_FORM, ACT_MOLD, ACT_EVAL_PATH,
    ACT_SET_PATH, ACT_COMPARE, ACT_ABSOLUTE, ACT_ADD, ACT_DIVIDE, ACT_MULTIPLY, ACT_NEGATE,
    ACT_POWER, ACT_REMAINDER, ACT_ROUND, ACT_SUBTRACT, ACT_EVEN_Q, ACT_ODD_Q, ACT_AND,
    ACT_COMPLEMENT, ACT_OR, ACT_XOR, ACT_APPEND, ACT_AT, ACT_BACK, ACT_CHANGE, ACT_CLEAR,
    ACT_COPY, ACT_FIND, ACT_HEAD, ACT_HEAD_Q, ACT_INDEX_Q, ACT_INSERT, ACT_LENGTH_Q,
    ACT_MOVE, ACT_NEXT, ACT_PICK, ACT_POKE, ACT_PUT, ACT_REMOVE, ACT_REVERSE, ACT_SELECT,
    ACT_SORT, ACT_SKIP, ACT_SWAP, ACT_TAIL, ACT_TAIL_Q, ACT_TAKE, ACT_TRIM, ACT_CREATE,
    ACT_CLOSE, ACT_DELETE, ACT_MODIFY, ACT_OPEN, ACT_OPEN_Q, ACT_QUERY, ACT_READ, ACT_RENAME,
    ACT_UPDATE, ACT_WRITE,
};
constexpr uint32_t kActionCount = 62;
constexpr uint32_t kRowSize = 64;  // slots per type row; 0 and 63 unused

// The action words, by action number (index 0 unused; eval-path and
// set-path have no word).
extern const char* const kActionNames[kActionCount + 1];

// Comparison codes.
enum CompareOp : int {
    COMP_EQUAL = 0,
    COMP_NOT_EQUAL = 1,
    COMP_STRICT_EQUAL = 2,
    COMP_LESSER = 3,
    COMP_LESSER_EQUAL = 4,
    COMP_GREATER = 5,
    COMP_GREATER_EQUAL = 6,
    COMP_SORT = 7,
    COMP_CASE_SORT = 8,
    COMP_SAME = 9,
    COMP_STRICT_WORD = 10,  // parse: word and lit-word of one spelling equal, case-sensitive
    COMP_EQUAL_WORD = 11,   // parse: the same, folding case
    COMP_FIND = 12,         // default of find, select and key look-ups
};
constexpr int kNotComparable = -2;

// Budgets of form and mold: the characters still allowed.
constexpr int kNoLimit = 0x7FFFFFFF;

// ---- Slot signatures ---------------------------------------------------

using StackEntry = void (*)();

template <Action A> struct ActionSig { using type = StackEntry; };  // argument-stack entries

// make, to: (type or prototype, spec, target type id) -> the new value
template <> struct ActionSig<ACT_MAKE> { using type = Cell* (*)(Cell* proto, Cell* spec, int type); };
template <> struct ActionSig<ACT_TO> { using type = Cell* (*)(Cell* proto, Cell* spec, int type); };
// random: the value is replaced in its own cell
template <> struct ActionSig<ACT_RANDOM> { using type = void (*)(Cell* value, bool seed, bool secure, bool only); };
// reflect: the answer goes to the result slot
template <> struct ActionSig<ACT_REFLECT> { using type = void (*)(Cell* value, int field_symbol); };
// form: appends to the buffer (a string!); answers the budget left
template <> struct ActionSig<ACT_FORM> { using type = int (*)(Cell* value, Cell* buffer, Cell* part_arg, int part); };
template <> struct ActionSig<ACT_MOLD> {
    using type = int (*)(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
};
// eval-path: (parent, element, new value or null, path, holder, parent's word in the holder,
// element index, case?, get?, last?, notify?) -> the value reached. A null value is a read;
// get? says only that the path is a get-path, never the direction. get? with a value is a
// write-back: the value is the part this element read, changed by a deeper set of the same
// set-path (`d/date/year: 2005`), for types whose part holds less than the whole.
template <> struct ActionSig<ACT_EVAL_PATH> {
    using type = Cell* (*)(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word,
                           int index, bool case_, bool get, bool last, bool notify);
};
template <> struct ActionSig<ACT_COMPARE> { using type = int (*)(Cell* value1, Cell* value2, int op); };
template <> struct ActionSig<ACT_NEGATE> { using type = void (*)(Cell* value); };
template <> struct ActionSig<ACT_ROUND> {
    using type = void (*)(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor,
                          bool ceiling, bool half_ceiling);
};
template <> struct ActionSig<ACT_EVEN_Q> { using type = bool (*)(Cell* value); };
template <> struct ActionSig<ACT_ODD_Q> { using type = bool (*)(Cell* value); };
template <> struct ActionSig<ACT_COMPLEMENT> { using type = Cell* (*)(Cell* value); };
// append and insert share one function; part -1 = no /part, dup 1 = no /dup
template <> struct ActionSig<ACT_APPEND> {
    using type = void (*)(Cell* series, Cell* value, int part, bool only, int dup, bool append);
};
template <> struct ActionSig<ACT_INSERT> { using type = ActionSig<ACT_APPEND>::type; };
template <> struct ActionSig<ACT_CHANGE> { using type = void (*)(Cell* series, Cell* value, int part, bool only, int dup); };
template <> struct ActionSig<ACT_CLEAR> { using type = void (*)(Cell* series); };
template <> struct ActionSig<ACT_COPY> {
    using type = Cell* (*)(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
};
template <> struct ActionSig<ACT_FIND> {
    using type = Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any,
                           Cell* with, Cell* skip, bool last, bool reverse, bool tail, bool match);
};
// length?: the count, or -1 for none
template <> struct ActionSig<ACT_LENGTH_Q> { using type = int (*)(Cell* series); };
template <> struct ActionSig<ACT_MOVE> { using type = Cell* (*)(Cell* origin, Cell* target, Cell* part); };
template <> struct ActionSig<ACT_PICK> { using type = Cell* (*)(Cell* series, int index, Cell* index_cell); };
template <> struct ActionSig<ACT_POKE> { using type = void (*)(Cell* series, int index, Cell* value, Cell* index_cell); };
template <> struct ActionSig<ACT_PUT> { using type = Cell* (*)(Cell* series, Cell* key, Cell* value, bool case_); };
template <> struct ActionSig<ACT_REMOVE> { using type = void (*)(Cell* series, Cell* part, Cell* key); };
template <> struct ActionSig<ACT_REVERSE> { using type = void (*)(Cell* series, Cell* part, Cell* skip); };
template <> struct ActionSig<ACT_SELECT> {
    using type = Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any,
                           Cell* with, Cell* skip, bool last, bool reverse);
};
template <> struct ActionSig<ACT_SORT> {
    using type = Cell* (*)(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all,
                           bool reverse, bool stable);
};
template <> struct ActionSig<ACT_SWAP> { using type = void (*)(Cell* series1, Cell* series2); };
template <> struct ActionSig<ACT_TAKE> { using type = Cell* (*)(Cell* series, Cell* part, bool deep, bool last); };
template <> struct ActionSig<ACT_TRIM> {
    using type = void (*)(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with);
};
template <> struct ActionSig<ACT_CREATE> { using type = Cell* (*)(Cell* port); };
template <> struct ActionSig<ACT_CLOSE> { using type = Cell* (*)(Cell* port); };
template <> struct ActionSig<ACT_DELETE> { using type = Cell* (*)(Cell* port); };
template <> struct ActionSig<ACT_OPEN_Q> { using type = Cell* (*)(Cell* port); };
template <> struct ActionSig<ACT_QUERY> { using type = Cell* (*)(Cell* port); };
template <> struct ActionSig<ACT_UPDATE> { using type = Cell* (*)(Cell* port); };
template <> struct ActionSig<ACT_MODIFY> { using type = void (*)(Cell* target, Cell* field, Cell* value, bool case_); };
template <> struct ActionSig<ACT_OPEN> {
    using type = Cell* (*)(Cell* port, bool new_, bool read, bool write, bool seek, Cell* allow);
};
template <> struct ActionSig<ACT_READ> {
    using type = Cell* (*)(Cell* source, Cell* part, Cell* seek, bool binary, bool lines, bool info, Cell* as);
};
template <> struct ActionSig<ACT_RENAME> { using type = Cell* (*)(Cell* from, Cell* to); };
template <> struct ActionSig<ACT_WRITE> {
    using type = Cell* (*)(Cell* destination, Cell* data, bool binary, bool lines, bool info, bool append,
                           Cell* part, Cell* seek, Cell* allow, Cell* as);
};

// ---- Rows --------------------------------------------------------------

// One registration row: per action a function, unsupported (empty) or
// inherited from the parent.
class ActionRow {
public:
    using Erased = void (*)();

    // A row whose every slot inherits from the parent (empty without one).
    static ActionRow inheriting();
    // A row whose every slot is unsupported.
    static ActionRow empty();

    template <Action A>
    ActionRow& set(typename ActionSig<A>::type fn) {
        slots_[A] = reinterpret_cast<Erased>(fn);
        state_[A] = kFunction;
        return *this;
    }
    ActionRow& inherit(Action a) {
        slots_[a] = nullptr;
        state_[a] = kInherit;
        return *this;
    }
    ActionRow& unsupported(Action a) {
        slots_[a] = nullptr;
        state_[a] = kEmpty;
        return *this;
    }

    enum State : uint8_t { kEmpty, kInherit, kFunction };
    State state(uint32_t action) const { return State(state_[action]); }
    Erased slot(uint32_t action) const { return slots_[action]; }

private:
    Erased slots_[kRowSize] = {};
    uint8_t state_[kRowSize] = {};
};

namespace datatype {

// Registers one type: fills its name row and copies its action row into the
// table, resolving inherited slots from the parent's current row.
void register_type(uint32_t type, uint32_t parent, const char* name, const ActionRow& row);

// Registers the 53 types of start-up, in their fixed order.
void register_all();

// Clears the tables (for a fresh runtime).
void reset();

uint32_t highest();
const char* name(uint32_t type);       // "integer!"; null for an unregistered id
int name_length(uint32_t type);        // without the "!"
uint32_t parent(uint32_t type);
// The global word of the type's name ("integer!"), a root cell; null before
// `types::build_words` made the words.
const Cell* name_word(uint32_t type);

// Pushes a datatype! naming the type; answers the pushed cell.
Cell* push(uint32_t type);
Cell* make_in(const Cell* block_value, uint32_t type);
Cell* make_at(Cell* c, uint32_t type);
// The type id a datatype! value names (its word 1).
inline uint32_t id_of(const Cell* datatype) { return datatype->data1; }

// Registers datatype! itself.
void init();

namespace detail {
extern ActionRow::Erased g_table[TYPE_ID_LIMIT * kRowSize];
}

inline ActionRow::Erased slot(uint32_t type, uint32_t action) {
    return detail::g_table[(type & 0xFF) * kRowSize + action];
}

}  // namespace datatype

namespace types {

// Makes the name word of every registered type; a type registered later
// gets its word at registration.
void build_words();

}  // namespace types

namespace actions {

// Script `expect-arg` for a value of the type as the argument n (0 the
// first) of the innermost call, or of the action outside any call.
[[noreturn]] void raise_unsupported(uint32_t type, Action action, int argument = 0);

// The function of an action for a type. An empty slot raises script
// `expect-arg` (the action's word, the value's datatype, the argument word).
template <Action A>
typename ActionSig<A>::type get(uint32_t type) {
    ActionRow::Erased fn = datatype::slot(type, A);
    if (!fn) raise_unsupported(type, A);
    return reinterpret_cast<typename ActionSig<A>::type>(fn);
}

template <Action A>
typename ActionSig<A>::type get_for(const Cell* value) {
    return get<A>(cell::type(value));
}

}  // namespace actions

}  // namespace kov
