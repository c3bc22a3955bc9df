// Menus drawn by the presenter: the strip of a window's menu bar and the
// menus it opens over a window's content, laid out from the framework's
// menus and painted with the same drawing layers as the windows.
//
// A strip holds the main menu's items (the first one, the application
// menu, under the program's name). An open menu is a panel of rows: items
// (a check mark when on, a label, the hint after a tab in its title or its
// key equivalent, a mark when it has a submenu) and separators; a hidden
// item keeps its row, with no height. A strip's coordinates are its
// window's client coordinates; a panel's are the desktop's (points, y
// down, from the main display's top left), since each open menu is a
// window of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"

namespace kov::presenter_sdl {

constexpr double kStripHeight = 22;

struct StripItem {
    std::string title;
    double x = 0, w = 0;
    objc::Id submenu = 0;
};
std::vector<StripItem> layout_strip(appkit::Menu* main_menu);
// The item under a point of the strip, -1 for none.
int strip_item_at(const std::vector<StripItem>& items, double x);
// The strip `width` points wide with item `open` (or -1) shown open.
std::unique_ptr<appkit::Bitmap> paint_strip(const std::vector<StripItem>& items, int width, int open);

struct MenuRow {
    std::string label, hint;
    bool separator = false, enabled = true, submenu = false, checked = false, hidden = false;
    double y = 0, h = 0;  // from the panel's top
};

struct MenuPanel {
    objc::Id menu = 0;
    double x = 0, y = 0, w = 0, h = 0;
    std::vector<MenuRow> rows;
    int highlighted = -1;
};
// Where menus may go: the usable part of a display.
struct Bounds {
    double x = 0, y = 0, w = 0, h = 0;
};
// A menu's panel with its top left at the point, moved left and up as far
// as needed to fit into the bounds when it can.
MenuPanel layout_menu(appkit::Menu* menu, double x, double y, const Bounds& fit);
// The row under a point, -1 outside the panel, on a separator or a hidden
// item.
int row_at(const MenuPanel& panel, double x, double y);
// Whether the row can be chosen or opened.
bool choosable(const MenuPanel& panel, int row);
// The row of the menu's highlighted item when it can be chosen, else -1:
// a pop-up's menu opens on its chosen item.
int initial_row(const MenuPanel& panel, appkit::Menu* menu);
// The first choosable row after `from` (wrapping round) whose label starts
// with `prefix`, ignoring case; `from` itself counts last. -1 for none.
int row_with_prefix(const MenuPanel& panel, const std::string& prefix, int from);
std::unique_ptr<appkit::Bitmap> paint_menu(const MenuPanel& panel);

// Releases the font the drawing keeps (the framework is going).
void forget_menu_font();

}  // namespace kov::presenter_sdl
