// native!: built-in functions named by their natives-table index, and the
// reflection shared with action! and op!.
#include "datatypes/native.h"

#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/none.h"
#include "datatypes/call-digest.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/typeset.h"
#include "runtime/actions.h"
#include "evaluator/native-table.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"
#include "runtime/words.h"

namespace kov::native {

namespace {

using string::emit;

[[noreturn]] void bad_make(int type, const Cell* spec) {
    Cell t, s = *spec;
    datatype::make_at(&t, uint32_t(type));
    error::fire(err::script::bad_make_arg, &t, &s);
}

int form(Cell*, Cell* buffer, Cell*, int part) {
    emit(buffer, "?native?", part);
    return part;
}

// Whether a digest asks for what the entry reads (its shape, native-table.h):
// as many leading arguments, and refinements that are the first of the
// entry's, each with as many arguments. Refinements the spec leaves out
// stay unused; one the entry does not know would be read as another.
bool fits_shape(Node digest, const char* shape) {
    const char* p = shape;
    auto number = [&p]() {
        uint32_t n = 0;
        while (*p >= '0' && *p <= '9') n = n * 10 + uint32_t(*p++ - '0');
        return n;
    };
    if (call_digest::leading(digest) != number()) return false;
    const Cell* d = call_digest::cells(digest);
    uint32_t n = call_digest::positions(digest);
    for (uint32_t i = 0; i < n; i++) {
        if (cell::type(d + i) != TYPE_REFINEMENT) continue;
        if (*p++ != '/' || call_digest::refinement_args(d + i) != number()) return false;
    }
    return true;
}

// Types no argument has: cells that live only inside the runtime's own
// records (symbol table entries, context records, parse's saved positions)
// and the abstract series! id. An untyped argument's set holds them,
// `any-type!` does not.
bool internal_type(uint32_t type) {
    return type == TYPE_SYMBOL || type == TYPE_CONTEXT || type == TYPE_TRIPLE || type == TYPE_SERIES;
}

// Whether a digest asks for no more than the slot's declaration: the same
// kinds of argument, each taking no type the declaration's does not, and
// the declaration's refinements by name. Natives rely on the declared types
// (the interpreter checks arguments against the digest and tells the entry
// not to check again).
bool within_declaration(Node digest, const std::vector<Cell>& declared) {
    const Cell* d = call_digest::cells(digest);
    uint32_t n = call_digest::positions(digest);
    if (n > declared.size() - 2) return false;
    for (uint32_t i = 0; i < n; i++) {
        const Cell& was = declared[i];
        if (cell::type(d + i) != cell::type(&was)) return false;
        if (cell::type(&was) == TYPE_REFINEMENT) {
            if (d[i].data2 != was.data2) return false;
        } else {
            if ((d[i].header & call_digest::kKindMask) != (was.header & call_digest::kKindMask)) return false;
            for (uint32_t t = 1; t <= datatype::highest(); t++) {
                if (typeset::has(d + i, t) && !typeset::has(&was, t) && !internal_type(t)) return false;
            }
        }
    }
    return true;
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
    const Cell whole = *spec;
    Cell s = whole;
    bool is_native = type == TYPE_NATIVE;
    uint32_t limit = is_native ? natives::kTableSize : dispatcher::kTableSize;
    if (cell::type(&s) != TYPE_BLOCK || block::cell_count(&s) != 2) bad_make(type, &whole);
    Cell fn_spec = *block::head_cell(&s);
    Cell index = *(block::head_cell(&s) + 1);
    // A spec that is no block, or a slot that holds nothing, would make a
    // value that cannot be called: both are refused like a bad index.
    if (cell::type(&fn_spec) != TYPE_BLOCK || cell::type(&index) != TYPE_INTEGER) bad_make(type, &whole);
    int32_t n = int32_t(index.data2);
    if (n < 1 || uint32_t(n) > limit) bad_make(type, &whole);
    if (!(is_native ? natives::get(uint32_t(n)) : dispatcher::get(uint32_t(n)))) bad_make(type, &whole);

    Node payload = memory::alloc_unset_cells(2);
    memory::buffer_of(payload)->tail = 32;
    Node ctx = context::make_from_spec(&fn_spec, true, false, context::KIND_FUNCTION);
    Cell* p = reinterpret_cast<Cell*>(memory::buffer_of(payload)->head_ptr());
    p[0] = *context::cell_of(ctx);
    p[1] = *none::value();
    Cell v;
    cell::make(&v, uint32_t(type), uint32_t(n), fn_spec.data2, payload);
    Cell* made = stack::push(&v);
    finish(made, &whole);
    return made;
}

void finish(Cell* made, const Cell* whole) {
    // The entry reads its arguments where the spec's digest puts them: a
    // spec that is not the entry's own is refused before anything calls it.
    Node digest = call_digest::make(made);
    bool is_native = cell::type(made) == TYPE_NATIVE;
    uint32_t slot = made->data1;
    const char* shape = is_native ? natives::shape(slot) : dispatcher::shape(slot);
    std::vector<Cell>& declared = is_native ? natives::declaration(slot) : dispatcher::declaration(slot);
    bool fits = fits_shape(digest, shape) && (declared.empty() || within_declaration(digest, declared));
    if (!fits) error::fire(err::script::invalid_arg, whole);
    if (declared.empty()) {
        const Cell* d = call_digest::cells(digest);
        declared.assign(d, d + call_digest::positions(digest) + 2);
    }
}

// The datatypes whose row fills the action's slot, in id order: the types
// the action accepts as its first argument (what `help` shows for an
// action's untyped first argument). Written straight into the result slot,
// which the collector sees while the block grows.
void reflect_types(uint32_t action) {
    Cell* out = stack::result_slot();
    block::make_at(out, 16);
    for (uint32_t t = 1; t <= datatype::highest(); t++) {
        // The abstract series! type has no value of its own to accept.
        if (t == TYPE_SERIES || !datatype::name(t) || !datatype::slot(t, action)) continue;
        datatype::make_in(out, t);
    }
}

void reflect(Cell* value, int field_symbol) {
    Cell v = *value;
    uint32_t field = uint32_t(field_symbol);
    Cell answer;
    uint32_t own = cell::type(&v);
    if (symbol::utf8_name(field) == "types" &&
        (own == TYPE_ACTION || (own == TYPE_OP && op::source_type(&v) == TYPE_ACTION))) {
        reflect_types(v.data1);
        return;
    }
    if (field == words::sym.spec) {
        cell::make(&answer, TYPE_BLOCK, 0, v.data2);
    } else if (field == words::sym.body) {
        uint32_t source = own == TYPE_OP ? op::source_type(&v) : own;
        if (own == TYPE_OP && (source == TYPE_FUNCTION || source == TYPE_ROUTINE)) {
            answer = *function::payload(&v, function::PAYLOAD_BODY);
        } else {
            cell::make(&answer, TYPE_INTEGER, 0, v.data1);
        }
    } else {
        error::fire(err::internal::not_done);
    }
    *stack::result_slot() = answer;
}

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != cell::type(value1)) return kNotComparable;
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SORT: case COMP_CASE_SORT:
        case COMP_SAME: case COMP_FIND: {
            int32_t a = int32_t(value1->data1), b = int32_t(value2->data1);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        default: return kNotComparable;
    }
}

namespace {

int mold_as(const char* open, Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part,
            int indent) {
    Cell v = *value;
    emit(buffer, open, part);
    Cell spec;
    cell::make(&spec, TYPE_BLOCK, 0, v.data2);
    part = actions::get<ACT_MOLD>(TYPE_BLOCK)(&spec, buffer, only, all, flat, part_arg, part, indent);
    emit(buffer, "]", part);
    return part;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    return mold_as("make native! [", value, buffer, only, all, flat, part_arg, part, indent);
}

}  // namespace

void init() {
    natives::reset();
    datatype::register_type(TYPE_NATIVE, 0, "native!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_REFLECT>(reflect)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare));
    hashtable::set_hash_rule(TYPE_NATIVE, hashtable::HashRule::fmix_word1);
}

}  // namespace kov::native
