// Menus and tab panels: the application menu, menus built from a face's
// `menu` block (a window's menu bar, a view's context menu), the `menu`
// event of a chosen item, and the tabs of a tab panel.
#pragma once

#include <string>

#include "platform/objc/runtime.h"
#include "runtime/cell.h"

namespace kov::appkit {
class Menu;
class TabView;
class View;
}  // namespace kov::appkit

namespace kov::gui {

// The last component of the program's path ("kov" when there is none).
std::string app_name();
// Builds the application menu and installs the main menu holding it (once
// per application; start-up).
void init_app_menu();

// Appends the items of a menu block to the menu, each aimed at the target,
// and answers the menu; nullptr for a value that is no block.
appkit::Menu* build_menu(const Cell* block, appkit::Menu* menu, objc::Object* target);
// A new menu built from the block becomes the view's context menu.
void set_context_menu(appkit::View* view, const Cell* block);
// Whether a face of this type gets a menu bar from this `menu` value: a
// non-empty block, for a window, not starting with the word `popup`.
bool is_menu_bar(const Cell* menu, const Cell* type);
// What a new native object takes of its face's `menu`: the first window
// with a menu bar fills the application's main menu; base, panel,
// rich-text and text-list faces get a context menu.
void attach_menus(objc::Object* obj, const Cell* face, int face_type);
// A changed `menu` facet: a window whose menu is a menu bar records the
// application's main menu as the one in use (the bar is not built again);
// a face with a context menu gets one made from the new block, and loses
// it for any other value.
void change_menu(objc::Object* obj, const Cell* face, int face_type);
// Menu-bar items aimed at the object go inert: their target and action are
// cleared, so choosing one sends nothing (its window has gone).
void forget_menu_target(objc::Id target);

// The tabs of a tab view from the face's `data` labels and `pane` faces;
// a `selected` that is no integer becomes 1.
void set_tabs(appkit::TabView* tabs, const Cell* face);
// Shows tab `selected` (1-based) when it exists; anything else changes
// nothing.
void select_tab(appkit::TabView* tabs, const Cell* selected);

// An in-place edit of a tab panel's `data` (the changed series or one
// changed string, the edit's word, its 0-based index and the cells it
// covers): removed labels lose their owner link; the tabs themselves
// change only when `data` is assigned whole (set_tabs).
void update_tab_data(objc::Object* tabs, const Cell* value, const Cell* action, int64_t index, int64_t part);
// One label edited in place: the tab keeps its old label until `data` is
// assigned again, so there is nothing to do.
inline void update_tab_item(objc::Object*, const Cell*, int64_t) {}

// Fills the `kov-menu-action:` hook (after the classes are registered).
void install_menu_actions();

}  // namespace kov::gui
