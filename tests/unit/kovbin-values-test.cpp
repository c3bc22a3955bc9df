// Values through the binary value format and back: every serialisable
// type, sharing, cycles, bindings, functions, natives, ops and errors, in
// both layouts, with a collection at every level the reader and writer
// enter; and what the writer refuses.
#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/words.h"
#include "tests/unit/kovbin-fixture.h"

using namespace kov;
using test::KovbinTest;
using test::raised;

namespace {

// One value of every type the format holds, nested in a block.
const char* const kSamples = R"kov(reduce [
    none true false integer! #"a" #"^(20AC)" 0 63 64 -1 2147483647 -2147483648 1.5 -0.0 1e300 0.1 50% 12.5%
    1:00:00 -0:00:01.5 1-Jan-2000 29-Feb-2024/23:59:59.5 1-Jan-2000/10:00+2:00 1x2 (1.5, 2.5) (1, 2, 3)
    1.2.3 1.2.3.4.5.6.7.8.9.10.11.12 $1.23 -$2.5 EUR$3 make typeset! [integer! string!] #abc to issue! "" to issue! "a b"
    "abc" next "abc" "h^(e9)llo" "^(20AC)" "^(1F600)" %file.txt http://x.y/z <tag a> a@b.c @ref #{00FF} #{}
    make vector! [1 2 3] make vector! [float! 64 [1.5 2.5]] make vector! [char! 8 [#"a"]]
    make bitset! "abc" complement make bitset! "x"
    [a b [c]] to paren! [1 + 2] to path! [a b] to lit-path! [a b] to set-path! [a b] to get-path! [a b]
    make hash! [a 1 b 2] make map! [a: 1 b: "x"]
    'w [w: :w 'w /ref]
    make object! [a: 1 b: "x" f: func [x] [x + a]]
    func [a /r b] [a + 1]
    :if :append :+
    try [1 / 0]
])kov";

void set_global(const char* name, const Cell* value) {
    Cell w = *word::load(name);
    word::set_value(&w, value);
}

}  // namespace

// Every sample comes back as it was (its mold), in both layouts, also when
// a collection runs at each level; a second round gives the same bytes.
TEST_F(KovbinTest, EverySerialisableTypeRoundTrips) {
    Cell* samples = value_of(kSamples);
    for (bool hook : {false, true}) {
        kovbin::set_level_hook(hook ? kovbin::LevelHook([] { gc::collect(); }) : nullptr);
        for (bool compact : {true, false}) {
            std::vector<uint8_t> file = encode(samples, compact);
            Cell* back = decode_one(file);
            ASSERT_EQ(block::cell_count(back), block::cell_count(samples));
            for (int32_t i = 0; i < block::cell_count(samples); i++) {
                const Cell* a = block::cell_at(samples, uint32_t(i));
                const Cell* b = block::cell_at(back, uint32_t(i));
                EXPECT_EQ(cell::type(b), cell::type(a)) << i << " " << mold(*a);
                EXPECT_EQ(mold(*b), mold(*a)) << i;
            }
            std::vector<uint8_t> again = encode(back, compact);
            EXPECT_EQ(hex(encode(decode_one(again), compact)), hex(again));
        }
    }
}

// Sharing and cycles: series at several heads, a block inside itself, an
// object reached from its own field, one function twice.
TEST_F(KovbinTest, SharingAndCyclesAreKept) {
    Cell* v = value_of(R"(
        s: "abc" b: [1 2] c: [x] append/only c c
        o: make object! [blk: none] o/blk: reduce [o]
        f: func [a] [a * 2]
        reduce [s next s b b c o :f :f]
    )");
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(v, compact)));
        EXPECT_EQ(run("append d/1 \"!\" d/2"), "\"bc!\"");
        EXPECT_EQ(run("append d/3 3 d/4"), "[1 2 3]");
        EXPECT_EQ(run("same? d/5 d/5/2"), "true");
        EXPECT_EQ(run("same? d/6 d/6/blk/1"), "true");
        EXPECT_EQ(run("same? :d/7 :d/8"), "true");
        EXPECT_EQ(run("d/7 21"), "42");
    }
}

// Words come back bound to the decoded contexts: a method sees its
// object's fields, a function body its arguments, a word written before
// its object the same object.
TEST_F(KovbinTest, WordsAreBoundToTheDecodedContexts) {
    Cell* v = value_of(R"(
        o: make object! [a: 1 f: func [] [a * 10]]
        p: make object! [z: 42]
        reduce [o in p 'z p func [x /y k] [either y [x + k] [x]]]
    )");
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(v, compact)));
        EXPECT_EQ(run("d/1/f"), "10");
        EXPECT_EQ(run("d/1/a: 5 d/1/f"), "50");
        EXPECT_EQ(run("d/3/z: 7 get d/2"), "7");
        EXPECT_EQ(run("d/4 3"), "3");
        EXPECT_EQ(run("d/4/y 3 4"), "7");
        EXPECT_EQ(run("reflect :d/4 'body"), "[either y [x + k] [x]]");
        EXPECT_EQ(run("o/a"), "1");  // the original is left alone
    }
}

// The word written before its object carries the object inline; the
// object after it is a reference to the word's path.
TEST_F(KovbinTest, AnObjectMetFirstThroughAWord) {
    Cell* v = value_of("p: make object! [z: 42] reduce [in p 'z p]");
    std::string records = compact_records(v);
    // block of 2; word z with F, symbol 0, index 0, the object inline; then
    // a typed reference to the object at path [0 0]
    EXPECT_EQ(records.substr(0, 10), "05024F0000");
    EXPECT_EQ(records.substr(records.size() - 10), "C120020000");
}

// Natives, actions and ops come back callable; an op keeps its source.
TEST_F(KovbinTest, NativesActionsAndOps) {
    Cell* v = value_of("f: func [a b] [a * b] m: make op! :f reduce [:if :append :+ :m :f]");
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(v, compact)));
        EXPECT_EQ(run("d/1 true [5]"), "5");
        EXPECT_EQ(run("d/2 [1] 2"), "[1 2]");
        EXPECT_EQ(run("p: :d/3 3 p 4"), "7");
        EXPECT_EQ(run("q: :d/4 3 q 4"), "12");
        EXPECT_EQ(run("equal? :d/1 :if"), "true");
    }
}

// An error keeps its code and fields; paths reach its fields from arg1.
TEST_F(KovbinTest, ErrorsAndPathsIntoThem) {
    Cell* v = value_of("e: try [1 / 0] b: [1 2] e/arg1: b e/arg2: b e");
    std::string records = compact_records(v);
    // error, its code, arg1 = [1 2], arg2 a reference to [0 0]
    EXPECT_EQ(records.substr(0, 2), "22");
    EXPECT_NE(records.find("05028182C105020000"), std::string::npos) << records;
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(v, compact)));
        EXPECT_EQ(run("d/id"), "zero-divide");
        EXPECT_EQ(run("append d/arg1 3 d/arg2"), "[1 2 3]");
    }
}

// Symbols are numbered in the order first met, each once.
TEST_F(KovbinTest, SymbolsInTheOrderFirstMet) {
    std::vector<uint8_t> file = encode(value_of("[b a b]"), true);
    EXPECT_EQ(hex(file), "4B4F5642494E020501" "08" "02" "04" "00000000" "02000000" "62006100" "05030F000F010F00");
}

// A change handler still runs on the decoded object.
TEST_F(KovbinTest, ChangeHandlersSurvive) {
    Cell* v = value_of("make object! [a: 1 on-change*: func [w o n] [print [\"changed\" w n]]]");
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(v, compact)));
        printed().clear();
        run("d/a: 2");
        EXPECT_EQ(output(), "changed a 2\n");
    }
}

// A word without a context (the unbound refinements start-up makes) comes
// back a global word of its spelling.
TEST_F(KovbinTest, AWordWithoutAContextComesBackGlobal) {
    Cell* blk = value_of("[x]");
    *block::cell_at(blk, 0) = *words::refinements.local;
    ASSERT_EQ(block::cell_at(blk, 0)->data1, 0u);
    // normal layout: a global word (bit 25) of index -1, and nothing after it
    std::string normal = hex(encode(blk, false));
    EXPECT_EQ(normal.substr(normal.size() - 24), "13000002" "00000000" "FFFFFFFF") << normal;
    for (bool compact : {true, false}) {
        Cell* back = decode_one(encode(blk, compact));
        const Cell* w = block::cell_at(back, 0);
        EXPECT_EQ(cell::type(w), TYPE_REFINEMENT);
        EXPECT_EQ(w->data1, context::global());
        EXPECT_EQ(mold(*back), "[/local]");
    }
}

// A global word spelled in another case comes back the same word as the
// lexer makes it, keeping its spelling: it runs as the word it names.
TEST_F(KovbinTest, AGlobalWordInAnotherCaseIsTheSameWord) {
    Cell* blk = value_of("[NEGATE Pi]");
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(blk, compact)));
        EXPECT_EQ(run("mold d"), "\"[NEGATE Pi]\"");
        EXPECT_EQ(run("do d"), "-3.141592653589793");
    }
    // A spelling met again, as another type of word or in another case, is
    // the same global word each time, of the type its record names.
    Cell* again = value_of("[pi :pi 'PI /pi pi: Pi]");
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(again, compact)));
        EXPECT_EQ(run("mold d"), "\"[pi :pi 'PI /pi pi: Pi]\"");
        EXPECT_EQ(run("reduce [get d/1 get d/3 get d/6]"), "[3.141592653589793 3.141592653589793 3.141592653589793]");
    }
}

// What the format cannot hold raises `no-codec` with it and leaves nothing
// behind: the types never written, an op of a routine, a word bound to an
// error's field that was not written before it.
TEST_F(KovbinTest, TheWriterRefusesWhatTheFormatCannotHold) {
    const uint32_t headers[] = {TYPE_ROUTINE, TYPE_HANDLE, TYPE_EVENT, TYPE_TRIPLE, TYPE_PORT,
                                TYPE_OP | TYPE_ROUTINE << 16};
    for (uint32_t header : headers) {
        Cell* blk = value_of("[1 x]");
        cell::make(block::cell_at(blk, 1), header);
        for (bool compact : {true, false}) {
            Throw t = raised([&] { encode(blk, compact); });
            EXPECT_EQ(t.error, err::access::no_codec) << header;
            EXPECT_EQ(t.args[0].header, header);
        }
        EXPECT_EQ(hex(encode(value_of("[1]"), true)), "4B4F5642494E02010103050181");
    }
    // a name holding U+0000 would end at it in the file
    Cell* nul = value_of("to issue! \"a^@b\"");
    EXPECT_EQ(raised([&] { encode(nul, true); }).error, err::access::no_codec);
    Cell* field_word = value_of("e: try [1 / 0] in e 'arg1");
    for (bool compact : {true, false}) {
        EXPECT_EQ(raised([&] { encode(field_word, compact); }).error, err::access::no_codec);
        Cell* after = value_of("reduce [e in e 'arg1]");
        set_global("d", decode_one(encode(after, compact)));
        EXPECT_EQ(run("get d/2"), "none");
        EXPECT_EQ(run("d/1/arg1: 5 get d/2"), "5");
    }
}

// Images keep their pixels, their alpha, their head and their sharing in
// both layouts, also with a collection at every level; an image loaded
// from encoded bytes and never touched is decoded to be written.
TEST_F(KovbinTest, ImagesRoundTripWithHeadAlphaAndSharing) {
    Cell* v = value_of(
        "i: make image! [3x2 #{FF000000FF000000FFFFFFFF000000808080} #{00804000FF10}] "
        "reduce [next i i make image! [0x0] copy i]");
    for (bool hook : {false, true}) {
        kovbin::set_level_hook(hook ? kovbin::LevelHook([] { gc::collect(); }) : nullptr);
        for (bool compact : {true, false}) {
            Cell* back = decode_one(encode(v, compact));
            EXPECT_EQ(mold(*back), mold(*v));
            set_global("d", back);
            EXPECT_EQ(run("index? d/1"), "2");
            EXPECT_EQ(run("d/2/alpha"), "#{00804000FF10}");
            EXPECT_EQ(run("d/2/3x2"), "128.128.128.16");
            // one record behind d/1 and d/2, another behind the copy
            EXPECT_EQ(run("poke d/1 1 1.2.3.4 reduce [pick d/2 2 pick d/4 2]"), "[1.2.3.4 0.255.0.128]");
            EXPECT_EQ(run("length? d/3"), "0");
        }
    }
    kovbin::set_level_hook(nullptr);
    bitmap::Image picture;
    picture.width = 2, picture.height = 1, picture.words = {0xFF102030, 0xFF405060};
    std::vector<uint8_t> png;
    ASSERT_TRUE(bitmap::encode(picture, bitmap::FORMAT_PNG, &png));
    Cell* blk = value_of("[none]");
    image::init_image(block::cell_at(blk, 0), image_backend::node_from_bytes(png.data(), png.size()));
    for (bool compact : {true, false}) {
        set_global("d", decode_one(encode(blk, compact)));
        EXPECT_EQ(run("d/1/argb"), "#{302010FF605040FF}");
    }
}

// Values generated from a fixed seed: nested blocks, parens, maps and
// objects of the samples, with series shared between places and blocks
// that hold themselves. Each comes back with the same mold and the same
// sharing, in both layouts, with a collection at every level.
TEST_F(KovbinTest, GeneratedValuesRoundTrip) {
    const char* atoms[] = {"1", "-70000", "2.5", "50%", "1:30", "1-Jan-2000/10:00", "#\"x\"", "\"text\"",
                           "%file", "#{0102}", "1x2", "1.2.3", "$1", "#iss", "'w", "/r", "none", "true",
                           "s1", "s2", "next s1", "b1", "o1", "func [a] [a]", ":if"};
    uint64_t state = 12345;
    auto next = [&state](uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33) % n;
    };
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        uint32_t pick = next(depth > 3 ? 1 : 6);
        if (pick == 0 || pick > 3) return atoms[next(sizeof atoms / sizeof atoms[0])];
        std::string items;
        uint32_t n = next(5);
        for (uint32_t i = 0; i < n; i++) items += value(depth + 1) + " ";
        if (pick == 1) return "reduce [" + items + "]";
        if (pick == 2) return "to paren! reduce [" + items + "]";
        return "make object! [f1: " + value(depth + 1) + " f2: " + value(depth + 1) + "]";
    };
    kovbin::set_level_hook([] { gc::collect(); });
    for (int round = 0; round < 20; round++) {
        std::string text = "s1: \"shared\" s2: next s1 b1: [x] append/only b1 b1 o1: make object! [z: 1] "
                           "v: reduce [" + value(0) + " " + value(0) + " s1 b1] v";
        Cell* v = value_of(text);
        for (bool compact : {true, false}) {
            Cell* back = decode_one(encode(v, compact));
            EXPECT_EQ(mold(*back), mold(*v)) << text;
            set_global("d", back);
            int32_t n = block::cell_count(back);
            EXPECT_EQ(run("append d/" + std::to_string(n - 1) + " \"!\" d/" + std::to_string(n - 1)),
                      "\"shared!\"");
            EXPECT_EQ(run("same? d/" + std::to_string(n) + " d/" + std::to_string(n) + "/2"), "true");
        }
    }
}
