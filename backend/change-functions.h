// Change functions of single facets beyond geometry, text and colour: a
// face's `data` (logic states, progress and slider values, list items,
// dates), its `rate` timer, and the in-place edits of a list's `data` that
// update single items instead of the whole list.
#pragma once

#include <cstdint>
#include <string>

#include "platform/appkit/controls.h"
#include "platform/objc/runtime.h"
#include "runtime/cell.h"

namespace kov::gui {

// Applies the face's `data` to its widget by the face type; values of a
// type the widget does not take leave it as it is.
void change_data(objc::Object* obj, Cell* face, int type);

// A button's state from a value: mixed for none on a check whose face has
// the `tri-state` flag, else off for none, the logic value for a logic!,
// on for anything else.
void set_logic_state(appkit::Button* b, const Cell* value, bool check, uint32_t face_flags);

// Rebuilds the items of a combo box (a drop-down) or a pull-down pop-up (a
// drop-list, whose first item is its title) from the strings of `data`.
// A caption (may be nullptr) becomes the combo box's text.
void init_combo_box(objc::Object* list, const Cell* data, const std::string* caption, bool pull_down);
// Inserts a string as an item at `index` (after the title item of a
// pull-down), clamped to the items there are; other values add nothing.
void insert_list_item(objc::Object* list, const Cell* value, int64_t index, bool pull_down);

// Seconds from 2001-01-01 UTC of a date!'s day, the year clamped to
// 1601..9999 (what the date picker offers).
double to_picker_date(const Cell* date);
// The face's `data` becomes the picker's day as a date! without time.
void sync_calendar_date(appkit::DatePicker* picker, Cell* face);
// Today's date (local calendar day) in picker seconds.
double picker_today();

// The face timer: the old one is stopped; an integer above 0 fires that
// many times a second, a time! above 0 every that many seconds, none
// starts nothing. Any other value raises script `invalid-facet-type` with
// it (the view then keeps no timer).
void change_rate(objc::Object* obj, const Cell* rate);

// The caret of a text view follows its background: white on a dark colour
// (any of the first three bytes below 100), black otherwise; none counts
// as white.
void set_caret_color(appkit::TextView* tv, const Cell* color);

// Applies a font object to a widget's text; answers whether it also set the
// text (buttons, fields and texts with a string! `text`).
bool change_font(objc::Object* obj, Cell* face, const Cell* font, int type);
// Options: the cursor (an image! or a standard cursor's word), the control
// size (`class`), a layer (`accelerated`); a button's bezel is rounded when
// a class word was given, square otherwise. Only set-word keys count, and
// only in a block of key and value pairs.
void change_options(objc::Object* obj, const Cell* options, int type);
// A button's image (any other value removes it); other faces repaint.
void change_image(objc::Object* obj, const Cell* image, int type);

// An in-place edit of a series facet (`system/view/platform/on-change-
// facet`): `value` is the changed series, `action` the word of the edit,
// `index` its 0-based position in the series and `part` the cells it
// covers. List items are updated one by one where they can be; everything
// else is the face's full update.
void os_update_facet(Cell* face, const Cell* word, const Cell* value, const Cell* action, const Cell* new_value,
                     int64_t index, int64_t part);

// Installs the widget methods these changes rely on (the timer's
// `on-timer:`, which sends `time`).
void install_change_functions();

}  // namespace kov::gui
