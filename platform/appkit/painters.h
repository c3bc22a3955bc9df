// How the framework's controls look: one painter per control class, the
// default `drawRect:` of that class, so a runtime-made subclass that draws
// for itself (a face's paint) replaces it and one that does not inherits it.
//
// A painter reads the state the model keeps (a button's type, state and
// highlight, a field's text and its field editor's selection, a table's
// rows, a scroller's value and knob) and changes none of it: what a click
// or a key does stays in the controls' own methods. The same painters run
// in a window's display pass, in its capture and in a cached display, so
// whatever shows a window (the headless capture, `to-image`, an on-screen
// presenter) shows the same pixels.
//
// Look: flat, a light ground with thin grey edges and one accent colour,
// text in the control's font or else the system sans-serif font at the
// size of the control's class (13, 11 or 9 points). Every painter draws in
// the view's bounds with the origin at the top left and y down, whether
// the view is flipped or not, inside the part of its frame that the layout
// dialect counts as the control's visible part (its margins left out).
//
// Scroll views are laid out before each display pass: a text view or a
// table that is a scroll view's document takes the visible width and grows
// to the height of its text or rows (at least the visible height), so it
// scrolls, and the scrollers are told the new proportion. A button whose
// highlight changed without a mark (a tracking loop sets it alone) is drawn
// again at the next pass.
#pragma once

#include <memory>

#include "platform/appkit/controls.h"
#include "platform/text/text.h"

namespace kov::appkit {

struct FrameworkClasses;

// The font a control's text is drawn in when it names none: the system
// font at the size of its control size (0 regular 13, 1 small 11, 2 mini 9
// points). Kept by the framework until shutdown.
text::Font* control_font(int64_t control_size);
// The control's own font, else its control size's.
text::Font* font_of(const Control* c);
// Where a tab view shows its pages (its own coordinates): inside the edge
// its painter draws, below the row of tabs, so the tabs stay clickable.
Rect tab_content_rect(TabView* t);

// The text view's text laid out as it is drawn: its attribute runs, wrapped
// at the width it shows (its width, or its scroll view's visible width when
// that is narrower, less the line padding on both sides), the selection
// shown on its background when asked.
std::unique_ptr<text::Layout> text_view_layout(TextView* tv, bool highlight_selection = false);
// The line padding left and right of a text view's text.
constexpr double kTextViewPadding = 5;
// Where a click puts the caret: the unit index nearest a point of the
// view's own coordinates, in a field being edited (-1 when it is not) or
// in a text view, as their painters lay the text out.
int64_t field_caret_index_at(Control* f, Point in_view);
int64_t text_view_index_at(TextView* tv, Point in_view);

// Grows or shrinks a text view or table document to its content (never
// below the visible height) and tells the scrollers; other documents are
// left to their owners. Answers whether the document's size changed.
bool tile_scroll_view(ScrollView* sv);
// After a text view's text or selection changed: its scroll view is tiled
// and scrolled so that the caret (the selection's end) shows.
void reveal_text_view_caret(TextView* tv);
// The display pass's layout step: tiles the scroll views under `root`
// whose document or self is marked for display, or that were never tiled.
void lay_out_scroll_views(View* root);

namespace detail {
// Installs the painters as the controls' `drawRect:`, and the tab view's
// click, which finds the tab where its painter draws it.
void register_painters(FrameworkClasses& c);
}  // namespace detail

}  // namespace kov::appkit
