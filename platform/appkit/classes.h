// The framework's classes as registered in the object runtime, and the
// framework's own state (shared objects it keeps alive, beeps, screens).
// Framework code only; the backend looks classes up by name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/appkit/appkit.h"

namespace kov::appkit {

class Screen;

struct FrameworkClasses {
    objc::Class *object, *string, *number, *array, *color, *cursor, *bitmap_rep, *image, *screen, *pasteboard;
    objc::Class *notification, *timer, *event, *graphics_context, *input_context, *font, *layout_manager;
    objc::Class *responder, *view, *frame_view, *window, *application;
    objc::Class *control, *button, *text_field, *secure_text_field, *text, *text_view, *scroll_view, *scroller;
    objc::Class *table_view, *table_column, *combo_box, *popup_button, *slider, *progress, *box, *tab_view, *tab_view_item;
    objc::Class* attributed_string = nullptr;
    objc::Class *date_picker, *menu, *menu_item, *save_panel, *open_panel, *font_panel, *color_panel;
};
const FrameworkClasses& classes();

namespace detail {

struct FrameworkState {
    std::map<std::string, Id> cursors;
    std::vector<Object*> owned;  // shared objects released at shutdown
    std::vector<Screen*> screens;
    Id pasteboard = 0;
    int beeps = 0;
    Id control_fonts[3] = {0, 0, 0};  // the painters' system fonts by control size, owned
};
FrameworkState& state();

// Each part registers its classes and default methods.
void register_foundation(FrameworkClasses& c);
void register_views(FrameworkClasses& c);
void register_application(FrameworkClasses& c);
void register_controls(FrameworkClasses& c);
void register_scrolling(FrameworkClasses& c);  // views.cpp, on the scroll view class
void register_text(FrameworkClasses& c);  // then the painters (painters.h)
void register_menus_and_panels(FrameworkClasses& c);
void register_key_view_loop(FrameworkClasses& c);  // after the controls (key-view-loop.cpp)
void register_control_keys(FrameworkClasses& c);   // control-keys.cpp
Id make_shared_application(objc::Class* cls);
void forget_shared_application();

}  // namespace detail

}  // namespace kov::appkit
