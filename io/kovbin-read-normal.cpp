// The records of the normal layout: a header word (type in bits 0-7, flags
// above), then 32-bit fields; strings and bit sets padded to 4 bytes from
// the records area's start, floats preceded by zero words.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/word.h"
#include "io/kovbin-reader.h"
#include "runtime/collector.h"
#include "runtime/error.h"

namespace kov::kovbin {

using namespace format;

namespace {

// The word is put together byte by byte, so p may have any alignment and the host any byte order:
// 01 02 00 00 gives 0x0201, or 513. The casts come before the shifts, since a byte of 80 or more
// shifted by 24 would not fit an int.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void Reader::run_normal() {
    for (;;) {
        while (left() >= 4 && le32(p_) == 0) p_ += 4;  // padding
        // One to three bytes left over do not count as padding: p_ is still before end_, so
        // normal() is called and has to find a whole header there.
        if (p_ >= end_) return;
        normal(top_);
    }
}

// The bytes up to the next multiple of 4 from the records area's start.
void Reader::align4() {
    // The distance is measured from records_, not from the address in memory, so the result does
    // not depend on where the data was loaded. At offset 10 the remainder is 2, and p_ moves on 2
    // bytes to 12.
    uint64_t over = uint64_t(p_ - records_) % 4;
    // The step is cut to the bytes left, so data that ends right after an unpadded string stops at
    // end_ and does not step over it.
    if (over) p_ += std::min<uint64_t>(4 - over, left());
}

// The reference tail after a record's prefix: 255, the depth and the path.
void Reader::normal_path(const uint8_t* start) {
    u32(start);  // the 255, not checked
    normal_bare_path(start);
}

// A bare reference record has its depth straight after the header, while typed references put the
// 255 before it. Both end up here and leave their path in path_, which the caller must use before
// another path is read.
void Reader::normal_bare_path(const uint8_t* start) {
    uint32_t depth = u32(start);
    if (depth == 0 || depth > kMaxPathDepth) invalid(start);
    // Indexes are full words here, so a depth of 3 needs 12 bytes. The check comes before the
    // resize, which would otherwise follow a false depth.
    fits(depth, 4, start);
    path_.resize(depth);
    for (uint32_t i = 0; i < depth; i++) path_[i] = u32(start);
}

// Reads one record and appends it to target, the counterpart of compact(). Flags that the compact
// layout spreads over prefix bytes and F all sit in the header word, so header is kept to the end
// of the method and handed on to the readers that need it.
void Reader::normal(const Cell& target) {
    while (left() >= 4 && le32(p_) == 0) p_ += 4;  // padding
    // Taken after the padding is skipped, so that errors anywhere in the record point at its
    // header word. Nested records take a start of their own.
    const uint8_t* start = p_;
    Level level(depth_, [this, start] { invalid(start); });
    uint32_t header = u32(start);
    uint32_t type = header & 0xFF;
    bool reference = (header & kReferenceBit) != 0;
    // Like in compact(), the index is fixed before the first append, because ops, natives and the
    // new-line bit refer back to it.
    uint32_t at = uint32_t(cells_in(target));
    Cell c;
    switch (type) {
        case kBareReference: {
            normal_bare_path(start);
            Cell r = resolve(start);
            // The line break belongs to the place and not to the value: the flag copied from the
            // source is removed, and the new-line bit of this header may set it again at the end.
            r.header &= ~kNewLineFlag;
            append(target, r);
            break;
        }
        case TYPE_NONE: case TYPE_UNSET: append(target, *cell::make(&c, type)); break;
        // A nonzero word of whatever size counts as true and is stored as 1, so that two true
        // cells hold the same data.
        case TYPE_LOGIC: append(target, *cell::make(&c, type, u32(start) ? 1 : 0)); break;
        case TYPE_DATATYPE: cell::make(&c, type, u32(start)); append(target, check_scalar(c, start)); break;
        case TYPE_CHAR: case TYPE_INTEGER:
            cell::make(&c, type, 0, u32(start));
            append(target, check_scalar(c, start));
            break;
        case TYPE_PAIR: {
            // A separate statement fixes the order of the two reads; as arguments of one call they
            // could be evaluated either way round.
            uint32_t x = u32(start);
            append(target, *cell::make(&c, type, 0, x, u32(start)));
            break;
        }
        case TYPE_POINT2D: {
            uint32_t x = u32(start);
            append(target, *cell::make(&c, type, x, u32(start)));
            break;
        }
        case TYPE_POINT3D: {
            uint32_t x = u32(start), y = u32(start);
            append(target, *cell::make(&c, type, x, y, u32(start)));
            break;
        }
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: {
            // The high word comes first in this layout: 1.0 is stored as 0x3FF00000 and then 0.
            // The low word still goes to data2 and the high one to data3, so the cells match those
            // of the compact reader.
            uint32_t high = u32(start);
            append(target, *cell::make(&c, type, 0, u32(start), high));
            break;
        }
        case TYPE_DATE: {
            // All three words are present for every date, with or without a time, and the high
            // word precedes the low one. Declarations separated by commas are evaluated from left
            // to right, so packed is read first.
            uint32_t packed = u32(start), high = u32(start);
            cell::make(&c, type, packed, u32(start), high);
            append(target, check_scalar(c, start));
            break;
        }
        case TYPE_TYPESET: {
            uint32_t w1 = u32(start), w2 = u32(start);
            append(target, *cell::make(&c, type, w1, w2, u32(start)));
            break;
        }
        case TYPE_TUPLE: case TYPE_MONEY: {
            uint32_t w1 = u32(start), w2 = u32(start), w3 = u32(start);
            // The size of a tuple is in the header's unit field and moves to bit 19 of the cell
            // header: a size of 4 becomes 4 << 19. Money takes its sign flag from the header
            // instead.
            uint32_t flags = type == TYPE_TUPLE ? ((header >> kUnitShift) & 0xFF) << 19
                                                : ((header & kNegativeBit) ? 0x4000 : 0);
            cell::make(&c, type | flags, w1, w2, w3);
            // The record has three full words however short the tuple is, so the bytes past its
            // size can hold anything. They are cleared before the check and the append.
            if (type == TYPE_TUPLE) clear_tuple_tail(&c);
            append(target, check_scalar(c, start));
            break;
        }
        case TYPE_ISSUE: append(target, issue_of(symbol(u32(start), start))); break;
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
        case TYPE_BINARY: case TYPE_VECTOR: {
            uint32_t unit = (header >> kUnitShift) & 0xFF;
            // The head is a field of every series record here, even when it is 0, and of
            // references too. In the compact layout it is there only with F.
            uint32_t head = u32(start);
            if (reference) {
                normal_path(start);
                append_reference(target, type, head, start);
                break;
            }
            // The element word exists for vectors alone and follows the count. Reading it for text
            // would take the first four characters with it.
            uint32_t count = u32(start);
            uint32_t element = type == TYPE_VECTOR ? u32(start) : 0;
            // A unit of 0 would let a record claim a huge count that takes no bytes at all, since
            // 0 bytes would fit. References have left the case by now, so their unit is not looked
            // at.
            if (unit == 0 || unit > 8) invalid(start);
            fits(count, unit, start);
            const uint8_t* bytes = p_;
            p_ += uint64_t(count) * unit;
            // The padding is not part of count. Five one-byte characters from offset 16 end at 21,
            // and the next record begins at 24.
            align4();
            append(target, type == TYPE_VECTOR ? make_vector(head, element, unit, count, bytes, start)
                                               : make_text(type, head, unit, count, bytes, start));
            break;
        }
        case TYPE_BITSET: {
            if (reference) {
                normal_path(start);
                append_reference(target, type, 0, start);
                break;
            }
            uint32_t count = u32(start);
            fits(count, 1, start);
            const uint8_t* bytes = p_;
            p_ += count;
            // A bit set can have an odd number of bytes as well, so the position is brought back
            // to a multiple of 4 before the next header is read.
            align4();
            append(target, make_bitset((header & kComplementBit) != 0, count, bytes));
            break;
        }
        case TYPE_IMAGE: {
            uint32_t head = u32(start);
            if (reference) {
                normal_path(start);
                append_reference(target, type, head, start);
                break;
            }
            uint32_t size = u32(start);
            // Both sides share one word, width in the low half: 0x00200040 is 64 wide and 32 high.
            // Neither can exceed 65,535, so no range check is needed.
            uint32_t w = size & 0xFFFF, h = size >> 16;
            fits(uint64_t(w) * h, 4, start);
            const uint8_t* bytes = p_;
            // Pixels take 4 bytes each, so p_ keeps its alignment and no align4() is needed after
            // them.
            p_ += uint64_t(w) * h * 4;
            append(target, make_image(head, w, h, bytes, start));
            break;
        }
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
        case TYPE_HASH: {
            uint32_t head = u32(start);
            if (reference) {
                normal_path(start);
                append_reference(target, type, head, start);
                break;
            }
            uint32_t count = u32(start);
            // A record has at least its header word, so a block of 100 cells needs 400 bytes. A
            // larger claim fails here, before begin_block() is given the count.
            fits(count, 4, start);
            uint32_t block_at;
            Cell blk = begin_block(target, type, head, count, &block_at, start);
            fill_block(target, block_at, blk, count, [this](const Cell& into) { normal(into); });
            break;
        }
        case TYPE_MAP: {
            if (reference) {
                normal_path(start);
                append_reference(target, type, 0, start);
                break;
            }
            uint32_t count = u32(start);
            fits(count, 4, start);
            uint32_t map_at;
            Cell m = begin_map(target, count, &map_at);
            fill_map(target, map_at, m, count, [this](const Cell& into) { normal(into); }, start);
            break;
        }
        // The whole header is passed on, because the kind, stack, self and values flags of a
        // context are bits of it here and not a separate byte.
        case TYPE_CONTEXT: normal_context(target, header, TYPE_CONTEXT, -1, false, 0, 0, Site{}, start); break;
        case TYPE_OBJECT: {
            if (reference) {
                normal_path(start);
                append_reference(target, type, 0, start);
                break;
            }
            normal_object(target, header, Site{}, start);
            break;
        }
        case TYPE_FUNCTION: {
            if (reference) {
                normal_path(start);
                append_reference(target, type, 0, start);
                break;
            }
            normal_function(target, Site{}, start);
            break;
        }
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
            normal_word(target, header, start);
            break;
        case TYPE_NATIVE: case TYPE_ACTION: {
            uint32_t position = u32(start);
            if (!native_position(type, position)) invalid(start);
            // Passing &Reader::normal keeps nested records in this layout, and start lets errors
            // found there point at this record's header.
            read_native(target, at, type, position, &Reader::normal, start);
            break;
        }
        case TYPE_OP: {
            uint32_t source = (header >> kOpSourceShift) & 0xFF;
            if (p_ >= end_) invalid(start);
            // The value behind the op is a full record of its own; it lands at index at, where
            // finish_op() combines it with the source byte from this header.
            normal(target);
            finish_op(target, at, source, start);
            break;
        }
        case TYPE_ERROR: {
            uint32_t code = u32(start);
            if (p_ >= end_) invalid(start);
            Cell files;
            gc::Roots roots;
            // Reading the fields of the error can allocate, so files is known to the collector
            // until the end of this case.
            roots.add(cell::make(&files, TYPE_NONE));
            uint32_t error_at;
            Cell fields = begin_error(target, code, start, &error_at, &files);
            fill_error(target, error_at, fields, files, [this](const Cell& into) { normal(into); }, start);
            break;
        }
        default:
            if (never_written(type)) no_codec_type(type);
            invalid(start);
    }
    // Done last, when the cell at index at exists and holds its final value.
    if (header & kNewLineBit) set_new_line(target, at);
}

// codec data: symbol, index, and the owner unless global (bit 25) or a
// reference (bit 19). Boot data: symbol, literal number (-1 global), index;
// bit 25 makes it a set record.
void Reader::normal_word(const Cell& target, uint32_t header, const uint8_t* start) {
    uint32_t type = header & 0xFF;
    uint32_t symbol_index = u32(start);
    uint32_t sym = symbol(symbol_index, start);
    if (boot_) {
        int32_t literal = int32_t(u32(start));
        // The index is read before the literal is looked at, because a global word has the field
        // too. Skipping it would leave p_ one word short.
        int32_t index = int32_t(u32(start));
        uint32_t at = uint32_t(cells_in(target));
        if (literal == -1) global_word(target, type, symbol_index);
        else if (literal < 0) invalid(start);
        else boot_word(target, type, sym, uint32_t(literal), index, start);
        // The same header bit has two meanings: in boot data the word is followed by a value to
        // set, in codec data the word is global.
        if (header & kGlobalBit) {
            if (p_ >= end_) invalid(start);
            // The value becomes the cell after the word in target, and set_word() finds the word
            // through the index taken before either was appended.
            normal(target);
            set_word(target, at, start);
        }
        return;
    }
    // Global words carry an index as well, so it is read for all words and simply dropped for the
    // global ones.
    uint32_t index = u32(start);
    Cell w;
    // The reference bit is tested before the global bit, so a header with both is read as a
    // reference, with a path after the index.
    if (header & kReferenceBit) {
        normal_path(start);
        Cell owner = resolve(start);
        if (!owner_type(owner)) invalid(start);
        uint32_t at = append(target, *cell::make(&w, type, 0, sym, index));
        bind_to(target, at, context_of(owner), start);
        return;
    }
    if (header & kGlobalBit) {
        global_word(target, type, symbol_index);
        return;
    }
    uint32_t at = append(target, *cell::make(&w, type, 0, sym, index));
    // The owner written inline: an object or a function record, not
    // appended, whose context the word is bound to.
    const uint8_t* owner_start = p_;
    Level level(depth_, [this, owner_start] { invalid(owner_start); });
    uint32_t owner = u32(owner_start);
    // The word is already in target, and site says where. The owner's reader sees the word flag in
    // it, binds the word and appends no cell of its own.
    Site site{&target, at, true};
    // The whole header is compared, not just the type byte, so an inline owner with a further
    // flag, such as a new-line bit, is refused. Zero words are not skipped before it either.
    if (owner == TYPE_OBJECT || owner == (TYPE_OBJECT | kHandlersBit)) normal_object(target, owner, site, owner_start);
    else if (owner == TYPE_FUNCTION) normal_function(target, site, owner_start);
    else invalid(owner_start);
}

// An object record after its header: class id, handler words, its context.
void Reader::normal_object(const Cell& target, uint32_t header, Site site, const uint8_t* start) {
    // The fields have a fixed order: class id, the two handler words if the handler bit is set,
    // then the context header. That makes four words with handlers and two without.
    int32_t class_id = int32_t(u32(start));
    bool handlers = (header & kHandlersBit) != 0;
    uint32_t on_change = handlers ? u32(start) : 0;
    uint32_t on_deep = handlers ? u32(start) : 0;
    uint32_t context_header = u32(start);
    if ((context_header & 0xFF) != TYPE_CONTEXT) invalid(start);
    normal_context(target, context_header, TYPE_OBJECT, class_id, handlers, on_change, on_deep, site, start);
}

// A context record: made for its owner (a bare context record makes an
// object), appended or bound to the word of the site, then its words and
// values.
void Reader::normal_context(const Cell& target, uint32_t header, uint32_t owner, int32_t class_id, bool handlers,
                            uint32_t on_change, uint32_t on_deep, Site site, const uint8_t* start) {
    uint32_t kind = (header >> kKindShift) & 3;
    bool values = (header & kValuesBit) != 0;
    uint32_t n = u32(start);
    // Each of the n words takes four bytes for its symbol, so n is limited by the bytes left
    // before the context is made.
    fits(n, 4, start);
    Node ctx = make_context(owner, kind, (header & kStackBit) != 0, (header & kSelfBit) != 0, values, n, start);
    Cell obj = make_object(ctx, owner == TYPE_CONTEXT ? -1 : class_id, handlers, on_change, on_deep, n, start);
    // The context gets its place, in the word or as an appended object, before its contents are
    // read. Later steps reach it through site, which is filled in for both cases.
    if (site.word) bind_inline(site, ctx);
    else site = Site{&target, append(target, obj), false};
    fill_context(ctx, n, values, site, [this, start] { return u32(start); }, [this](const Cell& into) { normal(into); });
}

// A function record after its header: counts, context, spec and body.
void Reader::normal_function(const Cell& target, Site site, const uint8_t* start) {
    // Two declarations in one statement still run from left to right, so the spec count is the
    // first word and the body count the second.
    uint32_t spec_count = u32(start), body_count = u32(start);
    fits(spec_count, 4, start);
    fits(body_count, 4, start);
    uint32_t header = u32(start);
    if ((header & 0xFF) != TYPE_CONTEXT) invalid(start);
    uint32_t n = u32(start);
    fits(n, 4, start);
    // These flags come from the context's header, the second one in a function record. The
    // function's own header supplies none of them, which is why it is not a parameter.
    Node ctx = make_context(TYPE_FUNCTION, (header >> kKindShift) & 3, (header & kStackBit) != 0,
                            (header & kSelfBit) != 0, (header & kValuesBit) != 0, n, start);
    Cell fn = make_function(ctx, spec_count, body_count);
    if (site.word) bind_inline(site, ctx);
    else site = Site{&target, append(target, fn), false};
    // fill_function() calls back with body false or true to say which block it wants. The lambda
    // holds a copy of site, so it must be created after site is final.
    fill_function(ctx, n, site, [this, start] { return u32(start); },
                  [this, ctx, site](bool body) { normal_spec_or_body(ctx, site, body); });
}

// A function's spec or body: a block record whose cells go into the
// function's own block, or a reference whose block takes its place.
void Reader::normal_spec_or_body(Node ctx, Site site, bool body) {
    const uint8_t* start = p_;
    Level level(depth_, [this, start] { invalid(start); });
    uint32_t header = u32(start);
    if ((header & 0xFF) != TYPE_BLOCK) invalid(start);
    u32(start);  // the head: a function's blocks start at 0
    Cell fn = *context::self_cell(ctx);
    if (header & kReferenceBit) {
        // The unused head is read in both forms, so the 255 of the path is next at this point.
        // replace_function_block() then gets the node of the found block.
        normal_path(start);
        Cell r = resolve(start);
        if (cell::type(&r) != TYPE_BLOCK) invalid(start);
        replace_function_block(ctx, site, body, r.data2);
        return;
    }
    uint32_t count = u32(start);
    fits(count, 4, start);
    // The cells go straight into the block that make_function() prepared: the spec through the
    // function cell's data2, the body through its payload cell. No block cell is appended
    // anywhere.
    Cell into = block_of_node(body ? function::payload(&fn, function::PAYLOAD_BODY)->data2 : fn.data2);
    for (uint32_t i = 0; i < count; i++) normal(into);
}

}  // namespace kov::kovbin
