/*
 * Turns what the presenter says the user did with a panel into state on the panel object and
 * messages to its owner. A modal file panel asks inside run_modal, while sheets and shared panels
 * queue a private selector through loop::defer, and the method registered for it calls
 * answer_sheet or answer from a later loop::run_due. Objects a panel keeps are stored as ids that
 * each own a reference, swapped through replace_retained and given up in the destructors.
 * register_panels has to define the classes before a shared panel can be allocated.
 */
#include "platform/appkit/panels.h"

#include <utility>

#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/run-loop.h"
#include "platform/text/text.h"

namespace kov::appkit {

namespace {

// The same selector is used to queue the send and to register its method, so both places take it
// from here.
Sel sheet_answer_selector() { return objc::sel("kov-sheet-answer:"); }
Sel panel_answer_selector() { return objc::sel("kov-panel-answer:"); }

// Retains the new object before releasing the old one: when both are the same object, the opposite
// order could free it in between.
void replace_retained(Id* slot, Object* with) {
    objc::retain(with);
    objc::release(objc::resolve(*slot));
    *slot = objc::id_of(with);
}

}  // namespace

void post_panel_answered() {
    Application* app = Application::shared();
    if (!app) return;
    app->post_event(Event::other(APPKIT_DEFINED, {0, 0}, 0, loop::now(), 0, kPanelAnsweredSubtype, 0, 0), false);
}

// Masks out all traits but italic and bold; an object that is not a text::Font, or null, gives 0.
uint32_t font_traits(const Object* font) {
    auto* f = dynamic_cast<const text::Font*>(font);
    return f ? f->traits() & (text::kItalic | text::kBold) : 0;
}

// ---- open and save panels ----

SavePanel::~SavePanel() { objc::release(objc::resolve(accessory)); }

// A null pointer and an empty list differ: null sets any_type, while an empty list clears it and
// leaves no extension allowed.
void SavePanel::set_allowed_file_types(const std::vector<std::string>* types) {
    any_type = types == nullptr;
    allowed_types = types ? *types : std::vector<std::string>{};
}

void SavePanel::set_accessory(View* v) { replace_retained(&accessory, v); }

int64_t SavePanel::ask() {
    bool open = objc::is_kind_of(this, classes().open_panel);
    objc::Retained keep(this);
    PanelAnswer a = presenter()->panel_shown(open ? PanelKind::OPEN : PanelKind::SAVE, this);
    // Cleared before the result is looked at, so after a cancel filename() is empty instead of
    // giving the path of an earlier run.
    chosen.clear();
    if (!a.ok) return 0;
    chosen = a.paths;
    // A save panel names one file; only an open panel allowing it takes more.
    if (chosen.size() > 1 && (!open || !allows_multiple)) chosen.resize(1);
    return 1;
}

int64_t SavePanel::run_modal() {
    visible = true;
    int64_t code = ask();
    visible = false;
    return code;
}

// Only stores the completion and queues the send; a non-empty completion_ is what marks the sheet
// as pending.
void SavePanel::begin_sheet(Window*, std::function<void(int64_t)> completion) {
    completion_ = std::move(completion);
    visible = true;
    loop::defer(this, sheet_answer_selector(), nullptr);
}

// The queued send is not withdrawn. It still arrives, and answer_sheet returns early because
// completion_ is empty.
void SavePanel::end_sheet() {
    completion_ = nullptr;
    visible = false;
}

// Holds the panel for the whole call, since the completion may drop the owner's last reference to
// it.
void SavePanel::answer_sheet() {
    if (!completion_) return;  // ended by its owner
    objc::Retained keep(this);
    int64_t code = ask();
    visible = false;
    // Moved out before the call so that the completion can begin another sheet on this panel
    // without its new completion being overwritten. The check on done covers an end_sheet made
    // while ask was running.
    std::function<void(int64_t)> done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(code);
    post_panel_answered();
}

// ---- font and colour panels ----

SharedPanel::~SharedPanel() {
    objc::release(objc::resolve(font));
    objc::release(objc::resolve(chosen_font));
    objc::release(objc::resolve(color));
}

// Finds the panel by the id stored in st.cursors under its key, and builds a new one when there is
// no entry or the id no longer resolves to a SharedPanel.
static SharedPanel* shared_panel(PanelKind kind) {
    auto& st = detail::state();
    std::string key = kind == PanelKind::FONT ? "font-panel" : "color-panel";
    auto it = st.cursors.find(key);
    if (it != st.cursors.end())
        if (auto* p = objc::resolve_as<SharedPanel>(it->second)) return p;
    auto* p = objc::alloc_as<SharedPanel>(kind == PanelKind::FONT ? classes().font_panel : classes().color_panel);
    p->kind = kind;
    // Closing must not give up a reference, because the same object is shown again later.
    p->released_when_closed = false;
    p->can_become_main = false;
    p->style_mask = STYLE_TITLED | STYLE_CLOSABLE;
    p->frame = objc::make_rect(0, 0, 300, 300);
    st.cursors[key] = p->id;
    st.owned.push_back(p);
    return p;
}

SharedPanel* SharedPanel::font_panel() { return shared_panel(PanelKind::FONT); }
SharedPanel* SharedPanel::color_panel() { return shared_panel(PanelKind::COLOR); }

void SharedPanel::set_panel_font(Object* f) { replace_retained(&font, f); }
void SharedPanel::set_color(Object* c) { replace_retained(&color, c); }

Object* SharedPanel::convert_font(Object* f) {
    Object* chosen = objc::resolve(chosen_font);
    return chosen ? chosen : f;
}

// Centres by halving the space left over: on a 1440 by 900 screen at 0,0, a 300 by 300 panel gets
// the origin 570,300. Without a screen the frame stays as it is.
void SharedPanel::center() {
    Screen* s = main_screen();
    if (!s) return;
    frame.origin = Point{s->frame.origin.x + (s->frame.size.width - frame.size.width) / 2,
                         s->frame.origin.y + (s->frame.size.height - frame.size.height) / 2};
}

void SharedPanel::show() {
    // The shared panel opens again after each close.
    closed = false;
    // Forgets the previous choice, so convert_font hands back the caller's own font until the user
    // picks one again.
    objc::release(objc::resolve(chosen_font));
    chosen_font = 0;
    order_front();
    loop::defer(this, panel_answer_selector(), nullptr);
}

void SharedPanel::answer() {
    objc::Retained keep(this);
    PanelAnswer a = presenter()->panel_shown(kind, this);
    Application* app = Application::shared();
    if (a.ok && kind == PanelKind::FONT) {
        text::Font* f = text::make_font(a.font_name, a.font_size, (a.font_traits & text::kBold) ? 700 : 400,
                                        (a.font_traits & text::kItalic) != 0);
        // chosen_font has to be set before change_font is sent, as a handler reads the choice
        // through convert_font. The slot takes its own reference, so the one from make_font is
        // released.
        replace_retained(&chosen_font, f);
        objc::release(f);
        // The choice travels the responder chain of the key window, the
        // panel, and so reaches the panel's delegate.
        if (app) app->send_action(sels().change_font, nullptr, this);
    } else if (a.ok) {
        // Unpacks from the low byte up: red, green, blue, opacity. For example 0x80FF0000 gives
        // red 0, green 0, blue 1.0 and opacity 128/255, about 0.5.
        uint32_t c = a.color;
        set_color(Color::device((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                                (c >> 24) / 255.0));
        // The target is weak, so it is resolved at the moment of sending, and the action is
        // skipped if it is gone.
        if (Object* to = objc::resolve(target); to && action) objc::send(to, action, static_cast<Object*>(this));
    }
    close();
    // Hands key status back to the main window, after a cancel as well, provided it still exists
    // and is open.
    if (app)
        if (auto* main = objc::resolve_as<Window>(app->main_window); main && !main->closed) main->make_key();
    post_panel_answered();
}

namespace {

Value sheet_answer(Object* self, Sel, const Value*) {
    if (auto* p = dynamic_cast<SavePanel*>(self)) p->answer_sheet();
    return Value();
}

// A panel closed between show and this pass is not asked about; the closed flag is why show clears
// it first.
Value shared_panel_answer(Object* self, Sel, const Value*) {
    if (auto* p = dynamic_cast<SharedPanel*>(self); p && !p->closed) p->answer();
    return Value();
}

}  // namespace

namespace detail {

// Order matters: the open panel names c.save_panel as its superclass and so inherits the sheet
// answer method. The font and colour panels are siblings under c.window, so each gets the method
// itself.
void register_panels(FrameworkClasses& c) {
    c.save_panel = objc::define_class("NSSavePanel", c.window, []() -> Object* { return new SavePanel(); });
    c.open_panel = objc::define_class("NSOpenPanel", c.save_panel, []() -> Object* { return new OpenPanel(); });
    c.font_panel = objc::define_class("NSFontPanel", c.window, []() -> Object* { return new SharedPanel(); });
    c.color_panel = objc::define_class("NSColorPanel", c.window, []() -> Object* { return new SharedPanel(); });
    objc::add_method(c.save_panel, sheet_answer_selector(), sheet_answer, "v@:@");
    objc::add_method(c.font_panel, panel_answer_selector(), shared_panel_answer, "v@:@");
    objc::add_method(c.color_panel, panel_answer_selector(), shared_panel_answer, "v@:@");
    register_panel_windows(c);
}

}  // namespace detail

}  // namespace kov::appkit
