// Fonts, text attributes and paragraph flags of the backend, on font!- and
// para!-shaped objects (fields in their positions) made by the tests, with
// the pinned fonts: native sizes, traits and weights, the family fallback,
// attributes and alignment, para flags and wrapping, measuring, and the
// native font's release through the collector.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "backend/fonts.h"
#include "backend/utilities.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "platform/appkit/controls.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

// The order of the fields matters, not just their names: the backend addresses them by position
// counted from 0. `size` is 1 and `color` is 5, the numbers passed to update_font below, so a
// field added or moved here shifts every index after it.
const char* kFontSpec =
    "make object! [name: none size: none style: none weight: none angle: 0 color: none anti-alias?: none "
    "shadow: none state: none parent: none]";
// Kept as a spec so that a test can bind it to `p` once and then derive each variant with `make p
// [...]`, leaving the fields it does not name at none.
const char* kParaSpec = "make object! [origin: none padding: none scroll: none align: none v-align: none wrap?: none]";

class BackendFonts : public InterpreterTest {
protected:
    // The font manager is shared by the whole process, so both of its request logs are emptied
    // here. Tests that read `back()` or count entries would otherwise see the requests of an
    // earlier test.
    void SetUp() override {
        InterpreterTest::SetUp();
        appkit::init();
        text::FontManager::shared().requests.clear();
        text::FontManager::shared().descriptor_requests.clear();
    }
    // Undone in the reverse order of SetUp: appkit goes down while the interpreter is still there.
    void TearDown() override {
        appkit::shutdown();
        InterpreterTest::TearDown();
    }
    // A font! shape bound to `f`, with the fields the block sets.
    Cell font(const std::string& fields) { return value_of("f: make " + std::string(kFontSpec) + " [" + fields + "]"); }
    static uint32_t type(const char* name) { return symbol::from_c_text(name); }
};

TEST_F(BackendFonts, NativeSizesUse94PerInchAndNoneGivesZero) {
    // A size is multiplied by 94/72 and cut towards zero: 12 gives 15.67, so 15, and -20 gives
    // -26.1, so -26. Only integers count, which is why 12.5 gives 0 just as none does. The largest
    // 32-bit integer shows that the product is not computed in 32 bits.
    const std::pair<const char*, double> cases[] = {{"12", 15.0}, {"10", 13.0}, {"9", 11.0}, {"none", 0.0},
                                                     {"12.5", 0.0}, {"-20", -26.0},
                                                     {"2147483647", 2803659205.0}};
    for (auto [size, want] : cases) {
        Cell v = value_of(size);
        EXPECT_EQ(want, backend::native_size(&v)) << size;
    }
    Cell f = font("name: \"Helvetica\" size: 12");
    text::Font* nf = backend::make_font(nullptr, &f);
    EXPECT_EQ(15.0, nf->point_size());
    // A size of 0 or below reaches the manager as it is and means its default.
    Cell zero = font("size: -20");
    EXPECT_EQ(text::kDefaultPointSize, backend::make_font(nullptr, &zero)->point_size());
    EXPECT_EQ(-26.0, text::FontManager::shared().requests.back().size);
}

TEST_F(BackendFonts, BoldAndUnderlineGiveABoldFontWithUnderlineOnly) {
    Cell f = font("name: \"Helvetica\" size: 12 style: [bold underline]");
    // With no face and no type there is nothing to take an alignment from, hence the -1 expected
    // below.
    text::Attributes a = backend::font_attributes(&f, nullptr, backend::kNoType);
    ASSERT_NE(nullptr, a.font);
    EXPECT_EQ(uint32_t(text::kBold), a.font->traits() & text::kBold);
    EXPECT_TRUE(a.underline);
    EXPECT_FALSE(a.strike);
    EXPECT_EQ(-1, a.alignment);
    EXPECT_EQ(0xFF000000u, a.rgba);  // black without a colour
    Cell g = font("style: 'strike color: 255.0.0.51");
    text::Attributes b = backend::font_attributes(&g, nullptr, backend::kNoType);
    EXPECT_TRUE(b.strike);
    // Alpha is the highest byte and red the lowest: 255 - 51 = 204 = 0xCC on top, and the 255 of
    // red as the final FF.
    EXPECT_EQ(0xCC0000FFu, b.rgba);  // transparency 51: alpha 204
}

TEST_F(BackendFonts, AWeightDropsBoldAndAsksForItsTraitByDescriptor) {
    Cell f = font("name: \"Helvetica\" size: 12 style: 'bold weight: 300");
    backend::make_font(nullptr, &f);
    auto& m = text::FontManager::shared();
    ASSERT_FALSE(m.requests.empty());
    EXPECT_EQ(0u, m.requests.back().traits);  // a regular font first
    ASSERT_EQ(1u, m.descriptor_requests.size());
    EXPECT_DOUBLE_EQ(-0.4, m.descriptor_requests[0].weight_trait);
    // The font asked for was Helvetica; the descriptor carries the family that the pinned fonts
    // resolve it to.
    EXPECT_EQ("DejaVu Sans", m.descriptor_requests[0].family);
    // 449 and 450 lie on either side of a step, from the regular trait 0.0 to the next one, 0.23.
    // The ends of the range, 0 and 999, give the lightest and the heaviest trait.
    const std::pair<int64_t, double> traits[] = {{450, 0.23}, {449, 0.0}, {999, 0.62}, {0, -0.8}};
    for (auto [w, t] : traits) EXPECT_DOUBLE_EQ(t, backend::font_weight_trait(w)) << w;
    Cell plain = font("name: \"Helvetica\"");
    Cell bold = font("name: \"Helvetica\" style: 'bold");
    EXPECT_EQ(400, backend::native_font_weight(backend::make_font(nullptr, &plain)));
    EXPECT_EQ(700, backend::native_font_weight(backend::make_font(nullptr, &bold)));
}

TEST_F(BackendFonts, UnknownOrBrokenFamiliesFallBackOnceEach) {
    // In turn: an unknown family, an empty name, a name with a NUL character inside, and two
    // values that are not strings at all.
    const char* names[] = {"\"No Such Family\"", "\"\"", "\"Sans^@Serif\"", "'word", "42"};
    for (const char* name : names) {
        auto& log = text::FontManager::shared().requests;
        log.clear();
        // The integer and the string in the style block must be skipped without losing the words
        // around them, so both bold and italic are still expected.
        Cell f = font(std::string("name: ") + name + " size: 10 style: [bold 42 \"x\" italic]");
        text::Font* nf = backend::make_font(nullptr, &f);
        ASSERT_NE(nullptr, nf) << name;
        EXPECT_EQ("DejaVu Sans", nf->family_name()) << name;
        EXPECT_EQ(uint32_t(text::kBold | text::kItalic), nf->traits()) << name;
        // The log was cleared for this name, so this bounds the attempts for one font. The last
        // entry being answered means that the search ended at the first request that succeeded.
        ASSERT_LE(log.size(), 3u) << name;
        EXPECT_TRUE(log.back().answered) << name;
    }
    // Styles that are not words and weights out of range: still a font.
    struct Odd {
        const char* fields;
        uint32_t bold;
    };
    // A weight of 5000 counts as heavy and gives bold without any style. A weight of -3 is not
    // taken as a light one: the style's bold stands, whereas a weight of 300 drops it.
    const Odd odd[] = {{"style: \"bold\"", 0}, {"style: 42", 0}, {"style: [[bold]]", 0},
                       {"weight: 5000", text::kBold}, {"weight: -3 style: 'bold", text::kBold},
                       {"weight: 1.5", 0}};
    for (const Odd& o : odd) {
        Cell f = font(std::string("name: \"Helvetica\" ") + o.fields);
        text::Font* nf = backend::make_font(nullptr, &f);
        ASSERT_NE(nullptr, nf) << o.fields;
        EXPECT_EQ(o.bold, nf->traits() & text::kBold) << o.fields;
    }
}

TEST_F(BackendFonts, AlignmentComesFromTheParaOrTheFaceType) {
    // Called only to bind `f`, which the loop below reads back.
    font("name: \"Helvetica\"");
    struct Case {
        const char* face;
        const char* type;
        int alignment;
    };
    // Alignment codes are 0 left, 1 right, 2 centre and -1 for none given. Buttons and toggles
    // centre by themselves, but an `align` in the para wins over the type, as the button with
    // 'left shows.
    const Case cases[] = {
        {"make object! [type: 'button para: none]", "button", 2},
        {"make object! [type: 'toggle para: none]", "toggle", 2},
        {"make object! [type: 'text para: none]", "text", -1},
        {"make object! [type: 'button para: make p [align: 'left]]", "button", 0},
        {"make object! [type: 'text para: make p [align: 'right]]", "text", 1},
    };
    ASSERT_EQ(eval(std::string("p: ") + kParaSpec), STATUS_OK);
    for (const Case& c : cases) {
        Cell face = value_of(c.face);
        Cell f = value_of("f");
        EXPECT_EQ(c.alignment, backend::font_attributes(&f, &face, type(c.type)).alignment) << c.face;
    }
}

TEST_F(BackendFonts, ParaFlagsPackAlignmentVerticalAlignmentAndWrap) {
    ASSERT_EQ(eval(std::string("p: ") + kParaSpec), STATUS_OK);
    struct Case {
        const char* type;
        const char* fields;
        uint32_t flags;
    };
    // The low two bits hold the alignment (1 right, 2 centre), 4 and 8 are middle and bottom, and
    // 0x20 is wrapping, so bottom with right is 8 + 1 = 9. `wrap?: 0` sets the wrap bit because
    // only false and none are untrue in the language.
    const Case cases[] = {
        {"text", "wrap?: true", 0x20},        {"text", "wrap?: none", 0},        {"text", "wrap?: false", 0},
        {"text", "wrap?: 0", 0x20},           {"text", "v-align: 'bottom align: 'right", 9},
        {"base", "", 2},                      {"button", "align: 'middle", 2},   {"field", "v-align: 'middle", 4},
        {"field", "align: 'center v-align: 'top", 2},
    };
    for (const Case& c : cases) {
        Cell para = value_of(std::string("make p [") + c.fields + "]");
        EXPECT_EQ(c.flags, backend::para_flags(type(c.type), &para)) << c.type << " " << c.fields;
    }
    Cell none = value_of("none");
    // Without a para the type's own default still applies, centre for a button.
    EXPECT_EQ(2u, backend::para_flags(type("button"), &none));
}

TEST_F(BackendFonts, UpdateFontRemakesForShapeFieldsOnly) {
    Cell f = font("name: \"Helvetica\" size: 12");
    text::Font* first = backend::get_font(nullptr, &f);
    EXPECT_EQ(first, backend::cached_font(&f));
    // Colour is not part of the native font, so null is returned and the cached font stays.
    EXPECT_EQ(nullptr, backend::update_font(&f, 5));  // color
    EXPECT_EQ(first, backend::cached_font(&f));
    // This changes the same object that the cell `f` refers to; the native font follows only with
    // the update_font call. 20 * 94 / 72 is 26.1, hence 26 points.
    ASSERT_EQ(eval("f/size: 20"), STATUS_OK);
    text::Font* second = backend::update_font(&f, 1);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(second, backend::cached_font(&f));
    EXPECT_EQ(26.0, second->point_size());
    Cell none = value_of("none");
    EXPECT_EQ(backend::default_font(), backend::get_font(nullptr, &none));
}

TEST_F(BackendFonts, FieldsTakeTheirWrappingFromTheParaWithOrWithoutAFont) {
    // Static so that the lambda below can count without a capture. It is set to 0 separately
    // because a static keeps its value if the test runs again in one process.
    static int hooked;
    hooked = 0;
    backend::set_change_font_hook([](objc::Object*, const Cell*, const Cell*, uint32_t) { ++hooked; });
    ASSERT_EQ(eval(std::string("p: ") + kParaSpec), STATUS_OK);
    font("name: \"Helvetica\"");
    for (const char* fnt : {"f", "none"}) {
        for (bool wrap : {true, false}) {
            auto* view = objc::alloc_as<appkit::TextField>(objc::get_class("NSTextField"));
            Cell face = value_of("make object! [type: 'field]");
            Cell para = value_of(std::string("make p [wrap?: ") + (wrap ? "true" : "false") + " align: 'right]");
            Cell fo = value_of(fnt);
            EXPECT_TRUE(backend::apply_para(view, &face, &para, &fo, type("field")));
            EXPECT_EQ(wrap, view->wraps) << fnt;
            // Without a font the alignment is set on the view itself (1 is right); with one, the
            // change-font hook is called instead.
            if (std::string(fnt) == "none") {
                EXPECT_EQ(1, view->alignment);
            }
            objc::release(view);
        }
    }
    // One call for each of the two wrap values with `f`, and none from the rounds without a font.
    EXPECT_EQ(2, hooked);
    Cell face = value_of("make object! [type: 'field]");
    Cell none = value_of("none");
    EXPECT_FALSE(backend::apply_para(nullptr, &face, &none, &none, type("field")));
    // The hook outlives the test unless it is taken out here.
    backend::set_change_font_hook(nullptr);
}

TEST_F(BackendFonts, TextSizeIsTheCeilingAndFillsThePoint) {
    // Size 14 becomes 18 points (14 * 94 / 72 = 18.3), the size at which the widths below are
    // measured.
    font("name: \"Helvetica\" size: 14");
    Cell face = value_of("make object! [type: 'text font: f]");
    Cell text = value_of("\"XXXXXXXXXX\"");
    Cell point = value_of("0x0");
    const Cell* size = backend::get_text_size(&face, &text, &point);
    // The pair holds whole numbers, rounded up so that the text fits: 123.31 by 20.95 gives
    // 124x21. The point keeps the exact fractions.
    EXPECT_EQ(124, pair::get_int(size));
    EXPECT_EQ(21, int32_t(size->data3));
    EXPECT_FLOAT_EQ(123.310546875f, point::coordinate(&point, 0));
    EXPECT_FLOAT_EQ(20.953125f, point::coordinate(&point, 1));
    // No font object: the default font (13 points).
    Cell bare = value_of("make object! [type: 'text font: none]");
    text::Attributes a;
    a.font = backend::default_font();
    text::Size want = text::size_of(u"XXXXXXXXXX", a);
    // The point is optional; with null only the pair is returned.
    size = backend::get_text_size(&bare, &text, nullptr);
    EXPECT_EQ(int32_t(std::ceil(want.width)), pair::get_int(size));
    // Odd text measures too.
    Cell odd = value_of("\"a^@b^(1F600)\"");
    EXPECT_GT(pair::get_int(backend::get_text_size(&bare, &odd, nullptr)), 0);
}

TEST_F(BackendFonts, ADroppedFontsNativeFontIsReleasedOnceByTheCollector) {
    Cell f = font("name: \"Helvetica\" size: 12");
    text::Font* nf = backend::make_font(nullptr, &f);
    // The id is kept because `nf` dangles once the font is released, while resolving an id then
    // gives null.
    objc::Id id = objc::id_of(nf);
    ASSERT_EQ(eval("recycle"), STATUS_OK);
    EXPECT_NE(nullptr, objc::resolve(id));  // held through the font's state
    // Counted after the first recycle, so that earlier garbage cannot blur the difference of one
    // expected below.
    size_t live = objc::live_count();
    ASSERT_EQ(eval("f/state: none f: none recycle"), STATUS_OK);
    EXPECT_EQ(nullptr, objc::resolve(id));
    EXPECT_EQ(live - 1, objc::live_count());
    // A second collection must not release the same native font again, so the count stays where it
    // was.
    ASSERT_EQ(eval("recycle"), STATUS_OK);
    EXPECT_EQ(live - 1, objc::live_count());
}

TEST_F(BackendFonts, UpdateParaMarksTheParaFacet) {
    Cell face = value_of("face: make object! [type: 'text state: reduce [none 0 none]]");
    backend::update_para(&face, 0);
    // 262144 is 1 << 18, the bit for the para facet, set in the second value of `state`, which
    // started at 0.
    EXPECT_EQ(run("face/state/2"), "262144");
    // Here `type` is a string instead of a word; the call only has to return.
    Cell untyped = value_of("make object! [type: \"text\" state: reduce [none 0 none]]");
    backend::update_para(&untyped, 0);
}

}  // namespace
}  // namespace kov::test
