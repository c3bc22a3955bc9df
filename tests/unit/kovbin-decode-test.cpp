// Reading hostile bytes: every malformed file gives `invalid-data`,
// `kb-invalid-record` or `no-codec`, never a crash, a hang or an
// allocation the data alone asks for; what was read before stays.
#include <zstd.h>

#include "datatypes/word.h"
#include "tests/unit/kovbin-fixture.h"

using namespace kov;
using test::KovbinTest;
using test::on_evaluator_stack;
using test::raised;

namespace {

constexpr ErrorId kInvalidRecord = err::script::kb_invalid_record;

void set_global(const char* name, const Cell* value) {
    Cell w = *word::load(name);
    word::set_value(&w, value);
}

std::string varint_hex(uint32_t v) {
    std::vector<uint8_t> out;
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
    return KovbinTest::hex(out);
}

// A compact file of the records, without symbols.
std::string compact_file(const std::string& records) {
    std::string r;
    for (char c : records)
        if (c != ' ') r += c;
    return "4B4F5642494E020101" + varint_hex(uint32_t(r.size() / 2)) + r;
}

// A normal file of the records (32-bit words, written as hexadecimal).
std::string normal_file(const std::string& records) {
    std::string r;
    for (char c : records)
        if (c != ' ') r += c;
    return "4B4F5642494E0200" "01000000" + KovbinTest::hex({uint8_t(r.size() / 2), uint8_t(r.size() / 2 >> 8), 0, 0}) +
           r;
}

// A compact file of the records with a symbol section of the names.
std::string compact_file(const std::string& records, const std::vector<std::string>& names) {
    std::string r;
    for (char c : records)
        if (c != ' ') r += c;
    std::string offsets, strings;
    for (const std::string& name : names) {
        uint32_t at = uint32_t(strings.size() / 2);
        offsets += KovbinTest::hex({uint8_t(at), uint8_t(at >> 8), 0, 0});
        strings += KovbinTest::hex(std::vector<uint8_t>(name.begin(), name.end())) + "00";
    }
    return "4B4F5642494E020501" + varint_hex(uint32_t(r.size() / 2)) + varint_hex(uint32_t(names.size())) +
           varint_hex(uint32_t(strings.size() / 2)) + offsets + strings + r;
}

}  // namespace

// The decoder errors of the tables, and where the position points.
TEST_F(KovbinTest, MalformedFilesRaiseInvalidRecord) {
    Throw t = decode_error(unhex("4B4F5642494E020001000000040000000D000000"));
    EXPECT_EQ(t.error, kInvalidRecord);
    EXPECT_EQ(t.args[0].data2, 17u);  // the record of type 13 starts at byte 17

    const char* files[] = {
        // a varint whose fifth byte uses its high bits
        "4B4F5642494E020101FFFFFFFF1000",
        // a set record in codec data
        "4B4F5642494E020501040102000000006100C40F0085",
        // full references of depth 0 and 65,537
        "4B4F5642494E02010102FF00",
        "4B4F5642494E02010104FF81800400",
        // a block of 4 G cells in 20 bytes
        "4B4F5642494E020001000000" "0C000000" "05000000" "00000000" "FFFFFFFF",
    };
    for (const char* file : files) EXPECT_EQ(decode_error(unhex(file)).error, kInvalidRecord) << file;

    const std::string compact[] = {
        "0B",                // a varint cut off by the end
        "3F00",              // type id 0 by the escape
        "C5",                // a lead byte that means nothing
        "C185",              // a typed reference before an immediate
        "0D00",              // symbol!
        "3F3C",              // an id above the known ones
        "2A00",              // series!
        "070F616263",        // a string whose unit code is 3
        "2F00000100",        // a date with bit 16 set but no F
        "6F0000000000000000000000",  // F without the time flag
        "0A808044",          // a code point above 10FFFFh
        "210D",              // a typeset longer than 12 bytes
        "670200",            // a tuple of 2
        "31000A00000000000000000000",  // money with a digit above 9
        "31FF0000000000000000000000",  // money of a currency not in the list
        "2301020304",        // a vector of element type 0
        "0100",              // datatype! of id 0
        "1500",              // native position 0
        "1580",              // a native position cut off by the end
        "15FFFF03",          // native 65,535: beyond the table
        "16FFFF03",          // action 65,535
        "1564",              // native 100: a spec must follow
        "0501",              // a block whose cell is missing
        "280181",            // a map of an odd count
        "2802050081",        // a key of a type no map takes
        "FF0101",            // a path beyond what was read
        "0502 070C616263 C147 8080808008 020000",  // a reference of head 2^31
        "0A",                // nothing after the type byte
    };
    for (const std::string& records : compact) {
        EXPECT_EQ(decode_error(unhex(compact_file(records))).error, kInvalidRecord) << records;
    }
    for (const char* records : {"15000000 00000000", "15000000 FFFF0000", "16000000 FFFFFFFF"}) {
        EXPECT_EQ(decode_error(unhex(normal_file(records))).error, kInvalidRecord) << records;
    }
}

// An object's class id is kept by boot data only: codec data gives -1.
TEST_F(KovbinTest, CodecObjectsHaveNoClass) {
    const Cell* obj = decode_one(unhex(compact_file("20 0A 0E 0A 02 00 01", {"x", "y"})));
    ASSERT_EQ(cell::type(obj), TYPE_OBJECT);
    EXPECT_EQ(int32_t(obj->data2), -1);
}

// Every count is checked against the bytes left before anything is made:
// strings, blocks, maps, vectors, bit sets and contexts that claim more
// than the file holds.
TEST_F(KovbinTest, CountsBeyondTheDataAreRefusedBeforeAllocating) {
    const std::string compact[] = {
        "07FCFFFFFF07",      // 512 M units
        "29FFFFFFFF0F",      // a binary of 4 GB
        "05FFFFFFFF0F",      // a block of 4 G cells
        "28FEFFFFFF0F",      // a map
        "232EFFFFFFFF0F",    // a vector of 32-bit integers
        "1EFFFFFFFF0F",      // a bit set
        "0E02FFFFFFFF0F",    // a context of 4 G words
        "18FFFFFFFF0F00",    // a function whose spec claims 4 G cells
    };
    for (const std::string& records : compact) {
        EXPECT_EQ(decode_error(unhex(compact_file(records))).error, kInvalidRecord) << records;
    }
    EXPECT_EQ(decode_error(unhex(normal_file("07010000 00000000 FFFFFFFF"))).error, kInvalidRecord);
    EXPECT_EQ(decode_error(unhex(normal_file("28000000 FFFFFFFF"))).error, kInvalidRecord);
}

// A million nested blocks end in `kb-invalid-record` at the nesting
// limit, and the process goes on.
TEST_F(KovbinTest, DeepNestingIsRefused) {
    std::string records;
    records.reserve(4000002);
    for (int i = 0; i < 1000000; i++) records += "0501";
    records += "80";
    std::vector<uint8_t> file = unhex(compact_file(records));
    on_evaluator_stack([&] { EXPECT_EQ(decode_error(file).error, kInvalidRecord); });
    EXPECT_EQ(run("1 + 1"), "2");
}

// Reader and writer share the nesting limit: what the writer writes at the
// limit reads back, one level more the writer refuses.
TEST_F(KovbinTest, TheWriterKeepsToTheReadersLimit) {
    // Blocks nested n deep, built without a safepoint in between.
    auto nested = [](int n) {
        Cell inner;
        block::make_at(cell::make(&inner, TYPE_UNSET), 1);
        for (int i = 1; i < n; i++) {
            Cell outer;
            block::make_at(cell::make(&outer, TYPE_UNSET), 1);
            block::append_copy(&outer, &inner);
            inner = outer;
        }
        return root::append(&inner);
    };
    Cell* deep = nested(int(kovbin::kMaxDepth));
    Cell* deeper = nested(int(kovbin::kMaxDepth) + 1);
    on_evaluator_stack([&] {
        for (bool compact : {true, false}) {
            Cell* back = decode_one(encode(deep, compact));
            EXPECT_EQ(cell::type(back), TYPE_BLOCK);
            EXPECT_EQ(raised([&] { encode(deeper, compact); }).error, err::internal::too_deep);
        }
    });
}

// Not a Kovbin file, or a compressed payload that does not decode:
// `invalid-data` with the payload.
TEST_F(KovbinTest, WrongMagicAndBadCompressedPayloadsAreInvalidData) {
    const char* files[] = {
        "4B4F5642494F0201010185",        // another magic
        "4B4F5642",                      // fewer than 8 bytes
        "4B4F5642494E020300000010000000",  // a compressed size beyond the bytes that follow
        "4B4F5642494E02030500000001020304FF",  // a frame that does not decode
    };
    for (const char* hex_file : files) {
        Cell* payload = value_of(std::string("#{") + hex_file + "}");
        Cell target;
        cell::make(&target, TYPE_UNSET);
        Cell* held = root::append(block::make_at(&target, 4));
        Throw t = raised([&] { kovbin::decode_binary(payload, held); });
        EXPECT_EQ(t.error, err::script::invalid_data) << hex_file;
    }
}

// A compressed file reads as its payload; a bad record inside is counted
// from the decompressed payload's first byte.
TEST_F(KovbinTest, CompressedPayloads) {
    auto compressed = [](const std::string& file_hex) {
        std::vector<uint8_t> file = unhex(file_hex);
        std::vector<uint8_t> frame(ZSTD_compressBound(file.size() - 8));
        frame.resize(ZSTD_compress(frame.data(), frame.size(), file.data() + 8, file.size() - 8, 3));
        std::vector<uint8_t> out(file.begin(), file.begin() + 8);
        out[7] |= 2;
        uint32_t n = uint32_t(frame.size());
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(n >> (8 * i)));
        out.insert(out.end(), frame.begin(), frame.end());
        return out;
    };
    EXPECT_EQ(mold(*decode_one(compressed(compact_file("0502 85 070C616263")))), "[5 \"abc\"]");
    EXPECT_EQ(mold(*decode_one(compressed(normal_file("0B000000 05000000")))), "5");
    Throw t = decode_error(compressed(normal_file("0B000000 05000000 0D000000")));
    EXPECT_EQ(t.error, kInvalidRecord);
    EXPECT_EQ(t.args[0].data2, 17u);  // 8 bytes of counts, 8 of the integer, then the bad record
}

// Types the format never holds raise `no-codec` with the datatype.
TEST_F(KovbinTest, UnserialisableTypesInTheDataRaiseNoCodec) {
    for (const char* records : {"30", "1D", "2E", "1F", "36"}) {
        Throw t = decode_error(unhex(compact_file(records)));
        EXPECT_EQ(t.error, err::access::no_codec) << records;
        EXPECT_EQ(cell::type(&t.args[0]), TYPE_DATATYPE) << records;
    }
    Throw t = decode_error(unhex(normal_file("30000000")));
    EXPECT_EQ(t.error, err::access::no_codec);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_PORT));
}

// The values read before an error stay in the target, each as its
// datatype keeps it: a function whose spec was refused is none, an object
// cut short has all its fields, a map the pairs before the failing one.
TEST_F(KovbinTest, ValuesBeforeAnErrorStay) {
    const struct {
        const char* records;
        const char* molded;
    } cases[] = {
        {"81 82 0D", "[1 2]"},
        {"81 18 01 00 0E 05 00 05 01 81 05 00", "[1 none]"},
        {"20 00 0E 1A 02 00 02 81 0D", "[make object! [\n    a: 1\n    b: unset\n]]"},
        {"28 04 0F00 81 0500 82", "[#[\n    a: 1\n]]"},
    };
    for (const auto& c : cases) {
        Cell target;
        cell::make(&target, TYPE_UNSET);
        Cell* held = root::append(block::make_at(&target, 4));
        std::vector<uint8_t> file = unhex(compact_file(c.records, {"a", "A", "b"}));
        raised([&] { kovbin::decode(file.data(), file.size(), held, nullptr); });
        EXPECT_EQ(mold(*held), c.molded) << c.records;
    }
}



// A symbol's spelling must be UTF-8 wherever a bad byte lies: after ASCII
// letters, at the start, or a sequence the spelling's end cuts.
TEST_F(KovbinTest, SymbolSpellingsMustBeUtf8) {
    EXPECT_EQ(mold(*decode_one(unhex(compact_file("0501 0F00", {"caf\xC3\xA9"})))), "[caf\xC3\xA9]");
    for (const char* name : {"abc\xFF", "\x80", "ab\xC3", "a\xE2\x82"}) {
        EXPECT_EQ(decode_error(unhex(compact_file("0501 0F00", {name}))).error, kInvalidRecord) << name;
    }
}

// Decoded values keep what their datatypes rely on: a function's spec is
// one `func` accepts and names its context's words; contexts have the kind
// of their owner and no word twice; handler fields and word indexes lie
// inside their context; a reference gives a value of the record's own kind.
TEST_F(KovbinTest, DecodedValuesKeepTheirInvariants) {
    // func [a] [a]: the body word is a reference to the function
    set_global("d", decode_one(unhex(compact_file("18 01 01 0E 05 01 00 05 01 0F00 05 01 C14F0000 01 00", {"a"}))));
    EXPECT_EQ(run("d 5"), "5");
    // an object with an on-change* handler at field 0, none at -1
    decode_one(unhex(compact_file("60 00 00 FFFF07 0E 0A 01 00", {"a"})));
    // a word of index -1 (as `self`) in its object
    decode_one(unhex(compact_file("4F 00 01 20 00 0E 0A 01 00", {"a"})));

    const std::string refused[] = {
        "18 01 01 0E 05 01 02 05 01 0F00 05 00",  // context word b, spec word a
        "18 01 00 0E 05 00 05 01 81 05 00",       // the spec [1]
        "18 01 00 0E 02 00 05 00 05 00",          // a function over an object context
        "20 00 0E 06 00",                         // an object with its values on the stack
        "0E 00 00",                               // a second global context
        "0E 01 00",                               // a function context as a record
        "20 00 0E 0A 02 00 00",                   // the same word twice
        "20 00 0E 0A 02 00 01",                   // ... in another spelling
        "60 00 808028 FFFF07 0E 0A 01 00",        // a handler field beyond the object
        "4F 00 0A 20 00 0E 0A 01 00",             // a word index beyond its object
        "0502 0500 C107 02 00 00",                // a string over a block's series
        "0502 0705AC20 C129 020000",              // a binary over 2-byte units
        "0502 81 C14F0000 020000",                // a word whose owner is an integer
        "0502 81 C120 020000",                    // an object that is an integer
        "22 FF0F 03 03 03 03 03 03",              // an error code the catalog does not have
    };
    for (const std::string& records : refused) {
        EXPECT_EQ(decode_error(unhex(compact_file(records, {"a", "A", "b"}))).error, kInvalidRecord) << records;
    }
}

// A native or action must name a filled slot with the spec start-up gave
// it; an op must be one `make op!` makes.
TEST_F(KovbinTest, NativesAndOpsAreCheckedAgainstStartUp) {
    for (bool compact : {true, false}) {
        // The shape of slot 1 and its declaration's types, but not its words.
        Cell* other = value_of("make native! [[a [any-type!] b [block!]] 1]");
        EXPECT_EQ(decode_error(encode(other, compact)).error, kInvalidRecord);
    }
    // :append as an op: three arguments and refinements
    std::vector<uint8_t> file = encode(value_of(":append"), true);
    std::string text = hex(file);
    size_t records = text.find("1619");  // action! 25
    ASSERT_NE(records, std::string::npos);
    std::string as_op = text.substr(records);
    std::string names_part = text.substr(0, records);
    // rebuild with one more byte of records: the op's type byte
    std::vector<uint8_t> op_file = unhex(names_part.substr(0, 18) + varint_hex(uint32_t(as_op.size() / 2 + 1)) +
                                         names_part.substr(18 + varint_hex(uint32_t(as_op.size() / 2)).size()) +
                                         "17" + as_op);
    EXPECT_EQ(decode_error(op_file).error, kInvalidRecord);
}

// Image records are checked against the bytes that follow before any
// pixel is allocated: a size the records cannot hold, a side beyond 65535
// or a typed reference to something else is an invalid record.
TEST_F(KovbinTest, HostileImageRecords) {
    const char* const compact[] = {
        "35",                    // no size
        "35 FFFF03 FFFF03",      // 65535 × 65535 claimed, no pixels
        "35 808004 01 00000000", // a width beyond 65535
        "35 02 01 00000000",     // 2 × 1 with one pixel
        "35 01",                 // no height
        "C1 35 01 00",           // a typed reference with no value before it
    };
    for (const char* records : compact) EXPECT_EQ(decode_error(unhex(compact_file(records))).error, kInvalidRecord) << records;
    const char* const normal[] = {
        "35000000 00000000",                    // no size
        "35000000 00000000 FFFFFFFF",           // 65535 × 65535 claimed
        "35000000 00000000 02000100 00000000",  // 2 × 1 with one pixel
        "35000000 00000080 01000100 00000000",  // a head beyond what a series holds
    };
    for (const char* records : normal) EXPECT_EQ(decode_error(unhex(normal_file(records))).error, kInvalidRecord) << records;
    // A typed reference to a block is not an image.
    EXPECT_EQ(decode_error(unhex(compact_file("05 01 80 C1 35 01 00"))).error, kInvalidRecord);
    // A 0 × 3 image holds no pixels and needs none.
    EXPECT_EQ(mold(*decode_one(unhex(compact_file("35 00 03")))), "make image! [0x3 #{}]");
}
