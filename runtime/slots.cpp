/*
 * Hands out cells of one block through a free list: store() pops the head, free() pushes a cell
 * back, and an empty list makes store() expand the block.
 */
#include "runtime/slots.h"

#include "runtime/memory.h"

namespace kov::slots {

namespace {
Cell g_block;
int32_t g_free_head = -1;

// Looked up anew at each use, since an expansion can move the cells.
Cell* cells() { return reinterpret_cast<Cell*>(block::buffer(&g_block)->data()); }

// Chains cells from..to-1 into the free list, ending at -1.
void chain(int from, int to) {
    Cell* c = cells();
    // chain(0, 3) links cell 0 to 1, 1 to 2, and gives cell 2 the end mark.
    for (int i = from; i < to; i++) cell::make(&c[i], TYPE_INTEGER, 0, uint32_t(i + 1 < to ? i + 1 : -1));
}
}  // namespace

void init() {
    Node node = memory::alloc_cells(100);
    SeriesBuffer* b = memory::buffer_of(node);
    b->tail = b->capacity;  // every cell belongs to the block
    cell::make(&g_block, TYPE_BLOCK, 0, node);
    chain(0, capacity());
    g_free_head = 0;
}

void free_all() {
    cell::make(&g_block, TYPE_UNWRITTEN);
    g_free_head = -1;
}

int capacity() { return int(block::buffer(&g_block)->capacity / 16); }

int store(const Cell* value) {
    if (g_free_head == -1) {
        Cell saved = *value;  // the value may live in the block about to move
        int old = capacity();
        SeriesBuffer* b = memory::expand_series_copy(block::buffer(&g_block), 0);
        b->tail = b->capacity;
        // Only the new cells are chained, as no old one is free: growing from 100 cells, the value
        // lands at index 100, slot 101.
        chain(old, capacity());
        g_free_head = old;
        Cell* c = &cells()[g_free_head];
        g_free_head = int32_t(c->data2);
        *c = saved;
        return old + 1;
    }
    Cell* c = &cells()[g_free_head];
    int index = g_free_head;
    g_free_head = int32_t(c->data2);
    cell::copy(value, c);
    return index + 1;
}

Cell* get(int slot) { return &cells()[slot - 1]; }

// The slot freed last is reused first: with the head at 2, free(7) links cell 6 to 2, and the next
// store() answers 7.
void free(int slot) {
    if (slot == 0) return;
    cell::make(&cells()[slot - 1], TYPE_INTEGER, 0, uint32_t(g_free_head));
    g_free_head = slot - 1;
}

const Cell* block_value() { return &g_block; }

}  // namespace kov::slots
