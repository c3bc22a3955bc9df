// A stand-in that folds ASCII letters only, until the full tables land.
#include "runtime/case-folding.h"

namespace kov::casefold {

void init() {}

int32_t fold_char(int32_t cp, bool upper) {
    if (upper) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
}

}  // namespace kov::casefold
