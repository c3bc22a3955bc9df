// word!: constructors, get and set, and the actions the word family shares.
// set-word!, lit-word!, get-word! and refinement! inherit this row and add
// their own mold; issue! takes form from here.
#include "datatypes/word.h"

#include <bit>
#include <cstring>

#include "boot/startup.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/unset.h"
#include "evaluator/lexer.h"
#include "evaluator/scan-value.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/root.h"
#include "runtime/words.h"

namespace kov::word {

namespace {

Cell* retyped(Cell* c, uint32_t type) { return type ? cell::set_type(c, type) : c; }

// The global word cell a spelling's constructors answer: a root copy while
// the start-up flag is set (unless it already is one).
Cell* kept(Cell* w, bool already_root) {
    if (!startup::flag() || already_root) return w;
    return root::append(w);
}

// The shared decoded name as a read-only string! cell.
Cell name_text(const Cell* word) {
    Cell c;
    cell::make(&c, TYPE_STRING, 0, symbol::name(word->data2));
    return c;
}

// The spellings the lexer's word maker made last, with their symbol and
// their index in the global context: loaded text repeats a few dozen
// spellings, and a hit answers both at once without hashing into the
// symbol table and the global context. A spelling is compared by its exact
// bytes, so one that differs in case or in one byte misses and goes to the
// symbol table, whose case rules decide every new spelling. A hit answers
// what the table and the context answered for the same bytes before, and
// neither changes an answer: symbols and global words are only added, but
// for the end of the boot, where words the library keeps values of get
// new indexes (`forget_spellings`). Runtime start-up empties the cache (a
// new table, a new global context).
namespace spelling_cache {

constexpr uint32_t kBytes = 20;  // longer spellings are not cached
// 8192 slots: a data file's issues and keys run to thousands of spellings,
// and a direct-mapped cache needs room to spare so that they seldom evict
// each other (a miss costs a symbol-table look-up and a context look-up).
constexpr uint32_t kSlotBits = 13;

struct Slot {
    uint64_t a, b;    // the spelling's bytes 0-15 (see `Key`), zero after it
    uint32_t c;       // bytes 16-19
    uint32_t length;
    uint32_t symbol;  // 0: the slot is empty
    uint32_t index;   // in the global context
};
static_assert(sizeof(Slot) == 32);

Slot g_slots[1u << kSlotBits];
Node g_context = 0;  // the global context the slots belong to
// The slots filled since the last clear, while they are few: the boot fills
// a handful before the end-of-boot clear, which then spares writing the
// whole table.
constexpr uint32_t kTracked = 64;
uint16_t g_tracked[kTracked];
uint32_t g_fills = 0;  // slots filled since the last clear, kTracked + 1 at most

// A process that never loads a word never touches the slots' pages.
void clear() {
    if (g_fills > kTracked) {
        std::memset(g_slots, 0, sizeof g_slots);
    } else {
        for (uint32_t i = 0; i < g_fills; i++) g_slots[g_tracked[i]] = Slot{};
    }
    g_fills = 0;
    g_context = 0;
}

// The n bytes at p (n at most 8) as a word, byte k in bits 8k (zero above),
// read without touching a byte past p + n.
inline uint64_t load_bytes(const uint8_t* p, uint32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
        if (n >= 4) {
            // Two overlapping halves; the shared bytes are the same bytes.
            uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            return uint64_t(lo) | uint64_t(hi) << (8 * (n - 4));
        }
        if (n == 0) return 0;
        return uint64_t(p[0]) | uint64_t(p[n / 2]) << (8 * (n / 2)) | uint64_t(p[n - 1]) << (8 * (n - 1));
    } else {
        uint64_t v = 0;
        for (uint32_t k = 0; k < n && k < 8; k++) v |= uint64_t(p[k]) << (8 * k);
        return v;
    }
}

// A spelling of at most kBytes bytes as three words, zero-padded.
struct Key {
    uint64_t a, b;
    uint32_t c;
    Key(const uint8_t* name, uint32_t length)
        : a(load_bytes(name, length < 8 ? length : 8)),
          b(length > 8 ? load_bytes(name + 8, length < 16 ? length - 8 : 8) : 0),
          c(length > 16 ? uint32_t(load_bytes(name + 16, length - 16)) : 0) {}
};

Slot* slot_of(const Key& k, uint32_t length) {
    uint64_t h = (k.a * 0x9E3779B97F4A7C15ull) ^ (k.b * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(k.c) * 0x165667B19E3779F9ull) ^ length;
    h *= 0xFF51AFD7ED558CCDull;
    return &g_slots[h >> (64 - kSlotBits)];
}

}  // namespace spelling_cache

// A spelling the cache does not answer: the symbol table and the global
// context decide, and the slot (when there is one) remembers their answer.
// Out of line and reached by a tail call (the key is made again here), so
// that a hit saves and restores no registers for it.
[[gnu::noinline]] void make_uncached(Cell* out, const uint8_t* name, uint32_t length, uint32_t kind,
                                     spelling_cache::Slot* slot) {
    using namespace spelling_cache;
    make_at(symbol::from_utf8(reinterpret_cast<const char*>(name), length), out);
    cell::set_type(out, kind);
    if (!slot) return;
    Key key(name, length);
    slot->a = key.a;
    slot->b = key.b;
    slot->c = key.c;
    if (g_fills < kTracked) g_tracked[g_fills] = uint16_t(slot - g_slots);
    if (g_fills <= kTracked) g_fills++;
    slot->length = length;
    slot->symbol = out->data2;
    slot->index = out->data3;
}

// The lexer's word maker: the symbol of the exact spelling, a word bound
// to the global context, given the token's kind.
void make_from_source(Cell* out, const uint8_t* name, uint32_t length, uint32_t kind) {
    using namespace spelling_cache;
    Node global = context::global();
    if (length > kBytes) [[unlikely]] {
        make_uncached(out, name, length, kind, nullptr);
        return;
    }
    if (g_context != global) [[unlikely]] {
        clear();
        g_context = global;
    }
    Key key(name, length);
    Slot* slot = slot_of(key, length);
    if (slot->symbol && slot->length == length && slot->a == key.a && slot->b == key.b && slot->c == key.c) {
        out->header = (out->header & ~kTypeMask) | kind;
        out->data1 = global;
        out->data2 = slot->symbol;
        out->data3 = slot->index;
        return;
    }
    make_uncached(out, name, length, kind, slot);
}

}  // namespace

bool any_word_type(uint32_t type) { return type >= TYPE_WORD && type <= TYPE_ISSUE; }

void forget_spellings() { spelling_cache::clear(); }

// ---- Constructors ---------------------------------------------------------

Cell* make_at(uint32_t symbol, Cell* c) {
    Cell w;
    cell::make(&w, TYPE_WORD, context::global(), symbol, 0);
    int32_t index = context::find_or_add_word(context::global(), &w);
    c->header = (c->header & ~kTypeMask) | TYPE_WORD;
    c->data1 = context::global();
    c->data2 = symbol;
    c->data3 = uint32_t(index);
    return c;
}

Cell* make_in(uint32_t symbol, const Cell* block) {
    Cell w;
    cell::make(&w, TYPE_UNSET);
    make_at(symbol, &w);
    return cell::copy(&w, block::alloc_tail(block));
}

Cell* push_symbol(uint32_t symbol) {
    Cell w;
    cell::make(&w, TYPE_UNSET);
    make_at(symbol, &w);
    return stack::push(&w);
}

Cell* make_result(uint32_t symbol) {
    Cell w;
    cell::make(&w, TYPE_UNSET);
    make_at(symbol, &w);
    *stack::result_slot() = w;
    return stack::result_slot();
}

Cell* load(const char* text) {
    uint32_t id = symbol::from_c_text(text);
    uint32_t before = root::count();
    Cell* w = context::add_global_word(id, true, true);
    return kept(w, root::count() != before);
}

Cell* load_symbol(uint32_t symbol) {
    return kept(context::add_global_word(symbol, false, false), false);
}

Cell* load_in(const char* text, const Cell* block, uint32_t type) {
    Cell* w = make_in(symbol::from_c_text(text), block);
    return retyped(w, type);
}

Cell* load_as(const char* text, uint32_t type) {
    Cell* w = load(text);
    if (startup::flag()) return retyped(w, type);
    return push(w, type);
}

Cell named(const char* text) {
    Cell w;
    if (!text || !symbol::table()) return *cell::make(&w, TYPE_NONE);
    cell::make(&w, TYPE_UNSET);
    return *make_at(symbol::from_c_text(text), &w);
}

Cell* push(const Cell* c, uint32_t type) { return retyped(stack::push(c), type); }

Cell* push_at(Node ctx, uint32_t n, uint32_t type) { return push(context::word_at(ctx, n), type); }

Cell* cell_at(Node ctx, uint32_t n) { return context::word_at(ctx, n); }

Cell* root_copy(const Cell* c) { return root::append(c); }

Cell* symbol_entry(const Cell* word) { return symbol::entry(word->data2); }

Cell* push_name(const Cell* word) {
    Cell copy;
    symbol::copy_name(word->data2, &copy);
    return stack::push(&copy);
}

namespace {

// The range of the first token a scan reports.
struct FirstToken {
    bool seen = false;
    int type = 0;
    uint32_t start = 0, end = 0;
};

bool note_first_token(void* context, const lexer::EventInfo& event, uint32_t*) {
    auto* first = static_cast<FirstToken*>(context);
    if (!first->seen) *first = {true, event.type, event.start, event.end};
    return true;
}

}  // namespace

int lex_name(const Cell* word) {
    // The name is copied out first: scanning may allocate.
    std::string text(symbol::utf8_name(word->data2));
    FirstToken first;
    lexer::Callback callback;
    callback.mask = lexer::EV_SCAN;
    callback.fire = note_first_token;
    callback.context = &first;
    uint32_t consumed = 0;
    int type = lexer::scan(nullptr, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), true,
                           true, false, false, &consumed, &callback, nullptr, nullptr);
    // One token covering the whole name: nothing skipped before it (blanks,
    // a comment) and nothing after it.
    bool whole = first.seen && first.type == type && first.start == 0 && first.end == text.size() &&
                 consumed == text.size();
    return whole ? type : 0;
}

bool any_type_q(const Cell* word) { return symbol::canonical(word->data2) == symbol::canonical(words::sym.any_type); }

// ---- Get and set ----------------------------------------------------------

Cell* value_in(const Cell* word, Node ctx) {
    if (word->data3 == kUnresolved) {
        if (word->data2 == words::sym.self && word->data1) return context::self_cell(word->data1);
        Cell w = *word;
        error::fire(err::script::no_value, &w);
    }
    Cell* v = ctx ? context::value_at(ctx, word->data3) : nullptr;
    if (!v) {
        Cell w = *word;
        error::fire(err::script::not_in_context, &w);
    }
    return v;
}

Cell* set_value_in(Cell* word, const Cell* value, Node ctx, bool notify) {
    Cell v = *value;
    Cell w = *word;
    if (!ctx) error::fire(err::script::not_defined, &w);
    if (w.data3 == kUnresolved) {
        int32_t index = context::find_symbol(ctx, w.data2, false);
        if (index < 0) index = context::find_or_add_word(ctx, &w);
        word->data3 = w.data3 = uint32_t(index);
    }
    Cell* slot = context::value_at(ctx, w.data3);
    if (!slot) error::fire(err::script::not_defined, &w);
    // Only an object's context marks changed words, and only one whose self
    // cell holds its object can have a change handler to tell.
    uint32_t header = context::cell_of(ctx)->header;
    if (!(header & (context::kOnStackFlag | context::kSelfFlag)) &&
        (header & context::kKindMask) >> context::kKindShift != context::KIND_OBJECT) {
        *slot = v;
        return slot;
    }
    if (header & context::kOnStackFlag) {
        *slot = v;
        return slot;
    }
    if (context::kind(ctx) == context::KIND_OBJECT) context::word_at(ctx, w.data3)->header |= context::kChangedFlag;
    const Cell* owner = context::self_cell(ctx);
    number::OnChange on_change = number::hooks().object_on_change;
    bool handled = notify && on_change && (header & context::kSelfFlag) && cell::type(owner) == TYPE_OBJECT &&
                   owner->data3 != 0;
    if (!handled) {
        *slot = v;
        return slot;
    }
    Cell* saved_top = stack::g_args.top;
    Cell* old = stack::push(slot);
    Cell object = *owner;
    *slot = v;
    on_change(&object, &w, old, &v);
    stack::g_args.top = saved_top;
    return context::value_at(ctx, w.data3);
}

Cell* set_value(Cell* word, const Cell* value) { return set_value_in(word, value, word->data1, true); }

Cell* push_value(const Cell* word) {
    Cell* pushed = stack::push(get_value(word));
    if (cell::type(pushed) == TYPE_UNSET) {
        Cell w = *word;
        error::fire(err::script::no_value, &w);
    }
    return pushed;
}

Cell* push_value_any(const Cell* word) { return stack::push(get_value(word)); }

void set_integer(Cell* word, int32_t n) {
    Cell w = *word;
    if (!w.data1) error::fire(err::script::not_defined, &w);
    if (w.data3 == kUnresolved) {
        int32_t index = context::find_symbol(w.data1, w.data2, false);
        if (index < 0) index = context::find_or_add_word(w.data1, &w);
        word->data3 = w.data3 = uint32_t(index);
    }
    Cell* slot = context::value_at(w.data1, w.data3);
    if (!slot) error::fire(err::script::not_defined, &w);
    cell::make(slot, TYPE_INTEGER, 0, uint32_t(n));
}

void set_from_arguments(bool check) {
    Cell w = *stack::arg(0);
    Cell v = *stack::arg(1);
    if (check && cell::type(&v) == TYPE_UNSET) error::fire(err::script::need_value, &w);
    set_value(&w, &v);
    *stack::result_slot() = v;
}

void get_to_result() {
    Cell w = *stack::arg(0);
    *stack::result_slot() = *get_value(&w);
}

void store_result(Cell* destination) {
    if (cell::type(stack::result_slot()) == TYPE_UNSET) {
        Cell d = *destination;
        error::fire(err::script::need_value, &d);
    }
    *destination = *stack::result_slot();
}

// ---- Actions ----------------------------------------------------------------

int append_name(const Cell* value, Cell* buffer, int part) {
    Cell name = name_text(value);
    string::concatenate(buffer, &name, -1, 0, true, string::Mode::append);
    return part - int(string::count_to_tail(&name));
}

int form(Cell* value, Cell* buffer, Cell*, int part) { return append_name(value, buffer, part); }

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    return append_name(value, buffer, part);
}

namespace {

[[noreturn]] void bad_to(uint32_t type, const Cell* spec) {
    Cell target, s = *spec;
    datatype::make_at(&target, type);
    error::fire(err::script::bad_to_arg, &target, &s);
}

// One value of any word type scanned from the text, or `invalid-chars`
// with the text. Text that does not scan at all is no word either.
Cell word_from_text(const Cell* text) {
    Cell target, found, shown = *text;
    cell::make(&target, TYPE_NONE);
    gc::Roots roots;
    roots.add(&shown);
    try {
        stack::Catching level;
        found = *lexer::scan_value(text, &target);
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR || t.error.category != ErrorCategory::syntax) stack::rethrow(t);
        error::fire(err::script::invalid_chars, &shown);
    }
    if (!any_word_type(cell::type(&found))) error::fire(err::script::invalid_chars, &shown);
    return found;
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
    Cell s = *spec;
    Cell result;
    switch (cell::type(&s)) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
            result = s;
            break;
        case TYPE_ISSUE: case TYPE_REFINEMENT: {
            // Only a name that is exactly one plain word makes a word: #a:
            // or #'a would otherwise give a word that molds as another type.
            if (lex_name(&s) != TYPE_WORD) bad_to(uint32_t(type), &s);
            result = s;
            result.data1 = context::global();
            result.data3 = kUnresolved;
            context::bind_word(context::global(), &result);
            break;
        }
        case TYPE_STRING:
            result = word_from_text(&s);
            break;
        case TYPE_CHAR: {
            Cell text;
            string::make_latin1_at(&text, 1);
            string::append_code_point(string::buffer(&text), s.data2);
            result = word_from_text(&text);
            break;
        }
        case TYPE_DATATYPE: {
            const Cell* name = datatype::name_word(s.data1);
            if (!name) bad_to(uint32_t(type), &s);
            result = *name;
            break;
        }
        case TYPE_LOGIC:
            make_at(s.data1 ? words::sym.true_ : words::sym.false_, cell::make(&result, TYPE_UNSET));
            break;
        default:
            bad_to(uint32_t(type), &s);
    }
    result.header = uint32_t(type);
    return cell::copy(&result, proto);
}

int compare(Cell* value1, Cell* value2, int op) {
    uint32_t t1 = cell::type(value1), t2 = cell::type(value2);
    if (!any_word_type(t2) || (t2 == TYPE_ISSUE && t1 != TYPE_ISSUE)) return kNotComparable;
    uint32_t s1 = value1->data2, s2 = value2->data2;
    auto differs = [](bool equal) { return equal ? 0 : 1; };
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_FIND:
            return differs(s1 == s2 || symbol::canonical(s1) == symbol::canonical(s2));
        case COMP_STRICT_EQUAL: return differs(t1 == t2 && s1 == s2);
        case COMP_SAME: return differs(s1 == s2 && value1->data1 == value2->data1 && t1 == t2);
        case COMP_STRICT_WORD: case COMP_EQUAL_WORD: {
            bool word_pair = (t1 == TYPE_WORD && t2 == TYPE_LIT_WORD) || (t1 == TYPE_LIT_WORD && t2 == TYPE_WORD);
            bool same_name = s1 == s2 || (op != COMP_STRICT_WORD && symbol::canonical(s1) == symbol::canonical(s2));
            return differs(same_name && (word_pair || t1 == t2));
        }
        default: {
            Cell a = name_text(value1);
            Cell b = name_text(value2);
            int r = string::compare_text(&a, &b, op, false);
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
    }
}

void index_q() {
    Cell* w = stack::result_slot();
    if (w->data3 == kUnresolved) {
        cell::make(w, TYPE_NONE);
        return;
    }
    cell::make(w, TYPE_INTEGER, 0, w->data3 + 1);
}

const Cell* select_word(const Cell* blk, const Cell* word, bool exact) {
    Cell b = *blk;
    uint32_t wanted = exact ? word->data2 : symbol::canonical(word->data2);
    int32_t n = block::cell_count(&b);
    for (int32_t i = 0; i + 1 < n; i++) {
        const Cell* c = block::cell_at(&b, b.data1 + uint32_t(i));
        uint32_t t = cell::type(c);
        if (t < TYPE_WORD || t > TYPE_GET_WORD) continue;
        if ((exact ? c->data2 : symbol::canonical(c->data2)) == wanted) return c + 1;
    }
    return none::value();
}

namespace {

// The field of a time! that a path word names: 1 hour, 2 minute, 3 second.
int time_field_of_word(const Cell* word) {
    if (!any_word_type(cell::type(word))) return 0;
    uint32_t name = symbol::canonical(word->data2);
    if (name == symbol::canonical(words::sym.hour)) return 1;
    if (name == symbol::canonical(words::sym.minute)) return 2;
    if (name == symbol::canonical(words::sym.second)) return 3;
    return 0;
}

}  // namespace

void init() {
    spelling_cache::clear();
    lexer::set_word_maker(make_from_source);
    block::set_word_select(select_word);
    number::hooks().time_field_of_word = time_field_of_word;
    datatype::register_type(TYPE_WORD, TYPE_SYMBOL, "word!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(make)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_INDEX_Q>(index_q));
}

}  // namespace kov::word
