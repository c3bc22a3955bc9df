// Feeds the Draw dialect with blocks built from the fuzz bytes, drawn onto
// a 32x32 image.
//
// The first byte picks the mode (errors raised, or `system/view/silent?`)
// and where the block is put into itself; each byte after that picks one
// token of an alphabet holding every command, argument and shape word,
// numbers at their edges (0, -1, 1e30, infinities, NaN), pairs, points,
// tuples of 3 to 5 bytes, words bound to an image, a font, a function and
// none, an unset word, lit-words, set-words (some of an object whose change
// handler allocates), strings and nested blocks; brackets are
// kept balanced. The text is loaded by the lexer; a byte may then put the
// block, or a block inside it, into itself, so that drawing meets a block
// that is being drawn. A `draw-invalid`, `draw-infinite` or `too-deep`
// error is an expected outcome; any other throw, a crash, a hang, a leak, a
// sanitizer report, an entry left on the cycle stack or a frame left on
// the stack is a finding.
//
// The same block then becomes the `data` of a rich-text face, whose text
// box is laid out and asked every metric: the style walk may raise
// `draw-invalid` only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "backend/draw.h"
#include "backend/gui.h"
#include "backend/text-box.h"
#include "backend/utilities.h"
#include "boot/library-boot.h"
#include "boot/runtime-init.h"
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error-ids.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "tests/fuzz/token-fuzz.h"

namespace {

using namespace kov;

const char* const kTokens[] = {
    // commands
    "pen", "fill-pen", "line-width", "line-join", "line-cap", "line-pattern", "anti-alias", "font", "line",
    "box", "triangle", "polygon", "circle", "ellipse", "arc", "curve", "spline", "image", "text", "shadow", "clip",
    "shape", "rotate", "scale", "translate", "skew", "transform", "push", "matrix", "reset-matrix",
    "invert-matrix",
    // argument words
    "off", "closed", "border", "crop", "inset", "replace", "intersect", "union", "xor", "exclude", "linear",
    "radial", "diamond", "pattern", "bitmap", "pad", "repeat", "reflect", "tile", "flip-x", "flip-y", "flip-xy",
    "clamp", "miter", "miter-bevel", "round", "bevel", "square", "flat",
    // shape words, absolute and relative
    "move", "hline", "vline", "curv", "qcurve", "qcurv", "close", "sweep", "large", "'move", "'line", "'hline",
    "'vline", "'arc", "'curve", "'curv", "'qcurve", "'qcurv", "'pen", "'fill-pen", "'foo",
    // numbers, pairs, points, tuples
    "0", "-1", "1", "2", "5", "10", "45", "90", "360", "0.5", "1e30", "-1e30", "1.#INF", "-1.#INF", "1.#NaN", "50%",
    "0x0", "5x5", "10x10", "32x32", "-5x3", "100000x100000", "300x300", "(1.5, 2.5)", "(1.#INF, 0)",
    "(1.#NaN, 1)", "(1e30, -1e30)", "1.2.3", "0.0.255.128", "1.2.3.4.5", "red", "blue",
    // words bound to values, unset, a function; set-words; strings
    "pic", "fnt", "fun", "none", "nothing", "foo", "p:", "q:", "at:", "at", "\"ab\"", "\"\"",
    // blocks
    "[", "]", "[", "]", "shape [", "push [", "clip [", "fill-pen pattern 4x4 [", "matrix [1 0 0 1 0 0]",
    "matrix [0 0 0 0 0 0]", "rotate 30 [",
    // rich-text styles (kept last: the bytes below keep their tokens)
    "bold", "italic", "underline", "strike", "backdrop", "\"DejaVu Serif\"", "1x3", "2x100", "-2x4",
};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

using fuzz::run_source;

void setup() {
    boot::init_runtime(boot_data::embedded());
    gc::set_enabled(true);
    boot::run_library();
    run_source(
        "canvas: make image! 32x32 pic: make image! 3x2 fnt: make font! [size: 9 color: 1.2.3] "
        "fun: func [][] unset 'nothing "
        "watched: make object! [at: none on-change*: func [w o n][o: copy [1 2 3]]] "
        "styled: make face! [type: 'rich-text text: \"ab^/c d^(1F600)e^-f\" size: 60x40 "
        "state: reduce [none 0 none false none]]");
}

bool expected_error(const Throw& t) {
    return t.code == THROW_ERROR && (t.error == err::script::draw_invalid || t.error == err::script::draw_infinite ||
                                     t.error == err::internal::too_deep);
}

// The commands as the styles of a rich-text face: laid out, then each
// metric asked at a few positions.
void measure_styles(Cell* commands) {
    Cell face = *word::get_value(word::load("styled"));
    gc::Roots roots;
    roots.add(&face);
    Cell* data = gui::facet(&face, gui::FACE_OBJ_DATA);
    if (!data) std::abort();
    *data = *commands;
    Cell* top = stack::g_args.top;
    try {
        gui::text_box_layout(&face, nullptr, false);
    } catch (const Throw& t) {
        if (!expected_error(t)) std::abort();
    }
    stack::g_args.top = top;
    Cell args[3];
    for (Cell& a : args) cell::make(&a, TYPE_NONE);
    integer::make_at(&args[0], 0);
    integer::make_at(&args[1], 4);
    point2d::make_at(&args[2], 30.5, 12.25);
    for (int64_t type = 0; type <= 6; type++) {
        for (const Cell& arg : args) {
            const Cell* state = backend::get_text_box_state(&face);
            Cell out;
            if (state) gui::text_box_metrics(state, &arg, type, &out);
        }
    }
}

// The n-th block inside the value (depth first), or the value itself.
Cell* nth_block(Cell* blk, int& n) {
    if (n-- == 0) return blk;
    Cell* end = block::tail_cell(blk);
    for (Cell* c = block::head_cell(blk); c < end; c++) {
        if (cell::type(c) != TYPE_BLOCK) continue;
        if (Cell* found = nth_block(c, n)) return found;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fresh_runtime_every(500, setup);
    if (size < 1 || size > 2048) return 0;
    gc::Roots roots;
    Cell commands = fuzz::load_block(fuzz::balanced_text(data + 1, size - 1, kTokens, kTokenCount));
    roots.add(&commands);
    if (cell::type(&commands) != TYPE_BLOCK) return 0;
    commands = *block::head_cell(&commands);
    // A block put into itself, or into a block it holds: drawing meets it
    // again while it is being drawn.
    Cell target = commands;
    roots.add(&target);
    if (data[0] & 0xF0) {
        int n = (data[0] >> 4) - 1;
        if (Cell* found = nth_block(&commands, n)) {
            target = *found;
            block::append_copy(&target, &target);
        }
    }
    // `at:` belongs to an object whose change handler allocates.
    Cell cmds = *word::load("cmds");
    word::set_value(&cmds, &commands);
    run_source((data[0] & 1) ? "bind cmds watched system/view/silent?: true"
                             : "bind cmds watched system/view/silent?: false");
    Cell canvas = *word::get_value(word::load("canvas"));
    roots.add(&canvas);
    Cell* top = stack::g_args.top;
    try {
        draw::do_draw(&canvas, &commands);
    } catch (const Throw& t) {
        if (!expected_error(t)) std::abort();
    }
    stack::g_args.top = top;
    measure_styles(&commands);
    if (cycles::depth() != 0 || stack::frame_depth() != 0) std::abort();
    return 0;
}
