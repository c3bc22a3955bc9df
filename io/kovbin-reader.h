// The Kovbin reader's state and the value builders its two layouts share.
//
// One Reader reads one payload. It appends what each record makes to a
// target block: the top target (the caller's block) or a container being
// filled (a block, a map, an object's values, an error's fields, a
// function's spec or body). A container is appended to its own target
// before its contents are read, so a reference inside it to its own path
// resolves to it, and everything made so far stays reachable from the top
// target while a collection runs (the tests' level hook).
//
// Rules the readers keep:
// - every count is checked against the bytes left times its smallest
//   record, in 64-bit arithmetic, before anything is allocated;
// - a cell inside a target is found again by its index after anything that
//   appends or allocates; a container is held as a block value by node;
// - a value is finished (its invariants checked) before the record ends,
//   and a failed check raises `kb-invalid-record` at the reader's position.
#pragma once

#include <cstdint>
#include <vector>

#include "datatypes/context.h"

#include "io/kovbin-format.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::kovbin {

inline uint32_t cells_in(Node node) { return node ? memory::buffer_of(node)->used() / 16 : 0; }
inline uint32_t cells_in(const Cell& block) { return cells_in(block.data2); }
inline Cell* cells_of(Node node) { return reinterpret_cast<Cell*>(memory::buffer_of(node)->head_ptr()); }
inline Cell block_of_node(Node node, uint32_t head = 0) {
    Cell c;
    cell::make(&c, TYPE_BLOCK, head, node);
    return c;
}
// The context a value leads to: an object's or a function's own, an op's
// made from a function, a bound word's; 0 for anything else.
Node context_of(const Cell& v);
// A value a word's reference may resolve to: the owner of its context (an
// object, an error, a function, an op of a function) or another word.
bool owner_type(const Cell& v);

class Reader {
public:
    // `base` is the byte counted as position 1; records start at
    // `records`, the data ends at `end`; `top` is the target block (kept
    // reachable by the caller).
    Reader(const uint8_t* base, const uint8_t* records, const uint8_t* end, bool boot, const Cell& top);

    // ---- The prefix (kovbin-reader.cpp) ----
    [[noreturn]] void invalid(const uint8_t* at) const;
    uint64_t left() const { return uint64_t(end_ - p_); }
    const uint8_t* position() const { return p_; }
    // n items of at least `unit` bytes each must fit in what is left.
    void fits(uint64_t n, uint64_t unit, const uint8_t* at) const {
        if (n * unit > left()) invalid(at);
    }
    void skip(uint64_t n) { p_ += n; }
    // The records end here; from now on positions are records.
    void set_end(const uint8_t* end) {
        end_ = end;
        records_ = p_;
    }
    uint8_t u8(const uint8_t* at);
    uint32_t u32(const uint8_t* at);
    // A varint of one or two bytes (symbol numbers, counts, small values:
    // nearly all of them) is read inline; a longer one, or one that may
    // run past the end, by varint_long.
    uint32_t varint(const uint8_t* at) {
        if (end_ - p_ >= 2) [[likely]] {
            uint32_t b0 = p_[0];
            if (b0 < 0x80) {
                p_ += 1;
                return b0;
            }
            uint32_t b1 = p_[1];
            if (b1 < 0x80) {
                p_ += 2;
                return (b0 & 0x7F) | b1 << 7;
            }
        }
        return varint_long(at);
    }
    uint32_t varint_long(const uint8_t* at);
    void set_symbols(const uint8_t* offsets, uint32_t count, const uint8_t* strings, uint32_t size);

    void run_normal();
    void run_compact();

private:
    // Where an owner's record puts what it makes: appended to the target,
    // or (word) the word at `at` of the target is bound to its context.
    struct Site {
        const Cell* target = nullptr;
        uint32_t at = 0;
        bool word = false;
    };

    // ---- Normal layout (kovbin-read-normal.cpp) ----
    void normal(const Cell& target);
    void normal_word(const Cell& target, uint32_t header, const uint8_t* start);
    void normal_object(const Cell& target, uint32_t header, Site site, const uint8_t* start);
    void normal_context(const Cell& target, uint32_t header, uint32_t owner, int32_t class_id, bool handlers,
                        uint32_t on_change, uint32_t on_deep, Site site, const uint8_t* start);
    void normal_function(const Cell& target, Site site, const uint8_t* start);
    void normal_spec_or_body(Node ctx, Site site, bool body);
    void normal_path(const uint8_t* start);
    void normal_bare_path(const uint8_t* start);
    void align4();

    // ---- Compact layout (kovbin-read-compact.cpp) ----
    void compact(const Cell& target);
    void compact_item(const Cell& target);
    void compact_word(const Cell& target, uint32_t type, bool f, bool reference, bool set);
    void compact_object(const Cell& target, bool handlers, Site site);
    void compact_context(const Cell& target, uint32_t owner, int32_t class_id, bool handlers, uint32_t on_change,
                         uint32_t on_deep, Site site);
    void compact_function(const Cell& target, Site site);
    void compact_spec_or_body(Node ctx, Site site, bool body);
    void compact_path();
    uint32_t compact_type(uint8_t lead);

    // ---- Symbols and paths ----
    // The symbol of index i, interned on its first use (intern_symbol).
    uint32_t symbol(uint32_t index, const uint8_t* at) {
        if (index < symbol_count_ && resolved_[index]) [[likely]] return resolved_[index];
        return intern_symbol(index, at);
    }
    uint32_t intern_symbol(uint32_t index, const uint8_t* at);
    // The value the path in path_ leads to, from the top target.
    Cell resolve(const uint8_t* at);
    // A typed reference of a record of the type: the resolved value checked
    // and made a value of that type, appended.
    void append_reference(const Cell& target, uint32_t type, uint32_t head, const uint8_t* at);

    // ---- Filling containers ----
    // Each fills what a record made and, when reading fails on the way,
    // leaves it in a state its datatype accepts before the error goes on:
    // a hash! or a map indexed over what was read (a map without the pair
    // that failed), an object's values block as long as its words, an
    // error's ten fields; a function whose spec was not accepted, or a
    // word whose owner was not read, is replaced by none.
    template <typename ReadOne>
    void fill_block(const Cell& target, uint32_t at, const Cell& into, uint32_t count, ReadOne read_one) {
        try {
            for (uint32_t i = 0; i < count; i++) read_one(into);
        } catch (...) {
            end_block(target, at);
            throw;
        }
        end_block(target, at);
    }
    template <typename ReadOne>
    void fill_map(const Cell& target, uint32_t at, const Cell& into, uint32_t count, ReadOne read_one,
                  const uint8_t* pos) {
        try {
            for (uint32_t i = 0; i < count; i++) read_one(into);
        } catch (...) {
            end_map(target, at, nullptr);
            throw;
        }
        end_map(target, at, pos);
    }
    template <typename ReadSymbol, typename ReadOne>
    void fill_context(Node ctx, uint32_t n, bool values, Site site, ReadSymbol read_symbol, ReadOne read_one) {
        try {
            for (uint32_t i = 0; i < n; i++) add_word(ctx, read_symbol(), p_);
            if (site.word) check_word_index(site, ctx, p_);
            if (values) {
                Cell into = values_target(ctx);
                for (uint32_t i = 0; i < n; i++) read_one(into);
            }
        } catch (...) {
            end_values(ctx);
            drop_bad_handlers(ctx, site);
            if (site.word) cell::make(cell_at(*site.target, site.at), TYPE_NONE);
            throw;
        }
        end_values(ctx);
    }
    template <typename ReadSymbol, typename ReadBlock>
    void fill_function(Node ctx, uint32_t n, Site site, ReadSymbol read_symbol, ReadBlock read_block) {
        bool accepted = false;
        try {
            for (uint32_t i = 0; i < n; i++) add_word(ctx, read_symbol(), p_);
            if (site.word) check_word_index(site, ctx, p_);
            read_block(false);
            finish_spec(ctx, site, p_);
            accepted = true;
            read_block(true);
        } catch (...) {
            if (!accepted) {
                cell::make(context::self_cell(ctx), TYPE_UNSET);
                cell::make(cell_at(*site.target, site.at), TYPE_NONE);
            }
            throw;
        }
    }
    template <typename ReadOne>
    void fill_error(const Cell& target, uint32_t at, const Cell& fields, const Cell& files, ReadOne read_one,
                    const uint8_t* pos) {
        try {
            for (int i = 0; i < 6; i++) read_one(fields);
        } catch (...) {
            end_error(target, at, files, nullptr);
            throw;
        }
        end_error(target, at, files, pos);
    }

    // ---- Builders ----
    // Appends at the target's tail; answers the index. A block record's
    // cells were reserved by begin_block, so the buffer seldom grows here.
    uint32_t append(const Cell& target, const Cell& value) {
        SeriesBuffer* b = memory::buffer_of(target.data2);
        uint32_t at = b->used() / 16;
        if (b->tail + 16 <= b->capacity) [[likely]] {
            *reinterpret_cast<Cell*>(b->tail_ptr()) = value;
            b->tail += 16;
        } else {
            append_growing(target, value);
        }
        return at;
    }
    void append_growing(const Cell& target, const Cell& value);
    Cell* cell_at(const Cell& target, uint32_t index) { return cells_of(target.data2) + index; }
    void set_new_line(const Cell& target, uint32_t index);
    [[noreturn]] void no_codec_type(uint32_t type) const;
    Cell issue_of(uint32_t sym) const;
    static void clear_tuple_tail(Cell* c);
    Cell make_text(uint32_t type, uint32_t head, uint32_t unit, uint32_t count, const uint8_t* bytes,
                   const uint8_t* at);
    Cell make_vector(uint32_t head, uint32_t element, uint32_t size, uint32_t count, const uint8_t* bytes,
                     const uint8_t* at);
    Cell make_bitset(bool complement, uint32_t count, const uint8_t* bytes);
    Cell make_image(uint32_t head, uint32_t w, uint32_t h, const uint8_t* bytes, const uint8_t* at);
    Cell check_scalar(const Cell& c, const uint8_t* at);
    // A block-like value or hash! appended; answers it as a target.
    Cell begin_block(const Cell& target, uint32_t type, uint32_t head, uint32_t count, uint32_t* at_out,
                     const uint8_t* pos);
    void end_block(const Cell& target, uint32_t at);
    Cell begin_map(const Cell& target, uint32_t count, uint32_t* at_out);
    void end_map(const Cell& target, uint32_t at, const uint8_t* pos);
    Node make_context(uint32_t owner, uint32_t kind, bool stack, bool self, bool values, uint32_t n,
                      const uint8_t* at);
    void add_word(Node ctx, uint32_t symbol_index, const uint8_t* at);
    Cell values_target(Node ctx);
    void end_values(Node ctx);
    Cell make_object(Node ctx, int32_t class_id, bool handlers, uint32_t on_change, uint32_t on_deep, uint32_t n,
                     const uint8_t* at);
    void drop_bad_handlers(Node ctx, Site site);
    Cell make_function(Node ctx, uint32_t spec_count, uint32_t body_count);
    void replace_function_block(Node ctx, Site site, bool body, Node node);
    void finish_spec(Node ctx, Site site, const uint8_t* pos);
    bool native_position(uint32_t type, uint32_t position) const;
    void read_native(const Cell& target, uint32_t at, uint32_t type, uint32_t position,
                     void (Reader::*read_value)(const Cell&), const uint8_t* pos);
    void finish_native(const Cell& target, uint32_t at, uint32_t type, uint32_t position, const Cell& spec,
                       const uint8_t* pos);
    void finish_op(const Cell& target, uint32_t at, uint32_t expected, const uint8_t* pos);
    Cell begin_error(const Cell& target, uint32_t code, const uint8_t* at, uint32_t* at_out, Cell* files);
    void end_error(const Cell& target, uint32_t at, const Cell& files, const uint8_t* pos);
    void bind_inline(Site site, Node ctx) { cell_at(*site.target, site.at)->data1 = ctx; }
    void check_word_index(Site site, Node ctx, const uint8_t* at);
    void bind_to(const Cell& target, uint32_t word_at, Node ctx, const uint8_t* at);
    // The global word of the symbol at symbol_index (already read).
    // A spelling's global word is looked up once: words never leave the
    // global context, and a case variant shares its spelling's value index,
    // so every later look-up of the same spelling would answer the same
    // index.
    // `line` is kNewLineFlag for a word that starts a line, else 0.
    void global_word(const Cell& target, uint32_t type, uint32_t symbol_index, uint32_t line = 0) {
        if (uint32_t known = global_indexes_[symbol_index]) [[likely]] {
            Cell w;
            append(target, *cell::make(&w, type | line, context::global(), resolved_[symbol_index], known - 1));
            return;
        }
        first_global_word(target, type, symbol_index, line);
    }
    void first_global_word(const Cell& target, uint32_t type, uint32_t symbol_index, uint32_t line);
    void boot_word(const Cell& target, uint32_t type, uint32_t sym, uint32_t literal, int32_t index,
                   const uint8_t* at);
    void set_word(const Cell& target, uint32_t word_at, const uint8_t* at);
    bool boot_top(const Cell& target) const { return boot_ && target.data2 == top_.data2; }

    // ---- The library flag (boot data) ----
    // Boot data in the compact layout is the library: a block made at the
    // top outside a set record (a module) is flagged SERIES_LIBRARY when
    // made, and a series appended to a flagged block or map is flagged as
    // block::set_flag_deep would flag it, so the boot's walk of the modules
    // ends at once. (The normal layout is left to that walk.)
    bool flagged(const Cell& target) const {
        return flagging_ && (memory::buffer_of(target.data2)->flags & SERIES_LIBRARY) != 0;
    }
    // Whether a block-like value or map made into the target is flagged.
    bool flags_made(const Cell& target) const {
        return flagging_ && (flagged(target) || (target.data2 == top_.data2 && module_top_));
    }
    // What set_flag_deep does for one cell of a flagged block.
    static void flag_value(const Cell& v);
    // A series the record made (a string, binary, vector, bitset, image).
    void append_series(const Cell& target, const Cell& value) {
        append(target, value);
        if (flagged(target)) memory::buffer_of(value.data2)->flags |= SERIES_LIBRARY;
    }
    // Off while a set record's value (a native's spec among them) is read.
    struct SettingValue {
        explicit SettingValue(Reader& r) : reader(r), saved(r.module_top_) { r.module_top_ = false; }
        ~SettingValue() { reader.module_top_ = saved; }
        Reader& reader;
        bool saved;
    };

    const uint8_t* base_;
    const uint8_t* p_;
    const uint8_t* end_;
    const uint8_t* records_;
    bool boot_;
    Cell top_;
    uint32_t top_base_;
    uint32_t depth_ = 0;
    bool module_top_ = true;
    bool flagging_ = false;  // boot data in the compact layout
    const uint8_t* offsets_ = nullptr;
    uint32_t symbol_count_ = 0;
    const uint8_t* strings_ = nullptr;
    uint32_t strings_size_ = 0;
    std::vector<uint32_t> resolved_;  // symbol ids by index, 0 until first used
    std::vector<uint32_t> global_indexes_;  // global value index + 1 by symbol index, 0 until first used
    std::vector<uint32_t> path_;
};

}  // namespace kov::kovbin
