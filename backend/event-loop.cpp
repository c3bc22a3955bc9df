#include "backend/event-loop.h"

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"

namespace kov::gui {

void post_app_event(int64_t data1) {
    auto* app = appkit::Application::shared();
    if (!app) return;
    auto* e = appkit::Event::other(appkit::APPLICATION_DEFINED, {0, 0}, 0, appkit::system_uptime(), 0, 0, data1, 0);
    app->post_event(e, false);
}

void post_quit_msg() { post_app_event(kQuitMessage); }

}  // namespace kov::gui
