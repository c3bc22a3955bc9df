/*
 * Starts and stops the GUI backend, reports on the system and its screens, and links face objects
 * with native views. init fills one shared State, which init_answer and get_screen_size read, so
 * it has to run before them; shutdown ends the run and clears State for a later start. The facet
 * tables fix the positions by which facets are read, and check_facets compares them with the
 * runtime's prototypes. A view leads to its face through a slot number in an instance variable,
 * and a face to its view through the handle at the head of its state block.
 */
#include "backend/gui.h"
#include "backend/widget-actions.h"

#include <cstring>
#include <string>

#include "backend/associated-keys.h"
#include "backend/busy.h"
#include "backend/change-functions.h"
#include "backend/classes.h"
#include "backend/dialogs.h"
#include "backend/draw.h"
#include "backend/fonts.h"
#include "backend/utilities.h"
#include "backend/menus.h"
#include "backend/send-event.h"
#include "backend/face-paint.h"
#include "backend/text-input.h"
#include "backend/text-box.h"
#include "backend/window-delegate.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/presenter.h"
#include "runtime/collector.h"
#include "runtime/error-ids.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/slots.h"
#include "runtime/stack.h"

namespace kov::gui {

// The order is the contract: entry i names the word at position i of the face! prototype, and
// facet fetches values by such positions. Moving an entry here without changing the prototype
// makes check_facets fail.
const char* const kFaceFacets[FACE_OBJ_COUNT] = {
    "type", "offset", "size", "text", "image", "color", "menu", "data", "enabled?", "visible?", "selected", "flags",
    "options", "parent", "pane", "state", "rate", "edge", "para", "font", "actors", "extra", "draw"};
const char* const kFontFacets[FONT_OBJ_COUNT] = {"name", "size", "style", "weight", "angle",
                                                  "color", "anti-alias?", "shadow", "state", "parent"};
const char* const kParaFacets[PARA_OBJ_COUNT] = {"origin", "padding", "scroll", "align", "v-align", "wrap?", "parent"};
const char* const kScrollerFacets[SCROLLER_OBJ_COUNT] = {"position", "page-size", "min-size", "max-size",
                                                          "visible?", "vertical?", "parent"};

// face_type_of returns an index into this table, so the order must agree with the face type
// constants.
const char* const kFaceTypes[FT_COUNT] = {
    "window", "base", "panel", "rich-text", "button", "toggle", "check", "radio", "field", "text",
    "area", "text-list", "drop-down", "drop-list", "slider", "progress", "group-box", "tab-panel",
    "camera", "calendar"};

namespace {

State g_state;
uint32_t g_type_symbols[FT_COUNT] = {};

void ensure_type_symbols() {
    // Entry 0 doubles as the mark that the table is filled; zeroing it makes the next call look up
    // all names again.
    if (g_type_symbols[0]) return;
    for (int i = 0; i < FT_COUNT; i++) g_type_symbols[i] = symbol::canonical(symbol::from_c_text(kFaceTypes[i]));
}

// The prototype's words against the expected names; "" when they agree or
// the prototype is not defined.
std::string compare_words(const char* proto, const char* const* names, uint32_t count) {
    Cell w = word::named(proto);
    const Cell* v = word::get_value(&w);
    if (!v || cell::type(v) != TYPE_OBJECT) return std::string();
    Node ctx = object::context_of(v);
    uint32_t n = context::word_count(ctx);
    for (uint32_t i = 0; i < count; i++) {
        // Too few words count as a mismatch at the first missing position: a face! with 20 words
        // gives "face!/20". Words beyond count are not looked at.
        if (i >= n) return std::string(proto) + "/" + std::to_string(i);
        const Cell* word = context::word_at(ctx, i);
        if (symbol::canonical(word->data2) != symbol::canonical(symbol::from_c_text(names[i]))) {
            return std::string(proto) + "/" + std::to_string(i);
        }
    }
    return std::string();
}

}  // namespace

State& state() { return g_state; }

void reset() {
    // This clears the initialised flag as well, so the next init runs in full.
    g_state = State();
    // The window-state hooks point into this runtime's backend; the next
    // start-up installs them again.
    set_window_state_hooks(WindowStateHooks{});
    // Symbol ids belong to one runtime's table.
    for (uint32_t& id : g_type_symbols) id = 0;
}

void shutdown() {
    // The ticks stop before the framework goes away, and started_framework is read before reset
    // clears it. A framework that was already running when init was called is left running.
    stop_busy_ticks();
    if (g_state.started_framework && appkit::started()) appkit::shutdown();
    reset();
}

// Compares canonical symbol ids, not text. A value that is no word and a word outside the table
// both give TYPE_NOT_BUILT_IN.
int face_type_of(const Cell* word) {
    if (!word || cell::type(word) != TYPE_WORD) return TYPE_NOT_BUILT_IN;
    ensure_type_symbols();
    uint32_t want = symbol::canonical(word->data2);
    for (int i = 0; i < FT_COUNT; i++)
        if (g_type_symbols[i] == want) return i;
    return TYPE_NOT_BUILT_IN;
}

void module_setup() {
    ensure_type_symbols();
    // The returned ids are dropped; the call is made to enter the names in the symbol table.
    for (const char* name : kFaceFacets) symbol::from_c_text(name);
    g_state.close_queue.reserve(8);
    g_state.modal_stack.reserve(8);
    // A run starts in special-key mode: a key field read before any key
    // event names the key code.
    event::set_special_key_mode(true);
}

std::string facet_mismatch() {
    // The first mismatch found is the one reported. An undefined prototype counts as agreeing, so
    // an empty answer does not prove that all four exist.
    std::string m = compare_words("face!", kFaceFacets, FACE_OBJ_COUNT);
    if (m.empty()) m = compare_words("font!", kFontFacets, FONT_OBJ_COUNT);
    if (m.empty()) m = compare_words("para!", kParaFacets, PARA_OBJ_COUNT);
    if (m.empty()) m = compare_words("scroller!", kScrollerFacets, SCROLLER_OBJ_COUNT);
    return m;
}

void check_facets() {
    // With a wrong layout, reads by position would fetch the wrong facet without notice, so the
    // run stops here with an assertion error.
    if (!facet_mismatch().empty()) sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);
}

void init() {
    State& s = g_state;
    // Once a start has finished, further calls do nothing until reset.
    if (!s.initialised) {
        s.close_queue.clear();
        s.close_queue.reserve(8);
        s.modal_stack.clear();
        s.modal_stack.reserve(8);
        if (!appkit::started()) {
            appkit::init();
            s.started_framework = true;
        }
        // Headless unless an on-screen presenter exists and a display
        // opens; a test driver installs itself over whichever is chosen.
        s.headless = appkit::headless();
        // Windows on a screen keep answering while the program computes.
        if (!s.headless) start_busy_ticks();
        backend::init_selectors();
        // Registers the classes only when the name is still unknown, so a second start in one
        // process cannot register them twice. This must come before the lookups of KovApplication
        // and KovAppDelegate below.
        if (!objc::get_class("KovApplication")) backend::register_classes();
        backend::install_window_delegate();
        install_widget_actions();
        install_menu_actions();
        install_dialogs();
        install_change_functions();
        install_text_box_methods();
        install_face_paint();
        install_text_input();
        draw::install_face_drawing();
        // Registers the kind ahead of the first font; make_font asks again and gets the same
        // number while the table stands.
        s.text_layout_kind = backend::text_layout_kind();
        auto* app = appkit::Application::shared_with_class(objc::get_class("KovApplication"));
        s.application = objc::id_of(app);
        objc::Object* pool = objc::alloc(objc::get_class("NSAutoreleasePool"));
        (void)pool;  // the outermost pool: it stays for the whole run
        objc::Object* delegate = objc::alloc(objc::get_class("KovAppDelegate"));
        // State and the application refer to the delegate by id. The reference from alloc is not
        // given back here, which keeps the object alive for them.
        s.delegate = objc::id_of(delegate);
        if (app) app->delegate = s.delegate;
        init_app_menu();
        int32_t sysv = 0, sys1 = 0, sys2 = 0, sys3 = 0;
        appkit::gestalt("sysv", &sysv);
        appkit::gestalt("sys1", &sys1);
        appkit::gestalt("sys2", &sys2);
        appkit::gestalt("sys3", &sys3);
        s.os_version = sys1 * 100 + sys2;
        s.version[0] = uint8_t(sys1);
        s.version[1] = uint8_t(sys2);
        s.version[2] = uint8_t(sys3);
        s.build = sysv & 0xFFFF;
        // The application menu comes with the menus; screen metrics next.
        appkit::Screen* screen = appkit::main_screen();
        if (screen) {
            s.screen_width = int32_t(screen->frame.size.width);
            s.screen_height = int32_t(screen->frame.size.height);
            double scale = s.os_version >= 1070 ? screen->scale : 1.0;
            // Keeps the divisions below from meeting a zero or negative scale. Dividing gives the
            // resolution before scaling: 144 at scale 2 becomes 72.
            if (scale <= 0) scale = 1.0;
            s.dpi_x = int32_t(screen->resolution.width / scale);
            s.dpi_y = int32_t(screen->resolution.height / scale);
        } else {
            // No display at all: the resolution the framework would report.
            s.dpi_x = s.dpi_y = 72;
        }
        // The system font's family and size, without making the font: the
        // text and graphics libraries open at the first text drawn or
        // measured, not at every start.
        s.font_family = text::system_font_family();
        // Three quarters of the point size, rounded to the nearest whole by adding 0.5 before the
        // cast: a point size of 13 would give 9.75, then 10.
        s.font_size = int32_t(text::kSystemPointSize * 0.75 + 0.5);
        objc::Object* second = objc::alloc(objc::get_class("NSAutoreleasePool"));
        // kAssign records the id without taking a reference; the one from alloc keeps the pool
        // alive.
        if (app && second) objc::set_associated(app, backend::keys::kStandingPool, objc::id_of(second), objc::kAssign);
        // Set last, so a start that an error cuts short is tried again from the top on the next
        // call.
        s.initialised = true;
    }
}

Cell* init_answer(Cell* result) {
    // [version build product dpi font-family font-size]
    const State& s = g_state;
    block::make_at(result, 6);
    gc::Roots roots;
    // The appends below can allocate, and a collection in between must not take the half-built
    // block.
    roots.add(result);
    Cell c;
    tuple::make_at(&c, 3, s.version);
    block::append_copy(result, &c);
    // The scratch cell still holds the previous value, so cell::make gives it the integer type
    // before the number is written.
    integer::make_at(cell::make(&c, TYPE_INTEGER), s.build);
    block::append_copy(result, &c);
    // The product is reported as 0; the cell is still needed to keep the values after it at their
    // positions.
    integer::make_at(cell::make(&c, TYPE_INTEGER), 0);
    block::append_copy(result, &c);
    integer::make_at(cell::make(&c, TYPE_INTEGER), s.dpi_x);
    block::append_copy(result, &c);
    string::load_c_text_in(s.font_family.c_str(), uint32_t(s.font_family.size()), result, 0);
    integer::make_at(cell::make(&c, TYPE_INTEGER), s.font_size);
    block::append_copy(result, &c);
    return result;
}

// Answers one inner block per screen, holding offset, size, scale and screen handle in that order.
Cell* fetch_all_screens(Cell* result) {
    block::make_at(result, 2);
    gc::Roots roots;
    roots.add(result);
    const auto& list = appkit::screens();
    // The first screen is the reference for turning the y axis over; with no screens the loop does
    // not run and the answer is an empty block.
    double primary = list.empty() ? 0.0 : list[0]->frame.size.height;
    for (appkit::Screen* screen : list) {
        const objc::Rect& f = screen->frame;
        double scale = g_state.os_version >= 1070 ? screen->scale : 1.0;
        // Made inside the rooted result, so the entry needs no root of its own.
        Cell* entry = block::make_in(result, 4);
        // The framework counts y upwards from the bottom of the primary screen, the answer
        // downwards from its top. With a primary height of 900, a screen at y 100 that is 600 high
        // starts at 900 - 700 = 200; the primary itself comes out at 0.
        pair::make_in(entry, int32_t(f.origin.x), int32_t(primary - (f.origin.y + f.size.height)));
        // The size is multiplied by the scale while the offset above is not, so a scale other than
        // 1 puts the two pairs in different units.
        pair::make_in(entry, int32_t(f.size.width * scale), int32_t(f.size.height * scale));
        Cell c;
        float_::make_at(&c, scale);
        block::append_copy(entry, &c);
        handle::make_in(entry, uint32_t(screen->number), kScreenHandle);
    }
    return result;
}

Cell* get_current_screen(Cell* result) {
    appkit::Screen* screen = appkit::main_screen();
    // Without a screen the handle carries 0, so the caller still gets a handle value.
    return handle::make_at(result, screen ? uint32_t(screen->number) : 0, kScreenHandle);
}

Cell* get_screen_size(Cell* result) {
    // Gives the frame size that init recorded; the screen is not asked again.
    return pair::make_at(cell::make(result, TYPE_PAIR), g_state.screen_width, g_state.screen_height);
}

void store_face(objc::Object* obj, const Cell* face) {
    if (!obj || !objc::find_ivar(obj->isa, "kov-face")) return;
    int old = int(objc::get_ivar(obj, "kov-face"));
    // A view holds one slot at a time: the old one is freed before the new one is taken, or each
    // replacement would leave a slot occupied. Objects whose class lacks the variable were turned
    // away above.
    if (old > 0) slots::free(old);
    objc::set_ivar(obj, "kov-face", slots::store(face));
}

bool view_has_face(const objc::Object* obj) { return obj && objc::get_ivar(obj, "kov-face") != 0; }

bool get_face_obj(const objc::Object* obj, Cell* face) {
    int slot = obj ? int(objc::get_ivar(obj, "kov-face")) : 0;
    // 0 means no face is stored, and the caller's cell is then left untouched. Past this point the
    // cell is overwritten even when the answer is false because the slot holds no object.
    if (slot <= 0) return false;
    *face = *slots::get(slot);
    return cell::type(face) == TYPE_OBJECT;
}

Cell* facet(const Cell* face, uint32_t position) {
    if (!face || cell::type(face) != TYPE_OBJECT) return nullptr;
    Node ctx = object::context_of(face);
    // The bound is the object's own word count, so an object with fewer words gives nullptr.
    // Otherwise the caller gets the address of the value itself, and writing through it changes
    // the face.
    if (position >= context::word_count(ctx)) return nullptr;
    return context::value_at(ctx, position);
}

namespace {

// The handle at the head of a face's state, whatever its class; nullptr
// when the state is no block or starts with something else.
const Cell* state_handle(const Cell* face) {
    const Cell* st = facet(face, FACE_OBJ_STATE);
    // The tail check has to come before the read, because an empty state block has no first cell.
    if (!st || cell::type(st) != TYPE_BLOCK || block::at_tail(st)) return nullptr;
    const Cell* h = block::cell_at(st, st->data1);
    return cell::type(h) == TYPE_HANDLE ? h : nullptr;
}

}  // namespace

objc::Id face_handle(const Cell* face) {
    const Cell* h = state_handle(face);
    // Only a view's handle names a view: a font's or a screen's id would
    // resolve to an object of another kind.
    if (!h || h->data1 != kViewHandle) return 0;
    objc::Id id = h->data2;
    // An id whose view is gone gives 0, just as a face without a state does, so callers need one
    // test for both.
    return objc::resolve(id) ? id : 0;
}

appkit::View* working_view_of(objc::Id handle) {
    auto* view = objc::resolve_as<appkit::View>(handle);
    // A scroll view is answered by its document, the view it scrolls. When the document does not
    // resolve to a view, the scroll view itself is returned.
    if (auto* sv = dynamic_cast<appkit::ScrollView*>(view); sv && sv->document) {
        if (auto* doc = objc::resolve_as<appkit::View>(sv->document)) return doc;
    }
    return view;
}

objc::Id checked_face_handle(const Cell* face) {
    const Cell* h = state_handle(face);
    // Raises a script error for a handle of another class, where face_handle would quietly give 0.
    // A face with no handle at all is no error here and still gives 0.
    if (h && h->data1 != kViewHandle) {
        Cell bad = *h;
        error::fire(err::script::invalid_arg, &bad);
    }
    return face_handle(face);
}

}  // namespace kov::gui
