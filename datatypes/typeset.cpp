/*
 * Builds, combines, compares and prints sets of datatypes held as 96 bits in a cell's three
 * payload words. Blocks of words, datatypes and typesets come in; a word is looked up first, then
 * a single id sets its bit and a whole set is or-ed in. `make` and the function-spec builder
 * gather members in a local set and store it last, so an error half way leaves the destination as
 * it was. Text and blocks come from walking the registered ids, so bits outside that range count
 * for equality but do not show.
 */
#include "datatypes/typeset.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::typeset {

namespace {

// Byte i of the bit array: byte 0 is the lowest byte of word 1.
uint32_t* word_of(Cell* ts, uint32_t byte) { return &ts->data1 + byte / 4; }
// The bit's place in its 32-bit word: first the byte, then from that byte's high end downwards. Id
// 11 lies in byte 1, so the shift is 8 + (7 - 3) = 12 and the mask 0x1000. It must agree with
// `has`, which reads the same bit bytewise.
uint32_t shift_of(uint32_t type) { return (type / 8 % 4) * 8 + (7 - type % 8); }

Cell empty_set() {
    Cell c;
    return *cell::make(&c, TYPE_TYPESET);
}

// The value a word in a type block stands for.
Cell resolved(const Cell* value) {
    // One lookup, not a chain: a word whose value is another word comes back as that word, and the
    // callers decide what it means. An unset word raises the error with the word itself.
    if (cell::type(value) != TYPE_WORD) return *value;
    Cell v = *word::get_value(value);
    if (cell::type(&v) == TYPE_UNSET) {
        Cell w = *value;
        error::fire(err::script::no_value, &w);
    }
    return v;
}

void merge(Cell* ts, const Cell* other) {
    ts->data1 |= other->data1;
    ts->data2 |= other->data2;
    ts->data3 |= other->data3;
}

// The shared writer of form and mold.
int write(Cell* ts, Cell* buffer, bool only, Cell* part_arg, int part) {
    if (!only) {
        string::append_c_text(buffer, "make typeset! [");
        part -= 15;
    }
    bool wrote = false;
    for (uint32_t t = 1; t <= datatype::highest(); t++) {
        if (!has(ts, t) || !datatype::name(t)) continue;
        // `part` is the room left. It is tested before a name and not inside it, so the last name
        // is written whole and may overrun. This return leaves the trailing space and adds no
        // bracket.
        if (part_arg && part <= 0) return part;
        string::append_c_text(buffer, datatype::name(t));
        string::append_c_text(buffer, " ");
        part -= datatype::name_length(t) + 2;
        wrote = true;
    }
    // With no name written, the last character is the opening bracket or the caller's own text,
    // which must not be cut.
    if (wrote) {
        // The space after the last name becomes the closing bracket, or goes.
        SeriesBuffer* b = string::buffer(buffer);
        string::truncate_buffer(b, (b->used() >> series::unit_shift(b)) - 1);
        part++;
    }
    if (!only) {
        string::append_c_text(buffer, "]");
        part--;
    }
    return part;
}

}  // namespace

void add(Cell* ts, uint32_t type) {
    if (type < kBits) *word_of(ts, type / 8) |= 1u << shift_of(type);
}

Cell* clear_bits(Cell* ts) {
    ts->data1 = ts->data2 = ts->data3 = 0;
    return ts;
}

int32_t count_types(const Cell* ts) {
    int32_t n = 0;
    for (uint32_t t = 1; t <= datatype::highest(); t++) n += has(ts, t);
    return n;
}

Cell* make_in(const Cell* block, uint32_t word1, uint32_t word2, uint32_t word3) {
    return cell::make(block::alloc_tail(block), TYPE_TYPESET, word1, word2, word3);
}

namespace {

Cell any_value_set() {
    Cell ts = empty_set();
    // Id 0 and ids not registered are set too. With unset! as id 2 the shift is 5, so word 1 ends
    // as 0xFFFFFFDF.
    ts.data1 = ts.data2 = ts.data3 = 0xFFFFFFFF;
    *word_of(&ts, TYPE_UNSET / 8) &= ~(1u << shift_of(TYPE_UNSET));
    return ts;
}

}  // namespace

Cell* make_in_any_value(const Cell* block) {
    Cell ts = any_value_set();
    return cell::copy(&ts, block::alloc_tail(block));
}

bool is_any_value(const Cell* ts) {
    // The bits of unregistered ids take part, so a set built by adding the registered types one by
    // one differs from this one even if it accepts the same values.
    Cell any = any_value_set();
    return ts->data1 == any.data1 && ts->data2 == any.data2 && ts->data3 == any.data3;
}

Cell* make_in_from_spec(const Cell* block, const Cell* spec) {
    Cell ts = empty_set();
    Cell s = *spec;
    int32_t n = block::cell_count(&s);
    for (int32_t i = 0; i < n; i++) {
        Cell v = resolved(block::cell_at(&s, s.data1 + uint32_t(i)));
        switch (cell::type(&v)) {
            case TYPE_DATATYPE: add(&ts, v.data1); break;
            case TYPE_TYPESET: merge(&ts, &v); break;
            case TYPE_WORD: add(&ts, TYPE_OBJECT); break;
            case TYPE_BLOCK: break;
            default: error::fire(err::script::invalid_type_spec, &v);
        }
    }
    return cell::copy(&ts, block::alloc_tail(block));
}

void add_type(Cell* ts, const Cell* value) {
    // Stricter than the function-spec builder: a block, or a word whose value is a word, is an
    // error here. A word holding 5 is reported as the word, not as 5.
    Cell v = resolved(value);
    switch (cell::type(&v)) {
        case TYPE_TYPESET: merge(ts, &v); break;
        case TYPE_DATATYPE: add(ts, v.data1); break;
        default: {
            Cell given = *value;
            error::fire(err::script::invalid_arg, &given);
        }
    }
}

Cell* to_block(Cell* result, const Cell* ts) {
    // The copy is taken before `result` is written, so both pointers may name the same cell.
    Cell set = *ts;
    block::make_at(cell::make(result, TYPE_UNSET), 4);
    for (uint32_t t = 1; t <= datatype::highest(); t++) {
        if (!has(&set, t) || !datatype::name(t)) continue;
        const Cell* name = datatype::name_word(t);
        Cell w = name ? *name : word::named(datatype::name(t));
        block::append_copy(result, &w);
    }
    return result;
}

Cell* set_op(int op) {
    Cell a = *stack::arg(0), b = *stack::arg(1);
    // A set cannot hold a member twice, so unique writes nothing and returns the slot as it
    // stands.
    if (op == 8) return stack::result_slot();
    if (cell::type(&b) == TYPE_DATATYPE) {
        uint32_t type = b.data1;
        b = empty_set();
        add(&b, type);
    } else if (cell::type(&b) != TYPE_TYPESET) {
        error::fire(err::script::invalid_arg, &b);
    }
    Cell r = empty_set();
    uint32_t* x = &a.data1;
    uint32_t* y = &b.data1;
    uint32_t* z = &r.data1;
    // The payload words lie side by side and are indexed as an array. Excluding id 2 (0x20) from
    // ids 2 and 3 (0x30) gives 0x30 & ~0x20 = 0x10, id 3 alone.
    for (int i = 0; i < 3; i++) {
        switch (op) {
            case 5: case 9: z[i] = x[i] | y[i]; break;
            case 6: case 10: z[i] = x[i] & y[i]; break;
            case 7: case 12: z[i] = x[i] ^ y[i]; break;
            case 11: z[i] = x[i] & ~y[i]; break;
            default: error::fire(err::script::invalid_arg, &b);
        }
    }
    *stack::result_slot() = r;
    return stack::result_slot();
}

Cell* push(const Cell* ts) { return stack::push(ts); }

// ---- Actions ----------------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int) {
    Cell s = *spec;
    if (cell::type(&s) == TYPE_TYPESET) return cell::copy(&s, proto);
    if (cell::type(&s) != TYPE_BLOCK) {
        Cell target;
        datatype::make_at(&target, TYPE_TYPESET);
        error::fire(err::script::bad_to_arg, &target, &s);
    }
    Cell ts = empty_set();
    int32_t n = block::cell_count(&s);
    for (int32_t i = 0; i < n; i++) add_type(&ts, block::cell_at(&s, s.data1 + uint32_t(i)));
    return cell::copy(&ts, proto);
}

int form(Cell* value, Cell* buffer, Cell* part_arg, int part) { return write(value, buffer, false, part_arg, part); }

int mold(Cell* value, Cell* buffer, bool only, bool, bool, Cell* part_arg, int part, int) {
    return write(value, buffer, only, part_arg, part);
}

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_TYPESET) return kNotComparable;
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SAME: case COMP_FIND:
            return value1->data1 == value2->data1 && value1->data2 == value2->data2 && value1->data3 == value2->data3
                       ? 0
                       : 1;
        case COMP_SORT: case COMP_CASE_SORT: {
            // Sorting goes by the number of members, so 0 here can also come from two different
            // sets of one size.
            int32_t a = count_types(value1), b = count_types(value2);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        default: return kNotComparable;
    }
}

Cell* complement(Cell* value) {
    Cell c = *value;
    // All 96 bits flip, so complementing twice gives the first set back, and the complement of a
    // set holding just unset! is exactly the any-value set.
    c.data1 = ~c.data1;
    c.data2 = ~c.data2;
    c.data3 = ~c.data3;
    return stack::push(&c);
}

Cell* find(Cell* series, Cell* value, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool, bool, bool, bool) {
    if (cell::type(value) != TYPE_DATATYPE) {
        Cell v = *value;
        error::fire(err::script::invalid_arg, &v);
    }
    // Membership is read before make_at writes the answer over the same cell.
    bool member = has(series, value->data1);
    return logic::make_at(series, member);
}

namespace {
void and_() { set_op(6); }
void or_() { set_op(5); }
void xor_() { set_op(7); }
}  // namespace

void init() {
    block::set_conversion(TYPE_TYPESET, [](Cell* result, const Cell* spec) { return to_block(result, spec); });
    datatype::register_type(TYPE_TYPESET, 0, "typeset!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(make)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_AND>(and_)
                                .set<ACT_OR>(or_)
                                .set<ACT_XOR>(xor_)
                                .set<ACT_COMPLEMENT>(complement)
                                .set<ACT_FIND>(find));
}

}  // namespace kov::typeset
