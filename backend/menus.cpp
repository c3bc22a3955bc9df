// Menus and tab panels.
//
// A menu block is read from its head: a string followed by a block is a
// submenu, a string followed by a word an item reporting that word (its
// tag is the word's symbol id), any other string an item reporting none
// (tag -1), the word `---` a separator; everything else is skipped. Every
// item sends `kov-menu-action:` to the view or window whose face owns the
// menu, which makes a `menu` event carrying the tag.
//
// Building reads the block's cells in place: nothing here allocates
// runtime values or runs language code, so the cells cannot move meanwhile.
#include "backend/menus.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/classes.h"
#include "backend/events.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "boot/system.h"
#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/integer.h"
#include "datatypes/types.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "runtime/collector.h"
#include "runtime/ownership.h"

namespace kov::gui {

namespace {

using appkit::Menu;
using appkit::MenuItem;
using objc::Object;
using objc::Sel;
using objc::Value;

Sel menu_action_selector() {
    static Sel s = objc::sel("kov-menu-action:");
    return s;
}

// Adds an item to the menu; the menu holds it from then on.
MenuItem* add_item(Menu* menu, const std::string& title, Sel action, const std::string& key, Object* target) {
    MenuItem* item = MenuItem::make(title, action, key);
    item->target = objc::id_of(target);
    menu->add_item(item);
    objc::release(item);
    return item;
}

void add_separator(Menu* menu) { menu->add_item(MenuItem::separator_item()); }

// The block's nodes being built, outermost first: a block met again inside
// itself gives a plain item instead of a submenu built without end.
void build_into(const Cell* block, Menu* menu, Object* target, std::vector<uint32_t>* building) {
    building->push_back(block->data2);
    int32_t n = block::cell_count(block);
    for (int32_t i = 0; i < n; i++) {
        const Cell* c = block::cell_at(block, block->data1 + uint32_t(i));
        if (cell::type(c) == TYPE_STRING) {
            MenuItem* item = add_item(menu, appkit::text_of(backend::to_ns_string(c)), nullptr, "", target);
            const Cell* next = i + 1 < n ? block::cell_at(block, block->data1 + uint32_t(i) + 1) : nullptr;
            uint32_t next_type = next ? cell::type(next) : TYPE_NONE;
            bool inside = next_type == TYPE_BLOCK &&
                          std::find(building->begin(), building->end(), next->data2) != building->end();
            if (next_type == TYPE_BLOCK && !inside) {
                Menu* sub = Menu::make(item->title);
                build_into(next, sub, target, building);
                item->submenu = sub->id;  // the item holds the new menu
                i++;
            } else {
                item->tag = next_type == TYPE_WORD ? int64_t(next->data2) : -1;
                item->action = menu_action_selector();
                if (next_type == TYPE_WORD || inside) i++;
            }
        } else if (backend::is_word(c, "---")) {
            add_separator(menu);
        }
    }
    building->pop_back();
}

void forget_in(Menu* menu, objc::Id target, int depth) {
    if (!menu || depth > 64) return;
    for (MenuItem* item : menu->items) {
        if (item->target == target) {
            item->target = 0;
            item->action = nullptr;
        }
        forget_in(objc::resolve_as<Menu>(item->submenu), target, depth + 1);
    }
}

// A chosen item: a `menu` event for the receiver's face with the item's tag.
Value menu_action(Object* self, Sel, const Value* args) {
    auto* item = dynamic_cast<MenuItem*>(args[0].object());
    if (!item) return Value();
    objc::Retained keep(self);
    make_event(self, uint32_t(item->tag), event::EVT_MENU);
    return Value();
}

// The tab view carries the backend's change mark while the backend itself
// makes or selects tabs: its delegate, asked for every switch, then sends
// no `change` for it. The mark it had before comes back afterwards.
class BackendTabEdit {
public:
    explicit BackendTabEdit(appkit::TabView* tabs)
        : id_(tabs->id), before_(objc::get_associated(tabs, backend::keys::kBackendChanging)) {
        objc::set_associated(tabs, backend::keys::kBackendChanging, id_, objc::kAssign);
    }
    ~BackendTabEdit() {
        if (Object* tabs = objc::resolve(id_))
            objc::set_associated(tabs, backend::keys::kBackendChanging, before_, objc::kAssign);
    }
    BackendTabEdit(const BackendTabEdit&) = delete;
    BackendTabEdit& operator=(const BackendTabEdit&) = delete;

private:
    objc::Id id_;
    objc::Id before_;
};

}  // namespace

std::string app_name() {
    const boot::SystemRecord& r = boot::system_record();
    std::string path = r.argc > 0 && r.argv && r.argv[0] ? r.argv[0] : "";
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    return name.empty() ? "kov" : name;
}

// The application's menu holds the keys that work in every window: Quit's
// Control+Q. This desktop has no About box, preferences, services or
// hidden applications of its own, and the menu strip shows only the
// menus a window's face gives (File, Options, Help for the console).
void init_app_menu() {
    auto* app = objc::resolve_as<appkit::Application>(state().application);
    if (!app || objc::resolve(app->main_menu)) return;
    std::string name = app_name();
    Menu* main = Menu::make("NSAppleMenu");
    Menu* apple = Menu::make("Apple");
    add_item(apple, "Quit " + name, objc::sel("terminate:"), "q", app);
    MenuItem* holder = add_item(main, "", nullptr, "", nullptr);
    holder->submenu = apple->id;  // the item takes the reference
    app->main_menu = main->id;    // the application takes the reference
}

Menu* build_menu(const Cell* block, Menu* menu, Object* target) {
    if (!block || cell::type(block) != TYPE_BLOCK || !menu) return nullptr;
    std::vector<uint32_t> building;
    build_into(block, menu, target, &building);
    return menu;
}

void set_context_menu(appkit::View* view, const Cell* block) {
    if (!view || !block || cell::type(block) != TYPE_BLOCK) return;
    Menu* menu = Menu::make("");
    build_menu(block, menu, view);
    view->set_menu(menu);
    objc::release(menu);
}

bool is_menu_bar(const Cell* menu, const Cell* type) {
    if (!menu || cell::type(menu) != TYPE_BLOCK || block::cell_count(menu) <= 0) return false;
    if (!backend::is_word(type, "window")) return false;
    return !backend::is_word(block::cell_at(menu, menu->data1), "popup");
}

namespace {

// The view that carries a face's context menu: the view of a base, panel
// or rich text (the document of a scrollable one), a text list's table;
// nullptr for the other types, and for a base whose `options` is an odd
// block, whose set-up stops before its menu.
appkit::View* context_menu_view(Object* obj, const Cell* face, int face_type) {
    switch (face_type) {
    case FT_BASE:
    case FT_PANEL:
    case FT_RICH_TEXT: {
        const Cell* options = facet(face, FACE_OBJ_OPTIONS);
        if (options && cell::type(options) == TYPE_BLOCK && block::cell_count(options) % 2) return nullptr;
        auto* view = dynamic_cast<appkit::View*>(obj);
        if (auto* scroll = dynamic_cast<appkit::ScrollView*>(obj))
            if (auto* doc = objc::resolve_as<appkit::View>(scroll->document)) view = doc;
        return view;
    }
    case FT_TEXT_LIST:
        if (auto* scroll = dynamic_cast<appkit::ScrollView*>(obj))
            return objc::resolve_as<appkit::View>(scroll->document);
        return nullptr;
    default:
        return nullptr;
    }
}

}  // namespace

void attach_menus(Object* obj, const Cell* face_value, int face_type) {
    if (!obj || !face_value) return;
    Cell face = *face_value;
    gc::Roots roots;
    roots.add(&face);
    const Cell* menu = facet(&face, FACE_OBJ_MENU);
    if (!menu || cell::type(menu) != TYPE_BLOCK) return;
    if (face_type == FT_WINDOW) {
        auto* app = appkit::Application::shared();
        if (state().main_menu || !app || !is_menu_bar(menu, facet(&face, FACE_OBJ_TYPE))) return;
        state().main_menu = app->main_menu;
        build_menu(menu, objc::resolve_as<Menu>(app->main_menu), obj);
        return;
    }
    set_context_menu(context_menu_view(obj, &face, face_type), menu);
}

void change_menu(Object* obj, const Cell* face_value, int face_type) {
    if (!obj || !face_value) return;
    Cell face = *face_value;
    gc::Roots roots;
    roots.add(&face);
    const Cell* menu = facet(&face, FACE_OBJ_MENU);
    if (face_type == FT_WINDOW) {
        auto* app = appkit::Application::shared();
        Menu* main = app ? objc::resolve_as<Menu>(app->main_menu) : nullptr;
        if (!main) return;
        if (is_menu_bar(menu, facet(&face, FACE_OBJ_TYPE))) {
            // The menu bar in use is not built again; with none in use
            // (its window took it away), this window's is.
            if (!state().main_menu) build_menu(menu, main, obj);
            state().main_menu = app->main_menu;
            return;
        }
        // A window that takes its menu bar away (the console's F12) takes
        // its items out of the main menu: each window on this desktop shows
        // the items aimed at it, so the strip goes with them.
        bool had = false;
        for (size_t i = main->items.size(); i-- > 1;) {
            Menu* sub = objc::resolve_as<Menu>(main->items[i]->submenu);
            MenuItem* item = main->items[i];
            bool aimed = item->target == obj->id;
            for (size_t k = 0; sub && !aimed && k < sub->items.size(); ++k) aimed = sub->items[k]->target == obj->id;
            if (!aimed) continue;
            main->items.erase(main->items.begin() + long(i));
            objc::release(item);
            had = true;
        }
        if (had) state().main_menu = 0;
        return;
    }
    appkit::View* view = context_menu_view(obj, &face, face_type);
    if (!view) return;
    if (menu && cell::type(menu) == TYPE_BLOCK) set_context_menu(view, menu);
    else view->set_menu(nullptr);
}

void forget_menu_target(objc::Id target) {
    if (!target) return;
    if (auto* app = appkit::Application::shared()) forget_in(objc::resolve_as<Menu>(app->main_menu), target, 0);
}

void set_tabs(appkit::TabView* tabs, const Cell* face_value) {
    if (!tabs || !face_value) return;
    Cell face = *face_value;
    gc::Roots roots;
    roots.add(&face);
    BackendTabEdit edit(tabs);
    while (!tabs->items.empty()) tabs->remove_item(tabs->items.back());
    const Cell* data = facet(&face, FACE_OBJ_DATA);
    const Cell* pane = facet(&face, FACE_OBJ_PANE);
    if (data && cell::type(data) == TYPE_BLOCK) {
        int32_t n = block::cell_count(data);
        int32_t panes = pane && cell::type(pane) == TYPE_BLOCK ? block::cell_count(pane) : 0;
        int32_t next_pane = 0;
        for (int32_t i = 0; i < n; i++) {
            const Cell* label = block::cell_at(data, data->data1 + uint32_t(i));
            if (cell::type(label) != TYPE_STRING) continue;
            auto* item = objc::alloc_as<appkit::TabViewItem>(objc::get_class("NSTabViewItem"));
            if (!item) break;
            item->label = appkit::text_of(backend::to_ns_string(label));
            // One pane face per label, in order, while faces remain.
            if (next_pane < panes) {
                const Cell* page = block::cell_at(pane, pane->data1 + uint32_t(next_pane++));
                if (cell::type(page) == TYPE_OBJECT)
                    if (auto* v = objc::resolve_as<appkit::View>(face_handle(page))) item->view = objc::retain(v)->id;
            }
            tabs->add_item(item);
            objc::release(item);
        }
    }
    Cell* selected = facet(&face, FACE_OBJ_SELECTED);
    if (!selected) return;
    if (cell::type(selected) != TYPE_INTEGER) integer::make_at(cell::make(selected, TYPE_INTEGER), 1);
    else select_tab(tabs, selected);
}

void select_tab(appkit::TabView* tabs, const Cell* selected) {
    if (!tabs || !selected || cell::type(selected) != TYPE_INTEGER) return;
    int64_t i = integer::get(selected);
    if (i < 1 || i > int64_t(tabs->items.size())) return;
    BackendTabEdit edit(tabs);
    tabs->select_item(i - 1);
}

void update_tab_data(objc::Object* tabs, const Cell* value, const Cell* action, int64_t index, int64_t part) {
    uint32_t t = cell::type(value);
    if (t == TYPE_STRING) {
        update_tab_item(tabs, value, index);
        return;
    }
    if (t != TYPE_BLOCK) return;
    int64_t cells = int64_t(block::tail_cell(value) - block::cell_at(value, 0));
    index = std::clamp<int64_t>(index, 0, cells);
    part = std::clamp<int64_t>(part, 0, cells - index);
    if (backend::is_any_word(action, {"remove", "take", "clear"})) {
        // The labels that leave are no longer the face's.
        ownership::unset_range(value, uint32_t(index), uint32_t(part));
    } else if (backend::is_any_word(action, {"inserted", "poke", "put"})) {
        for (int64_t i = index; i < index + part; i++)
            update_tab_item(tabs, block::cell_at(value, uint32_t(i)), i);
    }
}

void install_menu_actions() { backend::set_method_hook("kov-menu-action:", menu_action); }

}  // namespace kov::gui
