// The graphics and text stand-ins: 10,000 filled and stroked paths through
// platform/cg against the same cairo calls made directly (the stand-in's
// overhead), the size of 10,000 distinct short strings and of one string
// 10,000 times, and layout and caret queries on a 100,000-character text.
// Each reports its cost per path, measurement or query (`per_*`, seconds).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "platform/cg/cg.h"
#include "platform/objc/runtime.h"
#include "platform/text/text.h"

using namespace kov;

namespace {

// Turns the number of items in one iteration into seconds per item: the library multiplies it by
// the iterations, divides by the time and inverts. An iteration of 0.02 s over 10,000 paths
// reports 0.000002. The path benchmarks draw the same triangles through two interfaces, so their
// difference is the wrapper's cost; the text benchmarks start the object runtime first, then
// measure sizes or query a layout.
benchmark::Counter cost_per(double items) {
    return benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int kPaths = 10000;

void BM_CgFillStrokePaths(benchmark::State& state) {
    auto ctx = cg::Context::make(256, 256);
    ctx->set_fill_color({1, 0, 0, 1});
    ctx->set_stroke_color({0, 0, 1, 1});
    ctx->set_line_width(2);
    for (auto _ : state) {
        for (int i = 0; i < kPaths; ++i) {
            // Integer steps place the triangles one unit apart, 200 to a row: path 401 starts at
            // (1, 2). With 10,000 paths y stays below 50, so all corners lie inside the 256 by 256
            // surface.
            double x = i % 200, y = (i / 200) % 200;
            ctx->move_to(x, y);
            ctx->line_to(x + 40, y + 10);
            ctx->line_to(x + 20, y + 40);
            ctx->close_path();
            ctx->draw_path(cg::DrawMode::fill_stroke);
        }
    }
    state.counters["per_path"] = cost_per(kPaths);
}
BENCHMARK(BM_CgFillStrokePaths)->Unit(benchmark::kMillisecond);

void BM_CairoFillStrokePaths(benchmark::State& state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* cr = cairo_create(s);
    // Flips the y axis so that it grows upwards: y = 10 lands on device row 246.
    cairo_matrix_t base{1, 0, 0, -1, 0, 256};
    cairo_set_matrix(cr, &base);
    cairo_set_line_width(cr, 2);
    for (auto _ : state) {
        for (int i = 0; i < kPaths; ++i) {
            double x = i % 200, y = (i / 200) % 200;
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + 40, y + 10);
            cairo_line_to(cr, x + 20, y + 40);
            cairo_close_path(cr);
            // Cairo has one current source for filling and stroking, so the colour must be set
            // twice for each path.
            cairo_set_source_rgba(cr, 1, 0, 0, 1);
            // Preserving the path leaves it for the stroke, which then clears it; a plain fill
            // would leave nothing to stroke.
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 0, 0, 1, 1);
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    state.counters["per_path"] = cost_per(kPaths);
}
BENCHMARK(BM_CairoFillStrokePaths)->Unit(benchmark::kMillisecond);

// Declared first in the text benchmarks, so fonts and layouts are released before shutdown.
struct Runtime {
    Runtime() { objc::init(); }
    ~Runtime() { objc::shutdown(); }
};

void BM_TextSizeDistinctStrings(benchmark::State& state) {
    Runtime rt;
    text::Attributes a;
    a.font = text::FontManager::shared().font("Helvetica", 0, 5, 15);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 10000; ++i) {
        // The products differ and peak at 79,182,081, which fits an int, so the strings are
        // distinct within a pass; later passes measure the same ones again.
        std::string s = "item " + std::to_string(i * 7919);
        // Copying char by char into UTF-16 is valid because the text is pure ASCII.
        texts.emplace_back(s.begin(), s.end());
    }
    for (auto _ : state)
        for (const auto& t : texts) benchmark::DoNotOptimize(text::size_of(t, a));
    state.counters["per_size"] = cost_per(10000);
}
BENCHMARK(BM_TextSizeDistinctStrings)->Unit(benchmark::kMillisecond);

void BM_TextSizeOneString(benchmark::State& state) {
    Runtime rt;
    text::Attributes a;
    a.font = text::FontManager::shared().font("Helvetica", 0, 5, 15);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(text::size_of(u"Hello, world", a));
    state.counters["per_size"] = cost_per(10000);
}
BENCHMARK(BM_TextSizeOneString)->Unit(benchmark::kMillisecond);

// The size of a text of n lines: it grows with n, as a sum of line sizes.
void BM_TextSizeManyLines(benchmark::State& state) {
    Runtime rt;
    text::Attributes a;
    a.font = text::FontManager::shared().font("Helvetica", 0, 5, 15);
    std::u16string t;
    for (int64_t i = 0; i < state.range(0); ++i) t += u"line of text\n";
    for (auto _ : state) benchmark::DoNotOptimize(text::size_of(t, a));
    state.counters["per_line"] = cost_per(double(state.range(0)));
}
BENCHMARK(BM_TextSizeManyLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LayoutAndCaretOnALongText(benchmark::State& state) {
    Runtime rt;
    text::Attributes a;
    a.font = text::FontManager::shared().font("Menlo", 0, 5, 13);
    std::u16string t;
    while (t.size() < 100000) t += u"The quick brown fox jumps over the lazy dog. ";
    // The loop stops at 100,035 characters, as the sentence has 45; this cuts the text to the
    // exact length.
    t.resize(100000);
    for (auto _ : state) {
        // A new layout in each pass puts the cost of laying out the text into the time, along with
        // the 200 queries.
        text::Layout layout(t);
        layout.set_default(a);
        layout.set_wrap_width(600);
        benchmark::DoNotOptimize(layout.line_count());
        // The highest index is 99 * 997 = 98,703, so the queries spread over the text without
        // passing its end.
        for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(layout.location_of(i * 997));
        double f;
        for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(layout.index_at({300, i * 37.0}, &f));
    }
}
BENCHMARK(BM_LayoutAndCaretOnALongText)->Unit(benchmark::kMillisecond);

}  // namespace
