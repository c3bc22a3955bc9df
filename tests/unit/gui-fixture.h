// A fresh runtime with the backend started and a headless test driver
// attached, for tests that make native views and inject input.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "backend/gui.h"
#include "datatypes/word.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {

// `test-face!` has the facets in the backend's order without the view
// module's handlers, so the tests do not depend on them; `realise` does what
// showing does: a view per face, parents first, the face's state
// [handle bits none false] and its children's `parent`.
inline constexpr const char* kGuiTestSetup =
    "test-face!: make object! [type: none offset: none size: none text: none image: none color: none "
    "menu: none data: none enabled?: true visible?: true selected: none flags: none options: none "
    "parent: none pane: none state: none rate: none edge: none para: none font: none actors: none "
    "extra: none draw: none]\n"
    "p: system/view/platform\n"
    "realise: func [f parent /local h kid] [\n"
    "  h: p/make-view f parent  f/state: reduce [h 0 none false]\n"
    "  if block? f/pane [foreach kid f/pane [kid/parent: f  realise kid h]]  f\n"
    "]\n"
    "mk: func [spec] [make test-face! spec]\n"
    "show-in-window: func [spec] [\n"
    "  f: mk spec  w: realise mk [type: 'window offset: 50x60 size: 200x150 pane: reduce [f]] "
    "p/make-null-handle  f\n"
    "]\n";

// An awake that logs each event's `fields` (the face by its text) in `log`,
// calls `hook` when one is set and answers what `answers` holds for the
// event's type. Paints' `drawing` events are not logged.
inline constexpr const char* kLoggingAwake =
    "log: copy []  answers: copy []  fields: [type face]  hook: none\n"
    "system/view/awake: func [event /with target /local e v f] [\n"
    "    if event/type = 'drawing [return none]  ; every paint's, not watched here\n"
    "    if all [find [focus unfocus] event/type event/face/type = 'window] [return none]  ; nor a window's keys\n"
    "    e: copy []\n"
    "    foreach f fields [\n"
    "        v: pick event f\n"
    "        if f = 'face [v: all [object? v v/text]]\n"
    "        append/only e v\n"
    "    ]\n"
    "    append/only log e\n"
    "    if :hook [hook event]\n"
    "    select answers event/type\n"
    "]";

// The changed-facet bit of a facet, by its index in the face.
constexpr uint32_t bit(uint32_t facet_index) { return 1u << facet_index; }

class GuiTest : public InterpreterTest {
protected:
    // Starts the runtime, the backend and the driver, then evaluates the
    // shared set-up and the test's own (its logging awake and helpers).
    void start(const char* setup) {
        InterpreterTest::SetUp();
        gui::init();
        driver_ = std::make_unique<headless::TestDriver>();
        ASSERT_EQ(eval(kGuiTestSetup), STATUS_OK);
        ASSERT_EQ(eval(setup), STATUS_OK);
    }
    void TearDown() override {
        driver_.reset();
        InterpreterTest::TearDown();
    }

    // A face made from the prototype under a global word and given a native
    // view under the parent face (none for a window), with the view's
    // handle at the head of its state as a shown face has it.
    static objc::Object* show(const std::string& name, const std::string& spec, const std::string& parent) {
        std::string p = parent.empty() ? "null-handle" : parent + "/state/1";
        EXPECT_EQ(eval(name + ": make test-face! [" + spec + "]\n" + name +
                       "/state: reduce [system/view/platform/make-view " + name + " " + p + " 0 none false]"),
                  STATUS_OK)
            << spec;
        Cell w = word::named(name.c_str());
        return objc::resolve(gui::face_handle(word::get_value(&w)));
    }
    // The native object of the face under a global word (beside the
    // interpreter fixture's native of a routine slot).
    using InterpreterTest::native;
    static objc::Object* native(const char* word) {
        Cell w = word::named(word);
        return objc::resolve(gui::face_handle(word::get_value(&w)));
    }
    // The `log` block the test's awake fills, emptied.
    std::string take_log() {
        std::string s = run("log");
        EXPECT_EQ(eval("clear log"), STATUS_OK);
        return s;
    }

    std::unique_ptr<headless::TestDriver> driver_;
};

}  // namespace kov::test
