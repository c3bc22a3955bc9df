// Open, save, font and colour panels. Each panel asks the presenter what
// the user chose (the test driver answers from a queue it fills; the
// headless presenter cancels), and otherwise keeps every setting the
// backend gives it so that a test can read it back. A presenter that shows
// windows answers through `run_panel`: the panel becomes a window of the
// framework's own controls, run modally.
//
// When the user answers. A file panel run with `run_modal` asks at once.
// One begun as a sheet (`begin_sheet`) and the shared font and colour
// panels once shown ask at the next loop pass, so the answer comes inside
// whatever modal loop the caller then runs, behind the events already
// queued. After a
// sheet or a shared panel has answered, an application-kit event is posted
// so that the loop waiting for it wakes up even when nothing else could
// end its wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/presenter.h"
#include "platform/appkit/views.h"

namespace kov::appkit {

struct FrameworkClasses;

// The subtype of the wake-up event a panel posts after its answer.
constexpr int kPanelAnsweredSubtype = 0x7A01;

class SavePanel : public Window {
public:
    ~SavePanel() override;
    std::string directory;   // setDirectoryURL:, a path
    std::string name_field;  // setNameFieldStringValue:
    // setAllowedFileTypes:: extensions without a dot; nil allows any type.
    std::vector<std::string> allowed_types;
    bool any_type = true;
    bool allows_other_types = false;
    bool can_create_directories = false;
    bool treats_packages_as_directories = false;
    bool can_choose_files = true, can_choose_directories = false, allows_multiple = false;
    Id accessory = 0;          // setAccessoryView:, retained
    int validate_columns = 0;  // validateVisibleColumns calls, for tests
    std::vector<std::string> chosen;  // the paths after OK (filenames)

    void set_allowed_file_types(const std::vector<std::string>* types);  // nullptr: any type
    void set_accessory(View* v);
    std::string filename() const { return chosen.empty() ? std::string() : chosen.front(); }
    // 1 for OK, 0 for cancel.
    int64_t run_modal();
    // Runs as a sheet on `parent`: the completion gets the answer code at
    // a later loop pass.
    void begin_sheet(Window* parent, std::function<void(int64_t)> completion);
    // Ends a sheet that has not answered: its completion never runs.
    void end_sheet();

    // The pending sheet answer (framework use).
    void answer_sheet();

private:
    int64_t ask();
    std::function<void(int64_t)> completion_;
};
class OpenPanel : public SavePanel {};

// The font and colour panels (one each, never freed before shutdown). A
// font chosen goes to `changeFont:` and a colour to the panel's action,
// then the panel closes, which tells its delegate `windowWillClose:`.
// Neither becomes the main window.
class SharedPanel : public Window {
public:
    PanelKind kind = PanelKind::FONT;
    Id font = 0;         // setPanelFont:, retained
    Id chosen_font = 0;  // the user's font, retained
    Id color = 0;        // setColor: or the user's colour, retained
    Id target = 0;       // weak
    Sel action = nullptr;
    bool shows_alpha = false;
    bool monospaced_only = false;  // the font panel lists fixed-width families only
    // The sizes the font panel shows, lists and takes when they are not
    // the fonts' point sizes (the language's units): a point size's shown
    // size, and a shown size's point size. None: the point sizes.
    double (*shown_size)(double point_size) = nullptr;
    double (*point_size_of)(double shown) = nullptr;
    ~SharedPanel() override;
    static SharedPanel* font_panel();
    static SharedPanel* color_panel();
    void set_panel_font(Object* f);
    void set_color(Object* c);
    // panelConvertFont:: the user's font, else the font given (+0).
    Object* convert_font(Object* f);
    // orderFront:: shows the panel; the user answers at the next pass.
    void show();
    // The screen's middle (center).
    void center();
    // The pending answer (framework use).
    void answer();
};

// traitsOfFont: of the shared font manager: 1 italic, 2 bold.
uint32_t font_traits(const Object* font);

// Posts the wake-up event of an answered panel.
void post_panel_answered();

// What an on-screen presenter's panel_shown answers with: the panel itself
// becomes a window of the framework's controls, run modally in the
// application's modal loop until OK, Cancel, Escape or its close button;
// the user's clicks and keys come through the event queue as any others.
//
// An open, save or folder panel shows a path field (Return is OK), the
// folder's entries with ".." first (folders, then the files the allowed
// types let through; a double click opens a folder or chooses a file),
// the panel's accessory view (the filter pop-up) and OK and Cancel. A font
// panel lists the installed families (the fixed-width ones only when
// `monospaced_only`), with a size field and bold and italic checks. The
// colour panel has no window of its own: it answers cancel at once.
PanelAnswer run_panel(PanelKind kind, Window* panel);

namespace detail {
void register_panels(FrameworkClasses& c);
void register_panel_windows(FrameworkClasses& c);  // panel-windows.cpp
}

}  // namespace kov::appkit
