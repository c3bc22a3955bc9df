/*
 * Checks a hand-written table against what the datatype registry answers for name, parent and
 * action slots. The lookups only read: no action is called and no value of these types is made, so
 * a failure points at the registration and not at how an action behaves. The test registers
 * nothing itself and relies on its fixture for a filled registry.
 */
#include <string>

#include "datatypes/datatype.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

// Each further datatype registers its name, its parent and its row: the
// slots it serves, those it takes from its parent, and the empty ones that
// the dispatcher refuses with script `expect-arg`.
TEST_F(RuntimeTest, FurtherDatatypesRegisterTheirRows) {
    // The two lists are samples, not whole rows: an action found in neither is not checked.
    struct Row {
        uint32_t type;
        const char* name;
        uint32_t parent;
        std::initializer_list<Action> served;
        std::initializer_list<Action> refused;
    } rows[] = {
        {TYPE_BINARY, "binary!", TYPE_STRING, {ACT_MAKE, ACT_TO, ACT_AND, ACT_COMPLEMENT, ACT_TRIM, ACT_FIND, ACT_TAKE},
         {ACT_ADD, ACT_PUT, ACT_ROUND, ACT_OPEN, ACT_SET_PATH}},
        {TYPE_TAG, "tag!", TYPE_STRING, {ACT_APPEND, ACT_EVAL_PATH, ACT_FORM}, {ACT_RANDOM, ACT_SORT, ACT_TRIM, ACT_ADD}},
        {TYPE_EMAIL, "email!", TYPE_STRING, {ACT_APPEND, ACT_EVAL_PATH}, {ACT_RANDOM, ACT_SORT, ACT_PUT}},
        {TYPE_REF, "ref!", TYPE_STRING, {ACT_INSERT, ACT_CHANGE}, {ACT_APPEND, ACT_EVAL_PATH, ACT_SORT}},
        {TYPE_PAIR, "pair!", 0, {ACT_ADD, ACT_AND, ACT_PICK, ACT_REVERSE, ACT_ROUND}, {ACT_POWER, ACT_APPEND, ACT_EVEN_Q}},
        {TYPE_TUPLE, "tuple!", 0, {ACT_LENGTH_Q, ACT_COMPLEMENT, ACT_RANDOM}, {ACT_NEGATE, ACT_ROUND, ACT_ABSOLUTE}},
        {TYPE_POINT2D, "point2D!", 0, {ACT_ROUND, ACT_NEGATE, ACT_PICK}, {ACT_AND, ACT_POWER, ACT_LENGTH_Q}},
        {TYPE_POINT3D, "point3D!", 0, {ACT_ROUND, ACT_REVERSE}, {ACT_OR, ACT_APPEND}},
        {TYPE_HANDLE, "handle!", TYPE_INTEGER, {ACT_FORM, ACT_MOLD, ACT_COMPARE}, {ACT_MAKE, ACT_TO, ACT_ADD}},
        {TYPE_VECTOR, "vector!", TYPE_STRING, {ACT_MAKE, ACT_ADD, ACT_XOR, ACT_SORT, ACT_TAKE, ACT_POKE},
         {ACT_TO, ACT_NEGATE, ACT_SWAP, ACT_TRIM, ACT_PUT, ACT_COMPLEMENT}},
        {TYPE_MAP, "map!", 0, {ACT_PUT, ACT_REFLECT, ACT_REMOVE, ACT_CLEAR}, {ACT_APPEND, ACT_PICK, ACT_NEXT, ACT_SORT}},
        {TYPE_HASH, "hash!", TYPE_BLOCK, {ACT_APPEND, ACT_SORT, ACT_FIND, ACT_TAKE, ACT_PUT}, {ACT_ADD, ACT_SET_PATH}},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(datatype::name(r.type), r.name);
        EXPECT_EQ(datatype::parent(r.type), r.parent) << r.name;
        for (Action a : r.served) EXPECT_NE(datatype::slot(r.type, a), nullptr) << r.name << " " << kActionNames[a];
        // A parent does not mean that its slots are taken over: handle! has integer! as parent and
        // must still leave ACT_ADD empty. A null slot is the whole check here; the error itself is
        // not raised.
        for (Action a : r.refused) EXPECT_EQ(datatype::slot(r.type, a), nullptr) << r.name << " " << kActionNames[a];
    }
}
