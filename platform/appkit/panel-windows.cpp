// The panels as windows of the framework's own controls (`run_panel`,
// panels.h). A controller object, the target of every control and the
// panel's next responder, keeps what the window shows (the folder and its
// entries, or the font families) and the answer; the panel's content is
// made afresh for each run and taken down after it, so a shared panel and
// the backend's accessory view come back as they were.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/text-units.h"
#include "platform/text/text.h"

namespace kov::appkit {

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;  // ".." for the folder above
    bool folder = false;
};

class PanelController : public Object {
public:
    PanelKind kind = PanelKind::OPEN;
    Id panel = 0;
    Id path_field = 0, list = 0, size_field = 0, bold = 0, italic = 0;
    // File panels: the folder shown and its entries as listed.
    std::string folder;
    std::vector<Entry> entries;
    // The accessory's own target and action, put back after the run.
    Id accessory = 0, accessory_target = 0;
    Sel accessory_action = nullptr;
    // Font panels: the families listed and the font the panel started from.
    std::vector<std::string> families;
    PanelAnswer answer;

    SavePanel* file_panel() const { return objc::resolve_as<SavePanel>(panel); }
    TextField* field() const { return objc::resolve_as<TextField>(path_field); }
    TableView* table() const { return objc::resolve_as<TableView>(list); }
    int64_t rows() const { return kind == PanelKind::FONT ? int64_t(families.size()) : int64_t(entries.size()); }
};

Sel sel_ok() { return objc::sel("kov-panel-ok:"); }
Sel sel_cancel() { return objc::sel("kov-panel-cancel:"); }
Sel sel_open() { return objc::sel("kov-panel-open:"); }
Sel sel_filter() { return objc::sel("kov-panel-filter:"); }

objc::Class* g_controller_class = nullptr;

PanelController* controller_of(Object* self) { return dynamic_cast<PanelController*>(self); }

// ---- the folder ----

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string joined(const std::string& folder, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The path as a plain absolute one: "." and ".." resolved, no trailing "/".
std::string normal(const std::string& path) {
    std::string p = fs::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p.empty() ? "/" : p;
}

// Whether the panel's allowed types let the file through.
bool allowed(const SavePanel* p, const std::string& name) {
    if (p->any_type || p->allowed_types.empty()) return true;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = lower(name.substr(dot + 1));
    for (const std::string& t : p->allowed_types)
        if (lower(t) == ext) return true;
    return false;
}

// Lists the folder: ".." (but at the root), the folders, then the files
// the panel takes, each group by name; hidden entries are left out.
void list_folder(PanelController* pc) {
    SavePanel* p = pc->file_panel();
    pc->entries.clear();
    if (!p) return;
    if (pc->folder != "/") pc->entries.push_back(Entry{"..", true});
    std::vector<Entry> folders, files;
    std::error_code ec;
    for (fs::directory_iterator it(pc->folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kind_ec;
        bool folder = it->is_directory(kind_ec);
        if (folder) folders.push_back(Entry{name, true});
        else if (p->can_choose_files && allowed(p, name)) files.push_back(Entry{name, false});
    }
    auto by_name = [](const Entry& a, const Entry& b) {
        std::string x = lower(a.name), y = lower(b.name);
        return x != y ? x < y : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    pc->entries.insert(pc->entries.end(), folders.begin(), folders.end());
    pc->entries.insert(pc->entries.end(), files.begin(), files.end());
    if (TableView* t = pc->table()) {
        t->reload_data();
        t->select_row(-1);
    }
}

// Shows a path in the path field; when it is edited, its field editor too.
void show_path(PanelController* pc, const std::string& path) {
    TextField* f = pc->field();
    if (!f) return;
    f->set_string_value(path);
    Window* w = f->window_object();
    auto* fe = w ? objc::resolve_as<TextView>(w->field_editor) : nullptr;
    if (fe && fe->editing_for == f->id) {
        fe->text = f->text;
        fe->reset_runs();
        fe->selection = Range{int64_t(fe->text.size()), 0};
        fe->undo_stack.clear();
        fe->redo_stack.clear();
    }
}

std::string base_name(const std::string& path) {
    size_t at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

void enter_folder(PanelController* pc, const std::string& folder) {
    SavePanel* p = pc->file_panel();
    std::string keep = p && pc->kind == PanelKind::SAVE ? base_name(pc->field() ? pc->field()->string_value() : "") : "";
    pc->folder = normal(folder);
    list_folder(pc);
    show_path(pc, joined(pc->folder, keep));
}

void finish(PanelController* pc, bool ok) {
    pc->answer.ok = ok;
    if (Application* app = Application::shared()) app->stop_modal(ok ? 1 : 0);
}

void choose_paths(PanelController* pc, const std::string& path) {
    pc->answer.paths = {path};
    finish(pc, true);
}

// OK, or Return in the path field: what the field names is chosen, or
// entered when it is a folder (a folder panel chooses folders).
void file_ok(PanelController* pc) {
    SavePanel* p = pc->file_panel();
    TextField* f = pc->field();
    if (!p || !f) return;
    std::string path = joined(pc->folder, f->string_value());
    bool folder = is_folder(path);
    if (p->can_choose_directories && !p->can_choose_files) {
        if (!folder) return beep();
        return choose_paths(pc, normal(path));
    }
    if (folder) return enter_folder(pc, path);
    if (pc->kind == PanelKind::SAVE) {
        if (base_name(path).empty()) return beep();
        return choose_paths(pc, normal(path));
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) return beep();
    choose_paths(pc, normal(path));
}

const Entry* selected_entry(PanelController* pc) {
    TableView* t = pc->table();
    if (!t || t->selected_row < 0 || t->selected_row >= int64_t(pc->entries.size())) return nullptr;
    return &pc->entries[size_t(t->selected_row)];
}

// ---- the font ----

void font_ok(PanelController* pc) {
    auto* p = objc::resolve_as<SharedPanel>(pc->panel);
    auto* start = p ? objc::resolve_as<text::Font>(p->font) : nullptr;
    PanelAnswer& a = pc->answer;
    a.font_name = start ? start->family_name() : "";
    a.font_size = start ? start->point_size() : text::kDefaultPointSize;
    if (TableView* t = pc->table(); t && t->selected_row >= 0 && t->selected_row < int64_t(pc->families.size()))
        a.font_name = pc->families[size_t(t->selected_row)];
    if (auto* f = objc::resolve_as<TextField>(pc->size_field)) {
        // While the size is edited, its field editor holds the text typed.
        Window* w = f->window_object();
        auto* fe = w ? objc::resolve_as<TextView>(w->field_editor) : nullptr;
        std::string typed = fe && fe->editing_for == f->id ? utf8_of(fe->text) : f->string_value();
        char* end = nullptr;
        errno = 0;
        double size = std::strtod(typed.c_str(), &end);
        if (end == typed.c_str() || errno || !std::isfinite(size) || size <= 0) return beep();
        a.font_size = std::min(size, text::kMaxPointSize);
    }
    a.font_traits = 0;
    if (auto* b = objc::resolve_as<Button>(pc->bold); b && b->state == STATE_ON) a.font_traits |= text::kBold;
    if (auto* i = objc::resolve_as<Button>(pc->italic); i && i->state == STATE_ON) a.font_traits |= text::kItalic;
    finish(pc, true);
}

// ---- the controller's methods ----

Value controller_rows(Object* self, Sel, const Value*) {
    PanelController* pc = controller_of(self);
    return Value::of(pc ? pc->rows() : int64_t(0));
}

Value controller_value(Object* self, Sel, const Value* args) {
    PanelController* pc = controller_of(self);
    int64_t row = args[2].integer();
    if (!pc || row < 0 || row >= pc->rows()) return Value::of(nullptr);
    if (pc->kind == PanelKind::FONT) return Value::of(static_cast<Object*>(String::make(pc->families[size_t(row)])));
    const Entry& e = pc->entries[size_t(row)];
    return Value::of(static_cast<Object*>(String::make(e.folder && e.name != ".." ? e.name + "/" : e.name)));
}

// A row chosen in a file panel shows its path in the path field; a save
// panel keeps the name it has for a folder's row.
Value controller_selection_changed(Object* self, Sel, const Value*) {
    PanelController* pc = controller_of(self);
    if (!pc || pc->kind == PanelKind::FONT) return Value();
    if (const Entry* e = selected_entry(pc); e && !(e->folder && pc->kind == PanelKind::SAVE)) {
        std::string path = normal(joined(pc->folder, e->name));
        if (e->folder && path != "/") path += "/";
        show_path(pc, path);
    }
    return Value();
}

Value controller_ok(Object* self, Sel, const Value*) {
    PanelController* pc = controller_of(self);
    if (!pc) return Value();
    objc::Retained keep(pc);
    if (pc->kind == PanelKind::FONT) {
        font_ok(pc);
        return Value();
    }
    // What the field says counts; a row only put its path there.
    file_ok(pc);
    return Value();
}

Value controller_cancel(Object* self, Sel, const Value*) {
    if (PanelController* pc = controller_of(self)) finish(pc, false);
    return Value();
}

// A double click on a row.
Value controller_open(Object* self, Sel, const Value*) {
    PanelController* pc = controller_of(self);
    if (!pc) return Value();
    objc::Retained keep(pc);
    if (pc->kind == PanelKind::FONT) {
        font_ok(pc);
    } else if (const Entry* e = selected_entry(pc)) {
        Entry chosen = *e;
        SavePanel* p = pc->file_panel();
        std::string path = joined(pc->folder, chosen.name);
        if (chosen.folder) enter_folder(pc, path);
        else if (pc->kind == PanelKind::SAVE) show_path(pc, path);
        else if (p) choose_paths(pc, normal(path));
    }
    return Value();
}

// The filter pop-up's choice goes to the backend as before; the list then
// shows what the new types let through.
Value controller_filter(Object* self, Sel, const Value* args) {
    PanelController* pc = controller_of(self);
    if (!pc) return Value();
    objc::Retained keep(pc);
    if (Object* to = objc::resolve(pc->accessory_target); to && pc->accessory_action)
        objc::send(to, pc->accessory_action, args[0].object());
    list_folder(pc);
    return Value();
}

// Keys nobody in the window took: Escape cancels, Return is OK.
Value controller_key_down(Object* self, Sel, const Value* args) {
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (e && e->key_code == KC_ESCAPE) return controller_cancel(self, nullptr, args);
    if (e && (e->key_code == KC_RETURN || e->key_code == 76)) return controller_ok(self, nullptr, args);
    beep();
    return Value();
}

// ---- the window ----

// A control's frame given from the content's top left (y down).
void place(View* content, View* v, double x, double top, double w, double h) {
    double height = content->bounds.size.height;
    v->init_with_frame(objc::make_rect(x, height - top - h, w, h));
    content->add_subview(v);
    objc::release(v);
}

Button* add_button(View* content, PanelController* pc, const std::string& title, Sel action, double x, double top,
                   double w) {
    auto* b = objc::alloc_as<Button>(classes().button);
    b->title = title;
    b->target = pc->id;
    b->action = action;
    place(content, b, x, top, w, 28);
    return b;
}

Button* add_check(View* content, const std::string& title, bool on, double x, double top) {
    auto* b = objc::alloc_as<Button>(classes().button);
    b->title = title;
    b->button_type = BUTTON_SWITCH;
    b->state = on ? STATE_ON : STATE_OFF;
    place(content, b, x, top, 90, 22);
    return b;
}

TextField* add_field(View* content, PanelController* pc, const std::string& text, double x, double top, double w) {
    auto* f = objc::alloc_as<TextField>(classes().text_field);
    f->editable = f->selectable = true;
    f->scrollable = true;
    f->target = pc->id;
    f->action = sel_ok();
    f->set_string_value(text);
    place(content, f, x, top, w, 22);
    return f;
}

void add_label(View* content, const std::string& text, double x, double top, double w) {
    auto* f = objc::alloc_as<TextField>(classes().text_field);
    f->bordered = false;
    f->draws_background = false;
    f->set_string_value(text);
    place(content, f, x, top, w, 22);
}

// The list: a table in a scroll view with a vertical scroller.
TableView* add_list(View* content, PanelController* pc, double x, double top, double w, double h) {
    auto* sv = objc::alloc_as<ScrollView>(classes().scroll_view);
    place(content, sv, x, top, w, h);
    sv->set_has_scroller(true, true);
    sv->border_type = 2;
    auto* t = objc::alloc_as<TableView>(classes().table_view);
    t->init_with_frame(objc::make_rect(0, 0, w - ScrollView::kScrollerWidth, h));
    TableColumn* column = TableColumn::make("name", w - ScrollView::kScrollerWidth);
    t->add_column(column);
    objc::release(column);
    t->data_source = pc->id;
    t->delegate = pc->id;
    t->target = pc->id;
    t->double_action = sel_open();
    sv->set_document_view(t);
    objc::release(t);
    t->reload_data();
    return t;
}

// Gives the panel its frame and content view (a panel made by alloc has
// neither), centred over the main window or the screen.
View* prepare_window(Window* w, Size content, const std::string& title) {
    Application* app = Application::shared();
    w->style_mask |= STYLE_TITLED | STYLE_CLOSABLE;
    if (w->title.empty()) w->set_title(title);
    Rect area{{0, 0}, content};
    Rect frame = Window::frame_for_content(area, w->style_mask);
    Rect ref = main_screen() ? main_screen()->visible_frame : Rect{{0, 0}, {1440, 900}};
    if (auto* main = app ? objc::resolve_as<Window>(app->main_window) : nullptr; main && main != w && !main->closed)
        ref = main->frame;
    frame.origin = Point{std::round(ref.origin.x + (ref.size.width - frame.size.width) / 2),
                         std::round(ref.origin.y + (ref.size.height - frame.size.height) / 2)};
    if (!w->frame_view) {
        auto* fv = objc::alloc_as<View>(classes().frame_view);
        fv->init_with_frame(Rect{{0, 0}, frame.size});
        fv->window = w->id;
        w->frame_view = fv;
    }
    w->frame = frame;
    w->frame_view->set_frame(Rect{{0, 0}, frame.size});
    auto* cv = objc::alloc_as<View>(classes().view);
    cv->init_with_frame(Rect{{0, 0}, content});
    w->set_content_view(cv);
    objc::release(cv);
    if (!objc::resolve(w->background)) {
        Object* pool = objc::push_pool();
        if (Color* bg = Color::named("windowBackground")) w->set_background(bg);
        objc::drain_pool(pool);
    }
    return w->content_view();
}

constexpr double kFileWidth = 460, kFileHeight = 340;
constexpr double kFontWidth = 380, kFontHeight = 320;

void build_file_panel(PanelController* pc, SavePanel* p) {
    bool folders_only = p->can_choose_directories && !p->can_choose_files;
    const char* title = pc->kind == PanelKind::SAVE ? "Save" : folders_only ? "Choose a Folder" : "Open";
    View* content = prepare_window(p, Size{kFileWidth, kFileHeight}, title);
    // The folder given, else the working one.
    std::error_code ec;
    fs::path start = is_folder(p->directory) ? fs::path(p->directory) : fs::current_path(ec);
    pc->folder = normal(ec || start.empty() ? fs::path("/").string() : start.string());
    std::string path = pc->kind == PanelKind::SAVE ? joined(pc->folder, p->name_field) : joined(pc->folder, "");
    if (folders_only || pc->kind != PanelKind::SAVE) path = pc->folder == "/" ? "/" : pc->folder + "/";
    pc->path_field = add_field(content, pc, path, 12, 12, kFileWidth - 24)->id;
    double list_bottom = kFileHeight - 52;
    if (auto* accessory = objc::resolve_as<View>(p->accessory)) {
        // The filter pop-up (or whatever accessory the panel was given) sits
        // under the list, its choices passing through the controller.
        double h = std::clamp(accessory->frame.size.height, 22.0, 80.0);
        double w = std::clamp(accessory->frame.size.width, 120.0, kFileWidth - 24);
        list_bottom -= h + 8;
        objc::retain(accessory);
        accessory->remove_from_superview();
        place(content, accessory, 12, list_bottom + 6, w, h);
        if (auto* pop = dynamic_cast<PopUpButton*>(accessory)) {
            pc->accessory = pop->id;
            pc->accessory_target = pop->target;
            pc->accessory_action = pop->action;
            pop->target = pc->id;
            pop->action = sel_filter();
        }
    }
    pc->list = add_list(content, pc, 12, 44, kFileWidth - 24, list_bottom - 44)->id;
    list_folder(pc);
    add_button(content, pc, "Cancel", sel_cancel(), kFileWidth - 204, kFileHeight - 40, 92);
    add_button(content, pc, pc->kind == PanelKind::SAVE ? "Save" : folders_only ? "Choose" : "Open", sel_ok(),
               kFileWidth - 104, kFileHeight - 40, 92);
}

void build_font_panel(PanelController* pc, SharedPanel* p) {
    View* content = prepare_window(p, Size{kFontWidth, kFontHeight}, "Fonts");
    auto* start = objc::resolve_as<text::Font>(p->font);
    for (const text::FontFamily& f : text::font_families())
        if (!p->monospaced_only || f.monospace) pc->families.push_back(f.name);
    TableView* t = add_list(content, pc, 12, 12, kFontWidth - 24, kFontHeight - 102);
    pc->list = t->id;
    t->reload_data();
    if (start) {
        auto at = std::find(pc->families.begin(), pc->families.end(), start->family_name());
        if (at != pc->families.end()) t->select_row(at - pc->families.begin());
    }
    double row = kFontHeight - 82;
    add_label(content, "Size", 12, row, 40);
    char size[32];
    std::snprintf(size, sizeof size, "%g", start ? start->point_size() : text::kDefaultPointSize);
    pc->size_field = add_field(content, pc, size, 52, row, 60)->id;
    uint32_t traits = start ? start->traits() : 0;
    pc->bold = add_check(content, "Bold", traits & text::kBold, 136, row)->id;
    pc->italic = add_check(content, "Italic", traits & text::kItalic, 232, row)->id;
    add_button(content, pc, "Cancel", sel_cancel(), kFontWidth - 204, kFontHeight - 40, 92);
    add_button(content, pc, "OK", sel_ok(), kFontWidth - 104, kFontHeight - 40, 92);
}

// Takes the run's content down: the accessory goes back to its own target
// and out of the window, the controls go.
void take_down(PanelController* pc, Window* w) {
    if (auto* pop = objc::resolve_as<PopUpButton>(pc->accessory)) {
        pop->target = pc->accessory_target;
        pop->action = pc->accessory_action;
    }
    if (auto* fe = objc::resolve_as<TextView>(w->field_editor); fe && fe->editing_for) fe->end_editing(0);
    w->make_first_responder(nullptr);
    if (View* content = w->content_view()) {
        std::vector<View*> subs = content->subviews;
        for (View* v : subs) v->remove_from_superview();
    }
    w->next_responder = 0;
}

}  // namespace

PanelAnswer run_panel(PanelKind kind, Window* panel) {
    Application* app = Application::shared();
    if (!app || !panel || kind == PanelKind::COLOR) return PanelAnswer{};
    auto* file = dynamic_cast<SavePanel*>(panel);
    auto* shared = dynamic_cast<SharedPanel*>(panel);
    if ((kind == PanelKind::FONT) != (shared != nullptr) || (kind != PanelKind::FONT && !file)) return PanelAnswer{};
    objc::Retained keep(panel);
    auto* pc = objc::alloc_as<PanelController>(g_controller_class);
    pc->kind = kind;
    pc->panel = panel->id;
    Object* pool = objc::push_pool();
    if (file) build_file_panel(pc, file);
    else build_font_panel(pc, shared);
    objc::drain_pool(pool);
    panel->next_responder = pc->id;
    // A panel is never the main window. A file panel counts as visible
    // while it is asked; shown now, its presenter hears of it.
    panel->can_become_main = false;
    if (file && !file->closed && std::find(app->windows.begin(), app->windows.end(), file->id) == app->windows.end())
        file->visible = false;
    if (auto* f = objc::resolve_as<View>(pc->path_field ? pc->path_field : pc->size_field))
        panel->make_first_responder(f);
    app->run_modal(panel);
    PanelAnswer answer = pc->answer;
    take_down(pc, panel);
    // A file panel is one call's window: off the screen and out of the
    // application's list, for its owner to release. The shared panels
    // close themselves once they have the answer.
    if (file && !file->closed) {
        file->order_out();
        app->window_closed(file);
    }
    objc::release(pc);
    return answer;
}

namespace detail {

void register_panel_windows(FrameworkClasses& c) {
    g_controller_class = objc::define_class("PanelController", c.object, []() -> Object* { return new PanelController(); });
    objc::Class* k = g_controller_class;
    const Selectors& s = sels();
    objc::add_method(k, s.number_of_rows, controller_rows, "l@:@");
    objc::add_method(k, s.object_value_for_column_row, controller_value, "@@:@@l");
    objc::add_method(k, s.table_selection_did_change, controller_selection_changed, "v@:@");
    objc::add_method(k, sel_ok(), controller_ok, "v@:@");
    objc::add_method(k, sel_cancel(), controller_cancel, "v@:@");
    objc::add_method(k, sel_open(), controller_open, "v@:@");
    objc::add_method(k, sel_filter(), controller_filter, "v@:@");
    objc::add_method(k, s.key_down, controller_key_down, "v@:@");
    objc::add_method(k, s.cancel_operation, controller_cancel, "v@:@");
}

}  // namespace detail
}  // namespace kov::appkit
