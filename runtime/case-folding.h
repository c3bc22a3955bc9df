// Case folding of code points.
//
// Two tables map code points to their upper-case and lower-case forms; a
// code point without a mapping maps to itself. Text comparison folds toward
// upper case, one code point at a time, whatever the unit width.
#pragma once

#include <cstdint>

namespace kov::casefold {

void init();

// The upper-case (upper = true) or lower-case mapping of a code point, or
// the code point itself when it has none (negative values included).
int32_t fold_char(int32_t cp, bool upper);

inline int32_t upper(int32_t cp) { return fold_char(cp, true); }
inline int32_t lower(int32_t cp) { return fold_char(cp, false); }

}  // namespace kov::casefold
