/*
 * Implements the behaviour behind the controls, text views, tables, tab views and menus of an
 * AppKit-style toolkit. The free functions here share one handler shape (receiver, selector,
 * argument array); the register functions at the end bind them to runtime classes, so a message
 * arrives at a handler, which casts the receiver to its C++ type and calls its methods. Typed text
 * goes through TextView::replace, which also writes it into the control being edited, as one field
 * editor serves a window's fields in turn. Objects refer to one another mostly by id, resolved
 * again at use, so ownership shows in explicit retain and release calls. Actions, delegates and
 * the presenter's menus run other code in the middle of a method, which is why many methods hold a
 * reference to themselves meanwhile.
 */
#include "platform/appkit/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/event.h"
#include "platform/appkit/painters.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/run-loop.h"
#include "platform/appkit/text-units.h"
#include "platform/text/text.h"

namespace kov::appkit {

// A null view is ignored, so this cannot clear the content. The old view leaves the box before the
// new one is fitted to the box's size at origin zero; the box remembers its content by id, which
// box_add_subview later uses to find where subviews go.
void Box::set_content_view(View* v) {
    if (!v) return;
    if (View* old = objc::resolve_as<View>(content)) old->remove_from_superview();
    v->set_frame(Rect{{0, 0}, frame.size});
    add_subview(v);
    content = objc::id_of(v);
}

// ---- controls ----

std::string Control::string_value() const { return utf8_of(text); }
void Control::set_string_value(const std::string& utf8) {
    presenter()->called("setStringValue:", id);
    text = utf16_of(utf8);
    needs_display = true;
    // While the control is edited, its field editor's text is what shows and
    // what the next key edits: it takes the new text too, or the old text
    // would come back with the next key.
    Window* w = window_object();
    // The text comparison matters: take_text moves the caret to the end and drops the undo steps,
    // so setting a string the editor already shows must not reach it.
    auto* fe = w ? objc::resolve_as<TextView>(w->field_editor) : nullptr;
    if (fe && fe->is_field_editor && fe->editing_for == id && fe->text != text) fe->take_text(text);
}
void Control::set_double_value(double v) {
    value = v;
    needs_display = true;
}

// False means nothing was sent, because there is no application or no action; otherwise the answer
// is the application's. The target is resolved from its id at the moment of sending.
bool Control::send_action() {
    Application* app = Application::shared();
    if (!app || !action) return false;
    return app->send_action(action, objc::resolve(target), this);
}

// The image is stored as an id but the button owns a reference to it, which is given back here.
Button::~Button() { objc::release(objc::resolve(image)); }

// Cycles off, on, off, or off, on, mixed, off when the mixed state is allowed. A momentary push
// button keeps its state and is not marked for redrawing here.
void Button::set_next_state() {
    if (button_type == BUTTON_MOMENTARY_PUSH_IN) return;
    needs_display = true;
    if (state == STATE_OFF) state = STATE_ON;
    else if (state == STATE_ON) state = allows_mixed ? STATE_MIXED : STATE_OFF;
    else state = STATE_OFF;
}

// Runs a whole click: state first, then action, so the action's receiver reads the new state. The
// action may drop the last outside reference to the button, hence the retain around both steps.
void Button::perform_click() {
    if (!enabled) return;
    objc::retain(this);
    set_next_state();
    send_action();
    objc::release(this);
}

namespace {

// The click is carried out on the press itself; perform_click does the check for a disabled
// button.
Value button_mouse_down(Object* self, Sel, const Value*) {
    if (auto* b = dynamic_cast<Button*>(self)) b->perform_click();
    return Value();
}

// Serves both press and drag. The pointer's share of the width is mapped onto min..max: at x 50 of
// 200 with a range of 0 to 10, f is 0.25 and the value 2.5. The clamp holds the value at an end
// when a drag leaves the slider, and a slider without width yields min.
Value slider_mouse_down(Object* self, Sel, const Value* args) {
    auto* s = dynamic_cast<Slider*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!s || !e || !s->enabled) return Value();
    Point p = s->convert_from_window(e->location);
    double w = s->bounds.size.width;
    double f = w > 0 ? std::clamp(p.x / w, 0.0, 1.0) : 0;
    s->value = s->min + f * (s->max - s->min);
    s->needs_display = true;
    s->send_action();
    return Value();
}

// A control takes the focus when it is enabled and its text can at least be selected.
Value control_accepts_first_responder(Object* self, Sel, const Value*) {
    auto* c = dynamic_cast<Control*>(self);
    return Value::of(c && c->enabled && (c->editable || c->selectable));
}

// A text field taking focus starts editing in its window's field editor,
// which becomes the first responder in its place.
Value text_field_become_first_responder(Object* self, Sel, const Value*) {
    auto* c = dynamic_cast<Control*>(self);
    Window* w = c ? c->window_object() : nullptr;
    if (!w) return Value::of(false);
    auto* fe = dynamic_cast<TextView*>(w->field_editor_for(c, true));
    if (!fe) return Value::of(false);
    // This must come before the first responder is set: if the editor still served another
    // control, begin_editing ends that editing, and end_editing clears the window's first
    // responder when it is this editor.
    fe->begin_editing(c);
    // The field editor replaces the field as first responder.
    w->first_responder = fe->id;
    return Value::of(true);
}

// Deliberately empty: with this handler on the class, a mouse release in a field ends here.
Value text_field_mouse(Object*, Sel, const Value*) { return Value(); }

// A click in a field the window made first responder (which selected its
// text) puts the caret where the click is.
Value text_field_mouse_down(Object* self, Sel, const Value* args) {
    auto* f = dynamic_cast<Control*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    Window* w = f ? f->window_object() : nullptr;
    // The click moves the caret only if focus has already gone to a field editor working for this
    // very field. Otherwise, as with a field that did not take the focus, the click is dropped.
    auto* fe = w ? objc::resolve_as<TextView>(w->first_responder) : nullptr;
    if (!e || !fe || !fe->is_field_editor || fe->editing_for != f->id) return Value();
    int64_t at = field_caret_index_at(f, f->convert_from_window(e->location));
    // A negative index stands for no caret position, and the selection stays as it was. Otherwise
    // the selection made by begin_editing collapses to a caret.
    if (at >= 0) fe->set_selection(Range{at, 0});
    return Value();
}

// A click in a text view that takes the focus puts the caret there.
Value text_view_mouse_down(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TextView*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    // A field editor is left out because clicks in an edited field are handled by the field, in
    // text_field_mouse_down.
    if (!t || !e || t->is_field_editor || !(t->editable || t->selectable)) return Value();
    t->set_selection(Range{text_view_index_at(t, t->convert_from_window(e->location)), 0});
    return Value();
}

Value text_view_accepts(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    return Value::of(t && (t->editable || t->selectable || t->is_field_editor));
}

// A field editor ends its field's editing; a text view of its own tells
// its delegate that editing ended.
Value text_view_resign(Object* self, Sel, const Value*) {
    // Focus is given up in either case, as the answer is yes throughout. Movement 0 ends the
    // editing without sending the field's action or moving to another key view; a field editor
    // that edits nothing has nothing to end.
    auto* t = dynamic_cast<TextView*>(self);
    if (t && t->is_field_editor && t->editing_for) t->end_editing(0);
    else if (t && !t->is_field_editor)
        notify(objc::resolve(t->delegate), sels().text_did_end_editing, "NSTextDidEndEditingNotification", t);
    return Value::of(true);
}

Value text_view_key_down(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TextView*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!t || !e) return Value();
    // The key goes to the input context first, not straight into the text. The beep covers both a
    // view without a context and a key the context did not handle.
    auto* ic = dynamic_cast<InputContext*>(t->context());
    if (!ic || !ic->handle_event(e)) beep();
    return Value();
}

std::u16string units_of(const Value& v) {
    return utf16_of(text_of(v.object()));
}

// Inserts at the first range that applies: the marked text, else the range given, else the
// selection. With marked text at {3, 2}, the new string takes the place of those two units
// whatever range came with it. A view that is not editable ignores the message unless it is a
// field editor.
Value text_view_insert_text(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t || (!t->editable && !t->is_field_editor)) return Value();
    Range r = args[1].kind == Value::RANGE && args[1].g.location != objc::kNotFound ? args[1].g : t->selection;
    if (t->marked.location != objc::kNotFound) {
        r = t->marked;
        // The mark is cleared before replace, since replace notifies the delegate, which should
        // find the composition finished.
        t->marked = Range{objc::kNotFound, 0};
    }
    t->replace(r, units_of(args[0]));
    return Value();
}

// Supplies a not-found range as the second argument, which makes the two-argument form fall back
// to the marked text or the selection.
Value text_view_insert_text_plain(Object* self, Sel, const Value* args) {
    Value with[2] = {args[0], Value::of(Range{objc::kNotFound, 0})};
    return text_view_insert_text(self, nullptr, with);
}

// Turns a command selector into a message to the text view itself. For a field editor the edited
// control's delegate is asked first and a yes ends the matter; a text view of its own goes
// straight to its own methods. A command the view does not implement beeps.
Value text_view_do_command(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t || args[0].kind != Value::SELECTOR) return Value();
    Sel c = args[0].s;
    // The delegate of the field being edited takes the command first when
    // it answers yes (a panel's path field moves its list with Up and Down).
    if (auto* f = t->is_field_editor ? objc::resolve_as<Control>(t->editing_for) : nullptr) {
        Object* d = objc::resolve(f->delegate);
        const Sel ask = sels().control_text_view_do_command;
        if (d && objc::responds_to(d, ask) &&
            objc::send(d, ask, static_cast<Object*>(f), static_cast<Object*>(t), c).truth())
            return Value();
    }
    // Commands the text view implements are methods of its own class.
    if (objc::responds_to(t, c)) objc::send(t, c, static_cast<Object*>(nullptr));
    else beep();
    return Value();
}

// The upper limit is the text's size, not the last unit, because a caret may stand after the last
// character.
int64_t clamp_pos(const TextView* t, int64_t p) { return std::clamp<int64_t>(p, 0, int64_t(t->text.size())); }

// In a field, Return ends the editing with movement 0x10, on which end_editing sends the control's
// action. A text view of its own gets a line break over its selection.
Value text_insert_newline(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    if (t->is_field_editor) t->end_editing(0x10);
    else t->replace(t->selection, u"\n");
    return Value();
}
// Bound to both tab commands. In a field, 0x11 asks end_editing for the next key view and 0x12 for
// the previous one; elsewhere a tab replaces the selection and a back tab does nothing.
Value text_insert_tab(Object* self, Sel cmd, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    if (t->is_field_editor) t->end_editing(cmd == sels().insert_backtab ? 0x12 : 0x11);
    else if (cmd == sels().insert_tab) t->replace(t->selection, u"\t");
    return Value();
}
// Deletes the selection if there is one, else the character before the caret. With the caret at
// the very start there is nothing to delete and it beeps.
Value text_delete_backward(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    Range r = t->selection;
    if (r.length == 0) {
        if (r.location <= 0) {
            beep();
            return Value();
        }
        int64_t from = r.location - 1;
        // Text is stored in UTF-16, so a character outside the basic plane takes two units that
        // must go together. With "a" and an emoji, the caret is at 3 and from starts at 2; unit 2
        // is a low surrogate, so from becomes 1 and the range is {1, 2}.
        if (from > 0 && t->text[size_t(from)] >= 0xDC00 && t->text[size_t(from)] < 0xE000) from--;
        r = Range{from, r.location - from};
    }
    t->replace(r, u"");
    return Value();
}
Value text_delete_forward(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    Range r = t->selection;
    if (r.length == 0) {
        if (r.location >= int64_t(t->text.size())) return Value();
        // A high surrogate at the caret means a two-unit character, so both units go. Should the
        // text end after the first, replace cuts the length to what is there.
        int64_t n = (t->text[size_t(r.location)] >= 0xD800 && t->text[size_t(r.location)] < 0xDC00) ? 2 : 1;
        r = Range{r.location, n};
    }
    t->replace(r, u"");
    return Value();
}
Value text_move(Object* self, Sel cmd, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    const Selectors& s = sels();
    // With a selection, Left and Right collapse it to its start or end instead of moving: {2, 3}
    // gives 2 or 5. Up and beginning of line go to the start of the whole text; the commands left
    // over, Down and end of line, go to its end. clamp_pos keeps a step at either edge inside the
    // text.
    int64_t p = t->selection.location;
    if (cmd == s.move_left) p = t->selection.length ? p : p - 1;
    else if (cmd == s.move_right) p = t->selection.length ? p + t->selection.length : p + 1;
    else if (cmd == s.move_up || cmd == s.move_to_beginning_of_line) p = 0;
    else p = int64_t(t->text.size());
    t->set_selection(Range{clamp_pos(t, p), 0});
    return Value();
}
// Escape means nothing to the text itself; whoever stands behind the text
// (or the field it edits) in the responder chain may take it: a panel
// cancels.
Value text_cancel(Object* self, Sel cmd, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    Responder* from = t && t->is_field_editor ? objc::resolve_as<Responder>(t->editing_for) : t;
    // The search starts behind the text, or behind the edited field, and stops at the first
    // responder that implements the command. Text views are passed over because they implement it
    // with this same function and would start the walk again.
    for (Responder* r = next_responder_of(from); r; r = next_responder_of(r))
        if (!dynamic_cast<TextView*>(r) && objc::responds_to(r, cmd)) {
            objc::send(r, cmd, static_cast<Object*>(nullptr));
            break;
        }
    return Value();
}

// The screen point under a control's bottom left corner, where its menu
// opens.
Point corner_below(Control* c) {
    // The bottom edge is max_y in a flipped view and the origin's y otherwise. Adding the window's
    // origin turns window into screen coordinates: a corner at (20, 30) in a window at (100, 200)
    // gives (120, 230). Without a window, the window coordinates are returned as they are.
    Point corner = c->convert_to_window(Point{c->bounds.origin.x, c->flipped() ? c->bounds.max_y() : c->bounds.origin.y});
    if (Window* w = c->window_object()) corner = Point{w->frame.origin.x + corner.x, w->frame.origin.y + corner.y};
    return corner;
}

// Marks the chosen item of a list's menu (its check mark and the row the
// menu opens on); -1 marks none.
void mark_chosen(Menu* m, int64_t chosen) {
    // Cleared first so that a row marked on an earlier showing does not stay highlighted when
    // nothing is chosen. Each item's state is rewritten for the same reason.
    m->highlighted = 0;
    for (size_t i = 0; i < m->items.size(); ++i) {
        bool is = int64_t(i) == chosen;
        m->items[i]->state = is ? STATE_ON : STATE_OFF;
        if (is) m->highlighted = m->items[i]->id;
    }
}

// A click on a pop-up shows its menu through the presenter; the item
// picked becomes the chosen one and the action goes. A pull-down's first
// item is its title, never a choice: it is hidden while the menu shows,
// so every item shows once.
Value popup_mouse_down(Object* self, Sel, const Value*) {
    if (auto* p = dynamic_cast<PopUpButton*>(self)) p->offer_menu();
    return Value();
}

Value text_select_all(Object* self, Sel, const Value*) {
    if (auto* t = dynamic_cast<TextView*>(self)) t->set_selection(Range{0, int64_t(t->text.size())});
    return Value();
}
Value text_copy(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    // An empty selection returns before the pasteboard is touched, so what was copied earlier
    // stays there.
    if (!t || t->selection.length == 0) return Value();
    Pasteboard::general()->set_string(
        utf8_of(t->text.substr(size_t(t->selection.location), size_t(t->selection.length))));
    return Value();
}
Value text_cut(Object* self, Sel cmd, const Value* args) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t || t->selection.length == 0) return Value();
    // The copy has to come first, as replace removes the selected text and collapses the
    // selection.
    text_copy(self, cmd, args);
    t->replace(t->selection, u"");
    return Value();
}
Value text_paste(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    std::u16string units = utf16_of(Pasteboard::general()->string());
    if (t->is_field_editor) {
        // A field holds one line: the pasted text stops at its first line end.
        size_t cut = units.find_first_of(u"\r\n");
        if (cut != std::u16string::npos) units.resize(cut);
    }
    // Goes through replace like typing does, so a paste is one undo step. In a field, "ab", a line
    // break and "cd" has become just "ab" by now.
    t->replace(t->selection, units);
    return Value();
}
// Serves both undo and redo, which differ only in which stack is read and which is written.
Value text_undo(Object* self, Sel cmd, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    bool redo = cmd == sels().redo;
    auto& from = redo ? t->redo_stack : t->undo_stack;
    auto& to = redo ? t->undo_stack : t->redo_stack;
    if (from.empty()) {
        beep();
        return Value();
    }
    // The present state goes onto the opposite stack before the old one is restored, which is what
    // makes the step reversible. The text is set directly and not through replace, because replace
    // would record a new undo step and empty the redo stack.
    to.push_back(TextView::Snapshot{t->text, t->selection});
    TextView::Snapshot back = from.back();
    from.pop_back();
    t->text = back.text;
    t->reset_runs();
    t->selection = back.selection;
    // The edited control keeps its own copy of the text, so it has to be brought into step here,
    // before the delegate hears of the change.
    if (auto* c = objc::resolve_as<Control>(t->editing_for)) c->text = t->text;
    t->needs_display = true;
    t->shown_changed();
    Object* d = t->delegate_object();
    notify(d, sels().text_did_change, "NSTextDidChangeNotification", t);
    return Value();
}

// Command+Z/X/C/V/A of a text view; other key equivalents go on.
Value text_perform_key_equivalent(Object* self, Sel, const Value* args) {
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!e || !(e->modifier_flags & kCommandMask)) return Value::of(false);
    const Selectors& s = sels();
    Sel action = nullptr;
    // Keys are matched by key code. Shift matters for Z alone, where it chooses redo. A matched
    // key counts as handled even if the command then finds nothing to do, such as a copy without a
    // selection.
    switch (e->key_code) {
    case KC_Z: action = (e->modifier_flags & kShiftMask) ? s.redo : s.undo; break;
    case KC_X: action = s.cut; break;
    case KC_C: action = s.copy; break;
    case KC_V: action = s.paste; break;
    case KC_A: action = s.select_all; break;
    default: return Value::of(false);
    }
    objc::send(self, action, static_cast<Object*>(nullptr));
    return Value::of(true);
}

Value text_has_marked(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TextView*>(self);
    return Value::of(t && t->marked.location != objc::kNotFound);
}

// Shows text still being composed. Each update replaces the previous marked text, or the selection
// when composing starts: with the caret at 4, "ka" is marked as {4, 2}, and one following
// character replaces those two units and is marked as {4, 1}. An empty string removes the marked
// text and ends the composition.
Value text_set_marked(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TextView*>(self);
    if (!t) return Value();
    std::u16string units = units_of(args[0]);
    Range r = t->marked.location != objc::kNotFound ? t->marked : t->selection;
    t->replace(r, units);
    t->marked = units.empty() ? Range{objc::kNotFound, 0} : Range{r.location, int64_t(units.size())};
    return Value();
}

// Accepts the composed text as it stands: the units stay and just the mark is forgotten.
Value text_unmark(Object* self, Sel, const Value*) {
    if (auto* t = dynamic_cast<TextView*>(self)) t->marked = Range{objc::kNotFound, 0};
    return Value();
}

Value table_mouse_down(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TableView*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!t || !e || !t->enabled) return Value();
    Point p = t->convert_from_window(e->location);
    // The row height falls back to 17, the same value scroll_row_to_visible uses; the two must
    // agree for a click to hit the row that was scrolled to. A click at y 40 gives 40 / 17 = 2.35,
    // so row 2. A click below the last row leaves the selection alone.
    double row_height = t->row_height > 0 ? t->row_height : 17;
    double y = t->flipped() ? p.y : t->bounds.size.height - p.y;
    int64_t row = int64_t(y / row_height);
    if (row < 0 || row >= t->rows) return Value();
    // Changing the selection notifies the delegate, which may let go of the table, yet the table
    // is still needed for the double-click check at the end.
    objc::Retained keep(t);
    bool adds = e->modifier_flags & (kCommandMask | kControlMask), extends = e->modifier_flags & kShiftMask;
    // Command or Control toggles one row and keeps the others. With 1, 3 and 5 selected, such a
    // click on 3 passes {1, 5} with 3 as current row; 3 is no longer in the list, so select_rows
    // makes 5 current.
    if (t->allows_multiple && adds) {
        std::vector<int64_t> chosen = t->selected_rows;
        if (t->is_selected(row)) std::erase(chosen, row);
        else chosen.push_back(row);
        t->select_rows(chosen, row);
    } else if (t->allows_multiple && extends && t->selected_row >= 0) {
        // Shift selects the whole span between the current row and the clicked one, in either
        // direction, in place of the earlier selection. With row 5 current, a click on 2 selects 2
        // to 5 and makes 2 current, so the next such click extends from 2.
        std::vector<int64_t> chosen;
        for (int64_t r = std::min(row, t->selected_row); r <= std::max(row, t->selected_row); ++r) chosen.push_back(r);
        t->select_rows(chosen, row);
    } else {
        t->select_row(row);
    }
    // Sent after the selection is settled, so the receiver can read the double-clicked row from
    // the table.
    if (e->click_count == 2 && t->double_action && t->target && Application::shared())
        Application::shared()->send_action(t->double_action, objc::resolve(t->target), t);
    return Value();
}

Value flipped_yes(Object*, Sel, const Value*) { return Value::of(true); }

// A box's subviews go into its content view, which is what lays them out
// (flipped, below the title): added to the box itself they would be
// placed and hit from its bottom.
Value box_add_subview(Object* self, Sel, const Value* args) {
    auto* b = dynamic_cast<Box*>(self);
    auto* sub = dynamic_cast<View*>(args[0].object());
    if (!b || !sub) return Value();
    // The content view itself must go into the box directly, as must a subview of a box that has
    // no content view yet.
    auto* content = objc::resolve_as<View>(b->content);
    if (content && sub != content) content->add_subview(sub);
    else b->add_subview(sub);
    return Value();
}

// A click on a combo box's button (the right 20 points) shows its items
// through the presenter; the one picked becomes the text, in the field
// editor too while the box is edited. A click on the text focuses it
// (the window made it first responder) and puts the caret at the click.
Value combo_mouse_down(Object* self, Sel, const Value* args) {
    auto* cb = dynamic_cast<ComboBox*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!cb || !e || !cb->enabled) return Value();
    // The text part is a field's: the caret goes where the click is.
    if (cb->convert_from_window(e->location).x < cb->bounds.max_x() - 23 || cb->items.empty())
        return text_field_mouse_down(self, nullptr, args);
    // References are held on both the box and the menu, because other code can run while the menu
    // is up. Menu::make hands over a reference that is released once keep_menu has its own, so the
    // menu goes when this function returns, unless someone else kept it.
    objc::Retained keep(cb);
    Menu* m = Menu::make("");
    objc::Retained keep_menu(m);
    objc::release(m);
    m->autoenables = false;
    int64_t chosen = -1;
    for (size_t i = 0; i < cb->items.size(); ++i) {
        MenuItem* item = MenuItem::make(cb->items[i], nullptr, "");
        m->add_item(item);
        objc::release(item);
        // With duplicate items the first one equal to the box's text gets the check mark. Text
        // that matches none leaves chosen at -1, and no item is marked.
        if (chosen < 0 && utf16_of(cb->items[i]) == cb->text) chosen = int64_t(i);
    }
    mark_chosen(m, chosen);
    int picked = presenter()->menu_shown(m, corner_below(cb));
    // A negative result means nothing was picked. The upper bound is tested against the box's
    // present items, which may have changed while the menu was up.
    if (picked < 0 || size_t(picked) >= cb->items.size()) return Value();
    cb->select_item(picked);
    Window* w = cb->window_object();
    // Runs after select_item, which has just put the picked item into the box's text. Without this
    // copy, an edited box would go on editing the old text. The caret goes to the end.
    if (auto* fe = w ? objc::resolve_as<TextView>(w->field_editor) : nullptr; fe && fe->editing_for == cb->id) {
        fe->text = cb->text;
        fe->reset_runs();
        fe->selection = Range{int64_t(fe->text.size()), 0};
    }
    cb->needs_display = true;
    return Value();
}

Value scroller_mouse_down(Object* self, Sel, const Value* args) {
    auto* sc = dynamic_cast<Scroller*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!sc || !e || !sc->enabled) return Value();
    Point p = sc->convert_from_window(e->location);
    // The part hit is stored before the action goes, so the receiver can tell a page click from a
    // press on the knob. grab is the pointer's distance from the knob's start, kept for the drag:
    // a knob starting at 40 and pressed at 46 gives 6.
    sc->hit_part = sc->part_at(p);
    sc->grab = sc->along(p) - sc->knob_start();
    sc->send_action();
    return Value();
}

// The knob taken by the press follows the pointer along the track: the
// value is where the knob's start now lies, and every change is sent as a
// knob action.
Value scroller_mouse_dragged(Object* self, Sel, const Value* args) {
    auto* sc = dynamic_cast<Scroller*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!sc || !e || !sc->enabled || sc->hit_part != PART_KNOB) return Value();
    // Travel is the track left over by the knob. With a grab of 6, a pointer at 66 and a travel of
    // 120, the value is (66 - 6) / 120 = 0.5; subtracting grab keeps the knob from jumping to the
    // pointer. A knob that fills the track leaves no travel, and the drag does nothing.
    double travel = (sc->vertical ? sc->bounds.size.height : sc->bounds.size.width) - sc->knob_length();
    if (!(travel > 0)) return Value();
    double v = std::clamp((sc->along(sc->convert_from_window(e->location)) - sc->grab) / travel, 0.0, 1.0);
    // An unchanged value sends no action, for instance when the pointer moves on beyond the end of
    // the track.
    if (!std::isfinite(v) || v == sc->value) return Value();
    objc::Retained keep(sc);
    sc->value = v;
    sc->needs_display = true;
    sc->send_action();
    return Value();
}

Value scroller_mouse_up(Object*, Sel, const Value*) { return Value(); }

// What a scroll view does with its scrollers' action by default: scrolls
// (views.cpp); a subclass may decide otherwise.
Value scroll_view_do_scroller(Object* self, Sel, const Value* args) {
    if (auto* sv = dynamic_cast<ScrollView*>(self)) sv->scroll_by_scroller(dynamic_cast<Scroller*>(args[0].object()));
    return Value();
}

}  // namespace

// ---- text ----

Object* TextView::delegate_object() const {
    if (Object* c = objc::resolve(editing_for)) return c;
    return objc::resolve(delegate);
}

// Clamps the range into the text: in five units, {3, 10} becomes {3, 2}. An unchanged selection
// returns before the delegate is asked. The delegate may answer with a different range, which is
// clamped again since it can lie outside the text.
void TextView::set_selection(Range r) {
    int64_t n = int64_t(text.size());
    r.location = std::clamp<int64_t>(r.location, 0, n);
    r.length = std::clamp<int64_t>(r.length, 0, n - r.location);
    if (r == selection) return;
    Object* d = delegate_object();
    if (d && objc::responds_to(d, sels().text_view_will_change_selection)) {
        Value answer = objc::send(d, sels().text_view_will_change_selection, static_cast<Object*>(this), selection, r);
        if (answer.kind == Value::RANGE) {
            r = answer.g;
            r.location = std::clamp<int64_t>(r.location, 0, n);
            r.length = std::clamp<int64_t>(r.length, 0, n - r.location);
        }
    }
    selection = r;
    needs_display = true;
    shown_changed();
}

// A field editor is drawn by the control it edits; a text view in a scroll
// view keeps its caret in sight.
void TextView::shown_changed() {
    if (is_field_editor) {
        if (auto* c = objc::resolve_as<View>(editing_for)) c->needs_display = true;
    } else {
        reveal_text_view_caret(this);
    }
}

// The common path for typing, deleting, pasting and composing. The range is clamped, so callers
// may pass one that reaches past the end; a not-found location means the selection's start. In
// "abcd", replacing {1, 2} with "xyz" gives "axyzd" with the caret at 4.
void TextView::replace(Range range, const std::u16string& units) {
    int64_t n = int64_t(text.size());
    int64_t from = std::clamp<int64_t>(range.location == objc::kNotFound ? selection.location : range.location, 0, n);
    int64_t len = std::clamp<int64_t>(range.length, 0, n - from);
    // The snapshot is taken while text and selection are still the old ones. At most 100 steps are
    // kept, the oldest going first. The redo steps are dropped because they belong to a text this
    // edit has departed from.
    undo_stack.push_back(Snapshot{text, selection});
    if (undo_stack.size() > 100) undo_stack.erase(undo_stack.begin());
    redo_stack.clear();
    check_runs();
    text.replace(size_t(from), size_t(len), units);
    // Given the same position, removed length and inserted length as the text edit above, so that
    // the runs stay aligned with the characters.
    splice_runs(from, len, int64_t(units.size()), typing_);
    selection = Range{from + int64_t(units.size()), 0};
    // The control gets the new text before the notification, so a delegate that reads the field
    // sees what was just typed.
    if (auto* c = objc::resolve_as<Control>(editing_for)) c->text = text;
    needs_display = true;
    // The notified delegate may release this view, so a reference is held until the call is over.
    retain(this);
    shown_changed();
    notify(delegate_object(), sels().text_did_change, "NSTextDidChangeNotification", this);
    objc::release(this);
}

// Takes over text set from outside, as Control::set_string_value does. Undo steps and marked range
// refer to the old text and are discarded. Nothing is written back to the control and no change is
// notified: the caller already has the text.
void TextView::take_text(const std::u16string& units) {
    text = units;
    reset_runs();
    selection = Range{int64_t(text.size()), 0};
    marked = Range{objc::kNotFound, 0};
    undo_stack.clear();
    redo_stack.clear();
    needs_display = true;
    shown_changed();
}

// Lends this editor to a control. Whatever it was editing is ended first, with movement 0 so that
// no action is sent. The control's text arrives wholly selected, so typing replaces it, and the
// undo stacks start empty so that undo cannot bring in another field's text.
void TextView::begin_editing(Control* c) {
    if (editing_for && editing_for != c->id) end_editing(0);
    editing_for = c->id;
    text = c->text;
    reset_runs();
    selection = Range{0, int64_t(text.size())};
    marked = Range{objc::kNotFound, 0};
    undo_stack.clear();
    redo_stack.clear();
    if (Window* w = c->window_object()) w->editing_control = c->id;
    c->needs_display = true;
    notify(c, sels().text_did_begin_editing, "NSTextDidBeginEditingNotification", this);
}

// Hands the text back to the control, detaches the editor, then tells the control, and last acts
// on the movement: 0x10 sends the action, 0x11 and 0x12 move the focus. If the control no longer
// exists, the link is just cleared.
void TextView::end_editing(int movement) {
    auto* c = objc::resolve_as<Control>(editing_for);
    if (!c) {
        editing_for = 0;
        return;
    }
    // Both objects must outlive the notification and the action below, whose receivers may release
    // either of them.
    objc::retain(c);
    objc::retain(this);
    c->text = text;
    c->needs_display = true;
    // Cleared before other code is called, so that a second end_editing reached from there finds
    // no control and returns instead of ending the same editing twice.
    editing_for = 0;
    Window* w = c->window_object();
    if (w) {
        w->editing_control = 0;
        // Focus is cleared only where this editor still has it; a responder the window has already
        // moved on to is left in place.
        if (w->first_responder == id) w->first_responder = 0;
    }
    // Built by hand because it has to carry the movement, which lets the control learn what ended
    // the editing. The reference from the allocation is released after the send.
    auto* n = objc::alloc_as<Notification>(classes().notification);
    n->name = "NSTextDidEndEditingNotification";
    n->object = id;
    n->movement = movement;
    objc::send(c, sels().text_did_end_editing, static_cast<Object*>(n));
    objc::release(n);
    // The action follows the end notification, so its receiver finds the field with its final text
    // and no editing under way.
    if (movement == 0x10) c->send_action();
    // Tab and Shift+Tab: the window's next or previous key view.
    if ((movement == 0x11 || movement == 0x12) && w) w->select_key_view_from(c, movement == 0x11);
    objc::release(this);
    objc::release(c);
}

// ---- scroll, table, combo, tab, pop-up ----

ScrollView::~ScrollView() {
    objc::release(objc::resolve(vertical_scroller));
    objc::release(objc::resolve(horizontal_scroller));
}

// A null view just removes the present document. The scroll view keeps the document's id and adds
// no retain of its own here.
void ScrollView::set_document_view(View* v) {
    if (View* old = objc::resolve_as<View>(document)) old->remove_from_superview();
    document = objc::id_of(v);
    if (v) add_subview(v);
}

// Does nothing when the scroller is already present or absent as asked. On removal the slot is
// cleared before the reference is released, so the scroll view does not point at a scroller that
// is going away.
void ScrollView::set_has_scroller(bool vertical, bool flag) {
    Id& slot = vertical ? vertical_scroller : horizontal_scroller;
    Scroller* old = objc::resolve_as<Scroller>(slot);
    if (flag == (old != nullptr)) return;
    if (!flag) {
        old->remove_from_superview();
        slot = 0;
        objc::release(old);
        return;
    }
    auto* sc = objc::alloc_as<Scroller>(classes().scroller);  // the scroll view's reference
    double w = kScrollerWidth;
    Size size = bounds.size;
    // The vertical scroller takes a strip at the right edge over the full height, the horizontal
    // one a strip at y 0 over the full width.
    sc->init_with_frame(vertical ? objc::make_rect(size.width - w, 0, w, size.height)
                                 : objc::make_rect(0, 0, size.width, w));
    sc->vertical = vertical;
    // Presses and drags in the scroller come back to this view as the _doScroller: message, which
    // scroll_view_do_scroller passes to scroll_by_scroller. The target is an id, so the scroller
    // does not keep its scroll view alive.
    sc->target = id;
    sc->action = objc::sel("_doScroller:");
    slot = sc->id;
    add_subview(sc);
}

bool ScrollView::has_scroller(bool vertical) const { return scroller(vertical) != nullptr; }

Scroller* ScrollView::scroller(bool vertical) const {
    return objc::resolve_as<Scroller>(vertical ? vertical_scroller : horizontal_scroller);
}

// Distance from the start of the track, which is the top for a vertical scroller and the left for
// a horizontal one. Unflipped coordinates grow upwards, so y 80 on a track of 100 lies 20 from the
// top.
double Scroller::along(Point p) {
    double length = vertical ? bounds.size.height : bounds.size.width;
    return vertical ? (flipped() ? p.y : length - p.y) : p.x;
}

// The knob's share of the track, raised to kMinKnob when it would be too small to take hold of,
// but not made longer than the track itself.
double Scroller::knob_length() const {
    double length = vertical ? bounds.size.height : bounds.size.width;
    double knob = std::clamp(knob_proportion, 0.0, 1.0) * length;
    return std::min(length, std::max(knob, kMinKnob));
}

// The value is spread over the free track, not the whole length, so at 1 the knob ends exactly at
// the track's end. With a track of 200, a knob of 50 and value 0.5 it starts at 75. A value that
// is not finite counts as 0.
double Scroller::knob_start() const {
    double length = vertical ? bounds.size.height : bounds.size.width;
    double value_at = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0;
    return value_at * (length - knob_length());
}

// Both edges belong to the knob. With the knob from 75 to 125, a point at 60 pages back, 130 pages
// forward and 125 still takes the knob.
int Scroller::part_at(Point p) {
    double length = vertical ? bounds.size.height : bounds.size.width;
    if (length <= 0) return PART_NONE;
    double at = along(p);
    if (at < knob_start()) return PART_DECREMENT_PAGE;
    if (at > knob_start() + knob_length()) return PART_INCREMENT_PAGE;
    return PART_KNOB;
}

// The caller receives a reference it must release; add_column takes a separate one for the table.
TableColumn* TableColumn::make(const std::string& identifier, double width) {
    auto* c = objc::alloc_as<TableColumn>(classes().table_column);
    c->identifier = identifier;
    c->width = width;
    return c;
}

TableView::~TableView() {
    for (TableColumn* c : columns) objc::release(c);
}

void TableView::add_column(TableColumn* c) {
    if (c) columns.push_back(static_cast<TableColumn*>(objc::retain(c)));
}

// Asks the data source for the row count, taking a missing source or a negative answer as zero.
// Selected rows beyond the new count are dropped without the notification select_rows would send.
void TableView::reload_data() {
    Object* ds = objc::resolve(data_source);
    rows = ds ? objc::send(ds, sels().number_of_rows, static_cast<Object*>(this)).integer() : 0;
    if (rows < 0) rows = 0;
    if (selected_row >= rows) selected_row = -1;
    std::erase_if(selected_rows, [this](int64_t r) { return r >= rows; });
    needs_display = true;
}

// Asks the data source afresh at each call; no values are stored here. A null column stands for
// the first one. Without a source, or for a row outside the table, the result is null.
Object* TableView::value_at(int64_t row, TableColumn* column) {
    Object* ds = objc::resolve(data_source);
    if (!ds || row < 0 || row >= rows) return nullptr;
    if (!column && !columns.empty()) column = columns.front();
    return objc::send(ds, sels().object_value_for_column_row, static_cast<Object*>(this),
                      static_cast<Object*>(column), row)
        .object();
}

// The test for a negative row is needed because selected_row is -1 when nothing is selected, and
// -1 would then count as selected.
bool TableView::is_selected(int64_t row) const {
    return row >= 0 && (row == selected_row || std::find(selected_rows.begin(), selected_rows.end(), row) != selected_rows.end());
}

// A negative row clears the selection. The shortcut also looks at the number of selected rows:
// choosing the current row while others are selected too must still reduce the selection to that
// one.
void TableView::select_row(int64_t row) {
    if (row == selected_row && (row < 0 ? selected_rows.empty() : selected_rows.size() == 1)) return;
    select_rows(row < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{row}, row);
}

// Scrolls by the least amount that shows the whole row, and only if the table is itself the scroll
// view's document. With rows 20 high, 100 visible and the origin at 0, row 7 spans 140 to 160, so
// the origin becomes 60. A row already in full view changes nothing.
void TableView::scroll_row_to_visible(int64_t row) {
    auto* sv = dynamic_cast<ScrollView*>(superview_view());
    if (!sv || sv->document != id || row < 0 || row >= rows) return;
    double h = row_height > 0 ? row_height : 17;
    double top = double(row) * h, shown = sv->content_area().size.height;
    Point o = sv->scroll_origin;
    if (top < o.y) o.y = top;
    else if (top + h > o.y + shown) o.y = top + h - shown;
    else return;
    sv->scroll_to(o);
}

// Brings the list into one form, valid, sorted and without duplicates, so that comparing it with
// the present selection is meaningful. A current row not in the list gives way to the last one:
// with 10 rows, {5, 1, 5, 99} and current 99 become {1, 5} and 5. The delegate is told only of a
// real change.
void TableView::select_rows(std::vector<int64_t> chosen, int64_t current) {
    std::erase_if(chosen, [this](int64_t r) { return r < 0 || r >= rows; });
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    if (std::find(chosen.begin(), chosen.end(), current) == chosen.end()) current = chosen.empty() ? -1 : chosen.back();
    if (chosen == selected_rows && current == selected_row) return;
    selected_rows = std::move(chosen);
    selected_row = current;
    needs_display = true;
    notify(objc::resolve(delegate), sels().table_selection_did_change, "NSTableViewSelectionDidChangeNotification",
           this);
}

// Index -1 clears the choice but leaves the text as it is; other indexes outside the list are
// ignored. The delegate is notified even when the same item is chosen again, and no action is
// sent.
void ComboBox::select_item(int64_t index) {
    if (index < -1 || index >= int64_t(items.size())) return;
    selected = index;
    needs_display = true;
    if (index >= 0) text = utf16_of(items[size_t(index)]);
    notify(objc::resolve(delegate), sels().combo_selection_did_change, "NSComboBoxSelectionDidChangeNotification",
           this);
}

PopUpButton::~PopUpButton() { objc::release(objc::resolve(menu_items)); }

// Creates the menu on first use. The reference from Menu::make stays with the button until its
// destructor releases it, so callers must not release the result.
Menu* PopUpButton::item_menu() {
    if (auto* m = objc::resolve_as<Menu>(menu_items)) return m;
    Menu* m = Menu::make("");
    m->autoenables = false;
    menu_items = m->id;
    return m;
}

// Changes the choice and the text shown without sending the action, which offer_menu does after a
// pick. Index -1 clears the choice and keeps the text.
void PopUpButton::select_item(int64_t index) {
    Menu* m = item_menu();
    if (index < -1 || index >= int64_t(m->items.size())) return;
    selected = index;
    needs_display = true;
    if (index >= 0) text = utf16_of(m->items[size_t(index)]->title);
}

// Shows the menu and acts on the pick. Button and menu are both held, as the menu's display and
// the action may run code that releases them.
void PopUpButton::offer_menu() {
    if (!enabled) return;
    objc::Retained keep(this);
    Menu* m = item_menu();
    objc::Retained keep_menu(m);
    if (pulls_down && !m->items.empty()) m->items[0]->hidden = true;
    // A pull-down resting on its title passes -1, so no row is marked; otherwise the hidden title
    // would be the highlighted one.
    mark_chosen(m, pulls_down && selected == 0 ? -1 : selected);
    int picked = presenter()->menu_shown(m, corner_below(this));
    // The menu is checked again after it was shown, since its items may have changed. Nothing
    // happens for no pick, for a pull-down's title or, just below, for a disabled item.
    if (picked < 0 || size_t(picked) >= m->items.size() || (pulls_down && picked == 0)) return;
    if (!m->items[size_t(picked)]->enabled) return;
    select_item(picked);
    send_action();
}

TabViewItem::~TabViewItem() { objc::release(objc::resolve(view)); }

Rect TabView::content_rect() { return tab_content_rect(this); }

TabView::~TabView() {
    for (TabViewItem* i : items) objc::release(i);
}

// The tab view retains the item. While nothing is selected, adding an item selects the first one,
// so a new tab view shows its first tab unless the delegate refuses it.
void TabView::add_item(TabViewItem* item) {
    if (!item) return;
    items.push_back(static_cast<TabViewItem*>(objc::retain(item)));
    if (selected < 0) select_item(0);
}

// Keeps the selection on the same item as indexes shift: with 2 selected, removing 0 makes it 1.
// Removing the selected item takes its view away and leaves nothing selected. The release comes
// last, because it may free the item.
void TabView::remove_item(TabViewItem* item) {
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) return;
    auto index = int64_t(it - items.begin());
    if (auto* v = objc::resolve_as<View>(item->view); v && index == selected) v->remove_from_superview();
    items.erase(it);
    if (index == selected) selected = -1;
    else if (index < selected) selected--;
    objc::release(item);
}

// False means nothing changed: the index is out of range or already selected, or the delegate
// refused. The delegate is asked before the old view is taken out, so a refusal leaves the display
// intact, and is told of the selection once the new view is in place.
bool TabView::select_item(int64_t index) {
    if (index < 0 || index >= int64_t(items.size()) || index == selected) return false;
    Object* d = objc::resolve(delegate);
    TabViewItem* item = items[size_t(index)];
    if (d && objc::responds_to(d, sels().tab_should_select) &&
        !objc::send(d, sels().tab_should_select, static_cast<Object*>(this), static_cast<Object*>(item)).truth())
        return false;
    if (selected >= 0)
        if (auto* old = objc::resolve_as<View>(items[size_t(selected)]->view)) old->remove_from_superview();
    selected = index;
    needs_display = true;
    if (auto* v = objc::resolve_as<View>(item->view)) {
        add_subview(v);
        v->set_frame(content_rect());
        // Lets the view grow and shrink with the tab view after this first placement.
        v->autoresizing_mask |= kWidthSizable | kHeightSizable;
    }
    if (d && objc::responds_to(d, sels().tab_did_select))
        objc::send(d, sels().tab_did_select, static_cast<Object*>(this), static_cast<Object*>(item));
    return true;
}

// The result is autoreleased, so a caller that wants to keep it must retain it.
AttributedString* AttributedString::make(const std::string& utf8, const text::Attributes& a) {
    auto* s = objc::alloc_as<AttributedString>(classes().attributed_string);
    s->utf8 = utf8;
    s->attributes = a;
    objc::autorelease(s);
    return s;
}

// ---- menus ----

MenuItem::~MenuItem() { objc::release(objc::resolve(submenu)); }

// The caller owns the reference returned and releases it after adding the item to a menu, which
// retains it.
MenuItem* MenuItem::make(const std::string& title, Sel action, const std::string& key) {
    auto* i = objc::alloc_as<MenuItem>(classes().menu_item);
    i->title = title;
    i->action = action;
    i->key_equivalent = key;
    return i;
}

// Unlike make, this returns an autoreleased item that the caller must not release. It is disabled
// and has no action, so perform_item refuses it.
MenuItem* MenuItem::separator_item() {
    MenuItem* i = make("", nullptr, "");
    i->separator = true;
    i->enabled = false;
    objc::autorelease(i);
    return i;
}

Menu::~Menu() { remove_all(); }

Menu* Menu::make(const std::string& title) {
    auto* m = objc::alloc_as<Menu>(classes().menu);
    m->title = title;
    return m;
}

void Menu::add_item(MenuItem* item) { insert_item(item, items.size()); }

// The menu retains the item and leaves its own id in it as a way back. An index past the end
// appends, which keeps the insertion inside the vector.
void Menu::insert_item(MenuItem* item, size_t index) {
    if (!item) return;
    objc::retain(item);
    item->menu = id;
    items.insert(items.begin() + std::ptrdiff_t(std::min(index, items.size())), item);
}

void Menu::remove_all() {
    // The list is emptied before the items are released, so code run by a release does not find
    // half-released items in the menu.
    std::vector<MenuItem*> old = std::move(items);
    items.clear();
    for (MenuItem* i : old) objc::release(i);
}

// Refuses an index out of range, a disabled item, a separator and an item without an action. The
// item is retained because its action may rebuild the menu it sits in.
bool Menu::perform_item(size_t index) {
    if (index >= items.size()) return false;
    MenuItem* item = items[index];
    if (!item->enabled || item->separator || !item->action) return false;
    objc::retain(item);
    bool sent = Application::shared() &&
                Application::shared()->send_action(item->action, objc::resolve(item->target), item);
    objc::release(item);
    return sent;
}

// Returns the index picked, even if perform_item then declined to send its action, and -1 when
// nothing was picked or the index no longer fits the menu.
int64_t Menu::pop_up(Point at) {
    objc::retain(this);
    int picked = presenter()->menu_shown(this, at);
    if (picked >= 0 && size_t(picked) < items.size()) perform_item(size_t(picked));
    else picked = -1;
    objc::release(this);
    return picked;
}

// Searches depth first, an item's submenu before the item itself. The four modifiers must match
// exactly, so Command+Shift+S does not trigger an item set for Command+S; other flags are ignored.
// The first match at a level settles the result there, even if that item is disabled.
bool Menu::perform_key_equivalent(Event* e) {
    for (size_t i = 0; i < items.size(); ++i) {
        MenuItem* item = items[i];
        if (auto* sub = objc::resolve_as<Menu>(item->submenu))
            if (sub->perform_key_equivalent(e)) return true;
        if (!item->key_equivalent.empty() && item->key_equivalent == e->characters_ignoring_modifiers &&
            (e->modifier_flags & (kCommandMask | kShiftMask | kOptionMask | kControlMask)) == item->key_modifiers)
            return perform_item(i);
    }
    return false;
}

namespace detail {

// Defines the control classes and binds their handlers. A superclass has to be defined before its
// subclasses, as its class value is passed on. The factory must create the C++ type that the
// handlers cast to, or they would do nothing for that class.
void register_controls(FrameworkClasses& c) {
    const Selectors& s = sels();
    c.control = objc::define_class("NSControl", c.view, []() -> Object* { return new Control(); });
    objc::add_method(c.control, s.accepts_first_responder, control_accepts_first_responder, "B@:");
    c.button = objc::define_class("NSButton", c.control, []() -> Object* { return new Button(); });
    objc::add_method(c.button, s.mouse_down, button_mouse_down, "v@:@");
    c.slider = objc::define_class("NSSlider", c.control, []() -> Object* { return new Slider(); });
    objc::add_method(c.slider, s.mouse_down, slider_mouse_down, "v@:@");
    // The knob follows a drag as it follows the press.
    objc::add_method(c.slider, s.mouse_dragged, slider_mouse_down, "v@:@");
    c.text_field = objc::define_class("NSTextField", c.control, []() -> Object* { return new TextField(); });
    objc::add_method(c.text_field, s.become_first_responder, text_field_become_first_responder, "B@:");
    // A click in a field only focuses it (the window made it first responder).
    objc::add_method(c.text_field, s.mouse_down, text_field_mouse_down, "v@:@");
    objc::add_method(c.text_field, s.mouse_up, text_field_mouse, "v@:@");
    // Has no handlers of its own here and inherits focus and mouse handling from the text field.
    c.secure_text_field =
        objc::define_class("NSSecureTextField", c.text_field, []() -> Object* { return new TextField(); });
    c.combo_box = objc::define_class("NSComboBox", c.text_field, []() -> Object* { return new ComboBox(); });
    objc::add_method(c.combo_box, s.mouse_down, combo_mouse_down, "v@:@");
    c.popup_button = objc::define_class("NSPopUpButton", c.button, []() -> Object* { return new PopUpButton(); });
    // Replaces the button's handler, so a press opens the menu instead of running perform_click.
    objc::add_method(c.popup_button, s.mouse_down, popup_mouse_down, "v@:@");
    c.scroller = objc::define_class("NSScroller", c.control, []() -> Object* { return new Scroller(); });
    objc::add_method(c.scroller, s.mouse_down, scroller_mouse_down, "v@:@");
    objc::add_method(c.scroller, s.mouse_dragged, scroller_mouse_dragged, "v@:@");
    // The scroller tracks the whole click: its release goes no further.
    objc::add_method(c.scroller, s.mouse_up, scroller_mouse_up, "v@:@");
    c.table_column = objc::define_class("NSTableColumn", c.object, []() -> Object* { return new TableColumn(); });
    c.table_view = objc::define_class("NSTableView", c.control, []() -> Object* { return new TableView(); });
    objc::add_method(c.table_view, s.mouse_down, table_mouse_down, "v@:@");
    objc::add_method(c.table_view, s.is_flipped, flipped_yes, "B@:");
    c.date_picker = objc::define_class("NSDatePicker", c.control, []() -> Object* { return new DatePicker(); });
    c.scroll_view = objc::define_class("NSScrollView", c.view, []() -> Object* { return new ScrollView(); });
    objc::add_method(c.scroll_view, objc::sel("_doScroller:"), scroll_view_do_scroller, "v@:@");
    c.progress = objc::define_class("NSProgressIndicator", c.view, []() -> Object* { return new ProgressIndicator(); });
    c.box = objc::define_class("NSBox", c.view, []() -> Object* { return new Box(); });
    objc::add_method(c.box, s.add_subview, box_add_subview, "v@:@");
    c.tab_view = objc::define_class("NSTabView", c.view, []() -> Object* { return new TabView(); });
    c.tab_view_item = objc::define_class("NSTabViewItem", c.object, []() -> Object* { return new TabViewItem(); });
    c.attributed_string =
        objc::define_class("NSAttributedString", c.string, []() -> Object* { return new AttributedString(); });
    c.font = objc::define_class("NSFont", c.object, []() -> Object* { return new text::Font(); });
    c.layout_manager = text::layout_manager_class();
}

// Needs the control class, so it must run after register_controls.
void register_text(FrameworkClasses& c) {
    const Selectors& s = sels();
    c.text = objc::define_class("NSText", c.control, []() -> Object* { return new TextView(); });
    c.text_view = objc::define_class("NSTextView", c.text, []() -> Object* { return new TextView(); });
    // The handlers below go on NSTextView alone; an NSText instance has the same C++ type but does
    // not inherit from its subclass.
    objc::Class* t = c.text_view;
    objc::add_method(t, s.accepts_first_responder, text_view_accepts, "B@:");
    objc::add_method(t, s.resign_first_responder, text_view_resign, "B@:");
    objc::add_method(t, s.is_flipped, flipped_yes, "B@:");
    objc::add_method(t, s.key_down, text_view_key_down, "v@:@");
    objc::add_method(t, s.mouse_down, text_view_mouse_down, "v@:@");
    objc::add_method(t, s.insert_text_replacement, text_view_insert_text, "v@:@{_NSRange=ii}");
    objc::add_method(t, s.insert_text, text_view_insert_text_plain, "v@:@");
    objc::add_method(t, s.do_command, text_view_do_command, "v@::");
    objc::add_method(t, s.insert_newline, text_insert_newline, "v@:@");
    objc::add_method(t, s.insert_tab, text_insert_tab, "v@:@");
    objc::add_method(t, s.insert_backtab, text_insert_tab, "v@:@");
    objc::add_method(t, s.delete_backward, text_delete_backward, "v@:@");
    objc::add_method(t, s.delete_forward, text_delete_forward, "v@:@");
    // One handler serves the six caret commands and tells them apart by the selector it is called
    // with.
    for (Sel m : {s.move_left, s.move_right, s.move_up, s.move_down, s.move_to_beginning_of_line,
                  s.move_to_end_of_line})
        objc::add_method(t, m, text_move, "v@:@");
    objc::add_method(t, s.cancel_operation, text_cancel, "v@:@");
    objc::add_method(t, s.select_all, text_select_all, "v@:@");
    objc::add_method(t, s.copy, text_copy, "v@:@");
    objc::add_method(t, s.cut, text_cut, "v@:@");
    objc::add_method(t, s.paste, text_paste, "v@:@");
    objc::add_method(t, s.undo, text_undo, "v@:@");
    objc::add_method(t, s.redo, text_undo, "v@:@");
    objc::add_method(t, s.perform_key_equivalent, text_perform_key_equivalent, "B@:@");
    objc::add_method(t, objc::sel("hasMarkedText"), text_has_marked, "B@:");
    objc::add_method(t, objc::sel("setMarkedText:selectedRange:replacementRange:"), text_set_marked,
                     "v@:@{_NSRange=ii}{_NSRange=ii}");
    objc::add_method(t, objc::sel("unmarkText"), text_unmark, "v@:");
    register_painters(c);
}

void register_menus_and_panels(FrameworkClasses& c) {
    c.menu = objc::define_class("NSMenu", c.object, []() -> Object* { return new Menu(); });
    c.menu_item = objc::define_class("NSMenuItem", c.object, []() -> Object* { return new MenuItem(); });
    register_panels(c);
}

}  // namespace detail
}  // namespace kov::appkit
