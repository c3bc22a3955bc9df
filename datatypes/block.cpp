// block!: constructors, cell-level operations, conversions, path access
// and the editing actions. Display is in block-display.cpp, comparison,
// search and the set operations in block-search.cpp, sort in
// block-sort.cpp; the registration row closes this file.
#include "datatypes/block.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/hash-index.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/types.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/root.h"

namespace kov::block {

using ownership::Change;

namespace detail {
void reset_sort_scratch();
}

namespace {

// Indexed by the type id of the spec. A null entry means no conversion exists, and convert then
// fires not_done. init clears the whole table, so conversions have to be set after it has run.
Conversion g_conversions[TYPE_ID_LIMIT];
// While this is null, eval_path looks words up through the find action instead.
WordSelect g_word_select = nullptr;
Cell g_none;  // answered by reference for "nothing"; never written after init

// A cell takes 16 bytes, so this is the byte limit counted in cells. change compares lengths in
// cells with it, while append_general compares bytes with kMaxCapacity directly.
constexpr uint64_t kCellsMax = memory::kMaxCapacity / 16;

// The pointer is good only until the series grows or is moved. That is why the functions below
// call cells() again after anything that may allocate, rather than keep an earlier result.
Cell* cells(SeriesBuffer* b) { return reinterpret_cast<Cell*>(b->head_ptr()); }
Cell* cells(const Cell* blk) { return cells(buffer(blk)); }
// Counts from the head of the series, whatever the index in data1. The cells from the index on are
// length minus data1, which is negative when the index lies past the tail.
int64_t length(const Cell* blk) { return series::buffer_length(blk); }

// The index, first brought back to the tail when it lies past it.
int64_t repaired_index(Cell* blk) {
    int64_t total = length(blk);
    // The repair is written into the caller's cell: index 7 on a block of 5 cells becomes 5, and
    // later reads of data1 see 5 too.
    if (blk->data1 > total) blk->data1 = uint32_t(total);
    return blk->data1;
}

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }

// Whether a cell holds something a deep copy must copy.
bool copied_deep(uint32_t type) { return series::is_series(type); }

void deep_copy_cell(Cell* c) {
    // The type's own copy action fills a separate cell, so the original stays readable until the
    // copy is done. For a nested block this leads back to copy() below, which is how a deep copy
    // descends.
    Cell copy;
    cell::make(&copy, TYPE_UNSET);
    actions::get_for<ACT_COPY>(c)(c, &copy, nullptr, true, nullptr);
    *c = copy;
}

Cell* append_copy_or_root(const Cell* parent, const Cell* value);

Cell* convert(uint32_t spec_type, Cell* result, const Cell* spec) {
    Conversion conversion = g_conversions[spec_type];
    if (!conversion) error::fire(err::internal::not_done);
    return conversion(result, spec);
}

}  // namespace

// ---- Constructors ------------------------------------------------------

Cell* make_at(Cell* c, int64_t capacity) {
    // The header bits outside the type survive, so the cell must already hold a valid header. It
    // is unset while memory is allocated, and so never claims to be a block before data2 holds the
    // new node.
    uint32_t flags = c->header & ~kTypeMask;
    cell::set_type(c, TYPE_UNSET);
    Node node = memory::alloc_cells(uint64_t(capacity < 1 ? 1 : capacity));
    c->header = flags | TYPE_BLOCK;
    c->data1 = 0;
    c->data2 = node;
    c->data3 = 0;
    return c;
}

Cell* make_at_pinnable(Cell* c, int64_t capacity, bool fixed) {
    uint64_t n = uint64_t(capacity < 1 ? 1 : capacity);
    cell::make(c, TYPE_UNSET);
    Node node = fixed ? memory::alloc_fixed_series(n, 16) : memory::alloc_unset_cells(n);
    return cell::make(c, TYPE_BLOCK, 0, node);
}

Cell* make_in(const Cell* parent, int64_t capacity) {
    // Built in a local cell and stored only when complete, so the parent never holds a half-made
    // block. With a null parent the block is appended to the root instead.
    Cell made;
    cell::make(&made, TYPE_UNSET);
    make_at(&made, capacity);
    return append_copy_or_root(parent, &made);
}

Cell* make_pinned_in(const Cell* parent, int64_t capacity) {
    Cell made;
    make_at_pinnable(&made, capacity, true);
    return append_copy_or_root(parent, &made);
}

Cell* push(const Cell* value) { return stack::push(value); }

Cell* push_new(int64_t capacity) {
    // The slot gets a fresh header first, because make_at keeps whatever bits it finds outside the
    // type. The new block stays on the stack, and a caller that needs only its contents must pop
    // it, as clone does for nested results.
    Cell* c = cell::make(stack::push_slot(), TYPE_UNSET);
    return make_at(c, capacity);
}

// Copies the cells from the index to the tail and leaves the result on the stack with index 0. A
// source of 5 cells at index 2 gives n = 3, so 48 bytes are copied and the tail is set to 48. A
// shallow clone shares every nested series with the source.
Cell* clone(const Cell* source, bool deep, bool paths_too) {
    // The source cell is held by value because push_new allocates before the last use of it, and
    // in the recursive call it is a cell inside another block.
    Cell src = *source;
    int64_t n = length(&src) - int64_t(src.data1);
    // An index past the tail gives a negative count, which is treated as an empty block.
    if (n < 0) n = 0;
    Cell* result = push_new(n);
    SeriesBuffer* to = buffer(result);
    std::memcpy(to->data(), cells(&src) + src.data1, size_t(n) * 16);
    to->tail = uint32_t(n * 16);
    result->header = cell::type(&src);
    if (!deep) return result;

    cycles::Guard guard;
    // A buffer that is already on the cycle list contains itself, and descending again would never
    // end. The list is emptied before the error fires, since control does not come back here to
    // unwind it.
    if (cycles::find(src.data2)) {
        cycles::reset();
        error::fire(err::internal::no_cycle);
    }
    // Has to follow the check above, or the block would find itself.
    cycles::push(src.data2);
    for (int64_t k = 0; k < n; k++) {
        // The address is worked out anew in each round, because the nested clone of the round
        // before may have moved the cells.
        Cell* c = cells(result) + k;
        uint32_t t = cell::type(c);
        bool nested = t == TYPE_BLOCK ||
                      (paths_too && (t == TYPE_PAREN || t == TYPE_PATH || t == TYPE_LIT_PATH || t == TYPE_SET_PATH ||
                                     t == TYPE_GET_PATH));
        if (!nested) continue;
        // The nested clone comes back with a bare type as its header. The original header is put
        // back so that the other bits of the cell are kept.
        uint32_t header = c->header;
        Cell* made = clone(c, true, paths_too);
        // Taken off the stack by value before the pop gives the slot up.
        Cell copy = *made;
        stack::pop(1);
        copy.header = header;
        cells(result)[k] = copy;
    }
    return result;
}

// ---- Cell-level operations ---------------------------------------------

int32_t cell_count(const Cell* blk) { return int32_t(length(blk) - int64_t(blk->data1)); }

// At the tail the result points one past the last cell, so it must not be read without an at_tail
// test.
Cell* head_cell(Cell* blk) { return cells(blk) + repaired_index(blk); }

Cell* tail_cell(const Cell* blk) { return reinterpret_cast<Cell*>(buffer(blk)->tail_ptr()); }

bool at_tail(const Cell* blk) { return blk->data1 == length(blk); }

bool advance_head(Cell* blk) {
    int64_t total = length(blk);
    // Never steps beyond the tail. From index 4 of 5 it moves to 5 and answers true; called again
    // it stays at 5 and still answers true.
    if (blk->data1 + 1 <= total) blk->data1++;
    return blk->data1 == total;
}


// n counts from the head of the series, not from the index of blk. The new end is checked only
// against the capacity, and one beyond it leaves the tail as it was.
void truncate_at(const Cell* blk, uint32_t n) {
    SeriesBuffer* b = buffer(blk);
    memory::note_write(b);
    uint64_t end = uint64_t(b->head) + uint64_t(n) * 16;
    if (end <= b->capacity) b->tail = uint32_t(end);
}

void set_flag_deep(const Cell* blk, uint32_t flag) {
    struct Pending {
        Node node;
        bool cells;  // a block or a map: its cells are entered too
    };
    // The walk's stack is kept from call to call: every library function
    // made marks its body, and each would otherwise allocate one. A series
    // already flagged is not entered (it was walked, or is being walked).
    thread_local std::vector<Pending> pending;
    pending.clear();
    // The walk starts from the buffer, so cells before the index of blk are flagged as well.
    pending.push_back({blk->data2, true});
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        if (!p.node) continue;
        SeriesBuffer* b = memory::buffer_of(p.node);
        // The flag doubles as the visited mark, which ends the walk on blocks that contain
        // themselves. It also means that a series put under an already flagged block later is not
        // reached by another call with the same flag.
        if (b->flags & flag) continue;
        b->flags |= flag;
        if (!p.cells) continue;
        const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
        uint32_t n = b->used() / 16;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t t = cell::type(cells + i);
            // Blocks and maps are queued because their own cells need a visit. Strings, bitsets
            // and the like hold no cells, so they are flagged on the spot.
            bool nested = series::is_block_like(t) || t == TYPE_MAP;
            if (!nested && !series::is_series(t) && t != TYPE_BITSET) continue;
            Node node = cells[i].data2;
            if (!node) continue;
            if (nested) pending.push_back({node, true});
            else memory::buffer_of(node)->flags |= flag;
        }
    }
}

void truncate_at_head(const Cell* blk) {
    // truncate_at looks only at the capacity, so without this test an index past the tail would
    // move the tail forward over cells that were never written.
    if (blk->data1 <= length(blk)) truncate_at(blk, blk->data1);
}

// Does not report to a hash index or an owner. A caller that may be working on a hash!, such as
// put, calls hash_index::entered itself afterwards.
Cell* append_copy(const Cell* blk, const Cell* value) {
    Cell v = *value;  // the value may be a cell of this block, which may move
    return cell::copy(&v, alloc_tail(blk));
}

namespace {
Cell* append_copy_or_root(const Cell* parent, const Cell* value) {
    return parent ? append_copy(parent, value) : root::append(value);
}
}  // namespace

void append_block(const Cell* blk, const Cell* other) {
    int64_t n = cell_count(other);
    if (n <= 0) return;
    int64_t at = length(blk);
    // Appending a 3-cell block to itself from index 1 gives n = 2 and a gap at cells 3 and 4,
    // which cells 1 and 2 then fill. Both addresses are taken after the gap is open, as opening it
    // may move the buffer.
    series::open_gap(blk->data2, uint64_t(at), uint64_t(n), false);
    // The source cells lie before the gap even when both are one block.
    std::memcpy(cells(blk) + at, cells(other) + other->data1, size_t(n) * 16);
    hash_index::entered(blk, uint32_t(at), uint32_t(n));
}

void insert_value(Cell* blk, const Cell* value, bool advance, bool at_start) {
    Cell v = *value;
    int64_t total = length(blk);
    int64_t at = at_start ? 0 : repaired_index(blk);
    series::open_gap(blk->data2, uint64_t(at), 1, false);
    // The index first learns that the old cells shifted, and only then hears of the new one, which
    // would otherwise be shifted with them. Inserting at 1 in a block of 4 reports 3 cells from
    // position 1 moving by 1.
    hash_index::moved(blk, uint32_t(at), uint32_t(total - at), 1);
    cells(blk)[at] = v;
    hash_index::entered(blk, uint32_t(at), 1);
    // The old cells from the insertion point on moved right by one, so this keeps the index on the
    // same value as before, whether the new cell went in at the start or at the index.
    if (advance) blk->data1++;
}

void insert_block(Cell* blk, const Cell* source) {
    int64_t n = cell_count(source);
    if (n <= 0) return;
    // Held aside because source and blk may share a buffer, where the gap would move the cells
    // about to be copied.
    std::vector<Cell> held(cells(source) + source->data1, cells(source) + source->data1 + n);
    int64_t total = length(blk);
    int64_t at = repaired_index(blk);
    series::open_gap(blk->data2, uint64_t(at), uint64_t(n), false);
    hash_index::moved(blk, uint32_t(at), uint32_t(total - at), int32_t(n));
    std::memcpy(cells(blk) + at, held.data(), size_t(n) * 16);
    hash_index::entered(blk, uint32_t(at), uint32_t(n));
    blk->data1 = uint32_t(at + n);
}

// Every cell from the index on is tried as a key, not every second one: selecting b in [a b b c]
// answers the second b. The result points into the block, or to the shared none when nothing
// matches or the match is the last cell, so it must not be kept while the block changes.
const Cell* select_value(const Cell* blk, const Cell* value) {
    Cell v = *value;
    int64_t total = length(blk);
    for (int64_t i = blk->data1; i < total; i++) {
        if (actions::compare_values(&v, cells(blk) + i, COMP_FIND) == 0) {
            return i + 1 < total ? cells(blk) + i + 1 : &g_none;
        }
    }
    return &g_none;
}

void remove_value(Cell* blk, const Cell* value, bool from_start) {
    Cell v = *value;
    int64_t total = length(blk);
    for (int64_t i = from_start ? 0 : blk->data1; i < total; i++) {
        if (actions::compare_values(&v, cells(blk) + i, COMP_FIND) == 0) {
            // The entry is dropped while the cell still stands in its place, and the shift is
            // reported once the gap is closed. Removing cell 2 of 5 reports 2 cells from position
            // 3 moving by -1. Only the first match is removed.
            hash_index::removed(blk, uint32_t(i), 1);
            series::close_gap(blk->data2, uint64_t(i), 1);
            hash_index::moved(blk, uint32_t(i + 1), uint32_t(total - i - 1), -1);
            return;
        }
    }
}

bool types_match(const Cell* types, uint32_t type) {
    if (cell::type(types) == TYPE_DATATYPE) return types->data1 == type;
    // A cell that is neither a datatype nor a typeset matches nothing, and neither does a type id
    // beyond the 96 bits a typeset holds.
    if (cell::type(types) != TYPE_TYPESET || type >= 96) return false;
    // 96 bits from the lowest byte of word 1; the highest bit of each byte first.
    uint32_t word = (&types->data1)[type / 32];
    // Type 42, for example, is in the second word (42 / 32 = 1), in its byte 1 (42 / 8 = 5, and 5
    // % 4 = 1), under the mask 0x80 >> 2 = 0x20.
    uint32_t byte = (word >> (8 * ((type / 8) % 4))) & 0xFF;
    return (byte & (0x80u >> (type % 8))) != 0;
}

void copy_typed_values(Cell* first, Cell* end, uint32_t step, bool deep, const Cell* types) {
    // A step of 0 would keep the loop on the first cell for ever.
    if (step < 1) step = 1;
    for (Cell* c = first; c < end; c += step) {
        uint32_t t = cell::type(c);
        if (!types_match(types, t)) continue;
        // Values of other types are left as they are, even when the type filter lists them.
        if (!series::is_series(t) && t != TYPE_BITSET && t != TYPE_OBJECT && t != TYPE_ERROR && t != TYPE_MAP) continue;
        Cell copy;
        cell::make(&copy, TYPE_UNSET);
        // The filter is handed on only for a deep copy, so that nested levels copy the same types;
        // a shallow copy stops at this level.
        actions::get_for<ACT_COPY>(c)(c, &copy, nullptr, deep, deep ? const_cast<Cell*>(types) : nullptr);
        *c = copy;
    }
}

// ---- Hooks -------------------------------------------------------------

void set_conversion(uint32_t spec_type, Conversion conversion) { g_conversions[spec_type & kTypeMask] = conversion; }

void set_word_select(WordSelect select) { g_word_select = select; }

// ---- make and to -------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int type) {
    uint32_t spec_type = cell::type(spec);
    Cell* result;
    if (series::is_block_like(spec_type)) {
        result = clone(spec, false, false);
    } else if (spec_type == TYPE_INTEGER || spec_type == TYPE_FLOAT) {
        // A number is a capacity, not content: the result is an empty block with room for n cells,
        // and make_at raises anything below 1 to 1. It is built in proto, whereas the clone above
        // leaves its result on the stack.
        int32_t n = integer::of_number(spec);
        cell::make(proto, TYPE_UNSET);
        result = make_at(proto, n);
    } else if (spec_type == TYPE_OBJECT || spec_type == TYPE_MAP || spec_type == TYPE_VECTOR) {
        result = convert(spec_type, proto, spec);
    } else {
        Cell target;
        // Built only so that the error can name the type that was asked for.
        datatype::make_at(&target, uint32_t(type));
        error::fire(err::script::bad_make_arg, &target, spec);
    }
    // clone gives the result the type of the spec, so the requested type is set last: a block!
    // made from a paren! must not stay a paren!.
    result->header = uint32_t(type);
    return result;
}

Cell* to(Cell* proto, Cell* spec, int type) {
    uint32_t spec_type = cell::type(spec);
    Cell* result;
    if (series::is_block_like(spec_type)) {
        result = clone(spec, false, false);
    } else if (spec_type == TYPE_STRING || spec_type == TYPE_OBJECT || spec_type == TYPE_MAP ||
               spec_type == TYPE_VECTOR || spec_type == TYPE_TYPESET) {
        result = convert(spec_type, proto, spec);
    } else {
        // Any other value becomes the single element of a new block, so 5 gives [5] here, where
        // make gives an empty block with room for 5. The value is copied before push_new touches
        // the stack.
        Cell v = *spec;
        result = push_new(1);
        append_copy(result, &v);
    }
    result->header = uint32_t(type);
    return result;
}

// ---- Path access -------------------------------------------------------

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int, bool case_, bool, bool,
                bool) {
    if (cell::type(element) == TYPE_INTEGER) {
        // An integer is a position and goes to the pick or poke of the parent's own type. Any
        // other element is a key to search for.
        int index = int32_t(element->data2);
        if (!value) return actions::get_for<ACT_PICK>(parent)(parent, index, element);
        actions::get_for<ACT_POKE>(parent)(parent, index, value, element);
        return value;
    }
    if (!value) {
        if (cell::type(element) == TYPE_WORD && cell::type(parent) != TYPE_HASH && g_word_select) {
            return const_cast<Cell*>(g_word_select(parent, element, case_));
        }
        // `select/only`, answered as the cell itself rather than a copy, so a
        // set-path that goes on into an immediate (`h/a/x: 5`) writes the
        // series. The type's own find serves it (a hash! through its index);
        // with /only a match spans one cell.
        Cell* found = actions::get_for<ACT_FIND>(parent)(parent, element, nullptr, true, case_, false, false,
                                                         nullptr, nullptr, false, false, false, false);
        if (cell::type(found) == TYPE_NONE) return found;
        // find leaves its answer on the stack, so it is copied before the pop. When nothing was
        // found, or the key is the last cell, that same stack cell is turned into or returned as
        // the none result and is not popped.
        const Cell at = *found;
        int64_t after = int64_t(at.data1) + 1;
        if (after >= length(&at)) return cell::make(found, TYPE_NONE);
        stack::pop(1);
        return cells(&at) + after;
    }
    Cell v = *value;
    // The found series stands at the key, so position 2 of it is the cell after the key, and that
    // is what the poke writes.
    Cell found = *find(parent, element, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false,
                       false);
    stack::pop(1);
    // A set-path never adds a key. A missing one is an error that names the path, or none when no
    // path was passed.
    if (cell::type(&found) == TYPE_NONE) {
        Cell where;
        if (path) where = *path;
        else cell::make(&where, TYPE_NONE);
        error::fire(err::script::bad_path_set, &where, element);
    }
    actions::get_for<ACT_POKE>(&found)(&found, 2, &v, nullptr);
    return value;
}

// ---- append and insert -------------------------------------------------

namespace {

// Writes the `size` cells at `from` to `target`, then copies them on until
// `total` cells stand there (what /dup asks).
void write_repeated(Cell* target, const Cell* from, int64_t size, int64_t total) {
    // With size 2 and total 6, the first 32 bytes are written here and then repeated until 96
    // bytes are filled. total must not be below size, since size cells are written in any case.
    std::memmove(target, from, size_t(size) * 16);
    if (total > size) {
        series::repeat_bytes(reinterpret_cast<uint8_t*>(target), uint64_t(size) * 16, uint64_t(total) * 16);
    }
}

// The common append of one value: when the block has room, no owner to
// tell and no hash index to keep, it is a store at the tail. Answers false
// when the general path must do the work.
bool append_one_at_tail(Cell* series, const Cell* value) {
    if (cell::type(series) == TYPE_HASH) return false;
    SeriesBuffer* b = buffer(series);
    // The sum is made in 64 bits so that a tail near the 32-bit limit cannot wrap and pass the
    // test.
    if ((b->flags & (SERIES_OWNED | SERIES_WATCHED)) || uint64_t(b->tail) + 16 > b->capacity) return false;
    std::memcpy(b->tail_ptr(), value, 16);
    b->tail += 16;
    series->data1 = 0;
    return true;
}

// Every append and insert: spreads a block value unless only, honours
// part and dup, tells an owner, keeps a hash index and grows as needed.
[[gnu::noinline]] void append_general(Cell* series, Cell* value, int part, bool only, int dup, bool append_) {
    Cell v = *value;  // may be a cell of this very block
    bool spread = series::is_block_like(cell::type(&v)) && !only;
    int64_t size = spread ? cell_count(&v) : 1;
    int64_t count = 0, take = 0, at = 0;

    // The cells to write and where, computed again after the owner's handler.
    auto measure = [&]() {
        size = spread ? cell_count(&v) : 1;
        // A negative part means the whole value, and a larger one is cut to the size. Appending [a
        // b c] with part 2 and dup 3 takes 2 cells and writes 6. A dup below 1 writes none.
        take = part < 0 || part > size ? size : part;
        if (take < 0) take = 0;
        count = dup < 1 ? 0 : take * int64_t(dup);
        if (count > INT32_MAX || uint64_t(buffer(series)->used()) + uint64_t(count) * 16 > memory::kMaxCapacity) {
            no_memory();
        }
        int64_t index = repaired_index(series);
        at = append_ ? length(series) : index;
    };
    // An empty block adds nothing and the owner is not told. append still answers the head, while
    // insert leaves the index where it was.
    if (size < 1) {
        if (append_) series->data1 = 0;
        return;
    }
    measure();
    if (count > 0) {
        bool told = series::notify(series, append_ ? Change::append : Change::insert, &v, at, count);
        // The owner's handler may change the series or the value, so the sizes and the position
        // are measured again. The count can drop to 0 by this, hence the second test below.
        if (told) measure();
        if (count > 0) {
            // Cells of the same block are held aside: the gap moves them.
            std::vector<Cell> held;
            if (spread && v.data2 == series->data2) held.assign(cells(&v) + v.data1, cells(&v) + v.data1 + take);
            int64_t total = length(series);
            // The last argument asks for exact growth, which is used from five repeats on.
            series::open_gap(series->data2, uint64_t(at), uint64_t(count), dup >= 5);
            hash_index::moved(series, uint32_t(at), uint32_t(total - at), int32_t(count));
            // The source is the value itself, the live cells of another block, or the cells held
            // aside. Live cells are addressed only now, after the gap has been opened.
            const Cell* from = !spread ? &v : held.empty() ? cells(&v) + v.data1 : held.data();
            write_repeated(cells(series) + at, from, take, count);
            hash_index::entered(series, uint32_t(at), uint32_t(count));
        }
        if (told) series::notify(series, append_ ? Change::appended : Change::inserted, &v, at, count);
    }
    if (append_) {
        series->data1 = 0;
    } else {
        // insert answers the position just after the new cells, held to the tail.
        int64_t after = at + count, total = length(series);
        series->data1 = uint32_t(after < total ? after : total);
    }
}

}  // namespace

void append(Cell* series, Cell* value, int part, bool only, int dup, bool append_) {
    bool one = only || !series::is_block_like(cell::type(value));
    // A part of 0 must add nothing, so it may not take the short way. Any other part of a single
    // value is still that one value.
    if (append_ && one && dup == 1 && part != 0 && append_one_at_tail(series, value)) return;
    append_general(series, value, part, only, dup, append_);
}

// ---- change ------------------------------------------------------------

void change(Cell* series, Cell* value, int part, bool only, int dup) {
    Cell v = *value;
    bool spread = series::is_block_like(cell::type(&v)) && !only;
    bool has_part = part >= 0;
    int64_t index = 0, avail = 0, size = 0, given = 0, written = 0, replaced = 0;

    auto measure = [&]() {
        index = repaired_index(series);
        avail = length(series) - index;
        size = spread ? cell_count(&v) : 1;
        if (size < 0) size = 0;
        given = has_part ? (part < avail ? part : avail) : 0;
        written = size * int64_t(dup < 0 ? 0 : dup);
        // With part, the given range makes way whatever the new size. Without it, each new cell
        // overwrites one old cell as far as there are any. At index 1 of 5 cells, writing 2
        // replaces 2, or 3 with part 3; at index 4, writing 2 replaces 1 and the block grows by 1.
        replaced = has_part ? given : (written < avail ? written : avail);
        if (written > INT32_MAX ||
            uint64_t(length(series) - replaced + written) > kCellsMax) {
            no_memory();
        }
    };
    measure();
    bool told = series::notify(series, Change::change, &v, index, has_part ? given : replaced);
    if (told) measure();

    std::vector<Cell> held;
    // The gap opened or closed below would shift these cells before they are read, so they are
    // held aside when both are the same series.
    if (spread && v.data2 == series->data2) held.assign(cells(&v) + v.data1, cells(&v) + v.data1 + size);
    // The cells after the replaced range are shifted before anything is written, so that they end
    // up right behind the new cells: growth opens its gap after the replaced cells, shrinking cuts
    // what lies beyond the written ones.
    int64_t delta = written - replaced;
    // Growth is exact: the new size is known.
    if (delta > 0) series::open_gap(series->data2, uint64_t(index + replaced), uint64_t(delta), true);
    if (delta < 0) series::close_gap(series->data2, uint64_t(index + written), uint64_t(-delta));
    // An empty block, or a dup of 0, writes nothing; with part this leaves a plain removal of the
    // range.
    if (size > 0 && written > 0) {
        const Cell* from = !spread ? &v : held.empty() ? cells(&v) + v.data1 : held.data();
        write_repeated(cells(series) + index, from, size, written);
    }
    // Cells overwritten in place are taken up by the index one by one; a
    // change of length moves the rest, which the index follows anew.
    if (delta == 0) {
        if (cell::type(series) == TYPE_HASH) {
            for (int64_t k = 0; k < written; k++) hash_index::changed(series, uint32_t(index + k));
        }
    } else {
        hash_index::rebuild(series);
    }
    if (told) series::notify(series, Change::changed, &v, index, written);
    int64_t after = index + written, total = length(series);
    series->data1 = uint32_t(after < total ? after : total);
}

// ---- put ---------------------------------------------------------------

namespace {

// Position of the key from the index, or -1.
int64_t key_position(Cell* series, const Cell* key, bool case_) {
    // find pushes its answer, which is copied and popped here, so callers get a plain position
    // counted from the head and the stack stays as it was.
    Cell k = *key;
    Cell found = *find(series, &k, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false, false);
    stack::pop(1);
    return cell::type(&found) == TYPE_NONE ? -1 : int64_t(found.data1);
}

// Old and new values are the same only when of one type and strictly equal:
// under find equality "x" and "X" would count as the same.
bool same_value(Cell* old, Cell* value) {
    if (cell::type(old) != cell::type(value)) return false;
    // A type without a compare action cannot be shown to be equal, so it counts as different and
    // the value is written.
    if (!datatype::slot(cell::type(old), ACT_COMPARE)) return false;
    return actions::compare_values(old, value, COMP_STRICT_EQUAL) == 0;
}

}  // namespace

Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
    Cell k = *key, v = *value;
    int64_t at = key_position(series, &k, case_);
    bool told = false;
    if (at >= 0) {
        // The last argument is how many cells will be overwritten: 1, or 0 when the key is the
        // last cell and has no value yet.
        told = series::notify(series, Change::put, &v, at + 1, at + 1 < length(series) ? 1 : 0);
        // The handler may have moved, added or removed the key, so the position found before it is
        // no longer relied on.
        if (told) at = key_position(series, &k, case_);
    } else {
        told = series::notify(series, Change::put, &v, length(series), 0);
        if (told) at = key_position(series, &k, case_);
    }
    if (at < 0) {
        // Kept before the two appends, because it is the position of the new key and the index and
        // the owner are told of the pair from there.
        int64_t end = length(series);
        append_copy(series, &k);
        append_copy(series, &v);
        hash_index::entered(series, uint32_t(end), 2);
        if (told) series::notify(series, Change::put_ed, &v, end, 2);
        return value;
    }
    // The key is the last cell, so its value is added rather than overwritten.
    if (at + 1 >= length(series)) {
        append_copy(series, &v);
        hash_index::entered(series, uint32_t(at + 1), 1);
    } else {
        Cell* old = cells(series) + at + 1;
        // An identical value is neither stored nor entered in the index again, but an owner that
        // was told before still gets the closing notice.
        if (!same_value(old, &v)) {
            *(cells(series) + at + 1) = v;
            hash_index::changed(series, uint32_t(at + 1));
        }
    }
    if (told) series::notify(series, Change::put_ed, &v, at + 1, 1);
    return value;
}

// ---- take, swap, trim, copy --------------------------------------------

Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    // The series version removes the cells; what is left to do here is the deep copy of what was
    // taken. Without part that is one value, with part a series whose elements are copied one by
    // one.
    Cell* result = series::take(series, part, deep, last);
    if (cell::type(result) == TYPE_NONE) return result;
    if (!part) {
        if (deep && copied_deep(cell::type(result))) deep_copy_cell(result);
        return result;
    }
    if (deep) {
        int64_t n = length(result);
        for (int64_t i = 0; i < n; i++) {
            Cell* c = cells(result) + i;
            if (copied_deep(cell::type(c))) {
                // Copied through a local cell and stored at a fresh address, since the deep copy
                // may allocate and move the cells of the result.
                Cell held = *c;
                deep_copy_cell(&held);
                cells(result)[i] = held;
            }
        }
    }
    return result;
}

void swap(Cell* series1, Cell* series2) {
    if (!series::is_block_like(cell::type(series2))) error::fire(err::script::invalid_arg, series2);
    if (series::at_tail(series1) || series::at_tail(series2)) return;
    // The positions are kept from before the handlers run, so that the opening and closing notices
    // name the same cells.
    int64_t i1 = series1->data1, i2 = series2->data1;
    bool told1 = series::notify(series1, Change::swap, series2, i1, 1);
    bool told2 = series::notify(series2, Change::swap, series1, i2, 1);
    // Tested again because either handler may have shortened its series; then nothing is
    // exchanged, but the closing notices are still sent.
    if (!series::at_tail(series1) && !series::at_tail(series2)) {
        Cell* a = cells(series1) + series1->data1;
        Cell* b = cells(series2) + series2->data1;
        // Both old entries go while the cells still hold their old values, and the new ones are
        // entered only after the exchange.
        hash_index::removed(series1, series1->data1, 1);
        hash_index::removed(series2, series2->data1, 1);
        Cell t = *a;
        *a = *b;
        *b = t;
        hash_index::entered(series1, series1->data1, 1);
        hash_index::entered(series2, series2->data1, 1);
    }
    if (told1) series::notify(series1, Change::swaped, series2, i1, 1);
    if (told2) series::notify(series2, Change::swaped, series1, i2, 1);
}

void trim(Cell* series, bool, bool, bool, bool, bool, Cell*) {
    int64_t index = repaired_index(series);
    bool told = series::notify(series, Change::trim, nullptr, index, length(series) - index);
    // Measured again, as the handler may have changed the series. The buffer and cell pointers are
    // fetched after this for the same reason.
    index = repaired_index(series);
    SeriesBuffer* b = buffer(series);
    Cell* c = cells(b);
    // kept is where the next remaining cell is written. From the head of [1 none 2 none] the cells
    // 1 and 2 move to the front, kept ends at 2 and 2 removals are reported. Cells before the
    // index are not touched, and the other arguments have no effect here.
    int64_t total = length(series), kept = index;
    for (int64_t i = index; i < total; i++) {
        if (cell::type(c + i) != TYPE_NONE) c[kept++] = c[i];
    }
    b->tail = b->head + uint32_t(kept * 16);
    if (kept != total) hash_index::rebuild(series);
    if (told) series::notify(series, Change::trimmed, nullptr, index, total - kept);
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    // deep_copy_cell comes back into this function for nested blocks, so a series already on the
    // cycle list is one that contains itself.
    if (deep && cycles::find(value->data2)) {
        cycles::reset();
        error::fire(err::internal::no_cycle);
    }
    series::copy(value, result, part, deep, types);
    if (!deep && !types) return result;
    // Only a deep or typed copy gets here, and it answers a block! when the source was a hash!. A
    // plain copy has already returned with its type unchanged.
    if (cell::type(result) == TYPE_HASH) cell::set_type(result, TYPE_BLOCK);

    cycles::Guard guard;
    if (deep) cycles::push(value->data2);
    int64_t n = length(result);
    // With a type filter only cells of the listed types are copied, and this happens without deep
    // as well, then for one level only.
    if (types) {
        copy_typed_values(cells(result), cells(result) + n, 1, deep, types);
        return result;
    }
    for (int64_t i = 0; i < n; i++) {
        Cell held = cells(result)[i];
        if (!copied_deep(cell::type(&held))) continue;
        deep_copy_cell(&held);
        cells(result)[i] = held;
    }
    return result;
}

// ---- Registration ------------------------------------------------------

void init() {
    // Has to run before any hook is set, since it clears the conversion table and the word select.
    // append serves both the append and the insert action, told apart by its last argument, and
    // actions not set in the row are inherited from the series type.
    cell::make(&g_none, TYPE_NONE);
    for (auto& c : g_conversions) c = nullptr;
    g_word_select = nullptr;
    detail::reset_sort_scratch();
    datatype::register_type(TYPE_BLOCK, TYPE_SERIES, "block!",
                            ActionRow::inheriting()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(to)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_APPEND>(append)
                                .set<ACT_CHANGE>(change)
                                .set<ACT_COPY>(copy)
                                .set<ACT_FIND>(find)
                                .set<ACT_INSERT>(append)
                                .set<ACT_PUT>(put)
                                .set<ACT_SELECT>(select)
                                .set<ACT_SORT>(sort)
                                .set<ACT_SWAP>(swap)
                                .set<ACT_TAKE>(take)
                                .set<ACT_TRIM>(trim));
}

}  // namespace kov::block
