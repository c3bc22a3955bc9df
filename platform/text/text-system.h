// The text system's three objects as the framework splits them: a text
// storage (the characters and their attribute runs), a layout manager that
// lays the storage out, and a text container that gives the width to wrap
// at. All three, and the paragraph style, are objects of the object runtime
// with 32-bit ids, so a value can name them without an address.
//
// Ownership is the framework's: the storage retains its layout managers,
// a layout manager retains its containers; a layout manager names its
// storage weakly. The storage keeps one `text::Layout` (one PangoLayout),
// which the layout manager configures from its first container (wrap width)
// and its delegate (line spacing) before every query.
//
// Attributes. The storage keeps its runs flat: one style per stretch of
// text, each stretch ending where the next begins. Setting an attribute over
// a range splits the stretches at the range's ends and changes only that
// attribute inside, so a later setter wins over an earlier one on the same
// characters, as the setters are met. Ranges count UTF-16 units and are
// clamped into the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "platform/text/text.h"

namespace kov::text {

class TextContainer : public objc::Object {
public:
    double width = 1e37, height = 1e37;
    double line_fragment_padding = 5;
};

class ParagraphStyle : public objc::Object {
public:
    double default_tab_interval = 0;  // 0: Pango's own tabs
    int alignment = -1;
};

// One stretch's attributes. Fonts are ids of fonts the storage retains.
struct RunStyle {
    objc::Id font = 0;
    uint32_t rgba = 0xFF000000;  // red low, alpha high (255 opaque)
    bool underline = false, strike = false;
    bool has_background = false;
    uint32_t background = 0;
};

class LayoutManager;

class TextStorage : public objc::Object {
public:
    ~TextStorage() override;
    void add_layout_manager(LayoutManager* manager);  // retains it
    const std::vector<objc::Id>& layout_managers() const { return managers_; }

    int64_t length() const { return int64_t(units_.size()); }
    const std::u16string& string() const { return units_; }
    // Replaces the characters of the range; the new ones take the style of
    // the character before (or after, at the start).
    void replace_characters(int64_t location, int64_t length, const std::u16string& with);

    // Edits between begin and end reach the layout once, at the end.
    void begin_editing() { ++editing_; }
    void end_editing();

    // The whole style of the range (the paragraph's tab interval is the
    // storage's, one for the whole text).
    void set_attributes(int64_t location, int64_t length, const RunStyle& style, const ParagraphStyle* paragraph);
    void set_color(int64_t location, int64_t length, uint32_t rgba);
    void set_background(int64_t location, int64_t length, uint32_t rgba);
    void set_underline(int64_t location, int64_t length);
    void set_strike(int64_t location, int64_t length);
    void set_font(int64_t location, int64_t length, Font* font);  // retained by the storage
    // Every font of the range gains the traits (bold 2, italic 1).
    void apply_font_traits(int64_t location, int64_t length, uint32_t traits);

    // The style at a unit (for tests).
    RunStyle style_at(int64_t index) const;
    Layout& layout();

    // What its owner last laid the storage out from, kept for owners
    // whose edits nothing reports: a fingerprint of those inputs and the
    // text colour asked for, if any.
    struct Inputs {
        bool known = false;
        uint64_t fingerprint = 0;
        bool coloured = false;
        uint32_t rgba = 0;
    } inputs;

private:
    struct Stretch {
        int64_t start;
        RunStyle style;
    };
    template <typename F>
    void change(int64_t location, int64_t length, F edit);
    size_t split(int64_t at);
    objc::Id hold(Font* font);
    void changed();

    std::u16string units_;
    std::vector<Stretch> runs_{Stretch{0, RunStyle{}}};
    std::vector<objc::Id> managers_;
    std::vector<objc::Id> fonts_;  // retained, released with the storage or a whole reset
    double tab_interval_ = 0;
    int editing_ = 0;
    bool dirty_ = true;
    Layout layout_;
};

class LayoutManager : public objc::Object {
public:
    ~LayoutManager() override;
    objc::Id delegate = 0;
    objc::Id storage = 0;  // weak: the storage owns the manager
    void add_text_container(TextContainer* container);  // retains it
    TextContainer* first_container() const;
    // The storage's layout set up for this manager's first container and
    // the delegate's line spacing; nullptr when the storage has gone.
    Layout* layout();

private:
    std::vector<objc::Id> containers_;
};

// The classes, defined at first use (or the framework's, when it defined
// them first).
objc::Class* text_storage_class();
objc::Class* text_container_class();
objc::Class* paragraph_style_class();
objc::Class* layout_manager_class();

}  // namespace kov::text
