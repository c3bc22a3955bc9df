// print and prin, and the reduce worker they share with `reduce/into`.
//
// A printed block is reduced into the print buffer, a root block reused by
// every print. Each print moves the buffer's head to its current tail
// before reducing, so a print reached while another one is reducing (a
// print inside a printed block) appends after the outer one's values,
// prints its own line first, and hands the buffer back as it found it.
// However the reduction ends, the values it added are removed and the head
// put back.
#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/unset.h"
#include "runtime/actions.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/root.h"

namespace kov::natives {

namespace {

Cell* g_print_buffer = nullptr;  // a root cell
bool g_last_line_feed = false;

// Restores the print buffer's head and content however the print ends.
class BufferHead {
public:
    BufferHead() : head_(series::index_of(g_print_buffer)) {
        start_ = uint32_t(block::cell_count(g_print_buffer)) + head_;
        series::put_index(g_print_buffer, start_);
    }
    ~BufferHead() {
        block::truncate_at(g_print_buffer, start_);
        series::put_index(g_print_buffer, head_);
    }
    BufferHead(const BufferHead&) = delete;
    BufferHead& operator=(const BufferHead&) = delete;

private:
    uint32_t head_;
    uint32_t start_;
};

Status print_value(bool line_feed) {
    Cell* value = stack::arg(0);
    Cell* text;
    if (cell::type(value) == TYPE_BLOCK) {
        BufferHead head;
        Cell* reduced = stack::push(g_print_buffer);
        if (Status s = reduce_into(value, reduced)) return s;
        series::put_index(reduced, series::index_of(g_print_buffer));
        text = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
        actions::form(reduced, text, nullptr, kNoLimit);
        hooks::call_print(text, line_feed);
    } else {
        if (cell::type(value) == TYPE_STRING) {
            text = value;
            uint32_t tail = uint32_t(string::count_from_start(text));
            if (series::index_of(text) > tail) series::put_index(text, tail);
        } else {
            text = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
            actions::form(value, text, nullptr, kNoLimit);
        }
        hooks::call_print(text, line_feed);
    }
    g_last_line_feed = line_feed;
    unset::set_result();
    stack::keep();
    return STATUS_OK;
}

}  // namespace

Status print(bool, const int32_t*) { return print_value(true); }
Status prin(bool, const int32_t*) { return print_value(false); }

bool last_line_feed() { return g_last_line_feed; }

namespace {

void add_reduced(Cell* v, Cell* out, bool insert) {
    cell::clear_new_line(v);
    if (insert) {
        Cell copy = *v;
        block::append(out, &copy, -1, true, 1, false);
    } else {
        block::append_copy(out, v);
    }
}

// The block's expressions from the cursor on, each value added.
Status reduce_from(interpreter::Cursor& at, Cell* base, Cell* out, bool insert) {
    while (!at.at_end()) {
        stack::g_args.top = base;
        gc::safepoint();
        if (Status s = interpreter::eval_next(at)) return s;
        add_reduced(stack::g_args.top - 1, out, insert);
    }
    stack::g_args.top = base;
    return STATUS_OK;
}

}  // namespace

Status reduce_into(const Cell* block, Cell* out, bool insert) {
    Cell* base = stack::g_args.top;
    interpreter::Cursor at = interpreter::cursor_of(block);
    return reduce_from(at, base, out, insert);
}

Status reduce_rest(interpreter::Cursor& at) {
    // reduce's new block is its second cell, its expressions' values above.
    Cell* base = stack::arguments() + 2;
    Cell* out = stack::arguments() + 1;
    add_reduced(stack::g_args.top - 1, out, false);
    if (Status s = reduce_from(at, base, out, false)) return s;
    stack::set_result(out);
    return STATUS_OK;
}

void init_print_buffer() {
    Cell buffer;
    block::make_at(cell::make(&buffer, TYPE_UNSET), 32);
    g_print_buffer = root::append(&buffer);
    g_last_line_feed = false;
}

Cell* print_buffer() { return g_print_buffer; }

}  // namespace kov::natives
