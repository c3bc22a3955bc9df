// The call digest of a callable value, made once from its spec.
#include "datatypes/call-digest.h"

#include "datatypes/block.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "evaluator/native-table.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace kov::call_digest {

// The digest grows on the argument stack, which keeps it reachable while typesets are allocated;
// the caller's stack top comes back only after the payload cell holds it. For a spec [a b /only c]
// the cells are two typesets, a refinement with ordinal 1 and argument count 1, and a typeset for
// c; the closing integers then give 0 locals, 2 leading arguments and 1 refinement.
Node make(const Cell* callee) {
    Cell* saved_top = stack::g_args.top;
    Cell spec;
    cell::make(&spec, TYPE_BLOCK, 0, callee->data2);
    int32_t n = block::cell_count(&spec);
    Cell* digest = block::push_new(n + 2);
    int32_t refinement_at = -1;  // the open refinement's digest cell, by index
    uint32_t ordinal = 0;
    uint32_t leading = 0;
    bool plain = true, ordinary = true;
    for (int32_t i = 0; i < n; i++) {
        Cell c = *block::cell_at(&spec, uint32_t(i));
        uint32_t t = cell::type(&c);
        if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD) {
            Cell* next = i + 1 < n ? block::cell_at(&spec, uint32_t(i + 1)) : nullptr;
            Cell* ts;
            // An empty type block counts as no type block, so the word accepts any value.
            if (next && cell::type(next) == TYPE_BLOCK && block::cell_count(next) > 0) {
                Cell types = *next;
                ts = typeset::make_in_from_spec(digest, &types);
            } else {
                ts = typeset::make_in_any_value(digest);
            }
            ts->header |= t == TYPE_GET_WORD ? kKindGet : t == TYPE_LIT_WORD ? kKindLit : 0;
            // Each argument after a refinement adds one to that refinement's count in header bits
            // 16-23. The refinement is found by index because appending may move the digest's
            // cells.
            if (refinement_at >= 0) {
                block::cell_at(digest, uint32_t(refinement_at))->header += 1u << 16;
            } else {
                leading++;
                plain = plain && t == TYPE_WORD && typeset::is_any_value(ts);
                ordinary = ordinary && t == TYPE_WORD;
            }
        } else if (t == TYPE_REFINEMENT) {
            // The walk ends at /local, so local words get no cells here; count_locals supplies
            // their number afterwards.
            if (symbol::canonical(c.data2) == symbol::canonical(words::refinements.local->data2)) break;
            refinement_at = block::cell_count(digest);
            Cell r;
            cell::make(&r, TYPE_REFINEMENT, 0, symbol::canonical(c.data2), ++ordinal);
            block::append_copy(digest, &r);
        } else if (t == TYPE_SET_WORD) {
            // Only return: passes. Its type block, like a doc string, matches no branch and leaves
            // no cell.
            if (symbol::canonical(c.data2) != symbol::canonical(words::sym.return_)) {
                error::fire(err::script::bad_func_def, &c);
            }
        }
    }
    Cell count;
    cell::make(&count, TYPE_INTEGER, 0, uint32_t(function::count_locals(callee->data2, 0, false)));
    block::append_copy(digest, &count);
    // With no leading argument both flags stay set, since no word cleared them.
    cell::make(&count, TYPE_INTEGER, leading, ordinal, (plain ? kPlainFlag : 0) | (ordinary ? kOrdinaryFlag : 0));
    block::append_copy(digest, &count);
    Node node = digest->data2;
    *function::payload(callee, function::PAYLOAD_SPEC_CACHE) = *digest;
    stack::g_args.top = saved_top;
    return node;
}

Node make_typed(const Cell* callee, const uint32_t* types, uint32_t count) {
    Cell* saved_top = stack::g_args.top;
    Cell* digest = block::push_new(int32_t(count + 2));
    for (uint32_t i = 0; i < count; i++) {
        if (types[i] == 0) {
            // Setting all 96 bits is what lets type 0 accept unset! as well.
            typeset::make_in(digest, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        } else if (types[i] == routines::kAnyWord) {
            Cell* ts = typeset::make_in(digest, 0, 0, 0);
            for (uint32_t t : {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD}) typeset::add(ts, t);
        } else {
            Cell* ts = typeset::make_in(digest, 0, 0, 0);
            typeset::add(ts, types[i]);
        }
    }
    Cell count_cell;
    cell::make(&count_cell, TYPE_INTEGER, 0, 0);
    block::append_copy(digest, &count_cell);
    // kPlainFlag stays clear here, even when every type is 0.
    cell::make(&count_cell, TYPE_INTEGER, count, 0, kOrdinaryFlag);
    block::append_copy(digest, &count_cell);
    Node node = digest->data2;
    *function::payload(callee, function::PAYLOAD_SPEC_CACHE) = *digest;
    stack::g_args.top = saved_top;
    return node;
}

}  // namespace kov::call_digest
