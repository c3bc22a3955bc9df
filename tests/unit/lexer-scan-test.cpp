// The scan machinery: callback events and their answers, positions, nested
// scans that grow the shared work area, deep nesting without machine stack,
// and arbitrary bytes.
#include <pthread.h>

#include <functional>
#include <random>

#include "evaluator/lexer-state.h"
#include "tests/unit/lexer-fixture.h"

namespace kov::test {
namespace {

const char* event_name(lexer::Event e) {
    switch (e) {
        case lexer::EV_PRESCAN: return "prescan";
        case lexer::EV_SCAN: return "scan";
        case lexer::EV_LOAD: return "load";
        case lexer::EV_OPEN: return "open";
        case lexer::EV_CLOSE: return "close";
        default: return "error";
    }
}

// A callback whose answer and side effects the test chooses.
struct Recorder {
    std::vector<std::string> events;
    std::vector<lexer::EventInfo> infos;
    std::function<bool(const lexer::EventInfo&, uint32_t* input)> answer = [](const lexer::EventInfo&, uint32_t*) {
        return true;
    };
    lexer::Callback callback;

    explicit Recorder(uint32_t mask = lexer::kAllEvents) {
        callback.mask = mask;
        callback.context = this;
        callback.fire = [](void* context, const lexer::EventInfo& e, uint32_t* input) {
            auto* self = static_cast<Recorder*>(context);
            self->events.emplace_back(event_name(e.event));
            self->infos.push_back(e);
            return self->answer(e, input);
        };
    }

    std::string joined() const {
        std::string out;
        for (const std::string& e : events) out += (out.empty() ? "" : " ") + e;
        return out;
    }
};

class LexerScanTest : public LexerTest {
protected:
    std::string traced(const std::string& text, Recorder& r) {
        Cell out;
        cell::make(&out, TYPE_NONE);
        lexer::scan(&out, bytes(text), uint32_t(text.size()), false, true, true, false, nullptr, &r.callback, nullptr,
                    nullptr);
        return describe_items(&out, " ");
    }
};

TEST_F(LexerScanTest, CallbackSeesTheEventsInTheirOrder) {
    struct Case {
        const char* text;
        const char* events;
    } cases[] = {
        {"a", "prescan scan load"},
        {"[a]", "prescan open prescan scan load prescan close"},
        {"a/b", "prescan open scan load prescan scan load close"},
        {"{s}", "prescan open close scan load"},
        {";c", "prescan scan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder r;
        traced(c.text, r);
        EXPECT_EQ(r.joined(), c.events);
    }
    Recorder only(lexer::EV_OPEN | lexer::EV_CLOSE);
    EXPECT_EQ(traced("[a]", only), "[a]");
    EXPECT_EQ(only.joined(), "open close");
}

TEST_F(LexerScanTest, AnswersSteerTheScan) {
    struct Case {
        uint32_t event;
        const char* text;
        const char* values;
    } cases[] = {
        {lexer::EV_LOAD, "a b", ""},      // the value is removed
        {lexer::EV_SCAN, "a b", ""},      // no value is made
        {lexer::EV_PRESCAN, "a [b]", ""}, // the token is skipped
        {lexer::EV_OPEN, "[a]", "a"},     // not opened: the closer finds nothing open, and that error is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder r;
        r.answer = [&](const lexer::EventInfo& e, uint32_t*) { return e.event != c.event && e.event != lexer::EV_ERROR; };
        EXPECT_EQ(traced(c.text, r), c.values);
    }
}

TEST_F(LexerScanTest, DroppedErrorResumesAfterTheFailedToken) {
    // Left where it was, the scan goes on one character after the token start.
    Recorder r;
    r.answer = [](const lexer::EventInfo& e, uint32_t*) { return e.event != lexer::EV_ERROR; };
    EXPECT_EQ(traced("}", r), "");
    EXPECT_EQ(traced("} a \\ b", r), "a b");
    // Moved on by the callback, it goes on from there.
    Recorder mover;
    mover.answer = [](const lexer::EventInfo& e, uint32_t* input) {
        if (e.event == lexer::EV_ERROR) *input = e.start + 4;
        return e.event != lexer::EV_ERROR;
    };
    EXPECT_EQ(traced("1a  xy z", mover), "xy z");
}

TEST_F(LexerScanTest, MovedInputIsClampedToTheText) {
    Recorder r;
    r.answer = [](const lexer::EventInfo& e, uint32_t* input) {
        if (e.event == lexer::EV_LOAD) *input = 1000;
        return true;
    };
    EXPECT_EQ(traced("a b c", r), "a");
}

TEST_F(LexerScanTest, PositionsCountCharactersForStringsAndBytesOtherwise) {
    std::string text = "\xC3\xA9t\xC3\xA9 ab";
    Recorder bytes_seen(lexer::EV_SCAN);
    traced(text, bytes_seen);
    ASSERT_EQ(bytes_seen.infos.size(), 2u);
    EXPECT_EQ(bytes_seen.infos[1].start, 6u);
    EXPECT_EQ(bytes_seen.infos[1].end, 8u);

    Cell source;
    string::make_at(&source, 8, 2);
    const uint32_t code_points[] = {0xE9, 't', 0xE9, ' ', 'a', 'b'};
    for (uint32_t cp : code_points) string::append_code_point(string::buffer(&source), cp);
    Recorder chars_seen(lexer::EV_SCAN);
    Cell out;
    lexer::scan_string(&out, &source, -1, false, true, true, false, nullptr, &chars_seen.callback, nullptr);
    ASSERT_EQ(chars_seen.infos.size(), 2u);
    EXPECT_EQ(chars_seen.infos[0].start, 0u);
    EXPECT_EQ(chars_seen.infos[0].end, 3u);
    EXPECT_EQ(chars_seen.infos[1].start, 4u);
    EXPECT_EQ(chars_seen.infos[1].end, 6u);
    EXPECT_EQ(chars_seen.infos[1].input, 6u);
}

// Nested scans from a callback grow the work area and stack their texts;
// the outer scan's values and position stay intact.
TEST_F(LexerScanTest, NestedScansLeaveTheOuterScanIntact) {
    std::string many;
    for (int i = 0; i < 3000; i++) many += std::to_string(i) + " ";
    Cell big_text;
    std::string big(150000, ' ');
    big += "last";
    string::make_at(&big_text, uint32_t(big.size()), 1);
    string::append_c_bytes(&big_text, big.data(), big.size());

    std::vector<std::string> inner;
    Recorder r(lexer::EV_LOAD);
    r.answer = [&](const lexer::EventInfo&, uint32_t*) {
        Cell out;
        lexer::scan(&out, bytes(many), uint32_t(many.size()), false, true, true, false, nullptr, nullptr, nullptr,
                    nullptr);
        inner.push_back(std::to_string(memory::buffer_of(out.data2)->tail / 16));
        lexer::scan_string(&out, &big_text, -1, false, true, true, false, nullptr, nullptr, nullptr);
        inner.push_back(describe_items(&out, " "));
        // A nested scan that fails leaves nothing behind.
        EXPECT_EQ(raised([&] { lexer::scan(&out, bytes("[1a"), 3, false, true, true, false, nullptr, nullptr, nullptr, nullptr); }).error,
                  err::syntax::invalid);
        EXPECT_EQ(lexer::active_scans(), 1u);
        return true;
    };
    EXPECT_EQ(traced("x [y \"z\"]", r), "x [y \"z\"]");
    EXPECT_GT(lexer::work_area_capacity(), 1000u);
    ASSERT_EQ(inner.size(), 6u);
    EXPECT_EQ(inner[0], "3000");
    EXPECT_EQ(inner[1], "last");
    EXPECT_EQ(lexer::active_scans(), 0u);
}

// A throw out of a callback leaves through the scan: the scan unlinks and
// the values read so far are stored.
TEST_F(LexerScanTest, ThrowFromACallbackUnwindsTheScan) {
    Recorder r(lexer::EV_LOAD);
    int loads = 0;
    r.answer = [&](const lexer::EventInfo&, uint32_t*) {
        if (++loads == 3) error::fire(err::internal::limit_hit);
        return true;
    };
    Cell out;
    cell::make(&out, TYPE_NONE);
    std::string text = "a [b c] d";
    Throw t = raised([&] {
        lexer::scan(&out, bytes(text), uint32_t(text.size()), false, true, true, false, nullptr, &r.callback, nullptr,
                    nullptr);
    });
    EXPECT_EQ(t.error, err::internal::limit_hit);
    EXPECT_EQ(describe(&out), "[a [b c]]");
    EXPECT_EQ(lexer::active_scans(), 0u);
    EXPECT_EQ(loaded("1 2"), "1 2");
}

// Nesting costs work-area cells, not machine stack: a deep text loads on a
// thread with a 256 KB stack.
TEST_F(LexerScanTest, DeepNestingNeedsNoMachineStack) {
    constexpr int kDepth = 100000;
    struct Job {
        LexerScanTest* test;
        std::string closed, open;
        int depth = -1;
        ErrorId open_error{};
    } job{this, std::string(kDepth, '[') + std::string(kDepth, ']'), std::string(kDepth, '(')};
    auto body = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        Cell out = j->test->load(j->closed);
        int depth = 0;
        for (Cell c = out; cell::type(&c) == TYPE_BLOCK && memory::buffer_of(c.data2)->tail > 0; depth++)
            c = *reinterpret_cast<Cell*>(memory::buffer_of(c.data2)->data());
        j->depth = depth;
        try {
            j->test->load(j->open);
        } catch (const Throw& t) {
            j->open_error = t.error;
        }
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.depth, kDepth);
    EXPECT_EQ(job.open_error, err::syntax::missing);
}

// Any bytes give values or a syntax error, in every mode and as a string.
TEST_F(LexerScanTest, ArbitraryBytesNeverBreakAScan) {
    static const std::string kPieces[] = {
        "#{", "#[", "#(", "%{", "}%", "^(", "1.#", "$", ":", "/", "@", "<", "'", ";", "T", "W", "x", "h",
        "\xC2\xA0", "[", "]", "(", ")", "{", "}", "\"", " ", "\n", "1", "0", "a", "E", "-", "+", ".", ",",
        "#", "%", "^", "e", "2020-", "1x", "\\", "=", ">", "\xE0", "\x80", "\xF5", "\xFF", std::string("\0", 1),
    };
    std::mt19937 random(20240611);
    for (int round = 0; round < 4000; round++) {
        std::string text;
        int pieces = int(random() % 24);
        for (int i = 0; i < pieces; i++) {
            if (random() % 4 == 0) text += char(random() % 256);
            else text += kPieces[random() % std::size(kPieces)];
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        const uint8_t* p = bytes(text);
        uint32_t n = uint32_t(text.size());
        try {
            load(text);
        } catch (const Throw& t) {
            ASSERT_TRUE(t.error.category == ErrorCategory::syntax || t.error == err::internal::not_done);
        }
        int scanned = lexer::scan(nullptr, p, n, true, true, false, false, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(scanned >= 0 && scanned < int(TYPE_ID_LIMIT));
        lexer::scan(nullptr, p, n, false, false, true, false, nullptr, nullptr, nullptr, nullptr);
        Cell source;
        string::make_at(&source, n, 1);
        for (uint8_t b : text) string::append_code_point(string::buffer(&source), b);
        try {
            Cell out;
            lexer::scan_string(&out, &source, -1, false, true, true, false, nullptr, nullptr, nullptr);
        } catch (const Throw& t) {
            ASSERT_TRUE(t.error.category == ErrorCategory::syntax || t.error == err::internal::not_done);
        }
        ASSERT_EQ(lexer::active_scans(), 0u);
    }
}

// A string source's positions count characters. The count's word-wise and
// vector paths must agree with a byte-by-byte count at every start offset
// and length (runs of 8 and 16, their tails, and past the vector path's 255
// rows of sixteen), on bytes drawn from every UTF-8 role: ASCII, lead bytes,
// continuation bytes, and bytes no text holds.
TEST(LexerPositions, CharacterCountsAgreeOnEveryPath) {
    std::mt19937 draw(7);
    const uint8_t kinds[] = {'a', ' ', 0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xEF, 0xF0, 0xF7, 0xFF};
    std::vector<uint8_t> bytes(9000);
    for (uint8_t& b : bytes) b = draw() % 3 ? kinds[draw() % std::size(kinds)] : uint8_t(draw());
    auto by_bytes = [](const uint8_t* p, const uint8_t* end) {
        uint32_t n = 0;
        for (; p < end; p++) n += (*p & 0xC0) != 0x80;
        return n;
    };
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t from = 0; from < 17; from++)
        for (size_t length = 0; length <= 70; length++) ranges.emplace_back(from, length);
    for (size_t length : {4079u, 4080u, 4081u, 4096u, 8191u, 8983u}) ranges.emplace_back(3, length);
    for (auto [from, length] : ranges) {
        SCOPED_TRACE(testing::Message() << "from " << from << " length " << length);
        const uint8_t* p = bytes.data() + from;
        uint32_t expected = by_bytes(p, p + length);
        EXPECT_EQ(lexer::count_code_points(p, p + length), expected);
        EXPECT_EQ(lexer::detail::count_code_points_words(p, p + length), expected);
#if defined(__SSE2__)
        EXPECT_EQ(lexer::detail::count_code_points_vector(p, p + length), expected);
#endif
    }
}

}  // namespace
}  // namespace kov::test
