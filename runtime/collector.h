// The garbage collector: mark from the roots, then compact the series frames.
//
// A collection is stop-the-world. It marks every buffer that a root reaches
// (through an explicit work list, never by recursion, so a block nested a
// million deep or a chain of a million contexts costs heap, not native
// stack), drops dead ownership entries and external resources, slides the
// live buffers of each series frame down in maximal runs (into the free top
// of the previous frame while that has more than 52,428 bytes of room),
// frees dead big buffers and releases dead nodes in index order. Nodes never
// move: a buffer's node keeps its identity, only the address in its slot
// changes.
//
// When collections run. Only at safepoints: between expressions in the
// interpreter, at function entry (every call into language code goes
// through one), in loop iterations and in `recycle`. An allocation never
// collects; when it finds no room it makes a new frame and requests a
// collection, which the next safepoint runs. So, between two safepoints, a
// raw pointer into a series buffer stays valid unless the code itself
// expands that series.
//
// The rule every caller keeps across a safepoint:
// - a value held only by C++ code (a local `Cell`) is kept alive by a
//   `gc::Roots` scope that holds the cell's address;
// - a raw pointer into a buffer (a `Cell*` into a block, a byte pointer into
//   a string) is kept valid by a `gc::Pin` on the node: the pinned buffer is
//   neither moved nor reclaimed, even when an expansion abandons it;
// - everything else is re-read through its node after the safepoint.
// Values in static storage belong in the root block (`root::append`) or are
// reached from a marker callback (`gc::add_marker`).
//
// The roots: every root-block segment with its cells, the symbol index, the
// ownership table's own series, the argument stack's cells from bottom to
// top, the contexts of the call frames, the active lexer scans, the
// value-slot block, the markers, and every live root scope and pin.
//
// The stress build (KOV_GC_STRESS, the checking build) collects at every
// safepoint where a release run could collect, poisons dead memory and
// verifies the whole heap after each collection, so a missing root or pin
// shows up at once. A release run collects only at the first safepoint
// after an allocation (the one that asked for it), so the stress build
// passes over the safepoints with no series memory allocated since the last
// collection: a loop that allocates nothing costs no collections. The environment
// variable KOV_GC_STRESS_INTERVAL=N spaces its collections to every Nth
// safepoint, for the few long tests whose every-safepoint run would take
// many minutes. Over a stack deeper than 1,000 frames or 2,000 argument
// cells the wait grows with the depth (see collector.cpp), so a recursion
// that runs to the stack's end stays affordable.
//
// The architecture chapter: docs/architecture/values-and-memory.md
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/budget.h"
#include "runtime/interrupt.h"
#include "runtime/cell.h"
#include "runtime/system-list.h"

namespace kov {
struct SeriesBuffer;
}

namespace kov::memory {
uint64_t allocated_since_collection();
}

namespace kov::gc {

using Node = uint32_t;

#ifdef KOV_GC_STRESS
constexpr bool kStress = true;
#else
constexpr bool kStress = false;
#endif

// Start-up and teardown of the collector's own lists. Collections stay
// disabled until start-up (or a test) enables them.
void init();
void free_all();

// Whether collections may run at all (off during start-up; `recycle/off`).
bool enabled();
void set_enabled(bool on);

// True while a collection runs.
bool active();

// An allocation found no room: the next safepoint collects.
void request();
bool requested();

namespace detail {
extern bool g_enabled;
extern bool g_active;
extern bool g_requested;
// Whether the next safepoint has work: a collection (enabled, not inside
// a collection, and requested, always in the stress build) or an interrupt
// to take (interrupt.h). Kept by every write of the three flags above and
// by the interrupt requests, so a safepoint tests one byte. Atomic because
// a signal handler sets it; the safepoint's relaxed load is a plain load.
extern std::atomic<bool> g_due;
// Whether a collection is due, leaving interrupts aside.
bool collection_due();
// The interrupt module's entries: a request came (async-signal-safe), and
// the interrupt state changed otherwise.
void note_interrupt();
void refresh_due();
// Delivers what the interrupt module has due (interrupt::deliver) and
// answers whether a collection ran meanwhile: a tick may run language code,
// which passes safepoints of its own, so the safepoint that delivered must
// tell its caller that buffers may have moved.
bool deliver_collected();
extern SystemList<Cell*> g_roots;  // the cells of the open root scopes
// The stress build's spacing of collections: every `g_stress_interval`th
// safepoint collects (1, every one, unless KOV_GC_STRESS_INTERVAL says
// otherwise); `g_stress_wait` counts down to the next.
extern uint32_t g_stress_interval;
extern uint32_t g_stress_wait;
// Spaced stretches open (spaced_stretch_begins), and the spacing inside
// them: every `kStretchInterval`th safepoint at the least.
extern uint32_t g_spaced_stretches;
constexpr uint32_t kStretchInterval = 256;
}  // namespace detail

// One full collection, whatever the enabled flag says (`recycle`).
void collect();

// A point where a collection may run: when enabled, it collects if one was
// requested, and always in the stress build. Inside a collection it does
// nothing. Answers whether it collected (buffers may have moved). Inline:
// the interpreter passes one between any two statements.
// The fuzz build counts each one against its step budget (budget.h).
inline bool safepoint() {
#ifdef KOV_FUZZ
    if (detail::g_active) return false;
    budget::step();
#endif
    if (!detail::g_due.load(std::memory_order_relaxed)) [[likely]] return false;
    if (interrupt::due() && !detail::g_active) [[unlikely]] {
        if (detail::deliver_collected()) return true;
        if (!detail::collection_due()) return false;
    }
#ifdef KOV_GC_STRESS
    // A collection an allocation asked for never waits. Otherwise only a
    // safepoint where a release run could collect counts: one with series
    // memory allocated since the last collection, since only an allocation
    // requests one there.
    if (!detail::g_requested) {
        if (memory::allocated_since_collection() == 0) return false;
        if (detail::g_stress_wait > 1) {
            detail::g_stress_wait--;
            return false;
        }
    }
    detail::g_stress_wait = detail::g_spaced_stretches && detail::g_stress_interval < detail::kStretchInterval
                                ? detail::kStretchInterval
                                : detail::g_stress_interval;
#endif
    collect();
    return true;
}

// A spaced stretch: work that passes thousands of safepoints inside one
// statement of the code that started it, allocating between most of them
// (a compiled call and the calls it makes: a recursion building a tree
// passes one at every call). A release run collects there only when an
// allocation asks; the stress build, which would collect at each one and
// verify the whole heap after it, collects at every kStretchInterval-th
// safepoint inside, so that every kind of safepoint in the stretch still
// meets collections while the stretch costs about what the same work run
// without those safepoints costs. A collection asked for is never spaced.
// Stretches nest; when the outermost ends, the next safepoint has the
// spacing in force outside. Elsewhere they change nothing.
inline void spaced_stretch_begins() {
#ifdef KOV_GC_STRESS
    detail::g_spaced_stretches++;
#endif
}
inline void spaced_stretch_ends() {
#ifdef KOV_GC_STRESS
    if (--detail::g_spaced_stretches == 0 && detail::g_stress_wait > detail::g_stress_interval)
        detail::g_stress_wait = detail::g_stress_interval;
#endif
}

// Takes a pending interrupt and never collects: for loops that hold raw
// buffer addresses across their steps (the parse engine) and so pass no
// safepoint, yet must stop when a person asks. The same one-byte test as a
// safepoint; the handler may throw.
inline void interrupt_point() {
    if (!detail::g_due.load(std::memory_order_relaxed)) [[likely]] return;
    if (interrupt::due() && !detail::g_active) [[unlikely]] interrupt::deliver(false);
}

void collect_if_enabled();

// The stress build's spacing of collections (see g_stress_interval): sets
// it, answering the one it replaces. Elsewhere it changes nothing.
uint32_t set_stress_interval(uint32_t every);
// The spacing while the library runs at start-up: the same code runs at
// every start, so the stress build collects at every 64th safepoint there
// (KOV_GC_STRESS_BOOT_INTERVAL=N chooses another; one test runs it at 1).
uint32_t boot_stress_interval();
// The console's launch runs the same library code at every start too, up
// to the user's own code: the hand-over keeps the start-up spacing through
// it (`space_until_user_code`), and the first user text the lexer scans or
// the first block the library did not make that compiled code evaluates
// (`user_code_starts`) puts back the spacing that was in force, so a
// script's load and run and every line typed at the console collect as
// often as before. `end_start_up_spacing` puts it back in any case (the
// launch returned). Elsewhere they change nothing.
void space_until_user_code();
void end_start_up_spacing();
namespace detail {
extern bool g_start_up_spacing;
}
inline void user_code_starts() {
#ifdef KOV_GC_STRESS
    if (detail::g_start_up_spacing) [[unlikely]] end_start_up_spacing();
#endif
}

// What the collections so far did, for tests, statistics and benchmarks.
struct Stats {
    uint32_t cycles;           // collections completed
    uint64_t runs_moved;       // live runs moved, one memmove each
    uint64_t bytes_moved;      // bytes those runs held
    uint64_t runs_to_previous; // runs that went into the previous frame
    uint64_t nodes_released;   // dead nodes returned to their frames
    uint64_t frames_released;  // series frames emptied and unmapped
    uint64_t frames_kept;      // frames left as they were: no dead buffer in them
};
const Stats& stats();

// ---- Markers ---------------------------------------------------------------

// An extra marking callback, called during the marking of every collection
// (in registration order). It marks what it keeps with the functions below.
using MarkerFn = void (*)();

// Appends the callback. The table starts with room for 100 and grows; a
// refused growth ends the process with runtime error 94.
void add_marker(MarkerFn marker);
// Clears the callback's entry; later registrations keep their order.
void remove_marker(MarkerFn marker);

// ---- Marking ---------------------------------------------------------------
// For marker callbacks and datatype marking rows; valid only during the
// marking of a collection. None of them recurses: what a block holds is
// queued on the collector's work list.

// Sets the mark of the node's buffer; true when it was not marked before.
bool mark_node(Node node);
// Marks a buffer of cells and, once, everything its cells reach.
void mark_block(Node node);
// Marks a context (its node's two cells: the context cell and the self cell).
void mark_context(Node node);
// Marks what one value refers to, by its datatype's marking row.
void mark_cell(const Cell* cell);
void mark_cells(const Cell* first, const Cell* end);

// How the cells of each datatype refer to series, as laid out by that
// datatype. Each type has one row (a rule and an optional extra step); a
// datatype whose cells need more than a rule sets its own row in its init.
enum class MarkRule : uint8_t {
    nothing,       // scalars, typesets, datatypes, issues: no series
    block,         // the block in word 2 (when non-zero) with its cells
    indexed_block, // hash!, map!: the block in word 2, then the table in word 3
    text,          // the string family: word 2, and word 3 (scratch) when non-zero
    symbol,        // word 3 (UTF-8 name), and word 2 (decoded name) when non-zero
    bytes,         // bitset!, vector!, binary!, image!: the node in word 2, no cells
    context,       // the word table in word 1; the values in word 2 unless on the stack
    word,          // the context in word 1 when non-zero
    object,        // object!, error!, port!: the context in word 1, handlers in word 3
    function,      // function!, routine!: context word 1, spec word 2, payload word 3
    native,        // native!, action!, op!: spec word 2, block word 3; an op! of a
                   // function or routine also its context in word 1
    handle,        // the external resource in word 3 when it is 0 or more
    event,         // the block in word 2 when header bit 0x1000 is set
};

// An extra marking step of a datatype, run after its rule (for example an
// image's external resource).
using MarkExtra = void (*)(const Cell* cell);

void set_mark_rule(uint32_t type, MarkRule rule, MarkExtra extra = nullptr);
MarkRule mark_rule(uint32_t type);

// ---- Root scopes and pins ------------------------------------------------

// Cells that stay roots while the scope lives. Scopes nest; leaving one
// (also by an exception) drops every cell added inside it. The cell is read
// at each collection, so it may change while it is held.
class Roots {
public:
    Roots() : mark_(detail::g_roots.size()) {}
    ~Roots() {
        if (mark_ < detail::g_roots.size()) detail::g_roots.truncate(mark_);
    }
    Roots(const Roots&) = delete;
    Roots& operator=(const Roots&) = delete;
    Cell* add(Cell* c) {
        detail::g_roots.push(c);
        return c;
    }

private:
    size_t mark_;
};

// Keeps the node's current buffer alive and in place while the pin lives:
// compaction treats it as a barrier, its node is not released, and its
// memory is not reused even after an expansion abandoned it. Raw pointers
// into that buffer stay valid (though after an expansion the series' live
// content is in the new buffer, reached through the node).
class Pin {
public:
    explicit Pin(Node node);
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

private:
    size_t mark_;
};

// True while some pin holds exactly this buffer.
bool pinned(const SeriesBuffer* buffer);

// ---- Heap check ------------------------------------------------------------

// Verifies the heap: every used node names an in-use buffer whose back
// reference is that node, head <= tail <= capacity, every frame's buffers
// tile it up to its heap top, and no mark survives. Answers an empty text
// when all holds, else what failed first. The stress build runs it after
// every collection and stops the process on a failure.
const char* check_heap();

}  // namespace kov::gc
