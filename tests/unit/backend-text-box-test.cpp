// Text boxes of rich-text faces with the pinned fonts: the metrics on empty
// text, a final line break and hit tests, the style walk's ranges (family
// then size, decorations that consume their arguments, text outside the
// basic plane, ranges starting before the text), its errors and the
// needs-layout flag, and the release of the text objects by the collector.
#include <gtest/gtest.h>

#include <string>

#include "backend/fonts.h"
#include "backend/text-box.h"
#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/point.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

class TextBox : public GuiTest {
protected:
    // test-face! has the facets without face!'s two handler fields, which
    // the rich-text fields come after.
    void SetUp() override {
        start(
            "rt: func [t d] [make test-face! [type: 'rich-text text: t data: d pad1: none "
            "pad2: none tabs: none line-spacing: none "
            "handles: none]]\n"
            "m: :p/text-box-metrics\n");
    }
    // The storage behind the face under a global word (laid out first).
    static text::TextStorage* storage(const char* name) {
        EXPECT_EQ(eval(std::string("m ") + name + " 0 3"), STATUS_OK);  // type 3 always lays out
        Cell handles = value_of(std::string(name) + "/handles");
        EXPECT_EQ(TYPE_BLOCK, cell::type(&handles));
        const Cell* h = block::cell_at(&handles, handles.data1 + 2);
        return objc::resolve_as<text::TextStorage>(h->data2);
    }
    static double x_of(const std::string& code) {
        Cell p = value_of(code);
        return point::coordinate(&p, 0);
    }
    static double y_of(const std::string& code) {
        Cell p = value_of(code);
        return point::coordinate(&p, 1);
    }
    static double number(const std::string& code) {
        Cell v = value_of(code);
        return cell::type(&v) == TYPE_FLOAT ? float_::get(&v) : double(v.data2);
    }
};

TEST_F(TextBox, EmptyTextHasOneLineOfTheBaseFontPlusTheSpacing) {
    ASSERT_EQ(eval("e: rt \"\" none"), STATUS_OK);
    text::Font* base = backend::default_font();
    double want = 1.5 - base->descender() + base->default_line_height();
    EXPECT_FLOAT_EQ(float(want), float(number("m e 1 2")));
    EXPECT_EQ("(0, 0)", run("m e 1 0"));
    EXPECT_EQ("1", run("m e 0 4"));
    EXPECT_EQ("(0, 0)", run("m e 0 3"));
}

TEST_F(TextBox, AFinalLineBreakEndsOnTheStartOfAnEmptyLine) {
    ASSERT_EQ(eval("g: rt \"ab^/\" none"), STATUS_OK);
    double h = number("m g 1 2");
    // Position 4 is past the end: the empty line after the break.
    EXPECT_EQ(0, x_of("m g 4 0"));
    EXPECT_FLOAT_EQ(float(h), float(y_of("m g 4 0")));
    // The break itself sits after "b" on the first line, whose bottom is
    // the lower end of each of its characters.
    EXPECT_GT(x_of("m g 3 0"), x_of("m g 2 0"));
    EXPECT_FLOAT_EQ(float(h), float(y_of("m g 1 6")));
    // One line holds glyphs.
    EXPECT_EQ("1", run("m g 0 4"));
    EXPECT_FLOAT_EQ(float(h), float(y_of("m g 0 3")));
}

TEST_F(TextBox, APointThreeQuartersAcrossACharacterIsTheCaretAfterIt) {
    ASSERT_EQ(eval("f: rt \"Hello\" none  w: (m f 2 0) - (m f 1 0)"), STATUS_OK);
    EXPECT_EQ("3", run("m f (m f 2 0) + (w * 0.75) 1"));
    EXPECT_EQ("2", run("m f (m f 2 0) + (w * 0.75) 5"));
    EXPECT_EQ("2", run("m f (m f 2 0) + (w * 0.25) 1"));
    // Positions out of range clamp: below 1 acts as 1, past the text as its end.
    EXPECT_EQ(run("m f 1 0"), run("m f -5 0"));
    EXPECT_EQ(run("m f 6 0"), run("m f 99 0"));
    EXPECT_EQ(run("(m f 5 6)/x"), run("(m f 99 0)/x"));
    // A face without a view hears of no edit: it is laid out for every
    // query, so a text edited in place is measured as it is now.
    ASSERT_EQ(eval("append f/text \"more\""), STATUS_OK);
    EXPECT_GT(x_of("m f 9 0"), x_of("m f 5 0"));
    // A shown face's text edited in place is laid out again only when the
    // change reaches the backend; meanwhile positions stay inside the
    // laid-out text.
    ASSERT_EQ(eval("g: rt \"Hello\" none  g/state: reduce [none 0 none false]  m g 1 3"), STATUS_OK);
    ASSERT_EQ(eval("append g/text \"more^(1F600)\""), STATUS_OK);
    EXPECT_EQ(run("m g 5 0"), run("m g 10 0"));
    EXPECT_EQ(run("m g 5 6"), run("m g 10 6"));
}

TEST_F(TextBox, AFamilyThenASizeOverTheSameRangeLeavesTheBaseFontAtThatSize) {
    ASSERT_EQ(eval("f: rt \"Hello world\" [1x5 \"DejaVu Serif\" 1x5 16]"), STATUS_OK);
    text::TextStorage* s = storage("f");
    ASSERT_NE(nullptr, s);
    auto* first = objc::resolve_as<text::Font>(s->style_at(0).font);
    auto* last = objc::resolve_as<text::Font>(s->style_at(4).font);
    auto* after = objc::resolve_as<text::Font>(s->style_at(5).font);
    ASSERT_TRUE(first && last && after);
    EXPECT_EQ(backend::default_font()->family_name(), first->family_name());
    EXPECT_EQ(16, first->point_size());
    EXPECT_EQ(first, last);
    EXPECT_EQ(backend::default_font()->point_size(), after->point_size());
    // The family alone, without the size after it.
    ASSERT_EQ(eval("f/data: [1x5 \"DejaVu Serif\" 2x1 bold]"), STATUS_OK);
    s = storage("f");
    auto* serif = objc::resolve_as<text::Font>(s->style_at(0).font);
    auto* bold = objc::resolve_as<text::Font>(s->style_at(1).font);
    EXPECT_EQ("DejaVu Serif", serif->family_name());
    EXPECT_EQ("DejaVu Serif", bold->family_name());
    EXPECT_TRUE(bold->traits() & text::kBold);
}

TEST_F(TextBox, DecorationsConsumeAColourAndAStyleWordAfterThem) {
    ASSERT_EQ(eval("f: rt \"abcdef\" [1x3 underline 255.0.0 'dotted bold 4x1 strike 'x 255.0.0]"), STATUS_OK);
    text::TextStorage* s = storage("f");
    text::RunStyle a = s->style_at(0);
    EXPECT_TRUE(a.underline);
    EXPECT_EQ(0xFF000000u, a.rgba);  // the tuple after underline is no colour
    EXPECT_TRUE(objc::resolve_as<text::Font>(a.font)->traits() & text::kBold);
    EXPECT_FALSE(s->style_at(3).underline);
    // strike takes the lit-word; the tuple after it colours the range.
    EXPECT_TRUE(s->style_at(3).strike);
    EXPECT_EQ(0xFF0000FFu, s->style_at(3).rgba);
    EXPECT_EQ(0xFF000000u, s->style_at(4).rgba);
}

TEST_F(TextBox, RangesCountCodePointsOverTextOutsideTheBasicPlane) {
    // Units: a, the pair of the emoji, b, c, d.
    ASSERT_EQ(eval("u: rt \"a^(1F600)bcd\" [3x2 255.0.0 2x1 backdrop 0.0.255]"), STATUS_OK);
    text::TextStorage* s = storage("u");
    const uint32_t red = 0xFF0000FF;
    const bool want_red[] = {false, false, false, true, true, false};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(want_red[i], s->style_at(i).rgba == red) << i;
    EXPECT_TRUE(s->style_at(1).has_background);
    EXPECT_TRUE(s->style_at(2).has_background);
    EXPECT_FALSE(s->style_at(3).has_background);
    EXPECT_EQ("4", run("m u m u 4 0 5"));  // the character at the caret before "c" is "c"
}

// A backdrop, an underline and a strike on the first characters are
// drawn under those characters alone: the rest of the line is drawn as
// it is with no style at all.
TEST_F(TextBox, TheFirstRangesDecorationsStayInsideIt) {
    auto picture = [&](const char* data) {
        EXPECT_EQ(eval(std::string("f: rt \"abcdefgh\" ") + data), STATUS_OK);
        Cell f = value_of("f");
        auto ctx = cg::Context::make(160, 30, true);
        const uint32_t black = 0xFF000000;
        gui::draw_text_box(*ctx, true, &black, {0, 0}, &f, false);
        const uint32_t* words = ctx->bitmap()->words();
        std::vector<uint32_t> pixels(words, words + size_t(ctx->bitmap()->stride_words()) * 30);
        return std::make_pair(pixels, ctx->bitmap()->stride_words());
    };
    auto [plain, stride] = picture("none");
    auto [styled, _] = picture("[1x3 backdrop 255.0.0 1x3 underline 1x3 strike]");
    int from = int(x_of("m f 4 0")) + 1;
    int red = 0, differ = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 160; ++x) {
            uint32_t p = styled[size_t(y * stride + x)];
            if (x < from && p == 0xFFFF0000) red++;  // opaque red, premultiplied ARGB
            if (x >= from && p != plain[size_t(y * stride + x)]) differ++;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(0, differ);
}

TEST_F(TextBox, ARangeStartingBeforeTheTextKeepsOnlyWhatRemains) {
    ASSERT_EQ(eval("f: rt \"abcdef\" [-1x3 bold 0x1 italic 5x9 255.0.0]"), STATUS_OK);
    text::TextStorage* s = storage("f");
    auto traits = [&](int i) { return objc::resolve_as<text::Font>(s->style_at(i).font)->traits(); };
    EXPECT_EQ(uint32_t(text::kBold), traits(0));  // -1x3 keeps its last character
    EXPECT_EQ(0u, traits(1));
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(traits(i) & text::kItalic) << i;  // nothing remains of 0x1
    EXPECT_EQ(0xFF0000FFu, s->style_at(5).rgba);  // cut at the text's end
}

TEST_F(TextBox, EveryValueOfTheWrongKindIsInvalidDrawInputAtItsPosition) {
    const std::pair<const char*, const char*> cases[] = {
        {"[1x2 foo]", "[foo]"},          {"[1x2 #foo]", "[#foo]"},          {"[1x2 none]", "[none]"},
        {"[1x2 backdrop]", "[]"},        {"[1x2 backdrop 3]", "[3]"},       {"[1x2 backdrop red 'x]", "['x]"},
        {"[1x2 backdrop 'red]", "['red]"}, {"[1x2 [bold]]", "[[bold]]"},    {"[1x2 1.2.3.4 x: 1]", "[x: 1]"},
    };
    for (auto [data, at] : cases) {
        ASSERT_EQ(eval(std::string("f: rt \"abc\" ") + data), STATUS_OK);
        Cell e = value_of("e: try [m f 0 4]");
        ASSERT_EQ(TYPE_ERROR, cell::type(&e)) << data;
        EXPECT_EQ("draw-invalid", run("e/id")) << data;
        EXPECT_EQ(at, run("e/arg1")) << data;
        EXPECT_EQ("true", run("last f/handles")) << data;
    }
    // A fixed block lays the text out again at the next query.
    ASSERT_EQ(eval("f/data: [1x2 bold]"), STATUS_OK);
    EXPECT_EQ("1", run("m f 0 4"));
    EXPECT_EQ("false", run("last f/handles"));
}

TEST_F(TextBox, SilentViewEndsAFailedWalkWithoutAnError) {
    ASSERT_EQ(eval("system/view/silent?: true  f: rt \"abc\" [1x2 foo]"), STATUS_OK);
    EXPECT_EQ("1", run("m f 0 4"));
    EXPECT_EQ("true", run("last f/handles"));
    ASSERT_EQ(eval("system/view/silent?: false"), STATUS_OK);
}

TEST_F(TextBox, MeasuredFacesLeaveNoTextObjectsOnceCollected) {
    ASSERT_EQ(eval("recycle"), STATUS_OK);
    // The default font is made at its first use and kept for the process.
    ASSERT_TRUE(backend::default_font());
    size_t before = objc::live_count();
    ASSERT_EQ(eval("loop 20 [f: rt \"some text^/two\" [1x4 bold 2x2 \"DejaVu Serif\" 12] "
                   "m f 1 0 m f 0 3]  f: none"),
              STATUS_OK);
    // A routine's context keeps the arguments of its last call: one more
    // call, on a face without text, lets the last measured face go.
    ASSERT_EQ(eval("m rt none none 0 4  recycle"), STATUS_OK);
    EXPECT_EQ(before, objc::live_count());
    // A face with no layout cell, drawn: throw-away objects, gone at once.
    ASSERT_EQ(eval("n: make test-face! [type: 'rich-text text: \"abc\" data: [1x2 bold] color: 1.2.3 size: 20x10]"),
              STATUS_OK);
    auto ctx = cg::Context::make(40, 20, true);
    Cell n = value_of("n");
    const uint32_t black = 0xFF000000;
    gui::draw_text_box(*ctx, true, &black, {0, 0}, &n, false);
    EXPECT_EQ(before, objc::live_count());
    EXPECT_EQ("none", run("n/state"));
}

}  // namespace
}  // namespace kov::test
