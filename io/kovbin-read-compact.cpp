// The records of the compact layout: prefix bytes (C0 new line, C1 typed
// reference, C4 set record), then a lead byte: a small integer, true,
// false, a full reference, or a type byte (id in bits 0-5, the type's flag
// F in bit 6) followed by varints and raw bytes.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/word.h"
#include "io/kovbin-reader.h"
#include "runtime/collector.h"
#include "runtime/error.h"

namespace kov::kovbin {

using namespace format;

// One record. The kinds that make up most of a library's code, a global
// word (a type byte without F) and a small integer, with no prefix byte or
// the new-line one, are read here, inline in the loops that fill blocks,
// as compact() reads them; every other record goes to compact().
inline void Reader::compact_item(const Cell& target) {
    // With one byte left no word or prefixed record can be complete, so that case goes to
    // compact(), which makes its own end checks. Two bytes are also what makes *q readable after a
    // new-line prefix.
    if (end_ - p_ >= 2) [[likely]] {
        uint32_t line = 0;
        const uint8_t* q = p_;
        if (*q == kNewLine) {
            line = kNewLineFlag;
            q++;
        }
        // Nothing is consumed before the kind is known: p_ stays on the prefix byte, so compact()
        // below can read the same record from its beginning.
        uint8_t lead = *q;
        if (any_word(lead)) {
            // This is the same depth step as in compact(), taken while p_ is still at the record's
            // first byte, so both ways of reading a record count nesting alike and report the same
            // place.
            Level level(depth_, [this] { invalid(p_); });
            p_ = q + 1;
            const uint8_t* start = p_;
            uint32_t symbol_index = varint(start);
            symbol(symbol_index, p_);
            // The line flag goes in while the cell is made, where compact() needs a set_new_line()
            // call after the append. A word without F is global in boot data and in codec data, so
            // this path need not look at boot_.
            global_word(target, lead, symbol_index, line);
            return;
        }
        // The value is the distance from kSmallInteger: that byte itself is 0 and the one after it
        // is 1. The range stops before C0, so a second new-line prefix falls through to compact().
        // Negative numbers need the full integer record.
        if (lead >= kSmallInteger && lead < kNewLine) {
            Level level(depth_, [this] { invalid(p_); });
            p_ = q + 1;
            Cell c;
            append(target, *cell::make(&c, TYPE_INTEGER | line, 0, lead - kSmallInteger));
            return;
        }
    }
    compact(target);
}

// Each pass takes one record into top_, and compact() consumes at least a lead byte or reports an
// error, so the loop ends when p_ reaches end_. An empty records area appends nothing.
void Reader::run_compact() {
    flagging_ = boot_;
    while (p_ < end_) compact(top_);
}

// A path: varint depth (1 to 65,536, no more than the bytes left), then
// that many varint indexes.
void Reader::compact_path() {
    // The pointer given to varint() is the place to report if reading fails; the read itself
    // happens at p_ and moves it. The other field readers work the same way.
    const uint8_t* start = p_;
    uint32_t depth = varint(start);
    if (depth == 0 || depth > kMaxPathDepth) invalid(p_);
    // An index takes at least one byte, so a depth of 1,000 with 10 bytes left is refused here,
    // before path_ is resized for it.
    fits(depth, 1, p_);
    // path_ is one buffer shared by the whole reader, and the next path overwrites it. A caller
    // has to resolve the path before it reads another record.
    path_.resize(depth);
    for (uint32_t i = 0; i < depth; i++) path_[i] = varint(start);
}

// The datatype id of a type byte: bits 0-5, or a varint after it for 63.
uint32_t Reader::compact_type(uint8_t lead) {
    uint32_t type = lead & 0x3F;
    // A lead byte of 7F therefore has F set and its id in the varint that follows. Callers must
    // compare the returned id, not the bits of the lead byte, while F is still taken from the lead
    // byte.
    if (type == kIdEscape) type = varint(p_);
    if (type == 0) invalid(p_);
    return type;
}

// Reads the prefixes, then the lead byte, then the fields of its type, and appends the result to
// target. Containers call back into this method for their contents, so depth is counted first.
// Fields are read strictly in file order, since no record carries its length in bytes.
void Reader::compact(const Cell& target) {
    Level level(depth_, [this] { invalid(p_); });
    if (p_ >= end_) invalid(p_);
    bool new_line = false, reference = false, set = false;
    // Prefixes are collected in whatever order they come, and a repeated one changes nothing: C0
    // C1 and C1 C0 mean the same. C4 is accepted in boot data and refused elsewhere.
    for (;;) {
        uint8_t b = *p_;
        if (b == kNewLine) new_line = true;
        else if (b == kTypedReference) reference = true;
        else if (b == kSetRecord && boot_) set = true;
        else if (b == kSetRecord) invalid(p_ + 1);
        else break;
        // A prefix must be followed by another byte. This check is what lets the next pass, and
        // the lead byte read after the loop, use *p_ without testing the end again.
        if (++p_ >= end_) invalid(p_);
    }
    const uint8_t* start = p_;
    // The index that the record's first cell will get, so it must be taken before anything is
    // appended. The new-line flag, natives and ops use it to find the cell again after nested
    // records have been read.
    uint32_t at = uint32_t(cells_in(target));
    uint8_t lead = *p_++;
    Cell c;
    if (lead >= 0x80) {
        // C1 and C4 qualify a type byte. A lead byte with bit 7 set has no type, so either prefix
        // before it is an error.
        if (reference || set) invalid(p_);
        if (lead < kNewLine) {
            append(target, *cell::make(&c, TYPE_INTEGER, 0, lead - kSmallInteger));
        } else if (lead == kTrue || lead == kFalse) {
            append(target, *cell::make(&c, TYPE_LOGIC, lead == kTrue ? 1 : 0));
        } else if (lead == kFullReference) {
            compact_path();
            Cell r = resolve(start);
            // The resolved cell may carry the line flag of the place it came from. It is dropped,
            // so that the line break here depends on this record's own C0 prefix alone.
            r.header &= ~kNewLineFlag;
            append(target, r);
            if (flagged(target)) flag_value(r);
        } else {
            invalid(p_);
        }
        // These short forms return before the end of the method, so they have to apply the
        // new-line prefix themselves.
        if (new_line) set_new_line(target, at);
        return;
    }
    // The meaning of F changes with the type: a whole number for floats, two more words for dates,
    // an explicit size for tuples, header flag 0x4000 for money, a head for series and blocks,
    // handler words for objects. A new type has to settle its own use of the bit.
    bool f = (lead & kFlagF) != 0;
    uint32_t type = compact_type(lead);
    if (set && !any_word(type) && type != TYPE_ISSUE) invalid(p_);
    switch (type) {
        case TYPE_NONE: case TYPE_UNSET: append(target, *cell::make(&c, type)); break;
        // Zigzag keeps the sign in bit 0, so small negative numbers stay short: 3 stands for -2
        // and 4 for 2.
        case TYPE_INTEGER: append(target, *cell::make(&c, type, 0, uint32_t(unzigzag(varint(start))))); break;
        case TYPE_CHAR:
            cell::make(&c, type, 0, varint(start));
            append(target, check_scalar(c, p_));
            break;
        case TYPE_DATATYPE:
            cell::make(&c, type, varint(start));
            append(target, check_scalar(c, p_));
            break;
        case TYPE_PAIR: {
            // x is read in a statement of its own because C++ does not fix the order in which call
            // arguments are evaluated. Two reads inside one call could swap x and y. The other
            // cases with several fields keep to one read per call for the same reason.
            int32_t x = unzigzag(varint(start));
            append(target, *cell::make(&c, type, 0, uint32_t(x), uint32_t(unzigzag(varint(start)))));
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
            cell::make(&c, type);
            if (f) {
                // With F the number is whole and stored as a zigzag varint; a percent counts
                // hundredths. A varint of 100 decodes to 50, which is 50.0 as a float and 0.5 as a
                // percent.
                double d = double(unzigzag(varint(start)));
                cell::put_double(&c, type == TYPE_PERCENT ? d / 100 : d);
            } else {
                // Without F the eight bytes of the double follow with the low word first, the
                // opposite of the normal layout. They are copied as bits, so no value is rounded.
                uint32_t low = u32(start);
                c.data2 = low;
                c.data3 = u32(start);
            }
            append(target, c);
            break;
        }
        case TYPE_DATE: {
            uint32_t packed = u32(start);
            // Bit 16 of the packed word and F both say whether two more words follow, and they
            // must agree. A packed word with 0x10000 set but no F is refused, since otherwise
            // those words would be taken for the next record.
            if (f != ((packed & 0x10000) != 0)) invalid(p_);
            cell::make(&c, type, packed);
            if (f) {
                c.data2 = u32(start);
                c.data3 = u32(start);
            }
            append(target, check_scalar(c, p_));
            break;
        }
        case TYPE_TYPESET: {
            uint8_t n = u8(start);
            // The three data fields of a cell hold 12 bytes, so a larger n would make the copy run
            // past them. A shorter set is allowed: n of 4 fills data1 and leaves data2 and data3
            // as cell::make() set them.
            if (n > 12) invalid(p_);
            fits(n, 1, p_);
            cell::make(&c, type);
            std::memcpy(&c.data1, p_, n);
            p_ += n;
            append(target, c);
            break;
        }
        case TYPE_TUPLE: {
            // Three parts is the short form with no size byte; other sizes need F and one byte for
            // the size. Like a typeset, a tuple has room for 12 bytes at most, and it may not be
            // empty.
            uint32_t size = f ? u8(start) : 3;
            if (size < 1 || size > 12) invalid(p_);
            fits(size, 1, p_);
            // The size lives in the cell's header from bit 19 up, so a tuple of three gets 3 <<
            // 19, or 0x180000.
            cell::make(&c, type | size << 19);
            std::memcpy(&c.data1, p_, size);
            p_ += size;
            append(target, check_scalar(c, p_));
            break;
        }
        case TYPE_MONEY: {
            fits(12, 1, p_);
            cell::make(&c, type | (f ? 0x4000 : 0));
            std::memcpy(&c.data1, p_, 12);
            p_ += 12;
            append(target, check_scalar(c, p_));
            break;
        }
        case TYPE_ISSUE: append(target, issue_of(symbol(varint(start), p_))); break;
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
        case TYPE_BINARY: case TYPE_VECTOR: {
            // The head comes before the path in a reference too, so it is read before the two
            // forms part. That lets a reference to a series have a head of its own.
            uint32_t head = f ? varint(start) : 0;
            if (reference) {
                compact_path();
                append_reference(target, type, head, p_);
                break;
            }
            uint32_t unit = 1, count, element = 0;
            if (type == TYPE_BINARY) {
                count = varint(start);
            } else if (type == TYPE_VECTOR) {
                uint8_t code = u8(start);
                // The low two bits are the power of two of the element width and the rest is the
                // element code. A byte of 46 gives 1 << 2, so 4 bytes an element, and element code
                // 11.
                unit = 1u << (code & 3);
                element = code >> 2;
                count = varint(start);
            } else {
                uint32_t v = varint(start);
                // Width and length share one varint: 21 has low bits 1 and 5 above them, so 5
                // characters of 2 bytes, 10 bytes in all. Low bits of 3 would mean 8 bytes a
                // character, a width that vectors may use but text may not.
                if ((v & 3) == 3) invalid(p_);
                unit = 1u << (v & 3);
                count = v >> 2;
            }
            // The length is checked before p_ moves, so bytes up to the new p_ lie inside the
            // data.
            fits(count, unit, p_);
            const uint8_t* bytes = p_;
            // count may use all 32 bits and unit may be 8, so the product needs 64 bits; a wrapped
            // one would leave p_ in the middle of this record.
            p_ += uint64_t(count) * unit;
            append_series(target, type == TYPE_VECTOR ? make_vector(head, element, unit, count, bytes, p_)
                                                      : make_text(type, head, unit, count, bytes, p_));
            break;
        }
        case TYPE_BITSET: {
            if (reference) {
                compact_path();
                append_reference(target, type, 0, p_);
                break;
            }
            uint32_t count = varint(start);
            fits(count, 1, p_);
            const uint8_t* bytes = p_;
            p_ += count;
            append_series(target, make_bitset(f, count, bytes));
            break;
        }
        case TYPE_IMAGE: {
            uint32_t head = f ? varint(start) : 0;
            if (reference) {
                compact_path();
                append_reference(target, type, head, p_);
                break;
            }
            uint32_t w = varint(start);
            uint32_t h = varint(start);
            // Each side is limited to 16 bits, but 65,535 by 65,535 pixels of 4 bytes is still far
            // over 32 bits, hence the 64-bit products below.
            if (w > 0xFFFF || h > 0xFFFF) invalid(p_);
            fits(uint64_t(w) * h, 4, p_);
            const uint8_t* bytes = p_;
            p_ += uint64_t(w) * h * 4;
            append_series(target, make_image(head, w, h, bytes, p_));
            break;
        }
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
        case TYPE_HASH: {
            uint32_t head = f ? varint(start) : 0;
            if (reference) {
                compact_path();
                append_reference(target, type, head, p_);
                break;
            }
            uint32_t count = varint(start);
            // Even the shortest record takes one byte, so a count above the bytes left cannot be
            // honest. It is refused before begin_block() is given the count.
            fits(count, 1, p_);
            uint32_t block_at;
            Cell blk = begin_block(target, type, head, count, &block_at, p_);
            // fill_block() serves both layouts and knows neither; the callback tells it how to
            // read one cell. Here it is compact_item(), so that the common words and small
            // integers skip the big switch.
            fill_block(target, block_at, blk, count, [this](const Cell& into) { compact_item(into); });
            break;
        }
        case TYPE_MAP: {
            if (reference) {
                compact_path();
                append_reference(target, type, 0, p_);
                break;
            }
            uint32_t count = varint(start);
            fits(count, 1, p_);
            uint32_t map_at;
            Cell m = begin_map(target, count, &map_at);
            fill_map(target, map_at, m, count, [this](const Cell& into) { compact(into); }, p_);
            break;
        }
        // No word is waiting for this context, so the empty Site makes compact_context() append
        // the object it makes.
        case TYPE_CONTEXT: compact_context(target, TYPE_CONTEXT, -1, false, 0, 0, Site{}); break;
        case TYPE_OBJECT:
            if (reference) {
                compact_path();
                append_reference(target, type, 0, p_);
                break;
            }
            compact_object(target, f, Site{});
            break;
        case TYPE_FUNCTION:
            if (reference) {
                compact_path();
                append_reference(target, type, 0, p_);
                break;
            }
            compact_function(target, Site{});
            break;
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
            compact_word(target, type, f, reference, set);
            break;
        case TYPE_NATIVE: case TYPE_ACTION: {
            uint32_t position = varint(start);
            if (!native_position(type, position)) invalid(p_);
            // The member pointer tells read_native() which layout the nested records are in; it is
            // also given at, the index where this value belongs.
            read_native(target, at, type, position, &Reader::compact, nullptr);
            break;
        }
        case TYPE_OP:
            if (p_ >= end_) invalid(p_);
            // An op has no fields of its own. The record after it is read into the same target, so
            // its cell lands at index at, and finish_op() then works on that cell.
            compact(target);
            finish_op(target, at, 0, p_);
            break;
        case TYPE_ERROR: {
            uint32_t code = varint(start);
            Cell files;
            gc::Roots roots;
            // files is a local cell that must outlive the reading of nested records, so it is
            // registered with the collector for that time. It is made a none value first, so that
            // the collector never meets an uninitialized cell.
            roots.add(cell::make(&files, TYPE_NONE));
            uint32_t error_at;
            Cell fields = begin_error(target, code, p_, &error_at, &files);
            fill_error(target, error_at, fields, files, [this](const Cell& into) { compact(into); }, p_);
            break;
        }
        default:
            if (never_written(type)) no_codec_type(type);
            invalid(p_);
    }
    // The flag can be set only now that the cell exists. Nested contents went into targets of
    // their own, so at still names this record's cell.
    if (new_line) set_new_line(target, at);
}

// Codec data: without F a global word; with F its index, then a reference
// (C1) to its owner or the owner's record inline. Boot data: with F a
// literal number and an index; a set prefix makes it a set record.
void Reader::compact_word(const Cell& target, uint32_t type, bool f, bool reference, bool set) {
    const uint8_t* start = p_;
    uint32_t symbol_index = varint(start);
    uint32_t sym = symbol(symbol_index, p_);
    uint32_t at = uint32_t(cells_in(target));
    if (boot_) {
        if (f) {
            // The literal number is unsigned here, because a global word is told by the missing F.
            // The normal layout uses a literal of -1 for that instead.
            uint32_t literal = varint(start);
            int32_t index = unzigzag(varint(start));
            boot_word(target, type, sym, literal, index, p_);
        } else {
            global_word(target, type, symbol_index);
        }
        if (set) {
            // The SettingValue object lives exactly as long as the value is being read and set.
            SettingValue setting(*this);
            // The value is the next record and is appended to the same target after the word.
            // set_word() is given the word's index and runs last, when both are there.
            compact(target);
            set_word(target, at, p_);
        }
        return;
    }
    if (!f) {
        global_word(target, type, symbol_index);
        return;
    }
    int32_t index = unzigzag(varint(start));
    Cell w;
    // data1 is 0 until the word is bound; data2 holds the symbol and data3 the index in the
    // context.
    cell::make(&w, type, 0, sym, uint32_t(index));
    if (reference) {
        compact_path();
        // The owner is resolved and checked before the word is appended, so the path is followed
        // in a target that does not yet hold this word.
        Cell owner = resolve(p_);
        if (!owner_type(owner)) invalid(p_);
        append(target, w);
        bind_to(target, at, context_of(owner), p_);
        return;
    }
    // The word goes in first, because the owner's reader binds it through site, which names it by
    // target and index. The owner itself is not appended, so the record adds one cell to target.
    append(target, w);
    // The owner is a nested record that does not pass through compact(), so its depth is counted
    // here.
    Level level(depth_, [this] { invalid(p_); });
    uint8_t lead = u8(p_);
    uint32_t owner = lead & 0x3F;
    Site site{&target, at, true};
    if (owner == TYPE_OBJECT) compact_object(target, (lead & kFlagF) != 0, site);
    else if (owner == TYPE_FUNCTION) compact_function(target, site);
    else invalid(p_);
}

// An object record after its type byte: class id, handler words, context.
void Reader::compact_object(const Cell& target, bool handlers, Site site) {
    const uint8_t* start = p_;
    int32_t class_id = unzigzag(varint(start));
    // Without handlers no bytes are present for the two words and both are 0. Reading them
    // regardless would take the context's type byte as a number.
    uint32_t on_change = handlers ? uint32_t(unzigzag(varint(start))) : 0;
    uint32_t on_deep = handlers ? uint32_t(unzigzag(varint(start))) : 0;
    if ((u8(p_) & 0x3F) != TYPE_CONTEXT) invalid(p_);
    compact_context(target, TYPE_OBJECT, class_id, handlers, on_change, on_deep, site);
}

// A context record after its type byte: flags, words, values. A bare one
// makes an object of class -1.
void Reader::compact_context(const Cell& target, uint32_t owner, int32_t class_id, bool handlers,
                             uint32_t on_change, uint32_t on_deep, Site site) {
    const uint8_t* start = p_;
    uint8_t flags = u8(start);
    uint32_t n = varint(start);
    // A word costs at least one byte for its symbol varint, which bounds n before make_context()
    // uses it.
    fits(n, 1, p_);
    bool values = (flags & kContextValues) != 0;
    Node ctx = make_context(owner, flags & 3, (flags & kContextStack) != 0, (flags & kContextSelf) != 0, values, n, p_);
    Cell obj = make_object(ctx, owner == TYPE_CONTEXT ? -1 : class_id, handlers, on_change, on_deep, n, p_);
    // The context is bound to the waiting word, or its object appended, before any word or value
    // is read. Contents read below thus find the context already attached to target.
    if (site.word) bind_inline(site, ctx);
    else site = Site{&target, append(target, obj), false};
    fill_context(ctx, n, values, site, [this, start] { return varint(start); },
                 [this](const Cell& into) { compact(into); });
}

// A function record after its type byte: counts, context part, spec, body.
void Reader::compact_function(const Cell& target, Site site) {
    const uint8_t* start = p_;
    // These two counts go to make_function() before either block is read. How many cells are then
    // read depends on the count in each block record.
    uint32_t spec_count = varint(start);
    fits(spec_count, 1, p_);
    uint32_t body_count = varint(start);
    fits(body_count, 1, p_);
    if ((u8(p_) & 0x3F) != TYPE_CONTEXT) invalid(p_);
    uint8_t flags = u8(p_);
    uint32_t n = varint(start);
    fits(n, 1, p_);
    Node ctx = make_context(TYPE_FUNCTION, flags & 3, (flags & kContextStack) != 0, (flags & kContextSelf) != 0,
                            (flags & kContextValues) != 0, n, p_);
    Cell fn = make_function(ctx, spec_count, body_count);
    if (site.word) bind_inline(site, ctx);
    else site = Site{&target, append(target, fn), false};
    // The inner lambda copies site, so it has to be made after the branch above has stored the
    // place of an appended function there.
    fill_function(ctx, n, site, [this, start] { return varint(start); },
                  [this, ctx, site](bool body) { compact_spec_or_body(ctx, site, body); });
}

// A function's spec or body: a block record (new-line ignored, head
// ignored) whose cells go into the function's own block, or a typed
// reference to a block that takes its place.
void Reader::compact_spec_or_body(Node ctx, Site site, bool body) {
    Level level(depth_, [this] { invalid(p_); });
    bool reference = false;
    for (;;) {
        uint8_t b = u8(p_);
        if (b == kNewLine) continue;
        if (b == kTypedReference) {
            reference = true;
            continue;
        }
        if ((b & 0x3F) != TYPE_BLOCK) invalid(p_);
        if (b & kFlagF) varint(p_);  // the head: a function's blocks start at 0
        break;
    }
    if (reference) {
        compact_path();
        Cell r = resolve(p_);
        // Just a plain block may stand in for a spec or body; a paren or a path is refused,
        // although both are read like blocks elsewhere.
        if (cell::type(&r) != TYPE_BLOCK) invalid(p_);
        replace_function_block(ctx, site, body, r.data2);
        return;
    }
    uint32_t count = varint(p_);
    fits(count, 1, p_);
    // The function cell is fetched from its context, so this works the same for an appended
    // function and for one that only owns a word. Its data2 leads to the spec block, and a payload
    // cell leads to the body.
    Cell fn = *context::self_cell(ctx);
    Cell into = block_of_node(body ? function::payload(&fn, function::PAYLOAD_BODY)->data2 : fn.data2);
    for (uint32_t i = 0; i < count; i++) compact_item(into);
}

}  // namespace kov::kovbin
