// Native dialogs: the open and save panels behind `request-file` and
// `request-dir` (with an optional pop-up of file-type filters), the font
// panel behind `request-font` and the colour panel behind `request-color`.
//
// Each dialog runs modally on the GUI thread and returns once the user has
// closed it. A file panel runs as a sheet on the main window while a modal
// pump dispatches events until its completion has run (the `panel done`
// flag), or with `run_modal` when there is no main window. Font and colour
// panels run in the application's modal loop; one `KovPanelDelegate` per
// call hears `changeFont:` and ends the loop at `windowWillClose:`.
//
// Every result is written into a cell the caller roots: the pump runs
// actors, so collections happen while a panel is open.
#pragma once

#include "runtime/cell.h"

namespace kov::gui {

// A file! (a block of them with multi? and not save?), none when cancelled.
// A filter block whose names or patterns are not strings raises script
// `invalid-arg` with the bad value before any panel opens.
void os_request_file(const Cell* title, const Cell* name, const Cell* filter, bool save, bool multi,
                     Cell* result);
// The same for folders: every path ends in "/"; keep? stands for save?.
void os_request_dir(const Cell* title, const Cell* dir, const Cell* filter, bool keep, bool multi, Cell* result);
// Fills the font! object and answers it, or none when no font was chosen.
void os_request_font(const Cell* font, const Cell* selected, bool mono, Cell* result);
// A four-component colour, or none when the colour did not change.
void os_request_color(const Cell* color, const Cell* recent, Cell* result);

// Installs the panel delegate's methods and the filter pop-up's action.
void install_dialogs();

}  // namespace kov::gui
