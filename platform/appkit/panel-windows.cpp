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

// A responder: the panel's next one, so that what the panel's controls
// leave (Escape in a field, keys nobody took) reaches it.
class PanelController : public Responder {
public:
    PanelKind kind = PanelKind::OPEN;
    Id panel = 0;
    // File panels: the path field, the folders' list (".." first) and the
    // files' list, the hidden files' check; the folder shown and what the
    // lists hold.
    Id path_field = 0, folder_list = 0, file_list = 0, hidden = 0;
    std::string folder;
    std::vector<Entry> folders, files;
    // The accessory's own target and action, put back after the run.
    Id accessory = 0, accessory_target = 0;
    Sel accessory_action = nullptr;
    // Font panels: the families' list (the fixed-width ones only while the
    // check is on), the styles', the sizes' with the size field, the
    // preview.
    Id family_list = 0, style_list = 0, size_list = 0, size_field = 0, fixed = 0, preview = 0;
    std::vector<std::string> families;
    PanelAnswer answer;

    SavePanel* file_panel() const { return objc::resolve_as<SavePanel>(panel); }
    TextField* field() const { return objc::resolve_as<TextField>(path_field); }
    TableView* folder_table() const { return objc::resolve_as<TableView>(folder_list); }
    TableView* file_table() const { return objc::resolve_as<TableView>(file_list); }
    TableView* table(Id which) const { return objc::resolve_as<TableView>(which); }
    bool shows_hidden() const {
        auto* b = objc::resolve_as<Button>(hidden);
        return b && b->state == STATE_ON;
    }
    bool folders_only() const {
        SavePanel* p = file_panel();
        return p && p->can_choose_directories && !p->can_choose_files;
    }
};

Sel sel_ok() { return objc::sel("kov-panel-ok:"); }
Sel sel_cancel() { return objc::sel("kov-panel-cancel:"); }
Sel sel_open() { return objc::sel("kov-panel-open:"); }
Sel sel_filter() { return objc::sel("kov-panel-filter:"); }
Sel sel_up() { return objc::sel("kov-panel-up:"); }
Sel sel_home() { return objc::sel("kov-panel-home:"); }
Sel sel_relist() { return objc::sel("kov-panel-relist:"); }
Sel sel_size() { return objc::sel("kov-panel-size:"); }

objc::Class* g_controller_class = nullptr;

PanelController* controller_of(Object* self) { return dynamic_cast<PanelController*>(self); }

// The styles a font panel offers, with their traits.
struct Style {
    const char* name;
    uint32_t traits;
};
constexpr Style kStyles[] = {
    {"Regular", 0}, {"Bold", text::kBold}, {"Italic", text::kItalic}, {"Bold Italic", text::kBold | text::kItalic}};
constexpr double kSizes[] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 24, 36, 48, 72};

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

// Lists the folder: its folders after ".." (but at the root) in one list,
// the files the panel takes (none for a folder panel) in the other, each
// by name; hidden entries only while the check says so.
void list_folder(PanelController* pc) {
    SavePanel* p = pc->file_panel();
    pc->folders.clear();
    pc->files.clear();
    if (!p) return;
    if (pc->folder != "/") pc->folders.push_back(Entry{"..", true});
    std::vector<Entry> folders, files;
    bool hidden = pc->shows_hidden();
    std::error_code ec;
    for (fs::directory_iterator it(pc->folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || (name[0] == '.' && !hidden)) continue;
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
    pc->folders.insert(pc->folders.end(), folders.begin(), folders.end());
    pc->files = std::move(files);
    for (TableView* t : {pc->folder_table(), pc->file_table()})
        if (t) {
            t->reload_data();
            t->select_row(-1);
        }
}

// Shows a path in the path field (its field editor too, while it is edited).
void show_path(PanelController* pc, const std::string& path) {
    TextField* f = pc->field();
    if (!f) return;
    f->set_string_value(path);
}

// What the path field holds, its field editor's text while it is edited.
std::string field_text(TextField* f) {
    if (!f) return "";
    Window* w = f->window_object();
    auto* fe = w ? objc::resolve_as<TextView>(w->field_editor) : nullptr;
    return fe && fe->editing_for == f->id ? utf8_of(fe->text) : f->string_value();
}

std::string base_name(const std::string& path) {
    size_t at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string folder_shown(const std::string& folder) { return folder == "/" ? "/" : folder + "/"; }

void enter_folder(PanelController* pc, const std::string& folder) {
    SavePanel* p = pc->file_panel();
    std::string keep = p && pc->kind == PanelKind::SAVE ? base_name(field_text(pc->field())) : "";
    pc->folder = normal(folder);
    list_folder(pc);
    show_path(pc, pc->kind == PanelKind::SAVE ? joined(pc->folder, keep) : folder_shown(pc->folder));
}

void finish(PanelController* pc, bool ok) {
    pc->answer.ok = ok;
    if (Application* app = Application::shared()) app->stop_modal(ok ? 1 : 0);
}

void choose_paths(PanelController* pc, std::vector<std::string> paths) {
    pc->answer.paths = std::move(paths);
    finish(pc, true);
}

// The rows chosen in a list that takes several, as paths; empty unless
// more than one is chosen.
std::vector<std::string> chosen_rows(PanelController* pc, TableView* t, const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    if (!t || !t->allows_multiple || t->selected_rows.size() < 2) return out;
    for (int64_t r : t->selected_rows)
        if (r >= 0 && r < int64_t(entries.size()) && entries[size_t(r)].name != "..")
            out.push_back(normal(joined(pc->folder, entries[size_t(r)].name)));
    return out;
}

// OK, or Return in the path field: what the field names is chosen, or
// entered when it is a folder (a folder panel chooses folders); several
// rows chosen in a list that takes them are chosen together.
void file_ok(PanelController* pc) {
    SavePanel* p = pc->file_panel();
    TextField* f = pc->field();
    if (!p || !f) return;
    if (pc->folders_only()) {
        if (std::vector<std::string> many = chosen_rows(pc, pc->folder_table(), pc->folders); !many.empty())
            return choose_paths(pc, many);
    } else if (pc->kind != PanelKind::SAVE) {
        if (std::vector<std::string> many = chosen_rows(pc, pc->file_table(), pc->files); !many.empty())
            return choose_paths(pc, many);
    }
    std::string path = joined(pc->folder, field_text(f));
    bool folder = is_folder(path);
    if (pc->folders_only()) {
        if (!folder) return beep();
        return choose_paths(pc, {normal(path)});
    }
    if (folder) return enter_folder(pc, path);
    if (pc->kind == PanelKind::SAVE) {
        if (base_name(path).empty()) return beep();
        return choose_paths(pc, {normal(path)});
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) return beep();
    choose_paths(pc, {normal(path)});
}

// The entry of a list's current row (the last one clicked).
const Entry* current_entry(TableView* t, const std::vector<Entry>& entries) {
    if (!t || t->selected_row < 0 || t->selected_row >= int64_t(entries.size())) return nullptr;
    return &entries[size_t(t->selected_row)];
}

// ---- the font ----

// The font the panel's controls describe now; not `ok` while its size is
// no positive number.
struct FontChoice {
    std::string family;
    double size = 0;
    uint32_t traits = 0;
    bool ok = false;
};

FontChoice font_choice(PanelController* pc) {
    FontChoice c;
    auto* p = objc::resolve_as<SharedPanel>(pc->panel);
    auto* start = p ? objc::resolve_as<text::Font>(p->font) : nullptr;
    c.family = start ? start->family_name() : "";
    if (TableView* t = pc->table(pc->family_list); t && t->selected_row >= 0 && t->selected_row < int64_t(pc->families.size()))
        c.family = pc->families[size_t(t->selected_row)];
    if (TableView* t = pc->table(pc->style_list); t && t->selected_row >= 0 && t->selected_row < int64_t(std::size(kStyles)))
        c.traits = kStyles[t->selected_row].traits;
    std::string typed = field_text(objc::resolve_as<TextField>(pc->size_field));
    char* end = nullptr;
    errno = 0;
    double size = std::strtod(typed.c_str(), &end);
    if (end == typed.c_str() || errno || !std::isfinite(size) || size <= 0) return c;
    c.size = std::min(size, text::kMaxPointSize);
    c.ok = true;
    return c;
}

// The panel's sizes are the shown ones; a font is made at the point size
// of one.
double shown_of(PanelController* pc, double point) {
    auto* p = objc::resolve_as<SharedPanel>(pc->panel);
    return p && p->shown_size ? p->shown_size(point) : point;
}

double point_of(PanelController* pc, double shown) {
    auto* p = objc::resolve_as<SharedPanel>(pc->panel);
    return p && p->point_size_of ? p->point_size_of(shown) : shown;
}

// The preview shows its text in the font chosen.
void update_preview(PanelController* pc) {
    auto* f = objc::resolve_as<TextField>(pc->preview);
    FontChoice c = font_choice(pc);
    if (!f || !c.ok) return;
    text::Font* font = text::make_font(c.family, std::min(point_of(pc, c.size), 48.0), (c.traits & text::kBold) ? 700 : 400,
                                       (c.traits & text::kItalic) != 0);
    if (font) {
        objc::retain(font);
        objc::release(objc::resolve(f->font));
        f->font = font->id;
        objc::release(font);
    }
    f->needs_display = true;
}

// Lists the families (the fixed-width ones only while the check is on),
// keeping the one chosen when it is still there, else choosing the first.
void list_families(PanelController* pc, const std::string& keep) {
    auto* p = objc::resolve_as<SharedPanel>(pc->panel);
    auto* fixed = objc::resolve_as<Button>(pc->fixed);
    bool mono = fixed ? fixed->state == STATE_ON : p && p->monospaced_only;
    pc->families.clear();
    for (const text::FontFamily& f : text::font_families())
        if (!mono || f.monospace) pc->families.push_back(f.name);
    TableView* t = pc->table(pc->family_list);
    if (!t) return;
    t->reload_data();
    // A family the list no longer holds gives way to its first.
    auto at = std::find(pc->families.begin(), pc->families.end(), keep);
    t->select_row(at != pc->families.end() ? at - pc->families.begin() : pc->families.empty() ? -1 : 0);
}

void font_ok(PanelController* pc) {
    FontChoice c = font_choice(pc);
    if (!c.ok) return beep();
    PanelAnswer& a = pc->answer;
    a.font_name = c.family;
    a.font_size = std::min(point_of(pc, c.size), text::kMaxPointSize);
    a.font_traits = c.traits;
    finish(pc, true);
}

// ---- the controller's methods ----

// The rows of a list, by the list.
Value controller_rows(Object* self, Sel, const Value* args) {
    PanelController* pc = controller_of(self);
    if (!pc) return Value::of(int64_t(0));
    Id t = objc::id_of(args[0].object());
    if (t == pc->folder_list) return Value::of(int64_t(pc->folders.size()));
    if (t == pc->file_list) return Value::of(int64_t(pc->files.size()));
    if (t == pc->family_list) return Value::of(int64_t(pc->families.size()));
    if (t == pc->style_list) return Value::of(int64_t(std::size(kStyles)));
    if (t == pc->size_list) return Value::of(int64_t(std::size(kSizes)));
    return Value::of(int64_t(0));
}

Value controller_value(Object* self, Sel, const Value* args) {
    PanelController* pc = controller_of(self);
    Id t = objc::id_of(args[0].object());
    int64_t row = args[2].integer();
    if (!pc || row < 0) return Value::of(nullptr);
    auto text = [](const std::string& s) { return Value::of(static_cast<Object*>(String::make(s))); };
    if (t == pc->folder_list && row < int64_t(pc->folders.size())) {
        const Entry& e = pc->folders[size_t(row)];
        return text(e.name == ".." ? e.name : e.name + "/");
    }
    if (t == pc->file_list && row < int64_t(pc->files.size())) return text(pc->files[size_t(row)].name);
    if (t == pc->family_list && row < int64_t(pc->families.size())) return text(pc->families[size_t(row)]);
    if (t == pc->style_list && row < int64_t(std::size(kStyles))) return text(kStyles[row].name);
    if (t == pc->size_list && row < int64_t(std::size(kSizes))) {
        char size[16];
        std::snprintf(size, sizeof size, "%g", kSizes[row]);
        return text(size);
    }
    return Value::of(nullptr);
}

// A row chosen shows what it names: a file's or folder's path in the path
// field (a save panel keeps its name for a folder's row; several files
// chosen show the last one clicked), a size in the size field; the font's
// preview follows.
Value controller_selection_changed(Object* self, Sel, const Value* args) {
    PanelController* pc = controller_of(self);
    auto* n = dynamic_cast<Notification*>(args[0].object());
    if (!pc || !n) return Value();
    objc::Retained keep(pc);
    if (pc->kind == PanelKind::FONT) {
        if (n->object == pc->size_list)
            if (TableView* t = pc->table(pc->size_list); t && t->selected_row >= 0 && t->selected_row < int64_t(std::size(kSizes))) {
                auto* f = objc::resolve_as<TextField>(pc->size_field);
                Window* w = f ? f->window_object() : nullptr;
                // The size typed so far gives way to the size chosen.
                if (auto* fe = w ? objc::resolve_as<TextView>(w->field_editor) : nullptr; fe && fe->editing_for == pc->size_field)
                    fe->end_editing(0);
                char size[16];
                std::snprintf(size, sizeof size, "%g", kSizes[t->selected_row]);
                if (f) f->set_string_value(size);
            }
        update_preview(pc);
        return Value();
    }
    const Entry* e = nullptr;
    if (n->object == pc->folder_list) e = current_entry(pc->folder_table(), pc->folders);
    else if (n->object == pc->file_list) e = current_entry(pc->file_table(), pc->files);
    if (!e) return Value();
    Entry chosen = *e;
    // A row of one list leaves the other's choice.
    if (TableView* other = pc->table(n->object == pc->folder_list ? pc->file_list : pc->folder_list))
        other->select_row(-1);
    if (chosen.folder && pc->kind == PanelKind::SAVE) return Value();
    std::string path = normal(joined(pc->folder, chosen.name));
    if (chosen.folder && path != "/") path += "/";
    show_path(pc, path);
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

// A double click on a row: a folder is entered, a file chosen (a save
// panel takes its name), a family chosen.
Value controller_open(Object* self, Sel, const Value* args) {
    PanelController* pc = controller_of(self);
    if (!pc) return Value();
    objc::Retained keep(pc);
    if (pc->kind == PanelKind::FONT) {
        font_ok(pc);
        return Value();
    }
    Id from = objc::id_of(args[0].object());
    const Entry* e = from == pc->folder_list ? current_entry(pc->folder_table(), pc->folders)
                     : from == pc->file_list ? current_entry(pc->file_table(), pc->files)
                                             : nullptr;
    if (!e) return Value();
    Entry chosen = *e;
    std::string path = joined(pc->folder, chosen.name);
    if (chosen.folder) enter_folder(pc, path);
    else if (pc->kind == PanelKind::SAVE) show_path(pc, path);
    else choose_paths(pc, {normal(path)});
    return Value();
}

// Up goes to the folder above, Home to the user's home folder.
Value controller_up(Object* self, Sel, const Value*) {
    PanelController* pc = controller_of(self);
    if (!pc || pc->folder == "/") return Value();
    objc::Retained keep(pc);
    enter_folder(pc, joined(pc->folder, ".."));
    return Value();
}

Value controller_home(Object* self, Sel, const Value*) {
    PanelController* pc = controller_of(self);
    if (!pc) return Value();
    objc::Retained keep(pc);
    const char* home = std::getenv("HOME");
    if (!home || !is_folder(home)) {
        beep();
        return Value();
    }
    enter_folder(pc, home);
    return Value();
}

// The hidden files' check lists the folder again; the fixed-width check
// lists the families again.
Value controller_relist(Object* self, Sel, const Value*) {
    PanelController* pc = controller_of(self);
    if (!pc) return Value();
    objc::Retained keep(pc);
    if (pc->kind == PanelKind::FONT) {
        TableView* t = pc->table(pc->family_list);
        std::string keep_family = t && t->selected_row >= 0 && t->selected_row < int64_t(pc->families.size())
                                      ? pc->families[size_t(t->selected_row)]
                                      : "";
        list_families(pc, keep_family);
        update_preview(pc);
    } else {
        list_folder(pc);
    }
    return Value();
}

// Return in the size field: the size is taken (and shown in the preview)
// and the panel answers.
Value controller_size(Object* self, Sel cmd, const Value* args) { return controller_ok(self, cmd, args); }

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

// Up and Down in the path field move the choice in the list the panel
// chooses from (the field keeps the keys and shows the row's path): the
// files', or the folders' in a folder panel, while no file is listed or
// while a folder's row is chosen. Other commands are the field's own.
Value controller_field_command(Object* self, Sel, const Value* args) {
    PanelController* pc = controller_of(self);
    Object* f = args[0].object();
    Sel command = args[2].kind == Value::SELECTOR ? args[2].s : nullptr;
    const Selectors& s = sels();
    if (!pc || !f || f->id != pc->path_field || (command != s.move_up && command != s.move_down))
        return Value::of(false);
    objc::Retained keep(pc);
    TableView* files = pc->file_table();
    TableView* folders = pc->folder_table();
    TableView* list = pc->folders_only() || !files || files->rows == 0 || (folders && folders->selected_row >= 0)
                          ? folders
                          : files;
    if (!list) return Value::of(false);
    list->move_by_key(command == s.move_up ? KC_UP : KC_DOWN);
    return Value::of(true);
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

Button* add_check(View* content, PanelController* pc, const std::string& title, bool on, Sel action, double x,
                  double top, double w) {
    auto* b = objc::alloc_as<Button>(classes().button);
    b->title = title;
    b->alignment = 0;
    b->button_type = BUTTON_SWITCH;
    b->state = on ? STATE_ON : STATE_OFF;
    b->target = pc->id;
    b->action = action;
    place(content, b, x, top, w, 22);
    return b;
}

TextField* add_field(View* content, PanelController* pc, const std::string& text, Sel action, double x, double top,
                     double w) {
    auto* f = objc::alloc_as<TextField>(classes().text_field);
    f->editable = f->selectable = true;
    f->scrollable = true;
    f->target = pc->id;
    f->action = action;
    f->delegate = pc->id;
    f->set_string_value(text);
    place(content, f, x, top, w, 22);
    return f;
}

TextField* add_label(View* content, const std::string& text, double x, double top, double w, double h = 18) {
    auto* f = objc::alloc_as<TextField>(classes().text_field);
    f->bordered = false;
    f->draws_background = false;
    f->set_string_value(text);
    place(content, f, x, top, w, h);
    return f;
}

// A list: a table in a scroll view with a vertical scroller.
TableView* add_list(View* content, PanelController* pc, double x, double top, double w, double h, bool many = false) {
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
    t->allows_multiple = many;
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

constexpr double kFileWidth = 560, kFileHeight = 420;
constexpr double kFontWidth = 500, kFontHeight = 380;

// Up, Home and the path field on top; the folders beside the files; the
// filter pop-up (the accessory) and the hidden files' check under them;
// Cancel and OK at the bottom right.
void build_file_panel(PanelController* pc, SavePanel* p) {
    bool folders_only = p->can_choose_directories && !p->can_choose_files;
    const char* title = pc->kind == PanelKind::SAVE ? "Save" : folders_only ? "Choose a Folder" : "Open";
    View* content = prepare_window(p, Size{kFileWidth, kFileHeight}, title);
    // The folder given, else the working one.
    std::error_code ec;
    fs::path start = is_folder(p->directory) ? fs::path(p->directory) : fs::current_path(ec);
    pc->folder = normal(ec || start.empty() ? fs::path("/").string() : start.string());
    std::string path = pc->kind == PanelKind::SAVE ? joined(pc->folder, p->name_field) : folder_shown(pc->folder);
    add_button(content, pc, "Up", sel_up(), 12, 10, 56);
    add_button(content, pc, "Home", sel_home(), 72, 10, 64);
    pc->path_field = add_field(content, pc, path, sel_ok(), 144, 13, kFileWidth - 156)->id;
    double lists_top = 68, bottom = kFileHeight - 52;
    double under = bottom - 28;  // the row of the filter and the hidden files' check
    View* accessory = objc::resolve_as<View>(p->accessory);
    double accessory_h = accessory ? std::clamp(accessory->frame.size.height, 22.0, 80.0) : 22;
    if (accessory) under = bottom - accessory_h - 6;
    // A folder panel lists folders alone, over the whole width: its files'
    // list is there for the controller, hidden.
    double folder_w = folders_only ? kFileWidth - 24 : std::round((kFileWidth - 32) * 0.4);
    double files_x = 12 + folder_w + 8;
    add_label(content, "Folders", 12, 46, folder_w);
    if (!folders_only) add_label(content, "Files", files_x, 46, kFileWidth - 12 - files_x);
    pc->folder_list = add_list(content, pc, 12, lists_top, folder_w, under - 6 - lists_top, folders_only && p->allows_multiple)->id;
    TableView* files = add_list(content, pc, folders_only ? 12 : files_x, lists_top,
                                folders_only ? folder_w : kFileWidth - 12 - files_x, under - 6 - lists_top,
                                !folders_only && pc->kind != PanelKind::SAVE && p->allows_multiple);
    files->enabled = !folders_only;
    if (folders_only)
        for (View* v = files; v && v != content; v = v->superview_view())
            if (v->superview_view() == content) v->set_hidden(true);
    pc->file_list = files->id;
    if (accessory) {
        // The filter pop-up (or whatever accessory the panel was given) sits
        // under the files, its choices passing through the controller.
        // A folder panel's goes at the right, beside the hidden files' check.
        double at = folders_only ? std::round(kFileWidth / 2) : files_x;
        double w = std::clamp(accessory->frame.size.width, 120.0, kFileWidth - at - 12);
        objc::retain(accessory);
        accessory->remove_from_superview();
        place(content, accessory, folders_only ? kFileWidth - 12 - w : at, under, w, accessory_h);
        if (auto* pop = dynamic_cast<PopUpButton*>(accessory)) {
            pc->accessory = pop->id;
            pc->accessory_target = pop->target;
            pc->accessory_action = pop->action;
            pop->target = pc->id;
            pop->action = sel_filter();
        }
    }
    pc->hidden = add_check(content, pc, "Hidden files", false, sel_relist(), 12, under,
                           folders_only ? std::round(kFileWidth / 2) - 24 : folder_w)->id;
    list_folder(pc);
    add_button(content, pc, "Cancel", sel_cancel(), kFileWidth - 204, kFileHeight - 40, 92);
    add_button(content, pc, pc->kind == PanelKind::SAVE ? "Save" : folders_only ? "Choose" : "Open", sel_ok(),
               kFileWidth - 104, kFileHeight - 40, 92);
}

// The families, their styles and the sizes side by side (the size field
// above the sizes), the fixed-width check, the preview, Cancel and OK.
void build_font_panel(PanelController* pc, SharedPanel* p) {
    View* content = prepare_window(p, Size{kFontWidth, kFontHeight}, "Fonts");
    auto* start = objc::resolve_as<text::Font>(p->font);
    double lists_top = 34, lists_h = kFontHeight - 200;
    add_label(content, "Family", 12, 12, 200);
    add_label(content, "Style", 268, 12, 120);
    add_label(content, "Size", 396, 12, 92);
    pc->family_list = add_list(content, pc, 12, lists_top, 248, lists_h)->id;
    TableView* styles = add_list(content, pc, 268, lists_top, 120, lists_h);
    pc->style_list = styles->id;
    // The size shown is the start font's, as the list's sizes are.
    double start_size = shown_of(pc, start ? start->point_size() : text::kDefaultPointSize);
    char size[32];
    std::snprintf(size, sizeof size, "%g", start_size);
    pc->size_field = add_field(content, pc, size, sel_size(), 396, lists_top, 92)->id;
    TableView* sizes = add_list(content, pc, 396, lists_top + 28, 92, lists_h - 28);
    pc->size_list = sizes->id;
    // Their rows, now that the controller knows them.
    styles->reload_data();
    sizes->reload_data();
    double row = lists_top + lists_h + 8;
    pc->fixed = add_check(content, pc, "Fixed width only", p->monospaced_only, sel_relist(), 12, row, 200)->id;
    auto* preview = add_label(content, "The quick brown fox jumps over the lazy dog", 12, row + 30, kFontWidth - 24, 72);
    preview->bordered = true;
    preview->draws_background = true;
    pc->preview = preview->id;
    list_families(pc, start ? start->family_name() : "");
    uint32_t traits = start ? start->traits() & (text::kBold | text::kItalic) : 0;
    for (size_t i = 0; i < std::size(kStyles); ++i)
        if (kStyles[i].traits == traits) styles->select_row(int64_t(i));
    for (size_t i = 0; i < std::size(kSizes); ++i)
        if (kSizes[i] == start_size) sizes->select_row(int64_t(i));
    update_preview(pc);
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
    if (auto* preview = objc::resolve_as<TextField>(pc->preview)) {
        objc::release(objc::resolve(preview->font));
        preview->font = 0;
    }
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
    g_controller_class = objc::define_class("PanelController", c.responder, []() -> Object* { return new PanelController(); });
    objc::Class* k = g_controller_class;
    const Selectors& s = sels();
    objc::add_method(k, s.number_of_rows, controller_rows, "l@:@");
    objc::add_method(k, s.object_value_for_column_row, controller_value, "@@:@@l");
    objc::add_method(k, s.table_selection_did_change, controller_selection_changed, "v@:@");
    objc::add_method(k, sel_ok(), controller_ok, "v@:@");
    objc::add_method(k, sel_cancel(), controller_cancel, "v@:@");
    objc::add_method(k, sel_open(), controller_open, "v@:@");
    objc::add_method(k, sel_filter(), controller_filter, "v@:@");
    objc::add_method(k, sel_up(), controller_up, "v@:@");
    objc::add_method(k, sel_home(), controller_home, "v@:@");
    objc::add_method(k, sel_relist(), controller_relist, "v@:@");
    objc::add_method(k, sel_size(), controller_size, "v@:@");
    objc::add_method(k, s.key_down, controller_key_down, "v@:@");
    objc::add_method(k, s.control_text_view_do_command, controller_field_command, "B@:@@:");
    objc::add_method(k, s.cancel_operation, controller_cancel, "v@:@");
}

}  // namespace detail
}  // namespace kov::appkit
