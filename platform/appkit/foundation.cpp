/*
 * Makes the framework's value objects and answers its host queries. The `make`-style factories
 * hand back autoreleased objects, so a caller that keeps one must retain it, while cursors,
 * screens and the pasteboard live in the shared `detail::state()` and are lent out. Colours and
 * bitmaps meet in one packed form, red in the low byte and alpha in the high one. Bitmaps draw
 * through `cg`, pasteboard text passes through the process clipboard, and file and version queries
 * ask the system.
 */
#include "platform/appkit/foundation.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <map>

#include "io/clipboard.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/text-units.h"
#include "platform/cg/cg.h"

namespace kov::appkit {

String* String::make(const std::string& utf8) {
    auto* s = objc::alloc_as<String>(classes().string);
    s->utf8 = utf8;
    objc::autorelease(s);
    return s;
}

// Converts the whole text on each call, so the cost grows with its length. An emoji of four UTF-8
// bytes counts 2, an accented Latin letter of two bytes counts 1.
int64_t String::length() const { return int64_t(utf16_of(utf8).size()); }

std::string text_of(const Object* maybe_string) {
    auto* s = dynamic_cast<const String*>(maybe_string);
    return s ? s->utf8 : std::string();
}

Number* Number::make(double value, bool integral) {
    auto* n = objc::alloc_as<Number>(classes().number);
    n->value = value;
    n->integral = integral;
    objc::autorelease(n);
    return n;
}

Array::~Array() { remove_all(); }

// Nil is dropped rather than stored. An object added twice is retained twice, which matches the
// one release per entry in `remove_all`.
void Array::add(Object* o) {
    if (o) items.push_back(objc::retain(o));
}

void Array::remove_all() {
    // The list is emptied before anything is released, so a destructor set off by a release finds
    // an empty array and not pointers already let go.
    std::vector<Object*> old = std::move(items);
    items.clear();
    for (Object* o : old) objc::release(o);
}

Array* Array::make() {
    auto* a = objc::alloc_as<Array>(classes().array);
    objc::autorelease(a);
    return a;
}

Color* Color::device(double r, double g, double b, double a) {
    auto* c = objc::alloc_as<Color>(classes().color);
    c->red = r;
    c->green = g;
    c->blue = b;
    c->alpha = a;
    objc::autorelease(c);
    return c;
}

Color* Color::named(const std::string& name) {
    // Packed as `rgba()` packs: 0xFFFFD7A4 is alpha 255, blue 255, green 215, red 164.
    static const std::map<std::string, uint32_t> values = {
        {"black", 0xFF000000u},       {"white", 0xFFFFFFFFu},
        {"clear", 0x00000000u},       {"red", 0xFF0000FFu},
        {"green", 0xFF00FF00u},       {"blue", 0xFFFF0000u},
        {"gray", 0xFF808080u},        {"lightGray", 0xFFAAAAAAu},
        {"darkGray", 0xFF555555u},    {"windowBackground", 0xFFECECECu},
        {"controlBackground", 0xFFFFFFFFu}, {"text", 0xFF000000u},
        {"selectedTextBackground", 0xFFFFD7A4u}, {"textBackground", 0xFFFFFFFFu},
        {"controlText", 0xFF000000u}, {"disabledControlText", 0xFF808080u},
        {"control", 0xFFECECECu}};
    auto it = values.find(name);
    if (it == values.end()) return nullptr;
    uint32_t v = it->second;
    return device((v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0, (v >> 24) / 255.0);
}

uint32_t Color::rgba() const {
    auto byte = [](double c) {
        // Clamping first keeps a component from spilling into its neighbour's byte; adding a half
        // rounds to nearest, so 0.5 gives 128 and a named colour comes back as its table value.
        double v = c < 0 ? 0 : c > 1 ? 1 : c;
        return uint32_t(v * 255.0 + 0.5);
    };
    return byte(red) | byte(green) << 8 | byte(blue) << 16 | byte(alpha) << 24;
}

Cursor::~Cursor() { objc::release(objc::resolve(image)); }

Cursor* Cursor::named(const std::string& name) {
    auto& shared = detail::state().cursors;
    auto it = shared.find(name);
    if (it != shared.end()) {
        // An id that no longer resolves falls through, and a new cursor takes over the entry.
        if (auto* c = objc::resolve_as<Cursor>(it->second)) return c;
    }
    auto* c = objc::alloc_as<Cursor>(classes().cursor);
    c->name = name;
    shared[name] = c->id;  // the framework keeps the one reference until shutdown
    detail::state().owned.push_back(c);
    return c;
}

// ---- bitmaps ----

Bitmap::Bitmap(int width, int height) {
    if (width > 0 && height > 0) context_ = bitmap::make_context(width, height);
    if (context_) width_ = width, height_ = height;
}

Bitmap::~Bitmap() = default;

// An opaque ARGB word 0xFF112233 is answered as 0xFF332211.
uint32_t Bitmap::pixel(int x, int y) const {
    if (!context_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // Rows are stepped by the stride, which may exceed the width.
    uint32_t argb = bitmap::unpremultiply(context_->words()[size_t(y) * context_->stride_words() + size_t(x)]);
    // ARGB word -> red in the low byte, alpha in the high one.
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

void Bitmap::fill(int x, int y, int w, int h, uint32_t rgba) {
    auto c = cg::Context::on(context_.get(), true);  // y down, as the caller counts
    if (!c) return;
    cg::Rect r{{double(x), double(y)}, {double(w), double(h)}};
    // Filling blends over what is there, so the old pixels are cleared first; otherwise a
    // translucent colour would mix with them.
    c->clear_rect(r);
    c->set_fill_color(cg::Rgba{(rgba & 255) / 255.0, (rgba >> 8 & 255) / 255.0, (rgba >> 16 & 255) / 255.0,
                               (rgba >> 24 & 255) / 255.0});
    c->fill_rect(r);
}

bitmap::ImageRef Bitmap::snapshot() const { return context_ ? context_->snapshot() : nullptr; }

std::unique_ptr<Bitmap> make_bitmap(int width, int height) { return std::make_unique<Bitmap>(width, height); }

BitmapRep* BitmapRep::make(int width, int height) {
    auto* r = objc::alloc_as<BitmapRep>(classes().bitmap_rep);
    r->bitmap = make_bitmap(width, height);
    objc::autorelease(r);
    return r;
}

Image::~Image() { objc::release(objc::resolve(rep)); }

Image* Image::with_rep(BitmapRep* rep) {
    auto* i = objc::alloc_as<Image>(classes().image);
    if (rep) {
        // The reference is held through an id, which the destructor resolves to release it.
        i->rep = objc::retain(rep)->id;
        i->size = Size{double(rep->bitmap->width()), double(rep->bitmap->height())};
    }
    objc::autorelease(i);
    return i;
}

// ---- screens ----

const std::vector<Screen*>& screens() { return detail::state().screens; }

Screen* main_screen() {
    auto& list = detail::state().screens;
    return list.empty() ? nullptr : list.front();
}

// Releases the previous screens first, so a `Screen*` kept from an earlier call must have been
// retained to outlive this one.
void set_screens(const std::vector<ScreenSpec>& specs, bool allow_none) {
    auto& list = detail::state().screens;
    for (Screen* s : list) objc::release(s);
    list.clear();
    std::vector<ScreenSpec> wanted = specs;
    if (wanted.empty() && !allow_none) wanted.push_back(ScreenSpec{objc::make_rect(0, 0, 1440, 900), 1.0});
    int number = 1;
    for (const ScreenSpec& spec : wanted) {
        auto* s = objc::alloc_as<Screen>(classes().screen);
        s->frame = spec.frame;
        s->visible_frame = spec.frame;
        s->scale = spec.scale;
        s->number = number++;
        list.push_back(s);
    }
}

// Its own inverse, measured against the main screen's height whichever screen the rectangle is on.
// With a height of 900, y 100 and height 200 give 600, and 600 gives 100 again. Without a screen
// the height counts as 0.
Rect flip_rect(const Rect& r) {
    Screen* s = main_screen();
    double h = s ? s->frame.size.height : 0;
    return Rect{{r.origin.x, h - r.origin.y - r.size.height}, r.size};
}

// ---- pasteboard ----

Pasteboard* Pasteboard::general() {
    auto& st = detail::state();
    if (auto* p = objc::resolve_as<Pasteboard>(st.pasteboard)) return p;
    auto* p = objc::alloc_as<Pasteboard>(classes().pasteboard);
    st.pasteboard = p->id;
    st.owned.push_back(p);
    return p;
}

bool Pasteboard::set_string(const std::string& utf8) {
    if (!clipboard::write_text(utf8)) return false;
    // Counted after the write succeeds, so a refused write leaves the count as it was.
    change_count++;
    return true;
}

std::string Pasteboard::string() const {
    std::string text;
    return clipboard::read_text(&text) ? text : std::string();
}

// ---- host ----

bool file_exists(const std::string& path, bool* is_directory) {
    struct stat st;
    // An embedded NUL would end the C string early and test a shorter path than the one asked for.
    // On failure `is_directory` is left untouched.
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return false;
    if (is_directory) *is_directory = S_ISDIR(st.st_mode);
    return true;
}

bool gestalt_of_release(const char* release, const char selector[4], int32_t* answer) {
    // Up to three numbers joined by dots; what follows them is ignored and
    // a number too long to be one is capped.
    int parts[3] = {0, 0, 0};
    const char* p = release ? release : "";
    for (int i = 0; i < 3; ++i) {
        if (*p < '0' || *p > '9') break;
        // Digits past the cap are still consumed, so the dot after them is found: 1234567 becomes
        // 123456. The cap also keeps `major * 256` within 32 bits.
        for (; *p >= '0' && *p <= '9'; ++p) parts[i] = parts[i] >= 100000 ? parts[i] : parts[i] * 10 + (*p - '0');
        if (*p != '.') break;
        ++p;
    }
    int major = parts[0], minor = parts[1], patch = parts[2];
    // Exactly four characters are read; the selector needs no terminator.
    std::string sel(selector, 4);
    // For sysv, 6.1.0 gives 6 * 256 + 16 + 0 = 1552 and 5.15.167 gives 1280 + 240 + 15 = 1535; the
    // limits of 15 keep minor and patch from carrying into the number above.
    if (sel == "sys1") *answer = major;
    else if (sel == "sys2") *answer = minor;
    else if (sel == "sys3") *answer = patch;
    else if (sel == "sysv") *answer = major * 256 + (minor < 15 ? minor : 15) * 16 + (patch < 15 ? patch : 15);
    else return false;
    return true;
}

bool gestalt(const char selector[4], int32_t* answer) {
    struct utsname u;
    // If `uname` fails, the null release counts as 0.0.0, and known selectors still answer true.
    return gestalt_of_release(::uname(&u) == 0 ? u.release : nullptr, selector, answer);
}

int capture_device_count() { return 0; }

}  // namespace kov::appkit
