// The object runtime: classes with instance variables, overrides and
// super-sends, protocols, associated values, reference counts, autorelease
// pools, dealloc chains and ids that go stale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace kov::objc {
namespace {

std::vector<std::string> g_trace;

class Animal : public Object {
public:
    ~Animal() override { g_trace.push_back("~Animal"); }
};

Value animal_speak(Object*, Sel, const Value*) { return Value::of(int64_t(1)); }
Value animal_legs(Object*, Sel, const Value*) { return Value::of(int64_t(4)); }
Value dog_speak(Object* self, Sel cmd, const Value* args) {
    // An override that adds to what the superclass answers.
    return Value::of(send_super_values(self, get_class("Animal"), cmd, args).integer() + 10);
}
Value add_args(Object*, Sel, const Value* args) { return Value::of(args[0].integer() + args[1].integer()); }
Value dog_dealloc(Object* self, Sel cmd, const Value*) {
    g_trace.push_back("dealloc Dog");
    return send_super(self, get_class("Animal"), cmd);
}
Value puppy_dealloc(Object* self, Sel cmd, const Value*) {
    g_trace.push_back("dealloc Puppy");
    return send_super(self, get_class("Dog"), cmd);
}

class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        init();
        Class* animal = define_class("Animal", root_class(), []() -> Object* { return new Animal(); });
        add_method(animal, sel("speak"), animal_speak, "i@:");
        add_method(animal, sel("legs"), animal_legs, "i@:");
        dog = allocate_class_pair(animal, "Dog");
        add_ivar(dog, "kov-face", "i");
        add_method(dog, sel("speak"), dog_speak, "i@:");
        add_method(dog, sel("add:to:"), add_args, "i@:ii");
        add_method(dog, core().dealloc, dog_dealloc, "v@:");
        register_class_pair(dog);
    }
    void TearDown() override { shutdown(); }
    Class* dog = nullptr;
};

TEST_F(RuntimeFixture, ClassesAnswerOverridesInheritedMethodsAndSuperSends) {
    Object* d = alloc(get_class("Dog"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(send(d, sel("speak")).integer(), 11);  // override calling the superclass
    EXPECT_EQ(send(d, sel("legs")).integer(), 4);    // inherited
    EXPECT_EQ(send(d, sel("add:to:"), 2, 40).integer(), 42);
    EXPECT_EQ(send_super(d, get_class("Animal"), sel("speak")).integer(), 1);
    EXPECT_TRUE(responds_to(d, sel("legs")));
    EXPECT_FALSE(responds_to(d, sel("fly")));
    EXPECT_EQ(send(d, sel("fly")).kind, Value::NOTHING);  // unknown selector answers 0
    EXPECT_TRUE(is_kind_of(d, get_class("Animal")));
    EXPECT_TRUE(is_kind_of(d, root_class()));
    EXPECT_FALSE(is_kind_of(alloc(get_class("Animal")), dog));
    EXPECT_EQ(superclass_of(d), get_class("Animal"));
    EXPECT_EQ(get_class("Nobody"), nullptr);
    EXPECT_EQ(send(nullptr, sel("speak")).integer(), 0);  // nil receiver
}

TEST_F(RuntimeFixture, InstanceVariablesByNameAndReplacedMethods) {
    Object* d = alloc(dog);
    EXPECT_EQ(get_ivar(d, "kov-face"), 0);
    EXPECT_TRUE(set_ivar(d, "kov-face", 77));
    EXPECT_EQ(get_ivar(d, "kov-face"), 77);
    EXPECT_FALSE(set_ivar(d, "missing", 1));
    EXPECT_EQ(get_ivar(d, "missing"), 0);
    EXPECT_FALSE(add_ivar(dog, "late", "i"));  // registered classes take no more variables
    EXPECT_FALSE(add_method(dog, sel("speak"), animal_speak, "i@:"));
    EXPECT_EQ(replace_method(dog, sel("speak"), animal_legs, "i@:"), &dog_speak);
    EXPECT_EQ(send(d, sel("speak")).integer(), 4);  // the look-up cache saw the change
    EXPECT_EQ(allocate_class_pair(root_class(), "Dog"), nullptr);  // the name is taken
}

TEST_F(RuntimeFixture, ProtocolsByName) {
    const Protocol* p = declare_protocol("Barking");
    EXPECT_EQ(get_protocol("Barking"), p);
    EXPECT_EQ(get_protocol("Meowing"), nullptr);
    EXPECT_TRUE(add_protocol(dog, p));
    EXPECT_FALSE(add_protocol(dog, p));
    Class* puppy = allocate_class_pair(dog, "Puppy");
    register_class_pair(puppy);
    EXPECT_TRUE(conforms_to(puppy, p));  // inherited
    EXPECT_FALSE(conforms_to(get_class("Animal"), p));
    EXPECT_FALSE(conforms_to(dog, nullptr));
}

TEST_F(RuntimeFixture, DeallocChainsRunOutermostFirstAndIdsGoStale) {
    Class* puppy = allocate_class_pair(dog, "Puppy");
    add_method(puppy, core().dealloc, puppy_dealloc, "v@:");
    register_class_pair(puppy);
    Object* p = alloc(puppy);
    Id id = id_of(p);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(resolve(id), p);
    retain(p);
    release(p);
    EXPECT_TRUE(g_trace.empty());
    release(p);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"dealloc Puppy", "dealloc Dog", "~Animal"}));
    EXPECT_EQ(resolve(id), nullptr);
    // Objects made later never answer to the old id, even in the same slot.
    for (int i = 0; i < 300; ++i) release(alloc(get_class("Animal")));
    EXPECT_EQ(resolve(id), nullptr);
    EXPECT_EQ(resolve(0), nullptr);
    EXPECT_EQ(resolve(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(live_count(), 0u);
}

TEST_F(RuntimeFixture, AssociatedValuesUnderBothPolicies) {
    Object* holder = alloc(dog);
    Object* kept = alloc(get_class("Animal"));
    Object* assigned = alloc(get_class("Animal"));
    Id assigned_id = id_of(assigned);
    set_associated(holder, 0x4000FFFE, id_of(kept), kRetain);
    set_associated(holder, 0x4000FFF0, assigned_id, kAssign);
    set_associated(holder, 0x4000FFEB, 3, kAssign);  // a plain number
    release(kept);  // the holder's reference keeps it
    EXPECT_EQ(associated_object(holder, 0x4000FFFE), kept);
    EXPECT_EQ(get_associated(holder, 0x4000FFEB), 3u);
    // An assigned value whose owner forgot to clear it reads back nil.
    release(assigned);
    EXPECT_EQ(associated_object(holder, 0x4000FFF0), nullptr);
    // Replacing a retained value releases the old one.
    Object* other = alloc(get_class("Animal"));
    size_t before = live_count();
    set_associated(holder, 0x4000FFFE, id_of(other), kRetain);
    release(other);
    EXPECT_EQ(live_count(), before - 1);
    // The holder's dealloc releases what it retained.
    release(holder);
    EXPECT_EQ(live_count(), 0u);
    EXPECT_EQ(get_associated(nullptr, 1), 0u);
}

TEST_F(RuntimeFixture, AutoreleasePoolsAreAStack) {
    Object* outer = push_pool();
    Object* a = autorelease(alloc(get_class("Animal")));
    Object* inner = push_pool();
    autorelease(alloc(get_class("Animal")));
    autorelease(retain(a));
    EXPECT_EQ(pool_depth(), 2u);
    drain_pool(inner);
    EXPECT_EQ(pool_depth(), 1u);
    EXPECT_EQ(live_count(), 2u);  // the outer pool and a
    EXPECT_NE(resolve(id_of(a)), nullptr);
    // Draining an outer pool drains the pools above it first.
    push_pool();
    autorelease(alloc(get_class("Animal")));
    drain_pool(outer);
    EXPECT_EQ(pool_depth(), 0u);
    EXPECT_EQ(live_count(), 0u);
    drain_pool(outer);  // a drained pool is a stale object: nothing happens
}

}  // namespace
}  // namespace kov::objc
