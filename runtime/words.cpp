/*
 * Expands the header's word lists into assignments, so an entry added to a list gets both its
 * field and its value without a change here.
 */
#include "runtime/words.h"

#include <cstring>

#include "datatypes/issue.h"
#include "datatypes/refinement.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"

namespace kov::words {

Symbols sym;
WordCells cells;
Refinements refinements;
Cell* issue_ooo = nullptr;

void build() {
// The address test holds in one expansion only, system_global, so "stack" is interned straight
// after "system-global" and its id is not kept.
#define KOV_INTERN(name, text)                                                   \
    sym.name = symbol::from_c_text(text);                                        \
    if (&sym.name == &sym.system_global) symbol::from_c_text("stack");
    // Must come before the symbol words, which read their ids from sym.
    KOV_FIXED_SYMBOLS(KOV_INTERN)
#undef KOV_INTERN
#define KOV_FROM_SYMBOL(name) cells.name = word::load_symbol(sym.name);
    KOV_SYMBOL_WORDS(KOV_FROM_SYMBOL)
#undef KOV_FROM_SYMBOL
#define KOV_FROM_TEXT(name, text) cells.name = word::load(text);
    KOV_TEXT_WORDS(KOV_FROM_TEXT)
#undef KOV_FROM_TEXT
}

void build_refinements() {
#define KOV_REFINEMENT(name, text) refinements.name = refinement::load(text);
    KOV_FIXED_REFINEMENTS(KOV_REFINEMENT)
#undef KOV_REFINEMENT
}

void build_issue() { issue_ooo = issue::load("ooo"); }

// Returns every constant to its state before build(), ids 0 and pointers null; the cells
// themselves are not freed.
void reset() {
    sym = Symbols{};
    cells = WordCells{};
    refinements = Refinements{};
    issue_ooo = nullptr;
}

}  // namespace kov::words
