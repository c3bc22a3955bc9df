/*
 * Opens fonts, measures text and lays it out through Pango, working on UTF-8 inside while callers
 * count UTF-16 units and points. Text passes through Utf16Text, which keeps the map between units
 * and bytes; Layout setters record state and mark it dirty, and a query first calls apply() to
 * hand everything to Pango. Fonts, measurements and layouts share one font map and context, made
 * at first use and kept for the process. Drawing changes that context for a moment and has to put
 * it back, or later measurements would follow the surface.
 */
#include "platform/text/text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/appkit/text-units.h"
#include "runtime/system-library.h"

// fontconfig keeps some of its own blocks (patterns and values made while
// matching) without a pointer the leak checker can follow; they are the
// library's, made once per process. Every program that starts the view
// layer opens the system font, so the leak checker of the checking build
// is told here, and told not to print the list it used (a program's stderr
// is part of what its tests compare). The list is weak, so a test program
// may give its own; the options are not, as the checker's own are weak.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __asan_default_options() { return "print_suppressions=0"; }

namespace kov::text {

namespace {

// The code below reaches Pango through the table pango() answers, so a new call needs its
// function's name in this list first. The other libraries' lists work the same way.
#define KOV_PANGO_FUNCTIONS(X)                                                                          \
    X(pango_font_description_new) X(pango_font_description_free) X(pango_font_description_set_family)  \
    X(pango_font_description_set_absolute_size) X(pango_font_description_set_weight)                   \
    X(pango_font_description_set_style) X(pango_font_description_get_family)                          \
    X(pango_font_description_get_weight) X(pango_font_description_get_style)                          \
    X(pango_font_description_copy) X(pango_font_map_create_context) X(pango_font_map_list_families)   \
    X(pango_font_family_get_name) X(pango_font_family_is_monospace) X(pango_context_load_font) X(pango_context_set_round_glyph_positions) \
    X(pango_context_set_matrix) X(pango_font_describe) X(pango_font_get_metrics)                      \
    X(pango_font_metrics_get_ascent) X(pango_font_metrics_get_descent)                                \
    X(pango_font_metrics_get_underline_thickness) X(pango_font_metrics_unref)                         \
    X(pango_font_get_glyph_extents) X(pango_font_get_hb_font) X(pango_layout_new)                     \
    X(pango_layout_set_text) X(pango_layout_set_font_description) X(pango_layout_set_width)           \
    X(pango_layout_set_wrap) X(pango_layout_set_spacing) X(pango_layout_set_alignment)                \
    X(pango_layout_set_attributes) X(pango_layout_get_extents) X(pango_layout_get_line_count)         \
    X(pango_layout_get_baseline) X(pango_layout_index_to_line_x) X(pango_layout_get_cursor_pos)        \
    X(pango_layout_index_to_pos) X(pango_layout_xy_to_index) X(pango_layout_get_iter)                 \
    X(pango_layout_iter_next_line) X(pango_layout_iter_get_line_extents)                              \
    X(pango_layout_iter_get_line_readonly) X(pango_layout_iter_free) X(pango_layout_context_changed)   \
    X(pango_attr_list_new) X(pango_attr_list_unref) X(pango_attr_list_insert)                         \
    X(pango_attr_font_desc_new) X(pango_attr_foreground_new) X(pango_attr_foreground_alpha_new)        \
    X(pango_attr_background_new) X(pango_attr_underline_new) X(pango_attr_strikethrough_new)              \
    X(pango_tab_array_new) X(pango_tab_array_set_tab) X(pango_tab_array_free) X(pango_layout_set_tabs)       \
    X(pango_glyph_string_index_to_x) X(pango_glyph_string_x_to_index) X(pango_glyph_string_get_width)
KOV_LIBRARY_TABLE(PangoApi, KOV_PANGO_FUNCTIONS, system_library::kPango, pango)

#define KOV_PANGOCAIRO_FUNCTIONS(X)                                                               \
    X(pango_cairo_font_map_new) X(pango_cairo_context_set_font_options)                           \
    X(pango_cairo_context_set_resolution) X(pango_cairo_update_context) X(pango_cairo_show_layout)
KOV_LIBRARY_TABLE(PangoCairoApi, KOV_PANGOCAIRO_FUNCTIONS, system_library::kPangoCairo, pango_cairo)

#define KOV_TEXT_CAIRO_FUNCTIONS(X)                                                                   \
    X(cairo_font_options_create) X(cairo_font_options_set_hint_metrics) X(cairo_font_options_set_hint_style) \
    X(cairo_font_options_destroy) X(cairo_save) X(cairo_restore) X(cairo_translate) X(cairo_scale)      \
    X(cairo_transform) X(cairo_move_to) X(cairo_set_source_rgba) X(cairo_new_path)
KOV_LIBRARY_TABLE(CairoApi, KOV_TEXT_CAIRO_FUNCTIONS, system_library::kCairo, cairo)

#define KOV_GOBJECT_FUNCTIONS(X) X(g_object_unref)
KOV_LIBRARY_TABLE(GObjectApi, KOV_GOBJECT_FUNCTIONS, system_library::kGObject, gobject)
#define KOV_GLIB_FUNCTIONS(X) X(g_free)
KOV_LIBRARY_TABLE(GLibApi, KOV_GLIB_FUNCTIONS, system_library::kGLib, glib)
#define KOV_HARFBUZZ_FUNCTIONS(X) X(hb_font_get_nominal_glyph) X(hb_ot_metrics_get_position) X(hb_font_get_scale)
KOV_LIBRARY_TABLE(HarfBuzzApi, KOV_HARFBUZZ_FUNCTIONS, system_library::kHarfBuzz, harfbuzz)

constexpr double kScale = PANGO_SCALE;

#define KOV_FONTCONFIG_FUNCTIONS(X)                                                                 \
    X(FcConfigCreate) X(FcConfigParseAndLoad) X(FcConfigGetCacheDirs) X(FcStrListNext) X(FcStrListDone) \
    X(FcConfigBuildFonts) X(FcConfigSetCurrent) X(FcConfigDestroy)
#define KOV_FONTCONFIG_MATCH_FUNCTIONS(X)                                                            \
    X(FcNameParse) X(FcPatternAddDouble) X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontMatch) \
    X(FcPatternGetString) X(FcPatternDestroy)

// The font configuration the font map works with, made before the map
// asks for it. Left to itself, the first use of fonts loads the
// configuration (the system's or FONTCONFIG_FILE's) and then also reads
// every template in the library's folder of optional configurations, for
// their descriptions alone: tens of files parsed at every start, which no
// match reads. Loaded here, the same configuration and the same fonts are
// in force without them. Whatever is not plain (a library that does not
// open, a configuration that fails to load, one naming no cache folder, for
// which the library falls back with warnings of its own) is left to the
// library's own loading, as before.
void prepare_font_configuration() {
    struct Api {
        KOV_FONTCONFIG_FUNCTIONS(KOV_LIBRARY_SLOT)
    } api;
    const system_library::Entry entries[] = {KOV_FONTCONFIG_FUNCTIONS(KOV_LIBRARY_ENTRY)};
    // The table holds nothing usable until the load succeeds, so no function may be called before
    // this check.
    if (!system_library::load(system_library::kFontconfig, entries, std::size(entries))) return;
    FcConfig* config = api.FcConfigCreate();
    if (!config) return;
    // A null file name stands for the default configuration, and FcTrue makes a missing one count
    // as a failure.
    bool ready = api.FcConfigParseAndLoad(config, nullptr, FcTrue);
    if (ready) {
        FcStrList* caches = api.FcConfigGetCacheDirs(config);
        // One cache folder is enough to pass, so the list is read no further than its first entry.
        ready = caches && api.FcStrListNext(caches);
        if (caches) api.FcStrListDone(caches);
    }
    // Made current, the configuration stays for the process (this
    // reference is kept: older versions of the library take none of their
    // own).
    if (!(ready && api.FcConfigBuildFonts(config) && api.FcConfigSetCurrent(config))) api.FcConfigDestroy(config);
}

// Both the family match and the font map come through here, whichever is first. It has to run
// before either touches fontconfig's current configuration, since that use would start the
// library's own loading.
void prepare_font_configuration_once() {
    static std::once_flag prepared;
    std::call_once(prepared, prepare_font_configuration);
}

// The family the font library matches for sans-serif at `size` points (as
// the font map asks it: 72 dpi), "" when it cannot tell.
std::string matched_sans_serif_family(double size) {
    struct Api {
        KOV_FONTCONFIG_MATCH_FUNCTIONS(KOV_LIBRARY_SLOT)
    } api;
    const system_library::Entry entries[] = {KOV_FONTCONFIG_MATCH_FUNCTIONS(KOV_LIBRARY_ENTRY)};
    if (!system_library::load(system_library::kFontconfig, entries, std::size(entries))) return "";
    prepare_font_configuration_once();
    FcPattern* pattern = api.FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!pattern) return "";
    // At 72 dpi a point is a pixel, so the size in points is given as the pixel size.
    api.FcPatternAddDouble(pattern, FC_PIXEL_SIZE, size);
    // The order matters: the configuration's rules apply to the bare request, then the defaults
    // fill what is still open, and the match expects both done. The null configuration is the
    // current one.
    api.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    api.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = api.FcFontMatch(nullptr, pattern, &result);
    std::string family;
    // The name will point into the matched pattern, so it is copied into `family` before that
    // pattern is destroyed.
    FcChar8* name = nullptr;
    if (match && api.FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        family = reinterpret_cast<const char*>(name);
    if (match) api.FcPatternDestroy(match);
    api.FcPatternDestroy(pattern);
    return family;
}

// The one font map and measuring context, made at first use and kept for
// the process: at 72 dpi, unhinted metrics, unrounded positions.
struct Shared {
    PangoFontMap* map = nullptr;
    // Layouts are created on this context too, so a change to it reaches them all; Layout::draw
    // changes and restores it.
    PangoContext* context = nullptr;
    PangoFontDescription* default_desc = nullptr;  // sans-serif 12, for runs without a font
    std::unordered_set<std::string> families;      // installed, lower case
    std::vector<FontFamily> listed;                // installed, as named, sorted
    PangoLayout* measure = nullptr;                // reused by size_of
};

// Applied when the context is made and again after every drawing. Without hinting or rounding,
// advances keep their fractions and a width measured here holds at any scale drawn. Pango copies
// the options, so they can be destroyed at once.
void set_options(PangoContext* c) {
    const CairoApi& ca = cairo();
    cairo_font_options_t* o = ca.cairo_font_options_create();
    ca.cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    ca.cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    pango_cairo().pango_cairo_context_set_font_options(c, o);
    ca.cairo_font_options_destroy(o);
    pango_cairo().pango_cairo_context_set_resolution(c, 72);
    pango().pango_context_set_round_glyph_positions(c, FALSE);
}

Shared& shared() {
    static Shared s;
    if (!s.map) {
        const PangoApi& p = pango();
        // This has to precede the font map, whose first look at the fonts would otherwise load the
        // configuration itself.
        prepare_font_configuration_once();
        s.map = pango_cairo().pango_cairo_font_map_new();
        s.context = p.pango_font_map_create_context(s.map);
        set_options(s.context);
        PangoFontFamily** fams = nullptr;
        int n = 0;
        p.pango_font_map_list_families(s.map, &fams, &n);
        for (int i = 0; i < n; ++i) {
            std::string name = p.pango_font_family_get_name(fams[i]);
            // The list keeps the name as the font spells it, so this comes before the name is
            // turned to lower case for the lookup set.
            s.listed.push_back(FontFamily{name, p.pango_font_family_is_monospace(fams[i]) != FALSE});
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            s.families.insert(name);
        }
        std::sort(s.listed.begin(), s.listed.end(),
                  [](const FontFamily& a, const FontFamily& b) { return a.name < b.name; });
        // The array is the caller's to free; the families in it belong to the font map.
        glib().g_free(fams);
        s.default_desc = p.pango_font_description_new();
        p.pango_font_description_set_family(s.default_desc, "sans-serif");
        // An absolute size counts device units times PANGO_SCALE, so the context's resolution does
        // not scale it again.
        p.pango_font_description_set_absolute_size(s.default_desc, kDefaultPointSize * kScale);
        s.measure = p.pango_layout_new(s.context);
    }
    return s;
}

// Zero, negative, infinite and not-a-number sizes become the default, and anything larger than the
// maximum is cut to it.
double clamp_size(double size) {
    if (!std::isfinite(size) || size <= 0) return kDefaultPointSize;
    return std::min(size, kMaxPointSize);
}

objc::Class* font_class() {
    if (objc::Class* c = objc::get_class("NSFont")) return c;
    return objc::define_class("NSFont", objc::root_class(), []() -> objc::Object* { return new Font(); });
}

// The set of installed families is keyed in this form, so names looked up there have to pass
// through here.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

}  // namespace

// ---- weights ----------------------------------------------------------------

double weight_trait_of(int64_t weight) {
    // Rounds to the nearest hundred and uses that as the index: 400 gives 450 / 100 = 4 and so
    // 0.0, and 650 gives 700 / 100 = 7 and so 0.4. Index 9 and above, weights from 850 up, answer
    // 0.62.
    static const double table[] = {-0.8, -0.8, -0.6, -0.4, 0.0, 0.23, 0.3, 0.4, 0.56};
    int64_t i = (weight + 50) / 100;
    if (i >= 0 && i <= 8) return table[i];
    return i < 0 ? -0.8 : 0.62;
}

// Tries the hundreds from 100 to 900 and keeps the nearest trait, the lighter one on a tie. A
// trait of 0.25 lies 0.02 from 500's and 0.05 from 600's, so it gives 500. A trait that is not a
// number matches nothing and gives 400.
int weight_of_trait(double trait) {
    int best = 400;
    double dist = 9.0;
    for (int w = 100; w <= 900; w += 100) {
        double d = std::fabs(weight_trait_of(w) - trait);
        if (d < dist) best = w, dist = d;
    }
    return best;
}

// ---- fonts -------------------------------------------------------------------

Font::~Font() {
    // The Pango font is absent when loading failed. It is a GObject and is unreferenced, while the
    // description is a plain block with its own free function.
    if (font_) gobject().g_object_unref(font_);
    if (desc_) pango().pango_font_description_free(static_cast<PangoFontDescription*>(desc_));
}

// Describes the font asked for, loads the closest face Pango has, then lets that face correct the
// family, weight and traits. The result is a new object whose reference the caller must release. A
// family Pango lacks still gives a font, so callers that need an exact family check it with
// FontManager::resolve first.
Font* make_font(const std::string& family, double size, int weight, bool italic) {
    const PangoApi& p = pango();
    Shared& s = shared();
    Font* f = objc::alloc_as<Font>(font_class());
    size = clamp_size(size);
    auto* desc = p.pango_font_description_new();
    // Pango reads the family as a comma-separated list; a NUL would cut it.
    std::string name = family.substr(0, family.find('\0'));
    p.pango_font_description_set_family(desc, name.empty() ? "sans-serif" : name.c_str());
    p.pango_font_description_set_absolute_size(desc, size * kScale);
    p.pango_font_description_set_weight(desc, PangoWeight(std::clamp(weight, 100, 1000)));
    p.pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    f->desc_ = desc;
    // These values from the request stand when no face could be loaded; the metric methods then
    // answer estimates made from the size.
    f->size_ = size;
    f->font_ = p.pango_context_load_font(s.context, desc);
    f->family_ = name;
    f->weight_ = std::clamp(weight, 100, 900);
    f->traits_ = (italic ? uint32_t(kItalic) : 0u) | (weight >= 600 ? uint32_t(kBold) : 0u);
    if (f->font_) {
        // What the face really used says of itself.
        PangoFontDescription* real = p.pango_font_describe(static_cast<PangoFont*>(f->font_));
        if (const char* fam = p.pango_font_description_get_family(real)) f->family_ = fam;
        // When 700 is asked and the face found is a 400, the font reports 400 and loses the bold
        // trait set above.
        f->weight_ = std::clamp(int(p.pango_font_description_get_weight(real)), 100, 900);
        // Italic that was asked for stays in the traits even if the face calls itself upright.
        bool slanted = p.pango_font_description_get_style(real) != PANGO_STYLE_NORMAL || italic;
        f->traits_ = (slanted ? uint32_t(kItalic) : 0u) | (f->weight_ >= 600 ? uint32_t(kBold) : 0u);
        p.pango_font_description_free(real);
    }
    return f;
}

const std::vector<FontFamily>& font_families() { return shared().listed; }

// Zero, negative and not-a-number sizes mean the system size here, before make_font would turn
// them into its own default. The caller owns the font.
Font* system_font(double size) { return make_font("sans-serif", size > 0 ? size : kSystemPointSize, 400, false); }

// Asks fontconfig alone, without making the font map, and keeps the answer for the process. An
// empty answer is kept too and is not tried again.
const std::string& match_system_font_family() {
    static std::once_flag matched;
    static std::string family;
    std::call_once(matched, [] { family = matched_sans_serif_family(kSystemPointSize); });
    return family;
}

// Once a name is found it is kept. The fallback opens a real font, which makes the font map if
// nothing has yet.
std::string system_font_family() {
    static std::string family;
    if (!family.empty()) return family;
    family = match_system_font_family();
    if (family.empty()) {
        // The font library alone could not tell: the font itself says.
        Font* f = system_font(0);
        family = f->family_name();
        objc::release(f);
    }
    return family;
}

// Pango counts metrics in units of 1/1024 point, hence the division. Without a face, 0.8 of the
// size above the baseline and 0.2 below in descender() add up to the size.
double Font::ascender() const {
    if (!font_) return size_ * 0.8;
    PangoFontMetrics* m = pango().pango_font_get_metrics(static_cast<PangoFont*>(font_), nullptr);
    double v = pango().pango_font_metrics_get_ascent(m) / kScale;
    pango().pango_font_metrics_unref(m);
    return v;
}
double Font::descender() const {
    // The descender is negative, measured upwards from the baseline: a Pango descent of 2560 units
    // gives -2.5.
    if (!font_) return -size_ * 0.2;
    PangoFontMetrics* m = pango().pango_font_get_metrics(static_cast<PangoFont*>(font_), nullptr);
    double v = -pango().pango_font_metrics_get_descent(m) / kScale;
    pango().pango_font_metrics_unref(m);
    return v;
}
double Font::underline_thickness() const {
    if (!font_) return 1;
    PangoFontMetrics* m = pango().pango_font_get_metrics(static_cast<PangoFont*>(font_), nullptr);
    double v = pango().pango_font_metrics_get_underline_thickness(m) / kScale;
    pango().pango_font_metrics_unref(m);
    return v;
}
double Font::x_height() const {
    if (!font_) return size_ / 2;
    // The HarfBuzz font belongs to the Pango font and must not be destroyed here.
    hb_font_t* hb = pango().pango_font_get_hb_font(static_cast<PangoFont*>(font_));
    hb_position_t pos = 0;
    int xs = 0, ys = 0;
    harfbuzz().hb_font_get_scale(hb, &xs, &ys);
    // A face without this metric gets half the size, as does one with no vertical scale, which
    // would otherwise divide by zero. A position of 1100 at scale 2000 and size 12 gives 6.6.
    if (!harfbuzz().hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_X_HEIGHT, &pos) || ys == 0) return size_ / 2;
    // The HarfBuzz font's scale is its em, whatever units Pango chose.
    return double(pos) * size_ / double(ys);
}
// Looks in this face alone, with no fallback font and no shaping. 0 is the glyph for a missing
// character, so it also serves as the answer for none.
uint32_t Font::glyph_of(char32_t c) const {
    if (!font_) return 0;
    hb_codepoint_t g = 0;
    hb_font_t* hb = pango().pango_font_get_hb_font(static_cast<PangoFont*>(font_));
    return harfbuzz().hb_font_get_nominal_glyph(hb, c, &g) ? g : 0;
}
double Font::advancement(uint32_t glyph) const {
    if (!font_) return 0;
    PangoRectangle logical;
    pango().pango_font_get_glyph_extents(static_cast<PangoFont*>(font_), glyph, nullptr, &logical);
    return logical.width / kScale;
}
FontDescriptor Font::descriptor() const {
    // The weight is marked as present, so font_with_descriptor goes by it and not by the bold bit.
    return FontDescriptor{family_, size_, traits_, weight_trait(), true};
}

FontManager& FontManager::shared() {
    static FontManager m;
    return m;
}

// Answers the family to open, or an empty string for one that must be refused, so that make_font
// does not quietly substitute another. Case does not matter. A list of names joined by commas is
// looked up as one name and so is normally refused.
std::string FontManager::resolve(const std::string& family) {
    if (family.empty() || family.find('\0') != std::string::npos) return "";
    static const std::unordered_map<std::string, std::string> aliases = {
        {"sf mono", "DejaVu Sans Mono"},    {"menlo", "DejaVu Sans Mono"},   {"monaco", "DejaVu Sans Mono"},
        {"courier", "DejaVu Sans Mono"},    {"courier new", "DejaVu Sans Mono"}, {"consolas", "DejaVu Sans Mono"},
        {"san francisco", "DejaVu Sans"},   {"helvetica", "DejaVu Sans"},    {"helvetica neue", "DejaVu Sans"},
        {"lucida grande", "DejaVu Sans"},   {"segoe ui", "DejaVu Sans"},     {"tahoma", "DejaVu Sans"},
        {"times", "DejaVu Serif"},          {"times new roman", "DejaVu Serif"}};
    static const std::unordered_set<std::string> generic = {"monospace", "sans", "serif", "sans-serif"};
    std::string key = lower(family);
    // Qualified because the plain name would find FontManager::shared() here.
    auto& installed = text::shared().families;
    auto a = aliases.find(key);
    // The alias is tried before the name itself, so it wins even where both families are
    // installed. It is skipped when its target is missing, and the name then has to be installed
    // on its own account.
    if (a != aliases.end() && installed.count(lower(a->second))) return a->second;
    if (installed.count(key) || generic.count(key)) return family;
    return "";
}

Font* FontManager::font(const std::string& family, uint32_t traits, int manager_weight, double size) {
    std::string real = resolve(family);
    // Logged before the refusal below, so requests that fail are recorded too, with the last field
    // telling them apart.
    requests.push_back({family, traits, manager_weight, size, !real.empty()});
    if (real.empty()) return nullptr;
    // Just two weights come out of here: 700 for the bold trait or a manager weight of 9 or more,
    // otherwise 400.
    bool bold = (traits & kBold) || manager_weight >= 9;
    return make_font(real, size, bold ? 700 : 400, traits & kItalic);
}

Font* font_with_descriptor(const FontDescriptor& d, double size) {
    FontManager::shared().descriptor_requests.push_back(d);
    std::string real = FontManager::shared().resolve(d.family);
    if (real.empty()) return nullptr;
    // Written this way round so that a size that is not a number also falls back to the
    // descriptor's.
    if (!(size > 0)) size = d.size;
    // A stated weight wins over the bold bit, which decides only when no weight is given.
    int weight = d.has_weight ? weight_of_trait(d.weight_trait) : (d.symbolic & kBold) ? 700 : 400;
    return make_font(real, size, weight, d.symbolic & kItalic);
}

// ---- UTF-16 text ----------------------------------------------------------------

void Utf16Text::set(const std::u16string& units) {
    units_ = units;
    utf8_.clear();
    // One entry per unit and one more for the end, so the position after the last unit has a byte
    // as well. The letter a followed by U+1F600 is three units and gives the table 0, 1, 1, 5. The
    // entries never decrease, which the search in unit_of needs.
    byte_of_unit_.assign(units.size() + 1, 0);
    auto put = [&](uint32_t cp) { appkit::append_utf8(utf8_, cp); };
    for (size_t i = 0; i < units.size(); ++i) {
        byte_of_unit_[i] = int(utf8_.size());
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            put(0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            byte_of_unit_[i + 1] = byte_of_unit_[i];  // inside the pair: the pair's start
            ++i;
            continue;
        }
        // Half a surrogate pair on its own has no UTF-8 form, so the replacement character takes
        // its place. It still fills one unit, and the indexes after it stay right.
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c == 0) c = ' ';  // Pango takes NUL for the end of the text
        put(c);
    }
    byte_of_unit_[units.size()] = int(utf8_.size());
}

int Utf16Text::byte_of(int64_t unit) const {
    unit = std::clamp<int64_t>(unit, 0, length());
    return byte_of_unit_[size_t(unit)];
}

// Finds the unit whose character holds the byte. With the table 0, 1, 1, 5, byte 3 lands on unit
// 2, the second half of the pair, and the walk back over equal entries gives unit 1. Bytes past
// the end answer the text's length, negative ones 0.
int64_t Utf16Text::unit_of(int byte) const {
    auto it = std::upper_bound(byte_of_unit_.begin(), byte_of_unit_.end(), byte);
    if (it == byte_of_unit_.begin()) return 0;
    size_t u = size_t(it - byte_of_unit_.begin()) - 1;
    while (u > 0 && byte_of_unit_[u - 1] == byte_of_unit_[u]) --u;
    return int64_t(u);
}

// ---- attributes ------------------------------------------------------------------

namespace {

void insert_attributes(PangoAttrList* list, const Attributes& a, guint start, guint end) {
    const PangoApi& p = pango();
    auto add = [&](PangoAttribute* attr) {
        // The range has to be set before the insertion, because the list sorts by start. The list
        // then owns the attribute, so it is not freed here.
        attr->start_index = start;
        attr->end_index = end;
        p.pango_attr_list_insert(list, attr);
    };
    if (a.font) add(p.pango_attr_font_desc_new(static_cast<PangoFontDescription*>(a.font->description())));
    // Widens a byte to Pango's 16 bits so that both ends are met: 255 * 257 = 65535 and 0 stays 0.
    // Red is the lowest byte.
    auto c16 = [](uint32_t rgba, int shift) { return guint16(((rgba >> shift) & 255) * 257); };
    add(p.pango_attr_foreground_new(c16(a.rgba, 0), c16(a.rgba, 8), c16(a.rgba, 16)));
    // Pango takes an alpha of 0 for none set, which would show fully clear text as opaque. One
    // step of 65535 keeps it invisible.
    add(p.pango_attr_foreground_alpha_new(std::max<guint16>(1, c16(a.rgba, 24))));
    if (a.underline) add(p.pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (a.strike) add(p.pango_attr_strikethrough_new(TRUE));
    if (a.has_background)
        add(p.pango_attr_background_new(c16(a.background, 0), c16(a.background, 8), c16(a.background, 16)));
}

// Any value besides 1 and 2, including the -1 a ParagraphStyle starts with, aligns left.
PangoAlignment alignment_of(int a) {
    return a == 1 ? PANGO_ALIGN_RIGHT : a == 2 ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT;
}

}  // namespace

namespace {

// The length of the paragraph separator at byte i of UTF-8 text (a line
// feed, a carriage return, the two together, or U+2029), or 0.
size_t separator_at(const std::string& u, size_t i) {
    char c = u[i];
    if (c == '\n') return 1;
    if (c == '\r') return i + 1 < u.size() && u[i + 1] == '\n' ? 2 : 1;
    if (c == '\xE2' && i + 2 < u.size() && u[i + 1] == '\x80' && u[i + 2] == '\xA9') return 3;
    return 0;
}

}  // namespace

// Paragraphs are laid out one independently of another, and a layout's
// cost grows with the square of its paragraphs: the text is measured in
// runs of paragraphs, the widest run giving the width and the runs'
// heights adding up (in the layout's own units, so exactly).
Size size_of(const std::u16string& text, const Attributes& attributes) {
    // A text of 150 paragraphs is measured in runs of 64, 64 and 22.
    constexpr int kParagraphsARun = 64;
    const PangoApi& p = pango();
    Shared& s = shared();
    Utf16Text t(text);
    const std::string& u = t.utf8();
    PangoLayout* l = s.measure;
    // The measuring layout is reused between calls, so the font and attributes of the last caller
    // are overwritten each time. It has no wrap width: lines end at separators alone.
    p.pango_layout_set_font_description(
        l, attributes.font ? static_cast<PangoFontDescription*>(attributes.font->description()) : s.default_desc);
    p.pango_layout_set_attributes(l, nullptr);
    int64_t width = 0, height = 0;
    size_t start = 0;
    for (;;) {
        // The run ends before its last paragraph's separator; the next one
        // starts after it. A separator at the very end leaves an empty last
        // run, the empty line a layout of the whole text ends with too.
        size_t end = u.size(), next = std::string::npos;
        int paragraphs = 0;
        for (size_t i = start; i < u.size(); i++) {
            size_t n = separator_at(u, i);
            if (!n) continue;
            if (++paragraphs == kParagraphsARun) {
                end = i;
                next = i + n;
                break;
            }
            // The loop adds the last step itself; this skips the rest of a longer separator, so a
            // carriage return with its line feed counts once.
            i += n - 1;
        }
        // An empty stretch is measured as well and adds the height of one line, so empty text has
        // a height but no width.
        p.pango_layout_set_text(l, u.data() + start, int(end - start));
        PangoRectangle logical;
        p.pango_layout_get_extents(l, nullptr, &logical);
        width = std::max<int64_t>(width, logical.width);
        height += logical.height;
        if (next == std::string::npos) break;
        start = next;
    }
    return Size{double(width) / kScale, double(height) / kScale};
}

// ---- layouts -----------------------------------------------------------------------

Layout::Layout(const std::u16string& text) : text_(text) { layout_ = pango().pango_layout_new(shared().context); }

Layout::~Layout() {
    if (layout_) gobject().g_object_unref(layout_);
}

// The runs counted units of the old text, so they go with it and the caller adds them anew. The
// default attributes, wrap width, spacing and tabs stay.
void Layout::set_text(const std::u16string& text) {
    text_.set(text);
    runs_.clear();
    dirty_ = true;
}
// Clamps the range into the text and sets the whole result again, so added runs are lost here as
// well.
void Layout::replace(int64_t location, int64_t length, const std::u16string& with) {
    std::u16string u = text_.units();
    location = std::clamp<int64_t>(location, 0, int64_t(u.size()));
    length = std::clamp<int64_t>(length, 0, int64_t(u.size()) - location);
    u.replace(size_t(location), size_t(length), with);
    set_text(u);
}
void Layout::set_default(const Attributes& a) {
    default_ = a;
    dirty_ = true;
}
void Layout::add_attributes(int64_t location, int64_t length, const Attributes& a) {
    // The range is kept as given and clamped in apply(). Order counts: where runs overlap, the one
    // added later wins.
    runs_.push_back({location, length, a});
    dirty_ = true;
}
// The setters leave a layout that already has the value as it is: the
// layout manager sets them before every query.
void Layout::set_wrap_width(double width) {
    // 0 stands for no wrapping, and so do infinite, negative and not-a-number widths. The cap
    // keeps the scaled value inside an int: 1e6 * 1024 is about 1.02e9.
    double w = std::isfinite(width) && width > 0 ? std::min(width, 1e6) : 0;
    if (w != wrap_) wrap_ = w, dirty_ = true;
}
void Layout::set_line_spacing(double points) {
    double s = std::isfinite(points) ? std::clamp(points, 0.0, 1e4) : 0;
    if (s != spacing_) spacing_ = s, dirty_ = true;
}
void Layout::set_tab_interval(double points) {
    double t = std::isfinite(points) && points > 0 ? std::min(points, 1e5) : 0;
    if (t != tab_interval_) tab_interval_ = t, dirty_ = true;
}

// Hands the recorded state to Pango in one go, if anything changed. Every query has to come
// through here first, directly or by line_infos(), or it would read the layout of the state
// before.
void Layout::apply() const {
    if (!dirty_) return;
    const PangoApi& p = pango();
    PangoLayout* l = static_cast<PangoLayout*>(layout_);
    p.pango_layout_set_text(l, text_.utf8().data(), int(text_.utf8().size()));
    p.pango_layout_set_font_description(
        l, default_.font ? static_cast<PangoFontDescription*>(default_.font->description()) : shared().default_desc);
    // -1 is Pango's own value for no width limit.
    p.pango_layout_set_width(l, wrap_ > 0 ? int(wrap_ * kScale) : -1);
    // Breaks between words, and inside a word only when the word alone is wider than the line.
    p.pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    p.pango_layout_set_spacing(l, int(spacing_ * kScale));
    p.pango_layout_set_alignment(l, alignment_of(default_.alignment));
    if (tab_interval_ > 0) {
        // One stop: Pango repeats the last distance for the tabs after it.
        PangoTabArray* tabs = p.pango_tab_array_new(1, FALSE);
        p.pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, int(std::lround(tab_interval_ * kScale)));
        p.pango_layout_set_tabs(l, tabs);
        p.pango_tab_array_free(tabs);
    } else {
        p.pango_layout_set_tabs(l, nullptr);
    }
    PangoAttrList* list = p.pango_attr_list_new();
    // The defaults go in first and reach to the end of the text; Pango lets later entries win, so
    // the runs below override them.
    insert_attributes(list, default_, 0, G_MAXUINT);
    for (const Run& r : runs_) {
        // A run at 3 of length 10 in a text of 4 units covers 3 to 4. A negative length counts as
        // 0, and the end is not allowed before the start.
        int64_t from = std::clamp<int64_t>(r.location, 0, text_.length());
        int64_t to = std::clamp<int64_t>(r.location + std::max<int64_t>(0, r.length), from, text_.length());
        insert_attributes(list, r.a, guint(text_.byte_of(from)), guint(text_.byte_of(to)));
    }
    p.pango_layout_set_attributes(l, list);
    // The layout holds a reference of its own to the list, so this one is given back.
    p.pango_attr_list_unref(list);
    // The cached lines point at Pango's line objects, which do not survive a new layout.
    lines_.clear();
    dirty_ = false;
}

int Layout::line_count() const {
    apply();
    return pango().pango_layout_get_line_count(static_cast<PangoLayout*>(layout_));
}

Size Layout::used_size() const {
    apply();
    PangoRectangle logical;
    pango().pango_layout_get_extents(static_cast<PangoLayout*>(layout_), nullptr, &logical);
    return Size{logical.width / kScale, logical.height / kScale};
}

namespace {

// Positions on a left-to-right line from its runs alone: Pango's own line
// queries count characters from the start of the whole text, which made a
// query on a long text cost its length.
int run_x(PangoLayoutLine* pl, const std::string& text, int byte, bool trailing) {
    // Walks the runs from the left, adding their widths, until one holds the byte, then asks Pango
    // for the place inside it. With runs 3000 and 2000 wide and the byte 500 into the second, the
    // answer is 3500, in Pango units from the line's left. `trailing` asks for the character's far
    // edge. A byte in no run, such as the separator's, gives the line's end.
    const PangoApi& p = pango();
    int x = 0;
    for (GSList* r = pl->runs; r; r = r->next) {
        auto* run = static_cast<PangoLayoutRun*>(r->data);
        PangoItem* item = run->item;
        if (byte >= item->offset && byte < item->offset + item->length) {
            int at = 0;
            p.pango_glyph_string_index_to_x(run->glyphs, const_cast<char*>(text.data()) + item->offset, item->length,
                                            &item->analysis, byte - item->offset, trailing, &at);
            return x + at;
        }
        x += p.pango_glyph_string_get_width(run->glyphs);
    }
    return x;  // the line's end
}

// The way back from run_x: the byte in the whole text of the character at `x`, counted from the
// line's left in Pango units. A line without runs answers its own start.
int run_index(PangoLayoutLine* pl, const std::string& text, int x, int* trailing) {
    const PangoApi& p = pango();
    *trailing = 0;
    if (!pl->runs) return pl->start_index;
    int start = 0;
    for (GSList* r = pl->runs; r; r = r->next) {
        auto* run = static_cast<PangoLayoutRun*>(r->data);
        int width = p.pango_glyph_string_get_width(run->glyphs);
        if (x < start + width || !r->next) {
            PangoItem* item = run->item;
            int index = 0;
            // Keeps the position inside the run, so a point beyond either end of the line lands on
            // its first or last character. With runs 3000 and 2000 wide, 6000 becomes 1999 in the
            // second.
            int local = std::clamp(x - start, 0, std::max(0, width - 1));
            p.pango_glyph_string_x_to_index(run->glyphs, const_cast<char*>(text.data()) + item->offset, item->length,
                                            &item->analysis, local, &index, trailing);
            return item->offset + index;
        }
        start += width;
    }
    return pl->start_index;
}

}  // namespace

// Fills the cache once per layout. There is at least one entry even for empty text, so callers may
// take the front without a check. References into it hold until the next change or drawing.
const std::vector<Layout::LineInfo>& Layout::line_infos() const {
    apply();
    if (!lines_.empty()) return lines_;
    const PangoApi& p = pango();
    PangoLayoutIter* it = p.pango_layout_get_iter(static_cast<PangoLayout*>(layout_));
    do {
        PangoRectangle logical;
        p.pango_layout_iter_get_line_extents(it, nullptr, &logical);
        PangoLayoutLine* pl = p.pango_layout_iter_get_line_readonly(it);
        bool rtl = false;
        // An odd bidi level marks a run from right to left. One such run sends the whole line to
        // Pango's own queries, since run_x and run_index assume the other direction.
        for (GSList* r = pl->runs; r; r = r->next)
            if (static_cast<PangoLayoutRun*>(r->data)->item->analysis.level & 1) rtl = true;
        lines_.push_back(LineInfo{pl->start_index, pl->start_index + pl->length,
                                  cg::Rect{{logical.x / kScale, logical.y / kScale},
                                           {logical.width / kScale, logical.height / kScale}},
                                  pl, rtl});
    } while (p.pango_layout_iter_next_line(it));
    p.pango_layout_iter_free(it);
    return lines_;
}

// Takes the last line that starts at or before the byte. With lines at 0, 6 and 12, byte 6 is on
// the second, and byte 5, a separator, is on the line it ends.
const Layout::LineInfo& Layout::line_at_byte(int byte) const {
    const std::vector<LineInfo>& all = line_infos();
    auto it = std::upper_bound(all.begin(), all.end(), byte,
                               [](int b, const LineInfo& l) { return b < l.start_byte; });
    return it == all.begin() ? all.front() : *(it - 1);
}

// The length leaves out the paragraph separator, because Pango's line length does. Both outputs
// may be null.
cg::Rect Layout::line_rect(int64_t index, int64_t* first, int64_t* length) const {
    const LineInfo& l = line_at_byte(text_.byte_of(index));
    int64_t from = text_.unit_of(l.start_byte);
    if (first) *first = from;
    if (length) *length = text_.unit_of(l.end_byte) - from;
    return l.rect;
}

// The x is the strong caret's and the y is the top of the line, not its baseline.
cg::Point Layout::location_of(int64_t index) const {
    double x = 0;
    caret_xs(index, &x, nullptr);
    return cg::Point{x, line_rect(index).origin.y};
}

void Layout::caret_xs(int64_t index, double* strong, double* weak) const {
    int byte = text_.byte_of(index);
    const LineInfo& l = line_at_byte(byte);
    if (!l.right_to_left) {
        int x = run_x(static_cast<PangoLayoutLine*>(l.line), text_.utf8(), byte, false);
        // run_x counts from the line's own left, so the origin is added, which matters for centred
        // and right-aligned lines. Pango's cursor positions below already count from the layout's.
        if (strong) *strong = l.rect.origin.x + x / kScale;
        if (weak) *weak = l.rect.origin.x + x / kScale;
        return;
    }
    PangoRectangle s, w;
    pango().pango_layout_get_cursor_pos(static_cast<PangoLayout*>(layout_), byte, &s, &w);
    if (strong) *strong = s.x / kScale;
    if (weak) *weak = w.x / kScale;
}

double Layout::glyph_left(int64_t index, bool* right_to_left) const {
    int byte = text_.byte_of(index);
    const LineInfo& l = line_at_byte(byte);
    if (!l.right_to_left) {
        if (right_to_left) *right_to_left = false;
        double x = 0;
        // In a line from left to right the caret before a character stands at its left edge.
        caret_xs(index, &x, nullptr);
        return x;
    }
    PangoRectangle r;
    pango().pango_layout_index_to_pos(static_cast<PangoLayout*>(layout_), byte, &r);
    if (right_to_left) *right_to_left = r.width < 0;
    // Pango gives a character that runs from right to left a negative width: x 5000 with width
    // -800 has its left edge at 4200.
    return std::min(r.x, r.x + r.width) / kScale;
}

void Layout::lines(std::vector<cg::Rect>* rects, std::vector<int64_t>* starts) const {
    rects->clear();
    if (starts) starts->clear();
    for (const LineInfo& l : line_infos()) {
        rects->push_back(l.rect);
        if (starts) starts->push_back(text_.unit_of(l.start_byte));
    }
}

void Layout::insertion_points(int64_t index, std::vector<double>* xs, std::vector<int64_t>* indexes) const {
    xs->clear();
    if (indexes) indexes->clear();
    int64_t first = 0, length = 0;
    line_rect(index, &first, &length);
    // Both ends are included, so a line of 5 plain units gives 6 points.
    for (int64_t u = first; u <= first + length; ++u) {
        if (u > first && text_.byte_of(u) == text_.byte_of(u - 1)) continue;  // inside a pair
        xs->push_back(location_of(u).x);
        if (indexes) indexes->push_back(u);
    }
}

// Finds the line by y, then the character by x, and answers that character's unit, not the nearest
// caret position. `fraction` tells how far across the character the point lies, from its left
// edge, so a caller can choose the side.
int64_t Layout::index_at(cg::Point pt, double* fraction) const {
    const PangoApi& p = pango();
    // The limit keeps the product with 1024 below within an int, and a value that is not finite
    // counts as 0.
    double x = std::isfinite(pt.x) ? std::clamp(pt.x, -1e6, 1e6) : 0;
    double y = std::isfinite(pt.y) ? std::clamp(pt.y, -1e6, 1e6) : 0;
    // The line whose top is the last at or above the point (the first
    // for a point above the text, the last below it).
    const std::vector<LineInfo>& all = line_infos();
    auto it = std::upper_bound(all.begin(), all.end(), y,
                               [](double v, const LineInfo& l) { return v < l.rect.origin.y; });
    const LineInfo& l = it == all.begin() ? all.front() : *(it - 1);
    auto* pl = static_cast<PangoLayoutLine*>(l.line);
    int byte = 0, trailing = 0, lead = 0, trail = 0;
    if (!l.right_to_left) {
        byte = run_index(pl, text_.utf8(), int((x - l.rect.origin.x) * kScale), &trailing);
        lead = run_x(pl, text_.utf8(), byte, false);
        trail = run_x(pl, text_.utf8(), byte, true);
    } else {
        p.pango_layout_xy_to_index(static_cast<PangoLayout*>(layout_), int(x * kScale), int(y * kScale), &byte,
                                   &trailing);
        PangoRectangle r;
        p.pango_layout_index_to_pos(static_cast<PangoLayout*>(layout_), byte, &r);
        // Made relative to the line, like run_x's answers, so that one formula below serves both
        // directions.
        lead = r.x - int(l.rect.origin.x * kScale);
        trail = lead + r.width;
    }
    double left = l.rect.origin.x * kScale + std::min(lead, trail), width = std::abs(trail - lead);
    double f = 0;
    // A character from 2048 to 3072 with the point at 2.25, which is 2304 in Pango units, gives
    // 256 / 1024 = 0.25. An empty line has no width and stays at 0.
    if (width != 0) f = (x * kScale - left) / width;
    if (fraction) *fraction = std::clamp(f, 0.0, 1.0);
    return std::min(text_.unit_of(byte), std::max<int64_t>(0, text_.length()));
}

void Layout::draw(cg::Context& ctx, cg::Point origin) const {
    if (ctx.degenerate() || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    apply();
    const CairoApi& ca = cairo();
    const PangoApi& p = pango();
    cairo_t* cr = ctx.cairo();
    PangoLayout* l = static_cast<PangoLayout*>(layout_);
    ca.cairo_save(cr);
    // Cairo's save does not cover the path, so one the caller had begun is gone after this.
    ca.cairo_new_path(cr);
    ca.cairo_move_to(cr, origin.x, origin.y);
    // Drawing sees the surface's transform; unhinted and unrounded, the
    // glyph positions stay those measured. The measuring context gets its
    // identity back at once.
    pango_cairo().pango_cairo_update_context(cr, shared().context);
    // The context changed behind the layout's back; Pango has to be told, here and again after the
    // context is restored, or it would keep using what it computed before.
    p.pango_layout_context_changed(l);
    pango_cairo().pango_cairo_show_layout(cr, l);
    set_options(shared().context);
    // A null matrix is the identity.
    p.pango_context_set_matrix(shared().context, nullptr);
    p.pango_layout_context_changed(l);
    // A changed context lays the text out anew: the lines kept from before
    // are gone.
    lines_.clear();
    ca.cairo_restore(cr);
}

// ---- lines --------------------------------------------------------------------------

Line::Line(const std::u16string& text, const Attributes& a) : layout_(text) { layout_.set_default(a); }
Line::~Line() = default;

double Line::typographic_bounds(double* ascent, double* descent, double* leading) const {
    Size s = layout_.used_size();
    layout_.line_count();  // lays out
    // The baseline is that of the first line, measured from the top. A height of 14 with the
    // baseline at 11 gives an ascent of 11 and a descent of 3, so the two add up to the whole
    // height.
    double base = pango().pango_layout_get_baseline(static_cast<PangoLayout*>(layout_.layout_)) / kScale;
    if (ascent) *ascent = base;
    if (descent) *descent = s.height - base;
    if (leading) *leading = 0;
    return s.width;
}

void Line::draw(cg::Context& ctx, cg::Point at) const {
    if (ctx.degenerate() || !std::isfinite(at.x) || !std::isfinite(at.y)) return;
    const CairoApi& ca = cairo();
    cairo_t* cr = ctx.cairo();
    double ascent = 0;
    typographic_bounds(&ascent, nullptr, nullptr);
    const cg::Affine& t = ctx.text_matrix();
    // A matrix that cannot be inverted would put the Cairo context into an error state that
    // restoring does not clear, so nothing is drawn.
    if (!t.invertible()) return;
    ca.cairo_save(cr);
    // The order is fixed: move to the baseline point, apply the text matrix, then flip. The matrix
    // thus acts around that point and in a space with y up.
    ca.cairo_translate(cr, at.x, at.y);
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    ca.cairo_transform(cr, &m);
    // Glyphs are y down in Pango; the line's space is y up from the baseline.
    ca.cairo_scale(cr, 1, -1);
    // Layouts are drawn from their top left, so the top goes one ascent above the baseline: with
    // an ascent of 11 it starts at -11 and the baseline falls on 0.
    layout_.draw(ctx, cg::Point{0, -ascent});
    ca.cairo_restore(cr);
}

}  // namespace kov::text
