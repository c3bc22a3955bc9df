// The picture of one window of an X display, read with XGetImage: written
// as a PNG file (for a person to look at) and as a binary PPM file (for the
// desktop tests' pixel probes). "root" names the whole screen, and a
// rectangle after the files takes only that part of the window (cut to it);
// "screen" after them takes what the screen shows where the window lies
// (the windows over it included: a menu, a panel), wherever a window
// manager put it.
//   x11-shot <window id|root> <file.png> <file.ppm> [x y width height | screen]
// The display is $DISPLAY. Exit status 0, or 1 with a line on stderr.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace {

bool write_png(const char* path, int w, int h, const std::vector<unsigned char>& rgb) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, &rgb[size_t(y) * size_t(w) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool write_ppm(const char* path, int w, int h, const std::vector<unsigned char>& rgb) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

int fail(const char* what) {
    std::fprintf(stderr, "x11-shot: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5 && argc != 8)
        return fail("usage: x11-shot <window id|root> <file.png> <file.ppm> [x y width height | screen]");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fail("cannot open the display");
    ::Window win = std::strcmp(argv[1], "root") == 0 ? DefaultRootWindow(d) : ::Window(std::strtoul(argv[1], nullptr, 0));
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, win, &a) || a.width < 1 || a.height < 1) return fail("no such window");
    int x0 = 0, y0 = 0;
    if (argc == 5) {
        if (std::strcmp(argv[4], "screen") != 0) return fail("the fourth argument is \"screen\" or a rectangle");
        ::Window root = DefaultRootWindow(d), child = 0;
        if (!XTranslateCoordinates(d, win, root, 0, 0, &x0, &y0, &child)) return fail("the window is on no screen");
        XWindowAttributes ra;
        if (!XGetWindowAttributes(d, root, &ra)) return fail("no screen");
        win = root;
        // Cut to the screen.
        int x1 = std::min(x0 + a.width, ra.width), y1 = std::min(y0 + a.height, ra.height);
        x0 = std::max(0, x0);
        y0 = std::max(0, y0);
        a.width = x1 - x0;
        a.height = y1 - y0;
        if (a.width < 1 || a.height < 1) return fail("the window lies outside the screen");
    } else if (argc == 8) {
        x0 = std::max(0, std::atoi(argv[4]));
        y0 = std::max(0, std::atoi(argv[5]));
        int w = std::min(std::atoi(argv[6]), a.width - x0), h = std::min(std::atoi(argv[7]), a.height - y0);
        if (w < 1 || h < 1) return fail("the rectangle lies outside the window");
        a.width = w;
        a.height = h;
    }
    XImage* img = XGetImage(d, win, x0, y0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return fail("XGetImage failed");
    std::vector<unsigned char> rgb(size_t(a.width) * size_t(a.height) * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            unsigned char* o = &rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
            o[0] = (unsigned char)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            o[1] = (unsigned char)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            o[2] = (unsigned char)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
        }
    XDestroyImage(img);
    XCloseDisplay(d);
    if (!write_png(argv[2], a.width, a.height, rgb)) return fail("cannot write the PNG file");
    if (!write_ppm(argv[3], a.width, a.height, rgb)) return fail("cannot write the PPM file");
    return 0;
}
