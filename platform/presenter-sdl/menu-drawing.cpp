/*
 * Lays out, hit-tests and paints the menu strip and its drop-down panels. Layout comes first:
 * layout_strip and layout_menu measure the text and record boxes, and the hit tests and painters
 * work from those records, so what is clicked matches what is drawn. Strip boxes are in the
 * strip's own x, while row positions are relative to their panel, whose x and y lie in the
 * coordinates of the bounds passed in. Both share one cached font, which forget_menu_font lets go.
 */
#include "platform/presenter-sdl/menu-drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/text-units.h"
#include "platform/cg/cg.h"
#include "platform/text/text.h"

namespace kov::presenter_sdl {

using appkit::Application;
using appkit::Bitmap;
using appkit::Menu;
using appkit::MenuItem;

namespace {

// Layout and painting both use these measures, so a change here moves the boxes and the drawing
// together.
constexpr double kStripPadding = 9;  // either side of a strip title
constexpr double kRowHeight = 20;
constexpr double kSeparatorHeight = 9;
constexpr double kLabelInset = 18;   // room for a mark on the left
constexpr double kHintGap = 28;      // between the label and its hint
constexpr double kArrowRoom = 16;
constexpr double kMinMenuWidth = 120;

constexpr cg::Rgba kGround{0.96, 0.96, 0.96, 1};
constexpr cg::Rgba kStripGround{0.91, 0.91, 0.91, 1};
constexpr cg::Rgba kEdge{0.62, 0.62, 0.62, 1};
constexpr cg::Rgba kAccent{0.18, 0.45, 0.88, 1};
// Text colours are packed words because text::Attributes takes them so; fills and strokes use
// cg::Rgba.
constexpr uint32_t kInk = 0xFF000000, kFaint = 0xFF8C8C8C, kOnAccent = 0xFFFFFFFF;

// Fetched on first use and kept until forget_menu_font releases it.
text::Font* g_font = nullptr;

text::Font* font() {
    if (!g_font) g_font = text::system_font(text::kSystemPointSize);
    return g_font;
}

text::Attributes attributes(uint32_t rgba) {
    text::Attributes a;
    a.font = font();
    a.rgba = rgba;
    return a;
}

// An empty string measures exactly 0, which layout_menu relies on to leave out the hint column.
double width_of(const std::string& s) {
    if (s.empty()) return 0;
    return text::size_of(appkit::utf16_of(s), attributes(kInk)).width;
}

// Builds the shortcut text in a fixed order of modifiers: "z" with Shift and Command gives
// "Shift+Super+Z". Only a single letter a to z is raised to upper case; other keys are shown as
// stored.
std::string hint_of(const MenuItem* item) {
    if (item->key_equivalent.empty()) return "";
    std::string hint;
    if (item->key_modifiers & appkit::kControlMask) hint += "Ctrl+";
    if (item->key_modifiers & appkit::kOptionMask) hint += "Alt+";
    if (item->key_modifiers & appkit::kShiftMask) hint += "Shift+";
    if (item->key_modifiers & appkit::kCommandMask) hint += "Super+";
    std::string key = item->key_equivalent;
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = char(key[0] - 32);
    return hint + key;
}

// A context over the bitmap in its own pixels, y down, glyphs upright.
std::unique_ptr<cg::Context> canvas(Bitmap& b) {
    auto c = cg::Context::on(b.context(), true);
    if (c) c->set_text_matrix(cg::Affine{1, 0, 0, -1, 0, 0});
    return c;
}

// Centres the text between top and top + h, rounding down to whole pixels: text 15 high in a row
// of 20 starts 2 below the row's top.
void draw_text(cg::Context& c, const std::string& s, double x, double top, double h, uint32_t rgba) {
    if (s.empty()) return;
    text::Layout layout(appkit::utf16_of(s));
    layout.set_default(attributes(rgba));
    double th = layout.used_size().height;
    layout.draw(c, cg::Point{x, top + std::floor((h - th) / 2)});
}

void fill(cg::Context& c, double x, double y, double w, double h, const cg::Rgba& colour) {
    c.set_fill_color(colour);
    c.fill_rect(cg::Rect{{x, y}, {w, h}});
}

}  // namespace

std::vector<StripItem> layout_strip(Menu* main) {
    std::vector<StripItem> out;
    if (!main) return out;
    double x = 4;
    // The application's menu (the first) holds only keys and stays out of
    // the strip: the strip shows the window's own menus.
    for (size_t i = 1; i < main->items.size(); ++i) {
        MenuItem* item = main->items[i];
        // Skipped items leave no gap, so an index into the strip is not an index into main->items;
        // each entry carries its own submenu for that reason.
        if (item->separator || !objc::resolve_as<Menu>(item->submenu)) continue;
        StripItem s;
        s.title = item->title;
        if (s.title.empty()) s.title = objc::resolve_as<Menu>(item->submenu)->title;
        s.x = x;
        s.w = width_of(s.title) + 2 * kStripPadding;
        s.submenu = item->submenu;
        // Boxes touch: a title 30 wide takes 30 + 18 = 48, so after a first one at 4 the next
        // starts at 52.
        x += s.w;
        out.push_back(std::move(s));
    }
    return out;
}

// Each box includes its left edge but not its right, so a shared border belongs to the item on the
// right. Left of the first or past the last gives -1.
int strip_item_at(const std::vector<StripItem>& items, double x) {
    for (size_t i = 0; i < items.size(); ++i)
        if (x >= items[i].x && x < items[i].x + items[i].w) return int(i);
    return -1;
}

// `open` is an index into items; -1 matches none and paints every title plain.
std::unique_ptr<Bitmap> paint_strip(const std::vector<StripItem>& items, int width, int open) {
    auto b = appkit::make_bitmap(std::max(width, 1), int(kStripHeight));
    auto c = canvas(*b);
    if (!c) return b;
    fill(*c, 0, 0, b->width(), kStripHeight, kStripGround);
    fill(*c, 0, kStripHeight - 1, b->width(), 1, kEdge);
    for (size_t i = 0; i < items.size(); ++i) {
        const StripItem& s = items[i];
        bool is_open = int(i) == open;
        // The highlight stops one pixel short so that the edge line drawn before stays visible.
        if (is_open) fill(*c, s.x, 0, s.w, kStripHeight - 1, kAccent);
        draw_text(*c, s.title, s.x + kStripPadding, 0, kStripHeight - 1, is_open ? kOnAccent : kInk);
    }
    return b;
}

// Every item gets a row, hidden ones and separators included, so row i stands for menu->items[i];
// initial_row depends on this. A null menu gives a panel without rows.
MenuPanel layout_menu(Menu* menu, double x, double y, const Bounds& fit) {
    MenuPanel p;
    p.menu = objc::id_of(menu);
    if (!menu) return p;
    double label_w = 0, hint_w = 0;
    bool arrows = false;
    double top = 4;
    for (MenuItem* item : menu->items) {
        MenuRow r;
        r.y = top;
        if (item->hidden) {
            r.hidden = true;
            r.enabled = false;
        } else if (item->separator) {
            r.separator = true;
            r.enabled = false;
            r.h = kSeparatorHeight;
        } else {
            // "Label<tab>hint": the hint stands on the right.
            size_t tab = item->title.find('\t');
            // Without a tab, find returns npos and substr takes the whole title. A tab in the
            // title overrides the key equivalent, even when nothing follows it.
            r.label = item->title.substr(0, tab);
            r.hint = tab == std::string::npos ? hint_of(item) : item->title.substr(tab + 1);
            r.submenu = objc::resolve_as<Menu>(item->submenu) != nullptr;
            // An enabling menu offers an item whose action someone answers
            // (a dead item, such as one the framework has no panel for, is
            // grey), or one with a submenu.
            Application* app = Application::shared();
            // A menu that does not autoenable goes by the item's own flag alone. In one that does,
            // an item with an action but no submenu counts as answered while there is no shared
            // application to ask.
            r.enabled = item->enabled &&
                        (!menu->autoenables || r.submenu ||
                         (item->action && (!app || app->answers_action(item->action, objc::resolve(item->target)))));
            r.checked = item->state == appkit::STATE_ON;
            r.h = kRowHeight;
            label_w = std::max(label_w, width_of(r.label));
            hint_w = std::max(hint_w, width_of(r.hint));
            arrows = arrows || r.submenu;
        }
        top += r.h;
        p.rows.push_back(std::move(r));
    }
    // A label of 80 and a hint of 40 give 18 + 80 + 28 + 40 + 12 = 178, or 194 once any row has a
    // submenu. Rounding up matters because paint_menu truncates the width to int. The final 12 is
    // the right margin that paint_menu subtracts again, so the two must change together.
    p.w = std::ceil(std::max(kMinMenuWidth, kLabelInset + label_w + (hint_w > 0 ? kHintGap + hint_w : 0) +
                                                (arrows ? kArrowRoom : 0) + 12));
    // Four points stay free above the first row and below the last: two items and one separator
    // make 4 + 20 + 9 + 20 + 4 = 57.
    p.h = top + 4;
    // Inside the bounds where it fits: moved left and up, never past their
    // top left.
    p.x = std::max(fit.x, std::min(x, fit.x + fit.w - p.w));
    p.y = std::max(fit.y, std::min(y, fit.y + fit.h - p.h));
    return p;
}

// A disabled row still answers its index, so that it can be told from empty space; choosable
// decides whether it may be picked. Separators and the margins above and below the rows give -1.
int row_at(const MenuPanel& p, double x, double y) {
    if (x < p.x || x >= p.x + p.w) return -1;
    double local = y - p.y;
    for (size_t i = 0; i < p.rows.size(); ++i)
        if (local >= p.rows[i].y && local < p.rows[i].y + p.rows[i].h) return p.rows[i].separator ? -1 : int(i);
    return -1;
}

// The range tests come first, as they guard the indexing after them; -1 from row_at or initial_row
// is simply not choosable.
bool choosable(const MenuPanel& p, int row) {
    return row >= 0 && size_t(row) < p.rows.size() && !p.rows[size_t(row)].separator &&
           !p.rows[size_t(row)].hidden && p.rows[size_t(row)].enabled;
}

// Finds the row of the menu's highlighted item by id. The first match settles it: if that row
// cannot be chosen the answer is -1, not a neighbour. The loop stops at the shorter list, in case
// the menu has changed since its panel was laid out.
int initial_row(const MenuPanel& p, Menu* menu) {
    if (!menu || !menu->highlighted) return -1;
    for (size_t i = 0; i < menu->items.size() && i < p.rows.size(); ++i)
        if (menu->items[i]->id == menu->highlighted) return choosable(p, int(i)) ? int(i) : -1;
    return -1;
}

namespace {

// Ignores case for ASCII only; bytes from 0x80 up must match exactly, which keeps multi-byte UTF-8
// characters whole. An empty prefix matches nothing.
bool starts_with_folded(const std::string& label, const std::string& prefix) {
    if (prefix.empty() || label.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(label[i]), b = static_cast<unsigned char>(prefix[i]);
        if (a < 0x80) a = static_cast<unsigned char>(std::tolower(a));
        if (b < 0x80) b = static_cast<unsigned char>(std::tolower(b));
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// Searches from the row after `from`, wraps round and tries `from` itself last: with five rows and
// from = 2 the order is 3, 4, 0, 1, 2. With from = -1 it starts at row 0.
int row_with_prefix(const MenuPanel& p, const std::string& prefix, int from) {
    int n = int(p.rows.size());
    for (int k = 1; k <= n; ++k) {
        // The second modulo brings a negative remainder back into range. With no rows the loop
        // never runs, so n = 0 does not divide.
        int row = ((from + k) % n + n) % n;
        if (choosable(p, row) && starts_with_folded(p.rows[size_t(row)].label, prefix)) return row;
    }
    return -1;
}

// Paints in the panel's own coordinates; p.x and p.y are not used, so placing the bitmap is left
// to the caller.
std::unique_ptr<Bitmap> paint_menu(const MenuPanel& p) {
    auto b = appkit::make_bitmap(std::max(1, int(p.w)), std::max(1, int(p.h)));
    auto c = canvas(*b);
    if (!c) return b;
    fill(*c, 0, 0, p.w, p.h, kEdge);
    // Drawn one pixel in on each side, so what remains of the fill beneath is the border.
    fill(*c, 1, 1, p.w - 2, p.h - 2, kGround);
    for (size_t i = 0; i < p.rows.size(); ++i) {
        const MenuRow& r = p.rows[i];
        if (r.hidden) continue;
        if (r.separator) {
            fill(*c, 8, r.y + std::floor(r.h / 2), p.w - 16, 1, kEdge);
            continue;
        }
        // A highlighted index on a disabled row is not lit; the row keeps its faint ink.
        bool lit = int(i) == p.highlighted && r.enabled;
        if (lit) fill(*c, 1, r.y, p.w - 2, r.h, kAccent);
        uint32_t ink = lit ? kOnAccent : r.enabled ? kInk : kFaint;
        if (r.checked) {
            // A check mark in the room left of the label.
            double cy = r.y + r.h / 2;
            c->set_stroke_color(lit ? cg::Rgba{1, 1, 1, 1} : cg::Rgba{0.15, 0.15, 0.15, 1});
            c->set_line_width(1.6);
            c->begin_path();
            c->move_to(5, cy);
            c->line_to(8, cy + 3.5);
            c->line_to(13, cy - 4);
            c->stroke_path();
        }
        draw_text(*c, r.label, kLabelInset, r.y, r.h, ink);
        // Hints end at this line, 16 further left in a row with an arrow: with p.w = 194 and a
        // submenu it is 166, and a hint 40 wide starts at 126.
        double right = p.w - 12 - (r.submenu ? kArrowRoom : 0);
        // An unlit hint is faint even when its row is enabled; only the label shows whether the
        // item is available.
        if (!r.hint.empty()) draw_text(*c, r.hint, right - width_of(r.hint), r.y, r.h, lit ? kOnAccent : kFaint);
        if (r.submenu) {
            // A small triangle pointing right.
            double cx = p.w - 14, cy = r.y + r.h / 2;
            c->set_fill_color(lit ? cg::Rgba{1, 1, 1, 1} : cg::Rgba{0.3, 0.3, 0.3, 1});
            c->begin_path();
            c->move_to(cx - 3, cy - 4);
            c->line_to(cx + 2, cy);
            c->line_to(cx - 3, cy + 4);
            c->close_path();
            c->fill_path();
        }
    }
    return b;
}

// The pointer is cleared with the release, because font() would otherwise keep handing out the
// released font. Text measured or drawn later fetches it anew.
void forget_menu_font() {
    objc::release(g_font);
    g_font = nullptr;
}

}  // namespace kov::presenter_sdl
