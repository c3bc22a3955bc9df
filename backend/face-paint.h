// Face painting: the `drawRect:` of the views the backend draws itself
// (base, panel and rich-text faces, and a window's content view). One paint
// draws, in this order and each only when the facet holds a value of its
// kind: the `color` over the dirty rectangle, the `image` scaled to the
// face's size, the face's own text (a base face's `text`, placed by its
// para and decorated by its font; a rich-text face's text box), then the
// drawing: the `draw` block, or for a face without one a `drawing` event
// whose actor may draw through `draw-face`.
//
// The Draw dialect reaches this part through `FaceDrawing`, a table its
// start-up fills: rendering a block on a view's context, and opening and
// closing the one drawing record that serves the `drawing` events. The
// record's address goes into the view's `kov-draw-ctx` variable for the
// event only and is cleared once the drawing is closed, so a `draw-face`
// outside a paint finds no record and draws nothing. Without a table a
// paint draws no Draw commands.
#pragma once

#include "platform/appkit/views.h"
#include "platform/cg/cg.h"
#include "runtime/cell.h"

namespace kov::gui {

struct FaceDrawing {
    // The commands drawn on the view's context at the view's height, in
    // report mode, the context's state saved; errors were printed and are
    // dropped.
    void (*render_block)(cg::Context* cg, double height, const Cell* commands);
    // Opens the record that `draw-face` draws through and answers its
    // address; `end` closes it.
    void* (*begin)(cg::Context* cg, double height);
    void (*end)(void* record);
    // Draws the commands through an open record in report mode (`draw-face`).
    void (*draw)(void* record, const Cell* commands);
};
void set_face_drawing(const FaceDrawing& table);

// The paint of one view (the body of `drawRect:`).
void paint_face(appkit::View* view, const cg::Rect& dirty);

// A base face's text in its view of that size (gui/draw-base-text).
void draw_base_text(cg::Context& ctx, const Cell* face, cg::Size view_size);

// `draw-face`: the commands drawn through the view's open drawing record;
// nothing outside a paint.
void draw_face(objc::Object* view, const Cell* commands);

// Installs the `drawRect:` method of the backend's views.
void install_face_paint();

}  // namespace kov::gui
