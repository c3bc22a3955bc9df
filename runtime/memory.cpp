#include "runtime/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/budget.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/platform.h"
#include "runtime/poison.h"
#include "runtime/system-heap.h"

namespace kov::memory {

namespace detail {
NodeFrame** g_frames_by_id = nullptr;
uintptr_t* g_node_slots = nullptr;
uint64_t g_layout_epoch = 0;
uint64_t g_node_epoch = 0;
uint64_t g_code_epoch = 0;
}

namespace {

Record g_record;
uint32_t g_frame_ids = 0;  // capacity of g_frames_by_id
uint32_t g_reserved_ids = 0;  // frame ids whose slots the reservation holds, id 0 included
uint32_t g_collections = 0;
uint64_t g_allocated_since = 0;  // series bytes carved or mapped since the last collection
uint64_t g_trigger = kSeriesFrameStart;
// What the carving fast path may reach: the trigger until the collection is
// asked for, then no limit. A loader's native makes thousands of series
// before it reaches a safepoint; each of them taking the general path once
// the collection was due cost a CSV load 10% more instructions.
uint64_t g_carve_limit = kSeriesFrameStart;
uint64_t g_live_at_last = 0;  // series bytes the last collection left live
uint64_t g_high_water = 0;    // the most series bytes in use when a collection began

// OS chunks start with 16 bytes holding the mapped size, so that what
// follows is 16-byte aligned.
constexpr size_t kChunkPrefix = 16;

uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }

// The room kept for running out (see memory.h): address space mapped
// without access, so it costs no memory, only its part of the process's
// limit.
void* g_reserve = nullptr;

void take_reserve() {
    if (!g_reserve) g_reserve = platform::reserve_memory(kReserveBytes);
}

void give_up_reserve() {
    if (g_reserve && platform::unmap_memory(g_reserve, kReserveBytes)) g_reserve = nullptr;
}

// Bytes of the slot table that one frame id owns.
constexpr size_t kIdSlotBytes = sizeof(uintptr_t) << kNodeSlotBits;

// Reserves the slot table's address range: every frame id's part when the
// process may have that much address space, else an eighth of its limit, so
// the series keep most of it; halved while the system refuses.
void reserve_node_slots() {
    uint64_t ids = kFrameIdLimit;
    if (uint64_t limit = platform::address_space_limit()) ids = std::min(ids, limit / 8 / kIdSlotBytes);
    for (; ids >= 2; ids /= 2) {
        if (void* range = platform::reserve_memory(size_t(ids * kIdSlotBytes))) {
            detail::g_node_slots = static_cast<uintptr_t*>(range);
            g_reserved_ids = uint32_t(ids);
            return;
        }
    }
    no_memory();
}

// The bytes of a frame's slots, rounded to whole pages: what is committed.
size_t committed_slot_bytes(const NodeFrame* frame) {
    size_t page = platform::page_size();
    return (size_t(frame->capacity) * sizeof(uintptr_t) + page - 1) / page * page;
}

// The lowest frame id not in use, with room for it in the id table. Raises
// `no-memory` when the reservation holds no further frame; the last one is
// part of the room kept for running out.
uint32_t free_frame_id() {
    uint32_t id = 1;
    while (id < g_frame_ids && detail::g_frames_by_id[id]) id++;
    if (id + (g_reserve ? 1 : 0) >= g_reserved_ids) refused();
    if (id >= g_frame_ids) {
        uint32_t old = g_frame_ids;
        uint32_t grown = old ? old * 2 : 16;
        detail::g_frames_by_id = static_cast<NodeFrame**>(
            system_heap::reallocate(detail::g_frames_by_id, grown * sizeof(NodeFrame*)));
        std::memset(detail::g_frames_by_id + old, 0, (grown - old) * sizeof(NodeFrame*));
        g_frame_ids = grown;
    }
    return id;
}

void insert_series_frame(SeriesFrame* frame) {
    Record& m = g_record;
    SeriesFrame* after = nullptr;
    for (SeriesFrame* f = m.s_head; f && f < frame; f = f->next) after = f;
    frame->prev = after;
    frame->next = after ? after->next : m.s_head;
    if (frame->next) frame->next->prev = frame; else m.s_tail = frame;
    if (after) after->next = frame; else m.s_head = frame;
}

bool has_room(const SeriesFrame* f, uint64_t need) { return f->heap + need < f->end; }

SeriesBuffer* carve(SeriesFrame* frame, uint64_t need) {
    auto* b = reinterpret_cast<SeriesBuffer*>(frame->heap);
    poison::unpoison(b, need);  // the stress build poisons free frame space
    frame->heap += need;
    return b;
}

void release_node_frame(NodeFrame* frame) {
    Record& m = g_record;
    if (frame->prev) frame->prev->next = frame->next; else m.n_head = frame->next;
    if (frame->next) frame->next->prev = frame->prev; else m.n_tail = frame->prev;
    if (m.n_active == frame) m.n_active = m.n_tail;
    detail::g_frames_by_id[frame->id] = nullptr;
    size_t committed = committed_slot_bytes(frame);
    if (!platform::decommit_memory(frame->slots, committed)) error::fire(err::internal::wrong_mem);
    m.os_bytes -= committed;
    free_virtual(frame);
}

}  // namespace

Record& record() { return g_record; }

void refused() {
    give_up_reserve();
    no_memory();
}

bool reserve_held() { return g_reserve != nullptr; }

void init() {
    g_record = Record{};
    g_record.s_start = kSeriesFrameStart;
    g_record.s_size = kSeriesFrameStart;
    g_record.s_max = kSeriesFrameMax;
    g_allocated_since = 0;
    g_trigger = kSeriesFrameStart;
    g_carve_limit = kSeriesFrameStart;
    g_live_at_last = 0;
    g_high_water = 0;
    take_reserve();
    // A new heap gives out the node numbers of the last one again.
    detail::g_layout_epoch++;
    detail::g_node_epoch++;
    detail::g_code_epoch++;
}

namespace {

// The bytes the next collection waits for: a share of what is live, so
// that marking costs a bounded amount per byte allocated however large the
// live heap is. The share shrinks as the heap grows: a program that
// churns garbage at a steady live size gets three quarters, and one whose
// live bytes grew by a fifth or more over the last cycle (a program
// building, which may drop what it builds) a quarter. With the full share a
// large structure that is dropped and the next one built are held together
// when the next collection comes (binary trees peaked at twice its largest
// tree). Up to the heap's high-water mark the wait may be as long as what
// is live: the heap has held that much already, and the shorter wait would
// cost collections and save no memory at the peak.
uint64_t next_trigger(uint64_t live) {
    uint64_t grown = live > g_live_at_last ? live - g_live_at_last : 0;
    double growth = live ? double(grown) / double(live) : 0.0;
    double share = std::clamp(0.75 - 2.5 * growth, 0.25, 0.75);
    uint64_t below_mark = g_high_water > live ? g_high_water - live : 0;
    uint64_t wait = std::min(std::max(uint64_t(double(live) * share), below_mark), live);
    return std::max(wait, uint64_t(kSeriesFrameStart));
}

}  // namespace

void note_collection() {
    Record& m = g_record;
    uint64_t live = 0;
    for (SeriesFrame* f = m.s_head; f; f = f->next) live += uint64_t(f->heap - f->data());
    for (BigFrame* f = m.b_head; f; f = f->next) live += f->size;
    g_high_water = std::max({g_high_water, g_live_at_last + g_allocated_since, live});
    g_trigger = next_trigger(live);
    g_carve_limit = g_trigger;
    g_live_at_last = live;
    g_allocated_since = 0;
    take_reserve();
}

void hold_trigger() { g_trigger = g_carve_limit = UINT64_MAX; }

void release_trigger() { note_collection(); }

uint64_t allocated_since_collection() { return g_allocated_since; }
uint64_t collection_trigger() { return g_trigger; }

void free_all() {
    Record& m = g_record;
    while (m.n_head) {
        NodeFrame* next = m.n_head->next;
        free_virtual(m.n_head);
        m.n_head = next;
    }
    while (m.s_head) {
        SeriesFrame* next = m.s_head->next;
        free_virtual(m.s_head);
        m.s_head = next;
    }
    while (m.b_head) {
        BigFrame* next = m.b_head->next;
        free_virtual(m.b_head);
        m.b_head = next;
    }
    system_heap::release(detail::g_frames_by_id);
    detail::g_frames_by_id = nullptr;
    g_frame_ids = 0;
    if (detail::g_node_slots) platform::unmap_memory(detail::g_node_slots, g_reserved_ids * kIdSlotBytes);
    detail::g_node_slots = nullptr;
    g_reserved_ids = 0;
    give_up_reserve();
    init();
}

namespace {

// allocate_virtual's mapping, or null when the budget or the system refuses.
void* map_virtual(size_t size, bool huge_pages) {
    size_t page = platform::page_size();
    uint64_t wanted = uint64_t(size) + kChunkPrefix;
    uint64_t rounded = (wanted + page - 1) / page * page;
    if (!budget::memory_allows(g_record.os_bytes + rounded)) return nullptr;
    void* chunk = platform::map_memory(size_t(rounded), huge_pages);
    if (!chunk) return nullptr;
    *static_cast<uint64_t*>(chunk) = rounded;
    g_record.os_bytes += rounded;
    return static_cast<uint8_t*>(chunk) + kChunkPrefix;
}

}  // namespace

void* allocate_virtual(size_t size, bool huge_pages) {
    void* address = map_virtual(size, huge_pages);
    if (!address) refused();
    return address;
}

void free_virtual(void* address) {
    uint8_t* chunk = static_cast<uint8_t*>(address) - kChunkPrefix;
    uint64_t size = *reinterpret_cast<uint64_t*>(chunk);
    // Poisoned stretches must not outlive the mapping: the next mapping may
    // land at the same addresses.
    poison::unpoison(chunk, size_t(size));
    if (!platform::unmap_memory(chunk, size_t(size))) error::fire(err::internal::wrong_mem);
    g_record.os_bytes -= size;
}

namespace {

// A new node frame under frame id `id`, or null when no memory is given.
NodeFrame* map_node_frame(uint32_t id, uint32_t capacity) {
    auto* frame = static_cast<NodeFrame*>(map_virtual(sizeof(NodeFrame), true));
    if (!frame) return nullptr;
    frame->id = id;
    frame->capacity = capacity;
    frame->slots = detail::g_node_slots + (size_t(id) << kNodeSlotBits);
    size_t committed = committed_slot_bytes(frame);
    if (!platform::commit_memory(frame->slots, committed)) {
        free_virtual(frame);
        return nullptr;
    }
    g_record.os_bytes += committed;
    detail::g_frames_by_id[id] = frame;
    for (uint32_t i = 0; i + 1 < capacity; i++) frame->slots[i] = i + 2;  // link to slot i + 1
    frame->slots[capacity - 1] = 0;
    frame->free_head = 1;
    frame->used = 0;
    frame->created_at = g_collections;
    frame->used_at_last = 0;
    frame->history = 0;
    frame->release = 0;
    Record& m = g_record;
    frame->next = nullptr;
    frame->prev = m.n_tail;
    if (m.n_tail) m.n_tail->next = frame; else m.n_head = frame;
    m.n_tail = frame;
    if (!m.n_active) m.n_active = frame;
    return frame;
}

}  // namespace

NodeFrame* new_node_frame(uint32_t capacity) {
    if (!detail::g_node_slots) reserve_node_slots();
    NodeFrame* frame = map_node_frame(free_frame_id(), capacity);
    if (!frame) refused();
    return frame;
}

Node alloc_node() {
    Record& m = g_record;
    NodeFrame* frame = m.n_active;
    if (!frame || !frame->free_head) {
        frame = nullptr;
        for (NodeFrame* f = m.n_head; f; f = f->next) {
            if (f->free_head && !f->release) {
                frame = f;
                break;
            }
        }
        if (!frame) frame = new_node_frame(kNodesPerFrame);
        m.n_active = frame;
    }
    uint32_t slot = frame->free_head - 1;
    frame->free_head = uint32_t(frame->slots[slot]);
    frame->slots[slot] = 0;
    frame->used++;
    return frame->id << kNodeSlotBits | slot;
}

void release_node(Node node) {
    NodeFrame* frame = detail::g_frames_by_id[node >> kNodeSlotBits];
    uint32_t slot = node & ((1u << kNodeSlotBits) - 1);
    frame->slots[slot] = frame->free_head;
    frame->free_head = slot + 1;
    frame->used--;
    // A cache keyed by the node may name it no longer: the node will be
    // given out again for another series.
    detail::g_layout_epoch++;
    detail::g_node_epoch++;
    detail::g_code_epoch++;
}

NodeFrame* node_frame(Node node) {
    uint32_t id = node >> kNodeSlotBits;
    if (id == 0 || id >= g_frame_ids) return nullptr;
    NodeFrame* frame = detail::g_frames_by_id[id];
    if (!frame || (node & ((1u << kNodeSlotBits) - 1)) >= frame->capacity) return nullptr;
    return frame;
}

void set_buffer(Node node, SeriesBuffer* buffer) {
    detail::g_layout_epoch++;
    detail::g_node_slots[node] = reinterpret_cast<uintptr_t>(buffer);
}

namespace {

// A node's first buffer. No copy of its place can exist yet, and the node
// was either never given out or released since (which counted), so the
// layout epoch stays.
inline void install_buffer(Node node, SeriesBuffer* buffer) {
    detail::g_node_slots[node] = reinterpret_cast<uintptr_t>(buffer);
}

}  // namespace

namespace {

// A new series frame of the next size, or null when no memory is given.
SeriesFrame* map_series_frame() {
    Record& m = g_record;
    size_t data_size = m.s_size;
    // Every frame of a huge page or more asks for huge pages (the first,
    // of 1 MB, holds none). Start-up fills its 2 MB frame all but a few
    // hundred kilobytes, and a fault a 4 KB page cost it 480 faults, a
    // tenth of a start's processor time, for half a megabyte of resident
    // size saved.
    auto* frame = static_cast<SeriesFrame*>(map_virtual(sizeof(SeriesFrame) + data_size, true));
    if (!frame) return nullptr;
    frame->size = data_size + 20;
    frame->heap = frame->data();
    frame->end = frame->data() + data_size;
    if (m.s_size < m.s_max) m.s_size *= 2;
    insert_series_frame(frame);
    return frame;
}

}  // namespace

SeriesFrame* new_series_frame() {
    SeriesFrame* frame = map_series_frame();
    if (!frame) refused();
    return frame;
}

void release_series_frame(SeriesFrame* frame) {
    Record& m = g_record;
    if (frame->prev) frame->prev->next = frame->next; else m.s_head = frame->next;
    if (frame->next) frame->next->prev = frame->prev; else m.s_tail = frame->prev;
    if (m.s_active == frame) m.s_active = m.s_tail;
    free_virtual(frame);
}

SeriesBuffer* alloc_buffer(uint64_t count, uint32_t unit) {
    Record& m = g_record;
    // 64-bit arithmetic: a huge request must fail, not wrap to a small one.
    if (count > kMaxCapacity / (unit ? unit : 1)) no_memory();
    uint64_t size = round16(count * unit);
    if (size > kMaxCapacity) no_memory();
    uint64_t need = size + 24;
    SeriesBuffer* b;
    uint32_t big = 0;
    g_allocated_since += need;
    // The allocation that reaches the trigger asks for the collection, so
    // the heap holds no more than the trigger allows when it comes (asked
    // only when the frame filled, it could come a whole frame late).
    if (g_allocated_since >= g_trigger && g_carve_limit != UINT64_MAX) {
        gc::request();
        g_carve_limit = UINT64_MAX;
    }
    if (need >= m.s_max) {
        auto* frame = static_cast<BigFrame*>(allocate_virtual(sizeof(BigFrame) + need));
        frame->size = need;
        frame->next = m.b_head;
        m.b_head = frame;
        b = frame->buffer();
        big = SERIES_BIG;
    } else if (m.s_active && has_room(m.s_active, need)) {
        b = carve(m.s_active, need);
    } else {
        SeriesFrame* found = nullptr;
        for (SeriesFrame* f = m.s_head; f; f = f->next) {
            if (has_room(f, need)) {
                found = f;
                break;
            }
        }
        if (!found) {
            if (need >= m.s_size) m.s_size = m.s_max;
            found = new_series_frame();
        }
        m.s_active = found;
        b = carve(found, need);
    }
    b->pad = 0;
    b->flags = unit | SERIES_IN_USE | big;
    b->node = 0;
    b->capacity = uint32_t(size);
    b->head = 0;
    b->tail = 0;
    return b;
}

namespace {

// The mapping's size for a big frame whose buffer holds `capacity` bytes.
uint64_t big_chunk_size(uint64_t capacity) {
    uint64_t page = platform::page_size();
    uint64_t wanted = kChunkPrefix + sizeof(BigFrame) + sizeof(SeriesBuffer) + capacity;
    return (wanted + page - 1) / page * page;
}

// The capacity a mapping of `size` bytes gives its big frame's buffer.
uint64_t big_chunk_capacity(uint64_t size) {
    return (size - kChunkPrefix - sizeof(BigFrame) - sizeof(SeriesBuffer)) & ~uint64_t(15);
}

BigFrame* frame_of(SeriesBuffer* b) { return reinterpret_cast<BigFrame*>(b) - 1; }
uint8_t* chunk_of(BigFrame* f) { return reinterpret_cast<uint8_t*>(f) - kChunkPrefix; }
uint64_t& chunk_size(uint8_t* chunk) { return *reinterpret_cast<uint64_t*>(chunk); }

}  // namespace

SeriesBuffer* map_loose_buffer(uint64_t capacity, uint32_t unit) {
    if (capacity > kMaxCapacity) return nullptr;
    uint64_t size = big_chunk_size(round16(capacity));
    auto* chunk = static_cast<uint8_t*>(platform::map_memory(size_t(size)));
    if (!chunk) return nullptr;
    chunk_size(chunk) = size;
    auto* frame = reinterpret_cast<BigFrame*>(chunk + kChunkPrefix);
    frame->next = nullptr;
    SeriesBuffer* b = frame->buffer();
    b->pad = 0;
    b->flags = unit;
    b->node = 0;
    b->capacity = uint32_t(std::min(big_chunk_capacity(size), uint64_t(kMaxCapacity)));
    b->head = 0;
    b->tail = 0;
    frame->size = b->capacity + sizeof(SeriesBuffer);
    return b;
}

SeriesBuffer* grow_loose_buffer(SeriesBuffer* buffer, uint64_t capacity) {
    if (capacity > kMaxCapacity) return nullptr;
    uint8_t* chunk = chunk_of(frame_of(buffer));
    uint64_t old_size = chunk_size(chunk);
    uint64_t size = big_chunk_size(round16(capacity));
    if (size <= old_size) return buffer;
    auto* moved = static_cast<uint8_t*>(platform::remap_memory(chunk, size_t(old_size), size_t(size)));
    if (!moved) return nullptr;
    chunk_size(moved) = size;
    auto* frame = reinterpret_cast<BigFrame*>(moved + kChunkPrefix);
    SeriesBuffer* b = frame->buffer();
    b->capacity = uint32_t(std::min(big_chunk_capacity(size), uint64_t(kMaxCapacity)));
    frame->size = b->capacity + sizeof(SeriesBuffer);
    return b;
}

void free_loose_buffer(SeriesBuffer* buffer) {
    uint8_t* chunk = chunk_of(frame_of(buffer));
    if (!platform::unmap_memory(chunk, size_t(chunk_size(chunk)))) error::fire(err::internal::wrong_mem);
}

Node adopt_loose_buffer(SeriesBuffer* buffer) {
    Record& m = g_record;
    if (buffer->tail > kMaxCapacity || buffer->head > buffer->tail) return 0;
    BigFrame* frame = frame_of(buffer);
    uint8_t* chunk = chunk_of(frame);
    uint64_t old_size = chunk_size(chunk);
    uint64_t size = std::min(big_chunk_size(round16(buffer->tail)), old_size);
    if (!budget::memory_allows(m.os_bytes + size)) return 0;
    Node node = alloc_node();  // the one step that may raise: nothing has changed yet
    // The pages past the tail go back to the system; the kernel cuts a
    // mapping where it lies.
    if (size < old_size && !platform::unmap_memory(chunk + size, size_t(old_size - size))) {
        error::fire(err::internal::wrong_mem);
    }
    chunk_size(chunk) = size;
    m.os_bytes += size;
    buffer->capacity = uint32_t(std::min(big_chunk_capacity(size), uint64_t(kMaxCapacity)));
    buffer->flags = (buffer->flags & SERIES_UNIT_MASK) | SERIES_IN_USE | SERIES_BIG;
    frame->size = buffer->capacity + sizeof(SeriesBuffer);
    frame->next = m.b_head;
    m.b_head = frame;
    g_allocated_since += frame->size;
    if (g_allocated_since >= g_trigger) gc::request();
    install_buffer(node, buffer);
    buffer->node = node;
    return node;
}

namespace {

// The usual case of a new series in one straight line, without the calls:
// a small buffer carved from the active frame, its node taken from the
// active node frame's free list. It does what alloc_buffer, alloc_node and
// set_buffer do in that case (a loader makes a series per string); 0 when
// the case does not hold.
[[gnu::always_inline]] inline Node carve_in_place(uint64_t count, uint32_t unit) {
    Record& m = g_record;
    SeriesFrame* sf = m.s_active;
    NodeFrame* nf = m.n_active;
    if (count <= 0x10000 && sf && nf && nf->free_head) [[likely]] {
        uint64_t size = round16(count * unit);
        uint64_t need = size + 24;
        if (need < m.s_max && has_room(sf, need) && g_allocated_since + need < g_carve_limit) [[likely]] {
            g_allocated_since += need;
            SeriesBuffer* b = carve(sf, need);
            uint32_t slot = nf->free_head - 1;
            nf->free_head = uint32_t(nf->slots[slot]);
            nf->used++;
            Node node = nf->id << kNodeSlotBits | slot;
            nf->slots[slot] = reinterpret_cast<uintptr_t>(b);  // the node's slot in the table
            b->pad = 0;
            b->flags = unit | SERIES_IN_USE;
            b->node = node;
            b->capacity = uint32_t(size);
            b->head = 0;
            b->tail = 0;
            return node;
        }
    }
    return 0;
}

}  // namespace

Node alloc_series(uint64_t count, uint32_t unit) {
    if (Node node = carve_in_place(count, unit)) [[likely]] return node;
    SeriesBuffer* b = alloc_buffer(count, unit);
    Node node = alloc_node();
    install_buffer(node, b);
    b->node = node;
    return node;
}

Node alloc_fixed_series(uint64_t count, uint32_t unit) {
    if (count > kMaxCapacity / (unit ? unit : 1)) no_memory();
    uint64_t size = round16(count * unit);
    if (size > kMaxCapacity) no_memory();
    auto* b = static_cast<SeriesBuffer*>(system_heap::allocate(sizeof(SeriesBuffer) + size));
    b->pad = 0;
    b->flags = unit | SERIES_FIXED | SERIES_IN_USE;
    b->capacity = uint32_t(size);
    b->head = 0;
    b->tail = 0;
    Node node = alloc_node();
    install_buffer(node, b);
    b->node = node;
    return node;
}


Node alloc_unset_cells(uint64_t n) {
    Node node = alloc_series(n, 16);
    SeriesBuffer* b = buffer_of(node);
    auto* cells = reinterpret_cast<Cell*>(b->data());
    for (uint32_t i = 0; i < b->capacity / 16; i++) cell::make(&cells[i], TYPE_UNSET);
    return node;
}



Node alloc_bytes_filled(uint64_t n, uint8_t byte) {
    Node node = alloc_bytes(n);
    SeriesBuffer* b = buffer_of(node);
    std::memset(b->data(), byte, b->capacity);
    return node;
}

void set_flags(Node node, uint32_t bits) { buffer_of(node)->flags |= bits; }

uint8_t* scratch_bytes(Cell* c, uint64_t size) {
    if (!c->data3) {
        c->data3 = alloc_bytes(size);
        return buffer_of(c->data3)->data();
    }
    SeriesBuffer* b = buffer_of(c->data3);
    if (b->capacity < size) b = expand_series_copy(b, size);
    return b->data();
}

SeriesBuffer* expand_series(SeriesBuffer* buffer, uint64_t new_capacity) {
    uint64_t n = new_capacity ? new_capacity : uint64_t(buffer->capacity) * 2;
    if (n < 1) no_memory();
    Node node = buffer->node;
    uint32_t unit = buffer->unit();
    SeriesBuffer* fresh = alloc_buffer(n / unit, unit);
    SeriesBuffer* old = buffer_of(node);  // the collector may have moved it
    set_buffer(node, fresh);
    // The new buffer keeps its own placement bits; everything else travels.
    uint32_t placement = SERIES_BIG | SERIES_FIXED;
    fresh->flags = (old->flags & ~placement) | (fresh->flags & placement);
    fresh->node = node;
    fresh->tail = old->tail - old->head;
    old->node = 0;
    old->flags &= ~SERIES_IN_USE;
    // A fixed buffer is not in any frame, so compaction will not reclaim it;
    // it stays readable until the caller is done and goes at exit.
    return fresh;
}

namespace {

// Takes the free space right after a buffer that ends at the active
// frame's heap top. The footprint stays below a big frame's threshold.
bool grow_at_frame_top(SeriesBuffer* b, uint64_t capacity) {
    SeriesFrame* frame = g_record.s_active;
    uint64_t extra = capacity - b->capacity;
    if (!frame || b->end_ptr() != frame->heap || !has_room(frame, extra) || capacity + 24 >= g_record.s_max) {
        return false;
    }
    carve(frame, extra);
    b->capacity = uint32_t(capacity);
    detail::g_layout_epoch++;
    return true;
}

// Enlarges the mapping of a buffer alone in a big frame: the kernel moves
// the pages, so the content is neither copied nor touched again. Answers
// the buffer at its new place, or null when the system refuses.
SeriesBuffer* grow_big_frame(SeriesBuffer* b, uint64_t capacity) {
    BigFrame** link = &g_record.b_head;
    while (*link && (*link)->buffer() != b) link = &(*link)->next;
    if (!*link) return nullptr;
    BigFrame* frame = *link;
    uint8_t* chunk = reinterpret_cast<uint8_t*>(frame) - kChunkPrefix;
    uint64_t old_size = *reinterpret_cast<uint64_t*>(chunk);
    size_t page = platform::page_size();
    uint64_t need = capacity + 24;
    uint64_t wanted = kChunkPrefix + sizeof(BigFrame) + need;
    uint64_t rounded = (wanted + page - 1) / page * page;
    if (!budget::memory_allows(g_record.os_bytes + rounded - old_size)) return nullptr;
    // The old addresses may be mapped again later: no poison stays behind.
    poison::unpoison(chunk, size_t(old_size));
    auto* moved = static_cast<uint8_t*>(platform::remap_memory(chunk, size_t(old_size), size_t(rounded)));
    if (!moved) return nullptr;
    *reinterpret_cast<uint64_t*>(moved) = rounded;
    g_record.os_bytes += rounded - old_size;
    frame = reinterpret_cast<BigFrame*>(moved + kChunkPrefix);
    frame->size = need;
    *link = frame;
    SeriesBuffer* grown = frame->buffer();
    grown->capacity = uint32_t(capacity);
    set_buffer(grown->node, grown);
    return grown;  // nothing was left behind, so no collection is asked for
}

// An expansion that keeps the buffer where its content already is, when
// nothing may still read the old address (a pin promises that) and the
// content starts at the data start. Answers null when it cannot. The
// stress build always moves, so a raw pointer kept across an expansion
// faults there whatever the buffer's place.
SeriesBuffer* grow_in_place(SeriesBuffer* b, uint64_t new_capacity) {
    if (gc::kStress) return nullptr;
    uint64_t wanted = new_capacity ? new_capacity : uint64_t(b->capacity) * 2;
    uint64_t capacity = round16(wanted / b->unit() * b->unit());  // as a new buffer would get
    if (capacity <= b->capacity || capacity > kMaxCapacity || b->head != 0 || !b->node) return nullptr;
    if ((b->flags & SERIES_FIXED) || gc::pinned(b)) return nullptr;
    if (b->flags & SERIES_BIG) return grow_big_frame(b, capacity);
    return grow_at_frame_top(b, capacity) ? b : nullptr;
}

}  // namespace

SeriesBuffer* expand_series_copy(SeriesBuffer* buffer, uint64_t new_capacity) {
    if (SeriesBuffer* grown = grow_in_place(buffer, new_capacity)) return grown;
    SeriesBuffer* fresh = expand_series(buffer, new_capacity);
    uint32_t bytes = buffer->capacity - buffer->head;  // at most up to the old data end
    if (bytes > fresh->capacity) bytes = fresh->capacity;
    std::memcpy(fresh->data(), buffer->head_ptr(), bytes);
    // The stress build retires the old data at once, so a pointer kept
    // across the expansion faults at its first use; a pinned buffer stays
    // readable, and a fixed one belongs to the system heap.
    if (gc::kStress && !(buffer->flags & SERIES_FIXED) && !gc::pinned(buffer)) {
        poison::kill(buffer->data(), buffer->capacity, true);
    }
    return fresh;
}

SeriesBuffer* expand_series_fill(SeriesBuffer* buffer, uint64_t new_capacity, uint8_t byte) {
    uint32_t old_capacity = buffer->capacity;
    SeriesBuffer* fresh = expand_series_copy(buffer, new_capacity);
    if (fresh->capacity > old_capacity) fill_range(fresh->data() + old_capacity, fresh->end_ptr(), byte);
    return fresh;
}

Node copy_series(SeriesBuffer* buffer) {
    Node source_node = buffer->node;
    Node node = alloc_series(buffer->capacity, 1);
    SeriesBuffer* source = source_node ? buffer_of(source_node) : buffer;
    SeriesBuffer* copy = buffer_of(node);
    uint32_t placement = SERIES_BIG | SERIES_FIXED;
    copy->flags = (source->flags & ~(placement | SERIES_OWNED | SERIES_WATCHED | SERIES_MARK)) | (copy->flags & placement);
    copy->tail = source->tail - source->head;
    std::memcpy(copy->data(), source->head_ptr(), copy->tail);
    return node;
}

void fill_range(uint8_t* start, uint8_t* end, uint8_t byte) {
    if (end > start) std::memset(start, byte, size_t(end - start));
}

void sweep_big_frames(void (*dead_node)(Node)) {
    BigFrame** link = &g_record.b_head;
    while (BigFrame* frame = *link) {
        SeriesBuffer* b = frame->buffer();
        if (b->flags & SERIES_MARK) {
            b->flags &= ~SERIES_MARK;
            link = &frame->next;
            continue;
        }
        if (b->node && (b->flags & SERIES_IN_USE)) dead_node(b->node);
        *link = frame->next;
        free_virtual(frame);
    }
}

void node_frame_upkeep() {
    Record& m = g_record;
    g_collections++;
    bool active_chosen = false;
    NodeFrame* frame = m.n_head;
    while (frame) {
        NodeFrame* next = frame->next;
        if (frame->used == 0 || frame->release) {
            release_node_frame(frame);
        } else {
            if (!active_chosen && frame->free_head) {
                m.n_active = frame;
                active_chosen = true;
            }
            frame->history = frame->history << 1 | (frame->used == frame->used_at_last ? 1u : 0u);
            frame->used_at_last = frame->used;
        }
        frame = next;
    }
}

}  // namespace kov::memory

namespace kov::series {

Cell* alloc_tail(SeriesBuffer* buffer) {
    memory::note_write(buffer);
    if (buffer->tail + 16 > buffer->capacity) buffer = memory::expand_series_copy(buffer, 0);
    auto* c = reinterpret_cast<Cell*>(buffer->tail_ptr());
    buffer->tail += 16;
    cell::set_type(c, TYPE_UNSET);
    return c;
}

uint8_t* reserve_tail(SeriesBuffer* buffer, uint32_t n) {
    if (uint64_t(buffer->tail) + n > buffer->capacity) {
        uint64_t grown = n > buffer->capacity ? uint64_t(n) * 2 : uint64_t(buffer->capacity) * 2;
        buffer = memory::expand_series_copy(buffer, grown);
    }
    uint8_t* start = buffer->tail_ptr();
    buffer->tail += n;
    return start;
}

}  // namespace kov::series

namespace kov::block {

Cell* alloc_tail(const Cell* block_value) { return series::alloc_tail(buffer(block_value)); }

}  // namespace kov::block
