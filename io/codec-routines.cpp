// The native halves of the codec objects in `system/codecs`: the image
// codecs' encode and decode (one entry per format, so a routine value
// names its format by its slot alone), the Kovbin codec's `encode*` and
// `decode`, and the JSON decoder's `unescape`. Everything else about the
// codecs is library code.
#include "io/codec-routines.h"

#include <vector>

#include "datatypes/block.h"
#include "datatypes/image.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "evaluator/native-table.h"
#include "evaluator/native-text.h"
#include "evaluator/routines.h"
#include "io/file-services.h"
#include "io/http-client.h"
#include "io/kovbin.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kov::codec_routines {

namespace {

using stack::arg;

template <int Format>
Status image_encode(bool, const int32_t*) {
    Cell* out = image::encode(arg(0), nullptr, Format);
    stack::set_result(out);
    return STATUS_OK;
}

// Bytes of no known image format are as undecodable as broken ones.
template <int Format>
Status image_decode(bool, const int32_t*) {
    Cell* out = image::decode(arg(0));
    if (cell::type(out) != TYPE_IMAGE) error::fire(err::access::bad_media);
    stack::set_result(out);
    return STATUS_OK;
}

Status kovbin_encode(bool, const int32_t*) {
    bool compact = logic::truthy(arg(1));
    Cell* out = stack::push_slot();
    if (compact) kovbin::encode_compact(arg(0), out);
    else kovbin::encode(arg(0), out);
    stack::set_result(out);
    return STATUS_OK;
}

// A file or URL is read as bytes first; the bytes from the binary's
// position are copied out, so nothing the decoder allocates can move them.
// One value comes back alone, several (or none) as the block.
Status kovbin_decode(bool, const int32_t*) {
    Cell* payload = arg(0);
    Cell* bytes = payload;
    switch (cell::type(payload)) {
    case TYPE_FILE:
        bytes = fileio::read(payload, nullptr, nullptr, true, false);
        break;
    case TYPE_URL: {
        http::Options options;
        options.binary = true;
        bytes = http::request(0, nullptr, payload, nullptr, nullptr, options);
        if (!bytes) error::fire(err::access::cannot_open, payload);
        break;
    }
    case TYPE_BINARY:
        break;
    default:
        error::fire(err::script::invalid_data, payload);
    }
    if (cell::type(bytes) != TYPE_BINARY) error::fire(err::script::invalid_data, payload);
    SeriesBuffer* b = memory::buffer_of(bytes->data2);
    uint32_t used = b->used();
    uint32_t from = bytes->data1 < used ? bytes->data1 : used;
    if (used - from <= 10) error::fire(err::script::invalid_data, payload);
    const uint8_t* start = reinterpret_cast<const uint8_t*>(b->data()) + from;
    std::vector<uint8_t> copy(start, start + (used - from));
    Cell* target = stack::push_slot();
    block::make_at(target, 4);
    kovbin::decode(copy.data(), copy.size(), target, payload);
    if (block::cell_count(target) == 1) {
        Cell only = *block::head_cell(target);
        stack::set_result(&only);
    } else {
        stack::set_result(target);
    }
    return STATUS_OK;
}

// In place from the head: the write index never passes the read index, so
// each character is read before anything is written over it. Indexes are
// counted from the buffer's start, which a widening keeps; the buffer is
// read again after every write because a widening replaces it.
Status json_unescape(bool, const int32_t*) {
    Cell* s = arg(0);
    uint32_t head = s->data1;
    uint32_t end = string::count_from_start(s);
    if (head > end) head = end;
    // Nothing moves before the first backslash; most strings have none.
    uint32_t r = head;
    while (r < end && string::code_point_at(s, r) != '\\') r++;
    if (r == end) {
        stack::set_result(s);
        return STATUS_OK;
    }
    uint32_t w = r;
    auto bad = [&]() { error::fire(err::script::invalid_data, s); };
    auto read_unit = [&](uint32_t at) -> int32_t {
        // four hex digits from `at`; -1 when any is missing or not hex
        if (end - at < 4) return -1;
        int32_t v = 0;
        for (uint32_t i = 0; i < 4; i++) {
            int d = native_text::hex_value(string::code_point_at(s, at + i));
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    while (r < end) {
        uint32_t cp = string::code_point_at(s, r++);
        if (cp == '\\') {
            if (r >= end) bad();
            uint32_t e = string::code_point_at(s, r++);
            switch (e) {
            case '"': case '\\': case '/': cp = e; break;
            case 'b': cp = 8; break;
            case 'f': cp = 12; break;
            case 'n': cp = 10; break;
            case 'r': cp = 13; break;
            case 't': cp = 9; break;
            case 'u': {
                int32_t u = read_unit(r);
                if (u < 0) bad();
                r += 4;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (end - r < 6 || string::code_point_at(s, r) != '\\' || string::code_point_at(s, r + 1) != 'u') bad();
                    int32_t low = read_unit(r + 2);
                    if (low < 0xDC00 || low > 0xDFFF) bad();
                    r += 6;
                    cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    // A low half with no high half before it names no
                    // character, and would not write back as UTF-8.
                    bad();
                } else {
                    cp = uint32_t(u);
                }
                break;
            }
            default: bad();
            }
        }
        string::write_code_point_at(string::buffer(s), w++, cp);
    }
    string::truncate_buffer(string::buffer(s), w);
    stack::set_result(s);
    return STATUS_OK;
}

}  // namespace

void install() {
    using namespace routines;
    set(SLOT_IMAGE_ENCODE + 0, image_encode<0>, {TYPE_IMAGE, 0}, -1);
    set(SLOT_IMAGE_ENCODE + 1, image_encode<1>, {TYPE_IMAGE, 0}, -1);
    set(SLOT_IMAGE_ENCODE + 2, image_encode<2>, {TYPE_IMAGE, 0}, -1);
    set(SLOT_IMAGE_ENCODE + 3, image_encode<3>, {TYPE_IMAGE, 0}, -1);
    set(SLOT_IMAGE_ENCODE + 4, image_encode<4>, {TYPE_IMAGE, 0}, -1);
    set(SLOT_IMAGE_DECODE + 0, image_decode<0>, {0}, -1);
    set(SLOT_IMAGE_DECODE + 1, image_decode<1>, {0}, -1);
    set(SLOT_IMAGE_DECODE + 2, image_decode<2>, {0}, -1);
    set(SLOT_IMAGE_DECODE + 3, image_decode<3>, {0}, -1);
    set(SLOT_IMAGE_DECODE + 4, image_decode<4>, {0}, -1);
    set(SLOT_KOVBIN_ENCODE, kovbin_encode, {0, TYPE_LOGIC}, -1);
    set(SLOT_KOVBIN_DECODE, kovbin_decode, {0}, -1);
    set(SLOT_JSON_UNESCAPE, json_unescape, {TYPE_STRING}, -1);
}

}  // namespace kov::codec_routines
