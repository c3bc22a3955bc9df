/*
 * Keeps the classes, live objects, autorelease pools and associated values of the object system in
 * one State, which init creates and shutdown deletes. A message goes from send_values through
 * lookup, which walks the superclass chain behind a per-class cache, to a plain function pointer.
 * When release brings a count to zero it sends dealloc, and the root implementation ends in
 * destroy, which retires the id and deletes the object. Call init before defining classes, adding
 * methods or pushing pools, since those paths use the state directly. Interned selectors live
 * outside the State and outlast it.
 */
#include "platform/objc/runtime.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace kov::objc {

namespace {

constexpr uint32_t kSlotBits = 22;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
// With 22 slot bits the mask is 0x3FFFFF and 10 bits remain for the generation, which therefore
// runs from 0 to 1023 before it wraps.
constexpr uint32_t kGenerationMask = (1u << (32 - kSlotBits)) - 1;

struct TableEntry {
    Object* object = nullptr;
    // Belongs to the slot, not to the object in it, so it survives while the slot is empty.
    uint32_t generation = 0;
};

// The policy stays beside the word because replacing or destroying must know whether a reference
// was taken. Any policy other than kAssign counts as retaining.
struct AssociatedValue {
    uint32_t key;
    uint32_t value;
    uint32_t policy;
};

// The list of pending releases lives here; the pool object itself is only the handle by which
// drain_pool finds the entry.
struct Pool {
    Object* pool;
    std::vector<Object*> objects;
};

struct State {
    // Slot 0 is never used, so id 0 stays nil whatever the generation.
    std::vector<TableEntry> table{1};
    std::deque<uint32_t> free_slots;
    size_t live = 0;
    // Owns each class, registered or not. The by_name map and the superclass links hold raw
    // pointers into these records, which stay valid until the State is deleted.
    std::vector<std::unique_ptr<Class>> classes;
    std::unordered_map<std::string, Class*> by_name;  // registered only
    std::unordered_map<std::string, std::unique_ptr<Protocol>> protocols;
    // Keyed by address, so destroy must remove an object's entry before deleting it; otherwise a
    // new object at the same address would inherit the values.
    std::unordered_map<const Object*, std::vector<AssociatedValue>> associated;
    std::vector<Pool> pools;
    std::vector<Object*> orphans;  // autoreleased with no pool; released at shutdown
    // Starts at 1 while a new class has cache_epoch 0, so the first look-up on a class always
    // synchronises its cache.
    uint64_t epoch = 1;
    Class* root = nullptr;
    Class* pool_class = nullptr;
    // Set while shutdown deletes what is still alive: objects then go in
    // table order, so references between them are neither followed nor
    // counted.
    bool tearing_down = false;
};

State* g_state = nullptr;

// Allocated once and never freed, so a Sel held in a static variable stays valid across shutdown
// and a later init.
std::unordered_map<std::string, std::unique_ptr<SelectorName>>& selector_table() {
    static auto* table = new std::unordered_map<std::string, std::unique_ptr<SelectorName>>();
    return *table;
}

CoreSelectors g_core;

// The object is gone when this returns, so an override that calls up to it must not touch self
// afterwards.
Value root_dealloc(Object* self, Sel, const Value*) {
    destroy(self);
    return Value();
}
Value root_retain(Object* self, Sel, const Value*) { return Value::of(retain(self)); }
Value root_release(Object* self, Sel, const Value*) {
    release(self);
    return Value();
}
Value root_autorelease(Object* self, Sel, const Value*) { return Value::of(autorelease(self)); }
Value root_init(Object* self, Sel, const Value*) { return Value::of(self); }

class PoolObject : public Object {};

}  // namespace

Object::~Object() = default;

// Floats lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Points, rectangles,
// ranges and the empty value answer 0.
int64_t Value::integer() const {
    switch (kind) {
    case INT: return i;
    case FLOAT: return int64_t(f);
    case OBJECT: return o ? 1 : 0;
    case SELECTOR: return s ? 1 : 0;
    default: return 0;
    }
}

// Kinds other than numbers go through integer(), so a non-null object reads as 1.0.
double Value::real() const {
    switch (kind) {
    case INT: return double(i);
    case FLOAT: return f;
    default: return double(integer());
    }
}

Sel sel(std::string_view name) {
    auto& table = selector_table();
    std::string key(name);
    auto it = table.find(key);
    if (it != table.end()) return it->second.get();
    auto entry = std::make_unique<SelectorName>();
    entry->name = key;
    // The colon count is the argument count: "move:to:" gives 2 and "init" gives 0.
    entry->arguments = int(std::count(key.begin(), key.end(), ':'));
    // Taken before the entry is moved into the map. The record is on the heap, so neither the move
    // nor a later rehash changes its address.
    Sel s = entry.get();
    table.emplace(std::move(key), std::move(entry));
    return s;
}

const CoreSelectors& core() { return g_core; }
Class* root_class() { return g_state ? g_state->root : nullptr; }

// The order matters: define_class needs g_state, and add_method refuses a null selector, so the
// core selectors are interned before the root's methods are added. The pool class gets its
// reference counting and dealloc by inheriting from the root.
void init() {
    if (g_state) shutdown();
    g_state = new State();
    g_core = CoreSelectors{sel("dealloc"), sel("retain"), sel("release"), sel("autorelease"),
                           sel("init"),    sel("alloc"),  sel("description")};
    Class* root = define_class("NSObject", nullptr, [] { return new Object(); });
    add_method(root, g_core.dealloc, root_dealloc, "v@:");
    add_method(root, g_core.retain, root_retain, "@@:");
    add_method(root, g_core.release, root_release, "v@:");
    add_method(root, g_core.autorelease, root_autorelease, "@@:");
    add_method(root, g_core.init, root_init, "@@:");
    g_state->root = root;
    g_state->pool_class = define_class("NSAutoreleasePool", root, []() -> Object* { return new PoolObject(); });
}

void shutdown() {
    if (!g_state) return;
    // Draining the bottom pool empties the whole stack, as drain_pool works down from the top.
    // Pools and orphans go first, while the classes still exist, so objects whose last reference
    // they hold still run their dealloc.
    State* s = g_state;
    while (!s->pools.empty()) drain_pool(s->pools.front().pool);
    for (Object* o : s->orphans) release(o);
    s->orphans.clear();
    // Whatever is still alive goes without its dealloc chain: the classes
    // that would run it are about to go too. An object deleted here may
    // hold another already deleted, so retain and release count nothing
    // from now on.
    s->tearing_down = true;
    for (size_t i = 1; i < s->table.size(); ++i) {
        Object* o = s->table[i].object;
        if (o) {
            // Cleared before the delete so that resolving this id from within the destructor
            // answers nullptr.
            s->table[i].object = nullptr;
            delete o;
        }
    }
    delete s;
    g_state = nullptr;
}

size_t live_count() { return g_state ? g_state->live : 0; }

bool tearing_down() { return g_state && g_state->tearing_down; }

std::vector<std::string> live_class_names() {
    std::vector<std::string> names;
    if (g_state)
        for (const TableEntry& e : g_state->table)
            if (e.object) names.push_back(e.object->isa->name);
    return names;
}

// ---- classes ----

static Class* new_class(Class* super, std::string_view name) {
    auto cls = std::make_unique<Class>();
    cls->name = std::string(name);
    cls->superclass = super;
    if (super) {
        // Instances of a runtime-made class are built by the nearest framework class's factory, so
        // they have its C++ type.
        cls->factory = super->factory;
        // Own variables are numbered after the inherited ones: under a superclass with 2 words,
        // the first one added gets index 2.
        cls->ivar_words = super->ivar_words;
    }
    Class* raw = cls.get();
    g_state->classes.push_back(std::move(cls));
    return raw;
}

Class* define_class(std::string_view name, Class* super, Factory factory, uint32_t info) {
    if (!g_state || g_state->by_name.count(std::string(name))) return nullptr;
    Class* cls = new_class(super, name);
    cls->factory = factory;
    cls->info = info;
    register_class_pair(cls);
    return cls;
}

Class* get_class(std::string_view name) {
    if (!g_state) return nullptr;
    auto it = g_state->by_name.find(std::string(name));
    return it == g_state->by_name.end() ? nullptr : it->second;
}

Class* allocate_class_pair(Class* super, std::string_view name) {
    if (!g_state || name.empty() || g_state->by_name.count(std::string(name))) return nullptr;
    // Names of classes still being built are not in by_name, so they are searched for here to keep
    // two pending classes from sharing a name.
    for (auto& c : g_state->classes)
        if (!c->registered && c->name == name) return nullptr;
    return new_class(super, name);
}

void register_class_pair(Class* cls) {
    if (!cls || cls->registered) return;
    cls->registered = true;
    g_state->by_name[cls->name] = cls;
}

// Refused after registration because alloc sizes each object's words from the class at that
// moment; a later variable would index past the end in existing objects. A name already used by a
// superclass is refused too.
bool add_ivar(Class* cls, std::string_view name, std::string_view types) {
    if (!cls || cls->registered || find_ivar(cls, name)) return false;
    cls->ivars.push_back(Ivar{std::string(name), std::string(types), cls->ivar_words});
    cls->ivar_words++;
    return true;
}

const Ivar* find_ivar(const Class* cls, std::string_view name) {
    for (; cls; cls = cls->superclass)
        for (const Ivar& v : cls->ivars)
            if (v.name == name) return &v;
    return nullptr;
}

bool add_method(Class* cls, Sel selector, Imp imp, std::string_view types) {
    if (!cls || !selector || !imp || cls->method_index.count(selector)) return false;
    cls->method_index[selector] = cls->methods.size();
    cls->methods.push_back(Method{selector, imp, std::string(types)});
    // Growing the methods vector may move its elements, and caches hold pointers to them,
    // including caches of subclasses. Raising the epoch makes each class drop its cache at its
    // next look-up.
    g_state->epoch++;
    return true;
}

// Looks only at the class's own table. If the method is merely inherited, it is added here as an
// override and the answer is nullptr, so a caller wanting the inherited implementation must look
// it up beforehand.
Imp replace_method(Class* cls, Sel selector, Imp imp, std::string_view types) {
    if (!cls || !selector || !imp) return nullptr;
    auto it = cls->method_index.find(selector);
    if (it == cls->method_index.end()) {
        add_method(cls, selector, imp, types);
        return nullptr;
    }
    Method& m = cls->methods[it->second];
    Imp old = m.imp;
    m.imp = imp;
    // The platform keeps the old encoding when a method is replaced; a
    // replacement here records the one it was given, which is what a
    // reader of the table wants to see.
    m.types = std::string(types);
    g_state->epoch++;
    return old;
}

// The returned pointer is good only until a method table changes, so use it at once rather than
// storing it.
const Method* lookup(const Class* cls, Sel selector) {
    if (!cls || !selector) return nullptr;
    if (cls->cache_epoch != g_state->epoch) {
        cls->cache.clear();
        cls->cache_epoch = g_state->epoch;
    }
    auto hit = cls->cache.find(selector);
    if (hit != cls->cache.end()) return hit->second;
    const Method* found = nullptr;
    for (const Class* c = cls; c; c = c->superclass) {
        auto it = c->method_index.find(selector);
        if (it != c->method_index.end()) {
            found = &c->methods[it->second];
            break;
        }
    }
    // Misses are cached as nullptr too, so asking again about an unknown selector does not walk
    // the chain. A method added later raises the epoch and clears the miss.
    cls->cache[selector] = found;
    return found;
}

bool responds_to(const Object* obj, Sel selector) { return obj && lookup(obj->isa, selector); }

// A class counts as a subclass of itself.
bool is_subclass(const Class* cls, const Class* ancestor) {
    for (; cls; cls = cls->superclass)
        if (cls == ancestor) return true;
    return false;
}

bool is_kind_of(const Object* obj, const Class* cls) { return obj && cls && is_subclass(obj->isa, cls); }

Class* superclass_of(const Object* obj) { return obj && obj->isa ? obj->isa->superclass : nullptr; }

const Protocol* get_protocol(std::string_view name) {
    if (!g_state) return nullptr;
    auto it = g_state->protocols.find(std::string(name));
    return it == g_state->protocols.end() ? nullptr : it->second.get();
}

// Declaring the same name twice answers the same record, which matters because adoption is tested
// by comparing pointers.
const Protocol* declare_protocol(std::string_view name) {
    if (const Protocol* p = get_protocol(name)) return p;
    auto p = std::make_unique<Protocol>();
    p->name = std::string(name);
    const Protocol* raw = p.get();
    g_state->protocols.emplace(p->name, std::move(p));
    return raw;
}

bool add_protocol(Class* cls, const Protocol* protocol) {
    if (!cls || !protocol) return false;
    if (std::find(cls->protocols.begin(), cls->protocols.end(), protocol) != cls->protocols.end()) return false;
    cls->protocols.push_back(protocol);
    return true;
}

bool conforms_to(const Class* cls, const Protocol* protocol) {
    if (!protocol) return false;
    for (; cls; cls = cls->superclass)
        if (std::find(cls->protocols.begin(), cls->protocols.end(), protocol) != cls->protocols.end()) return true;
    return false;
}

// ---- objects ----

Object* alloc(Class* cls) {
    // Requiring registration means the set of instance variables is final before the first object
    // is made.
    if (!g_state || !cls || !cls->registered || !cls->factory) return nullptr;
    State* s = g_state;
    uint32_t slot;
    // Keep a reserve of free slots before reusing one, so an id that just
    // went stale is not handed out again at once.
    if (s->free_slots.size() > 64 || (s->table.size() > kSlotMask && !s->free_slots.empty())) {
        // Reuse starts at 65 free slots, or earlier when the table is full; below that the table
        // grows. Taking from the front picks the slot that has been free longest.
        slot = s->free_slots.front();
        s->free_slots.pop_front();
    } else if (s->table.size() <= kSlotMask) {
        slot = uint32_t(s->table.size());
        s->table.emplace_back();
    } else {
        return nullptr;
    }
    // Runs before the table entry is referenced below, so a constructor that allocates further
    // objects may grow the table. The slot is already taken, so a nested call gets another one.
    Object* o = cls->factory();
    o->isa = cls;
    o->ivar_words.assign(size_t(cls->ivar_words), 0);
    TableEntry& e = s->table[slot];
    e.object = o;
    // Slot 5 in generation 1 gives 0x400005; after one more reuse it gives 0x800005.
    o->id = (e.generation << kSlotBits) | slot;
    if (o->id == 0) o->id = slot;  // slot is never 0, so the id is never nil
    s->live++;
    return o;
}

Id id_of(const Object* obj) { return obj ? obj->id : 0; }

Object* resolve(Id id) {
    if (!g_state || id == 0) return nullptr;
    uint32_t slot = id & kSlotMask;
    if (slot >= g_state->table.size()) return nullptr;
    const TableEntry& e = g_state->table[slot];
    // The whole id is compared, not just the slot: after slot 5 is reused, the old id 5 no longer
    // matches 0x400005 and answers nullptr.
    if (!e.object || e.object->id != id) return nullptr;
    return e.object;
}

bool set_ivar(Object* obj, std::string_view name, intptr_t value) {
    if (!obj) return false;
    const Ivar* v = find_ivar(obj->isa, name);
    if (!v) return false;
    obj->ivar_words[size_t(v->index)] = value;
    return true;
}

intptr_t get_ivar(const Object* obj, std::string_view name) {
    if (!obj) return 0;
    const Ivar* v = find_ivar(obj->isa, name);
    return v ? obj->ivar_words[size_t(v->index)] : 0;
}

// ---- messages ----

Value send_values(Object* receiver, Sel selector, const Value* args) {
    if (!receiver) return Value();
    const Method* m = lookup(receiver->isa, selector);
    return m ? m->imp(receiver, selector, args) : Value();
}

// The search includes start itself, so an override passes its class's superclass; passing its own
// class would find the override again and recurse. The receiver stays the original object.
Value send_super_values(Object* receiver, const Class* start, Sel selector, const Value* args) {
    if (!receiver || !start) return Value();
    const Method* m = lookup(start, selector);
    return m ? m->imp(receiver, selector, args) : Value();
}

// ---- reference counts ----

Object* retain(Object* obj) {
    if (obj && !tearing_down()) obj->refs++;
    return obj;
}

void release(Object* obj) {
    if (!obj || tearing_down()) return;
    // Sent as a message so that overridden dealloc methods run before the root's. The object may
    // be freed on return.
    if (--obj->refs == 0) send(obj, g_core.dealloc);
}

// The count is unchanged here; the pool takes over one reference. An object added twice is
// released twice.
Object* autorelease(Object* obj) {
    if (!obj || !g_state) return obj;
    if (g_state->pools.empty())
        g_state->orphans.push_back(obj);
    else
        g_state->pools.back().objects.push_back(obj);
    return obj;
}

void destroy(Object* obj) {
    if (!obj || !g_state) return;
    State* s = g_state;
    auto it = s->associated.find(obj);
    if (it != s->associated.end()) {
        // Moved out and erased first, because a release below may run a dealloc that changes the
        // associated table and would invalidate the iterator.
        std::vector<AssociatedValue> values = std::move(it->second);
        s->associated.erase(it);
        for (const AssociatedValue& v : values)
            if (v.policy != kAssign) release(resolve(v.value));
    }
    uint32_t slot = obj->id & kSlotMask;
    // Confirms that the slot still belongs to this object before retiring it, so an object outside
    // the table frees no slot and leaves the live count alone.
    if (slot < s->table.size() && s->table[slot].object == obj) {
        TableEntry& e = s->table[slot];
        e.object = nullptr;
        // Changing the generation as the slot is freed makes the next object there get a different
        // id.
        e.generation = (e.generation + 1) & kGenerationMask;
        s->free_slots.push_back(slot);
        s->live--;
    }
    obj->id = 0;
    delete obj;
}

Object* push_pool() {
    Object* pool = alloc(g_state->pool_class);
    g_state->pools.push_back(Pool{pool, {}});
    return pool;
}

void drain_pool(Object* pool) {
    if (!pool || !g_state) return;
    State* s = g_state;
    auto is_this = [pool](const Pool& p) { return p.pool == pool; };
    // The handle is only compared, so a pool not on the stack is ignored without being read.
    if (std::find_if(s->pools.begin(), s->pools.end(), is_this) == s->pools.end()) return;
    for (;;) {
        Pool& top = s->pools.back();
        // Releasing may autorelease more into this same pool: drain until empty.
        while (!top.objects.empty()) {
            // Taken out as a batch because a release may append to the live list, which would
            // upset a loop running over it.
            std::vector<Object*> batch = std::move(s->pools.back().objects);
            s->pools.back().objects.clear();
            for (Object* o : batch) release(o);
        }
        Object* done = s->pools.back().pool;
        // Popped before its release, so the stack no longer names the pool object when its dealloc
        // runs. With pools A, B, C and a drain of A, the order is C, B, A.
        s->pools.pop_back();
        release(done);
        if (done == pool) break;
    }
}

size_t pool_depth() { return g_state ? g_state->pools.size() : 0; }

// ---- associated values ----

void set_associated(Object* obj, uint32_t key, uint32_t value, uint32_t policy) {
    if (!obj || !g_state) return;
    bool retains = policy != kAssign;
    // Retained before the old value is released: storing the same object again at count 1 goes to
    // 2 and back to 1 instead of reaching zero. A word that names no live object resolves to
    // nullptr and is stored without a reference.
    if (retains) retain(resolve(value));
    auto& values = g_state->associated[obj];
    uint32_t old = 0;
    bool old_retained = false;
    auto it = std::find_if(values.begin(), values.end(), [key](const AssociatedValue& v) { return v.key == key; });
    if (it != values.end()) {
        old = it->value;
        old_retained = it->policy != kAssign;
        // Storing 0 removes the key, which is why get_associated can answer 0 for a missing one.
        if (value == 0)
            values.erase(it);
        else
            *it = AssociatedValue{key, value, policy};
    } else if (value != 0) {
        values.push_back(AssociatedValue{key, value, policy});
    }
    if (values.empty()) g_state->associated.erase(obj);
    // Released last: the old value's dealloc may touch this table.
    if (old_retained) release(resolve(old));
}

uint32_t get_associated(const Object* obj, uint32_t key) {
    if (!obj || !g_state) return 0;
    auto it = g_state->associated.find(obj);
    if (it == g_state->associated.end()) return 0;
    for (const AssociatedValue& v : it->second)
        if (v.key == key) return v.value;
    return 0;
}

}  // namespace kov::objc
