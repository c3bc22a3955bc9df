// Change functions of `data` and `rate`, and the in-place list updates.
//
// A list's items are the strings of its `data`, counted from the block's
// position: values of other types hold no item, so an item's place is the
// number of strings before it, never the cell index. A drop-list is a
// pull-down whose first menu item is its title; its items start at 1.
//
// Nothing here keeps a facet pointer across a call that may allocate or
// run language code (events are not sent: the widgets carry the
// backend's own change mark while it edits them).
#include "backend/change-functions.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "backend/associated-keys.h"
#include "backend/camera.h"
#include "backend/classes.h"
#include "backend/destruction.h"
#include "backend/events.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/menus.h"
#include "backend/platform-routines.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/image.h"
#include "datatypes/image-backend.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/time.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/run-loop.h"
#include "runtime/collector.h"
#include "runtime/error-ids.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/unicode.h"

namespace kov::gui {

namespace {

using objc::Object;

constexpr uint32_t kFlagTriState = 0x00020000;

// Wider than `cells_of` and `update_list_data`, which take only a plain block: a hash or map can
// fill a list but is not edited item by item.
bool is_list_block(const Cell* c) {
    uint32_t t = cell::type(c);
    return t == TYPE_BLOCK || t == TYPE_HASH || t == TYPE_MAP;
}

// The cells of a block from its position, or an empty range.
std::pair<const Cell*, const Cell*> cells_of(const Cell* series) {
    // Null pointers say that there is no block; a position at or past the tail gives an equal,
    // non-null pair instead.
    if (!series || cell::type(series) != TYPE_BLOCK) return {nullptr, nullptr};
    const Cell* head = block::cell_at(series, series->data1);
    const Cell* tail = block::tail_cell(series);
    return head < tail ? std::make_pair(head, tail) : std::make_pair(tail, tail);
}

// The length that a slider's percentage is scaled by: 200x30 gives 200. A size of another type, or
// a larger side that is not finite, gives 0.
double larger_side(const Cell* size) {
    double w = 0, h = 0;
    if (cell::type(size) == TYPE_PAIR) w = pair::x(size), h = pair::y(size);
    else if (cell::type(size) == TYPE_POINT2D) w = point::coordinate(size, 0), h = point::coordinate(size, 1);
    double m = std::max(w, h);
    return std::isfinite(m) ? m : 0.0;
}

// For a pop-up the count includes the title, so a drop-list showing three strings counts 4.
size_t item_count(Object* list) {
    if (auto* c = dynamic_cast<appkit::ComboBox*>(list)) return c->items.size();
    if (auto* p = dynamic_cast<appkit::PopUpButton*>(list)) return p->item_menu()->items.size();
    return 0;
}

// The index is the widget's own, where a drop-list's title is 0; callers add the title's place
// themselves. An index out of range is ignored.
void remove_item(Object* list, int64_t index) {
    if (index < 0) return;
    if (auto* c = dynamic_cast<appkit::ComboBox*>(list)) {
        if (index < int64_t(c->items.size())) c->items.erase(c->items.begin() + index);
    } else if (auto* p = dynamic_cast<appkit::PopUpButton*>(list)) {
        appkit::Menu* m = p->item_menu();
        if (index < int64_t(m->items.size())) {
            appkit::MenuItem* item = m->items[size_t(index)];
            m->items.erase(m->items.begin() + index);
            // Erasing the pointer from the vector does not give up the menu's reference to the
            // item, so that is done by hand.
            objc::release(item);
        }
    }
}

// The width of each listed value in the face's font, for a text list's
// column.
double widest_item(Cell* face) {
    // The least width returned, also for an empty list.
    double widest = 2.0;
    Cell data = *facet(face, FACE_OBJ_DATA);
    gc::Roots roots;
    roots.add(&data);
    auto [from, to] = cells_of(&data);
    // The loop goes by index, not by pointer, because the range is fetched again after each
    // measure. The item is copied out for the same reason.
    for (int64_t i = 0; from && from + i < to; i++) {
        Cell item = from[i];
        uint32_t t = cell::type(&item);
        if (t != TYPE_STRING && t != TYPE_FILE && t != TYPE_URL && t != TYPE_TAG && t != TYPE_EMAIL && t != TYPE_REF)
            continue;
        Cell size;
        point2d::make_at(&size, 0, 0);
        backend::get_text_size(face, &item, &size);
        double w = point::coordinate(&size, 0);
        if (std::isfinite(w) && w > widest) widest = w;
        // The measure may have moved the block.
        std::tie(from, to) = cells_of(&data);
    }
    return widest;
}

// The table is held by id across the measuring, which may run code that destroys it, and is
// resolved again before it is touched.
void change_text_list(Object* obj, Cell* face) {
    auto* sv = dynamic_cast<appkit::ScrollView*>(obj);
    auto* table = sv ? objc::resolve_as<appkit::TableView>(sv->document) : nullptr;
    if (!table || cell::type(facet(face, FACE_OBJ_DATA)) != TYPE_BLOCK) return;
    objc::Id id = table->id;
    double widest = widest_item(face);
    table = objc::resolve_as<appkit::TableView>(id);
    if (!table) return;
    // The column only grows here: in a table 100 wide, a widest item of 150 makes column and table
    // 161, and shorter items later do not shrink them. The rows are reloaded either way.
    if (!table->columns.empty() && widest > table->frame.size.width) {
        table->columns[0]->width = widest + 11.0;
        table->set_frame_size(objc::Size{widest + 11.0, table->frame.size.height});
    }
    table->reload_data();
    table->set_needs_display(true);
}

}  // namespace

// None is mixed only for a check whose flags allow three states, and off otherwise. A logic value
// decides by itself; a value of another type counts as on, even the integer 0.
void set_logic_state(appkit::Button* b, const Cell* value, bool check, uint32_t face_flags) {
    if (!b) return;
    if (check && (face_flags & kFlagTriState) && cell::type(value) == TYPE_NONE) b->state = appkit::STATE_MIXED;
    else if (cell::type(value) == TYPE_NONE) b->state = appkit::STATE_OFF;
    else if (cell::type(value) == TYPE_LOGIC) b->state = logic::get(value) ? appkit::STATE_ON : appkit::STATE_OFF;
    else b->state = appkit::STATE_ON;
    b->set_needs_display(true);
}

// `index` counts items without the title, so a pull-down shifts it by one here and callers must
// not do so. With a title and three items, index 3 becomes 4 and appends; a larger index is
// clamped to the end.
void insert_list_item(Object* list, const Cell* value, int64_t index, bool pull_down) {
    if (cell::type(value) != TYPE_STRING) return;
    std::string text = unicode::utf8_string(value);
    if (pull_down) index++;
    index = std::clamp<int64_t>(index, 0, int64_t(item_count(list)));
    if (auto* p = dynamic_cast<appkit::PopUpButton*>(list)) {
        auto* item = appkit::MenuItem::make(text, nullptr, "");
        p->item_menu()->insert_item(item, size_t(index));
        // The menu keeps its own reference to the inserted item, so the one from `make` is
        // dropped.
        objc::release(item);
    } else if (auto* c = dynamic_cast<appkit::ComboBox*>(list)) {
        c->items.insert(c->items.begin() + index, text);
        // The selection stays on its item.
        if (c->selected >= index) c->selected++;
    }
}

// Rebuilds the whole list when the data is a block, hash or map. Data of another type leaves the
// items alone, but a pop-up still loses its selection and a combo box still takes the caption.
void init_combo_box(Object* list, const Cell* data, const std::string* caption, bool pull_down) {
    auto* popup = dynamic_cast<appkit::PopUpButton*>(list);
    auto* combo = dynamic_cast<appkit::ComboBox*>(list);
    if (!popup && !combo) return;
    if (is_list_block(data)) {
        if (popup) {
            appkit::Menu* m = popup->item_menu();
            m->remove_all();
            // Item 0 of the menu is the title, so an empty one goes in before the strings, which
            // then start at 1.
            auto* title = appkit::MenuItem::make("", nullptr, "");
            m->add_item(title);
            objc::release(title);
        } else {
            combo->items.clear();
            combo->selected = -1;
        }
        // Listing starts at the series' position, so strings before it get no item.
        const Cell* head = block::cell_at(data, data->data1);
        const Cell* tail = block::tail_cell(data);
        int64_t n = 0;
        for (const Cell* c = head; c < tail; c++) {
            // `n` moves on only for strings: ["a" 10 "b"] puts "a" at 0 and "b" at 1, which are
            // menu items 1 and 2 in a drop-list.
            if (cell::type(c) != TYPE_STRING) continue;
            insert_list_item(list, c, n++, pull_down);
        }
        // A list without cells ends here, before the selection or the caption is applied.
        if (head >= tail) return;
    }
    if (popup) {
        popup->select_item(-1);
        return;
    }
    // Without a caption the text typed so far is kept, unless the list has no items.
    if (caption) combo->set_string_value(*caption);
    else if (combo->items.empty()) combo->set_string_value("");
}

// Gives seconds from midnight of 2001-01-01 and drops the time of day: 2001-01-03 is 2 days, so
// 172800. Days before 2001 come out negative. Only the year is clamped.
double to_picker_date(const Cell* d) {
    uint32_t packed = date::packed(d);
    int64_t year = std::clamp<int64_t>(date::year_of(packed), 1601, 9999);
    int64_t days = date::date_to_days(year, date::month_of(packed), date::day_of(packed)) -
                   date::date_to_days(2001, 1, 1);
    return double(days) * 86400.0;
}

// Takes the local calendar day, so the result changes at local midnight rather than at UTC's. It
// is on the same scale as `to_picker_date`, with the time of day left out.
double picker_today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int64_t days = date::date_to_days(int64_t(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday) -
                   date::date_to_days(2001, 1, 1);
    return double(days) * 86400.0;
}

void sync_calendar_date(appkit::DatePicker* picker, Cell* face) {
    // Seconds from 2001-01-01 back to a calendar day through the date
    // datatype's day count, clamped to the years a picker offers (a NaN
    // or a huge value too, before it becomes an integer).
    int64_t base = date::date_to_days(2001, 1, 1);
    int64_t first = date::date_to_days(1601, 1, 1) - base;
    int64_t last = date::date_to_days(9999, 12, 31) - base;
    // Flooring keeps moments before 2001 on their own day: one second before the start gives -1,
    // which is 2000-12-31, where truncation would give 0.
    double day = std::floor(picker->date / 86400.0);
    // The first test is negated so that a NaN, which fails every ordering comparison, lands on the
    // first day and is never converted to an integer.
    int64_t days = !(day >= double(first)) ? first : day > double(last) ? last : int64_t(day);
    uint32_t packed = 0;
    if (!date::to_packed(days + base, 0, false, &packed)) return;
    if (Cell* data = facet(face, FACE_OBJ_DATA)) {
        date::make_at(data, date::year_of(packed), date::month_of(packed), date::day_of(packed), 0, 0, 0, false);
    }
}

void change_data(Object* obj, Cell* face, int type) {
    // Works on a rooted copy, because the branches below may allocate and move the face's cells.
    // In the progress, slider and calendar branches a value of the wrong type leaves the widget as
    // it is.
    Cell data = *facet(face, FACE_OBJ_DATA);
    gc::Roots roots;
    roots.add(&data);
    uint32_t t = cell::type(&data);
    switch (type) {
    case FT_PROGRESS:
        if (auto* p = dynamic_cast<appkit::ProgressIndicator*>(obj); p && t == TYPE_PERCENT) {
            // A percent is stored as a fraction while the bar counts to 100: 25% is 0.25 and
            // becomes 25.
            p->value = float_::get(&data) * 100.0;
            p->set_needs_display(true);
        }
        break;
    case FT_SLIDER:
        // A slider's value runs along its longer side: 50% on a 200x20 slider becomes 100.
        if (auto* s = dynamic_cast<appkit::Slider*>(obj); s && t == TYPE_PERCENT)
            s->set_double_value(float_::get(&data) * larger_side(facet(face, FACE_OBJ_SIZE)));
        break;
    case FT_CHECK:
    case FT_TOGGLE:
    case FT_RADIO:
        set_logic_state(dynamic_cast<appkit::Button*>(obj), &data, type == FT_CHECK,
                        backend::get_flags(facet(face, FACE_OBJ_FLAGS)));
        break;
    case FT_TEXT_LIST:
        change_text_list(obj, face);
        break;
    case FT_DROP_LIST:
    case FT_DROP_DOWN:
        init_combo_box(obj, &data, nullptr, type == FT_DROP_LIST);
        if (auto* v = dynamic_cast<appkit::View*>(objc::resolve(objc::id_of(obj)))) v->set_needs_display(true);
        break;
    case FT_RICH_TEXT:
        if (auto* v = dynamic_cast<appkit::View*>(obj)) v->set_needs_display(true);
        break;
    case FT_TAB_PANEL:
        // The tabs are made again from the new labels.
        set_tabs(dynamic_cast<appkit::TabView*>(obj), face);
        break;
    case FT_CALENDAR:
        if (auto* d = dynamic_cast<appkit::DatePicker*>(obj); d && t == TYPE_DATE) {
            d->date = to_picker_date(&data);
            d->set_needs_display(true);
        }
        break;
    default:
        break;
    }
}

// An integer is a number of ticks per second, so 4 gives 0.25 s; a time is the interval itself.
// The old timer is stopped before the value is looked at, so none, and a rate that is refused,
// leave the face without one.
void change_rate(Object* obj, const Cell* rate) {
    stop_face_timer(obj);
    double interval = 0;
    switch (cell::type(rate)) {
    case TYPE_NONE:
        return;
    case TYPE_INTEGER:
        if (integer::get(rate) > 0) interval = 1.0 / double(integer::get(rate));
        break;
    case TYPE_TIME:
        if (time::get(rate) > 0.0) interval = time::get(rate);
        break;
    default:
        break;
    }
    // Zero, negative values and other types have left the interval at 0 and are reported here
    // along with an infinite one. The negated test also catches a NaN.
    if (!(interval > 0.0) || !std::isfinite(interval)) {
        Cell bad = *rate;
        error::fire(err::script::invalid_facet_type, &bad);
    }
    appkit::Timer* timer = appkit::loop::schedule(interval, obj, backend::selectors().on_timer, nullptr, true);
    // The view notes the timer without taking a reference to it.
    objc::set_associated(obj, backend::keys::kFaceTimer, objc::id_of(timer), objc::kAssign);
}

// Picks a caret that stands out from the given colour. One channel below 100 is enough to count as
// dark, so 255.0.0 gets a white caret and 255.255.255 a black one. A value that is not a tuple
// gives black.
void set_caret_color(appkit::TextView* tv, const Cell* color) {
    if (!tv) return;
    bool dark = false;
    if (cell::type(color) == TYPE_TUPLE) {
        uint32_t rgba = backend::to_rgba(color);
        dark = (rgba & 0xFF) < 100 || ((rgba >> 8) & 0xFF) < 100 || ((rgba >> 16) & 0xFF) < 100;
    }
    tv->insertion_point_rgba = dark ? 0xFFFFFFFFu : 0xFF000000u;
}

namespace {

// `from` and `to` are cell indexes from the block's head, with `to` left out. In ["a" 1 "b" "c"],
// 0 to 3 holds 2 strings. The tail ends the count when `to` lies past it.
int64_t strings_in(const Cell* series, int64_t from, int64_t to) {
    if (cell::type(series) != TYPE_BLOCK) return 0;
    const Cell* tail = block::tail_cell(series);
    int64_t n = 0;
    for (const Cell* c = block::cell_at(series, uint32_t(from)); c < tail && from < to; c++, from++)
        if (cell::type(c) == TYPE_STRING) n++;
    return n;
}

// One in-place edit of a drop-list's or drop-down's `data`, item by item.
void update_list_data(Cell* face, const Cell* value, const Cell* action, const Cell* new_value, int64_t index,
                      int64_t part, bool pull_down) {
    // Turns a change given in cells into one in items: the strings between the block's position
    // and `index` give the place of the first item touched.
    Object* list = objc::resolve(face_handle(face));
    if (!list) return;
    Cell data = *facet(face, FACE_OBJ_DATA);
    if (cell::type(&data) != TYPE_BLOCK) return;
    int64_t head = data.data1;
    int64_t length = block::cell_count(&data);
    int64_t n = strings_in(&data, head, index);
    // A clear from index 0 empties the whole list, even when the block's position is further on,
    // so it is kept out of the adjustment below.
    bool clear_all = backend::is_word(action, "clear") && index == 0;
    if (index < head && !clear_all) {
        // An edit before the list's position counts from its first item.
        index = head;
        n = 0;
        part = std::min(part, length);
        if (length <= 0) return;
    }
    // `n` leaves the title out and goes to `insert_list_item`, which adds it itself; `first`
    // includes it and goes to `remove_item`, which does not. For a drop-list on ["a" 5 "b"] and
    // index 2, `n` is 1 and `first` is 2.
    int64_t first = n + (pull_down ? 1 : 0);
    uint32_t t = cell::type(value);
    if (t == TYPE_BLOCK) {
        int64_t cells = int64_t(block::tail_cell(value) - block::cell_at(value, 0));
        // Both are cut to the cells present, so the loops over `from` stay inside the block: with
        // 5 cells, index 3 and part 4, two cells are left.
        index = std::clamp<int64_t>(index, 0, cells);
        part = std::clamp<int64_t>(part, 0, cells - index);
        const Cell* from = block::cell_at(value, uint32_t(index));
        // These words take items away, and the past forms further down put items in. The strings
        // are counted in `value` itself, so a removal has to be reported while the old cells are
        // still there.
        if (backend::is_any_word(action,
                                 {"remove", "take", "clear", "reverse", "put", "poke", "move", "change", "sort"})) {
            // A move into another series is reported there.
            if (backend::is_word(action, "move") && series::is_block_like(cell::type(new_value)) &&
                new_value->data2 != value->data2)
                return;
            if (clear_all) {
                // The index and length are counted from the series' head here, as `cells` is.
                ownership::unset_range(value, 0, uint32_t(cells));
                if (auto* p = dynamic_cast<appkit::PopUpButton*>(list)) {
                    appkit::Menu* m = p->item_menu();
                    m->remove_all();
                    // The title goes back in at once: the numbering of a pull-down's items relies
                    // on it being item 0.
                    auto* title = appkit::MenuItem::make("", nullptr, "");
                    m->add_item(title);
                    objc::release(title);
                    p->select_item(-1);
                    p->set_string_value("");
                } else if (auto* c = dynamic_cast<appkit::ComboBox*>(list)) {
                    c->items.clear();
                    c->selected = -1;
                    c->set_string_value("");
                }
            } else {
                int64_t gone = 0;
                for (int64_t i = 0; i < part; i++)
                    if (cell::type(from + i) == TYPE_STRING) gone++;
                ownership::unset_range(value, uint32_t(index), uint32_t(part));
                // The same place is removed each time, since the items after it move up: taking
                // three items from place 1 removes place 1 three times.
                for (int64_t i = 0; i < gone; i++) remove_item(list, first);
            }
        } else if (backend::is_any_word(action, {"inserted", "appended", "poked", "put-ed", "reversed", "moved",
                                                 "changed", "sorted"})) {
            // Moves on only when a string was inserted, so the new items keep their order without
            // gaps for other values.
            int64_t at = n;
            for (int64_t i = 0; i < part; i++)
                if (cell::type(from + i) == TYPE_STRING) insert_list_item(list, from + i, at++, pull_down);
        }
    } else if (t == TYPE_STRING) {
        // One string edited in place: its item is made again.
        remove_item(list, first);
        insert_list_item(list, value, n, pull_down);
    } else if (t == TYPE_FILE || t == TYPE_URL || t == TYPE_TAG || t == TYPE_EMAIL || t == TYPE_REF) {
        // Values of these types hold no item, so the list is left as it is and not redrawn.
        return;
    }
    if (auto* v = dynamic_cast<appkit::View*>(objc::resolve(objc::id_of(list)))) v->set_needs_display(true);
}

}  // namespace

// True means that the face's text was applied together with the font; false means that the text is
// still to be set, or that no font could be used.
bool change_font(Object* obj, Cell* face_value, const Cell* font_value, int type) {
    if (!obj || cell::type(font_value) != TYPE_OBJECT) return false;
    Cell face = *face_value, font = *font_value;
    gc::Roots roots;
    roots.add(&face);
    roots.add(&font);
    const Cell* type_word = facet(&face, FACE_OBJ_TYPE);
    uint32_t type_symbol = type_word && cell::type(type_word) == TYPE_WORD ? type_word->data2 : backend::kNoType;
    // Working out the attributes may run code that destroys the widget, so it is found again by id
    // afterwards.
    objc::Id id = obj->id;
    text::Attributes a = backend::font_attributes(&font, &face, type_symbol);
    obj = objc::resolve(id);
    if (!obj || !a.font) return false;
    objc::Id font_id = objc::id_of(a.font);
    // The first switch sets what does not depend on the text, the second what goes with it. A
    // field is in both: its font and colour are set even without a text, its alignment and string
    // only with one.
    switch (type) {
    case FT_AREA:
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            if (auto* tv = objc::resolve_as<appkit::TextView>(sv->document)) {
                // The whole text takes the font's attributes, and so does
                // the text typed or set after.
                appkit::TextAttributes runs{font_id, a.rgba, a.underline, a.strike, a.alignment};
                tv->set_attributes(objc::Range{0, int64_t(tv->text.size())}, runs);
                tv->set_typing_attributes(runs);
                tv->font = font_id;
                tv->text_rgba = a.rgba;
                tv->set_needs_display(true);
            }
        }
        break;
    case FT_FIELD:
        if (auto* f = dynamic_cast<appkit::TextField*>(obj)) {
            f->font = font_id;
            f->text_rgba = a.rgba;
        }
        break;
    case FT_TEXT_LIST:
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(obj)) {
            // The descender is negative below the baseline, so subtracting it adds to the height:
            // 11.6 and -2.9 make 14.5, rounded up to 15, and a row of 16.
            if (auto* table = objc::resolve_as<appkit::TableView>(sv->document)) {
                // The font's default line height, and a point between rows.
                table->row_height = std::ceil(a.font->ascender() - a.font->descender()) + 1.0;
                table->set_needs_display(true);
            }
        }
        break;
    default:
        break;
    }
    const Cell* text = facet(&face, FACE_OBJ_TEXT);
    // Without a string as text, buttons, checks, radios and texts keep their old font, since
    // theirs is set only below.
    if (!text || cell::type(text) != TYPE_STRING) return false;
    std::string utf8 = unicode::utf8_string(text);
    switch (type) {
    case FT_BUTTON:
    case FT_TOGGLE:
    case FT_CHECK:
    case FT_RADIO:
        if (auto* b = dynamic_cast<appkit::Button*>(obj)) {
            b->title = utf8;
            b->font = font_id;
            b->text_rgba = a.rgba;
            // A negative alignment means that none was given, and the widget's own stays.
            if (a.alignment >= 0) b->alignment = a.alignment;
            b->set_needs_display(true);
        }
        return true;
    case FT_FIELD:
    case FT_TEXT:
        if (auto* f = dynamic_cast<appkit::TextField*>(obj)) {
            f->font = font_id;
            f->text_rgba = a.rgba;
            if (a.alignment >= 0) f->alignment = a.alignment;
            f->set_string_value(utf8);
        }
        return true;
    default:
        // The other types take their text on their own.
        return false;
    }
}

namespace {

void font_hook(Object* view, const Cell* face, const Cell* font, uint32_t) {
    if (!face) return;
    // `change_font` takes a face it may write to, so it gets a copy. Its result is not needed
    // here.
    Cell f = *face;
    change_font(view, &f, font, face_type_of(facet(&f, FACE_OBJ_TYPE)));
}

const char* cursor_name(const Cell* word) {
    static const std::pair<const char*, const char*> names[] = {
        {"I-beam", "IBeam"}, {"hand", "pointingHand"}, {"cross", "crosshair"}, {"resize-ns", "resizeUpDown"},
        {"resize-ew", "resizeLeftRight"}, {"resize-we", "resizeLeftRight"}};
    // An unknown word falls through to the arrow, so a word given as cursor still names one.
    for (const auto& [word_name, cursor] : names)
        if (backend::is_word(word, word_name)) return cursor;
    return "arrow";
}

// The view's cursor rectangles are made again (resetCursorRects) so that
// they show the cursor now associated.
void invalidate_cursor_rects(Object* obj) {
    auto* v = dynamic_cast<appkit::View*>(obj);
    // Outside a window there is nothing to reset, and the view's rectangles are left as they are.
    if (!v || !v->window_object()) return;
    v->cursor_rects.clear();
    objc::send(v, objc::sel("resetCursorRects"));
}

// A platform image of an image!'s pixels at its natural size; nullptr for
// an empty image (autoreleased).
appkit::Image* platform_image(const Cell* img) {
    // The caller gets no reference of its own and must retain the image to keep it past the
    // autorelease pool.
    if (cell::type(img) != TYPE_IMAGE || !img->data2) return nullptr;
    int w = image::width(img), h = image::height(img);
    if (w <= 0 || h <= 0) return nullptr;
    bitmap::ImageRef ref = image_backend::get_cgimage(img->data2);
    appkit::BitmapRep* rep = appkit::BitmapRep::make(w, h);
    // When the pixels cannot be had, the drawing is skipped and the image still has the right
    // size.
    if (ref && rep->bitmap && rep->bitmap->context()) rep->bitmap->context()->draw(*ref, 0, 0, false);
    appkit::Image* out = appkit::Image::with_rep(rep);
    out->size = objc::Size{double(w), double(h)};
    return out;
}

}  // namespace

void change_options(Object* obj, const Cell* options, int type) {
    if (!obj) return;
    // The old cursor goes first, so options without a `cursor` entry bring back the default one.
    objc::set_associated(obj, backend::keys::kCursor, 0, objc::kRetain);
    invalidate_cursor_rects(obj);
    bool class_word = false;
    // The options are pairs of a set-word and a value; a block of odd length is ignored as a
    // whole.
    if (options && cell::type(options) == TYPE_BLOCK && block::cell_count(options) % 2 == 0) {
        Cell opts = *options;
        gc::Roots roots;
        roots.add(&opts);
        int32_t n = block::cell_count(&opts);
        // The length is checked again on each pass, in case the block has shrunk since `n` was
        // taken.
        for (int32_t i = 0; i + 1 < n && i + 1 < block::cell_count(&opts); i += 2) {
            const Cell* key = block::cell_at(&opts, opts.data1 + uint32_t(i));
            const Cell* value = key + 1;
            if (cell::type(key) != TYPE_SET_WORD) continue;
            // `is_word` is asked about a plain word, so the key is rebuilt as one with the same
            // symbol in `data2`.
            Cell word = *key;
            cell::make(&word, TYPE_WORD);
            word.data2 = key->data2;
            if (backend::is_word(&word, "cursor")) {
                appkit::Cursor* cursor = nullptr;
                if (cell::type(value) == TYPE_IMAGE) {
                    if (appkit::Image* img = platform_image(value)) {
                        cursor = objc::alloc_as<appkit::Cursor>(objc::get_class("NSCursor"));
                        if (cursor) {
                            cursor->name = "image";
                            // The cursor needs its own reference, because `platform_image` returns
                            // an autoreleased image.
                            cursor->image = objc::id_of(objc::retain(img));
                            // The hot spot is the middle in whole pixels: an image 33 wide gives
                            // 16.
                            cursor->hot_spot = objc::Point{double(int(img->size.width) / 2),
                                                           double(int(img->size.height) / 2)};
                            objc::autorelease(cursor);
                        }
                    }
                } else if (cell::type(value) == TYPE_WORD) {
                    cursor = appkit::Cursor::named(cursor_name(value));
                }
                if (cursor) {
                    // This reference keeps the cursor alive once the autorelease pool has let go
                    // of it.
                    objc::set_associated(obj, backend::keys::kCursor, cursor->id, objc::kRetain);
                    invalidate_cursor_rects(obj);
                }
            } else if (backend::is_word(&word, "class")) {
                int64_t size = backend::is_word(value, "small") ? 1 : backend::is_word(value, "mini") ? 2 : 0;
                if (auto* c = dynamic_cast<appkit::Control*>(obj)) c->control_size = size;
                // A word with no size of its own still counts as a class: the control size is 0,
                // but the bezel below changes.
                if (cell::type(value) == TYPE_WORD) class_word = true;
            } else if (backend::is_word(&word, "accelerated")) {
                if (cell::type(value) == TYPE_LOGIC && logic::get(value))
                    if (auto* v = dynamic_cast<appkit::View*>(obj)) v->wants_layer = true;
            }
            // Handling an option may destroy the view, so it is resolved again before the next
            // one.
            obj = objc::resolve(objc::id_of(obj));
            if (!obj) return;
        }
    }
    // Set after the loop and whatever the options hold, so a button whose `class` is gone returns
    // to style 2.
    if (type == FT_BUTTON || type == FT_TOGGLE) {
        if (auto* b = dynamic_cast<appkit::Button*>(obj)) b->bezel_style = class_word ? 1 : 2;
    }
}

void change_image(Object* obj, const Cell* image, int type) {
    switch (type) {
    case FT_BUTTON:
    case FT_TOGGLE:
    case FT_CHECK:
    case FT_RADIO:
        if (auto* b = dynamic_cast<appkit::Button*>(obj)) {
            objc::Id old = b->image;
            appkit::Image* img = platform_image(image);
            // The new image is retained and stored before the old one is released, so the button
            // does not point at a freed image in between. An empty image stores 0, which takes the
            // picture off.
            b->image = img ? objc::id_of(objc::retain(img)) : 0;
            objc::release(objc::resolve(old));
            b->set_needs_display(true);
        }
        break;
    case FT_CAMERA:
        // A fresh still replaces the image; the screen shows the preview.
        capture_camera(obj);
        break;
    default:
        // Other faces paint their image themselves.
        if (auto* v = dynamic_cast<appkit::View*>(obj)) v->set_needs_display(true);
        break;
    }
}

void os_update_facet(Cell* face, const Cell* word, const Cell* value, const Cell* action, const Cell* new_value,
                     int64_t index, int64_t part) {
    // A face whose state is not a block has no native view to update.
    const Cell* st = facet(face, FACE_OBJ_STATE);
    if (!st || cell::type(st) != TYPE_BLOCK) return;
    int type = face_type_of(facet(face, FACE_OBJ_TYPE));
    // Only changes inside `data` can be applied item by item; another facet goes through the full
    // update.
    if (!backend::is_word(word, "data")) {
        os_update_view(face);
        return;
    }
    switch (type) {
    case FT_DROP_LIST:
    case FT_DROP_DOWN:
        if (part == 0) {
            // Only a sort reports no part: it covers the whole series.
            if (!backend::is_any_word(action, {"sort", "sorted"})) return;
            // A sort covers the cells from the value's position to its tail, so their count
            // becomes the part. A value that is no block gives 0.
            part = series::is_block_like(cell::type(value)) ? block::cell_count(value) : 0;
        }
        update_list_data(face, value, action, new_value, index, part, type == FT_DROP_LIST);
        break;
    case FT_TAB_PANEL:
        update_tab_data(objc::resolve(face_handle(face)), value, action, index, part);
        break;
    case FT_TEXT_LIST:
        // Removals show at the next full update, also after they are done.
        if (backend::is_any_word(action, {"remove", "take", "clear", "removed", "taken", "cleared"})) return;
        os_update_view(face);
        break;
    default:
        os_update_view(face);
        break;
    }
}

// Until this has run, a changed font does not reach the widgets through the hook.
void install_change_functions() {
    backend::set_change_font_hook(font_hook);
}

}  // namespace kov::gui
