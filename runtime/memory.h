// Nodes, series buffers and the memory manager.
//
// Every variable-size content (a block's cells, a string's units, a hash
// index) lives in a series buffer. A value never refers to a buffer
// directly: it holds a node, a 32-bit index whose slot holds the buffer's
// current address. The collector may move a buffer and then rewrites only
// the node slot and the buffer's back-reference, so every cell that refers
// to the series stays valid. A node never changes identity while its series
// lives: two values share a series exactly when they hold the same node.
//
// Invariant for every caller: a raw pointer into a buffer is valid only
// until that series is expanded, or until the next safepoint (see
// collector.h). Expanding operations return the buffer or cell at its new
// place; continue with what they return, never with what you passed in.
//
// Memory comes from the OS in large anonymous mappings:
// - node frames of 10,000 node slots. The slots of all frames sit in one
//   reserved address range indexed by the node number itself (frame id F
//   owns the 16,384 slots from F << 14), so a node's buffer is one load
//   away; a frame's pages are committed when it is made and given back
//   when it is freed;
// - series frames (1 MB, then 2 MB) in which buffers are laid one after
//   another by bumping a pointer, kept in address order;
// - big frames, one per buffer whose footprint is 2 MB or more.
// A buffer's footprint in a series frame is its capacity + 24 bytes: four
// bytes of padding (so the data is 8-byte aligned) and a header of five
// 32-bit words. Fixed buffers come from the system allocator and never move.
//
// The architecture chapter: docs/architecture/values-and-memory.md
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"

namespace kov {

using Node = uint32_t;  // 0 means no node

// Flag bits of a buffer's flags word.
enum SeriesFlag : uint32_t {
    SERIES_UNIT_MASK   = 0x0000001F,  // bytes per element: 1, 2, 4, 8 or 16
    SERIES_OWNED       = 0x00020000,  // watched by an owning object; copies never carry it
    SERIES_LIBRARY_FN  = 0x00040000,  // a function payload of the language library ("compiled")
    SERIES_COMPLEMENT  = 0x00080000,  // a complemented bitset
    SERIES_LIBRARY     = 0x00200000,  // made by the library's boot load: runs in compiled mode; copies never carry it
    SERIES_WATCHED     = 0x00400000,  // a block an instruction list was made from; copies never carry it
    SERIES_FIXED       = 0x00100000,  // from the system allocator; never moves
    SERIES_BIG         = 0x01000000,  // alone in a big frame
    SERIES_MARK        = 0x08000000,  // reached by the collector's marking
    SERIES_IN_USE      = 0x80000000,  // belongs to a live series
};

struct SeriesBuffer {
    uint32_t pad;       // keeps the data 8-byte aligned; not part of the header
    uint32_t flags;     // SeriesFlag bits, the unit in bits 0-4
    Node node;          // back-reference to the owning node; 0 when abandoned
    uint32_t capacity;  // size of the data area in bytes, a multiple of 16
    uint32_t head;      // where the content starts, in bytes from the data start
    uint32_t tail;      // just past the content, in bytes from the data start

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint8_t* head_ptr() { return data() + head; }
    uint8_t* tail_ptr() { return data() + tail; }
    uint8_t* end_ptr() { return data() + capacity; }
    uint32_t unit() const { return flags & SERIES_UNIT_MASK; }
    uint32_t used() const { return tail - head; }  // bytes of content
};
static_assert(sizeof(SeriesBuffer) == 24, "header + padding is the 24-byte footprint overhead");

namespace memory {

constexpr uint32_t kNodesPerFrame = 10000;
constexpr uint32_t kNodeSlotBits = 14;  // node = frame id << 14 | slot
// Frame ids run from 1 to this limit - 1; id 0 is never handed out, so node 0 names nothing.
constexpr uint32_t kFrameIdLimit = 1u << (32 - kNodeSlotBits);
static_assert(kNodesPerFrame <= 1u << kNodeSlotBits, "a frame's slots fit in its part of the slot table");
constexpr size_t kSeriesFrameStart = 1048576;
constexpr size_t kSeriesFrameMax = 2097152;  // also the big-buffer threshold
constexpr size_t kMinFreeAfterCollect = 52428;
// Largest data area of one buffer; a larger request raises `no-memory`.
constexpr uint64_t kMaxCapacity = 0x7FFFFFF0;

struct NodeFrame {
    NodeFrame* next;
    NodeFrame* prev;
    uint32_t id;              // this frame's part of every node it hands out
    uint32_t capacity;        // node slots
    uint32_t free_head;       // first free slot + 1; 0 when none is free
    uint32_t used;            // slots in use
    uint32_t created_at;      // collector cycle when made
    uint32_t used_at_last;    // used after the previous collection
    uint32_t history;         // bit 0: used did not change over a collection
    uint32_t release;         // no new nodes; freed at the next collection
    uintptr_t* slots;         // its part of the slot table: buffer addresses, or free-list links
};

struct SeriesFrame {
    SeriesFrame* next;
    SeriesFrame* prev;
    size_t size;      // data size + 20, as statistics report it
    uint8_t* heap;    // next free byte
    uint8_t* end;     // first byte past the frame
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct BigFrame {
    BigFrame* next;
    size_t size;  // the buffer's footprint
    SeriesBuffer* buffer() { return reinterpret_cast<SeriesBuffer*>(this + 1); }
};

struct Record {
    uint64_t os_bytes;
    NodeFrame* n_head;
    NodeFrame* n_tail;
    NodeFrame* n_active;
    SeriesFrame* s_head;
    SeriesFrame* s_tail;
    SeriesFrame* s_active;
    size_t s_start;
    size_t s_size;
    size_t s_max;
    BigFrame* b_head;
};

namespace detail {
extern NodeFrame** g_frames_by_id;
// The slot table: the slot of node n is g_node_slots[n]. Only the slots of
// live frames are accessible; the rest of the range faults.
extern uintptr_t* g_node_slots;
// Counts every change of a live buffer's place or capacity (an expansion,
// a compaction move, a growth in place), every node released and every new
// heap. A copy of a buffer's address or capacity taken when the count had
// some value stays true while the count keeps it. A new series carved from
// free space does not count: its node was never given out, or was released
// since, which counted. Never reset.
extern uint64_t g_layout_epoch;
// Counts every node released and every new heap (both count in the layout
// epoch too): what a cache keyed by a node knows of a series that never
// changes (a function's digest, a call's plan made from it) stays true while
// it keeps its value, however often buffers move. Never reset.
extern uint64_t g_node_epoch;
// Counts every write to a series that carries SERIES_WATCHED, every node
// released and every new heap: while it keeps its value, a block an
// instruction list was made from holds the cells it held then (the list
// compares them again when it has moved). Never reset.
extern uint64_t g_code_epoch;
}

// Called by everything that changes the cells of a block in place or its
// length: a watched block's change counts.
inline void note_write(const SeriesBuffer* b) {
    if (b->flags & SERIES_WATCHED) [[unlikely]] detail::g_code_epoch++;
}

// The memory manager's bookkeeping, for the collector and for statistics.
Record& record();

void init();
void free_all();

// The room kept for running out. From start-up the memory manager holds
// back a stretch of address space that it never uses (kReserveBytes) and
// the last node frame its slot table has room for; the first refusal (of
// the system, or of the slot table) gives both back and raises `no-memory`,
// so that
// making the error, unrolling to a try, molding and printing it find room
// even when the program had taken everything else. A collection takes it
// again when it can; until then a further refusal raises the error made in
// advance (datatypes/error.cpp), which needs no room at all.
constexpr size_t kReserveBytes = size_t(4) << 20;
[[noreturn]] void refused();
// Whether the room is held now (tests).
bool reserve_held();

// OS chunks. With `huge_pages`, a chunk of 2 MB or more asks for huge pages
// (platform::map_memory). A chunk the system refuses raises `no-memory`
// through `refused`.
void* allocate_virtual(size_t size, bool huge_pages = true);
void free_virtual(void* chunk);

// A frame of `capacity` slots (at most 1 << kNodeSlotBits) under the lowest
// free frame id. Raises `no-memory` when the slot table's reservation holds
// no further frame.
NodeFrame* new_node_frame(uint32_t capacity);
SeriesFrame* new_series_frame();
void release_series_frame(SeriesFrame* frame);

Node alloc_node();
void release_node(Node node);

inline SeriesBuffer* buffer_of(Node node) { return reinterpret_cast<SeriesBuffer*>(detail::g_node_slots[node]); }
// Where the node's buffer is recorded: for fetching it ahead of buffer_of.
inline const void* slot_of(Node node) { return detail::g_node_slots + node; }
void set_buffer(Node node, SeriesBuffer* buffer);

// A new buffer (no node) for count elements of unit bytes.
SeriesBuffer* alloc_buffer(uint64_t count, uint32_t unit);

// Loose buffers: a mapping laid out as a big frame that the manager neither
// counts nor owns, for a scratch area (the lexer's work area) whose content
// may later become a series where it lies. Mapping and growing answer null
// when the system refuses; growing moves the pages, never copies them.
SeriesBuffer* map_loose_buffer(uint64_t capacity, uint32_t unit);
SeriesBuffer* grow_loose_buffer(SeriesBuffer* buffer, uint64_t capacity);
void free_loose_buffer(SeriesBuffer* buffer);
// Makes a loose buffer, its head and tail set, a series: the mapping is cut
// back to the pages the tail needs, then counted, linked as a big frame and
// given a node, as a new big buffer would be (it counts towards the
// collector's trigger). Answers 0 and leaves the buffer loose when the
// memory budget refuses it or its tail is past the largest capacity.
Node adopt_loose_buffer(SeriesBuffer* buffer);

Node alloc_series(uint64_t count, uint32_t unit);
Node alloc_fixed_series(uint64_t count, uint32_t unit);
inline Node alloc_cells(uint64_t n) { return alloc_series(n, 16); }
Node alloc_unset_cells(uint64_t n);
inline Node alloc_bytes(uint64_t n) { return alloc_series(n ? n : 16, 1); }
// An empty text still gets room for 16 bytes of units.
inline Node alloc_codepoints(uint64_t n, uint32_t unit) { return alloc_series(n ? n : 16 >> (unit >> 1), unit); }
Node alloc_bytes_filled(uint64_t n, uint8_t byte);

void set_flags(Node node, uint32_t bits);

// The data of the conversion scratch of a text cell (the byte series whose
// node is in word 3), made or grown to at least `size` bytes. Its content
// stays valid until the next conversion through any cell sharing it.
uint8_t* scratch_bytes(Cell* c, uint64_t size);

// Move the series to a new buffer of new_capacity bytes (0 = twice the
// current capacity). The plain form copies nothing; the copying form copies
// the content from the head; the filling form also fills the new space.
SeriesBuffer* expand_series(SeriesBuffer* buffer, uint64_t new_capacity);
SeriesBuffer* expand_series_copy(SeriesBuffer* buffer, uint64_t new_capacity);
SeriesBuffer* expand_series_fill(SeriesBuffer* buffer, uint64_t new_capacity, uint8_t byte);

Node copy_series(SeriesBuffer* buffer);
void fill_range(uint8_t* start, uint8_t* end, uint8_t byte);

// After a collection's marking: frees every unmarked big frame, handing the
// node of a dead series to `dead_node` (the collector's release queue), and
// clears the marks of the others.
void sweep_big_frames(void (*dead_node)(Node));

// The collector's trigger. The allocation that brings the series bytes
// allocated since the last collection to the trigger requests the next
// one; the fast carving paths leave that allocation to the general one.
// The trigger is a share of the bytes the last collection left live, at
// least kSeriesFrameStart: three quarters while the live bytes hold steady,
// down to a quarter after a cycle in which they grew by a fifth or more, and
// up to all of them while the heap stays below the most it has held. So
// marking costs a bounded amount per byte allocated however large the live
// heap is, loading a large live structure does not mark it again every few
// frames, and a structure built and dropped is not held together with the
// next one. The stress build collects at every safepoint whatever the
// trigger says.
void note_collection();
// While start-up runs the library modules, what they make mostly stays
// live: no collection falls due on the trigger (`hold_trigger`), and
// `release_trigger` starts the count again as a collection would. A
// collection there would only move the whole library once more. The stress
// build still collects at every safepoint.
void hold_trigger();
void release_trigger();
uint64_t allocated_since_collection();
uint64_t collection_trigger();
// After a collection: unmaps node frames that hold no node, picks the frame
// that serves the next node and records each frame's usage history.
void node_frame_upkeep();

// The node frame a node belongs to, or null when the node names none.
NodeFrame* node_frame(Node node);

// Memory statistics: mode 1 answers the bytes in use; mode 2 appends the
// per-frame figures to the target block and answers 0.
double stats(Cell* target_block, int mode);

}  // namespace memory

namespace series {

// The unit's shift: log2 of the bytes per element.
inline uint32_t unit_shift(const SeriesBuffer* b) { return uint32_t(__builtin_ctz(b->flags & SERIES_UNIT_MASK)); }

// Appends one cell at the tail, doubling the buffer when it is full. The
// new cell is typed unset!, its payload untouched.
Cell* alloc_tail(SeriesBuffer* buffer);

// Reserves n bytes at the tail; answers where they start.
uint8_t* reserve_tail(SeriesBuffer* buffer, uint32_t n);

}  // namespace series

namespace block {

// The buffer of a series value's node.
inline SeriesBuffer* buffer(const Cell* series_value) { return memory::buffer_of(series_value->data2); }

Cell* alloc_tail(const Cell* block_value);

}  // namespace block

}  // namespace kov
