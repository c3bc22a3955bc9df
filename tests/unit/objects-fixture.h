// A fresh runtime for function, object and error tests: values written as
// source text, the evaluator's doubles installed, and helpers that make
// objects and errors the way the language does and show their text.
#pragma once

#include <string>

#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "tests/unit/evaluator-doubles.h"
#include "tests/unit/words-fixture.h"

namespace kov::test {

class ObjectsTest : public WordsTest {
protected:
    void SetUp() override {
        WordsTest::SetUp();
        doubles::install();
    }

public:
    // make object! with a spec given as text (run by the spec double).
    static Cell object(const std::string& spec) {
        Cell proto = datatype(TYPE_OBJECT), s = value(spec);
        return *object::make(&proto, &s, TYPE_OBJECT);
    }

    // make with a prototype.
    static Cell object_from(Cell proto, Cell spec) { return *object::make(&proto, &spec, TYPE_OBJECT); }

    // The value of a field, by name.
    static Cell field(const Cell& obj, const std::string& name) {
        Cell w = word(name);
        return *object::select_field(&obj, &w);
    }

    static Cell error_value(Cell spec) {
        Cell proto = datatype(TYPE_ERROR);
        return *error::make(&proto, &spec, TYPE_ERROR);
    }

    // The first line of the formed error.
    static std::string first_line(const Cell& err) {
        std::string t = error::text(&err);
        return t.substr(0, t.find('\n'));
    }

    template <typename Body>
    static std::string raised_line(Body body) {
        Throw t = raised(body);
        if (cell::type(&t.value) != TYPE_ERROR) return "<no error value>";
        return first_line(t.value);
    }
};

}  // namespace kov::test
