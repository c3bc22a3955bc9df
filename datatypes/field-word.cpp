#include "datatypes/field-word.h"

#include <cstring>

#include "datatypes/string.h"

namespace kov::field_word {

bool is_word(const Cell* value) {
    switch (cell::type(value)) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
            return true;
        default:
            return false;
    }
}

int index_of(const Cell* value, const char* const* names) {
    if (!is_word(value)) return 0;
    Cell spelling;
    string::hooks().spelling(value, &spelling);
    uint32_t n = string::count_to_tail(&spelling);
    SeriesBuffer* b = string::buffer(&spelling);
    const uint8_t* p = string::head_unit(&spelling);
    uint32_t unit = b->unit();
    for (int k = 0; names[k]; k++) {
        const char* name = names[k];
        if (std::strlen(name) != n) continue;
        bool equal = true;
        for (uint32_t i = 0; i < n && equal; i++) {
            uint32_t c = string::read_code_point(p + size_t(i) * unit, unit);
            uint32_t lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
            uint32_t want = uint8_t(name[i]);
            if (want >= 'A' && want <= 'Z') want += 32;
            equal = lower == want;
        }
        if (equal) return k + 1;
    }
    return 0;
}

bool is(const Cell* value, const char* name) {
    const char* names[] = {name, nullptr};
    return index_of(value, names) == 1;
}

}  // namespace kov::field_word
