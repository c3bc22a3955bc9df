// Compaction: the live buffers of each series frame slide down over the dead
// ones, so the bump allocator finds contiguous room again.
//
// Frames are walked in address order. A frame without a dead buffer stays
// as it is (moving it would return no memory and bound no fragmentation,
// only shift its bytes: after a large load nearly every frame is such a
// frame), unless the previous frame takes all of it and it is emptied. In
// every other frame, consecutive marked buffers form a live run that moves
// with one memmove: into the free top of the previous frame in use (empty
// frames in between are passed over) while that frame has more than 52,428
// bytes of room, else down to the first dead byte of this frame. A pinned
// buffer is a barrier: it stays where it is, the runs before it slide up to it (the gap left in
// front of it becomes one dead filler buffer) and the destination restarts
// after it. Moving a buffer rewrites only its node's slot; heads and tails
// are offsets from the data start and travel with the header.
//
// Dead buffers' nodes are released in index order, frame by frame. They
// are met in buffer order, so each sets its bit in a map of every node
// index, and the release walks the map's words upwards: a collection that
// frees a million strings costs a pass over the map, not a sort.
//
// A frame left empty stays mapped while the empty frames kept so far hold
// less than the next collection's trigger: the heap grows by that much
// again before the next collection, and a frame mapped anew costs the
// system's zeroing of every page once more (binary trees empties most of
// its frames at each collection). The first and the last frame always
// stay; the rest are unmapped.
#include <algorithm>
#include <cstring>

#include "runtime/collector-internal.h"
#include "runtime/poison.h"

namespace kov::gc::detail {

namespace {

// One bit per node index, set for a dead node; words past the size are
// all clear. `g_dead_words` counts the words that may hold a set bit.
SystemList<uint64_t> g_dead;
size_t g_dead_words = 0;
size_t g_dead_count = 0;
SystemList<SeriesBuffer*> g_barriers;  // pinned frame buffers, by address

[[gnu::noinline]] void grow_dead(size_t word) {
    while (g_dead.size() <= word) g_dead.push(0);
}

// Sets a dead node's bit. A compaction notes every dead buffer of the
// frames it walks, so the bit is set in line there.
[[gnu::always_inline]] inline void note_dead(Node node) {
    size_t word = node >> 6;
    if (word >= g_dead.size()) [[unlikely]] grow_dead(word);
    g_dead[word] |= uint64_t(1) << (node & 63);
    g_dead_words = std::max(g_dead_words, word + 1);
    g_dead_count++;
}

size_t footprint(const SeriesBuffer* b) { return size_t(b->capacity) + sizeof(SeriesBuffer); }
size_t room(const memory::SeriesFrame* f) { return size_t(f->end - f->heap); }

// Walks the sorted barrier list alongside the frames, which are also walked
// in address order.
struct Barriers {
    size_t next = 0;
    bool at(const SeriesBuffer* b) {
        while (next < g_barriers.size() && g_barriers[next] < b) next++;
        return next < g_barriers.size() && g_barriers[next] == b;
    }
};

void collect_barriers() {
    g_barriers.clear();
    for (const PinEntry& pin : pins()) {
        SeriesBuffer* b = pin.buffer;
        if (b && !(b->flags & (SERIES_BIG | SERIES_FIXED))) g_barriers.push(b);
    }
    std::sort(g_barriers.begin(), g_barriers.end());
}

// The live buffers of a run now stand at `at`: unmark them and point their
// nodes at their new places.
void settle_run(uint8_t* at, size_t length, bool moved) {
    for (uint8_t* p = at; p < at + length;) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        b->flags &= ~SERIES_MARK;
        if (moved && b->node) memory::set_buffer(b->node, b);
        p += footprint(b);
    }
}

void move_run(uint8_t* from, uint8_t* to, size_t length) {
    poison::unpoison(to, length);
    std::memmove(to, from, length);
    settle_run(to, length, true);
    Stats& s = mutable_stats();
    s.runs_moved++;
    s.bytes_moved += length;
}

// The dead gap in front of a barrier becomes one abandoned buffer, so the
// frame still tiles from its data start to its heap top.
void leave_filler(uint8_t* at, size_t length) {
    auto* b = reinterpret_cast<SeriesBuffer*>(at);
    poison::unpoison(b, sizeof(SeriesBuffer));
    *b = SeriesBuffer{0, 0, 0, uint32_t(length - sizeof(SeriesBuffer)), 0, 0};
    poison::kill(b->data(), b->capacity, kStress);
}

// Clears the marks of the frame's buffers from its start as long as each
// is marked or pinned, and answers where that stopped: the first dead
// buffer, or the heap top when the frame holds none. A frame that stays
// as it is (after a large load, most of them) is so walked once.
uint8_t* unmark_live_start(memory::SeriesFrame* frame, Barriers barriers, bool& pinned) {
    uint8_t* p = frame->data();
    while (p < frame->heap) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        if (barriers.at(b)) pinned = true;
        else if (!(b->flags & SERIES_MARK)) break;
        b->flags &= ~SERIES_MARK;
        p += footprint(b);
    }
    return p;
}

void mark_again(uint8_t* from, uint8_t* to) {
    for (uint8_t* p = from; p < to;) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        b->flags |= SERIES_MARK;
        p += footprint(b);
    }
}

void compact_frame(memory::SeriesFrame* frame, Barriers& barriers) {
    // Empty frames in between are passed over: moving into one would only
    // trade places with it (the emptied frame is kept as the spare the
    // other was, and each collection would shift a loaded structure after
    // it by a frame), and runs that fill the room of a frame in use leave
    // whole frames empty.
    memory::SeriesFrame* previous = frame->prev;
    while (previous && previous->heap == previous->data()) previous = previous->prev;
    bool into_previous = previous && room(previous) > memory::kMinFreeAfterCollect;
    bool pinned = false;
    uint8_t* live_end = unmark_live_start(frame, barriers, pinned);
    uint8_t* p = frame->data();
    if (live_end == frame->heap && p < live_end) {
        // No dead buffer. Moving the frame would only shift its bytes,
        // unless the previous frame's room takes all of it and it empties;
        // the barriers in it are passed over by the next frame's look-up.
        if (pinned || !into_previous || size_t(live_end - p) > room(previous)) {
            mutable_stats().frames_kept++;
            return;
        }
    }
    if (into_previous) {
        mark_again(p, live_end);  // the walk below may move these runs
    } else {
        p = live_end;  // those buffers stay where they are, their marks cleared
    }
    uint8_t* destination = nullptr;  // first free byte of this frame, when known
    uint8_t* top = frame->heap;
    while (p < top) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        if (barriers.at(b)) {
            b->flags &= ~SERIES_MARK;
            if (destination) leave_filler(destination, size_t(p - destination));
            destination = nullptr;
            p += footprint(b);
            continue;
        }
        if (!(b->flags & SERIES_MARK)) {
            if (b->node && (b->flags & SERIES_IN_USE)) note_dead(b->node);
            if (!destination) destination = p;
            p += footprint(b);
            continue;
        }
        // A maximal live run; while the previous frame takes runs, one is
        // extended only until it reaches that frame's room.
        uint8_t* run = p;
        uint8_t* last = p;
        size_t limit = into_previous ? room(previous) : SIZE_MAX;
        while (p < top) {
            auto* q = reinterpret_cast<SeriesBuffer*>(p);
            if (!(q->flags & SERIES_MARK) || barriers.at(q) || size_t(p - run) >= limit) break;
            last = p;
            p += footprint(q);
        }
        size_t length = size_t(p - run);
        if (into_previous) {
            if (length > room(previous) && last != run) {
                // Leave the last buffer out; it starts the next run.
                p = last;
                length = size_t(p - run);
            }
            if (length <= room(previous)) {
                move_run(run, previous->heap, length);
                previous->heap += length;
                mutable_stats().runs_to_previous++;
                if (!destination) destination = run;
                if (room(previous) <= memory::kMinFreeAfterCollect) into_previous = false;
                continue;
            }
            if (!destination) into_previous = false;
        }
        if (destination) {
            move_run(run, destination, length);
            destination += length;
        } else {
            settle_run(run, length, false);
        }
    }
    if (destination) {
        frame->heap = destination;
        // Only the stretch that held buffers needs the pattern; the rest of
        // the free top was poisoned by an earlier collection or never used.
        poison::kill(destination, size_t(top - destination), kStress);
        if (kStress) poison::poison(top, size_t(frame->end - top));
    }
}

}  // namespace

void queue_release(Node node) { note_dead(node); }

void flush_releases() {
    for (size_t w = 0; w < g_dead_words; w++) {
        for (uint64_t bits = g_dead[w]; bits; bits &= bits - 1) {
            memory::release_node(Node(w << 6 | size_t(__builtin_ctzll(bits))));
        }
        g_dead[w] = 0;
    }
    mutable_stats().nodes_released += g_dead_count;
    g_dead_words = 0;
    g_dead_count = 0;
}

void compact_series_frames() {
    collect_barriers();
    Barriers barriers;
    memory::Record& m = memory::record();
    for (memory::SeriesFrame* frame = m.s_head; frame; frame = frame->next) compact_frame(frame, barriers);
}

void release_spare_frames() {
    memory::Record& m = memory::record();
    uint64_t kept = 0;
    for (memory::SeriesFrame* frame = m.s_head; frame;) {
        memory::SeriesFrame* next = frame->next;
        if (frame->heap == frame->data() && frame != m.s_head && frame != m.s_tail) {
            uint64_t bytes = uint64_t(frame->end - frame->data());
            if (kept + bytes <= memory::collection_trigger()) {
                kept += bytes;
            } else {
                memory::release_series_frame(frame);
                mutable_stats().frames_released++;
            }
        }
        frame = next;
    }
}

void release_compaction_lists() {
    g_dead.release();
    g_dead_words = 0;
    g_dead_count = 0;
    g_barriers.release();
}

}  // namespace kov::gc::detail
