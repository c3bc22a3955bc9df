// The object runtime: classes made and extended while the program runs,
// objects that answer messages by selector, reference counts and
// autorelease pools, associated values and 32-bit object ids.
//
// Every native object of the GUI layers is an `Object`. Its class (`isa`)
// is a `Class` record: a superclass, named instance variables, a method
// table keyed by interned selector and the protocols it adopts. A message
// (`send`) looks its selector up from the object's class through the
// superclasses and calls the implementation found; `send_super` starts the
// look-up at a given class. A message to nil, to a stale id or of a
// selector nobody implements answers the zero `Value` (for an unknown
// selector that is the one difference from the platform this stands in for,
// which would stop the process).
//
// Ids. Places that keep a native object in 32 bits (an event's word, a
// handle's value, instance variables, associated values) keep its id: the
// low 22 bits are a slot of the object table, the high 10 bits the slot's
// generation, counted up when its object goes. `resolve(id)` answers the
// live object or nullptr, never freed memory; 0 is nil. Free slots are
// taken oldest first so a slot's generation wraps only after a thousand
// reuses of that one slot.
//
// Lifetime. An object starts with one reference (from `alloc`); `release`
// to zero sends it `dealloc`. Every class's `dealloc` ends in the root
// class's, which releases the retained associated values, retires the id
// and destroys the C++ object. Runtime-made subclasses put their own
// `dealloc` first and call the superclass's, so chains run outermost first.
//
// The runtime lives from `init()` to `shutdown()`; shutdown destroys any
// object still alive (the test fixtures check `live_count()` first).
// One thread: nothing here is locked.
//
// The architecture chapter: docs/architecture/platform.md
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kov::objc {

// Geometry in points (doubles, as the framework computes).
struct Point {
    double x, y;
};
struct Size {
    double width, height;
};
struct Rect {
    Point origin;
    Size size;
    double max_x() const { return origin.x + size.width; }
    double max_y() const { return origin.y + size.height; }
    bool contains(Point p) const {
        return p.x >= origin.x && p.y >= origin.y && p.x < max_x() && p.y < max_y();
    }
};
inline Rect make_rect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }
inline bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(Size a, Size b) { return a.width == b.width && a.height == b.height; }
inline bool operator==(const Rect& a, const Rect& b) { return a.origin == b.origin && a.size == b.size; }
// A range of text in UTF-16 units; location kNotFound means none.
struct Range {
    int64_t location, length;
};
inline bool operator==(Range a, Range b) { return a.location == b.location && a.length == b.length; }
constexpr int64_t kNotFound = INT64_MAX;

class Object;
struct Class;

// An interned selector: equal names give the same pointer.
struct SelectorName {
    std::string name;
    int arguments;  // colons in the name
};
using Sel = const SelectorName*;
Sel sel(std::string_view name);

using Id = uint32_t;

// One argument or answer of a message. Objects travel as pointers inside a
// call; only stored places hold ids.
struct Value {
    enum Kind : uint8_t { NOTHING, INT, FLOAT, OBJECT, POINT, RECT, RANGE, SELECTOR };
    Kind kind;
    union {
        int64_t i;
        double f;
        Object* o;
        Point p;
        Rect r;
        Range g;
        Sel s;
    };
    Value() : kind(NOTHING), r{} {}
    static Value of(int64_t v) { Value x; x.kind = INT; x.i = v; return x; }
    static Value of(int v) { return of(int64_t(v)); }
    static Value of(uint32_t v) { return of(int64_t(v)); }
    static Value of(uint64_t v) { return of(int64_t(v)); }
    static Value of(std::nullptr_t) { return of(static_cast<Object*>(nullptr)); }
    static Value of(Value v) { return v; }
    static Value of(bool v) { return of(int64_t(v ? 1 : 0)); }
    static Value of(double v) { Value x; x.kind = FLOAT; x.f = v; return x; }
    static Value of(Object* v) { Value x; x.kind = OBJECT; x.o = v; return x; }
    static Value of(Point v) { Value x; x.kind = POINT; x.p = v; return x; }
    static Value of(const Rect& v) { Value x; x.kind = RECT; x.r = v; return x; }
    static Value of(Range v) { Value x; x.kind = RANGE; x.g = v; return x; }
    static Value of(Sel v) { Value x; x.kind = SELECTOR; x.s = v; return x; }
    int64_t integer() const;  // numbers, a truth for objects and selectors
    double real() const;
    Object* object() const { return kind == OBJECT ? o : nullptr; }
    bool truth() const { return integer() != 0; }
};

// Every implementation has this one shape; `args` holds as many values as
// the selector has colons.
using Imp = Value (*)(Object* self, Sel cmd, const Value* args);

struct Method {
    Sel selector;
    Imp imp;
    std::string types;  // kept as given, never read by the runtime
};

struct Ivar {
    std::string name;
    std::string types;
    int index;  // in the object's ivar words
};

struct Protocol {
    std::string name;
};

// Makes the C++ object of a class's instances; inherited by subclasses.
using Factory = Object* (*)();

constexpr uint32_t kInfoCopied = 0x2000;  // the one info bit class makers carry over

struct Class {
    std::string name;
    Class* superclass = nullptr;
    uint32_t info = 0;
    bool registered = false;
    Factory factory = nullptr;
    std::vector<Ivar> ivars;     // own, in order of addition
    int ivar_words = 0;          // with the superclasses'
    std::vector<Method> methods; // own, in order of addition
    std::unordered_map<Sel, size_t> method_index;
    std::vector<const Protocol*> protocols;
    // Look-ups answered from this class, by selector; emptied when any
    // method table changes.
    mutable std::unordered_map<Sel, const Method*> cache;
    mutable uint64_t cache_epoch = 0;
};

// The C++ part of every object. Framework classes derive from it and are
// registered with `define_class`; the runtime fills the header fields.
class Object {
public:
    virtual ~Object();
    Class* isa = nullptr;
    Id id = 0;
    int32_t refs = 1;
    std::vector<intptr_t> ivar_words;

    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

void init();
// Destroys every object still alive and every class.
void shutdown();
// Whether shutdown is deleting the objects still alive: a destructor then
// must not reach the objects it holds by pointer, which may be gone.
bool tearing_down();
size_t live_count();
// Whether shutdown is deleting the objects still alive: a destructor then
// must not reach the objects it holds by pointer, which may be gone.
bool tearing_down();
// The class names of the live objects, oldest slot first: what a leak left.
std::vector<std::string> live_class_names();

// ---- classes ----
// A class whose instances are made by `factory` (a framework base class),
// registered at once. `super` may be null for a root class.
Class* define_class(std::string_view name, Class* super, Factory factory, uint32_t info = kInfoCopied);
Class* get_class(std::string_view name);  // registered classes only; nullptr for unknown names
// A new class under `super` (null: a root without instances' factory),
// not yet registered; nullptr when the name is taken.
Class* allocate_class_pair(Class* super, std::string_view name);
void register_class_pair(Class* cls);
bool add_ivar(Class* cls, std::string_view name, std::string_view types);  // only before registering
const Ivar* find_ivar(const Class* cls, std::string_view name);
bool add_method(Class* cls, Sel selector, Imp imp, std::string_view types);  // false when the class has it
Imp replace_method(Class* cls, Sel selector, Imp imp, std::string_view types);  // answers the old own imp
const Method* lookup(const Class* cls, Sel selector);
bool responds_to(const Object* obj, Sel selector);
bool is_kind_of(const Object* obj, const Class* cls);
bool is_subclass(const Class* cls, const Class* ancestor);
Class* superclass_of(const Object* obj);

const Protocol* get_protocol(std::string_view name);  // nullptr for unknown names
const Protocol* declare_protocol(std::string_view name);
bool add_protocol(Class* cls, const Protocol* protocol);
bool conforms_to(const Class* cls, const Protocol* protocol);

// ---- objects ----
Object* alloc(Class* cls);
template <typename T>
T* alloc_as(Class* cls) {
    return dynamic_cast<T*>(alloc(cls));
}
Id id_of(const Object* obj);
Object* resolve(Id id);
template <typename T>
T* resolve_as(Id id) {
    return dynamic_cast<T*>(resolve(id));
}

bool set_ivar(Object* obj, std::string_view name, intptr_t value);
intptr_t get_ivar(const Object* obj, std::string_view name);  // 0 when missing

// ---- messages ----
Value send_values(Object* receiver, Sel selector, const Value* args);
Value send_super_values(Object* receiver, const Class* start, Sel selector, const Value* args);
template <typename... A>
Value send(Object* receiver, Sel selector, A... args) {
    Value values[sizeof...(A) + 1] = {Value::of(args)...};
    return send_values(receiver, selector, values);
}
template <typename... A>
Value send_super(Object* receiver, const Class* start, Sel selector, A... args) {
    Value values[sizeof...(A) + 1] = {Value::of(args)...};
    return send_super_values(receiver, start, selector, values);
}

// ---- reference counts ----
Object* retain(Object* obj);
void release(Object* obj);
Object* autorelease(Object* obj);
// Runs the root class's part of dealloc: associated values, id, C++ object.
void destroy(Object* obj);

// Keeps an object alive for a scope, across code that may let it go.
class Retained {
public:
    explicit Retained(Object* o) : o_(o) { retain(o_); }
    ~Retained() { release(o_); }
    Retained(const Retained&) = delete;
    Retained& operator=(const Retained&) = delete;

private:
    Object* o_;
};

// An autorelease pool is an object of class NSAutoreleasePool; pools form
// a stack. Draining a pool drains the pools above it first.
Object* push_pool();
void drain_pool(Object* pool);
size_t pool_depth();

// ---- associated values ----
// Values are 32-bit words: ids or plain numbers. Policy kAssign keeps the
// word; kRetain keeps an object's id and a reference to it, released when
// the value is replaced or the holder goes.
constexpr uint32_t kAssign = 0;
constexpr uint32_t kRetainNonatomic = 1;
constexpr uint32_t kRetain = 0x301;
void set_associated(Object* obj, uint32_t key, uint32_t value, uint32_t policy);
uint32_t get_associated(const Object* obj, uint32_t key);
// The object an associated id names, nullptr when it has gone.
inline Object* associated_object(const Object* obj, uint32_t key) { return resolve(get_associated(obj, key)); }

// Selectors the runtime itself sends.
struct CoreSelectors {
    Sel dealloc, retain, release, autorelease, init, alloc, description;
};
const CoreSelectors& core();

Class* root_class();  // NSObject

}  // namespace kov::objc
