/*
 * Tests the stack for a catch named `console` and raises the throw meant for it.
 */
#include "evaluator/console-halt.h"

#include "datatypes/word.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kov::console_halt {

bool lands() {
    Cell name = word::named("console");
    return stack::catches_by_name(&name);
}

void throw_halt() {
    Cell value = word::named("halt-request");
    Cell name = word::named("console");
    Cell halt = word::named("halt");
    stack::mark_native(word::symbol_of(&halt));
    // throw_value is passed only the kind of throw; the value and then the name go on the stack
    // before it.
    stack::push(&value);
    stack::push(&name);
    stack::throw_value(THROW_THROW);
}

}  // namespace kov::console_halt
