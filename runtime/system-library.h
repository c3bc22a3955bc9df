// System libraries opened at their first use.
//
// The HTTP client, the digests of `checksum` and the image codecs each need
// a large system library (with its own dependencies, tens of them for the
// HTTP client and the drawing library), and most runs use none of them.
// Linking them would make the dynamic loader map and relocate every one of
// them at every start, which costs more than the rest of start-up. So the
// executable does not link them: each user declares a table of the
// functions it calls, taking each type from the library's own header
// (`decltype(&name)`), and reaches them through that table, which `load`
// fills the first time it is asked.
//
// A library that cannot be opened, or lacks one of the functions, leaves
// the table unfilled and the caller raises access `cannot-open` with the
// library's file name (`raise_missing`), before anything was allocated or
// sent. The next call tries again. A library once opened stays open until
// the process ends (functions registered with atexit may live in it).
//
// The build still needs each library's development package, for the
// headers and to fix the file name: the names below carry the ABI version
// that the headers describe.
#pragma once

#include <cstddef>
#include <iterator>

namespace kov::system_library {

// One function of a library: its symbol and the table slot it fills.
struct Entry {
    const char* symbol;
    void** slot;
};

// Opens the library by file name (searched as the dynamic loader searches)
// and fills every slot. Answers false when it cannot be opened or lacks a
// symbol; the slots are then all null.
bool load(const char* file, const Entry* entries, size_t count);

// Raises access `cannot-open` with the library's file name as a file!.
[[noreturn]] void raise_missing(const char* file);

// The file names of the libraries opened this way.
inline constexpr const char* kCurl = "libcurl.so.4";
inline constexpr const char* kCrypto = "libcrypto.so.3";
inline constexpr const char* kPng = "libpng16.so.16";
inline constexpr const char* kJpeg = "libturbojpeg.so.0";
inline constexpr const char* kGif = "libgif.so.7";
inline constexpr const char* kTiff = "libtiff.so.6";
inline constexpr const char* kCairo = "libcairo.so.2";
inline constexpr const char* kPango = "libpango-1.0.so.0";
inline constexpr const char* kPangoCairo = "libpangocairo-1.0.so.0";
inline constexpr const char* kGObject = "libgobject-2.0.so.0";
inline constexpr const char* kGLib = "libglib-2.0.so.0";
inline constexpr const char* kHarfBuzz = "libharfbuzz.so.0";
inline constexpr const char* kFontconfig = "libfontconfig.so.1";
inline constexpr const char* kEdit = "libedit.so.2";

}  // namespace kov::system_library

// A table: a struct with one member per function, named as the function,
// and an accessor that fills it at its first call, raising access
// `cannot-open` when the library cannot be opened (nothing is filled then).
//   #define MY_FUNCTIONS(X) X(foo_open) X(foo_close)
//   KOV_LIBRARY_TABLE(FooApi, MY_FUNCTIONS, system_library::kFoo, foo)
//   ... foo().foo_open(...)
#define KOV_LIBRARY_SLOT(name) decltype(&::name) name = nullptr;
#define KOV_LIBRARY_ENTRY(name) {#name, reinterpret_cast<void**>(&api.name)},
#define KOV_LIBRARY_TABLE(Api, FUNCTIONS, file, accessor)                                     \
    struct Api {                                                                              \
        FUNCTIONS(KOV_LIBRARY_SLOT)                                                           \
        bool filled = false;                                                                  \
    };                                                                                        \
    Api g_##accessor;                                                                         \
    const Api& accessor() {                                                                   \
        if (!g_##accessor.filled) {                                                           \
            Api& api = g_##accessor;                                                          \
            const ::kov::system_library::Entry entries[] = {FUNCTIONS(KOV_LIBRARY_ENTRY)};    \
            if (!::kov::system_library::load(file, entries, std::size(entries)))              \
                ::kov::system_library::raise_missing(file);                                   \
            api.filled = true;                                                                \
        }                                                                                     \
        return g_##accessor;                                                                  \
    }
