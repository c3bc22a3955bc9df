// The Draw dialect's half of face painting: a face's `draw` block rendered
// on the view's context in report mode, and the one drawing record that
// `draw-face` draws through while a `drawing` event runs.
#include "backend/draw.h"
#include "backend/face-paint.h"

namespace kov::draw {

namespace {

// One record serves every paint: paints do not nest (a view paints on the
// GUI thread, one `drawRect:` at a time), and face painting clears the
// view's reference to it once `end` has run.
Context g_paint_record;

void render(cg::Context* cg, double height, const Cell* commands) {
    render_block(cg, height, commands, false, false, true);
}

void* begin_paint(cg::Context* cg, double height) {
    g_paint_record = Context{};
    g_paint_record.report = true;
    begin(g_paint_record, cg, height, false, false);
    return &g_paint_record;
}

void end_paint(void* record) { end(*static_cast<Context*>(record), false); }

void draw_in_paint(void* record, const Cell* commands) {
    draw_commands(*static_cast<Context*>(record), commands);
}

}  // namespace

void install_face_drawing() { gui::set_face_drawing({render, begin_paint, end_paint, draw_in_paint}); }

}  // namespace kov::draw
