/*
 * Keeps text together with its attribute stretches and turns both into one configured Layout when
 * a query asks for it. Edits work on the characters and on a sorted list of stretches, then set a
 * dirty flag; TextStorage::layout() rebuilds from them on the next call outside an edit group.
 * LayoutManager::layout() goes through that call and then sets the wrap width and line spacing, so
 * a caller that needs those asks the manager. The list of stretches is never empty and its first
 * one starts at 0, which the lookups rely on.
 */
#include "platform/text/text-system.h"

#include <algorithm>
#include <cmath>

namespace kov::text {

namespace {

// A class already registered under the name is taken as it is, and T is then not used. A
// superclass that is not registered gives way to the root class.
template <typename T>
objc::Class* class_named(const char* name, const char* super) {
    if (objc::Class* c = objc::get_class(name)) return c;
    objc::Class* base = super ? objc::get_class(super) : nullptr;
    return objc::define_class(name, base ? base : objc::root_class(), []() -> objc::Object* { return new T(); });
}

const objc::Sel& line_spacing_selector() {
    static objc::Sel s = objc::sel("layoutManager:lineSpacingAfterGlyphAtIndex:withProposedLineFragmentRect:");
    return s;
}

}  // namespace

objc::Class* text_storage_class() { return class_named<TextStorage>("NSTextStorage", "NSAttributedString"); }
objc::Class* text_container_class() { return class_named<TextContainer>("NSTextContainer", nullptr); }
objc::Class* paragraph_style_class() { return class_named<ParagraphStyle>("NSParagraphStyle", nullptr); }
objc::Class* layout_manager_class() { return class_named<LayoutManager>("NSLayoutManager", nullptr); }

// ---- text storage ---------------------------------------------------------------

TextStorage::~TextStorage() {
    for (objc::Id m : managers_) {
        // The manager may outlive the storage through other references, so its weak id is zeroed
        // before the release; LayoutManager::layout() then answers nullptr.
        if (auto* lm = objc::resolve_as<LayoutManager>(m)) lm->storage = 0;
        objc::release(objc::resolve(m));
    }
    for (objc::Id f : fonts_) objc::release(objc::resolve(f));
}

void TextStorage::add_layout_manager(LayoutManager* manager) {
    if (!manager) return;
    objc::retain(manager);
    manager->storage = id;
    managers_.push_back(objc::id_of(manager));
}

void TextStorage::changed() {
    dirty_ = true;
}

void TextStorage::end_editing() {
    if (editing_ > 0) --editing_;
}

Layout& TextStorage::layout() {
    // Inside an edit group the previous layout is returned as it was. The flag stays set, so the
    // first call after the last end_editing() rebuilds.
    if (dirty_ && editing_ == 0) {
        // Setting the text drops the layout's own runs, so it has to come before attributes are
        // added.
        layout_.set_text(units_);
        layout_.set_tab_interval(tab_interval_);
        Attributes none;
        layout_.set_default(none);
        for (size_t i = 0; i < runs_.size(); ++i) {
            int64_t end = i + 1 < runs_.size() ? runs_[i + 1].start : length();
            const RunStyle& s = runs_[i].style;
            Attributes a;
            a.font = objc::resolve_as<Font>(s.font);
            a.rgba = s.rgba;
            a.underline = s.underline;
            a.strike = s.strike;
            a.has_background = s.has_background;
            a.background = s.background;
            // The first run's font and colour are the layout's base, which
            // covers the whole text; its decorations and backdrop are its
            // own range's alone.
            if (i == 0) {
                Attributes base = a;
                base.underline = base.strike = base.has_background = false;
                layout_.set_default(base);
            }
            // Empty text adds no range, yet the base set above still gives its one line the height
            // of the stretch's font.
            if (end > runs_[i].start) layout_.add_attributes(runs_[i].start, end - runs_[i].start, a);
        }
        dirty_ = false;
    }
    return layout_;
}

// Example: stretches A at 0, B at 3 and C at 6 in 8 units, with units 2 and 3 replaced by three
// new ones. A stays, B goes on from 2 + 3 = 5, and C moves by 3 - 2 = 1 to 7, so the new units 2
// to 4 take A. A stretch that starts exactly at the location also stays and gives the new units
// its style.
void TextStorage::replace_characters(int64_t location, int64_t length, const std::u16string& with) {
    int64_t n = this->length();
    location = std::clamp<int64_t>(location, 0, n);
    length = std::clamp<int64_t>(length, 0, n - location);
    int64_t end = location + length, delta = int64_t(with.size()) - length;
    // Stretches before the range stay, those after it move with it, those
    // that began inside it go; the one holding the range's end goes on
    // after the new characters.
    std::vector<Stretch> out;
    for (const Stretch& s : runs_)
        if (s.start <= location) out.push_back(s);
    RunStyle at_end = style_at(end);
    if (end < n) out.push_back(Stretch{location + int64_t(with.size()), at_end});
    for (const Stretch& s : runs_)
        if (s.start > end) out.push_back(Stretch{s.start + delta, s.style});
    units_.replace(size_t(location), size_t(length), with);
    runs_.clear();
    // When nothing is inserted, the stretch at the range's end can start where a kept one does,
    // and the later one wins. A stretch at or past the new end would cover nothing and is dropped,
    // except the first, so that empty text keeps a style.
    for (const Stretch& s : out) {
        if (!runs_.empty() && s.start >= this->length()) break;
        if (!runs_.empty() && runs_.back().start == s.start) runs_.back() = s;
        else runs_.push_back(s);
    }
    changed();
}

// Makes a stretch begin at the unit and answers its index. With stretches at 0 and 5, a split at 3
// inserts a copy of the first style at index 1. The unit must not be negative, or there would be
// no stretch holding it.
size_t TextStorage::split(int64_t at) {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), at,
                               [](int64_t v, const Stretch& s) { return v < s.start; });
    size_t i = size_t(it - runs_.begin()) - 1;  // the stretch holding `at`
    if (runs_[i].start == at) return i;
    runs_.insert(runs_.begin() + std::ptrdiff_t(i + 1), Stretch{at, runs_[i].style});
    return i + 1;
}

template <typename F>
void TextStorage::change(int64_t location, int64_t length, F edit) {
    int64_t n = this->length();
    location = std::clamp<int64_t>(location, 0, n);
    length = std::clamp<int64_t>(length, 0, n - location);
    // An empty range must leave here: a split at the text's end would add a stretch that covers
    // nothing.
    if (length == 0) return;
    size_t first = split(location);
    // This split comes second because it inserts behind `first`, which therefore stays a valid
    // index.
    size_t end = location + length < n ? split(location + length) : runs_.size();
    for (size_t i = first; i < end; ++i) edit(runs_[i].style);
    changed();
}

objc::Id TextStorage::hold(Font* font) {
    if (!font) return 0;
    objc::Id fid = objc::id_of(font);
    if (std::find(fonts_.begin(), fonts_.end(), fid) == fonts_.end()) {
        objc::retain(font);
        fonts_.push_back(fid);
    }
    return fid;
}

// On empty text a range from 0 counts as whole, so the style is stored and text inserted later
// takes it. The single-attribute setters go through change() and do nothing there.
void TextStorage::set_attributes(int64_t location, int64_t length, const RunStyle& style,
                                 const ParagraphStyle* paragraph) {
    bool whole = location <= 0 && location + length >= this->length();
    if (whole) {
        // A whole reset drops every font the runs held (the new style's is
        // kept below).
        objc::Object* keep = objc::resolve(style.font);
        // The new font may be held by this storage alone, and releasing the old fonts first would
        // then destroy it.
        objc::retain(keep);
        for (objc::Id f : fonts_) objc::release(objc::resolve(f));
        fonts_.clear();
        runs_.assign(1, Stretch{0, style});
        hold(static_cast<Font*>(keep));
        objc::release(keep);
    } else {
        RunStyle s = style;
        s.font = hold(objc::resolve_as<Font>(style.font));
        change(location, length, [&](RunStyle& r) { r = s; });
    }
    if (paragraph) tab_interval_ = paragraph->default_tab_interval;
    changed();
}

void TextStorage::set_color(int64_t location, int64_t length, uint32_t rgba) {
    change(location, length, [&](RunStyle& r) { r.rgba = rgba; });
}
void TextStorage::set_background(int64_t location, int64_t length, uint32_t rgba) {
    change(location, length, [&](RunStyle& r) {
        r.has_background = true;
        r.background = rgba;
    });
}
void TextStorage::set_underline(int64_t location, int64_t length) {
    change(location, length, [](RunStyle& r) { r.underline = true; });
}
void TextStorage::set_strike(int64_t location, int64_t length) {
    change(location, length, [](RunStyle& r) { r.strike = true; });
}
void TextStorage::set_font(int64_t location, int64_t length, Font* font) {
    objc::Id fid = hold(font);
    change(location, length, [&](RunStyle& r) { r.font = fid; });
}

void TextStorage::apply_font_traits(int64_t location, int64_t length, uint32_t traits) {
    // One converted font per distinct font of the range.
    std::vector<std::pair<objc::Id, objc::Id>> converted;
    // The memo also keeps FontManager's request log to one entry per distinct font converted,
    // however many stretches share it.
    change(location, length, [&](RunStyle& r) {
        for (auto& [from, to] : converted)
            if (from == r.font) {
                r.font = to;
                return;
            }
        Font* f = objc::resolve_as<Font>(r.font);
        objc::Id to = r.font;
        if (f && (f->traits() & traits) != traits) {
            Font* g = FontManager::shared().font(f->family_name(), f->traits() | traits, 5, f->point_size());
            if (g) {
                // The manager hands over a reference of its own; hold() takes the storage's, and
                // the first is given back. With no such family the stretch keeps its font.
                to = hold(g);
                objc::release(g);
            }
        }
        converted.push_back({r.font, to});
        r.font = to;
    });
}

// An index past the end answers the last stretch's style. It must not be negative.
RunStyle TextStorage::style_at(int64_t index) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](int64_t v, const Stretch& s) { return v < s.start; });
    return (it - 1)->style;
}

// ---- layout manager -------------------------------------------------------------

LayoutManager::~LayoutManager() {
    for (objc::Id c : containers_) objc::release(objc::resolve(c));
}

void LayoutManager::add_text_container(TextContainer* container) {
    if (!container) return;
    objc::retain(container);
    containers_.push_back(objc::id_of(container));
}

TextContainer* LayoutManager::first_container() const {
    return containers_.empty() ? nullptr : objc::resolve_as<TextContainer>(containers_.front());
}

Layout* LayoutManager::layout() {
    auto* s = objc::resolve_as<TextStorage>(storage);
    if (!s) return nullptr;
    Layout& l = s->layout();
    TextContainer* c = first_container();
    // A side of 1e37 or more is no limit: the text is not wrapped.
    double width = c && c->width < 1e30 ? c->width - 2 * c->line_fragment_padding : 0;
    // A width of 100 with padding 5 wraps at 90. A container of width 8 leaves -2, and since 0
    // means no wrapping to the layout, a tiny positive width stands in and breaks the text as
    // narrowly as it can.
    l.set_wrap_width(width > 0 ? width : (c && c->width < 1e30 ? 1e-3 : 0));
    double spacing = 0;
    // The delegate is asked once, for glyph 0 and an empty rectangle, and its answer spaces all
    // lines. The layout belongs to the storage, so managers that share a storage each set it again
    // when asked.
    if (objc::Object* d = objc::resolve(delegate); d && objc::responds_to(d, line_spacing_selector()))
        spacing = objc::send(d, line_spacing_selector(), static_cast<objc::Object*>(this), int64_t(0),
                             objc::make_rect(0, 0, 0, 0))
                      .real();
    l.set_line_spacing(spacing);
    return &l;
}

}  // namespace kov::text
