// error!: a language error as a value, and the error catalog at run time.
//
// An error is an object (type 34, class id 1, no handlers record) whose
// context is a copy of the error prototype, with ten fields by position:
// code, type, id, arg1, arg2, arg3, near, where, stack, files. Its code is
// the category index x 100 + the id's position; type and id are words of
// the catalog's category and id.
//
// The catalog object (ten category objects, each with `code`, `type` and
// one field per id holding its message) and the prototype are built at
// start-up from runtime/error-catalog.h and anchored in the root block;
// the system object later takes these same objects.
//
// Making an error copies the prototype shallowly and never forms text: the
// text is made only when the error is printed. Forming never fails and
// never changes the error: an unknown category, id or message is shown as
// an internal invalid-error from a temporary view.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/cell.h"
#include "runtime/error-ids.h"
#include "runtime/throw.h"

namespace kov::error {

enum Field : uint32_t {
    FIELD_CODE = 0, FIELD_TYPE, FIELD_ID, FIELD_ARG1, FIELD_ARG2, FIELD_ARG3,
    FIELD_NEAR, FIELD_WHERE, FIELD_STACK, FIELD_FILES,
};
constexpr uint32_t kFieldCount = 10;

// Start-up: the catalog, the prototype and the state they read. Needs the
// lexer (messages are loaded from their source text).
void build_catalog();
const Cell* catalog();
const Cell* prototype();

// The settings errors read from the system state until the system object
// takes them over: `stack-trace` (1) and `source-files` (an empty block).
Cell* stack_trace_setting();
Cell* source_files();

// The error of the catalog entry with up to three arguments (null leaves
// the field none!), built into `out`.
Cell* create_at(Cell* out, ErrorId id, const Cell* arg1, const Cell* arg2, const Cell* arg3);

Cell* field(const Cell* err, Field f);
uint32_t type_symbol(const Cell* err);
uint32_t id_symbol(const Cell* err);
constexpr uint32_t stack_field() { return FIELD_STACK; }
void set_where(const Cell* err, const Cell* value);
// The word of argument n of the innermost call's function, or `<anon>`.
Cell argument_word(int n);
void fill_call_trace(const Cell* err);

// The formed text of an error, as the console shows it.
std::string text(const Cell* err);

// Forms the error of the entry and hands it to the value-print hooks as
// `print` does, ending its line, without raising it.
void print(ErrorId id, const Cell* arg1, const Cell* arg2, const Cell* arg3);
// The same for an error value.
void print_value(const Cell* err);

// As error::fire, the error's `where` given: what raised it where no call
// frame names it (a dialect's command).
[[noreturn]] void fire_where(const Cell* where, ErrorId id, const Cell* arg1 = nullptr, const Cell* arg2 = nullptr,
                             const Cell* arg3 = nullptr);

// Script `bad-make-arg` with the datatype and the spec.
[[noreturn]] void bad_make_arg(uint32_t type, const Cell* spec);

// Actions.
Cell* make(Cell* proto, Cell* spec, int type);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int form_message(const Cell* message, Cell* buffer, const Cell* err, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify);
int compare(Cell* value1, Cell* value2, int op);

void init();

}  // namespace kov::error
