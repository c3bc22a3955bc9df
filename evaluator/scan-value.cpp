/*
 * Runs scan_string over a copy of the string's cell, so the caller's cell is not handed to it, and
 * for a single value turns the outcome into that value, none or unset.
 */
#include "evaluator/scan-value.h"

#include "datatypes/block.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"

namespace kov::lexer {

const Cell* scan_value(const Cell* string, Cell* target) {
    Cell text = *string;
    uint32_t consumed = 0;
    scan_string(target, &text, -1, true, true, true, true, &consumed, nullptr, nullptr);
    // Leftover text is tested first, so it answers none even when the block is empty.
    if (consumed < string::count_to_tail(&text)) return none::value();
    if (block::cell_count(target) <= 0) return cell::make(target, TYPE_UNSET);
    return block::head_cell(target);
}

Cell* scan_block(Cell* result, const Cell* string) {
    Cell text = *string;
    scan_string(result, &text, -1, false, true, true, false, nullptr, nullptr, nullptr);
    return result;
}

const Cell* scan_value_to_result(const Cell* string) { return scan_value(string, stack::result_slot()); }

}  // namespace kov::lexer
