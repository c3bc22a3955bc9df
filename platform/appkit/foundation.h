// Value objects of the framework: strings, numbers, arrays, colours,
// cursors, images and bitmaps, screens, the pasteboard, and the host
// queries (file existence, the system version).
//
// Text is kept as UTF-8; lengths and ranges the framework reports count
// UTF-16 units, as the backend expects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/appkit.h"
#include "platform/bitmap/bitmap.h"

namespace kov::appkit {

class String : public Object {
public:
    std::string utf8;
    // A new autoreleased string.
    static String* make(const std::string& utf8);
    int64_t length() const;  // UTF-16 units
};
std::string text_of(const Object* maybe_string);  // "" for nil or a non-string

class Number : public Object {
public:
    double value = 0;
    bool integral = true;
    static Number* make(double value, bool integral);  // autoreleased
};

// An ordered list holding a reference to each element.
class Array : public Object {
public:
    ~Array() override;
    std::vector<Object*> items;
    void add(Object* o);
    void remove_all();
    static Array* make();  // autoreleased
};

// Device RGBA components 0.0-1.0.
class Color : public Object {
public:
    double red = 0, green = 0, blue = 0, alpha = 1;
    static Color* device(double r, double g, double b, double a);  // autoreleased
    // The named colours the framework answers, with fixed values: black,
    // white, clear, red, green, blue, gray, lightGray, darkGray,
    // windowBackground, controlBackground, text, selectedTextBackground,
    // textBackground, controlText, disabledControlText, control.
    static Color* named(const std::string& name);  // nullptr for unknown names
    uint32_t rgba() const;  // red in the low byte, alpha in the high byte (255 opaque)
};

class Cursor : public Object {
public:
    ~Cursor() override;
    std::string name;  // arrow, IBeam, pointingHand, crosshair, ...
    Id image = 0;      // an image cursor's Image, retained
    Point hot_spot{0, 0};
    static Cursor* named(const std::string& name);  // shared, never freed before shutdown
};

// Pixels the framework draws into: window backing stores, captures and the
// bitmaps views cache their display in. A bitmap context of the bitmap
// layer (cairo ARGB32, premultiplied, rows top first) that the graphics
// stand-in paints on; it starts transparent. A bitmap whose size the layer
// refuses (a side of 0, or beyond what a surface allows) is empty: 0x0,
// with no context, and drawing into it does nothing.
class Bitmap {
public:
    Bitmap(int width, int height);
    ~Bitmap();
    int width() const { return width_; }
    int height() const { return height_; }
    // The colour at a pixel (top-left origin) as Color::rgba() lays it out,
    // straight alpha; 0 outside.
    uint32_t pixel(int x, int y) const;
    // Replaces the pixels of the rectangle by the colour (no blending).
    void fill(int x, int y, int w, int h, uint32_t rgba);
    bitmap::Context* context() const { return context_.get(); }
    // A platform image of the present pixels; null for an empty bitmap.
    bitmap::ImageRef snapshot() const;

private:
    std::unique_ptr<bitmap::Context> context_;
    int width_ = 0, height_ = 0;
};
std::unique_ptr<Bitmap> make_bitmap(int width, int height);

// A bitmap as an object (the target of cacheDisplayInRect:toBitmapImageRep:).
class BitmapRep : public Object {
public:
    std::unique_ptr<Bitmap> bitmap;
    static BitmapRep* make(int width, int height);  // autoreleased
};

// An image made from a platform image; keeps a reference to its bitmap rep.
class Image : public Object {
public:
    ~Image() override;
    Size size{};
    Id rep = 0;  // BitmapRep, retained
    static Image* with_rep(BitmapRep* rep);  // autoreleased
};

class Screen : public Object {
public:
    Rect frame{};
    Rect visible_frame{};
    double scale = 1.0;
    int number = 1;
    Size resolution{72, 72};  // NSDeviceResolution
};
// The screens, main screen first; by default one 1440x900 screen at 0,0.
const std::vector<Screen*>& screens();
Screen* main_screen();
struct ScreenSpec {
    Rect frame;
    double scale;
};
// An empty list restores the default, unless `allow_none` asks for a
// machine without displays. Screens are numbered from 1 in list order.
void set_screens(const std::vector<ScreenSpec>& specs, bool allow_none = false);
// A rectangle with a top-left origin (y down, as the language layer keeps
// geometry) as the framework's bottom-left screen rectangle, and back.
Rect flip_rect(const Rect& top_left);

// The general pasteboard, holding text through the process clipboard.
class Pasteboard : public Object {
public:
    static Pasteboard* general();
    bool set_string(const std::string& utf8);
    std::string string() const;  // "" when empty or unreadable
    int change_count = 0;
};

// Host queries.
bool file_exists(const std::string& path, bool* is_directory);
// The running kernel's version for the Gestalt selectors sys1, sys2, sys3
// (release numbers) and sysv (major * 256 + min(minor, 15) * 16 +
// min(patch, 15)); false for an unknown selector.
bool gestalt(const char selector[4], int32_t* answer);
// The same for a given kernel release text ("6.1.0-18-amd64"); missing
// numbers count 0.
bool gestalt_of_release(const char* release, const char selector[4], int32_t* answer);
int capture_device_count();  // always 0: no camera here

}  // namespace kov::appkit
