// Views drawing through the graphics and text stand-ins: the display pass
// over a window's backing store (parents first, only what was marked, the
// ground repainted under it), window captures as bitmaps, image! values
// and PNG files, cached displays of a view, clipping, scroll views and
// input method composition driven by the test driver. Pixels are read by
// probes with a tolerance; a failing test writes the window's capture as a
// PNG (under TMPDIR) for a look.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "datatypes/image-backend.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/presenter/test-driver.h"
#include "platform/text/text.h"
#include "runtime/collector.h"
#include "tests/unit/runtime-fixture.h"
#include "tests/unit/pixel-probe.h"

namespace kov::appkit {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kYellow = 0xFF00FFFFu;
constexpr uint32_t kWindowGround = 0xFF808080u;  // the test windows' background

cg::Rgba rgba_of(uint32_t c) {
    return cg::Rgba{(c & 255) / 255.0, (c >> 8 & 255) / 255.0, (c >> 16 & 255) / 255.0, (c >> 24) / 255.0};
}

bool near(uint32_t got, uint32_t want) { return test::pixel_near(got, want, 8); }
#define EXPECT_PIXEL(want, got) EXPECT_PRED2(near, got, want) << std::hex << (got)

// What each test view draws, by view id; the trace records drawRect: calls.
using Painter = std::function<void(View*, cg::Context&, const Rect&)>;
std::map<Id, Painter> g_painters;
std::vector<std::string> g_trace;
std::map<Id, std::string> g_names;

Value paint_view_draw_rect(Object* self, Sel, const Value* args) {
    auto* v = dynamic_cast<View*>(self);
    g_trace.push_back(g_names[self->id]);
    GraphicsContext* gc = current_context();
    EXPECT_NE(nullptr, gc);
    if (!gc || !gc->cg_context()) return Value();
    EXPECT_EQ(gc->view, self->id);
    auto it = g_painters.find(self->id);
    if (it != g_painters.end()) it->second(v, *gc->cg_context(), args[0].r);
    return Value();
}
Value paint_view_flipped(Object* self, Sel, const Value*) { return Value::of(objc::get_ivar(self, "flip") != 0); }

// Fills the view's bounds with one colour.
Painter fill_with(uint32_t colour) {
    return [colour](View* v, cg::Context& c, const Rect&) {
        c.set_fill_color(rgba_of(colour));
        c.fill_rect(cg::Rect{{v->bounds.origin.x, v->bounds.origin.y}, {v->bounds.size.width, v->bounds.size.height}});
    };
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_painters.clear();
        g_trace.clear();
        g_names.clear();
        init();
        app = Application::shared_with_class(nullptr);
        objc::Class* pv = objc::allocate_class_pair(objc::get_class("NSView"), "PaintView");
        objc::add_ivar(pv, "flip", "c");
        objc::add_method(pv, sels().draw_rect, paint_view_draw_rect, "v@:{_NSRect=ffff}");
        objc::add_method(pv, sels().is_flipped, paint_view_flipped, "B@:");
        objc::register_class_pair(pv);
        driver = std::make_unique<headless::TestDriver>();
    }
    void TearDown() override {
        if (HasFailure() && shown) {
            const char* dir = std::getenv("TMPDIR");
            auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string path = std::string(dir ? dir : "/tmp") + "/display-" + info->name() + ".png";
            if (driver->capture_png(shown, path)) std::printf("wrote %s\n", path.c_str());
        }
        driver.reset();
        g_painters.clear();
        shutdown();
    }

    // A titled window with a flipped content view of the size, grey ground.
    Window* window(double width, double height) {
        Window* w = Window::make(objc::make_rect(100, 100, width, height), STYLE_TITLED | STYLE_CLOSABLE);
        w->set_background(Color::device(0.5, 0.5, 0.5, 1));
        View* content = view("content", objc::make_rect(0, 0, width, height), true);
        w->set_content_view(content);
        objc::release(content);
        shown = w;
        return w;
    }
    // A PaintView (the caller's reference).
    View* view(const std::string& name, const Rect& frame, bool flipped, Painter p = nullptr) {
        View* v = objc::alloc_as<View>(objc::get_class("PaintView"));
        v->init_with_frame(frame);
        objc::set_ivar(v, "flip", flipped ? 1 : 0);
        g_names[v->id] = name;
        if (p) g_painters[v->id] = std::move(p);
        return v;
    }
    View* add(View* parent, const std::string& name, const Rect& frame, bool flipped, Painter p = nullptr) {
        View* v = view(name, frame, flipped, std::move(p));
        parent->add_subview(v);
        objc::release(v);
        return v;
    }
    // One pass of the loop without waiting: the display pass runs in it.
    void pass() { app->next_event(kAnyEventMask, loop::kNoWait, true); }
    // A pixel of the backing store at a content point (top-left origin).
    uint32_t at(Window* w, int x, int y) { return w->backing->pixel(x, y + int(w->title_bar_height())); }

    Application* app = nullptr;
    std::unique_ptr<headless::TestDriver> driver;
    Window* shown = nullptr;
};

TEST_F(DisplayTest, TheDisplayPassDrawsMarkedViewsParentsFirstInTheirOwnCoordinates) {
    Window* w = window(200, 150);
    View* content = w->content_view();
    g_painters[content->id] = fill_with(kBlue);
    // One flipped and one unflipped child, each drawing a 10x10 square at
    // its origin: the top left of the flipped one, the bottom left of the
    // other.
    auto square = [](View* v, cg::Context& c, const Rect&) {
        c.set_fill_color(rgba_of(kRed));
        c.fill_rect(cg::Rect{{0, 0}, {v->bounds.size.width, v->bounds.size.height}});
        c.set_fill_color(rgba_of(kYellow));
        c.fill_rect(cg::Rect{{0, 0}, {10, 10}});
    };
    View* down = add(content, "down", objc::make_rect(20, 30, 60, 40), true, square);
    add(down, "inner", objc::make_rect(40, 20, 20, 20), false, fill_with(kGreen));
    add(content, "up", objc::make_rect(100, 30, 60, 40), false, square);
    w->make_key_and_order_front();
    pass();
    ASSERT_NE(nullptr, w->backing);
    EXPECT_EQ(w->backing->height(), 150 + 22);
    EXPECT_EQ((std::vector<std::string>{"content", "down", "inner", "up"}), g_trace);
    EXPECT_NE(kBlue, w->backing->pixel(100, 10));     // the title bar
    EXPECT_PIXEL(kBlue, at(w, 5, 5));                  // the content view's ground
    EXPECT_PIXEL(kYellow, at(w, 25, 35));              // flipped: the square at the top left
    EXPECT_PIXEL(kRed, at(w, 25, 65));
    EXPECT_PIXEL(kGreen, at(w, 70, 60));               // inner: 40,20 in the flipped parent
    EXPECT_PIXEL(kYellow, at(w, 105, 65));             // unflipped: the square at the bottom left
    EXPECT_PIXEL(kRed, at(w, 105, 35));
    g_trace.clear();
    pass();
    EXPECT_TRUE(g_trace.empty());  // nothing marked, nothing drawn
}

TEST_F(DisplayTest, AMarkedViewRedrawsOverItsGroundAndLeavesTheRestAlone) {
    Window* w = window(200, 100);
    View* content = w->content_view();
    g_painters[content->id] = fill_with(kBlue);
    // Half-transparent red: drawn twice over itself it would darken.
    View* glass = add(content, "glass", objc::make_rect(10, 10, 50, 50), true, fill_with(0x800000FFu));
    View* other = add(content, "other", objc::make_rect(120, 10, 50, 50), true, fill_with(kGreen));
    w->make_key_and_order_front();
    pass();
    uint32_t once = at(w, 30, 30);
    EXPECT_PIXEL(0xFF7F0080u, once);
    g_trace.clear();
    glass->set_needs_display(true);
    pass();
    // The content view redraws under the glass (clipped to it); the other
    // view, away from it, does not redraw at all.
    EXPECT_EQ((std::vector<std::string>{"content", "glass"}), g_trace);
    EXPECT_PIXEL(once, at(w, 30, 30));
    EXPECT_PIXEL(kGreen, at(w, 140, 30));
    // A view drawing past its bounds stays inside them.
    g_painters[glass->id] = [](View*, cg::Context& c, const Rect&) {
        c.set_fill_color(rgba_of(kYellow));
        c.fill_rect(cg::Rect{{-100, -100}, {1000, 1000}});
    };
    glass->set_needs_display(true);
    pass();
    EXPECT_PIXEL(kYellow, at(w, 30, 30));
    EXPECT_PIXEL(kBlue, at(w, 5, 5));
    EXPECT_PIXEL(kBlue, at(w, 65, 30));
    EXPECT_NE(kYellow, w->backing->pixel(30, 5));  // nor into the title bar
    // A view that moves uncovers what lay under it.
    other->set_frame_origin(Point{120, 45});
    pass();
    EXPECT_PIXEL(kBlue, at(w, 140, 20));
    EXPECT_PIXEL(kGreen, at(w, 140, 80));
}

// A drawRect: that resizes its window and runs a loop pass (a drawing
// actor calling the event loop) must not pull the store from under the
// pass drawing into it; the next pass draws the new size.
TEST_F(DisplayTest, ALoopPassInsideADrawRectLeavesThePassDrawingAlone) {
    Window* w = window(100, 100);
    int calls = 0;
    g_painters[w->content_view()->id] = [&](View* v, cg::Context& c, const Rect&) {
        if (calls++ == 0) {
            w->set_content_size(Size{150, 120});
            pass();
        }
        fill_with(kGreen)(v, c, Rect{});
    };
    w->make_key_and_order_front();
    pass();
    EXPECT_EQ(1, calls);
    pass();
    EXPECT_EQ(2, calls);
    EXPECT_EQ(150, w->backing->width());
    EXPECT_EQ(120 + 22, w->backing->height());
    EXPECT_PIXEL(kGreen, at(w, 140, 110));
}

TEST_F(DisplayTest, ADrawRectDrawsTextWithTheTextLayer) {
    Window* w = window(120, 60);
    text::Font* font = text::FontManager::shared().font("Sans", 0, 5, 30);
    ASSERT_NE(nullptr, font);
    add(w->content_view(), "label", objc::make_rect(10, 10, 100, 40), true, [font](View*, cg::Context& c, const Rect&) {
        text::Attributes a;
        a.font = font;
        a.rgba = 0xFF000000u;
        text::Line line(u"HH", a);
        c.set_text_matrix(cg::Affine::scaling(1, -1));  // upright in the flipped view
        line.draw(c, cg::Point{0, 30});
    });
    w->make_key_and_order_front();
    pass();
    int dark = 0, dark_outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            bool is_dark = (at(w, x, y) & 0xFF) < 64;
            bool inside = x >= 10 && x < 110 && y >= 10 && y < 50;
            (inside ? dark : dark_outside) += is_dark;
        }
    EXPECT_GT(dark, 100);
    EXPECT_EQ(0, dark_outside);
}

TEST_F(DisplayTest, ACachedDisplayKeepsTransparencyAndStartsAtTheRectangle) {
    Window* w = window(200, 100);
    View* holder = add(w->content_view(), "holder", objc::make_rect(20, 20, 100, 60), true);
    add(holder, "spot", objc::make_rect(50, 10, 20, 20), true, fill_with(kRed));
    Object* pool = objc::push_pool();
    for (auto [x, y, want] : {std::tuple{0, 0, 0u}, {55, 15, kRed}, {45, 15, 0u}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        Rect whole = holder->bounds;
        Value rep = objc::send(holder, objc::sel("bitmapImageRepForCachingDisplayInRect:"), whole);
        ASSERT_NE(nullptr, rep.object());
        objc::send(holder, objc::sel("cacheDisplayInRect:toBitmapImageRep:"), whole, rep.object());
        auto* c = dynamic_cast<Color*>(objc::send(rep.object(), objc::sel("colorAtX:y:"), int64_t(x), int64_t(y)).object());
        ASSERT_NE(nullptr, c);
        EXPECT_PIXEL(want, c->rgba());
    }
    // A rectangle inside the view: its corner is the bitmap's corner.
    auto part = cache_display(holder, objc::make_rect(50, 10, 30, 30));
    ASSERT_EQ(30, part->width());
    EXPECT_PIXEL(kRed, part->pixel(2, 2));
    EXPECT_PIXEL(0u, part->pixel(25, 2));
    objc::drain_pool(pool);
}

class ScrollViewTest : public DisplayTest,
                       public ::testing::WithParamInterface<bool> {};

// A document of four 100-point stripes counted from its top (red, green,
// blue, yellow) in a 100x100 scroll view with a vertical scroller, flipped
// or not: the origin scrolled to shows the stripes below it, the document
// draws only beside the scroller, and the wheel and the scroller's page
// clicks scroll within the document's ends.
TEST_P(ScrollViewTest, ScrollingMovesTheDocumentsDrawingAndClipsItToTheScrollView) {
    bool flipped = GetParam();
    Window* w = window(200, 200);
    auto* sv = objc::alloc_as<ScrollView>(objc::get_class("NSScrollView"));
    sv->init_with_frame(objc::make_rect(20, 20, 100, 100));
    sv->set_has_scroller(true, true);
    w->content_view()->add_subview(sv);
    objc::release(sv);
    View* doc = view("doc", objc::make_rect(0, 0, 100, 400), flipped, [flipped](View*, cg::Context& c, const Rect&) {
        const uint32_t stripes[] = {kRed, kGreen, kBlue, kYellow};
        for (int i = 0; i < 4; ++i) {
            c.set_fill_color(rgba_of(stripes[i]));
            double top = 100.0 * i;  // from the document's top
            c.fill_rect(cg::Rect{{0, flipped ? top : 400 - top - 100}, {100, 100}});
        }
    });
    sv->set_document_view(doc);
    objc::release(doc);
    w->make_key_and_order_front();
    // The top of the document: origin 0 when flipped, 300 (the most) when not.
    sv->scroll_to(Point{0, flipped ? 0.0 : 1e9});
    pass();
    EXPECT_PIXEL(kRed, at(w, 30, 25));
    EXPECT_PIXEL(kWindowGround, at(w, 30, 125));  // below the scroll view
    // The scroller's strip shows the scroller's own track, never the
    // document under it.
    EXPECT_FALSE(near(at(w, 112, 50), kRed));
    EXPECT_PIXEL(cache_display(sv->scroller(true), sv->scroller(true)->bounds)->pixel(7, 30), at(w, 112, 50));
    // 150 points down the document.
    sv->scroll_to(Point{0, 150});
    pass();
    // Stripes from the top at 150: green to 200, then blue.
    EXPECT_PIXEL(kGreen, at(w, 30, 25));
    EXPECT_PIXEL(kBlue, at(w, 30, 75));
    Scroller* bar = sv->scroller(true);
    EXPECT_DOUBLE_EQ(0.5, bar->value);
    EXPECT_DOUBLE_EQ(100.0 / 400.0, bar->knob_proportion);
    // The wheel: a positive delta shows what lies above, up to the top.
    driver->wheel(w, Point{50, 50}, 0, 3);
    driver->pump();
    EXPECT_DOUBLE_EQ(flipped ? 120 : 180, sv->scroll_origin.y);
    driver->wheel(w, Point{50, 50}, 0, 100);
    driver->pump();
    EXPECT_DOUBLE_EQ(flipped ? 0 : 300, sv->scroll_origin.y);
    pass();
    EXPECT_PIXEL(kRed, at(w, 30, 25));
    // Clicks beside the scroller reach the document.
    EXPECT_EQ(doc, w->hit_view(Point{50, 200 - 50}));
    // The document reaches under the scroller, but the scroller takes the
    // clicks there.
    EXPECT_EQ(static_cast<View*>(bar), w->hit_view(Point{112, 200 - 50}));
    // A click on the scroller below its knob scrolls a page down.
    driver->click(w, Point{112, 80});
    driver->pump();
    pass();
    EXPECT_PIXEL(kGreen, at(w, 30, 25));
    EXPECT_NEAR(1.0 / 3, bar->value, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(FlippedAndNot, ScrollViewTest, ::testing::Bool());

// A text input client that records what the input context sends it and,
// as clients do, sends discardMarkedText back from unmarkText.
std::string g_marked;
bool g_has_marked = false;
Value client_set_marked(Object*, Sel, const Value* args) {
    g_marked = text_of(args[0].object());
    g_has_marked = !g_marked.empty();
    g_trace.push_back("mark " + g_marked + " " + std::to_string(args[1].g.location));
    return Value();
}
Value client_unmark(Object* self, Sel, const Value*) {
    g_has_marked = false;
    g_trace.push_back("unmark");
    objc::send(objc::send(self, objc::sel("inputContext")).object(), objc::sel("discardMarkedText"));
    return Value();
}
Value client_has_marked(Object*, Sel, const Value*) { return Value::of(g_has_marked); }
Value client_insert(Object* self, Sel, const Value* args) {
    client_unmark(self, nullptr, nullptr);
    g_trace.push_back("insert " + text_of(args[0].object()));
    return Value();
}
Value yes(Object*, Sel, const Value*) { return Value::of(true); }

TEST_F(DisplayTest, TheDriverComposesCommitsAndCancelsMarkedText) {
    objc::Class* cc = objc::allocate_class_pair(objc::get_class("NSView"), "ComposingView");
    objc::add_method(cc, objc::sel("setMarkedText:selectedRange:replacementRange:"), client_set_marked,
                     "v@:@{_NSRange=ii}{_NSRange=ii}");
    objc::add_method(cc, objc::sel("unmarkText"), client_unmark, "v@:");
    objc::add_method(cc, objc::sel("hasMarkedText"), client_has_marked, "B@:");
    objc::add_method(cc, sels().insert_text_replacement, client_insert, "v@:@{_NSRange=ii}");
    objc::add_method(cc, sels().accepts_first_responder, yes, "B@:");
    objc::register_class_pair(cc);
    Window* w = window(100, 100);
    driver->compose(w, "ka", Range{2, 0});  // no first responder: nothing
    EXPECT_TRUE(g_trace.empty());
    auto* client = objc::alloc_as<View>(cc);
    client->init_with_frame(objc::make_rect(0, 0, 100, 100));
    w->content_view()->add_subview(client);
    objc::release(client);
    ASSERT_TRUE(w->make_first_responder(client));
    driver->compose(w, "k", Range{1, 0});
    driver->compose(w, "ka", Range{2, 0});
    EXPECT_TRUE(driver->has_marked_text(w));
    EXPECT_TRUE(dynamic_cast<InputContext*>(client->context())->composing);
    driver->commit_composition(w, "\xE3\x81\x8B");
    EXPECT_FALSE(driver->has_marked_text(w));
    EXPECT_FALSE(dynamic_cast<InputContext*>(client->context())->composing);
    driver->compose(w, "x", Range{1, 0});
    driver->cancel_composition(w);
    EXPECT_FALSE(driver->has_marked_text(w));
    EXPECT_EQ((std::vector<std::string>{"mark k 1", "mark ka 2", "unmark", "insert \xE3\x81\x8B", "mark x 1", "unmark"}),
              g_trace);
}

TEST_F(DisplayTest, ACompositionInATextViewReplacesItsMarkedTextUntilCommitted) {
    Window* w = window(100, 100);
    auto* tv = objc::alloc_as<TextView>(objc::get_class("NSTextView"));
    tv->init_with_frame(objc::make_rect(0, 0, 100, 100));
    tv->editable = true;
    w->content_view()->add_subview(tv);
    objc::release(tv);
    ASSERT_TRUE(w->make_first_responder(tv));
    driver->type(w, "a");
    driver->pump();
    driver->compose(w, "k", Range{1, 0});
    driver->compose(w, "ka", Range{2, 0});
    EXPECT_EQ(u"aka", tv->text);
    EXPECT_TRUE(driver->has_marked_text(w));
    driver->commit_composition(w, "\xE3\x81\x8B");
    EXPECT_EQ(u"a\u304B", tv->text);
    EXPECT_FALSE(driver->has_marked_text(w));
}

// Captures through the test driver, with the language runtime up for the
// image! value.
class CaptureTest : public test::RuntimeTest {};

TEST_F(CaptureTest, AWindowCapturesAsABitmapAnImageValueAndAPngFile) {
    init();
    Application::shared_with_class(nullptr);
    objc::Class* pv = objc::allocate_class_pair(objc::get_class("NSView"), "PaintView");
    objc::add_method(pv, sels().draw_rect, paint_view_draw_rect, "v@:{_NSRect=ffff}");
    objc::register_class_pair(pv);
    {
        headless::TestDriver driver;
        Window* w = Window::make(objc::make_rect(0, 0, 80, 50), STYLE_TITLED);
        w->set_background(Color::device(0, 0, 1, 1));
        auto* spot = objc::alloc_as<View>(pv);
        spot->init_with_frame(objc::make_rect(10, 10, 20, 20));  // unflipped: 10 up from the bottom
        g_painters[spot->id] = fill_with(kRed);
        w->content_view()->add_subview(spot);
        objc::release(spot);
        auto shot = driver.capture(w);
        ASSERT_EQ(80, shot->width());
        EXPECT_EQ(50 + 22, shot->height());  // the content height plus the title bar
        const int red_row = 22 + 50 - 15, blue_row = 22 + 5;
        EXPECT_PIXEL(kRed, shot->pixel(15, red_row));
        EXPECT_PIXEL(kBlue, shot->pixel(15, blue_row));
        Cell image;
        gc::Roots roots;
        roots.add(&image);
        driver.capture_image(w, &image);
        ASSERT_EQ(TYPE_IMAGE, cell::type(&image));
        EXPECT_EQ(80, image_backend::width_of(image.data2));
        EXPECT_EQ(72, image_backend::height_of(image.data2));
        // image! pixels are ARGB words.
        EXPECT_PIXEL(0xFFFF0000u, image_backend::get_pixel(image.data2, uint64_t(red_row) * 80 + 15));
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir ? dir : "/tmp") + "/kov-capture-test.png";
        ASSERT_TRUE(driver.capture_png(w, path));
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        bitmap::ImageRef decoded;
        ASSERT_EQ(bitmap::Status::ok, bitmap::decode(bytes.data(), bytes.size(), &decoded));
        EXPECT_EQ(72, decoded->height);
        EXPECT_PIXEL(0xFF0000FFu, decoded->words[size_t(blue_row) * 80 + 15]);
        EXPECT_FALSE(driver.capture_png(w, "/nonexistent-folder/x.png"));
        w->close();
    }
    g_painters.clear();
    shutdown();
}

}  // namespace
}  // namespace kov::appkit
