// `directives?` of the preprocessor as a native body. Its library source
// walks the code depth first, from each block's position to its tail: the
// issues of a block are looked up among `directive-names` (any case, as a
// map's `select` matches them), then the walk enters the block's first
// block! or paren!, keeping the place after it; a block left, it goes on
// from the kept place of the innermost one. One found answers true, and
// so does a block or paren met in a block 200 levels deep (which also
// stops a block that holds itself); the whole code walked, false. The
// entry reads each block once, in its own order, to the same answer.
//
// The source stops at every value and evaluates; a script of a few
// megabytes spent more time here than in its own load. The entry answers
// exactly the source's answer; it declines when `directive-names` is not
// a block of issues, the one input on which the source's map could act
// otherwise.
#include "evaluator/directive-bodies.h"

#include <vector>

#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "evaluator/native-bodies.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"

namespace kov::directive_bodies {

namespace {

constexpr uint32_t kDepthLimit = 200;

// The canonical ids of the names, or false when they are not all issues.
bool directive_names(std::vector<uint32_t>& ids) {
    Cell pre = *word::load("preprocessor");
    Cell names = *word::load("directive-names");
    const Cell* object = word::get_value(&pre);
    if (!object || cell::type(object) != TYPE_OBJECT) return false;
    const Cell* list = object::select_field(object, &names);
    if (!list || cell::type(list) != TYPE_BLOCK) return false;
    int32_t n = block::cell_count(list);
    for (int32_t i = 0; i < n; i++) {
        const Cell* c = block::item_at(list, uint32_t(i));
        if (cell::type(c) != TYPE_ISSUE) return false;
        ids.push_back(hashtable::canonical_symbol(word::symbol_of(c)));
    }
    return true;
}

// A block's cells from `at` to its tail.
struct Span {
    const Cell* at;
    const Cell* end;
};

Span span_of(Node node, uint32_t index) {
    SeriesBuffer* b = memory::buffer_of(node);
    auto* head = reinterpret_cast<const Cell*>(b->head_ptr());
    uint32_t count = b->used() / sizeof(Cell);
    if (index > count) index = count;
    return Span{head + index, head + count};
}

// The answer is whether any block reached holds a directive or lies 200
// levels deep, which no order of the walk changes: each block's cells are
// read once, its issues looked up and its blocks and parens kept for
// later with their depth. No allocation and no code run between here and
// the answer, so the buffers stay where they are.
bool walk(const Cell* code, const std::vector<uint32_t>& names) {
    uint32_t entries_count = 0;
    const Cell* entries = hashtable::symbol_entries(&entries_count);
    struct Kept {
        Node node;
        uint32_t index;
        uint32_t depth;
    };
    // The types the walk stops at, and a bit per name's id modulo 64, so
    // that most cells and most issues cost one test.
    constexpr uint64_t kStops = 1ull << TYPE_ISSUE | 1ull << TYPE_BLOCK | 1ull << TYPE_PAREN;
    static_assert(TYPE_ID_LIMIT <= 64);
    uint64_t name_bits = 0;
    for (uint32_t name : names) name_bits |= 1ull << (name & 63);
    std::vector<Kept> todo{Kept{series::node_of(code), series::index_of(code), 1}};
    while (!todo.empty()) {
        Kept k = todo.back();
        todo.pop_back();
        Span s = span_of(k.node, k.index);
        for (const Cell* c = s.at; c < s.end; c++) {
            uint32_t t = cell::type(c);
            if (!(kStops >> t & 1)) continue;
            if (t == TYPE_ISSUE) {
                uint32_t id = hashtable::canonical_in(entries, entries_count, word::symbol_of(c));
                if (!(name_bits >> (id & 63) & 1)) continue;
                for (uint32_t name : names)
                    if (name == id) return true;
            } else {
                if (k.depth == kDepthLimit) return true;
                todo.push_back(Kept{series::node_of(c), series::index_of(c), k.depth + 1});
            }
        }
    }
    return false;
}

Status directives(Cell* args, bool& declined) {
    std::vector<uint32_t> names;
    if (!directive_names(names)) {
        declined = true;
        return STATUS_OK;
    }
    logic::set_result(walk(&args[0], names));
    return STATUS_OK;
}

}  // namespace

void install() {
    native_bodies::set(native_bodies::SLOT_DIRECTIVES, "preprocessor/directives?", "code", directives);
}

}  // namespace kov::directive_bodies
