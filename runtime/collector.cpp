// One collection, in order, and the state around it: the enabled and active
// flags, requests, safepoints, root scopes, pins and markers.
#include "runtime/collector.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runtime/collector-internal.h"
#include "runtime/externals.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kov::gc {

namespace detail {
bool g_enabled = false;
bool g_active = false;
bool g_requested = false;
std::atomic<bool> g_due{false};
uint32_t g_stress_interval = 1;
uint32_t g_stress_wait = 1;
uint32_t g_spaced_stretches = 0;
SystemList<Cell*> g_roots;
bool collection_due() { return g_enabled && !g_active && (kStress || g_requested); }
void note_interrupt() { g_due.store(true); }
}  // namespace detail

namespace {

using detail::g_active;
using detail::g_enabled;
using detail::g_requested;
using detail::g_roots;

// Every write of g_enabled, g_active or g_requested ends here. A request
// the signal handler makes between the two stores still leaves g_due set:
// it marks itself pending before it sets g_due.
void update_due() {
    detail::g_due.store(detail::collection_due());
    if (interrupt::due()) detail::g_due.store(true);
}
Stats g_stats{};

// The stress build's spacing over a deep stack: a recursion on its way to
// overflowing passes tens of thousands of safepoints, each collection
// marking the whole heap again. Past these depths (frames, with nested
// parens counted as frames, or argument cells) the wait after a collection
// grows with the depth, about every 20th safepoint near the end of either
// stack, so that reaching the end costs a few thousand collections;
// ordinary code never nests this deep and keeps its spacing.
constexpr ptrdiff_t kStressDeepFrames = 500;
constexpr ptrdiff_t kStressDeepCells = 1000;

void space_over_deep_stack() {
    ptrdiff_t frames = (stack::g_frames.top - stack::g_frames.bottom) + stack::g_paren_depth;
    ptrdiff_t cells = stack::g_args.top - stack::g_args.bottom;
    ptrdiff_t wait = std::max(frames / kStressDeepFrames, cells / kStressDeepCells);
    if (wait > 1) detail::g_stress_wait = std::max(detail::g_stress_wait, uint32_t(wait));
}

SystemList<detail::PinEntry> g_pins;
SystemList<MarkerFn> g_markers;
constexpr size_t kInitialMarkers = 100;

void set_active(bool on) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    g_active = on;
    update_due();
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// After a collection the allocator starts from the first frame with at
// least 52,428 free bytes, so it does not keep landing on nearly full ones.
void choose_active_frame() {
    memory::Record& m = memory::record();
    memory::SeriesFrame* chosen = nullptr;
    for (memory::SeriesFrame* f = m.s_head; f; f = f->next) {
        if (size_t(f->end - f->heap) >= memory::kMinFreeAfterCollect) {
            chosen = f;
            break;
        }
    }
    m.s_active = chosen ? chosen : m.s_tail;
}

[[noreturn]] void heap_broken(const char* what) {
    std::fprintf(stderr, "*** Heap check failed after collection %u: %s\n", g_stats.cycles, what);
    sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);
}

}  // namespace

namespace detail {
const SystemList<Cell*>& root_cells() { return g_roots; }
const SystemList<PinEntry>& pins() { return g_pins; }
const SystemList<MarkerFn>& markers() { return g_markers; }
Stats& mutable_stats() { return g_stats; }
bool deliver_collected() {
    uint32_t before = g_stats.cycles;
    interrupt::deliver();
    return g_stats.cycles != before;
}
}  // namespace detail

namespace {

// A spacing from the environment: a whole number from 1 to 999,999, or
// `otherwise`.
uint32_t interval_setting(const char* name, uint32_t otherwise) {
    const char* text = std::getenv(name);
    long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n >= 1 && n < 1000000 ? uint32_t(n) : otherwise;
}

}  // namespace

uint32_t set_stress_interval(uint32_t every) {
    uint32_t old = detail::g_stress_interval;
    if (kStress) {
        detail::g_stress_interval = every ? every : 1;
        detail::g_stress_wait = detail::g_stress_interval;
    }
    return old;
}

uint32_t boot_stress_interval() { return interval_setting("KOV_GC_STRESS_BOOT_INTERVAL", 64); }

namespace detail {
bool g_start_up_spacing = false;
}
namespace {
uint32_t g_spacing_after_start_up = 1;  // what user_code_starts puts back
}

void space_until_user_code() {
    if (!kStress || detail::g_start_up_spacing) return;
    g_spacing_after_start_up = set_stress_interval(boot_stress_interval());
    detail::g_start_up_spacing = true;
}

void end_start_up_spacing() {
    if (!detail::g_start_up_spacing) return;
    detail::g_start_up_spacing = false;
    set_stress_interval(g_spacing_after_start_up);
}

void init() {
    detail::g_start_up_spacing = false;
    if (kStress) set_stress_interval(interval_setting("KOV_GC_STRESS_INTERVAL", 1));
    g_active = false;
    g_requested = false;
    update_due();
    g_stats = Stats{};
    g_markers.clear();
    g_markers.reserve(kInitialMarkers);
}

void free_all() {
    g_enabled = false;
    update_due();
    g_roots.release();
    g_pins.release();
    g_markers.release();
    detail::release_marking_lists();
    detail::release_compaction_lists();
}

bool enabled() { return g_enabled; }
void set_enabled(bool on) {
    g_enabled = on;
    update_due();
}
bool active() { return g_active; }

void request() {
    g_requested = true;
    update_due();
}

void detail::refresh_due() { update_due(); }
bool requested() { return g_requested; }

void collect_if_enabled() {
    if (g_enabled) collect();
}

void collect() {
    if (g_active) return;
    set_active(true);
    struct Done {
        ~Done() { set_active(false); }
    } done;

    detail::mark_everything();
    // Release callbacks run here: they must neither allocate series nor
    // call language code.
    externals::sweep();
    detail::compact_series_frames();
    memory::sweep_big_frames(detail::queue_release);
    detail::flush_releases();
    memory::node_frame_upkeep();
    detail::clear_fixed_marks();
    memory::note_collection();
    detail::release_spare_frames();
    choose_active_frame();

    g_requested = false;
    update_due();
    g_stats.cycles++;
    if (kStress) {
        const char* broken = check_heap();
        if (*broken) heap_broken(broken);
        space_over_deep_stack();
    }
}

const Stats& stats() { return g_stats; }

void add_marker(MarkerFn marker) { g_markers.push(marker); }

void remove_marker(MarkerFn marker) {
    for (MarkerFn& m : g_markers) {
        if (m == marker) m = nullptr;
    }
}


Pin::Pin(Node node) : mark_(g_pins.size()) {
    g_pins.push({node, node ? memory::buffer_of(node) : nullptr});
}
bool pinned(const SeriesBuffer* buffer) {
    for (const detail::PinEntry& pin : g_pins) {
        if (pin.buffer == buffer) return true;
    }
    return false;
}

Pin::~Pin() {
    if (mark_ < g_pins.size()) g_pins.truncate(mark_);
}

}  // namespace kov::gc
