// The keys under which the backend hangs values on native objects. Values
// are 32-bit words: an object's id or a small number, never an address of
// runtime memory (the collector moves series). Policy kAssign unless noted.
#pragma once

#include <cstdint>

namespace kov::backend::keys {

constexpr uint32_t kFullScreenRequest = 0x4000FFEB;  // window: 0 none, 1 enter, 2 restore, 3 restore after exit
constexpr uint32_t kResizableAdded = 0x4000FFEC;     // window: itself while the resizable bit was added
constexpr uint32_t kFullScreenTransition = 0x4000FFED;  // window: 1 while a transition runs
constexpr uint32_t kSelectionChanged = 0x4000FFEE;   // text widget: itself once the user changed the selection
constexpr uint32_t kBackendChanging = 0x4000FFEF;    // window or widget: itself while the backend edits it
constexpr uint32_t kCurrentEvent = 0x4000FFF0;       // view or control: the event being handled
constexpr uint32_t kInputClient = 0x4000FFF1;        // base view of rich text: itself; camera: session
constexpr uint32_t kCamera1 = 0x4000FFF2;
constexpr uint32_t kCamera2 = 0x4000FFF3;
constexpr uint32_t kCamera3 = 0x4000FFF4;
constexpr uint32_t kPlainTwin = 0x4000FFF5;          // password field: its plain twin
constexpr uint32_t kSizeIsPair = 0x4000FFF6;         // window or widget: itself when sizes are pairs
constexpr uint32_t kStandingPool = 0x4000FFF7;       // application: the standing autorelease pool
constexpr uint32_t kOrphanView = 0x4000FFF8;         // view made without a parent: itself
constexpr uint32_t kWindowState = 0x4000FFF9;        // window: 0 normal, 1 zoomed, 2 full screen
constexpr uint32_t kFaceTimer = 0x4000FFFA;          // view: the face's repeating timer
constexpr uint32_t kEditedControl = 0x4000FFFB;      // window: the text control being edited
constexpr uint32_t kOverOnDrag = 0x4000FFFC;         // view: never set here
// Scroller: a retained number holding the value-slot number of the face's
// scroller object (not an address); layout manager: its font.
constexpr uint32_t kScrollerValues = 0x4000FFFD;
constexpr uint32_t kCursor = 0x4000FFFE;             // view: the face's cursor (retained)
constexpr uint32_t kDisabled = 0x4000FFFF;           // view or control: itself while disabled

}  // namespace kov::backend::keys
