/*
 * Shows the file, folder, font and colour dialogs and turns the user's choice into a language
 * value in the caller's result cell. File and folder requests share one routine: it builds a
 * panel, may hang a filter pop-up on it, waits for the answer and lets the completion write the
 * result. Font and colour requests run a shared panel in the modal loop, with a delegate made for
 * the call. Two file-level flags carry news from the callbacks to the waiting code, so each is
 * cleared before its panel runs.
 */
#include "backend/dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "backend/classes.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/run-loop.h"
#include "platform/text/text.h"
#include "runtime/error-ids.h"
#include "runtime/error.h"
#include "runtime/slots.h"

namespace kov::gui {

namespace {

using appkit::Application;
using appkit::SavePanel;
using appkit::SharedPanel;
using appkit::Window;
using objc::Object;
using objc::Sel;
using objc::Value;

// The backend's two dialog flags.
bool g_panel_done = false;   // set by a file panel's completion
// os_request_font clears it before the panel opens; while it stays false the font object is left
// alone and the answer is none.
bool g_font_chosen = false;  // set by the font panel delegate's changeFont:

// ---- filters ----

// The values of a block from its position on.
const Cell* first_of(const Cell* blk) { return block::cell_at(blk, blk->data1); }

// Null, a value that is not a block and a block standing at its tail all count as no filter, so
// the panel gets no pop-up.
bool has_values(const Cell* filter) {
    return filter && cell::type(filter) == TYPE_BLOCK && first_of(filter) < block::tail_cell(filter);
}

// Names and patterns must be strings; a last name without its pattern is
// dropped later, but must still be a string.
void check_filter(const Cell* filter) {
    for (const Cell* c = first_of(filter); c < block::tail_cell(filter); ++c)
        if (cell::type(c) != TYPE_STRING) {
            // The error gets a copy of the offending value, not a pointer into the filter block.
            Cell bad = *c;
            error::fire(err::script::invalid_arg, &bad);
        }
}

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part, so
// the result holds at least one entry.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t i = text.find(at); i != std::string::npos; i = text.find(at, from)) {
        parts.push_back(text.substr(from, i - from));
        from = i + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// Allows the extensions of a pattern such as "*.kov;*.txt"; "*" or "*.*"
// anywhere allows every type.
void apply_file_types(SavePanel* panel, const std::string& pattern) {
    std::vector<std::string> types;
    for (std::string part : split(pattern, ';')) {
        if (part == "*" || part == "*.*") {
            // Returns at once and drops the types gathered so far: "*.kov;*" ends with no
            // restriction at all.
            panel->set_allowed_file_types(nullptr);
            return;
        }
        // "*.txt" and ".txt" both become "txt"; a part with neither prefix is passed on as
        // written.
        if (part.rfind("*.", 0) == 0) part.erase(0, 2);
        else if (part.rfind(".", 0) == 0) part.erase(0, 1);
        types.push_back(part);
    }
    panel->set_allowed_file_types(&types);
}

// The filter block a panel keeps in its value slot (kov-data).
const Cell* panel_filter(const Object* panel) {
    // Zero means that no filter is stored, which is also what run_file_panel writes back once the
    // dialog is over.
    int slot = int(objc::get_ivar(panel, "kov-data"));
    const Cell* filter = slot > 0 ? slots::get(slot) : nullptr;
    return filter && cell::type(filter) == TYPE_BLOCK ? filter : nullptr;
}

// The pattern of the pair shown as item `index`, nullptr past the pairs.
const Cell* pattern_of_item(const Cell* filter, int64_t index) {
    if (index < 0) return nullptr;
    // Counted from the block's position. With five values, item 1 reads the cell at 2 * 1 + 1 = 3,
    // while item 2 would need cell 5 and gives nullptr, so an odd last name gets no item.
    int64_t count = block::tail_cell(filter) - first_of(filter);
    if (2 * index + 1 >= count) return nullptr;
    return first_of(filter) + 2 * index + 1;
}

void add_filter_popup(SavePanel* panel, const Cell* filter) {
    // The action method receives only the panel, so the filter block is kept in a slot whose
    // number the panel carries. run_file_panel frees that slot after the dialog.
    objc::set_ivar(panel, "kov-data", uint64_t(slots::store(filter)));
    auto* popup = objc::alloc_as<appkit::PopUpButton>(objc::get_class("NSPopUpButton"));
    popup->init_with_frame(objc::make_rect(0, 0, 0, 0));
    popup->pulls_down = false;
    // The panel itself is the target, which is why filter_filetype finds the panel in `self`.
    popup->target = panel->id;
    popup->action = objc::sel("filter-filetype:");
    double widest = 0;
    // Items are added in pair order, so an item's index is also its pair's index; filter_filetype
    // relies on this when it looks up the selected item.
    for (int64_t i = 0; const Cell* pattern = pattern_of_item(filter, i); ++i) {
        const Cell* name = pattern - 1;
        // A pair with an empty name shows its pattern as the title.
        std::string title = string::to_utf8(string::count_to_tail(name) > 0 ? name : pattern);
        popup->item_menu()->add_item(appkit::MenuItem::make(title, nullptr, ""));
        objc::release(popup->item_menu()->items.back());
        widest = std::max(widest, double(title.size()));
    }
    popup->select_item(0);
    // Sized to fit: an average character of the control font per byte,
    // and room for the arrows.
    popup->set_frame(objc::make_rect(0, 0, widest * 7 + 40, 26));
    panel->set_accessory(popup);
    // Gives up the reference from alloc_as; from now on the panel's accessory keeps the pop-up
    // alive.
    objc::release(popup);
    // Item 0 is shown as selected, so its pattern is applied now, before the user touches the
    // pop-up.
    if (const Cell* first = pattern_of_item(filter, 0)) apply_file_types(panel, string::to_utf8(first));
    panel->allows_other_types = true;
}

Value filter_filetype(Object* self, Sel, const Value*) {
    auto* panel = dynamic_cast<SavePanel*>(self);
    auto* popup = panel ? objc::resolve_as<appkit::PopUpButton>(panel->accessory) : nullptr;
    const Cell* filter = panel_filter(self);
    // The action does nothing when the accessory is no pop-up or the slot holds no block.
    if (!popup || !filter) return Value();
    if (const Cell* pattern = pattern_of_item(filter, popup->selected)) {
        apply_file_types(panel, string::to_utf8(pattern));
        panel->validate_columns++;
    }
    return Value();
}

// ---- file panels ----

bool ends_with_slash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// With HOME set to "/home/u", "~/notes" becomes "/home/u/notes" and "~" becomes "/home/u". Without
// HOME the path is returned unchanged.
std::string expand_tilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    if (path.size() > 1 && path[1] != '/') return path;  // another user's home stays as given
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + path.substr(1) : path;
}

// True for folders as well as files. Links are followed, so a link to nothing counts as missing.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty string, which run_file_panel
// takes as no folder to start in.
std::string drop_last_component(const std::string& path) {
    size_t at = path.find_last_of('/');
    if (at == std::string::npos) return "";
    return at == 0 ? "/" : path.substr(0, at);
}

// Built as a string from an explicit length, then retagged as a file; the type is therefore set
// last.
void make_file(const std::string& path, Cell* into) {
    string::load_c_text(path.data(), uint32_t(path.size()), into, 0);
    cell::set_type(into, TYPE_FILE);
}

// The completion: the chosen path or paths, none when cancelled.
void store_answer(SavePanel* panel, bool save, bool multi, bool dir, int64_t code, Cell* result) {
    auto path_of = [dir](std::string p) { return dir && !ends_with_slash(p) ? p + "/" : p; };
    if (code != 1) {
        cell::make(result, TYPE_NONE);
    } else if (!multi || save) {
        // A save request answers one path even when several were allowed.
        make_file(path_of(panel->filename()), result);
    } else {
        std::vector<std::string> paths = panel->chosen;
        Cell blk;
        block::make_at(&blk, int64_t(paths.size()));
        for (const std::string& p : paths) make_file(path_of(p), block::alloc_tail(&blk));
        *result = blk;
    }
    // Set on every outcome, cancelling included, because modal_pump waits for nothing else.
    g_panel_done = true;
}

// Dispatches events until the sheet's completion has run.
void modal_pump(Application* app, SavePanel* panel) {
    while (!g_panel_done) {
        // Each event gets its own pool, so temporary objects are let go after each turn and do not
        // pile up while the dialog stays open.
        Object* pool = objc::push_pool();
        appkit::Event* e = app->next_event(appkit::kAnyEventMask, appkit::loop::kDistantFuture, true);
        if (e) objc::send(app, objc::sel("sendEvent:"), static_cast<Object*>(e));
        objc::drain_pool(pool);
        // Nothing can come any more: the sheet will not answer either.
        if (!e && !g_panel_done) {
            panel->end_sheet();
            break;
        }
    }
}

void run_file_panel(const Cell* title, const Cell* name, const Cell* filter, bool save, bool multi, bool dir,
                    Cell* result) {
    // Written first, so that an early return, or a pump that runs out of events, still leaves a
    // valid answer.
    cell::make(result, TYPE_NONE);
    bool with_filter = has_values(filter);
    // Checked before the panel and the slot exist, so a raised error leaves neither behind.
    if (with_filter) check_filter(filter);
    Application* app = Application::shared();
    if (!app) return;
    g_panel_done = false;

    // Folder requests use the open panel even when `save` is set; there the flag only limits the
    // answer to one path.
    bool open = dir || !save;
    auto* panel = objc::alloc_as<SavePanel>(objc::get_class(open ? "KovOpenPanel" : "KovSavePanel"));
    if (!panel) return;
    // `keep` takes its own reference before the one from alloc_as is dropped, so the panel lives
    // to the end of the function and is let go on each way out.
    objc::Retained keep(panel);
    objc::release(panel);
    if (open) {
        panel->allows_multiple = multi;
        if (dir) {
            panel->can_choose_files = false;
            panel->can_choose_directories = true;
            panel->treats_packages_as_directories = true;
        }
    } else if (cell::type(name) == TYPE_FILE) {
        std::string path = string::to_utf8(name);
        // "docs/a.txt" gives "a.txt". Without a slash find_last_of returns npos, and npos + 1
        // wraps to 0, so the whole name is used.
        if (!ends_with_slash(path)) panel->name_field = path.substr(path.find_last_of('/') + 1);
    }
    panel->delegate = panel->id;
    panel->released_when_closed = false;
    if (cell::type(title) == TYPE_STRING) panel->set_title(string::to_utf8(title));
    panel->can_create_directories = true;
    if (with_filter) add_filter_popup(panel, filter);

    if (cell::type(name) == TYPE_FILE) {
        std::string path = expand_tilde(string::to_utf8(name));
        // Saving to "/a/b.txt" starts in "/a", as does opening a file that does not exist. A path
        // that ends in a slash already names the folder and is kept whole.
        if ((save || !exists(path)) && !dir && !ends_with_slash(path)) path = drop_last_component(path);
        // A bare file name says nothing about a folder, so the panel keeps its own starting place.
        if (dir || path.find('/') != std::string::npos) panel->directory = path;
    }

    // The pointers and flags are copied into the closure, so the result cell must outlive the
    // dialog.
    auto complete = [=](int64_t code) { store_answer(panel, save, multi, dir, code, result); };
    if (auto* main = objc::resolve_as<Window>(app->main_window); main && !main->closed) {
        objc::Retained keep_main(main);
        panel->begin_sheet(main, complete);
        modal_pump(app, panel);
        // An event handled by the pump may have closed the window; `keep_main` keeps the object
        // valid for this test.
        if (!main->closed) main->make_key();
    } else {
        complete(panel->run_modal());
    }
    if (int slot = int(objc::get_ivar(panel, "kov-data")); slot > 0) {
        // Cleared before the slot is freed, so that panel_filter cannot look up a slot that is
        // already given back.
        objc::set_ivar(panel, "kov-data", 0);
        slots::free(slot);
    }
}

// ---- font and colour panels ----

// The key window, else the main window, else the first window: the panel
// opens over its middle, or in the screen's middle without one.
void centre(SharedPanel* panel) {
    Application* app = Application::shared();
    Window* ref = nullptr;
    if (app) {
        ref = objc::resolve_as<Window>(app->key_window);
        if (!ref) ref = objc::resolve_as<Window>(app->main_window);
        if (!ref && !app->windows.empty()) ref = objc::resolve_as<Window>(app->windows.front());
    }
    if (!ref) {
        panel->center();
        return;
    }
    // A window at x 100 that is 800 wide puts a panel 300 wide at 100 + (800 - 300) / 2 = 350.
    panel->frame.origin = appkit::Point{ref->frame.origin.x + (ref->frame.size.width - panel->frame.size.width) / 2,
                                        ref->frame.origin.y + (ref->frame.size.height - panel->frame.size.height) / 2};
}

// A panel delegate for one dialog; released by the caller.
Object* make_panel_delegate() { return objc::alloc(objc::get_class("KovPanelDelegate")); }

// The panel delegate's three methods share one body.
Value panel_delegate_method(Object*, Sel cmd, const Value*) {
    if (cmd == objc::sel("changeFont:")) {
        g_font_chosen = true;
    } else if (cmd == objc::sel("windowWillClose:")) {
        // Ends the modal loop that run_shared_panel is waiting in, so that run_modal returns.
        if (Application* app = Application::shared()) app->stop_modal(0);
    }
    return Value();
}

// The delegate must be set before this call, since its windowWillClose: is what ends the wait.
// Without an application the panel is shown and the call returns at once.
void run_shared_panel(SharedPanel* panel) {
    Application* app = Application::shared();
    centre(panel);
    panel->show();
    if (app) app->run_modal(panel);
}

// A fresh cell first: a word keeps the flags of the cell it is made in.
void set_word(Cell* into, const char* spelling) {
    cell::make(into, TYPE_NONE);
    word::make_at(symbol::from_c_text(spelling), into);
}

void fill_font(const Cell* font, const text::Font* f) {
    if (Cell* name = facet(font, FONT_OBJ_NAME)) {
        Cell s;
        string::load_c_text(f->family_name().data(), uint32_t(f->family_name().size()), &s, 0);
        // The field is looked up again because making the string allocates, and a cell pointer
        // taken earlier is not relied on after that. The style block below follows the same rule.
        if ((name = facet(font, FONT_OBJ_NAME))) *name = s;
    }
    // The panel answers native point sizes (it shows the language's): the
    // font's size is the one that gives the chosen font again.
    if (Cell* size = facet(font, FONT_OBJ_SIZE)) integer::make_at(size, backend::language_size(f->point_size()));
    uint32_t traits = appkit::font_traits(f);
    if (Cell* style = facet(font, FONT_OBJ_STYLE)) {
        if ((traits & text::kBold) && (traits & text::kItalic)) {
            Cell blk;
            block::make_at(&blk, 2);
            set_word(block::alloc_tail(&blk), "bold");
            set_word(block::alloc_tail(&blk), "italic");
            if ((style = facet(font, FONT_OBJ_STYLE))) *style = blk;
        } else if (traits & text::kBold) {
            set_word(style, "bold");
        } else if (traits & text::kItalic) {
            set_word(style, "italic");
        }
    }
    backend::font_set_weight(font, backend::native_font_weight(f));
}

// Rounds to nearest and clamps: 0.5 gives 127.5 + 0.5 = 128, 1.0 gives 255.5 and so 255, and a
// negative value gives 0.
uint8_t component(double v) {
    double c = v * 255 + 0.5;
    return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c);
}

}  // namespace

void os_request_file(const Cell* title, const Cell* name, const Cell* filter, bool save, bool multi,
                     Cell* result) {
    run_file_panel(title, name, filter, save, multi, false, result);
}

// `keep` goes in the place of `save`, so with it set a single folder is answered even when `multi`
// is on.
void os_request_dir(const Cell* title, const Cell* dir, const Cell* filter, bool keep, bool multi, Cell* result) {
    run_file_panel(title, dir, filter, keep, multi, true, result);
}

void os_request_font(const Cell* font, const Cell* selected, bool mono, Cell* result) {
    cell::make(result, TYPE_NONE);
    g_font_chosen = false;
    text::Font* start = cell::type(selected) == TYPE_OBJECT ? backend::get_font(nullptr, selected)
                                                             : backend::default_font();
    Object* delegate = make_panel_delegate();
    SharedPanel* panel = SharedPanel::font_panel();
    panel->set_panel_font(start);
    panel->monospaced_only = mono;
    // The panel shows and takes the language's sizes: 18 picked is a
    // font of size 18, and the font given shows at its own size.
    panel->shown_size = [](double point) { return double(backend::language_size(point)); };
    panel->point_size_of = [](double shown) {
        Cell size;
        // Capped at 1e6 before rounding, so the conversion to an integer cannot overflow, and
        // raised to at least 1: 17.6 gives 18, 0.2 gives 1.
        integer::make_at(cell::make(&size, TYPE_INTEGER), std::max<int64_t>(1, std::llround(std::min(shown, 1e6))));
        return backend::native_size(&size);
    };
    panel->delegate = objc::id_of(delegate);
    run_shared_panel(panel);
    // The panel is shared between calls, so the converters made for this dialog are taken off
    // again.
    panel->shown_size = nullptr;
    panel->point_size_of = nullptr;
    if (g_font_chosen)
        if (auto* f = dynamic_cast<text::Font*>(panel->convert_font(start))) {
            // The caller's font object is changed in place, and the result is that same object.
            fill_font(font, f);
            *result = *font;
        }
    // Detached before the release, so the shared panel is not left with the id of a freed
    // delegate.
    panel->delegate = 0;
    objc::release(delegate);
}

void os_request_color(const Cell* color, const Cell*, Cell* result) {
    cell::make(result, TYPE_NONE);
    Object* delegate = make_panel_delegate();
    SharedPanel* panel = SharedPanel::color_panel();
    panel->delegate = objc::id_of(delegate);
    panel->target = objc::id_of(delegate);
    panel->action = objc::sel("changeColor:");
    panel->shows_alpha = true;
    panel->set_color(backend::tuple_to_color(color));
    run_shared_panel(panel);
    panel->target = 0;
    panel->delegate = 0;
    objc::release(delegate);

    auto* c = objc::resolve_as<appkit::Color>(panel->color);
    if (!c) return;
    // The fourth byte holds transparency, the reverse of alpha: a fully opaque colour with alpha
    // 1.0 gives 255 - 255 = 0.
    uint8_t rgba[4] = {component(c->red), component(c->green), component(c->blue),
                       uint8_t(255 - component(c->alpha))};
    // Red goes in the lowest byte, so opaque pure red packs to 0x000000FF for the comparison with
    // the colour given.
    uint32_t chosen = uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[3]) << 24;
    if (chosen == backend::to_rgba(color)) return;
    tuple::make_at(result, 4, rgba);
}

// Ties the callbacks above to the names the panels send. run_shared_panel depends on the second
// hook to leave its modal loop.
void install_dialogs() {
    backend::set_method_hook("filter-filetype:", filter_filetype);
    backend::set_panel_delegate_hook(panel_delegate_method);
}

}  // namespace kov::gui
