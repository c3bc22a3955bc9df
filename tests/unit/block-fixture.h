// Blocks for tests, written as text: `blocks.read("[a 1 [b 2.5] \"x\" none]")`.
//
// The reader knows just enough for block tests: brackets and parens,
// integers, floats, percents, none, true and false, words and quoted text.
// A value that follows a line break in the source carries the new-line
// flag. Words and texts are test types of their own (ids 56 and 55), so
// these tests do not depend on symbols or on string display; numbers,
// none and logic get small stand-in rows only while their datatypes have
// none of their own.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/ownership.h"
#include "tests/unit/evaluator-doubles.h"
#include "tests/unit/runtime-fixture.h"

namespace kov::test {

constexpr uint32_t TYPE_TEST_TEXT = 55;
constexpr uint32_t TYPE_TEST_WORD = 56;

// Spellings of test words and test texts; a cell holds an index here.
inline std::vector<std::string>& spellings() {
    // One table serves the whole test program. Cells store positions in it, so entries may be
    // added at the end but not removed or reordered.
    static std::vector<std::string> table;
    return table;
}

// Looking for an existing entry first gives equal spellings equal indexes, which the comparison
// for sameness and the tests that compare data2 rely on. Case counts: a and A get separate
// entries.
inline uint32_t spelling_index(const std::string& s) {
    auto& t = spellings();
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == s) return uint32_t(i);
    }
    t.push_back(s);
    return uint32_t(t.size() - 1);
}

inline std::string folded(std::string s) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

namespace stand_in {

// Answers what is left of the part limit. The text is added whole even when the limit is smaller,
// so the result can be negative: a part of 3 and "none" give -1.
inline int emit(Cell* buffer, const std::string& text, int part) {
    string::append_c_bytes(buffer, text.data(), text.size());
    return part - int(text.size());
}

inline bool is_number(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT; }
// Integers sit in data2 as unsigned bits and are read back as signed; floats and percents hold a
// double. Converting both to double lets mixed kinds be compared.
inline double number(const Cell* c) { return cell::type(c) == TYPE_INTEGER ? double(int32_t(c->data2)) : cell::get_double(c); }
inline int order(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }
// Depends on the order of the comparison codes: those up to strict equality and those from
// COMP_SAME on ask for equality, and the ones between ask for an order.
inline bool equality(int op) { return op <= COMP_STRICT_EQUAL || op >= COMP_SAME; }

inline std::string number_text(const Cell* c) {
    char text[64];
    switch (cell::type(c)) {
        case TYPE_INTEGER: std::snprintf(text, sizeof text, "%d", int32_t(c->data2)); break;
        // A percent is stored as a fraction, so 0.5 is shown as 50%.
        case TYPE_PERCENT: std::snprintf(text, sizeof text, "%g%%", cell::get_double(c) * 100); break;
        default: {
            double d = cell::get_double(c);
            // A whole float gets one decimal, so 2.0 does not look like the integer 2. Fractions
            // such as 2.5 and very large values use the shorter general form.
            if (d == std::floor(d) && std::fabs(d) < 1e15) std::snprintf(text, sizeof text, "%.1f", d);
            else std::snprintf(text, sizeof text, "%.15g", d);
        }
    }
    return text;
}

inline int number_form(Cell* v, Cell* buffer, Cell*, int part) { return emit(buffer, number_text(v), part); }
inline int number_mold(Cell* v, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    return emit(buffer, number_text(v), part);
}
inline int number_compare(Cell* a, Cell* b, int op) {
    // The strict comparisons look at the type first: integer 1 and float 1.0 differ there but are
    // equal under the loose ones.
    if (op == COMP_SAME || op == COMP_STRICT_EQUAL) {
        if (cell::type(a) != cell::type(b)) return 1;
    }
    // Against a value that isn't a number an equality test simply answers unequal, while an
    // ordering has no answer and reports that the two can't be compared.
    if (!is_number(cell::type(b))) return equality(op) ? 1 : kNotComparable;
    return order(number(a), number(b));
}

inline const char* fixed_text(const Cell* v) {
    if (cell::type(v) == TYPE_NONE) return "none";
    return v->data1 == 1 ? "true" : "false";
}
inline int fixed_form(Cell* v, Cell* buffer, Cell*, int part) { return emit(buffer, fixed_text(v), part); }
inline int fixed_mold(Cell* v, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    return emit(buffer, fixed_text(v), part);
}
inline int fixed_compare(Cell* a, Cell* b, int op) {
    if (cell::type(a) != cell::type(b)) return equality(op) ? 1 : kNotComparable;
    // Logic keeps its value in data1, so false sorts before true.
    return order(a->data1, b->data1);
}

// Texts compare folding case except under strict equality and the case sort.
inline int text_compare(Cell* a, Cell* b, int op) {
    // Both types must match, so a word never equals a text of the same spelling, although the two
    // types share this function.
    if (cell::type(b) != cell::type(a)) return equality(op) ? 1 : kNotComparable;
    std::string x = spellings()[a->data2], y = spellings()[b->data2];
    // Comparing indexes is enough, since the table holds each spelling once.
    if (op == COMP_SAME) return a->data2 == b->data2 ? 0 : 1;
    // Folding makes "x" and "X" equal under loose equality; under the two exceptions "X" comes
    // first by character code.
    if (op != COMP_STRICT_EQUAL && op != COMP_CASE_SORT) {
        x = folded(x);
        y = folded(y);
    }
    return x < y ? -1 : x > y ? 1 : 0;
}
inline int text_form(Cell* v, Cell* buffer, Cell*, int part) { return emit(buffer, spellings()[v->data2], part); }
// Only mold adds the quotes; form gives the bare text. Words are molded without quotes and share
// the form function.
inline int text_mold(Cell* v, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    return emit(buffer, "\"" + spellings()[v->data2] + "\"", part);
}
inline int word_mold(Cell* v, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    return emit(buffer, spellings()[v->data2], part);
}

inline void install() {
    auto missing = [](uint32_t t) { return !datatype::slot(t, ACT_MOLD); };
    ActionRow numbers = ActionRow::empty()
                            .set<ACT_FORM>(number_form)
                            .set<ACT_MOLD>(number_mold)
                            .set<ACT_COMPARE>(number_compare);
    if (missing(TYPE_INTEGER)) datatype::register_type(TYPE_INTEGER, 0, "integer!", numbers);
    if (missing(TYPE_FLOAT)) datatype::register_type(TYPE_FLOAT, 0, "float!", numbers);
    if (missing(TYPE_PERCENT)) datatype::register_type(TYPE_PERCENT, TYPE_FLOAT, "percent!", numbers);
    ActionRow fixed =
        ActionRow::empty().set<ACT_FORM>(fixed_form).set<ACT_MOLD>(fixed_mold).set<ACT_COMPARE>(fixed_compare);
    if (missing(TYPE_NONE)) datatype::register_type(TYPE_NONE, 0, "none!", fixed);
    if (missing(TYPE_LOGIC)) datatype::register_type(TYPE_LOGIC, 0, "logic!", fixed);
    datatype::register_type(TYPE_TEST_TEXT, 0, "test-text!",
                            ActionRow::empty().set<ACT_FORM>(text_form).set<ACT_MOLD>(text_mold).set<ACT_COMPARE>(
                                text_compare));
    datatype::register_type(TYPE_TEST_WORD, 0, "test-word!",
                            ActionRow::empty().set<ACT_FORM>(text_form).set<ACT_MOLD>(word_mold).set<ACT_COMPARE>(
                                text_compare));
}

}  // namespace stand_in

inline Cell integer(int32_t v) {
    Cell c;
    return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(v));
}
// The cell is made before the double is stored, so that the payload is written last. For a percent
// the caller passes the fraction, 0.5 for 50%.
inline Cell decimal(double d, uint32_t type = TYPE_FLOAT) {
    Cell c;
    cell::make(&c, type);
    cell::put_double(&c, d);
    return c;
}
inline Cell none() {
    Cell c;
    return *cell::make(&c, TYPE_NONE);
}
inline Cell logic(bool b) {
    Cell c;
    return *cell::make(&c, TYPE_LOGIC, b ? 1 : 0);
}
inline Cell word(const std::string& s) {
    Cell c;
    return *cell::make(&c, TYPE_TEST_WORD, 0, spelling_index(s));
}
inline Cell text(const std::string& s) {
    Cell c;
    return *cell::make(&c, TYPE_TEST_TEXT, 0, spelling_index(s));
}
inline Cell datatype_of(uint32_t type) {
    Cell c;
    return *datatype::make_at(&c, type);
}
// A string! of the given unit holding the text (ASCII).
inline Cell string_value(const std::string& s, uint32_t unit = 1) {
    Cell c;
    cell::make(&c, TYPE_UNSET);
    // One byte more than the text keeps the requested capacity above zero for an empty string.
    string::make_at(&c, uint32_t(s.size()) + 1, 1);
    string::append_c_bytes(&c, s.data(), s.size());
    // The text is written in one-byte units first, and the finished buffer is widened afterwards.
    if (unit > 1) string::widen_to(string::buffer(&c), 1, unit);
    return c;
}

// Values kept alive for the test: cells the runtime's walks may refer to.
class Reader {
public:
    // Position and source are reset here, so one reader can serve many calls. One value is read,
    // and whatever follows it is ignored.
    Cell read(const std::string& source) {
        pos_ = 0;
        src_ = source;
        bool line = false;
        skip_space(line);
        return value(line);
    }

private:
    // Sets the flag at a line break but doesn't clear it, so callers start with false.
    void skip_space(bool& line) {
        while (pos_ < src_.size() && std::isspace(uint8_t(src_[pos_]))) {
            if (src_[pos_] == '\n') line = true;
            pos_++;
        }
    }

    // Reads one value at the current position and calls itself for nested ones. The position must
    // be on the value's first character, and brackets and quotes in the source must be closed.
    Cell value(bool line) {
        Cell v;
        char c = src_[pos_];
        if (c == '[' || c == '(') {
            pos_++;
            // Starts with room for four cells; append_copy grows the block when more values
            // follow.
            block::make_at(cell::make(&v, TYPE_UNSET), 4);
            char close = c == '[' ? ']' : ')';
            for (;;) {
                bool item_line = false;
                // Space is skipped before looking for the closing bracket, so "[ ]" reads as
                // empty. Each item gets its own line flag, set by the break in front of it.
                skip_space(item_line);
                if (src_[pos_] == close) {
                    pos_++;
                    break;
                }
                Cell item = value(item_line);
                block::append_copy(&v, &item);
            }
            // A paren is filled as a block and only its type changes at the end; the buffer stays
            // the same.
            if (c == '(') cell::set_type(&v, TYPE_PAREN);
        } else if (c == '"') {
            // The text runs to the next quote. There are no escapes, so a text can't contain one.
            size_t end = src_.find('"', pos_ + 1);
            v = text(src_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
        } else {
            size_t end = pos_;
            while (end < src_.size() && !std::isspace(uint8_t(src_[end])) && src_[end] != ']' && src_[end] != ')' &&
                   src_[end] != '[' && src_[end] != '(') {
                end++;
            }
            std::string token = src_.substr(pos_, end - pos_);
            pos_ = end;
            // A lone minus sign is a word, while -5 is a number. The percent test comes before the
            // search for a dot, so 2.5% becomes a percent and not a float.
            bool numeric = std::isdigit(uint8_t(token[0])) || (token.size() > 1 && token[0] == '-');
            if (token == "none") v = none();
            else if (token == "true" || token == "false") v = logic(token == "true");
            else if (numeric && token.back() == '%') v = decimal(std::stod(token) / 100, TYPE_PERCENT);
            else if (numeric && token.find('.') != std::string::npos) v = decimal(std::stod(token));
            else if (numeric) v = integer(std::stoi(token));
            else v = word(token);
        }
        // Set last because the branches above assign the whole cell and would wipe the flag.
        if (line) v.header |= kNewLineFlag;
        return v;
    }

    std::string src_;
    size_t pos_ = 0;
};

class BlockTest : public RuntimeTest {
protected:
    void SetUp() override {
        // The base setup runs first, so that install() can see which datatypes already have rows
        // of their own.
        RuntimeTest::SetUp();
        stand_in::install();
        doubles::install();
    }

    Cell read(const std::string& source) { return reader_.read(source); }

    static std::string mold(Cell v, bool only = false, bool all = false, bool flat = false, int limit = kNoLimit) {
        Cell buffer;
        string::make_at(cell::make(&buffer, TYPE_UNSET), 64, 1);
        Cell part = integer(limit);
        // The limit goes in twice, as a cell and as a plain count. Without a limit the cell
        // pointer is null.
        actions::mold(&v, &buffer, only, all, flat, limit == kNoLimit ? nullptr : &part, limit, 0);
        return string::to_utf8(&buffer);
    }

    static std::string form(Cell v, int limit = kNoLimit) {
        Cell buffer;
        string::make_at(cell::make(&buffer, TYPE_UNSET), 64, 1);
        Cell part = integer(limit);
        actions::form(&v, &buffer, limit == kNoLimit ? nullptr : &part, limit);
        return string::to_utf8(&buffer);
    }

    // The mold of the whole block, from its buffer head.
    static std::string whole(Cell v) {
        // The argument is a copy, so resetting the index leaves the caller's position alone.
        v.data1 = 0;
        return mold(v);
    }

    // Copies a pushed result out and drops it from the argument stack.
    static Cell popped(const Cell* pushed) {
        // The cell is copied before the pop, since its slot may be used again afterwards.
        Cell c = *pushed;
        stack::pop(1);
        return c;
    }

    // The buffer counts its capacity in bytes and a cell takes 16.
    static uint32_t capacity_cells(const Cell& blk) { return block::buffer(&blk)->capacity / 16; }

    Reader reader_;
};

}  // namespace kov::test
