// Non-local exits as they cross C++ code.
//
// A language error, a `throw`, and a `break`, `continue`, `return` or `exit`
// that must pass through C++ runtime code all travel as one exception type,
// `Throw`, carrying the throw code and the values. Inside the interpreter the
// loop and function exits travel as status codes instead; they become a
// `Throw` only where runtime code calls back into language code.
//
// Cells held in a `Throw` are not seen by the collector. Collections run only
// at safepoints, and no safepoint lies between the throw and its catch, so a
// catch point that goes on running code must first store what it keeps in a
// rooted place.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/error-ids.h"

namespace kov {

enum ThrowCode : uint32_t {
    THROW_MEMORY_UNMAP = 0x7FFFFFF6,  // the OS refused an unmapping
    THROW_MEMORY_MAP   = 0x7FFFFFF7,  // the OS refused a mapping
    THROW_THROW    = 0x7FFFFFFA,
    THROW_EXIT     = 0x7FFFFFFB,
    THROW_RETURN   = 0x7FFFFFFC,
    THROW_CONTINUE = 0x7FFFFFFD,
    THROW_BREAK    = 0x7FFFFFFE,
    THROW_ERROR    = 0x7FFFFFFF,
};

struct Throw {
    uint32_t code;       // one of ThrowCode
    Cell value;          // the error! value, the thrown value or the returned value
    Cell name;           // the name of a named throw, else none
    ErrorId error;       // for THROW_ERROR: the catalog entry
    Cell args[3];        // for THROW_ERROR: the arguments given, unwritten when absent
    uint8_t arg_count;   // how many of args were given
};

}  // namespace kov
