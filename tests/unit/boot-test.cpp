// Start-up: the boot blob and the literal table, booting from the blob or
// from the module texts, the boot order and its errors, and compiled mode.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boot/boot-data.h"
#include "boot/console-mode.h"
#include "boot/library-boot.h"
#include "boot/runtime-init.h"
#include "boot/startup.h"
#include "boot/system.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/symbol.h"
#include "io/kovbin.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/throw.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

// The module texts of the source tree, and libraries made of them.
class SourceLibrary {
public:
    SourceLibrary() {
        std::stringstream paths(KOV_LIBRARY_MODULE_PATHS);
        std::string path;
        while (std::getline(paths, path, ',')) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string name = path.substr(path.find_last_of('/') + 1);
            add(name, text.str(), boot_data::console_of(path.c_str(), uint32_t(std::stoul(name))));
        }
    }

    // Adds a module at its step's place, after the modules of its step
    // added before it (the list's own order within a step).
    SourceLibrary& add(const std::string& name, const std::string& text,
                       boot_data::Console console = boot_data::BOTH_CONSOLES) {
        size_t at = 0;
        while (at < names_.size() && std::stoul(names_[at]) <= std::stoul(name)) at++;
        names_.insert(names_.begin() + std::ptrdiff_t(at), name);
        texts_.insert(texts_.begin() + std::ptrdiff_t(at), text);
        consoles_.insert(consoles_.begin() + std::ptrdiff_t(at), console);
        return *this;
    }

    const boot_data::Library* library() {
        modules_.clear();
        for (size_t i = 0; i < names_.size(); i++) {
            modules_.push_back({names_[i].c_str(), uint32_t(std::stoul(names_[i])),
                                reinterpret_cast<const unsigned char*>(texts_[i].data()), texts_[i].size(),
                                consoles_[i]});
        }
        library_ = {modules_.data(), uint32_t(modules_.size()), nullptr, 0};
        return &library_;
    }

private:
    std::vector<std::string> names_, texts_;
    std::vector<boot_data::Console> consoles_;
    std::vector<boot_data::Module> modules_;
    boot_data::Library library_{};
};

std::string mold_all(const Cell& value) {
    Cell v = value;
    Cell* top = stack::g_args.top;
    Cell* buffer = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 16, 1);
    actions::mold(&v, buffer, false, true, false, nullptr, kNoLimit, 0);
    std::string text = unicode::utf8_string(buffer);
    stack::g_args.top = top;
    return text;
}

// A value as the equivalence compares it: functions by spec, body and
// compiled mark, natives and actions by position, objects field by field.
std::string describe(const Cell& v, std::set<Node>& seen) {
    uint32_t t = cell::type(&v);
    switch (t) {
        case TYPE_FUNCTION: {
            Cell spec;
            cell::make(&spec, TYPE_BLOCK, 0, v.data2);
            return "function " + mold_all(spec) + " " + mold_all(*function::payload(&v, function::PAYLOAD_BODY)) +
                   (function::compiled_q(&v) ? " compiled" : "");
        }
        case TYPE_ROUTINE:
            return "routine " + mold_all(v) + " " + std::to_string(routine::code_index(&v)) + " " +
                   std::to_string(routine::return_type(&v));
        case TYPE_OP: {
            // An op of a function or routine holds its source's context:
            // compared as that source.
            uint32_t source = op::source_type(&v);
            if (source != TYPE_FUNCTION && source != TYPE_ROUTINE) break;
            Cell s = v;
            s.header = source;
            return "op of " + describe(s, seen);
        }
        default: break;
    }
    switch (t) {
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_OP:
            return std::to_string(v.header & 0xFFFF00FF) + ":" + std::to_string(v.data1);
        case TYPE_OBJECT: case TYPE_ERROR: case TYPE_PORT: {
            Node ctx = v.data1;
            if (!seen.insert(ctx).second) return "<seen>";
            std::string out = "object [";
            for (uint32_t i = 0; i < context::word_count(ctx); i++) {
                Cell field = *context::value_at(ctx, i);
                out += std::string(symbol::utf8_name(context::word_at(ctx, i)->data2)) + ": " + describe(field, seen) + " ";
            }
            return out + "]";
        }
        default:
            return mold_all(v);
    }
}

// Boots with the library and answers every global word and its value, in order.
std::vector<std::string> boot_and_describe(const boot_data::Library* library) {
    boot::init_runtime(library);
    startup::set_flag(false);
    gc::set_enabled(true);
    boot::run_library();
    std::vector<std::string> out;
    std::set<Node> seen;
    Node global = context::global();
    for (uint32_t i = 0; i < context::word_count(global); i++) {
        Cell value = *context::value_at(global, i);
        out.push_back(std::string(symbol::utf8_name(context::word_at(global, i)->data2)) + " " + describe(value, seen));
    }
    boot::shutdown_runtime();
    return out;
}

// The same global words in the same order, with the same values.
TEST(BootTest, TheBlobAndTheModuleTextsBootAlike) {
    const boot_data::Library* blob = boot_data::embedded();
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(blob->blob, nullptr);
    SourceLibrary sources;
    // Each console's modules alike: the terminal's, then the GUI console's.
    for (console_mode::Mode mode : {console_mode::Mode::TERMINAL, console_mode::Mode::GUI}) {
        console_mode::set(mode);
        std::vector<std::string> from_blob = boot_and_describe(blob);
        std::vector<std::string> from_texts = boot_and_describe(sources.library());
        ASSERT_EQ(from_blob.size(), from_texts.size());
        for (size_t i = 0; i < from_blob.size(); i++) EXPECT_EQ(from_blob[i], from_texts[i]) << "global word " << i;
    }
    console_mode::set(console_mode::Mode::TERMINAL);
}

// What the modules make mostly stays live: start-up runs no collection
// (outside the stress build, which collects at every safepoint), and the
// count towards the next one starts after the library.
TEST(BootTest, RunningTheLibraryCollectsNothingAndCountsAfresh) {
    if (gc::kStress) GTEST_SKIP() << "the stress build collects at every safepoint";
    boot::init_runtime(boot_data::embedded());
    startup::set_flag(false);
    gc::set_enabled(true);
    uint32_t before = gc::stats().cycles;
    boot::run_library();
    EXPECT_EQ(gc::stats().cycles, before);
    EXPECT_EQ(memory::allocated_since_collection(), 0u);
    EXPECT_GE(memory::collection_trigger(), memory::kSeriesFrameStart);
    EXPECT_LT(memory::collection_trigger(), UINT64_MAX);
    boot::shutdown_runtime();
}

TEST(BootTest, TheBlobHoldsOneLiteralPerModuleAndNoneForItsSetRecords) {
    const boot_data::Library* blob = boot_data::embedded();
    ASSERT_GE(blob->blob_size, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->blob), 6), "KOVBIN");
    EXPECT_EQ(blob->blob[6], 1);  // the version
    EXPECT_EQ(blob->blob[7], 7);  // compact, compressed, symbols

    boot::init_runtime(nullptr);
    // Literal 0 is the first value the load appends, whatever the root block held.
    root::append(none::value());
    root::append(none::value());
    Cell* early = root::cell(root::count() - 1);
    uint32_t before = root::count();
    boot::load_library(blob);
    EXPECT_EQ(root::count(), before + blob->count);
    EXPECT_EQ(boot::module_literal(0), root::cell(before));
    EXPECT_EQ(kovbin::literal(0), root::cell(before));
    for (uint32_t i = 0; i < blob->count; i++) EXPECT_EQ(cell::type(boot::module_literal(i)), TYPE_BLOCK);
    // The set records have set their words already.
    EXPECT_EQ(cell::type(word::get_value(word::load("append"))), TYPE_ACTION);
    EXPECT_EQ(cell::type(word::get_value(word::load("if"))), TYPE_NATIVE);
    EXPECT_EQ(cell::type(word::get_value(word::load("unset!"))), TYPE_DATATYPE);
    // Root cells stay where they are while literals are appended.
    EXPECT_EQ(root::cell(before - 1), early);
    EXPECT_EQ(cell::type(early), TYPE_NONE);
    boot::shutdown_runtime();
}

// The series a module's blocks reach (entering blocks and maps, as the
// library flag is given): the count reached, and how many lack the flag.
struct FlagCount {
    uint32_t reached = 0, unflagged = 0;
};

void count_library_flags(const Cell* value, std::set<Node>* seen, FlagCount* count) {
    uint32_t t = cell::type(value);
    bool nested = series::is_block_like(t) || t == TYPE_MAP;
    if ((!nested && !series::is_series(t) && t != TYPE_BITSET) || !value->data2) return;
    if (!seen->insert(value->data2).second) return;
    SeriesBuffer* b = memory::buffer_of(value->data2);
    count->reached++;
    if (!(b->flags & SERIES_LIBRARY)) count->unflagged++;
    if (!nested) return;
    for (uint32_t i = 0; i < b->used() / 16; i++) {
        Cell c = reinterpret_cast<const Cell*>(b->head_ptr())[i];
        count_library_flags(&c, seen, count);
    }
}

// The blob's decoding flags every series its modules reach (the boot's
// walk of the modules then ends at once), and nothing its set records made
// (a native's spec); the texts' path flags by that walk.
TEST(BootTest, TheLibraryFlagCoversWhatTheModulesReachOnBothPaths) {
    SourceLibrary sources;
    for (const boot_data::Library* library : {boot_data::embedded(), sources.library()}) {
        boot::init_runtime(nullptr);
        if (library->blob) kovbin::load_boot(library->blob, library->blob_size, false);
        else boot::load_library(library);
        std::set<Node> seen;
        FlagCount count;
        for (uint32_t i = 0; i < library->count; i++) {
            const Cell* module = library->blob ? kovbin::literal(i) : boot::module_literal(i);
            count_library_flags(module, &seen, &count);
        }
        EXPECT_GT(count.reached, 1000u);
        EXPECT_EQ(count.unflagged, 0u);
        if (library->blob) {
            const Cell* native = word::get_value(word::load("if"));
            ASSERT_EQ(cell::type(native), TYPE_NATIVE);
            EXPECT_FALSE(memory::buffer_of(native->data2)->flags & SERIES_LIBRARY);
        }
        boot::shutdown_runtime();
    }
}

class BootedTest : public InterpreterTest {};

TEST_F(BootedTest, WordsAfterStartUp) {
    // A word spelled in another case shares the existing word's value.
    EXPECT_EQ(run("Pi"), "3.141592653589793");
    EXPECT_EQ(run("TRUE"), "true");
    // Once start-up is over, a new word makes no root-block cell.
    startup::set_flag(false);
    uint32_t before = root::count();
    word::load("a-word-no-module-names");
    EXPECT_EQ(root::count(), before);
}

// Probe modules between the library's run in step order; the system
// object's fields are complete after step 5 and the settings come between
// steps 11 and 13.
TEST(BootTest, ModulesRunInTheirOrderWithTheCStepsAtTheirPlaces) {
    SourceLibrary sources;
    sources.add("02-probe.kov", "Kov [] boot-order: [two]")
        .add("04-probe.kov", "Kov [] append boot-order 'four")
        .add("07-probe.kov", "Kov [] append boot-order 'seven  words-made: object! = type? system/words  cache-before: system/options/cache")
        .add("13-probe.kov", "Kov [] append boot-order 'thirteen  cache-after: system/options/cache");
    const char* home = std::getenv("HOME");
    std::string saved = home ? home : "";
    setenv("HOME", "/tmp/boot-home", 1);
    boot::init_runtime(sources.library());
    startup::set_flag(false);
    gc::set_enabled(true);
    boot::run_library();
    auto value = [](const char* name) { return mold_all(*word::get_value(word::load(name))); };
    EXPECT_EQ(value("boot-order"), "[two four seven thirteen]");
    EXPECT_EQ(value("words-made"), "#(true)");
    EXPECT_EQ(value("cache-before"), "#(none)");
    EXPECT_EQ(value("cache-after"), "%/tmp/boot-home/.kov/");
    boot::shutdown_runtime();
    if (home) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

// The GUI console's modules and the terminal stand-in fill the same steps,
// each for its own console; the build tells them apart by their folders.
TEST(BootTest, EachConsolesModulesRunForThatConsoleOnly) {
    SourceLibrary sources;
    sources.add("24-both.kov", "Kov [] ran: [both]")
        .add("27-gui.kov", "Kov [] append ran 'gui", boot_data::GUI_CONSOLE)
        .add("28-terminal.kov", "Kov [] append ran 'terminal", boot_data::TERMINAL_CONSOLE);
    for (auto [mode, expected] : {std::pair{console_mode::Mode::TERMINAL, "[both terminal]"},
                                  std::pair{console_mode::Mode::GUI, "[both gui]"}}) {
        console_mode::set(mode);
        boot::init_runtime(sources.library());
        startup::set_flag(false);
        gc::set_enabled(true);
        boot::run_library();
        EXPECT_EQ(mold_all(*word::get_value(word::load("ran"))), expected);
        boot::shutdown_runtime();
    }
    console_mode::set(console_mode::Mode::TERMINAL);
    struct Case {
        const char* path;
        uint32_t step;
        boot_data::Console console;
    };
    for (const Case& c : {Case{"/src/gui-console/27-console-terminal.kov", 27, boot_data::GUI_CONSOLE},
                          Case{"/src/library/28-terminal.kov", 28, boot_data::TERMINAL_CONSOLE},
                          Case{"/src/library/25-completion.kov", 25, boot_data::BOTH_CONSOLES},
                          Case{"/src/view/19-view-tools.kov", 19, boot_data::BOTH_CONSOLES}}) {
        EXPECT_EQ(boot_data::console_of(c.path, c.step), c.console) << c.path;
    }
}

TEST(BootTest, AnErrorInAModuleIsReportedAsAnUncaughtOne) {
    SourceLibrary sources;
    sources.add("07-fail.kov", "Kov [] boot-reached: true  1 + none  boot-passed: true");
    boot::init_runtime(sources.library());
    startup::set_flag(false);
    gc::set_enabled(true);
    testing::internal::CaptureStderr();
    int status = 0;
    try {
        boot::run_library();
    } catch (const Throw& t) {
        status = boot::report_uncaught(t);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 254);
    EXPECT_NE(err.find("Script Error"), std::string::npos) << err;
    EXPECT_EQ(mold_all(*word::get_value(word::load("boot-reached"))), "#(true)");
    EXPECT_EQ(cell::type(word::get_value(word::load("boot-passed"))), TYPE_UNSET);
    boot::shutdown_runtime();
}

TEST(BootTest, TheCacheFolderIsHomeOrThePasswordEntrysNeverAShared) {
    const char* home = std::getenv("HOME");
    std::string saved = home ? home : "";
    passwd* entry = getpwuid(getuid());
    std::string own = entry && entry->pw_dir && entry->pw_dir[0] == '/' ? std::string(entry->pw_dir) + "/.kov/" : "";
    if (own == "//.kov/") own = "/.kov/";
    struct Case {
        const char* home;  // null: unset
        std::string folder;
    };
    for (const Case& c : {Case{"/tmp/hh", "/tmp/hh/.kov/"}, Case{"/tmp/hh/", "/tmp/hh/.kov/"},
                          Case{"/home/a b%c", "/home/a b%c/.kov/"}, Case{nullptr, own}, Case{"", own},
                          Case{"relative/dir", own}, Case{"/bad\xff", own}}) {
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        EXPECT_EQ(boot::cache_folder(), c.folder) << (c.home ? c.home : "(unset)");
        EXPECT_NE(boot::cache_folder(), "/tmp/.kov/");
    }
    if (home) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

// ---- Compiled mode ------------------------------------------------------------------

std::vector<std::pair<std::string, uint32_t>>& frames_seen() {
    static std::vector<std::pair<std::string, uint32_t>> frames;
    return frames;
}

Status record_frames(bool, const int32_t*) {
    frames_seen().clear();
    for (uint32_t i = 0; i < stack::frame_depth(); i++) {
        const stack::Frame* f = stack::frame_at(i);
        frames_seen().push_back({f->symbol() ? std::string(symbol::utf8_name(f->symbol())) : "", f->type_bits()});
    }
    stack::set_result(none::value());
    return STATUS_OK;
}

Status interpreted_q(bool, const int32_t*) {
    Cell v;
    cell::make(&v, TYPE_LOGIC, interpreter::g_compiled ? 0 : 1);
    stack::set_result(&v);
    return STATUS_OK;
}

const char kTestModule[] = R"(Kov [Title: "Library functions for the tests"]
lib-fail: func [] [1 + none]
lib-set-word: func [/local x] [x: frames-probe  x]
lib-set-path: func [/local o] [o: make object! [a: 1]  o/a: frames-probe]
lib-loop: func [] [while [true] [return frames-probe]]
lib-try: func [] [try [throw 1] 'caught]
lib-trace: func [code] [do/trace code func [event code offset value ref frame] [[call] none] 'after]
lib-do: func [code] [do code]
lib-if: func [code] [if true code]
lib-plain: func [] [negate 1]
lib-interpreted: func [] [interpreted-probe]
lib-state-interpreted: func [] [system/state/interpreted?]
lib-probe: func [value] [print mold :value :value]
lib-proto: make object! [m: func [] [1]]
lib-guard: make object! [
    p: %a
    seen: none
    on-change*: func [word old new] [
        if word = 'p [if integer! = type? :new [set word old  seen: :new]]
    ]
]
)";

class CompiledTest : public InterpreterTest {
protected:
    const boot_data::Library* library() override {
        sources_.add("04-test.kov", kTestModule);
        return sources_.library();
    }
    void SetUp() override {
        InterpreterTest::SetUp();
        native("frames-probe", 110, record_frames);
        native("interpreted-probe", 111, interpreted_q);
    }
    SourceLibrary sources_;
};

const char kTraceCalls[] = "func [event code offset value ref frame] [[prolog epilog call] print [event ref]]";

// Traced code sees the call of a library function, nothing inside it; its
// body stays readable; functions made by user code are not compiled.
TEST_F(CompiledTest, LibraryFunctionsAreCompiled) {
    EXPECT_EQ(run("do/trace [lib-probe 1] " + std::string(kTraceCalls)), "1");
    EXPECT_EQ(output(), "call lib-probe\n1\n");
    EXPECT_EQ(run("block! = type? reflect :lib-fail 'body"), "true");
    Cell fn;
    ASSERT_EQ(eval(":lib-fail", &fn), STATUS_OK);
    EXPECT_TRUE(function::compiled_q(&fn));
    ASSERT_EQ(eval("func [] [1]", &fn), STATUS_OK);
    EXPECT_FALSE(function::compiled_q(&fn));
}

// The current-code cell stays on the user's expression while a library
// function runs.
TEST_F(CompiledTest, AnErrorInsideOneShowsTheUsersExpression) {
    ASSERT_EQ(eval("e: try [lib-fail]"), STATUS_OK);
    EXPECT_EQ(run("error! = type? :e"), "true");
    std::string near = run("mold e/near");
    EXPECT_NE(near.find("lib-fail"), std::string::npos) << near;
    EXPECT_EQ(near.find("none"), std::string::npos) << near;
    // Interpreted, the same expression is the error's near.
    std::string own = run("f: func [] [1 + none] e: try [f] mold e/near");
    EXPECT_NE(own.find("1 + none"), std::string::npos) << own;
}

TEST_F(CompiledTest, FramesOfCompiledCode) {
    auto& frames = frames_seen();
    // The function's frame carries no interpreter flag, and its set-word
    // pushes no frame: the probe's caller is the body.
    ASSERT_EQ(eval("lib-set-word"), STATUS_OK);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_NE(frames[frames.size() - 2].first, "x");
    bool function_frame = false;
    for (auto& f : frames) {
        if (f.first != "lib-set-word") continue;
        function_frame = true;
        EXPECT_EQ(f.second & 0x80, 0u);
    }
    EXPECT_TRUE(function_frame);
    // A set-path pushes a frame named eval-set-path, without the flag.
    ASSERT_EQ(eval("lib-set-path"), STATUS_OK);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[frames.size() - 2].first, "eval-set-path");
    EXPECT_EQ(frames[frames.size() - 2].second & 0x80, 0u);
    // In user code the set-word names a frame, and calls carry the flag.
    ASSERT_EQ(eval("y: frames-probe"), STATUS_OK);
    EXPECT_EQ(frames[frames.size() - 2].first, "y");
    EXPECT_NE(frames.back().second & 0x80, 0u);
    // A loop frame is named by its loop's word in compiled code, a body in
    // user code.
    auto loop_frame = [&frames]() -> std::string {
        for (auto& f : frames) {
            if ((f.second & 0x7F) == stack::FRAME_LOOP) return f.first;
        }
        return "(none)";
    };
    ASSERT_EQ(eval("lib-loop"), STATUS_OK);
    EXPECT_EQ(loop_frame(), "while");
    ASSERT_EQ(eval("while [true] [break/return frames-probe]"), STATUS_OK);
    EXPECT_EQ(loop_frame(), "<body>");
}

TEST_F(CompiledTest, TryInsideOneLetsTheThrowErrorGoOn) {
    EXPECT_EQ(run("e: try [lib-try] e/id"), "throw");
    EXPECT_EQ(run("e: try [throw 1] e/id"), "throw");
    EXPECT_EQ(run("f: func [] [try [throw 1] 'caught] f"), "caught");
}

TEST_F(CompiledTest, UserCodeHandedToOneIsTracedFromInside) {
    EXPECT_EQ(run("do/trace [lib-do [negate 1] lib-if [negate 2] lib-plain] " + std::string(kTraceCalls)), "-1");
    EXPECT_EQ(output(), "call lib-do\ncall negate\ncall lib-if\ncall negate\ncall lib-plain\n");
}

// A library object's method is compiled; copied into a user's object it
// is interpreted again, and traced.
TEST_F(CompiledTest, AMethodCopiedFromALibraryPrototypeIsInterpretedAgain) {
    const std::string trace = "func [event code offset value ref frame] [[prolog epilog] print [event]]";
    EXPECT_EQ(run("do/trace [lib-proto/m] " + trace), "1");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(run("o: make lib-proto [] do/trace [o/m] " + trace), "1");
    EXPECT_EQ(output(), "prolog\nepilog\n");
}

// A return or exit in traced code ends the function that called do/trace,
// compiled or not, and no further.
TEST_F(CompiledTest, AReturnInTracedCodeEndsTheCallerOfDoTrace) {
    run("f: func [code] [do/trace code func [event code offset value ref frame] [[call] none] 'after]");
    for (const char* caller : {"lib-trace", "f"}) {
        std::string c = caller;
        EXPECT_EQ(run(c + " [return 5]"), "5") << c;
        EXPECT_EQ(run(c + " [exit]"), "unset") << c;
        EXPECT_EQ(run(c + " [1]"), "after") << c;
        EXPECT_EQ(run("g: func [] [" + c + " [return 5] 7] g"), "7") << c;
    }
}

// A change handler the object code calls sets its own field again: the
// nested call must leave the outer call's arguments as they were.
TEST_F(CompiledTest, AHandlerCalledAgainFromInsideKeepsItsArguments) {
    EXPECT_EQ(run("lib-guard/p: 5  reduce [lib-guard/p lib-guard/seen]"), "[%a 5]");
}

TEST_F(CompiledTest, TheInterpretedTest) {
    EXPECT_EQ(run("lib-interpreted"), "false");
    EXPECT_EQ(run("interpreted-probe"), "true");
    EXPECT_EQ(run("lib-do [interpreted-probe]"), "true");
}

// The system object's function asks the frame test about its own caller:
// a compiled function's call of it is compiled, the user's interpreted,
// however the call is reached.
TEST_F(CompiledTest, TheSystemObjectsInterpretedFunction) {
    Cell fn;
    ASSERT_EQ(eval(":lib-state-interpreted", &fn), STATUS_OK);
    ASSERT_TRUE(function::compiled_q(&fn));
    EXPECT_EQ(run("lib-state-interpreted"), "false");
    EXPECT_EQ(run("lib-do [lib-state-interpreted]"), "false");
    EXPECT_EQ(run("system/state/interpreted?"), "true");
    EXPECT_EQ(run("x: system/state/interpreted?"), "true");
    EXPECT_EQ(run("f: func [] [system/state/interpreted?] f"), "true");
    EXPECT_EQ(run("lib-do [system/state/interpreted?]"), "true");
    EXPECT_EQ(run("lib-if [system/state/interpreted?]"), "true");
    EXPECT_EQ(run("if true [system/state/interpreted?]"), "true");
    EXPECT_EQ(run("do [system/state/interpreted?]"), "true");
}

// `make routine!` holds a declaration to the entry of its slot while the
// library boots: the arguments' number and first types, the return type, a
// filled slot. After the boot every request is refused alike.
TEST(BootTest, RoutinesAreMadeOnlyWhileBootingAndOnlyAsTheirEntryReads) {
    SourceLibrary sources;
    sources.add("04-zprobe.kov", R"(Kov []
        routine-refusals: copy []
        foreach spec [
            [[] [] 1 -1]
            [[status [string!]] [] 1 -1]
            [[status [integer!]] [] 1 4]
            [[status [integer!] /x] [] 1 -1]
            [[status [integer!] extra] [] 1 -1]
            [[value [integer!] return: [logic!]] [] 25 4]
            [[] [] 191 -1]
            [[] [] 0 -1]
            [[] 1 1 -1]
            1
        ] [
            e: try [make routine! spec]
            append routine-refusals e/id
        ]
        made-in-boot: make routine! [[code [integer!]] [the same entry] 1 -1]
    )");
    boot::init_runtime(sources.library());
    startup::set_flag(false);
    gc::set_enabled(true);
    boot::run_library();
    EXPECT_EQ(mold_all(*word::get_value(word::load("routine-refusals"))),
              "[invalid-arg invalid-arg invalid-arg invalid-arg invalid-arg invalid-arg bad-make-arg bad-make-arg "
              "bad-make-arg bad-make-arg]");
    EXPECT_EQ(cell::type(word::get_value(word::load("made-in-boot"))), TYPE_ROUTINE);
    Cell e;
    cell::make(&e, TYPE_NONE);
    Cell* code = InterpreterTest::load("e: try [make routine! [[code [integer!]] [] 1 -1]] e/id");
    ASSERT_EQ(interpreter::eval_block(code, false), STATUS_OK);
    EXPECT_EQ(mold_all(*(stack::g_args.top - 1)), "routines");
    boot::shutdown_runtime();
}

}  // namespace
}  // namespace kov::test
