// Controls, text and menus: the state the backend sets and reads
// back, and the default behaviour a user sees. How each control looks is
// its painter's (painters.h), drawn from this state alone.
//
// Text editing. A text field is edited through its window's field editor
// (one per window, a text view): the field becomes the field editor's
// delegate; each edit replaces the selection, copies the text back into the
// field and sends the field `textDidChange:`; Return, Tab and focus loss
// end editing with `textDidEndEditing:` (Return then sends the field's
// action). A selection change first asks the delegate
// `textView:willChangeSelectionFromCharacterRange:toCharacterRange:`,
// which may answer another range. Command+Z/X/C/V/A undo, cut, copy,
// paste and select all through the pasteboard.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/views.h"
#include "platform/text/text-system.h"
#include "platform/text/text.h"

namespace kov::appkit {

class Event;

// Text with one set of attributes over all of it (what a table row shows
// in its font).
class AttributedString : public String {
public:
    text::Attributes attributes;
    static AttributedString* make(const std::string& utf8, const text::Attributes& a);  // autoreleased
};

class Control : public View {
public:
    Id target = 0;  // weak, as the platform keeps it
    Sel action = nullptr;
    bool enabled = true;
    std::u16string text;  // string value
    double value = 0;     // double value
    int64_t alignment = 0;
    Id font = 0;
    bool editable = false;
    bool selectable = false;
    bool bordered = true;
    bool sends_on_change = false;
    std::string placeholder;
    Id delegate = 0;
    uint32_t text_rgba = 0xFF000000u;  // setTextColor:, as Color::rgba() lays it out
    int64_t control_size = 0;          // the cell's setControlSize: (0 regular, 1 small, 2 mini)

    std::string string_value() const;
    void set_string_value(const std::string& utf8);
    void set_double_value(double v);
    // Sends the action to the target through the application.
    bool send_action();
};

enum ButtonType { BUTTON_MOMENTARY_PUSH_IN = 7, BUTTON_SWITCH = 3, BUTTON_RADIO = 4, BUTTON_PUSH_ON_OFF = 1 };
enum ControlState { STATE_MIXED = -1, STATE_OFF = 0, STATE_ON = 1 };

class Button : public Control {
public:
    Button() { alignment = 2; }  // a button's title is centred unless it is told otherwise
    int64_t button_type = BUTTON_MOMENTARY_PUSH_IN;
    int64_t state = STATE_OFF;
    bool allows_mixed = false;
    bool transparent = false;  // setTransparent:, kept for the backend to read
    int64_t bezel_style = 0;
    std::string title;
    Id image = 0;  // setImage:, retained
    bool highlighted = false;
    // The highlight the last paint showed: a highlight set past the
    // setters (a tracking loop's) still gets the button redrawn.
    bool painted_highlight = false;
    ~Button() override;
    // off -> on -> mixed (when allowed) -> off; push buttons keep theirs.
    void set_next_state();
    // A click: the next state, then the action.
    void perform_click();
};

class Slider : public Control {
public:
    double min = 0, max = 1;
};

class ProgressIndicator : public View {
public:
    double min = 0, max = 100, value = 0;
    bool indeterminate = false;
    double bounds_rotation = 0;  // setBoundsRotation:, degrees
};

class Box : public View {
public:
    std::string title;
    Id content = 0;  // the content view, also a subview
    // setContentView: the view fills the box and is owned by it.
    void set_content_view(View* v);
};

// The attributes of a run of a text view's text (its text storage's
// attribute dictionary): the font by id, retained by the text view that
// holds it.
struct TextAttributes {
    Id font = 0;
    uint32_t rgba = 0xFF000000u;  // as Color::rgba() lays it out
    bool underline = false, strike = false;
    int alignment = -1;  // -1 none, 0 left, 1 right, 2 centre
    bool operator==(const TextAttributes&) const = default;
};

struct AttributeRun {
    int64_t length = 0;  // UTF-16 units
    TextAttributes attributes;
};

class TextView : public Control {
public:
    ~TextView() override;
    Range selection{0, 0};
    Range marked{objc::kNotFound, 0};
    bool is_field_editor = false;
    bool rich = false;
    Id editing_for = 0;  // the control edited, for the field editor
    // Colours as Color::rgba() lays them out, kept for the backend to read:
    // setInsertionPointColor:, setBackgroundColor:.
    uint32_t insertion_point_rgba = 0xFF000000u;
    uint32_t background_rgba = 0xFFFFFFFFu;
    struct Snapshot {
        std::u16string text;
        Range selection;
    };
    std::vector<Snapshot> undo_stack, redo_stack;

    // Replaces the characters in `range` (clamped) by `units`, records undo,
    // tells the delegate.
    void replace(Range range, const std::u16string& units);
    void set_selection(Range r);
    void begin_editing(Control* control);
    // The text is set as a whole (its control's text set while it is
    // edited): one run, the caret at the end, no undo across it.
    void take_text(const std::u16string& units);
    // What shows the text changed: the edited control, or the view itself
    // scrolled to its caret.
    void shown_changed();

    // The text storage (text-storage.cpp). Its runs cover the whole text in
    // order, neighbours with equal attributes merged; text that is set or
    // typed takes the typing attributes.
    // setString:: the whole text, in the typing attributes.
    void set_string(const std::string& utf8);
    // setAttributes:range: of the text storage (the range clamped).
    void set_attributes(Range range, const TextAttributes& a);
    // setTypingAttributes:.
    void set_typing_attributes(const TextAttributes& a);
    const TextAttributes& typing_attributes() const { return typing_; }
    // The runs; after a change of `text` made past the storage, the whole
    // text in the typing attributes.
    const std::vector<AttributeRun>& attribute_runs();
    // The text was replaced as a whole: one run of the typing attributes.
    void reset_runs();
    // The cells [from, from + removed) give way to `inserted` units in the
    // attributes given (runs as they were before `text` changed).
    void splice_runs(int64_t from, int64_t removed, int64_t inserted, const TextAttributes& a);
    // Ends editing; `movement` is the key that ended it (0 none, Return
    // 0x10, Tab 0x11, Backtab 0x12).
    void end_editing(int movement);
    Object* delegate_object() const;

private:
    // Keeps exactly the fonts the runs and the typing attributes name.
    void hold_fonts();
    // Runs whose lengths no longer add up to the text are made again.
    void check_runs();
    std::vector<AttributeRun> runs_;
    TextAttributes typing_;
    std::vector<Id> held_fonts_;
};

class TextField : public Control {
public:
    bool wraps = false;             // the cell's wrapping (setWraps:)
    bool scrollable = false;        // the cell scrolls its text (setScrollable:)
    bool draws_background = true;   // setDrawsBackground:
};

class Scroller;

// A scroll view shows its document view and, while it has them, a vertical
// scroller along its right edge and a horizontal one along its bottom edge
// (kScrollerWidth wide). The scrollers' action `_doScroller:` goes to the
// scroll view, which scrolls by default; a subclass may decide otherwise.
class ScrollView : public View {
public:
    static constexpr double kScrollerWidth = 15;
    Id document = 0;  // retained; also the first subview
    bool autohides = false;
    int64_t border_type = 0;
    int flashes = 0;  // flashScrollers, counted
    Id vertical_scroller = 0, horizontal_scroller = 0;  // retained; subviews while shown
    bool tiled = false;  // a display pass has fitted the document to its content (painters.h)
    ~ScrollView() override;
    void set_document_view(View* v);
    // setHasVerticalScroller: and setHasHorizontalScroller:.
    void set_has_scroller(bool vertical, bool flag);
    bool has_scroller(bool vertical) const;
    Scroller* scroller(bool vertical) const;  // verticalScroller, horizontalScroller
    // Puts the scrollers along the right and bottom (or top) edges at the
    // view's size; done whenever that size changes.
    void place_scrollers();
    void flash_scrollers() { flashes++; }

    // Scrolling (views.cpp). The document view is moved so that its point
    // `scroll_origin` (its own coordinates) sits at the corner of the
    // content area, the scroll view's bounds beside the scrollers; the
    // document shows, and takes clicks, only inside that area.
    Point scroll_origin{0, 0};  // documentVisibleRect's origin
    Rect content_area();        // the scroll view's coordinates
    Rect document_visible_rect();
    // Clamps the origin to the document, moves the document view, marks
    // the scroll view for display and sends reflectScrolledClipView:.
    void scroll_to(Point origin);
    // What a click on a scroller does by default (`_doScroller:`): a page
    // towards the part clicked, or to the knob's value.
    void scroll_by_scroller(Scroller* sc);
};

// The parts of a scroller that hitPart answers.
enum ScrollerPart { PART_NONE = 0, PART_DECREMENT_PAGE = 1, PART_KNOB = 2, PART_INCREMENT_PAGE = 3 };

// A click on a scroller records the part it hit and sends the action;
// `value` (0.0-1.0) places the knob, whose length is `knob_proportion` of
// the scroller's, kMinKnob at least (a document of many pages would leave
// a knob too small to see or take), the track's at most.
constexpr double kMinKnob = 20;
class Scroller : public Control {
public:
    double knob_proportion = 0;
    bool vertical = false;
    int hit_part = PART_NONE;
    // The part under a point of the scroller's own coordinates.
    int part_at(Point p);
    // A point's distance along the scroller from its start (the top of a
    // vertical one), and the knob's start and length there.
    double along(Point p);
    double knob_length() const;
    double knob_start() const;
    // While the knob is dragged: where on the knob it was taken.
    double grab = 0;
};

// A column of a table: its identifier and width.
class TableColumn : public Object {
public:
    std::string identifier;
    double width = 0;
    static TableColumn* make(const std::string& identifier, double width);  // owned by the caller
};

class TableView : public Control {
public:
    ~TableView() override;
    std::vector<TableColumn*> columns;  // retained
    void add_column(TableColumn* c);
    Id data_source = 0;
    int64_t selected_row = -1;
    int64_t rows = 0;
    double row_height = 17;  // setRowHeight:
    Sel double_action = nullptr;  // setDoubleAction:, sent to the target for a double click on a row
    // setAllowsMultipleSelection:: a click with Command or Control adds a
    // row or takes it away, one with Shift takes the rows from the last
    // one clicked; `selected_row` is the last one clicked, the others are
    // in `selected_rows` with it (in order).
    bool allows_multiple = false;
    std::vector<int64_t> selected_rows;
    bool is_selected(int64_t row) const;
    // Asks the data source for the row count again.
    void reload_data();
    // The data source's value of the cell in the column (the first when
    // nullptr; autoreleased), nullptr when none.
    Object* value_at(int64_t row, TableColumn* column = nullptr);
    // One row alone (-1 none).
    void select_row(int64_t row);
    // Several rows (cut to the table), `current` the last one clicked.
    void select_rows(std::vector<int64_t> rows, int64_t current);
    // scrollRowToVisible:: the scroll view round the table shows the row.
    void scroll_row_to_visible(int64_t row);
    // Up, Down, Home and End as the table's keys: the row above, below,
    // first or last is chosen alone and shown (none while the table is
    // disabled or empty). False for any other key.
    bool move_by_key(int key_code);
};

class ComboBox : public Control {
public:
    std::vector<std::string> items;
    int64_t selected = -1;
    void select_item(int64_t index);
};

class Menu;

class MenuItem : public Object {
public:
    ~MenuItem() override;
    std::string title;
    Sel action = nullptr;
    Id target = 0;  // weak
    std::string key_equivalent;
    // The modifiers of the key equivalent: Control, this desktop's key for
    // menu shortcuts, where the platform's is Command.
    uint64_t key_modifiers = kMenuKeyMask;
    int64_t tag = 0;
    int64_t state = 0;
    bool enabled = true;
    bool separator = false;
    // setHidden:: the item keeps its place (and index) but is not shown;
    // a pull-down's title item is hidden while its menu is open.
    bool hidden = false;
    Id submenu = 0;  // retained
    Id represented = 0;
    Id menu = 0;  // the menu holding it
    static MenuItem* make(const std::string& title, Sel action, const std::string& key);  // owned by the caller
    static MenuItem* separator_item();
};

class Menu : public Object {
public:
    ~Menu() override;
    std::string title;
    std::vector<MenuItem*> items;  // retained
    Id highlighted = 0;
    // setAutoenablesItems:: an enabling menu offers only the items that
    // have an action (or a submenu); a pop-up's menu offers every enabled
    // item, since its choice goes to the pop-up itself.
    bool autoenables = true;
    static Menu* make(const std::string& title);  // owned by the caller
    void add_item(MenuItem* item);
    void insert_item(MenuItem* item, size_t index);
    void remove_all();
    // Shows the menu through the presenter and sends the picked item's
    // action; answers the index picked or -1.
    int64_t pop_up(Point screen_point);
    bool perform_item(size_t index);
    bool perform_key_equivalent(Event* e);
};

class PopUpButton : public Control {
public:
    ~PopUpButton() override;
    Id menu_items = 0;  // the Menu, retained
    int64_t selected = -1;
    bool pulls_down = false;
    Menu* item_menu();
    void select_item(int64_t index);
    // Shows the items (a click or a key does) and takes the one chosen,
    // sending the action.
    void offer_menu();
};

class TabViewItem : public Object {
public:
    ~TabViewItem() override;
    std::string label;
    Id view = 0;  // retained
    Id identifier = 0;
};

class TabView : public View {
public:
    ~TabView() override;
    std::vector<TabViewItem*> items;  // retained
    int64_t selected = -1;
    Id delegate = 0;
    // contentRect: where the selected item's view shows (painters.h); the
    // view is laid out there when its tab is chosen and follows the tab
    // view's size after.
    Rect content_rect();
    void add_item(TabViewItem* item);
    // removeTabViewItem:: a removed selected tab leaves no tab selected
    // until one is added or chosen.
    void remove_item(TabViewItem* item);
    // Asks the delegate first; answers whether the switch happened.
    bool select_item(int64_t index);
};

class DatePicker : public Control {
public:
    double date = 0;  // seconds since 2001-01-01 UTC, as the platform counts
    int64_t style = 0, mode = 0, elements = 0;
};

// Fonts are the text layer's (platform/text/text.h): class NSFont makes
// text::Font objects.

// The text system's objects are the text layer's too
// (platform/text/text-system.h).
using LayoutManager = text::LayoutManager;

}  // namespace kov::appkit
