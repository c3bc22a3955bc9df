// The backend's start-up and process-wide state, the link between a face
// and its native object, and the small services the platform object hands
// out directly (screens, screen size, dark-mode answers).
//
// Ids, never pointers. Every 32-bit place that names a native object (the
// close queue, the modal stack, the view under the mouse, a handle! of
// class 3, what `face_handle` answers) holds the object's id from the
// object runtime's table; 0 is nil and an id whose object went resolves to
// nil. The collector never sees these words.
//
// The face-view link. A native object made for a face keeps the face in a
// value slot (`store_face`) and the slot number in its `kov-face`
// variable; the slot keeps the face alive while the object lives and the
// object's dealloc frees it. The face keeps the object as the handle! of
// class 3 at the head of its `state` block.
//
// Facets are addressed by 0-based position. `check_facets` holds the
// constants below to the prototypes' words at start-up and ends the
// process with a fatal runtime error on a mismatch.
//
// The architecture chapter: docs/architecture/backend.md
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "runtime/cell.h"

namespace kov::appkit {
class View;
}

namespace kov::gui {

enum FaceFacet : uint32_t {
    FACE_OBJ_TYPE, FACE_OBJ_OFFSET, FACE_OBJ_SIZE, FACE_OBJ_TEXT, FACE_OBJ_IMAGE, FACE_OBJ_COLOR,
    FACE_OBJ_MENU, FACE_OBJ_DATA, FACE_OBJ_ENABLED, FACE_OBJ_VISIBLE, FACE_OBJ_SELECTED, FACE_OBJ_FLAGS,
    FACE_OBJ_OPTIONS, FACE_OBJ_PARENT, FACE_OBJ_PANE, FACE_OBJ_STATE, FACE_OBJ_RATE, FACE_OBJ_EDGE,
    FACE_OBJ_PARA, FACE_OBJ_FONT, FACE_OBJ_ACTORS, FACE_OBJ_EXTRA, FACE_OBJ_DRAW,
    FACE_OBJ_COUNT
};
enum FontFacet : uint32_t {
    FONT_OBJ_NAME, FONT_OBJ_SIZE, FONT_OBJ_STYLE, FONT_OBJ_WEIGHT, FONT_OBJ_ANGLE, FONT_OBJ_COLOR,
    FONT_OBJ_ANTI_ALIAS, FONT_OBJ_SHADOW, FONT_OBJ_STATE, FONT_OBJ_PARENT, FONT_OBJ_COUNT
};
enum ParaFacet : uint32_t {
    PARA_OBJ_ORIGIN, PARA_OBJ_PADDING, PARA_OBJ_SCROLL, PARA_OBJ_ALIGN, PARA_OBJ_V_ALIGN, PARA_OBJ_WRAP,
    PARA_OBJ_PARENT, PARA_OBJ_COUNT
};
enum ScrollerFacet : uint32_t {
    SCROLLER_OBJ_POSITION, SCROLLER_OBJ_PAGE_SIZE, SCROLLER_OBJ_MIN_SIZE, SCROLLER_OBJ_MAX_SIZE,
    SCROLLER_OBJ_VISIBLE, SCROLLER_OBJ_VERTICAL, SCROLLER_OBJ_PARENT, SCROLLER_OBJ_COUNT
};

// The words of each prototype in facet order, as the constants number them.
extern const char* const kFaceFacets[FACE_OBJ_COUNT];
extern const char* const kFontFacets[FONT_OBJ_COUNT];
extern const char* const kParaFacets[PARA_OBJ_COUNT];
extern const char* const kScrollerFacets[SCROLLER_OBJ_COUNT];

// Handle classes of the language's handle! values.
constexpr uint32_t kScreenHandle = 2;
constexpr uint32_t kViewHandle = 3;

// Process-wide state (one instance, reset by `reset`).
struct State {
    objc::Id application = 0;
    objc::Id delegate = 0;
    objc::Id main_menu = 0;
    int32_t dpi_x = 0, dpi_y = 0;
    int32_t screen_width = 0, screen_height = 0;
    int32_t os_version = 0;     // major * 100 + minor
    uint8_t version[3] = {};    // major, minor, patch
    int32_t build = 0;          // the low 16 bits of the packed version
    int32_t font_size = 0;      // its point size in the language's units
    int32_t open_windows = 0;
    // Set by the first blocking event loop (which activates the
    // application), cleared when the last window has gone.
    bool loop_started = false;
    bool closing = false;
    std::vector<uint32_t> close_queue;  // window ids
    std::vector<uint32_t> modal_stack;  // pairs: the window main before, then the modal window
    objc::Id view_under_mouse = 0;
    // The caret face's (a base whose options hold `caret`) top-left and
    // size, for the text-input client; its position is kept while text is
    // being composed (marked text).
    double caret_x = 0, caret_y = 0, caret_width = 0, caret_height = 0;
    bool marked_text = false;
    int text_layout_kind = 0;
    bool headless = true;       // the presenter chosen at start-up
    bool started_framework = false;
    bool initialised = false;
};
State& state();
// Forgets everything (a test's fresh runtime).
void reset();
// The end of a runtime: when `init` started the framework, it is shut down
// (its objects free their faces' value slots first), then `reset`.
void shutdown();

// The face types with a built-in widget, by canonical symbol.
enum FaceType {
    TYPE_NOT_BUILT_IN = -1,
    FT_WINDOW, FT_BASE, FT_PANEL, FT_RICH_TEXT, FT_BUTTON, FT_TOGGLE, FT_CHECK, FT_RADIO, FT_FIELD, FT_TEXT,
    FT_AREA, FT_TEXT_LIST, FT_DROP_DOWN, FT_DROP_LIST, FT_SLIDER, FT_PROGRESS, FT_GROUP_BOX, FT_TAB_PANEL,
    FT_CAMERA, FT_CALENDAR, FT_COUNT
};
extern const char* const kFaceTypes[FT_COUNT];
// The built-in face type a word names, TYPE_NOT_BUILT_IN for any other.
int face_type_of(const Cell* word);

// Start-up step 15: the backend's symbols and tables.
void module_setup();
// Holds the facet constants to the prototypes `face!`, `font!`, `para!` and
// `scroller!`; a prototype that is not defined is skipped. Answers the
// first mismatch as "prototype/position" text, empty when all agree.
std::string facet_mismatch();
// The same, ending the process with a fatal runtime error on a mismatch.
void check_facets();

// `gui/init`: the application, the classes, the OS version, screen
// metrics and the default font, once per process (a second call changes
// nothing).
void init();
// What the language's `init` stores from it: the block [version build
// product dpi none font-size], made in `result`.
Cell* init_answer(Cell* result);
// `system/view/fonts/system`, the system font's family, is made at its
// first use: finding it reads the whole font configuration, which a run
// that shows no text need not pay for. Reads, changes and reflection see
// the family as if stored now.
void defer_system_font_family();

// Screens.
Cell* fetch_all_screens(Cell* result);    // a new block in `result`
Cell* get_current_screen(Cell* result);   // handle! of class 2
Cell* get_screen_size(Cell* result);      // pair!

// The face-view link.
void store_face(objc::Object* obj, const Cell* face);
bool view_has_face(const objc::Object* obj);
// The face of a native object; false when it carries none.
bool get_face_obj(const objc::Object* obj, Cell* face);
// The native object of a face (its id), 0 when `state` is no block or its
// first value is no view handle! (class 3); a handle to a freed object
// also gives 0.
objc::Id face_handle(const Cell* face);
// The same for a face the language hands in to be updated, drawn or
// captured: a handle of another class at the head of its state (a font's
// or a screen's, put there by a program) raises script `invalid-arg`
// with that handle instead of being quietly ignored.
objc::Id checked_face_handle(const Cell* face);
// The view that works for a face, taking its keys when the face has the
// focus and its drawing: the face's view, or the document inside a
// scrollable face's scroll view.
appkit::View* working_view_of(objc::Id handle);
// The facet of a face by position (nullptr for a value that is no object
// or a shorter object).
Cell* facet(const Cell* face, uint32_t position);

// Widgets and windows.
// The native object of the face under `parent` (0: none); 0 when the
// allocation failed. Raises script `face-type` before allocating anything
// for a type without a widget.
objc::Id make_view(Cell* face, objc::Id parent);
// A scroll view's scrollers take dark colours beside a dark face colour
// (a tuple whose luminance is under half), light ones otherwise.
void follow_colour_in_scrollers(objc::Object* obj, const Cell* color);
void show_window(objc::Id window);
// Window style mask of a flags mask (backend::get_flags).
uint64_t window_style(uint32_t flags);

}  // namespace kov::gui
