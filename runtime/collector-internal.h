// What the collector's own files share: the phases of one collection.
//
// collector.cpp runs a collection in order and owns the root scopes, pins
// and markers; collector-marking.cpp marks (rows, work list, roots,
// ownership); collector-compaction.cpp slides the series frames and
// releases dead nodes; heap-check.cpp verifies the result.
#pragma once

#include <cstdint>

#include "runtime/collector.h"
#include "runtime/memory.h"

namespace kov::gc::detail {

// A live pin: the node and the buffer it had when pinned (which stays put,
// even when an expansion has since given the node a new buffer).
struct PinEntry {
    Node node;
    SeriesBuffer* buffer;
};

const SystemList<Cell*>& root_cells();
const SystemList<PinEntry>& pins();
const SystemList<MarkerFn>& markers();

Stats& mutable_stats();

// Marking: every root, then ownership's dead entries are dropped and the
// surviving entries' values marked. Leaves the fixed buffers it marked on a
// list for `clear_fixed_marks`.
void mark_everything();
void clear_fixed_marks();
void release_marking_lists();

// Compaction of every series frame, with the pinned frame buffers as
// barriers; dead nodes go to the release queue.
void compact_series_frames();
// After the trigger is set: unmaps the empty frames beyond the ones kept
// for the bytes the next collection waits for.
void release_spare_frames();
void queue_release(Node node);
void flush_releases();
void release_compaction_lists();

// The node frame holding a node, or null when the node names no frame.
memory::NodeFrame* frame_of(Node node);
// True when the node's slot holds a buffer (not a free-list link) that is
// in use and names the node back: the two halves below, which marking
// tests apart so that the second reads a header fetched in advance.
bool node_in_use(Node node);
// The node lies in a live frame and its slot holds an address.
bool node_holds_buffer(Node node);
// The buffer is in use and its back reference is the node.
bool buffer_serves(const SeriesBuffer* b, Node node);

}  // namespace kov::gc::detail
