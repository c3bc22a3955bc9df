// Text boxes: the layout of a rich-text face's text with its styled ranges,
// the metric queries of the language, and the drawing of a laid-out text.
//
// The layout cell of a face (`backend::get_text_box_state`) becomes, at the
// first layout, a block of six values:
//   1 integer!  the layout manager's object id
//   2 integer!  the text container's object id
//   3 handle!   (class 5) the text storage's id; its external-resource
//               handle, kind "text-layout", keeps the storage (and through
//               it the manager and the container) alive until the block goes
//   4 handle!   (class 5) the paragraph style's id, held the same way
//   5 string!   the face's `text` as it was at the last layout
//   6 logic!    needs layout: false after a layout, true after a failed one
//               and whenever facet changes are applied to the face
// Ids, never addresses: the collector moves series and the host's pointers
// do not fit 32 bits. A face without a layout cell gets throw-away objects
// that the caller releases.
//
// Positions: the language counts code points, the text system UTF-16
// units; `backend::adjust_utf16_count` converts between the two.
#pragma once

#include <cstdint>

#include "platform/cg/cg.h"
#include "platform/text/text-system.h"
#include "runtime/cell.h"

namespace kov::gui {

constexpr uint32_t kTextBoxHandle = 5;

// Lays the face's text out (gui/OS-text-box-layout) with the text colour
// (nullptr: none) and answers the layout manager. Errors of the style walk
// are raised again after clean-up; in report mode they were printed first.
// While `system/view/silent?` is true a bad style ends the walk without an
// error and leaves the layout marked as needing another.
text::LayoutManager* text_box_layout(const Cell* face, const uint32_t* rgba, bool report);

// The metric of type 0-6 (gui/OS-text-box-metrics) of a laid-out state
// block into `out`; false for any other type.
bool text_box_metrics(const Cell* state, const Cell* argument, int64_t type, Cell* out);

// Whether the face's text must be laid out before it is measured or drawn
// (in the text colour `rgba`, or nullptr for none; a measure takes any
// colour): no layout yet, one that failed or whose facets changed since;
// for a face without a native view, whose edits no facet change reports (a
// measuring box only ever drawn into other faces), a layout made from
// other text, font, size, styles or colour.
bool text_box_out_of_date(const Cell* face, const Cell* state, const uint32_t* rgba, bool any_colour);

// The style walk over `data` (gui/apply-text-styles): pairs select a range
// (1-based code points), tuples colour it, strings name a family, numbers
// give a size, and the words bold, italic, underline, strike, border and
// backdrop. Anything else is `draw-invalid` at its position.
void apply_text_styles(text::Font* base, text::TextStorage* storage, const Cell* data, const Cell* text,
                       bool report);

// Draws the face's laid-out text (draw/text-box) with the container's top
// left at `at` of a y-down space. `from_draw` is set by the Draw `text`
// command, which passes its text colour (nullptr: none) and gets the face's
// colour filled behind the text.
void draw_text_box(cg::Context& ctx, bool from_draw, const uint32_t* rgba, cg::Point at, const Cell* face,
                   bool report);

// The layout manager's line-spacing method: 1.5 - the descender of the
// base font it carries. Installed by the backend's start-up.
void install_text_box_methods();

}  // namespace kov::gui
