// Speed of errors, objects and functions: raising and catching a script
// error, making an error from a code, making a 20-field object from a
// prototype, deep-copying an object with series fields, and making a
// function whose body has 50 cells.
//
// No collector runs yet, so each benchmark makes a bounded number of values
// in a runtime of its own.
#include <benchmark/benchmark.h>

#include <string>

#include "boot/runtime-init.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/word.h"
#include "evaluator/lexer.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"

using namespace kov;

namespace {

// Each benchmark declares its Runtime first, so the destructor shuts the runtime down only after
// the locals declared later are gone.
struct Runtime {
    Runtime() {
        boot::init_runtime();
        // An empty evaluator: anything evaluated through this hook returns at once, which keeps
        // script evaluation out of the times measured.
        services::hooks().eval = [](const Cell*) {};
    }
    ~Runtime() { boot::shutdown_runtime(); }
};

// Scans the text and returns a copy of the first value loaded, not the block that holds it: "[]"
// gives an empty block cell. The text must hold at least one value, since the head cell is read
// unchecked.
Cell source(const std::string& text) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true, false,
                nullptr, nullptr, nullptr, nullptr);
    return *block::head_cell(&out);
}

constexpr int kBatch = 100000;

void BM_raise_and_catch_script_error(benchmark::State& state) {
    Runtime rt;
    Cell arg;
    cell::make(&arg, TYPE_INTEGER, 0, 7);
    // fire leaves by a throw, so whatever it pushed is still on the argument stack afterwards.
    // Putting top back to this mark keeps the stack at one height through all 100,000 passes.
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        try {
            error::fire(err::script::out_of_range, &arg);
        } catch (const Throw& t) {
            benchmark::DoNotOptimize(t.value.data1);
        }
        stack::g_args.top = top;
    }
}
BENCHMARK(BM_raise_and_catch_script_error)->Iterations(kBatch);

void BM_make_error_from_code(benchmark::State& state) {
    Runtime rt;
    Cell proto, code;
    datatype::make_at(&proto, TYPE_ERROR);
    cell::make(&code, TYPE_INTEGER, 0, 302);
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        benchmark::DoNotOptimize(error::make(&proto, &code, TYPE_ERROR)->data1);
        stack::g_args.top = top;
    }
}
BENCHMARK(BM_make_error_from_code)->Iterations(kBatch);

// Builds "[f0: none f1: none ... ]" up to f19 and makes an object of it, then stores a series in
// every fourth field. Needs a live Runtime.
Cell twenty_field_object() {
    std::string spec = "[";
    for (int i = 0; i < 20; i++) {
        spec += 'f';
        spec += std::to_string(i);
        spec += ": none ";
    }
    Cell proto;
    datatype::make_at(&proto, TYPE_OBJECT);
    Cell s = source(spec + "]");
    Cell obj = *object::make(&proto, &s, TYPE_OBJECT);
    for (int i = 0; i < 20; i += 4) {
        std::string name(1, 'f');
        name += std::to_string(i);
        Cell w = *word::load(name.c_str());
        // The word is tied to the object's context first, because the store below goes through
        // that binding.
        context::bind_word(obj.data1, &w);
        // Fields 0, 8 and 16 get a block with a nested block and a string; fields 4 and 12 get a
        // plain string.
        Cell v = source(i % 8 == 0 ? "[1 2 [3 4] \"five\"]" : "\"a field of text\"");
        word::set_value_in(&w, &v, obj.data1, false);
    }
    return obj;
}

void BM_make_object_from_prototype(benchmark::State& state) {
    Runtime rt;
    Cell proto = twenty_field_object();
    Cell spec = source("[]");
    // Marked after the prototype and spec are built, so whatever that work left on the stack stays
    // below the mark.
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object::make(&proto, &spec, TYPE_OBJECT)->data1);
        stack::g_args.top = top;
    }
}
BENCHMARK(BM_make_object_from_prototype)->Iterations(kBatch / 4);

void BM_copy_deep_object_with_series(benchmark::State& state) {
    Runtime rt;
    Cell obj = twenty_field_object();
    for (auto _ : state) {
        Cell copy;
        object::copy(&obj, &copy, nullptr, true, nullptr);
        benchmark::DoNotOptimize(copy.data1);
    }
}
BENCHMARK(BM_copy_deep_object_with_series)->Iterations(kBatch / 4);

void BM_make_function_with_50_cell_body(benchmark::State& state) {
    Runtime rt;
    std::string body = "[";
    for (int i = 0; i < 10; i++) body += "a: b + 1 (c) [d] ";
    Cell spec = source("[a b /local c d]"), b = source(body + "]");
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        // Validation is an argument of the call, so its cost is timed too. The new function is
        // read from the stack top, which is why the reset comes last.
        function::make_value(&spec, &b, 0, function::validate_spec(&spec));
        benchmark::DoNotOptimize(stack::top()->data3);
        stack::g_args.top = top;
    }
}
BENCHMARK(BM_make_function_with_50_cell_body)->Iterations(kBatch / 4);

}  // namespace
