// image!: the pixel series over an image record. Every write goes through
// the backend's lock with the modified flag, so the next user of the
// platform image gets one rebuilt from the bitmap.
#include "datatypes/image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/datatype.h"
#include "datatypes/field-word.h"
#include "datatypes/image-backend.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "datatypes/types.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace kov::image {

using ownership::Change;
namespace backend = image_backend;

namespace {

// An image! cell keeps its record's node in data2 and its head in data1, counted in pixels from
// the first one. A node of 0 means there is no record.
Node record(const Cell* img) { return img->data2; }

Cell integer_value(int64_t v) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 0, uint32_t(int32_t(v)));
    return c;
}

uint32_t tuple_word(const Cell* t) {
    const uint8_t* b = tuple::bytes(t);
    uint32_t a = tuple::size(t) > 3 ? 255u - b[3] : 255u;
    return a << 24 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}

void notify(const Cell* img, Change c, const Cell* value, int64_t index, int64_t part) {
    ownership::check(img, c, value, int(index), int(part));
}

// An image! of no pixels at head 0. It keeps a record of size 0x0, so that
// no routine reading an image's node ever meets node 0.
Cell* make_empty(Cell* c) { return init_image(c, backend::make_from_planes(0, 0, nullptr, nullptr, nullptr)); }

// Negative sizes become 0 before the upper check, so -5x10 makes an image of no pixels instead of
// an error. The 65535 limit also keeps width times height within 32 bits, which the head in data1
// needs to reach the tail.
Cell* make_sized(Cell* result, int64_t w, int64_t h, const Cell* rgb, const Cell* alpha, const Cell* colour) {
    w = std::max<int64_t>(w, 0);
    h = std::max<int64_t>(h, 0);
    if (w > 65535 || h > 65535) {
        Cell size;
        cell::make(&size, TYPE_PAIR, 0, uint32_t(int32_t(w)), uint32_t(int32_t(h)));
        error::fire(err::script::out_of_range, &size);
    }
    Node n = backend::make_from_planes(int(w), int(h), rgb, alpha, colour);
    return init_image(result, n);
}

Cell* copy_whole(const Cell* img, Cell* result);

}  // namespace

// The new cell starts at head 0 and carries a copy of the record's size word beside the node.
Cell* init_image(Cell* c, Node rec) {
    return cell::make(c, TYPE_IMAGE, 0, rec, backend::word(rec, backend::W_SIZE));
}

// Turns an integer or pair index, relative to the head, into an absolute pixel position clamped to
// 0..total, where total is the tail and holds no pixel. Base 1 serves at, pick and poke, base 0
// serves skip. With base 1 in a 10x5 image at head 0, index 3x2 gives offset 1 * 10 + 3 = 13 and
// position 12. When flag is given it reports an index that names no pixel.
uint64_t pixel_index(const Cell* img, const Cell* index, int base, bool* flag) {
    int64_t w = width(img), h = height(img), total = w * h;
    int64_t offset;
    if (flag) *flag = false;
    if (cell::type(index) == TYPE_PAIR) {
        // Clamped before multiplying, so no product leaves 64 bits.
        int64_t x = std::clamp<int64_t>(pair::x(index), -70000, 70000);
        int64_t y = std::clamp<int64_t>(pair::y(index), -70000, 70000);
        if (flag) {
            // Each axis is checked alone, since x 12 in a 10-wide image would otherwise wrap into
            // the next row. Callers that pass no flag accept that wrap.
            if (base == 1 ? (x > w || x <= 0 || y > h || y <= 0) : (x >= w || x < 0 || y >= h || y < 0)) *flag = true;
        }
        // Only y is made zero-based here; the 1 in x comes off when base is subtracted below.
        if (base == 1 && y > 0) y--;
        offset = y * w + x;
    } else {
        offset = int64_t(int32_t(index->data2));
    }
    // There is no pixel number 0 in base 1: index 1 is the pixel at the head and -1 the one just
    // before it, so no 1 is taken off for zero and negative offsets.
    if (base == 1 && offset <= 0) base = 0;
    int64_t pos = int64_t(img->data1) + offset - base;
    if (pos < 0) {
        pos = 0;
        // Offset 0 doubles as the out-of-range mark that the flag test below looks for.
        offset = 0;
    } else if (pos >= total) {
        pos = total;
        offset = 0;
    }
    if (flag && offset == 0) *flag = true;
    return uint64_t(pos);
}

// The reverse of tuple_word: red goes to the lowest byte of the tuple's packed value and alpha is
// inverted, so 0xBFFF8000 is pushed as 0x400080FF, read back as 255.128.0.64. An index at or past
// the tail gives none.
Cell* get_pixel(const Cell* img, uint64_t index) {
    if (!record(img) || index >= pixel_count(img)) return none::push();
    uint32_t w = backend::get_pixel(record(img), index);
    return tuple::push(4, (255u - (w >> 24)) << 24 | (w & 255) << 16 | (w & 0xFF00) | ((w >> 16) & 255), 0, 0);
}

// Kind 0 gives one transparency byte per pixel, kind 1 three bytes in the order red, green, blue,
// and kind 2 the raw words. The export covers the whole image from pixel 0, whatever the head is.
Cell* extract_data(const Cell* img, int kind) {
    uint64_t n = record(img) ? pixel_count(img) : 0;
    uint64_t per = kind == 0 ? 1 : kind == 1 ? 3 : 4;
    // Checked before allocating, so the byte count fits the 32-bit size and tail of the binary.
    if (n * per > 0x7FFFFFF0) error::fire(err::internal::no_memory);
    Cell out;
    binary::make_at(&out, uint32_t(n * per));
    Cell* pushed = stack::push(&out);
    if (!n) return pushed;
    const uint32_t* bits = backend::lock(record(img), false);
    SeriesBuffer* b = memory::buffer_of(pushed->data2);
    uint8_t* d = b->data();
    for (uint64_t i = 0; i < n; i++) {
        uint32_t w = bits[i];
        if (kind == 0) {
            d[i] = uint8_t(255 - (w >> 24));
        } else if (kind == 1) {
            d[3 * i] = uint8_t(w >> 16), d[3 * i + 1] = uint8_t(w >> 8), d[3 * i + 2] = uint8_t(w);
        } else {
            // The word goes out in the machine's byte order, on a little-endian one blue first,
            // and its alpha is not inverted as it is for kind 0.
            std::memcpy(d + 4 * i, &w, 4);
        }
    }
    // The tail is set once the bytes are in place; until then the binary counts as empty.
    b->tail = uint32_t(n * per);
    return pushed;
}

// The writing side of extract_data, with the same kinds. A binary is spread over the pixels from
// pixel 0 and stops at the shorter of the two, while a tuple or integer fills the whole image. The
// value's type is checked before the empty image returns, so a wrong type is an error even there.
// Owners are told after the write.
Cell* set_data(Cell* img, const Cell* value, int kind) {
    uint64_t n = record(img) ? pixel_count(img) : 0;
    uint32_t t = cell::type(value);
    if (t != TYPE_BINARY && t != TYPE_TUPLE && t != TYPE_INTEGER) error::fire(err::script::invalid_arg, value);
    if (!n) return const_cast<Cell*>(value);
    uint32_t* bits = backend::lock(record(img), true);
    if (t == TYPE_BINARY) {
        SeriesBuffer* b = memory::buffer_of(value->data2);
        // A head can lie beyond the tail; clamping keeps the length below from wrapping round to a
        // huge number.
        uint64_t head = std::min<uint64_t>(value->data1, b->tail);
        uint64_t len = b->tail - head;
        const uint8_t* p = b->data() + head;
        if (kind == 2) {
            // Counted in bytes, so a length that is no multiple of 4 changes part of a pixel: 6
            // bytes replace one word and two bytes of the next.
            std::memcpy(bits, p, size_t(std::min(len, 4 * n)));
        } else if (kind == 1) {
            // An incomplete triple at the end is ignored, and each pixel keeps its own alpha.
            uint64_t m = std::min(len / 3, n);
            for (uint64_t i = 0; i < m; i++)
                bits[i] = (bits[i] & 0xFF000000u) | uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
        } else {
            uint64_t m = std::min(len, n);
            // The given byte is a transparency: 0 makes the pixel opaque, 255 clears it, and the
            // colour stays.
            for (uint64_t i = 0; i < m; i++) bits[i] = (bits[i] & 0xFFFFFFu) | uint32_t(255 - p[i]) << 24;
        }
    } else {
        uint8_t b0, b1, b2, b3;
        if (t == TYPE_TUPLE) {
            const uint8_t* tb = tuple::bytes(value);
            // With three parts b3 is 0, which inverts to alpha 255, opaque.
            b0 = tb[0], b1 = tb[1], b2 = tb[2], b3 = tuple::size(value) > 3 ? tb[3] : 0;
        } else {
            b0 = uint8_t(value->data2), b1 = b2 = b3 = 0;
        }
        for (uint64_t i = 0; i < n; i++) {
            if (kind == 2) bits[i] = uint32_t(255 - b3) << 24 | uint32_t(b0) << 16 | uint32_t(b1) << 8 | b2;
            else if (kind == 1) bits[i] = (bits[i] & 0xFF000000u) | uint32_t(b0) << 16 | uint32_t(b1) << 8 | b2;
            else bits[i] = (bits[i] & 0xFFFFFFu) | uint32_t(uint8_t(255 - (t == TYPE_TUPLE ? b0 : value->data2))) << 24;
        }
    }
    notify(img, Change::poke, value, img->data1, 0);
    return const_cast<Cell*>(value);
}

// Looks at the bytes from the binary's head onwards; format_of answers a negative number when it
// knows no format for them.
bool known_format_q(const Cell* bin) {
    SeriesBuffer* b = memory::buffer_of(bin->data2);
    uint64_t head = std::min<uint64_t>(bin->data1, b->tail);
    return bitmap::format_of(b->data() + head, b->tail - head) >= 0;
}

// Two different failures: bytes of no known format give none, while a known format that will not
// decode is an error.
Cell* load_binary(const Cell* bin) {
    if (!known_format_q(bin)) return none::push();
    SeriesBuffer* b = memory::buffer_of(bin->data2);
    uint64_t head = std::min<uint64_t>(bin->data1, b->tail);
    Node n = backend::node_from_bytes(b->data() + head, b->tail - head);
    if (!n) error::fire(err::access::bad_media);
    Cell c;
    init_image(&c, n);
    return stack::push(&c);
}

// c is overwritten before file is read, so the two must not be the same cell. Making it unset
// first leaves a plain value there if the load fails.
Cell* load_file(Cell* c, const Cell* file) {
    cell::make(c, TYPE_UNSET);
    Node n = backend::node_from_file(file);
    if (!n) error::fire(err::access::cannot_open, file);
    return init_image(c, n);
}

Cell* decode(const Cell* data) {
    if (cell::type(data) == TYPE_BINARY) return load_binary(data);
    // Copied out before the push, so that load_file, which clears its target first, cannot wipe
    // the name it still has to read.
    Cell name = *data;
    Cell* c = stack::push_slot();
    return load_file(c, &name);
}

// Encodes into a local vector first and touches the target only after that worked. A null target
// means a new stack slot.
Cell* encode(const Cell* img, Cell* target, int format) {
    if (width(img) == 0 || height(img) == 0 || !record(img)) error::fire(err::access::bad_media);
    if (format < 0 || format >= bitmap::kFormatCount) {
        // The line the encoder's users know, then the failure it is.
        std::fputs("Cannot find image encoder\n", stdout);
        std::fflush(stdout);
        error::fire(err::access::bad_media);
    }
    std::vector<uint8_t> bytes;
    if (!backend::encode(record(img), format, &bytes) || bytes.size() > 0x7FFFFFF0) error::fire(err::access::bad_media);
    if (!target) target = stack::push_slot();
    binary::make_at(target, uint32_t(bytes.size()));
    SeriesBuffer* b = memory::buffer_of(target->data2);
    std::memcpy(b->data(), bytes.data(), bytes.size());
    b->tail = uint32_t(bytes.size());
    return target;
}

namespace {

// ---- Actions ----------------------------------------------------------------

Cell* copy_whole(const Cell* img, Cell* result) {
    // A head inside the image cuts a rectangle rather than a run of pixels: in a 10x5 image, head
    // 23 is column 3, row 2, and the copy is the 7x3 block from there to the bottom right corner.
    // A head at the tail lands on row y0 == height and gives an empty image.
    if (!record(img) || width(img) == 0 || height(img) == 0) return make_empty(result);
    if (img->data1 == 0) return backend::copy(record(img), result);
    uint64_t h = std::min<uint64_t>(img->data1, pixel_count(img));
    int x0 = int(h % width(img)), y0 = int(h / width(img));
    if (y0 >= height(img)) return make_empty(result);
    return backend::copy_rect(record(img), result, x0, y0, width(img) - x0, height(img) - y0);
}

// An empty block copies the prototype image, a pair makes a blank one of that size, and a block
// gives the size followed by optional pixel data. Other specs go to the registered conversion,
// which is to below. The result is built in a local cell because the prototype may be the source
// and is overwritten last.
Cell* make(Cell* proto, Cell* spec, int) {
    Cell result;
    make_empty(&result);
    uint32_t t = cell::type(spec);
    // used() is in bytes and a cell takes 16, so this tests whether the block's head is at or past
    // its end. Later code can therefore read v[0] without a check.
    if (t == TYPE_BLOCK && memory::buffer_of(spec->data2)->used() / 16 <= spec->data1) {
        if (cell::type(proto) != TYPE_IMAGE) error::fire(err::script::invalid_arg, spec);
        copy_whole(proto, &result);
    } else if (t == TYPE_PAIR) {
        make_sized(&result, pair::x(spec), pair::y(spec), nullptr, nullptr, nullptr);
    } else if (t == TYPE_BLOCK) {
        SeriesBuffer* b = memory::buffer_of(spec->data2);
        const Cell* v = reinterpret_cast<const Cell*>(b->head_ptr()) + spec->data1;
        uint32_t count = uint32_t(b->used() / 16 - spec->data1);
        if (cell::type(&v[0]) != TYPE_PAIR) error::fire(err::script::invalid_arg, &v[0]);
        const Cell *rgb = nullptr, *alpha = nullptr, *colour = nullptr;
        if (count > 1) {
            // The second cell is either a binary of colours or one tuple for the whole image; the
            // third, a binary of alpha, may follow either. Cells after the third are not looked
            // at.
            if (cell::type(&v[1]) == TYPE_BINARY) rgb = &v[1];
            else if (cell::type(&v[1]) == TYPE_TUPLE) colour = &v[1];
            else error::fire(err::script::invalid_arg, &v[1]);
        }
        if (count > 2) {
            if (cell::type(&v[2]) != TYPE_BINARY) error::fire(err::script::invalid_arg, &v[2]);
            alpha = &v[2];
        }
        // Copies: make_from_planes reads the cells of a block that cannot move
        // before it is done (nothing there allocates a series).
        Cell c_rgb, c_alpha, c_colour;
        if (rgb) c_rgb = *rgb, rgb = &c_rgb;
        if (alpha) c_alpha = *alpha, alpha = &c_alpha;
        if (colour) c_colour = *colour, colour = &c_colour;
        make_sized(&result, pair::x(&v[0]), pair::y(&v[0]), rgb, alpha, colour);
    } else {
        return actions::get<ACT_TO>(TYPE_IMAGE)(proto, spec, TYPE_IMAGE);
    }
    *proto = result;
    return proto;
}

// Null until set_face_capture is called; meanwhile an object cannot be converted to an image.
FaceCapture g_face_capture = nullptr;

// An image converts to a copy from its head, and an object through the face capture. If the
// capture returns false, the object ends in the same error as an unsupported type.
Cell* to(Cell* proto, Cell* spec, int) {
    if (cell::type(spec) == TYPE_IMAGE) {
        Cell result;
        copy_whole(spec, &result);
        *proto = result;
        return proto;
    }
    if (cell::type(spec) == TYPE_OBJECT && g_face_capture) {
        Cell result;
        cell::make(&result, TYPE_NONE);
        gc::Roots roots;
        // Rooted while the capture runs, so that an image it stores here survives a collection.
        roots.add(&result);
        if (g_face_capture(spec, &result)) {
            *proto = result;
            return proto;
        }
    }
    number::fire_bad_to(TYPE_IMAGE, spec);
}

// Uses just the low 8 bits of v, so callers can pass a shifted word unmasked.
void hex2(std::string& s, uint32_t v) {
    static const char d[] = "0123456789ABCDEF";
    s += d[(v >> 4) & 15];
    s += d[v & 15];
}

// Writes the full size, then the pixels from the head on as hex colours, and a second hex run of
// transparencies when one is needed. part is the number of characters still wanted: the loops stop
// once the text is longer, and the return value is what remains, so 100 with 40 written gives 60
// and an overrun gives a negative number.
int form_mold(Cell* img, Cell* buffer, bool only, bool flat, int part, int indent) {
    std::string s;
    if (!only) s += "make image! [";
    s += std::to_string(width(img)) + "x" + std::to_string(height(img));
    if (!record(img)) {
        s += " #{}";
        if (!only) s += "]";
    } else {
        std::string line(1, '\n'), less(1, '\n');
        line.append(size_t(std::max(indent, 0)) * 4, ' ');
        less.append(size_t(std::max(indent - 1, 0)) * 4, ' ');
        uint64_t total = pixel_count(img);
        uint64_t head = std::min<uint64_t>(img->data1, total);
        uint64_t count = total - head;
        // Four bytes a pixel against 30: 7 pixels stay on one line, 8 start a new one.
        bool big = 4 * count > 30;
        s += " #{";
        if (!flat && big) s += line;
        const uint32_t* bits = count ? backend::lock(record(img), false) : nullptr;
        bool any_alpha = false;
        for (uint64_t i = 0; i < count && int64_t(s.size()) <= int64_t(part); i++) {
            uint32_t w = bits[head + i];
            hex2(s, w >> 16), hex2(s, w >> 8), hex2(s, w);
            // Only pixels printed before the limit are seen, so an opaque beginning cut short
            // prints no second run.
            if ((w >> 24) != 255) any_alpha = true;
            // A line holds ten pixels; the second test avoids a break after the last one.
            if (!flat && (i + 1) % 10 == 0 && i + 1 < count) s += line;
        }
        if (!flat && big && count % 10 != 0) s += less;
        s += "}";
        if (any_alpha) {
            s += " #{";
            s += line;
            for (uint64_t i = 0; i < count && int64_t(s.size()) <= int64_t(part); i++) {
                hex2(s, 255 - (bits[head + i] >> 24));
                if (!flat && (i + 1) % 10 == 0 && i + 1 < count) s += line;
            }
            s += less;
            s += "}";
        }
        if (!only) s += "]";
    }
    string::append_c_bytes(buffer, s.data(), s.size());
    return part - int(std::min<size_t>(s.size(), size_t(INT32_MAX)));
}

int form(Cell* value, Cell* buffer, Cell*, int part) { return form_mold(value, buffer, false, false, part, 0); }

int mold(Cell* value, Cell* buffer, bool only, bool, bool flat, Cell*, int part, int indent) {
    return form_mold(value, buffer, only, flat, part, indent + 1);
}

// Positions count from 1 at the head. An index outside the image gives none here, whereas poke
// raises an error for it.
Cell* pick(Cell* img, int index, Cell* index_cell) {
    Cell idx = index_cell && cell::type(index_cell) == TYPE_PAIR ? *index_cell : integer_value(index);
    bool flag;
    uint64_t p = pixel_index(img, &idx, 1, &flag);
    if (flag) return none::push();
    return get_pixel(img, p);
}

void poke(Cell* img, int index, Cell* value, Cell* index_cell) {
    Cell idx = index_cell && cell::type(index_cell) == TYPE_PAIR ? *index_cell : integer_value(index);
    bool flag;
    uint64_t p = pixel_index(img, &idx, 1, &flag);
    if (flag || !record(img)) {
        // The error shows the index as it was written, a pair included, and falls back on the
        // integer when no cell was given.
        Cell given = index_cell ? *index_cell : idx;
        error::fire(err::script::out_of_range, &given);
    }
    if (cell::type(value) != TYPE_TUPLE) error::fire(err::script::invalid_arg, value);
    backend::set_pixel(record(img), p, tuple_word(value));
    notify(img, Change::poke, value, int64_t(p), 1);
}

// A non-null value means a set-path, a null one a read. Integer and pair elements go to poke or
// pick, words to the named parts, and whatever is left over ends in the path error.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int, bool, bool, bool, bool) {
    uint32_t t = cell::type(element);
    if (t == TYPE_INTEGER || t == TYPE_PAIR) {
        if (value) {
            poke(parent, t == TYPE_INTEGER ? int32_t(element->data2) : 0, value, element);
            return value;
        }
        return pick(parent, t == TYPE_INTEGER ? int32_t(element->data2) : 0, element);
    }
    if (field_word::is_word(element)) {
        static const char* const names[] = {"size", "argb", "rgb", "alpha", nullptr};
        // The result is used as a count from 1: 1 is size, 2 argb, 3 rgb and 4 alpha. Setting size
        // matches neither branch and falls to the error.
        int which = field_word::index_of(element, names);
        if (which == 1 && !value) return pair::push(width(parent), height(parent));
        if (which >= 2) {
            int kind = which == 2 ? 2 : which == 3 ? 1 : 0;
            if (value) return set_data(parent, value, kind);
            return extract_data(parent, kind);
        }
    }
    error::fire(err::script::invalid_path, path, element);
}

// Same means the same record at the same head. The other operators compare the pixel count first
// and then the words from pixel 0, so neither head takes part. memcmp orders by bytes in memory,
// which gives a steady sort order but not one by brightness or colour.
int compare(Cell* a, Cell* b, int op) {
    if (cell::type(b) != TYPE_IMAGE) return kNotComparable;
    bool same = a->data2 == b->data2 && a->data1 == b->data1;
    if (op == COMP_SAME) return same ? 0 : -1;
    if (op != COMP_EQUAL && op != COMP_NOT_EQUAL && op != COMP_STRICT_EQUAL && op != COMP_SORT && op != COMP_CASE_SORT &&
        op != COMP_FIND)
        return kNotComparable;
    if (same && op <= COMP_STRICT_EQUAL) return 0;
    uint64_t na = record(a) ? pixel_count(a) : 0, nb = record(b) ? pixel_count(b) : 0;
    if (na != nb) return na < nb ? -1 : 1;
    if (na == 0) return 0;
    const uint32_t* pa = backend::lock(record(a), false);
    const uint32_t* pb = backend::lock(record(b), false);
    int c = std::memcmp(pa, pb, size_t(na) * 4);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Moves the head in the argument's own slot. The position from pixel_index is already clamped, so
// the head stays between the first pixel and the tail.
void at() {
    Cell* img = stack::arg(0);
    img->data1 = uint32_t(pixel_index(img, stack::arg(1), 1, nullptr));
}

// Base 0 makes the index a distance: skipping 0 stays put, where at reaches the same pixel with 1.
void skip() {
    Cell* img = stack::arg(0);
    img->data1 = uint32_t(pixel_index(img, stack::arg(1), 0, nullptr));
}

void next() {
    Cell* img = stack::arg(0);
    // The test allows the step onto the tail and refuses one beyond it.
    if (uint64_t(img->data1) + 1 <= pixel_count(img)) img->data1++;
}

void tail() {
    Cell* img = stack::arg(0);
    img->data1 = uint32_t(pixel_count(img));
}

void tail_q() {
    Cell* img = stack::arg(0);
    cell::make(img, TYPE_LOGIC, uint64_t(img->data1) >= pixel_count(img) ? 1 : 0);
}

int length_q(Cell* img) { return int(pixel_count(img)); }

// A tuple replaces the pixel at the head, an image is pasted as a block with its top-left corner
// at the head. Both move the head past what was written. A negative part means none was given; a
// real part or a repeat above 1 is refused.
void change(Cell* img, Cell* value, int part, bool, int dup) {
    if (part >= 0 || dup > 1) error::fire(err::internal::not_done);
    uint64_t h = img->data1, total = record(img) ? pixel_count(img) : 0;
    uint32_t t = cell::type(value);
    if (t == TYPE_TUPLE) {
        // Owners hear of the change before the pixel is written and again afterwards, so the order
        // of these calls must stay.
        notify(img, Change::change, nullptr, int64_t(h), 1);
        if (h >= total) {
            // Reported counting from 1, hence h + 1.
            Cell idx = integer_value(int64_t(h) + 1);
            error::fire(err::script::out_of_range, &idx);
        }
        backend::set_pixel(record(img), h, tuple_word(value));
        notify(img, Change::poke, value, int64_t(h), 1);
        img->data1 = uint32_t(h + 1);
        notify(img, Change::changed, nullptr, int64_t(h), 1);
        return;
    }
    if (t != TYPE_IMAGE) {
        Cell dt;
        datatype::make_at(&dt, t);
        error::fire(err::script::invalid_type, &dt);
    }
    // Nothing to paste, or no room for it: the call ends quietly, without notices and without
    // moving the head.
    if (h >= total || !record(value) || pixel_count(value) == 0) return;
    notify(img, Change::change, nullptr, int64_t(h), 1);
    int w = width(img), ht = height(img), sw = width(value), sh = height(value);
    int x0 = int(h % w), y0 = int(h / w);
    const uint32_t* src = backend::lock(record(value), false);
    // The source may be this very record: copy its rows out first.
    std::vector<uint32_t> rows(src, src + pixel_count(value));
    uint32_t* dst = backend::lock(record(img), true);
    // Source columns past the right edge are dropped, not wrapped into the next row; the loop
    // below drops rows past the bottom in the same way.
    int cols = std::min(sw, w - x0);
    int last = y0;
    uint64_t written = 0;
    for (int r = 0; r < sh && y0 + r < ht; r++) {
        std::memcpy(dst + size_t(y0 + r) * w + x0, rows.data() + size_t(r) * sw, size_t(cols) * 4);
        last = y0 + r;
        written += uint64_t(cols);
    }
    // The head ends just after the last written row: a 4x2 image pasted at head 23 of a 10-wide
    // one fills rows 2 and 3 and leaves the head at 3 * 10 + 7 = 37. A block reaching the right
    // edge leaves it at the start of the next row.
    img->data1 = uint32_t(uint64_t(last) * w + uint64_t(std::min(x0 + sw, w)));
    notify(img, Change::changed, nullptr, int64_t(h), int64_t(written));
}

// Without a part this is copy_whole. A pair gives the size of a block at the head, and an image
// over the same record marks the opposite corner with its own head. Each case works out x0, y0, cw
// and ch, and the check at the end turns an empty rectangle into an empty image.
Cell* copy(Cell* img, Cell* result, Cell* part, bool, Cell*) {
    if (!part) return copy_whole(img, result);
    int w = width(img), h = height(img);
    if (!record(img) || w == 0 || h == 0) return make_empty(result);
    uint64_t head = std::min<uint64_t>(img->data1, pixel_count(img));
    int64_t x0 = int64_t(head % w), y0 = int64_t(head / w), cw = 0, ch = 0;
    uint32_t t = cell::type(part);
    if (t == TYPE_INTEGER) error::fire(err::internal::not_done);
    if (t == TYPE_PAIR) {
        int64_t pw = pair::x(part), ph = pair::y(part);
        // Both parts of the pair must share a sign. Mixed signs or a zero leave cw and ch at 0,
        // which gives an empty image.
        if (pw > 0 && ph > 0 && head < pixel_count(img)) {
            cw = std::min<int64_t>(pw, w - x0);
            ch = std::min<int64_t>(ph, h - y0);
        } else if (pw < 0 && ph < 0 && head > 0) {
            // A negative size takes the block that ends just before the head: in a 10x5 image at
            // head 23, -2x-2 gives columns 1 and 2 of rows 1 and 2. A size reaching past the left
            // or top edge is cut there.
            cw = -pw, ch = -ph;
            if (x0 == 0) x0 = w;
            if (cw > x0) cw = x0, x0 = 0;
            else x0 -= cw;
            // y0 becomes the row after the block. At the tail it already equals h and must not
            // grow.
            if (y0 < h) y0++;
            if (ch > y0) ch = y0, y0 = 0;
            else y0 -= ch;
        }
    } else if (t == TYPE_IMAGE) {
        if (part->data2 != img->data2) {
            Cell word = *words::refinements.part;
            error::fire(err::script::invalid_refine_arg, &word, part);
        }
        uint64_t a = std::min<uint64_t>(img->data1, pixel_count(img)), b = std::min<uint64_t>(part->data1, pixel_count(img));
        // Sorted, so it does not matter which head comes first. In a 10-wide image heads 12 and 45
        // are columns 2 and 5 of rows 1 and 4, giving a 3x3 block that leaves out the second
        // corner's row and column.
        if (a > b) std::swap(a, b);
        x0 = int64_t(a % w), y0 = int64_t(a / w);
        cw = int64_t(b % w) - x0, ch = int64_t(b / w) - y0;
    } else {
        Cell word = *words::refinements.part, arg = *part;
        error::fire(err::script::invalid_refine_arg, &word, &arg);
    }
    if (cw <= 0 || ch <= 0 || y0 >= h || x0 >= w) return make_empty(result);
    return backend::copy_rect(record(img), result, int(x0), int(y0), int(cw), int(ch));
}

void mark_resource(const Cell* img) { backend::mark(img); }

}  // namespace

// Registers image! as a kind of series. Moves that count pixels or touch the record have their own
// actions here, and the inherited ones come from the series parent. This must run before make is
// used, since make finds the conversion through the registered table.
void init() {
    ActionRow row = ActionRow::empty()
            .inherit(ACT_BACK).inherit(ACT_HEAD).inherit(ACT_HEAD_Q).inherit(ACT_INDEX_Q).inherit(ACT_MODIFY)
            .set<ACT_MAKE>(make)
            .set<ACT_TO>(to)
            .set<ACT_FORM>(form)
            .set<ACT_MOLD>(mold)
            .set<ACT_EVAL_PATH>(eval_path)
            .set<ACT_COMPARE>(compare)
            .set<ACT_AT>(at)
            .set<ACT_CHANGE>(change)
            .set<ACT_COPY>(copy)
            .set<ACT_LENGTH_Q>(length_q)
            .set<ACT_NEXT>(next)
            .set<ACT_PICK>(pick)
            .set<ACT_POKE>(poke)
            .set<ACT_SKIP>(skip)
            .set<ACT_TAIL>(tail)
            .set<ACT_TAIL_Q>(tail_q);
    datatype::register_type(TYPE_IMAGE, TYPE_SERIES, "image!", row);
    // Gives the collector the rule that marks the record behind an image cell.
    gc::set_mark_rule(TYPE_IMAGE, gc::MarkRule::bytes, mark_resource);
    backend::init();
}

// Replaces the earlier capture; passing null turns object conversion off again.
void set_face_capture(FaceCapture capture) { g_face_capture = capture; }

}  // namespace kov::image
