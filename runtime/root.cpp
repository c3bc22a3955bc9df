/*
 * Grows a list of fixed segments at its end, so a cell's index alone leads to its segment and its
 * place there.
 */
#include "runtime/root.h"

namespace kov::root {

namespace {
Cell g_value;
std::vector<Node> g_segments;
uint32_t g_count = 0;

SeriesBuffer* segment(uint32_t i) { return memory::buffer_of(g_segments[i]); }
}  // namespace

void init() {
    g_segments.clear();
    g_segments.push_back(memory::alloc_fixed_series(kSegmentCells, 16));
    cell::make(&g_value, TYPE_BLOCK, 0, g_segments[0]);
    g_count = 0;
}

void free_all() {
    g_segments.clear();
    g_count = 0;
    cell::make(&g_value, TYPE_UNWRITTEN);
}

bool ready() { return !g_segments.empty(); }

const Cell* value() { return &g_value; }

Cell* alloc_tail() {
    SeriesBuffer* last = segment(uint32_t(g_segments.size() - 1));
    // The tail may reach the capacity exactly, so a segment is filled to its last 16-byte cell
    // before another is added.
    if (last->tail + 16 > last->capacity) {
        g_segments.push_back(memory::alloc_fixed_series(kSegmentCells, 16));
        last = segment(uint32_t(g_segments.size() - 1));
    }
    auto* c = reinterpret_cast<Cell*>(last->tail_ptr());
    last->tail += 16;
    g_count++;
    return cell::make(c, TYPE_UNSET);
}

Cell* append(const Cell* value) { return cell::copy(value, alloc_tail()); }

uint32_t count() { return g_count; }

Cell* cell(uint32_t index) {
    // Relies on each segment before the last holding exactly kSegmentCells cells: index 9830 is
    // cell 5 of segment 1. The index must be below count().
    SeriesBuffer* b = segment(index / kSegmentCells);
    return reinterpret_cast<Cell*>(b->data()) + index % kSegmentCells;
}

const std::vector<Node>& segments() { return g_segments; }

}  // namespace kov::root
