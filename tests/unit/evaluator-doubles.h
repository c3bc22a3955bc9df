// Doubles for the evaluator's services, for tests of code that calls back
// into language code before the interpreter exists.
//
// `install()` puts in place:
// - a function runner that records every handler call (its kind, the
//   function and the argument cells of its frame) and then runs the test's
//   C++ body, if one is set, in place of the function's body;
// - an evaluator for object and error specs that runs `set-word value`
//   lines: a run of set-words takes the next value, a lit-word or lit-path
//   giving its word or path, a word its value, anything else itself.
//
// Owners and watched objects are made as language code would make them:
// an object whose `on-deep-change*` (or `on-change*`) field holds a
// function with the handler's argument list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/word.h"
#include "evaluator/lexer.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/ownership.h"
#include "runtime/words.h"

namespace kov::test::doubles {

struct Call {
    int kind;
    Cell function;
    Node object_context;
    std::vector<Cell> args;  // the frame's cells: arguments, then locals
};

inline std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
}

using Body = void (*)(const Call& call);
inline Body& body() {
    static Body b = nullptr;
    return b;
}
inline void set_body(Body b) { body() = b; }

// A deep-change notification as the owner's handler received it.
struct DeepChange {
    uint32_t node;  // the target series
    ownership::Change action;
    int index;
    int part;
    Cell value;  // the new value, or none
    Cell owner;
    Cell word;
};

inline ownership::Change change_of(const Cell* word) {
    for (int c = 0; c <= int(ownership::Change::set_path); c++) {
        if (ownership::change_word_cell(ownership::Change(c))->data2 == word->data2) return ownership::Change(c);
    }
    ADD_FAILURE() << "not a change word";
    return ownership::Change::set_path;
}

inline std::vector<DeepChange> deep_changes() {
    std::vector<DeepChange> out;
    for (const Call& c : calls()) {
        if (c.kind != interpreter::CALL_DEEP_CHANGE) continue;
        out.push_back({c.args[2].data2, change_of(&c.args[3]), int(int32_t(c.args[5].data2)),
                       int(int32_t(c.args[6].data2)), c.args[4], c.args[0], c.args[1]});
    }
    return out;
}

inline std::vector<Call> changes() {
    std::vector<Call> out;
    for (const Call& c : calls()) {
        if (c.kind == interpreter::CALL_CHANGE) out.push_back(c);
    }
    return out;
}

inline void clear() { calls().clear(); }

inline void run_function(const Cell* function, Node object_context, const Cell*, int kind) {
    Call call{kind, *function, object_context, {}};
    for (Cell* c = stack::arguments(); c < stack::g_args.top; c++) call.args.push_back(*c);
    calls().push_back(call);
    if (body()) body()(call);
}

inline Cell spec_value(const Cell* c) {
    Cell v = *c;
    switch (cell::type(&v)) {
        case TYPE_LIT_WORD: cell::set_type(&v, TYPE_WORD); break;
        case TYPE_LIT_PATH: cell::set_type(&v, TYPE_PATH); break;
        case TYPE_WORD: v = *word::get_value(&v); break;
        default: break;
    }
    return v;
}

inline void eval_spec(const Cell* blk) {
    Cell b = *blk;
    int32_t n = block::cell_count(&b);
    for (int32_t i = 0; i < n;) {
        int32_t j = i;
        while (j < n && cell::type(block::cell_at(&b, b.data1 + uint32_t(j))) == TYPE_SET_WORD) j++;
        if (j == i) {
            i++;
            continue;
        }
        Cell v = j < n ? spec_value(block::cell_at(&b, b.data1 + uint32_t(j))) : *none::value();
        for (int32_t k = i; k < j; k++) {
            Cell w = *block::cell_at(&b, b.data1 + uint32_t(k));
            word::set_value(&w, &v);
        }
        i = j + 1;
    }
}

inline void install() {
    clear();
    set_body(nullptr);
    services::hooks().call_function = run_function;
    services::hooks().eval = eval_spec;
}

// Every value of the text, in a new block.
inline Cell load(const std::string& text) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true, false,
                nullptr, nullptr, nullptr, nullptr);
    return out;
}

// A function made from source text of its spec and body.
inline Cell make_function(const std::string& spec, const std::string& body = "[]") {
    Cell all_spec = load(spec), all_body = load(body);
    Cell s = *block::head_cell(&all_spec), b = *block::head_cell(&all_body);
    Cell* top = stack::g_args.top;
    function::make_value(&s, &b, 0, function::validate_spec(&s));
    Cell fn = *stack::top();
    stack::g_args.top = top;
    return fn;
}

// An object with the given handler fields (and a field named `field`).
inline Cell object_with(bool change, bool deep) {
    Cell obj;
    object::make_at(&obj, 4);
    Cell w = *word::load("field");
    context::set_or_add(obj.data1, &w, none::value());
    if (change) {
        Cell fn = make_function("[word old new]");
        context::set_or_add(obj.data1, words::cells.on_change, &fn);
    }
    if (deep) {
        Cell fn = make_function("[owner word target action new index part]");
        context::set_or_add(obj.data1, words::cells.on_deep_change, &fn);
    }
    obj.data2 = uint32_t(object::next_class_id());
    object::refresh_handlers(&obj);
    return obj;
}

// Makes the series owned by a fresh owner under the word `field`; answers
// the owner.
inline Cell own(const Cell& series) {
    if (!services::hooks().call_function) services::hooks().call_function = run_function;
    Cell owner = object_with(false, true);
    Cell s = series;
    Cell w = *word::load("field");
    ownership::set(&s, &owner, &w);
    return owner;
}

}  // namespace kov::test::doubles
