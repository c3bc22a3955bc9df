// The classes the backend makes at run time, one per kind of native object
// it needs, each with the instance variables through which a native object
// finds its face and the methods through which framework callbacks reach
// the backend.
//
// Kind bits: 1 = face-backed (`kov-face`, the value-slot number of the face,
// and the common event methods); 2 = drawable view (`kov-data`, a symbol
// id or 0, and `kov-draw-ctx`, a pointer-sized value while drawing).
//
// Methods whose behaviour belongs to later parts of the backend call a hook
// named by their selector (`set_method_hook`); until one is installed they
// do what the superclass does, so the table is complete now.
#pragma once

#include <cstdint>
#include <string>

#include "platform/objc/runtime.h"

namespace kov::backend {

constexpr int kFaceBacked = 1;
constexpr int kDrawable = 2;

using ClassAdder = void (*)(objc::Class* cls);

// Makes, fills and registers one class; nullptr when it cannot be made.
objc::Class* make_class(const char* name, const char* super_name, ClassAdder adder, int kind);
// Makes the 25 classes in their fixed order (once, at GUI start-up).
void register_classes();

// The hook of a later-part method, by selector name; nullptr restores the
// superclass behaviour.
void set_method_hook(const char* selector, objc::Imp imp);
// The one body of the panel delegate's `changeFont:`, `windowWillClose:` and
// `changeColor:`, kept apart from the method hooks, whose `windowWillClose:`
// is the window's; nullptr restores the superclass behaviour.
void set_panel_delegate_hook(objc::Imp imp);

// Extra face types: at most 20 records, empty in this system.
struct FaceTypeEntry {
    uint32_t symbol;          // canonical symbol id of the face type
    const char* class_name;
    void (*initialise)(objc::Object* widget, void* face_values);
};
bool add_face_type(const FaceTypeEntry& entry);  // false when full
// The entry whose symbol is the canonical symbol of `symbol`, nullptr for none.
const FaceTypeEntry* find_face_type(uint32_t symbol);
void clear_face_types();

}  // namespace kov::backend
