#include "backend/face-paint.h"

#include <cmath>

#include "backend/classes.h"
#include "backend/events.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/text-box.h"
#include "backend/utilities.h"
#include "datatypes/event.h"
#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "platform/appkit/text-units.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kov::gui {

namespace {

FaceDrawing g_drawing{};

cg::Rgba rgba_of(uint32_t packed) {
    return cg::Rgba{(packed & 255) / 255.0, ((packed >> 8) & 255) / 255.0, ((packed >> 16) & 255) / 255.0,
                    (255 - (packed >> 24)) / 255.0};
}

// A face's size as whole numbers: a pair, or a point with each side
// truncated (a side that is not finite or out of range counts as 0).
cg::Size whole_size(const Cell* size) {
    if (!size) return {0, 0};
    if (cell::type(size) == TYPE_PAIR) return {double(pair::x(size)), double(pair::y(size))};
    if (cell::type(size) != TYPE_POINT2D) return {0, 0};
    auto side = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9 ? std::trunc(v) : 0.0; };
    return {side(point::coordinate(size, 0)), side(point::coordinate(size, 1))};
}

void draw_face_image(cg::Context& ctx, const Cell* image, cg::Size size) {
    if (image::width(image) == 0 || image::height(image) == 0 || !image->data2) return;
    bitmap::ImageRef picture = image_backend::get_cgimage(image->data2);
    if (!picture) return;
    // The graphics context draws an image's top row at the top of its
    // rectangle in y-up space; the view is flipped, so the image is turned
    // back upright for the face.
    ctx.save();
    ctx.translate(0, size.height);
    ctx.scale(1, -1);
    ctx.draw_image(cg::Rect{{0, 0}, size}, *picture);
    ctx.restore();
}

}  // namespace

void set_face_drawing(const FaceDrawing& table) { g_drawing = table; }

void draw_base_text(cg::Context& ctx, const Cell* face, cg::Size view) {
    const Cell* text = facet(face, FACE_OBJ_TEXT);
    if (!text || cell::type(text) != TYPE_STRING) return;
    ctx.save();
    const Cell* font = facet(face, FACE_OBJ_FONT);
    text::Attributes a;
    if (font && cell::type(font) == TYPE_OBJECT) a = backend::font_attributes(font, nullptr, backend::kNoType);
    else a.font = backend::default_font();
    text::Font* f = a.font ? a.font : backend::default_font();
    std::u16string units = appkit::utf16_of(string::to_utf8(text));
    text::Size size = text::size_of(units, a);
    const Cell* para = facet(face, FACE_OBJ_PARA);
    uint32_t flags = para && cell::type(para) == TYPE_OBJECT
                         ? backend::para_flags(symbol::from_c_text("base"), para)
                         : 2 + 4;
    double tx = (flags & 1) ? view.width - size.width : (flags & 2) ? (view.width - size.width) / 2 : 0;
    double ty = (flags & 4) ? (view.height - size.height) / 2 : (flags & 8) ? view.height - size.height : 0;
    double ascender = f->ascender();
    ty += ascender;
    // The strike line is the paint's own, in the stroke colour; the line
    // of text draws the underline.
    bool strike = a.strike;
    a.strike = false;
    ctx.set_text_matrix(cg::Affine{1, 0, 0, -1, 0, 0});
    text::Line line(units, a);
    line.draw(ctx, cg::Point{tx, ty});
    if (strike) {
        ctx.translate(tx, ty - ascender + size.height / 2);
        ctx.begin_path();
        ctx.move_to(0, 0);
        ctx.line_to(size.width, 0);
        ctx.stroke_path();
    }
    ctx.restore();
}

void paint_face(appkit::View* view, const cg::Rect& dirty) {
    appkit::GraphicsContext* gc = appkit::current_context();
    if (!view || !gc || !gc->cg_context()) return;
    cg::Context& ctx = *gc->cg_context();
    Cell face;
    if (!get_face_obj(view, &face)) return;
    gc::Roots roots;
    roots.add(&face);
    cg::Size size{view->bounds.size.width, view->bounds.size.height};

    const Cell* color = facet(&face, FACE_OBJ_COLOR);
    if (color && cell::type(color) == TYPE_TUPLE) {
        ctx.set_fill_color(rgba_of(backend::to_rgba(color)));
        ctx.fill_rect(dirty);
    }
    if (const Cell* image = facet(&face, FACE_OBJ_IMAGE); image && cell::type(image) == TYPE_IMAGE)
        draw_face_image(ctx, image, whole_size(facet(&face, FACE_OBJ_SIZE)));

    const Cell* type = facet(&face, FACE_OBJ_TYPE);
    if (backend::is_word(type, "base")) {
        draw_base_text(ctx, &face, size);
    } else if (backend::is_word(type, "rich-text")) {
        // A faulty text box costs the paint its text, nothing more.
        try {
            stack::Catching catching;
            draw_text_box(ctx, false, nullptr, cg::Point{0, 0}, &face, true);
        } catch (const Throw&) {
        }
    }

    Cell commands = *none::value();
    if (const Cell* draw = facet(&face, FACE_OBJ_DRAW)) commands = *draw;
    roots.add(&commands);
    if (cell::type(&commands) == TYPE_BLOCK) {
        if (g_drawing.render_block) g_drawing.render_block(&ctx, size.height, &commands);
        return;
    }
    // The actor of the drawing event draws through the record while the
    // event lasts; the address is cleared once the record is closed.
    objc::Retained keep(view);
    void* record = g_drawing.begin ? g_drawing.begin(&ctx, size.height) : nullptr;
    objc::set_ivar(view, "kov-draw-ctx", reinterpret_cast<intptr_t>(record));
    make_event(view, 0, event::EVT_DRAWING);
    objc::set_ivar(view, "kov-draw-ctx", 0);
    if (record && g_drawing.end) g_drawing.end(record);
}

void draw_face(objc::Object* view, const Cell* commands) {
    if (!view || !g_drawing.draw) return;
    void* record = reinterpret_cast<void*>(objc::get_ivar(view, "kov-draw-ctx"));
    if (record) g_drawing.draw(record, commands);
}

namespace {

objc::Value draw_rect_method(objc::Object* self, objc::Sel, const objc::Value* args) {
    const objc::Rect& r = args[0].r;
    paint_face(dynamic_cast<appkit::View*>(self), cg::Rect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}});
    return objc::Value{};
}

}  // namespace

void install_face_paint() { backend::set_method_hook("drawRect:", draw_rect_method); }

}  // namespace kov::gui
