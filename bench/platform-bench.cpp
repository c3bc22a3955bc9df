// The platform layer's hot paths: a message send through an overridden and
// through an inherited selector, events posted to the application's queue
// and dispatched by the headless loop, and hit testing in a tree of 10,000
// views. Each reports its cost per call, event or hit test (`per_*`, in
// seconds).
#include <benchmark/benchmark.h>

#include "platform/appkit/application.h"
#include "platform/appkit/run-loop.h"

using namespace kov;
using namespace kov::appkit;

namespace {

// Brings the framework up and takes it down around one benchmark. Declared first in each function,
// it is destroyed last, so objects are released and windows closed before it goes out of scope.
struct Framework {
    Framework() {
        init();
        app = Application::shared_with_class(nullptr);
    }
    ~Framework() { shutdown(); }
    Application* app;
};

int64_t g_count = 0;
Value count_call(Object*, Sel, const Value*) { return Value::of(int64_t(++g_count)); }

// The rate flag gives items times iterations per second, and the invert flag turns that over into
// seconds per item: 10 iterations of 1,000,000 calls in 0.05 s give 5e-9, or 5 ns a call.
benchmark::Counter cost_per(double items) {
    return benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A runtime-made class three levels under NSObject: the base defines both
// selectors, the leaf overrides one.
Object* make_leaf(Sel overridden, Sel inherited) {
    objc::Class* base = objc::allocate_class_pair(objc::get_class("NSObject"), "BenchBase");
    objc::add_method(base, overridden, count_call, "q@:");
    objc::add_method(base, inherited, count_call, "q@:");
    objc::register_class_pair(base);
    objc::Class* mid = objc::allocate_class_pair(base, "BenchMid");
    objc::register_class_pair(mid);
    objc::Class* leaf = objc::allocate_class_pair(mid, "BenchLeaf");
    // The same function as the base's, so the two selectors do equal work and differ only in where
    // the method is found: on the leaf itself, or two superclasses up.
    objc::add_method(leaf, overridden, count_call, "q@:");
    objc::register_class_pair(leaf);
    return objc::alloc(leaf);
}

void send_million(benchmark::State& state, bool override) {
    Framework fw;
    Sel overridden = objc::sel("benchOverridden"), inherited = objc::sel("benchInherited");
    Object* leaf = make_leaf(overridden, inherited);
    Sel s = override ? overridden : inherited;
    for (auto _ : state)
        for (int i = 0; i < 1000000; ++i) benchmark::DoNotOptimize(objc::send(leaf, s));
    state.counters["per_call"] = cost_per(1000000);
    objc::release(leaf);
}

void BM_msg_send_overridden(benchmark::State& state) { send_million(state, true); }
BENCHMARK(BM_msg_send_overridden)->Unit(benchmark::kMillisecond);

void BM_msg_send_inherited(benchmark::State& state) { send_million(state, false); }
BENCHMARK(BM_msg_send_inherited)->Unit(benchmark::kMillisecond);

// A titled window whose content view takes the keys.
Window* key_window(objc::Class* view_class, View** content) {
    Window* w = Window::make(objc::make_rect(0, 0, 800, 600), STYLE_TITLED | STYLE_CLOSABLE);
    View* v = objc::alloc_as<View>(view_class);
    v->init_with_frame(objc::make_rect(0, 0, 800, 600));
    w->set_content_view(v);
    // Drops the reference from alloc; the view is still used below and handed out through content,
    // so from here on it lives by the window's hold on it.
    objc::release(v);
    w->make_key_and_order_front();
    w->make_first_responder(v);
    if (content) *content = v;
    return w;
}

Value yes(Object*, Sel, const Value*) { return Value::of(true); }

void BM_post_and_dispatch_100k_events(benchmark::State& state) {
    Framework fw;
    objc::Class* vc = objc::allocate_class_pair(objc::get_class("NSView"), "BenchKeyView");
    objc::add_method(vc, sels().key_down, count_call, "v@:@");
    // A plain view declines first responder, and key events go to the first responder, so without
    // this the presses would not reach count_call.
    objc::add_method(vc, sels().accepts_first_responder, yes, "B@:");
    objc::register_class_pair(vc);
    Window* w = key_window(vc, nullptr);
    for (auto _ : state) {
        // The count is shared with the send benchmarks and earlier iterations, so it starts from
        // zero here for the check below to cover this round alone.
        g_count = 0;
        for (int i = 0; i < 100000; ++i) {
            Event* e = Event::create(KEY_DOWN);
            e->window_number = w->id;
            e->key_code = 0;
            e->characters.assign(1, 'a');
            fw.app->post_event(e, false);
            objc::release(e);
        }
        // Empties the queue one event per turn, each under its own pool so that temporaries do not
        // pile up. With kNoWait an empty queue gives null instead of blocking, which ends the
        // loop. After the drain e is only compared with null, never read, as the pool may have
        // freed it.
        for (;;) {
            Object* pool = objc::push_pool();
            Event* e = fw.app->next_event(kAnyEventMask, loop::kNoWait, true);
            if (e) objc::send(fw.app, sels().send_event, static_cast<Object*>(e));
            objc::drain_pool(pool);
            if (!e) break;
        }
        if (g_count != 100000) state.SkipWithError("events lost");
    }
    state.counters["per_event"] = cost_per(100000);
    w->close();
}
BENCHMARK(BM_post_and_dispatch_100k_events)->Unit(benchmark::kMillisecond);

// 100 rows of 100 views each, under one content view: 10,100 views.
void BM_hit_test_10k_views(benchmark::State& state) {
    Framework fw;
    View* content = nullptr;
    Window* w = key_window(objc::get_class("NSView"), &content);
    // Rows 6 high and cells 8 wide fill the 800x600 content view exactly, leaving no gaps. Frames
    // are relative to the parent, hence the cells' y of 0.
    for (int r = 0; r < 100; ++r) {
        View* row = objc::alloc_as<View>(objc::get_class("NSView"));
        row->init_with_frame(objc::make_rect(0, r * 6, 800, 6));
        content->add_subview(row);
        for (int c = 0; c < 100; ++c) {
            View* cell = objc::alloc_as<View>(objc::get_class("NSView"));
            cell->init_with_frame(objc::make_rect(c * 8, 0, 8, 6));
            row->add_subview(cell);
            objc::release(cell);
        }
        objc::release(row);
    }
    const int kPoints = 1000;
    for (auto _ : state)
        for (int i = 0; i < kPoints; ++i) {
            // Points spread over the grid, base coordinates (y up).
            Point p{double((i * 37) % 800) + 0.5, double((i * 53) % 600) + 0.5};
            // The 0.5 keeps points off the cell edges, which lie on whole numbers: i = 1 gives
            // (37.5, 53.5), inside column 4 (32 to 40) and row 8 (48 to 54). The x and y steps
            // repeat together only after 2,400 points, so all 1,000 differ.
            View* hit = w->hit_view(p);
            benchmark::DoNotOptimize(hit);
        }
    state.counters["per_hit_test"] = cost_per(kPoints);
    w->close();
}
BENCHMARK(BM_hit_test_10k_views)->Unit(benchmark::kMicrosecond);

}  // namespace
