// action!: the actions as values, named by their dispatcher index; made,
// reflected and compared as natives are.
#include "datatypes/native.h"

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/actions.h"
#include "evaluator/native-table.h"
#include "runtime/hashtable.h"

namespace kov::action {

namespace {

// The return value is the budget left: eight is the length of "?action?". The text is written
// whole, so the result can go negative.
int form(Cell*, Cell* buffer, Cell*, int part) {
    string::append_c_text(buffer, "?action?");
    return part - 8;
}

// The cost is charged in three parts: 14 for the opening text, whatever the block's mold takes,
// and 1 for the closing bracket.
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    Cell v = *value;
    string::append_c_text(buffer, "make action! [");
    part -= 14;
    Cell spec;
    // The spec node in data2 is wrapped as a block at index 0, so block!'s own mold prints it.
    cell::make(&spec, TYPE_BLOCK, 0, v.data2);
    part = actions::get<ACT_MOLD>(TYPE_BLOCK)(&spec, buffer, only, all, flat, part_arg, part, indent);
    string::append_c_text(buffer, "]");
    return part - 1;
}

}  // namespace

void init() {
    dispatcher::reset();
    // With native! as parent, the inherited reflect entry resolves to that type's.
    datatype::register_type(TYPE_ACTION, TYPE_NATIVE, "action!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(native::make)
                                .inherit(ACT_REFLECT)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(native::compare));
    hashtable::set_hash_rule(TYPE_ACTION, hashtable::HashRule::fmix_word1);
}

}  // namespace kov::action
