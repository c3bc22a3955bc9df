// The conversion and encoding natives: `as` and the pair, point and money
// builders, the case changers, the percent and base codecs, local file
// names and `checksum`.
//
// They check and route their arguments; the codecs themselves belong to
// the datatypes (string, binary, url, file, money) and to the checksum
// module. Every new series is made in an argument-stack cell before it is
// filled, so nothing is held only by C++.
#include <cmath>
#include <cstdint>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/datatype.h"
#include "datatypes/file.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/money.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "evaluator/checks.h"
#include "evaluator/checksum.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"
#include "runtime/case-folding.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace kov::natives {

namespace {

using namespace native_types;
using stack::arg;

// `as` may retype a value only within one group: lists here, texts in kAnyString. The source type
// and the target type must both belong to the same one.
constexpr Mask kListGroup = bit(TYPE_BLOCK) | bit(TYPE_PAREN) | kAnyPath;

// Ends a native whose answer already stands in the result slot, put there by an integer or none
// setter or by an edit of argument 0 itself.
Status done() {
    stack::keep();
    return STATUS_OK;
}

// A refinement's entry is negative when it is not used. For one that takes an argument, the entry
// is also that argument's index for arg().
bool used(const int32_t* refinements, int k) { return refinements[k] >= 0; }

// Anything but an integer! is read as a double, so callers must first limit the value to types
// whose cell holds one.
double number_value(const Cell* c) {
    return cell::type(c) == TYPE_INTEGER ? double(integer::get(c)) : cell::get_double(c);
}

// A fresh empty string! of one-byte units in a new stack cell.
Cell* push_text(uint32_t capacity) { return string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), capacity, 1); }

// The bytes a value stands for: a binary's from its head, a text's UTF-8.
struct Bytes {
    std::string utf8;  // holds a text's encoding
    // Borrowed, not owned: a binary's own series bytes, or the storage of utf8 for a text. For a
    // binary it holds only while that series stays where it is.
    const uint8_t* data = nullptr;
    // Counts bytes, not code points: a text of one two-byte character gives 2.
    size_t length = 0;
};

Bytes bytes_of(Cell* value) {
    Bytes b;
    if (cell::type(value) == TYPE_BINARY) {
        b.length = binary::rs_length(value);
        b.data = binary::rs_head(value);
    } else {
        b.utf8 = unicode::utf8_string(value);
        b.data = reinterpret_cast<const uint8_t*>(b.utf8.data());
        b.length = b.utf8.size();
    }
    return b;
}

// Changes the text or char in its own argument cell, so no new series is made and the caller's
// string itself is altered.
Status change_case(bool check, const int32_t* refinements, bool upper) {
    require(check, arg(0), kAnyString | bit(TYPE_CHAR), 0);
    // Stays -1 without a limit. Otherwise casefold::change gets the index of the limit's cell, not
    // its value, which is why a float limit is rewritten as an integer in that same cell below.
    int part_index = -1;
    if (used(refinements, 0)) {
        part_index = refinements[0];
        Cell* limit = arg(uint32_t(part_index));
        require(check, limit, kNumber | kAnyString, 2);
        // A float or percent limit counts whole code points.
        if (cell::type(limit) != TYPE_INTEGER && matches(kNumber, limit))
            integer::make_at(limit, number::get_integer(limit));
    }
    casefold::change(arg(0), part_index, upper);
    return done();
}

// The base of `/base`, or 64.
int32_t base_of(bool check, const int32_t* refinements) {
    if (!used(refinements, 0)) return 64;
    Cell* base = arg(uint32_t(refinements[0]));
    require(check, base, bit(TYPE_INTEGER), 2);
    int32_t n = integer::get(base);
    // Tested even when check is off. debase and enbase rely on it: their last alternative takes
    // whatever is not 64, 58 or 16 to be base 2.
    if (n != 64 && n != 58 && n != 16 && n != 2) error::fire(err::script::invalid_arg, base);
    return n;
}

}  // namespace

// Room for the encoding of n bytes, an upper bound and not the exact length. The sum is done in 64
// bits so that a large input cannot wrap: 300,000,000 bytes in base 2 give 2,475,000,004, past
// INT32_MAX, and the answer is -1. An unknown base gives 0.
int64_t enbase_capacity(int64_t n, int32_t base) {
    int64_t size;
    switch (base) {
        // For 100 bytes: 132 + 1 + 6 + 5 = 144, while the padded digits alone take 136.
        case 64: size = (n / 3) * 4 + ((n % 3) * 4) / 3 + (n / 32) * 2 + 5; break;
        // A byte needs about 1.37 base-58 digits, so two for each byte are enough; no input needs
        // no room.
        case 58: size = n * 2; break;
        case 16: size = n * 2 + n / 32 + 32; break;
        // Eight digits a byte plus slack: 100 bytes give 800 + 24 + 4 = 828.
        case 2: size = n * 8 + (n / 8) * 2 + 4; break;
        default: return 0;
    }
    return size > INT32_MAX ? -1 : size;
}

// Gives a series another type without copying its contents: the result cell refers to the same
// series, so a change made through one value shows in the other.
Status as(bool check, const int32_t*) {
    require(check, arg(0), bit(TYPE_DATATYPE) | kListGroup | kAnyString, 0);
    require(check, arg(1), kListGroup | kAnyString, 1);
    Cell* spec = arg(1);
    // The target is either named by a datatype! or shown by an example value, whose own type is
    // then taken.
    uint32_t target = cell::type(arg(0)) == TYPE_DATATYPE ? datatype::id_of(arg(0)) : cell::type(arg(0));
    uint32_t from = cell::type(spec);
    // A block! can become a paren!, but a block! to string! makes both tests false and raises
    // `not-related`, with the source type named first.
    bool lists = matches(kListGroup, spec) && (kListGroup & bit(target));
    bool texts = matches(kAnyString, spec) && (kAnyString & bit(target));
    if (!lists && !texts) {
        Cell from_type, to_type;
        datatype::make_at(&from_type, from);
        datatype::make_at(&to_type, target);
        error::fire(err::script::not_related, &from_type, &to_type);
    }
    // The same series under another type: header flags kept.
    Cell result = *spec;
    // Only the type bits are replaced. Since spec was copied to a local cell, the argument itself
    // keeps its type.
    result.header = (result.header & ~kTypeMask) | target;
    stack::set_result(&result);
    return STATUS_OK;
}

// Floats lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Each coordinate is
// checked and converted before the next is looked at, so a bad first one is the one reported.
Status as_pair(bool check, const int32_t*) {
    int32_t xy[2];
    for (uint32_t i = 0; i < 2; i++) {
        Cell* v = arg(i);
        require(check, v, kFloatInteger, int(i));
        if (cell::type(v) == TYPE_INTEGER) {
            xy[i] = integer::get(v);
        } else if (!integer::truncate_double(std::trunc(cell::get_double(v)), &xy[i])) {
            // An infinity, a NaN or a float the integers cannot hold is no
            // coordinate: refused rather than made a wrong one.
            error::fire(err::script::invalid_arg, v);
        }
    }
    Cell p;
    pair::make_at(cell::make(&p, TYPE_UNSET), xy[0], xy[1]);
    stack::set_result(&p);
    return STATUS_OK;
}

// Coordinates are narrowed to single precision, so a large integer can be rounded: 16777217
// becomes 16777216.
Status as_point2d(bool check, const int32_t*) {
    require(check, arg(0), kFloatInteger, 0);
    require(check, arg(1), kFloatInteger, 1);
    // Built in a local cell because the result slot is argument 0's cell, which is still being
    // read here.
    Cell p;
    point2d::make_at(cell::make(&p, TYPE_UNSET), float(number_value(arg(0))), float(number_value(arg(1))));
    stack::set_result(&p);
    return STATUS_OK;
}

Status as_point3d(bool check, const int32_t*) {
    // All three types are checked before any value is read, so a wrong third argument is refused
    // before a point is built.
    for (uint32_t i = 0; i < 3; i++) require(check, arg(i), kFloatInteger, int(i));
    Cell p;
    point3d::make_at(cell::make(&p, TYPE_UNSET), float(number_value(arg(0))), float(number_value(arg(1))),
                     float(number_value(arg(2))));
    stack::set_result(&p);
    return STATUS_OK;
}

Status as_money(bool check, const int32_t*) {
    require(check, arg(0), bit(TYPE_WORD), 0);
    require(check, arg(1), kFloatInteger, 1);
    // The hook may be unset. That counts as an unknown currency, so both cases end in `bad-denom`
    // before any amount is converted.
    auto currency_of = money::hooks().currency_of_word;
    int currency = currency_of ? currency_of(arg(0)) : -1;
    if (currency < 0) error::fire(err::script::bad_denom, arg(0));
    Cell m;
    cell::make(&m, TYPE_UNSET);
    if (cell::type(arg(1)) == TYPE_INTEGER) money::from_integer(&m, integer::get(arg(1)));
    else money::from_float(&m, cell::get_double(arg(1)), false);
    money::set_currency(&m, uint32_t(currency));
    stack::set_result(&m);
    return STATUS_OK;
}

Status uppercase(bool check, const int32_t* refinements) { return change_case(check, refinements, true); }
Status lowercase(bool check, const int32_t* refinements) { return change_case(check, refinements, false); }

Status dehex(bool check, const int32_t*) {
    require(check, arg(0), kAnyString, 0);
    // Decoding never lengthens a text, since an escape such as %41 turns three characters into
    // one, so the source's count is room enough.
    Cell* out = push_text(string::count_to_tail(arg(0)));
    url::decode_percent(arg(0), out);
    stack::set_result(out);
    return STATUS_OK;
}

Status enhex(bool check, const int32_t*) {
    require(check, arg(0), kAnyString, 0);
    // Only a starting size: each escaped byte takes three characters, so the encoded text can
    // outgrow the source's count.
    Cell* out = push_text(string::count_to_tail(arg(0)));
    url::encode_percent(arg(0), out, cell::type(arg(0)) == TYPE_STRING ? url::kModeUnreserved : url::kModeSafe);
    stack::set_result(out);
    return STATUS_OK;
}

Status debase(bool check, const int32_t* refinements) {
    require(check, arg(0), bit(TYPE_STRING), 0);
    int32_t base = base_of(check, refinements);
    Cell* text = arg(0);
    const uint8_t* units = string::head_unit(text);
    uint32_t count = string::count_to_tail(text);
    // The decoders read the string's units directly, without a UTF-8 copy, so they need the unit
    // width as well as the count to step through the text.
    uint32_t unit = string::buffer(text)->unit();
    Node node = base == 64   ? binary::decode_base64(units, count, unit)
                : base == 58 ? binary::decode_base58(units, count, unit)
                : base == 16 ? binary::decode_base16(units, count, unit)
                             : binary::decode_base2(units, count, unit);
    // Text that does not decode answers none, not an error.
    if (!node) {
        none::set_result();
        return done();
    }
    // Until set_result the decoded node is held only by this function, so nothing that may collect
    // can be put between the decoding and that call.
    Cell result;
    cell::make(&result, TYPE_BINARY, 0, node, 0);
    stack::set_result(&result);
    return STATUS_OK;
}

Status enbase(bool check, const int32_t* refinements) {
    require(check, arg(0), bit(TYPE_BINARY) | bit(TYPE_STRING), 0);
    int32_t base = base_of(check, refinements);
    Bytes in = bytes_of(arg(0));
    // The encoders write through a bare pointer and cannot grow the series, so the whole room must
    // be reserved beforehand. A string! is measured by its UTF-8 bytes, not its characters.
    int64_t capacity = enbase_capacity(int64_t(in.length), base);
    if (capacity < 0) error::fire(err::script::too_long);
    // The allocation refuses a size memory cannot hold with internal
    // `no-memory`; the input's bytes do not move while the output is made.
    Cell* out = push_text(uint32_t(capacity));
    SeriesBuffer* b = string::buffer(out);
    uint8_t* start = b->head_ptr();
    // The cast loses nothing: for every base the capacity is at least the input length, and a
    // capacity past INT32_MAX was refused above.
    uint32_t n = uint32_t(in.length);
    uint8_t* end = base == 64   ? binary::encode_base64(start, in.data, n)
                   : base == 58 ? binary::encode_base58(start, in.data, n)
                   : base == 16 ? binary::encode_base16(start, in.data, n)
                                : binary::encode_base2(start, in.data, n);
    // The encoders do not touch the series' tail; they return the end of what they wrote. With
    // one-byte units that pointer difference is the unit count, and without this step the string
    // would still read as empty.
    b->tail = b->head + uint32_t(end - start);
    stack::set_result(out);
    return STATUS_OK;
}

Status to_local_file(bool check, const int32_t* refinements) {
    require(check, arg(0), bit(TYPE_FILE) | bit(TYPE_STRING), 0);
    Cell* out = push_text(string::count_to_tail(arg(0)));
    file::to_local_path(arg(0), out, used(refinements, 0));
    stack::set_result(out);
    return STATUS_OK;
}

// Settles which method and key go together before any file is read, then takes the data's bytes
// and answers an integer for the plain sums or a binary for a digest.
Status checksum(bool check, const int32_t* refinements) {
    require(check, arg(0), bit(TYPE_BINARY) | bit(TYPE_STRING) | bit(TYPE_FILE), 0);
    require(check, arg(1), bit(TYPE_WORD), 1);
    Cell* key = used(refinements, 0) ? arg(uint32_t(refinements[0])) : nullptr;
    if (key) require(check, key, kAnyString | bit(TYPE_BINARY) | bit(TYPE_INTEGER), 3);

    Cell* method_word = arg(1);
    auto method = crypto::method_named(symbol::utf8_name(word::symbol_of(method_word)));
    if (!method) error::fire(err::script::invalid_arg, method_word);
    using crypto::Method;
    // These three take no key, so giving one is an error rather than being ignored.
    bool plain = *method == Method::crc32 || *method == Method::tcp || *method == Method::adler32;
    Cell with = word::named("with");
    if (key && plain) error::fire(err::script::invalid_refine_arg, &with, method_word);
    // The hash method cannot do without a key, and the test on text_key below refuses strings and
    // binaries for it, which leaves an integer.
    if (!key && *method == Method::hash) error::fire(err::script::invalid_refine_arg, &with, method_word);
    bool text_key = key && (matches(kAnyString, key) || cell::type(key) == TYPE_BINARY);
    if (text_key && *method == Method::hash) error::fire(err::script::invalid_refine_arg, &with, key);

    if (cell::type(arg(0)) == TYPE_FILE) {
        // The content replaces the file name on the stack, which keeps it reachable and lets the
        // code below treat it like data passed directly.
        Cell* content = file::services().read(arg(0), nullptr, nullptr, true, false);
        stack::set_last(content);
    }
    // Fetched again here, after the file branch may have replaced it. The type test that follows
    // also covers a read that gave neither a binary nor a string.
    Cell* data = arg(0);
    if (cell::type(data) != TYPE_BINARY && cell::type(data) != TYPE_STRING)
        error::fire(err::script::invalid_arg, data);
    Bytes bytes = bytes_of(data);

    switch (*method) {
        case Method::crc32: integer::set_result(crypto::crc32(bytes.data, bytes.length)); return done();
        case Method::tcp: integer::set_result(crypto::tcp_checksum(bytes.data, bytes.length)); return done();
        case Method::adler32: integer::set_result(crypto::adler32(bytes.data, bytes.length)); return done();
        default: break;
    }
    crypto::Digest digest;
    if (!key) {
        digest = crypto::digest(bytes.data, bytes.length, *method);
    } else if (text_key) {
        // A string key is used as its UTF-8 bytes, a binary key as it stands; k must live until
        // hmac returns, as the call borrows its bytes.
        Bytes k = bytes_of(key);
        digest = crypto::hmac(bytes.data, bytes.length, k.data, k.length, *method);
    } else if (cell::type(key) == TYPE_INTEGER) {
        integer::set_result(crypto::table_hash(bytes.data, bytes.length, integer::get(key)));
        return done();
    } else {
        // Reached only with check off, since require has otherwise refused a key of any other
        // type.
        error::fire(err::script::invalid_arg, key);
    }
    stack::set_result(binary::load(digest.bytes, digest.size));
    return STATUS_OK;
}

}  // namespace kov::natives
