/*
 * Holds two tables indexed by type id: the action functions of a type, and its name, parent and
 * name word. register_type flattens inheritance into the action table by copying the parent's
 * slots, so an action is found with one index and no walk up the parents, but a parent must be
 * registered before its children. Name words come later: build_words makes them for the types
 * registered so far, and from then on register_type makes its own. reset empties both tables for a
 * new round of registrations.
 */
#include "datatypes/datatype.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "datatypes/error.h"
#include "datatypes/string.h"
#include "boot/startup.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/root.h"
#include "runtime/words.h"

namespace kov {

// Indexed by action number, so the order must match the Action values; null marks a number with no
// word to show.
const char* const kActionNames[kActionCount + 1] = {
    nullptr, "make", "random", "reflect", "to", "form", "mold", nullptr, nullptr, "compare",
    "absolute", "add", "divide", "multiply", "negate", "power", "remainder", "round", "subtract",
    "even?", "odd?", "and~", "complement", "or~", "xor~", "append", "at", "back", "change",
    "clear", "copy", "find", "head", "head?", "index?", "insert", "length?", "move", "next",
    "pick", "poke", "put", "remove", "reverse", "select", "sort", "skip", "swap", "tail",
    "tail?", "take", "trim", "create", "close", "delete", "modify", "open", "open?", "query",
    "read", "rename", "update", "write",
};

ActionRow ActionRow::inheriting() {
    ActionRow row;
    // Starts at 1 and ends at kActionCount, so the two end slots stay as ActionRow() left them;
    // check_action_count rejects a row that has either one set.
    for (uint32_t a = 1; a <= kActionCount; a++) row.state_[a] = kInherit;
    return row;
}

ActionRow ActionRow::empty() { return ActionRow(); }

namespace datatype {

namespace detail {
ActionRow::Erased g_table[TYPE_ID_LIMIT * kRowSize];
}

namespace {

struct NameRow {
    const char* name;
    int length;  // without the "!"
    // 0 when the type has no parent.
    uint32_t parent;
    // Null until build_words runs, for a type registered before it.
    const Cell* word;  // root cell of the global word of the name
};

NameRow g_names[TYPE_ID_LIMIT];
// The highest id registered, not a count: ids below it may be unused, and their name is null.
uint32_t g_highest = 0;
bool g_words_made = false;  // words exist: a registration makes its name word

const Cell* root_word(const char* name) {
    Cell* w = word::load(name);
    return startup::flag() ? w : root::append(w);
}

}  // namespace

namespace {

// A typed row always carries the 62 actions; a slot written outside them
// (0 or 63) would make a list of another length. That is a build fault, so
// start-up reports it and stops.
void check_action_count(uint32_t type, const ActionRow& row) {
    // The 62 real slots are taken as present, so one stray end slot reports 63 and both report 64.
    uint32_t found = kActionCount;
    for (uint32_t a : {0u, kRowSize - 1})
        if (row.state(a) != ActionRow::kEmpty) found++;
    if (found == kActionCount) return;
    std::string report = "*** Datatype Error: invalid actions count for type: " + std::to_string(type) +
                         "\n*** Found: " + std::to_string(found) +
                         "\n*** Expected: " + std::to_string(kActionCount) + "\n";
    hooks::output_text(report.c_str());
    std::exit(1);
}

}  // namespace

void register_type(uint32_t type, uint32_t parent, const char* name, const ActionRow& row) {
    if (type >= TYPE_ID_LIMIT) error::fire(err::internal::limit_hit);
    check_action_count(type, row);
    if (type > g_highest) g_highest = type;
    // "datatype!" has 9 characters, so its stored length is 8.
    g_names[type] = {name, int(std::strlen(name)) - 1, parent, g_words_made ? root_word(name) : nullptr};
    ActionRow::Erased* slots = &detail::g_table[type * kRowSize];
    for (uint32_t a = 1; a <= kActionCount; a++) {
        switch (row.state(a)) {
            case ActionRow::kFunction: slots[a] = row.slot(a); break;
            // Copies what the parent's slot holds now: a parent registered or changed later does
            // not reach this type. Without a parent the slot is null.
            case ActionRow::kInherit: slots[a] = parent ? detail::g_table[parent * kRowSize + a] : nullptr; break;
            case ActionRow::kEmpty: slots[a] = nullptr; break;
        }
    }
}

void reset() {
    std::memset(detail::g_table, 0, sizeof detail::g_table);
    std::memset(g_names, 0, sizeof g_names);
    g_highest = 0;
    g_words_made = false;
}

uint32_t highest() { return g_highest; }
// An id in range but never registered reads a zeroed row, so it answers the same null or 0 as an
// id out of range.
const char* name(uint32_t type) { return type < TYPE_ID_LIMIT ? g_names[type].name : nullptr; }
int name_length(uint32_t type) { return type < TYPE_ID_LIMIT ? g_names[type].length : 0; }
uint32_t parent(uint32_t type) { return type < TYPE_ID_LIMIT ? g_names[type].parent : 0; }
const Cell* name_word(uint32_t type) { return type < TYPE_ID_LIMIT ? g_names[type].word : nullptr; }

Cell* make_at(Cell* c, uint32_t type) { return cell::make(c, TYPE_DATATYPE, type); }
Cell* push(uint32_t type) { return make_at(stack::push_slot(), type); }
Cell* make_in(const Cell* block_value, uint32_t type) { return make_at(block::alloc_tail(block_value), type); }

namespace {

// Writes the name without its "!" and answers part less the characters written: for datatype!, 20
// becomes 12.
int form(Cell* value, Cell* buffer, Cell*, int part) {
    uint32_t type = value->data1;
    string::append_c_bytes(buffer, name(type), size_t(name_length(type)));
    return part - name_length(type);
}

int mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int part, int) {
    uint32_t type = value->data1;
    if (all) string::append_c_text(buffer, "#(");
    string::append_c_text(buffer, name(type));
    if (all) string::append_c_text(buffer, ")");
    // The stored length leaves out the "!", hence the 1; "#(" and ")" are the 3. For datatype!
    // with all set, a part of 20 becomes 8.
    return part - (name_length(type) + 1) - (all ? 3 : 0);
}

// Datatypes have no order, so 0 means the same type id and 1 anything else, for COMP_NOT_EQUAL
// too; sorting and ordering operations get kNotComparable.
int compare(Cell* value1, Cell* value2, int op) {
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SAME: case COMP_FIND:
            return cell::type(value2) == TYPE_DATATYPE && value2->data1 == value1->data1 ? 0 : 1;
        default: return kNotComparable;
    }
}

}  // namespace

void init() {
    register_type(TYPE_DATATYPE, 0, "datatype!",
                  ActionRow::empty().set<ACT_FORM>(form).set<ACT_MOLD>(mold).set<ACT_COMPARE>(compare));
}

}  // namespace datatype

namespace types {

void build_words() {
    for (uint32_t type = 1; type <= datatype::highest(); type++) {
        // Skips unused ids, which have no name to load.
        if (datatype::name(type)) datatype::g_names[type].word = datatype::root_word(datatype::name(type));
    }
    datatype::g_words_made = true;
}

}  // namespace types

namespace actions {

void raise_unsupported(uint32_t type, Action action, int argument_index) {
    // Named as the language shows it: the innermost call and the word of the
    // argument. Outside any call the action's own word stands in.
    Cell call = stack::get_call();
    // Works on a copy of the call cell, so putting the action's word in its place leaves the stack
    // as it was.
    if (cell::type(&call) != TYPE_WORD || call.data2 == words::cells.not_found->data2) {
        call = word::named(action <= kActionCount ? kActionNames[action] : nullptr);
    }
    Cell datatype, argument = error::argument_word(argument_index);
    datatype::make_at(&datatype, type);
    error::fire(err::script::expect_arg, &call, &datatype, &argument);
}

}  // namespace actions

}  // namespace kov
