// The on-screen presenter's two hot paths:
// - the display pass and the upload to the window's texture of a
//   1920x1080 GUI console after one typed key (what the pass drew only)
//   beside a full repaint; the texture is a software renderer's over a
//   surface, so no display is needed, only the display library. kB/pass
//   is what travelled to the texture (the console redraws its whole face
//   for a key, so a key's pass covers the window as a full repaint does);
// - 100,000 fabricated display-library events (typing, pointer motion,
//   the wheel, clicks) translated into the framework's events, in the
//   presenter's batches; per_event is the cost of one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/console-mode.h"
#include "bench/started-runtime.h"
#include "boot/console-mode.h"
#include "evaluator/interpreter.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/presenter-sdl/canvas.h"
#include "platform/presenter-sdl/sdl-library.h"
#include "platform/presenter-sdl/translate.h"
#include "platform/presenter/test-driver.h"
#include "runtime/stack.h"

using namespace kov;
using bench::eval;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;


// The test driver, with every display pass's area uploaded to a texture as
// the presenter uploads it (below the framework's title bar rows).
class UploadingDriver : public headless::TestDriver {
public:
    explicit UploadingDriver(const presenter_sdl::Table* api) : api_(api) {
        surface_ = api->SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        if (SDL_Renderer* r = surface_ ? api->SDL_CreateSoftwareRenderer(surface_) : nullptr)
            canvas_ = std::make_unique<presenter_sdl::Canvas>(api, r);
    }
    ~UploadingDriver() override {
        canvas_.reset();
        if (surface_) api_->SDL_FreeSurface(surface_);
    }
    bool ready() const { return canvas_ != nullptr; }
    void window_displayed(appkit::Window* w, const objc::Rect& area) override {
        appkit::Bitmap* b = w->backing.get();
        if (!canvas_ || !b) return;
        int bar = int(w->title_bar_height());
        canvas_->resize(b->width(), b->height() - bar);
        int x0 = int(area.origin.x), y0 = std::max(int(area.origin.y), bar);
        int x1 = int(area.origin.x + area.size.width), y1 = int(area.origin.y + area.size.height);
        if (x1 <= x0 || y1 <= y0) return;
        canvas_->upload(*b, x0, y0, x1 - x0, y1 - y0, x0, y0 - bar);
        canvas_->present(1);
        bytes += double(x1 - x0) * double(y1 - y0) * 4;
    }
    double bytes = 0;

private:
    const presenter_sdl::Table* api_;
    SDL_Surface* surface_ = nullptr;
    std::unique_ptr<presenter_sdl::Canvas> canvas_;
};

// The GUI console at 1920x1080 under the uploading driver, HOME a fresh
// folder; the mode is GUI before the runtime boots.
struct Console {
    bench::ConsoleMode mode{console_mode::Mode::GUI};
    std::optional<bench::StartedRuntime> runtime{std::in_place};
    std::unique_ptr<UploadingDriver> driver;
    appkit::Window* window = nullptr;

    explicit Console(const presenter_sdl::Table* api) {
        driver = std::make_unique<UploadingDriver>(api);
        driver->step_at_every_wait(true);
        if (!driver->ready() || !eval("system/console/launch: func [] []  gui-console-ctx/launch")) return;
        driver->pump();
        if (!eval("gui-console-ctx/win/size: 1920x1080  loop 40 [print {a line of the console's output}]")) return;
        // An input waits, as `ask` leaves the terminal, so typed keys edit
        // it (the loop of `ask` is the benchmark's own here).
        if (!eval("t: gui-console-ctx/terminal  t/add-line str: copy {>> }  t/line: tail str  t/pos: 0  "
                  "t/line-pos: length? t/lines  t/ask?: true"))
            return;
        driver->pump();
        window = driver->key_window();
    }
    ~Console() {
        driver.reset();
        runtime.reset();
    }
};

void display_pass(benchmark::State& state, bool full) {
    const presenter_sdl::Table* api = presenter_sdl::sdl();
    if (!api) return state.SkipWithError("no display library");
    Console console(api);
    appkit::Window* w = console.window;
    if (!w || !w->frame_view || int(w->content_rect().size.width) != kWidth)
        return state.SkipWithError("console not ready");
    bool typed_a = false;
    console.driver->bytes = 0;
    for (auto _ : state) {
        if (full) {
            w->frame_view->needs_display = true;
        } else {
            // One key: a letter, then its deletion, so the line stays short.
            typed_a = !typed_a;
            if (typed_a) console.driver->type(w, "a");
            else console.driver->key(w, appkit::KC_DELETE, "\x7f");
        }
        console.driver->pump();
    }
    state.counters["kB/pass"] = benchmark::Counter(console.driver->bytes / 1024, benchmark::Counter::kAvgIterations);
}

void BM_PresenterConsole1920x1080OneKeyDirtyRegionOnly(benchmark::State& state) { display_pass(state, false); }
void BM_PresenterConsole1920x1080FullRepaint(benchmark::State& state) { display_pass(state, true); }
BENCHMARK(BM_PresenterConsole1920x1080OneKeyDirtyRegionOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresenterConsole1920x1080FullRepaint)->Unit(benchmark::kMillisecond);

// What a user makes: a typed key (its press, its text, its release),
// pointer motion, a wheel turn now and then, a click.
std::vector<SDL_Event> fabricated(size_t n) {
    std::vector<SDL_Event> out;
    out.reserve(n);
    for (size_t i = 0; out.size() < n; ++i) {
        SDL_Event e{};
        switch (i % 16) {
        case 0: {
            e.type = SDL_KEYDOWN;
            e.key.windowID = 1;
            e.key.keysym.scancode = SDL_SCANCODE_A;
            e.key.keysym.sym = 'a';
            out.push_back(e);
            SDL_Event t{};
            t.type = SDL_TEXTINPUT;
            t.text.windowID = 1;
            t.text.text[0] = 'a';
            out.push_back(t);
            e = SDL_Event{};
            e.type = SDL_KEYUP;
            e.key.windowID = 1;
            e.key.keysym.scancode = SDL_SCANCODE_A;
            e.key.keysym.sym = 'a';
            break;
        }
        case 7:
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = 1;
            e.wheel.y = 1;
            e.wheel.preciseY = 1;
            break;
        case 11:
        case 12:
            e.type = i % 16 == 11 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = 1;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = int(i % 640);
            e.button.y = int(i % 480);
            break;
        default:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = 1;
            e.motion.x = int(i % 640);
            e.motion.y = int(i % 480);
            break;
        }
        out.push_back(e);
    }
    out.resize(n);
    return out;
}

void BM_PresenterTranslate100000Events(benchmark::State& state) {
    appkit::init();
    appkit::Application::shared_with_class(nullptr);
    std::vector<SDL_Event> events = fabricated(100000);
    size_t posted = 0;
    for (auto _ : state) {
        presenter_sdl::Translator t;
        std::vector<presenter_sdl::Input> inputs;
        for (size_t at = 0; at < events.size();) {
            size_t n = std::min<size_t>(256, events.size() - at);
            inputs.clear();
            at += t.translate(events.data() + at, n, at + n < events.size(), &inputs);
            // The framework's events, as the presenter posts them.
            for (const presenter_sdl::Input& in : inputs) {
                if (in.kind != presenter_sdl::Input::POST) continue;
                appkit::Event* e = appkit::Event::create(in.type);
                e->window_number = 1;
                e->location = objc::Point{in.x, 480 - in.y};
                e->modifier_flags = in.flags;
                e->key_code = in.key_code;
                e->characters = in.characters;
                e->characters_ignoring_modifiers = in.ignoring;
                e->click_count = in.clicks;
                e->delta_y = in.dy;
                benchmark::DoNotOptimize(e);
                objc::release(e);
                posted++;
            }
        }
    }
    state.counters["per_event"] = benchmark::Counter(double(events.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["posted/pass"] = benchmark::Counter(double(posted), benchmark::Counter::kAvgIterations);
    appkit::shutdown();
}
BENCHMARK(BM_PresenterTranslate100000Events)->Unit(benchmark::kMillisecond);

}  // namespace
