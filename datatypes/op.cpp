// op!: a two-argument native, action, function or routine used infix.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/call-digest.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"
#include "runtime/words.h"

namespace kov::op {

namespace {

// `part` is the room left in the caller's text limit and is taken by reference, so consecutive
// calls keep one running count. The text is appended whole even when it exceeds that room, and the
// count may go below zero.
void emit(Cell* buffer, const char* text, int& part) {
    string::append_c_text(buffer, text);
    part -= int(std::strlen(text));
}

int form(Cell*, Cell* buffer, Cell*, int part) {
    emit(buffer, "?op?", part);
    return part;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    Cell v = *value;
    // A function source molds as `make op! func` followed by its spec and body blocks. Any other
    // source has no body to show, so its spec block is wrapped in one more pair of brackets.
    bool from_function = source_type(&v) == TYPE_FUNCTION;
    emit(buffer, "make op! ", part);
    emit(buffer, from_function ? "func " : "[", part);

    // The spec comes through reflection, in a frame of its own whose
    // scratch cells are dropped with it.
    stack::mark_native(words::cells.anon->data2);
    native::reflect(&v, int(words::sym.spec));
    // Copied out before the unwind, because the slot belongs to the frame that is about to be
    // dropped.
    Cell spec = *stack::result_slot();
    stack::unwind();
    stack::pop(1);
    // `only` is passed as false whatever the caller asked for, so the spec keeps its own brackets
    // and the text can be loaded again.
    part = actions::get<ACT_MOLD>(TYPE_BLOCK)(&spec, buffer, false, all, flat, part_arg, part, indent);

    if (!from_function) {
        emit(buffer, "]", part);
        return part;
    }
    Cell body = *function::payload(&v, function::PAYLOAD_BODY);
    if (cell::type(&body) == TYPE_BLOCK) {
        part = actions::get<ACT_MOLD>(TYPE_BLOCK)(&body, buffer, false, all, flat, part_arg, part, indent);
    }
    return part;
}

// The source's digest takes two leading arguments, the left one an
// ordinary word.
bool two_operands(const Cell* source) {
    const Cell* cache = function::payload(source, function::PAYLOAD_SPEC_CACHE);
    // Without a cached digest there is nothing to count, so `make` refuses the source with
    // `bad-op-spec`.
    if (cell::type(cache) != TYPE_BLOCK) return false;
    Node digest = cache->data2;
    return call_digest::leading(digest) == 2 && (call_digest::cells(digest)->header & call_digest::kKindMask) == 0;
}

}  // namespace

// Counts the operands written before the first refinement or set-word, reading the block from its
// head. `[a 'b /local c]` passes with 2; `['a b]`, `[a b /only]` and an empty spec fail.
bool valid_spec_q(Node spec) {
    SeriesBuffer* b = memory::buffer_of(spec);
    auto* c = reinterpret_cast<const Cell*>(b->head_ptr());
    uint32_t n = b->used() / 16;
    int count = 0;
    bool plain_seen = false;
    for (uint32_t i = 0; i < n; i++) {
        switch (cell::type(c + i)) {
            case TYPE_WORD:
                count++;
                plain_seen = true;
                break;
            case TYPE_LIT_WORD:
            case TYPE_GET_WORD:
                // The left operand must be a plain word, so a literal or get argument is accepted
                // only after one has been seen.
                if (!plain_seen) return false;
                count++;
                break;
            case TYPE_REFINEMENT: {
                uint32_t sym = symbol::canonical(c[i].data2);
                if (sym == symbol::canonical(words::refinements.local->data2) ||
                    sym == symbol::canonical(words::refinements.extern_->data2)) {
                    // Words after `/local` or `/extern` are not operands, so the count is settled
                    // here.
                    return count == 2;
                }
                return false;
            }
            case TYPE_SET_WORD: return count == 2;
            // Type blocks, doc strings and other values do not affect the count.
            default: break;
        }
    }
    return count == 2;
}

Cell* make(Cell*, Cell* spec, int) {
    Cell source = *spec;
    uint32_t t = cell::type(&source);
    if (t != TYPE_ACTION && t != TYPE_NATIVE && t != TYPE_FUNCTION && t != TYPE_ROUTINE) {
        Cell type;
        datatype::make_at(&type, t);
        error::fire(err::script::invalid_type, &type);
    }
    // The spec block may have been edited since the source was made; its
    // calls follow its digest, which must take the two operands too.
    if (!valid_spec_q(source.data2) || !two_operands(&source)) error::fire(err::script::bad_op_spec);
    Cell result = source;
    // The low bits make the cell an op! and the source's type goes from bit 16 up, where `mold`
    // needs it to tell functions apart. Replacing the whole header also drops the source's flags.
    result.header = TYPE_OP | (t << 16);
    // The op shares the source's payload, so the source cell, still under its own type, is stored
    // there too.
    if (t == TYPE_FUNCTION || t == TYPE_ROUTINE) *function::payload(&source, function::PAYLOAD_OP_SOURCE) = source;
    return stack::push(&result);
}

void init() {
    datatype::register_type(TYPE_OP, TYPE_NATIVE, "op!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .inherit(ACT_REFLECT)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(native::compare));
    hashtable::set_hash_rule(TYPE_OP, hashtable::HashRule::fmix_word1);
}

}  // namespace kov::op
