// The heap check: what must hold between collections.
//
// Node frames: the free list and the used count agree, and every used node
// names an in-use buffer whose back reference is that node, with
// head <= tail <= capacity and a capacity in whole 16-byte steps, lying in a
// series frame, a big frame or the system heap (fixed). Series frames: the
// buffers tile each frame from its data start exactly to its heap top.
// Nowhere a mark bit. Reachability of what live blocks name is checked by
// marking itself in the stress build (a dead node met while marking stops
// the process), so this walk needs no roots.
#include <cstdio>
#include <vector>

#include "runtime/collector-internal.h"
#include "runtime/poison.h"

namespace kov::gc {

namespace {

char g_message[256];

const char* fail(const char* what, uint64_t a = 0, uint64_t b = 0) {
    std::snprintf(g_message, sizeof g_message, "%s (%llu, %llu)", what, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return g_message;
}

// Whether p lies in a series frame's buffers. Nodes handed out one after
// another mostly name buffers of one frame: the frame found last is tried
// first.
memory::SeriesFrame* g_last_frame = nullptr;

bool in_series_frame(const uint8_t* p) {
    memory::SeriesFrame* last = g_last_frame;
    if (last && p >= last->data() && p < last->heap) return true;
    for (memory::SeriesFrame* f = memory::record().s_head; f; f = f->next) {
        if (p >= f->data() && p < f->heap) {
            g_last_frame = f;
            return true;
        }
    }
    return false;
}

bool in_big_frame(const SeriesBuffer* b) {
    for (memory::BigFrame* f = memory::record().b_head; f; f = f->next) {
        if (f->buffer() == b) return true;
    }
    return false;
}

// How many slots ahead the walk below asks for a used node's buffer header:
// the buffers lie all over the heap, and each header read waits on memory.
constexpr uint32_t kCheckAhead = 8;

const char* check_node_frames() {
    // Bytes, not a bit vector: the check runs after every collection of the
    // stress build, and a byte is read without a bit iterator.
    std::vector<uint8_t> free_slot;
    g_last_frame = nullptr;
    for (memory::NodeFrame* f = memory::record().n_head; f; f = f->next) {
        free_slot.assign(f->capacity, 0);
        uint32_t free_count = 0;
        for (uint32_t link = f->free_head; link; link = uint32_t(f->slots[link - 1])) {
            if (link - 1 >= f->capacity || free_slot[link - 1]) return fail("node free list broken", f->id, link);
            free_slot[link - 1] = 1;
            free_count++;
        }
        if (f->capacity - free_count != f->used) return fail("node frame used count wrong", f->id, f->used);
        for (uint32_t slot = 0; slot < f->capacity; slot++) {
            uint32_t ahead = slot + kCheckAhead;
            if (ahead < f->capacity && !free_slot[ahead]) poison::prefetch(reinterpret_cast<void*>(f->slots[ahead]));
            if (free_slot[slot]) continue;
            Node node = f->id << memory::kNodeSlotBits | slot;
            auto* b = reinterpret_cast<SeriesBuffer*>(f->slots[slot]);
            if (!b) return fail("used node without buffer", node);
            if (!(b->flags & SERIES_IN_USE)) return fail("used node names a buffer not in use", node);
            if (b->node != node) return fail("buffer's back reference is another node", node, b->node);
            if (b->flags & SERIES_MARK) return fail("mark left on a buffer", node);
            if (b->head > b->tail || b->tail > b->capacity) return fail("head, tail and capacity out of order", node);
            if (b->capacity % 16) return fail("capacity not in 16-byte steps", node, b->capacity);
            bool placed = (b->flags & SERIES_FIXED) || ((b->flags & SERIES_BIG) ? in_big_frame(b)
                                                                                  : in_series_frame(
                                                                                        reinterpret_cast<uint8_t*>(b)));
            if (!placed) return fail("buffer outside every frame", node);
        }
    }
    return "";
}

const char* check_series_frames() {
    for (memory::SeriesFrame* f = memory::record().s_head; f; f = f->next) {
        uint8_t* p = f->data();
        if (f->heap > f->end) return fail("series frame heap past its end");
        while (p < f->heap) {
            auto* b = reinterpret_cast<SeriesBuffer*>(p);
            if (b->flags & SERIES_MARK) return fail("mark left on a frame buffer", b->node);
            if (b->flags & SERIES_IN_USE) {
                if (!b->node || memory::buffer_of(b->node) != b) return fail("in-use buffer not named by its node", b->node);
            }
            p += size_t(b->capacity) + sizeof(SeriesBuffer);
        }
        if (p != f->heap) return fail("buffers do not tile the series frame");
    }
    for (memory::BigFrame* f = memory::record().b_head; f; f = f->next) {
        if (f->buffer()->flags & SERIES_MARK) return fail("mark left on a big buffer", f->buffer()->node);
    }
    return "";
}

}  // namespace

const char* check_heap() {
    const char* broken = check_series_frames();
    if (*broken) return broken;
    return check_node_frames();
}

}  // namespace kov::gc
