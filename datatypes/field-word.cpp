#include "datatypes/field-word.h"

#include "datatypes/symbol.h"

namespace kov::field_word {

bool is_word(const Cell* value) {
    switch (cell::type(value)) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
            return true;
        default:
            return false;
    }
}

// The field names are fixed words of the runtime, interned at start-up, so
// interning one answers its existing symbol and adds nothing.
int index_of(const Cell* value, const char* const* names) {
    if (!is_word(value)) return 0;
    uint32_t wanted = symbol::canonical(value->data2);
    for (int k = 0; names[k]; k++)
        if (symbol::canonical(symbol::from_c_text_any_case(names[k])) == wanted) return k + 1;
    return 0;
}

bool is(const Cell* value, const char* name) {
    const char* names[] = {name, nullptr};
    return index_of(value, names) == 1;
}

}  // namespace kov::field_word
