// Memory statistics: the figures behind `stats` and `stats/info`.
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/system-heap.h"

namespace kov::memory {

namespace {

void append_integer(const Cell* block_value, int64_t n, bool new_line) {
    Cell* c = block::alloc_tail(block_value);
    cell::make(c, TYPE_INTEGER, 0, uint32_t(n));
    if (new_line) c->header |= kNewLineFlag;
}

// Totals above 32 bits are appended as float!.
void append_total(const Cell* block_value, double n) {
    Cell* c = block::alloc_tail(block_value);
    // The limit is the largest signed 32-bit integer: 2147483647 stays an integer, 2147483648
    // becomes a float.
    if (n <= 2147483647.0) {
        cell::make(c, TYPE_INTEGER, 0, uint32_t(int64_t(n)));
    } else {
        cell::make(c, TYPE_FLOAT);
        cell::put_double(c, n);
    }
}

// A new block value with room for n cells, appended to the target.
Cell append_block(const Cell* target, uint32_t room, bool new_line) {
    Cell inner;
    cell::make(&inner, TYPE_BLOCK, 0, alloc_cells(room));
    if (new_line) inner.header |= kNewLineFlag;
    cell::copy(&inner, block::alloc_tail(target));
    // The returned copy names the same series as the cell in the target, so appends through it
    // reach the nested block even when the target's buffer moves.
    return inner;
}

void append_triple(const Cell* list, int64_t a, int64_t b, int64_t c) {
    Cell triple = append_block(list, 8, true);
    append_integer(&triple, a, false);
    append_integer(&triple, b, false);
    append_integer(&triple, c, false);
}

}  // namespace

// Mode 1 returns the bytes in use and leaves the target alone; any other mode appends node frames,
// series frames, big frames, the total and the system heap's share of it, and returns 0.
double stats(Cell* target, int mode) {
    bool was_enabled = gc::enabled();
    // The report allocates while it walks the frame lists, so collection is held off until the
    // earlier setting is put back.
    gc::set_enabled(false);
    Record& m = record();
    double result = 0;
    if (mode == 1) {
        for (NodeFrame* f = m.n_head; f; f = f->next) result += 4.0 * f->used;
        // Counts all carved space, including buffers that an expansion has already replaced.
        for (SeriesFrame* f = m.s_head; f; f = f->next) result += double(f->heap - f->data());
        for (BigFrame* f = m.b_head; f; f = f->next) result += double(f->size);
    } else {
        double total = 0;
        Cell nodes = append_block(target, 8, false);
        for (NodeFrame* f = m.n_head; f; f = f->next) {
            // The figures are read before the triple itself allocates, so they agree: capacity
            // 1000 with 300 used gives 700 300 1000 and adds 4036 to the total.
            append_triple(&nodes, f->capacity - f->used, f->used, f->capacity);
            total += f->capacity * 4.0 + 36;
        }
        Cell frames = append_block(target, 8, false);
        for (SeriesFrame* f = m.s_head; f; f = f->next) {
            append_triple(&frames, f->end - f->heap, f->heap - f->data(), f->end - f->data());
            total += double(f->size) + 20;
        }
        Cell bigs = append_block(target, 8, false);
        for (BigFrame* f = m.b_head; f; f = f->next) {
            append_integer(&bigs, int64_t(f->size), true);
            total += double(f->size) + 12;
        }
        double heap = double(system_heap::tracked_bytes());
        append_total(target, total + heap);
        append_total(target, heap);
    }
    gc::set_enabled(was_enabled);
    return result;
}

}  // namespace kov::memory
