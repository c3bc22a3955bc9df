// The Draw walk: 10,000 mixed primitives (boxes, lines, circles and
// ten-character texts, with pen and fill changes between them) drawn by
// `draw::render_block` onto a 1000x1000 context, beside a C++ loop making
// the same platform/cg calls directly: the difference is the walk's own
// cost. The same block drawn into a 1000x1000 image by `draw::do_draw`
// adds the image's own costs (its pixels into a context and back).
// `per_primitive` is seconds per primitive; `bytes_allocated` the series
// bytes one drawing allocates (the walk allocates no language values).
#include <benchmark/benchmark.h>

#include <string>

#include "backend/draw.h"
#include "backend/fonts.h"
#include "bench/started-runtime.h"
#include "datatypes/block.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "platform/text/text.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

constexpr int kPrimitives = 10000;
constexpr int kSide = 1000;

benchmark::Counter cost_per(double items) {
    return benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Primitive i: its kind is i % 4, its place from i.
struct Place {
    int x, y;
};
Place place(int i) { return {(i * 37) % (kSide - 60), (i * 53 / 7) % (kSide - 60)}; }

std::string commands_text() {
    std::string t = "[line-width 2 ";
    for (int i = 0; i < kPrimitives; i++) {
        Place p = place(i);
        auto pair = [](int x, int y) { return std::to_string(x) + "x" + std::to_string(y) + " "; };
        if (i % 8 == 0) t += i % 16 ? "pen blue fill-pen 255.200.0 " : "pen red fill-pen off ";
        switch (i % 4) {
        case 0: t += "box " + pair(p.x, p.y) + pair(p.x + 40, p.y + 30); break;
        case 1: t += "line " + pair(p.x, p.y) + pair(p.x + 50, p.y + 20); break;
        case 2: t += "circle " + pair(p.x + 20, p.y + 20) + "15 "; break;
        default: t += "text " + pair(p.x, p.y) + "\"abcdefghij\" "; break;
        }
    }
    return t + "]";
}

struct DrawRun : bench::StartedRuntime {
    // The commands block (at its head) and a 1000x1000 image under `canvas`.
    DrawRun() {
        commands = *load(commands_text());
        commands = *block::head_cell(&commands);
        Cell* top = stack::g_args.top;
        ok = interpreter::eval_block(load("canvas: make image! 1000x1000"), false) == STATUS_OK;
        stack::g_args.top = top;
        canvas = *word::get_value(word::load("canvas"));
    }
    Cell commands, canvas;
    bool ok = false;
};

template <typename Draw>
void measure(benchmark::State& state, Draw draw) {
    draw();  // the keywords' symbols are made at the first drawing
    uint64_t bytes = 0, drawings = 0;
    for (auto _ : state) {
        uint64_t before = memory::allocated_since_collection();
        draw();
        uint64_t after = memory::allocated_since_collection();
        if (after >= before) bytes += after - before, drawings++;
    }
    state.counters["per_primitive"] = cost_per(kPrimitives);
    state.counters["bytes_allocated"] = drawings ? double(bytes) / double(drawings) : 0;
}

void BM_DrawWalk(benchmark::State& state) {
    DrawRun run;
    auto ctx = cg::Context::make(kSide, kSide);
    measure(state, [&] { draw::render_block(ctx.get(), kSide, &run.commands, true, false, false); });
}
BENCHMARK(BM_DrawWalk)->Unit(benchmark::kMillisecond);

void BM_DrawIntoImage(benchmark::State& state) {
    DrawRun run;
    if (!run.ok) state.SkipWithError("no image");
    measure(state, [&] { draw::do_draw(&run.canvas, &run.commands); });
}
BENCHMARK(BM_DrawIntoImage)->Unit(benchmark::kMillisecond);

// The same primitives through platform/cg, as the walk makes them.
void BM_DrawDirectCg(benchmark::State& state) {
    DrawRun run;  // the fonts live in the runtime's object registry
    auto ctx = cg::Context::make(kSide, kSide);
    text::Font* font = backend::default_font();
    for (auto _ : state) {
        ctx->save();
        ctx->translate(0, kSide);
        ctx->scale(1, -1);
        ctx->set_miter_limit(3.3999999521443642e+38);
        ctx->set_line_width(2);
        bool fill = false;
        for (int i = 0; i < kPrimitives; i++) {
            Place p = place(i);
            if (i % 8 == 0) {
                fill = i % 16 != 0;
                ctx->set_stroke_color(fill ? cg::Rgba{0, 0, 1, 1} : cg::Rgba{1, 0, 0, 1});
                if (fill) ctx->set_fill_color({1, 200 / 255.0, 0, 1});
            }
            auto paint = [&] { fill ? ctx->draw_path(cg::DrawMode::eo_fill_stroke) : ctx->stroke_path(); };
            switch (i % 4) {
            case 0:
                ctx->begin_path();
                ctx->add_rect({{double(p.x), double(p.y)}, {40, 30}});
                paint();
                break;
            case 1: {
                cg::Point pts[2] = {{double(p.x), double(p.y)}, {double(p.x + 50), double(p.y + 20)}};
                ctx->begin_path();
                ctx->add_lines(pts, 2);
                ctx->stroke_path();
                break;
            }
            case 2:
                ctx->begin_path();
                ctx->add_ellipse_in_rect({{double(p.x + 5), double(p.y + 5)}, {30, 30}});
                paint();
                break;
            default: {
                text::Attributes a;
                a.font = font;
                text::Line l(u"abcdefghij", a);
                double ascent = 0;
                l.typographic_bounds(&ascent, nullptr, nullptr);
                ctx->set_text_matrix({1, 0, 0, -1, double(p.x), p.y + ascent});
                l.draw(*ctx, {0, 0});
                break;
            }
            }
        }
        ctx->restore();
    }
    state.counters["per_primitive"] = cost_per(kPrimitives);
}
BENCHMARK(BM_DrawDirectCg)->Unit(benchmark::kMillisecond);

}  // namespace
