/*
 * Connects slots of the native table to the graphics backend. `install_routines` registers the
 * adapters; each one ignores its two C++ parameters, reads its arguments from the runtime stack
 * with `arg(n)`, calls the backend and leaves the answer as the stack's result. The returned
 * `Status` is only ever success, since errors leave through `error::fire`. Where the backend may
 * allocate or run language code, the adapter works on local copies of its cells registered with
 * `gc::Roots`. A few slots have no work to do here and just answer none or a fixed value.
 */
#include "backend/platform-routines.h"

#include "backend/change-functions.h"
#include "backend/destruction.h"
#include "backend/dialogs.h"
#include "backend/draw.h"
#include "backend/event-loop.h"
#include "backend/fonts.h"
#include "backend/face-paint.h"
#include "backend/gui.h"
#include "backend/text-box.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "evaluator/native-table.h"
#include "evaluator/os-services.h"
#include "runtime/collector.h"
#include "runtime/error-ids.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"

namespace kov::gui {

namespace {

using stack::arg;

Status none_result() {
    none::set_result();
    return STATUS_OK;
}

Status set(const Cell* value) {
    stack::set_result(value);
    return STATUS_OK;
}

// Raises script `invalid-type` with the datatype of the value, not the value itself: an integer 5
// is reported as integer!. It does not return, so callers carry on as if the type had been
// checked.
[[noreturn]] void invalid_type(const Cell* value) {
    Cell t;
    datatype::make_at(&t, cell::type(value));
    error::fire(err::script::invalid_type, &t);
}

using backend::is_word;

Status make_null_handle(bool, const int32_t*) {
    handle::box(0, handle::CLASS_NULL);
    return STATUS_OK;
}

Status fetch_all_screens(bool, const int32_t*) {
    Cell out;
    // The cell must hold a valid value before it is rooted, because a collection during the call
    // below reads it.
    cell::make(&out, TYPE_NONE);
    gc::Roots roots;
    roots.add(&out);
    // The `gui::` is needed: inside this unnamed namespace the plain name finds the routine
    // itself, which hides the backend function taking a cell.
    gui::fetch_all_screens(&out);
    return set(&out);
}

Status get_current_screen(bool, const int32_t*) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    gui::get_current_screen(&out);
    return set(&out);
}

Status get_screen_size(bool, const int32_t*) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    gui::get_screen_size(&out);
    return set(&out);
}

Status size_text(bool, const int32_t*) {
    Cell face = *arg(0), value = *arg(1);
    // The slot leaves this argument's type open, so it is checked here. A string is measured in
    // place of the face's own text, none selects the face's `text` facet, and anything else is an
    // error.
    if (cell::type(&value) != TYPE_STRING && cell::type(&value) != TYPE_NONE) invalid_type(&value);
    Cell text = cell::type(&value) == TYPE_STRING ? value : *facet(&face, FACE_OBJ_TEXT);
    // Reached with a non-string only when the face's own text was asked for and it has none; the
    // answer is then none, not a 0x0 size.
    if (cell::type(&text) != TYPE_STRING) return none_result();
    Cell point;
    point2d::make_at(&point, 0, 0);
    gc::Roots roots;
    roots.add(&face);
    roots.add(&text);
    backend::get_text_size(&face, &text, &point);
    return set(&point);
}

Status on_change_facet(bool, const int32_t*) {
    Cell face = *arg(0), word = *arg(1), value = *arg(2), action = *arg(3), new_value = *arg(4);
    gc::Roots roots;
    // The five cells are rooted together before the update starts; the last two arguments are
    // plain integers and need no root.
    for (Cell* c : {&face, &word, &value, &action, &new_value}) roots.add(c);
    os_update_facet(&face, &word, &value, &action, &new_value, integer::get(arg(5)), integer::get(arg(6)));
    return none_result();
}

Status update_text(bool, const int32_t*) { return none_result(); }

Status update_font(bool, const int32_t*) {
    Cell font = *arg(0);
    backend::update_font(&font, integer::get(arg(1)));
    return none_result();
}

Status update_para(bool, const int32_t*) {
    Cell face = *arg(0);
    backend::update_para(&face, integer::get(arg(1)));
    return none_result();
}

Status destroy_view(bool, const int32_t*) {
    // `empty?` asks nothing of this backend.
    os_destroy_view(arg(0));
    return none_result();
}

Status detach_image(bool, const int32_t*) {
    // Cuts the owner link only, so the change report in `draw_image` no longer finds this owner
    // for the image.
    ownership::unset(arg(0));
    return none_result();
}

Status update_view(bool, const int32_t*) {
    Cell value = *arg(0);
    gc::Roots roots;
    roots.add(&value);
    if (cell::type(&value) == TYPE_BLOCK) {
        int32_t n = block::cell_count(&value);
        // Every value first: an error leaves no face updated.
        for (int32_t i = 0; i < n; i++) {
            const Cell* c = block::cell_at(&value, value.data1 + uint32_t(i));
            if (cell::type(c) != TYPE_OBJECT) invalid_type(c);
        }
        // The count is read again on each turn because updating one face may shorten the block: if
        // three faces become two during the first update, the loop ends after index 1 instead of
        // reading past the tail.
        for (int32_t i = 0; i < n && i < block::cell_count(&value); i++) {
            Cell face = *block::cell_at(&value, value.data1 + uint32_t(i));
            const Cell* st = facet(&face, FACE_OBJ_STATE);
            // A face without a state block has no native object yet, so it is passed over without
            // an error.
            if (st && cell::type(st) == TYPE_BLOCK) os_update_view(&face);
        }
    } else if (cell::type(&value) == TYPE_OBJECT) {
        if (!is_word(facet(&value, FACE_OBJ_TYPE), "screen")) os_update_view(&value);
    } else {
        invalid_type(&value);
    }
    return none_result();
}

// Named apart from the backend's `update_scroller`, which a routine of the same name would hide
// from the call below.
Status update_scroller_routine(bool, const int32_t*) {
    update_scroller(arg(0), integer::get(arg(1)));
    return none_result();
}

Status refresh_window(bool, const int32_t*) { return none_result(); }

Status redraw(bool, const int32_t*) {
    // A face never shown has nothing to repaint.
    if (is_word(facet(arg(0), FACE_OBJ_TYPE), "screen")) return none_result();
    // The id is 0 for a face with no native object or one already freed, and nothing is redrawn. A
    // handle of another class at the head of the state raises `invalid-arg` instead.
    if (objc::Id view = checked_face_handle(arg(0))) os_redraw(view);
    return none_result();
}

Status show_window(bool, const int32_t*) {
    gui::show_window(arg(0)->data2);
    return none_result();
}

Status make_view(bool, const int32_t*) {
    Cell face = *arg(0);
    gc::Roots roots;
    roots.add(&face);
    // The parent handle carries its object id in `data2`, 0 meaning no parent. A type without a
    // widget raises `face-type` from inside this call, so nothing is boxed.
    objc::Id id = gui::make_view(&face, arg(1)->data2);
    // A failed allocation is not an error here: it gives a view handle holding id 0, which
    // resolves to nil.
    handle::box(id, kViewHandle);
    return STATUS_OK;
}

Status draw_image(bool, const int32_t*) {
    Cell img = *arg(0), cmds = *arg(1);
    // An image of, say, 0x50 has no pixels, so neither the drawing nor the owner's notice below
    // takes place.
    if (image::width(&img) == 0 || image::height(&img) == 0) return none_result();
    gc::Roots roots;
    roots.add(&img);
    roots.add(&cmds);
    draw::do_draw(&img, &cmds);
    // The image's owner hears of the drawing as of a poke of every pixel.
    ownership::check(&img, ownership::Change::poke, nullptr, -1, -1);
    return none_result();
}

Status draw_face(bool, const int32_t*) {
    Cell face = *arg(0), commands = *arg(1);
    const Cell* flags = facet(&face, FACE_OBJ_FLAGS);
    if (flags) backend::get_flags(flags);
    gc::Roots roots;
    roots.add(&face);
    roots.add(&commands);
    // Only inside the face's paint (its drawing event) is there a record
    // to draw through.
    if (objc::Object* view = working_view_of(face_handle(&face))) gui::draw_face(view, &commands);
    return none_result();
}

// The dialogs run modal loops, where actors run and collections happen:
// their arguments and their answer are held in rooted cells of their own.
struct DialogCells {
    // Room for three arguments, the most a dialog takes here (file and directory); `n` must not
    // exceed it.
    Cell args[3];
    Cell out;
    // Declared after the cells it refers to, so it is destroyed before them. It holds their
    // addresses, so the struct must stay where it was built.
    gc::Roots roots;
    explicit DialogCells(int n) {
        for (int i = 0; i < n; i++) {
            // Filled first, rooted second: the collector must not meet an unset cell.
            args[i] = *arg(i);
            roots.add(&args[i]);
        }
        // None is also the answer when a dialog writes nothing to `out`.
        cell::make(&out, TYPE_NONE);
        roots.add(&out);
    }
};

using FileDialog = void (*)(const Cell*, const Cell*, const Cell*, bool, bool, Cell*);
Status file_dialog(FileDialog dialog) {
    // Only the three value arguments need rooted copies; the two logic ones are passed on as plain
    // bools.
    DialogCells c(3);
    dialog(&c.args[0], &c.args[1], &c.args[2], logic::get(arg(3)), logic::get(arg(4)), &c.out);
    return set(&c.out);
}

Status request_file(bool, const int32_t*) { return file_dialog(os_request_file); }
Status request_dir(bool, const int32_t*) { return file_dialog(os_request_dir); }

Status request_font(bool, const int32_t*) {
    DialogCells c(2);
    os_request_font(&c.args[0], &c.args[1], logic::get(arg(2)), &c.out);
    return set(&c.out);
}

Status request_color(bool, const int32_t*) {
    DialogCells c(2);
    os_request_color(&c.args[0], &c.args[1], &c.out);
    return set(&c.out);
}

Status do_event_loop(bool, const int32_t*) {
    bool no_wait = logic::get(arg(0));
    logic::set_result(do_events(no_wait));
    return STATUS_OK;
}

Status exit_event_loop(bool, const int32_t*) {
    post_quit_msg();
    return none_result();
}

Status text_box_metrics(bool, const int32_t*) {
    Cell face = *arg(0);
    const Cell* type = facet(&face, FACE_OBJ_TYPE);
    if (!is_word(type, "rich-text")) {
        // The error carries the face's actual type, or none when the value has no `type` facet.
        Cell t = type ? *type : *none::value();
        error::fire(err::script::face_type, &t);
    }
    const Cell* text = facet(&face, FACE_OBJ_TEXT);
    if (!text || cell::type(text) != TYPE_STRING) return none_result();
    Cell* state = backend::get_text_box_state(&face);
    // A rich-text face with text but no text box state has not been linked to a layout, which is
    // an error, whereas missing text above merely answers none.
    if (!state) error::fire(err::script::not_linked);
    int64_t kind = integer::get(arg(2));
    // Kind 3 lays the text out again without asking whether the layout is stale; other kinds do so
    // only when it is out of date, and otherwise read the layout already there.
    if (kind == 3 || text_box_out_of_date(&face, state, nullptr, true)) {
        gc::Roots roots;
        roots.add(&face);
        text_box_layout(&face, nullptr, false);
        // The pointer taken before the layout may no longer be good, so the state is looked up
        // again.
        state = backend::get_text_box_state(&face);
    }
    Cell out;
    cell::make(&out, TYPE_NONE);
    if (!gui::text_box_metrics(state, arg(1), kind, &out)) return none_result();
    return set(&out);
}

Status set_dark_mode(bool, const int32_t*) { return none_result(); }

Status support_dark_mode_q(bool, const int32_t*) {
    logic::set_result(false);
    return STATUS_OK;
}

Status toggle_gpu(bool, const int32_t*) { return none_result(); }

Status gui_init(bool, const int32_t*) {
    // Must come first, since the answer below is read from the state it fills. On a second call it
    // changes nothing, and the answer block is simply made anew.
    gui::init();
    gui::defer_system_font_family();
    Cell out;
    cell::make(&out, TYPE_NONE);
    gc::Roots roots;
    roots.add(&out);
    init_answer(&out);
    return set(&out);
}

}  // namespace

// The type lists must stay in step with the `arg(n)` reads above, which mostly trust them. A 0
// leaves the type to the routine, as with `size_text` and `update_view`, which test those
// arguments themselves.
void install_routines() {
    image::set_face_capture(to_image);
    using routines::kAnyWord;
    // Within this function the name means slot registration and hides the helper `set` that stores
    // a result.
    auto set = routines::set;
    set(SLOT_MAKE_NULL_HANDLE, make_null_handle, {}, -1);
    set(SLOT_FETCH_ALL_SCREENS, fetch_all_screens, {}, -1);
    set(SLOT_GET_CURRENT_SCREEN, get_current_screen, {}, -1);
    set(SLOT_GET_SCREEN_SIZE, get_screen_size, {TYPE_INTEGER}, -1);
    set(SLOT_SIZE_TEXT, size_text, {TYPE_OBJECT, 0}, -1);
    set(SLOT_ON_CHANGE_FACET, on_change_facet,
        {TYPE_OBJECT, kAnyWord, 0, TYPE_WORD, 0, TYPE_INTEGER, TYPE_INTEGER}, -1);
    set(SLOT_UPDATE_TEXT, update_text, {TYPE_OBJECT}, -1);
    set(SLOT_UPDATE_FONT, update_font, {TYPE_OBJECT, TYPE_INTEGER}, -1);
    set(SLOT_UPDATE_PARA, update_para, {TYPE_OBJECT, TYPE_INTEGER}, -1);
    set(SLOT_DESTROY_VIEW, destroy_view, {TYPE_OBJECT, TYPE_LOGIC}, -1);
    set(SLOT_DETACH_IMAGE, detach_image, {TYPE_IMAGE}, -1);
    set(SLOT_UPDATE_VIEW, update_view, {0}, -1);
    set(SLOT_REFRESH_WINDOW, refresh_window, {TYPE_HANDLE}, -1);
    set(SLOT_REDRAW, redraw, {TYPE_OBJECT}, -1);
    set(SLOT_SHOW_WINDOW, show_window, {TYPE_HANDLE}, -1);
    set(SLOT_MAKE_VIEW, make_view, {TYPE_OBJECT, TYPE_HANDLE}, -1);
    set(SLOT_DRAW_IMAGE, draw_image, {TYPE_IMAGE, TYPE_BLOCK}, -1);
    set(SLOT_DRAW_FACE, draw_face, {TYPE_OBJECT, TYPE_BLOCK}, -1);
    set(SLOT_DO_EVENT_LOOP, do_event_loop, {TYPE_LOGIC}, -1);
    set(SLOT_EXIT_EVENT_LOOP, exit_event_loop, {}, -1);
    set(SLOT_REQUEST_FONT, request_font, {TYPE_OBJECT, 0, TYPE_LOGIC}, -1);
    set(SLOT_REQUEST_FILE, request_file, {0, 0, 0, TYPE_LOGIC, TYPE_LOGIC}, -1);
    set(SLOT_REQUEST_DIR, request_dir, {0, 0, 0, TYPE_LOGIC, TYPE_LOGIC}, -1);
    set(SLOT_REQUEST_COLOR, request_color, {TYPE_TUPLE, TYPE_BLOCK}, -1);
    set(SLOT_TEXT_BOX_METRICS, text_box_metrics, {TYPE_OBJECT, 0, TYPE_INTEGER}, -1);
    set(SLOT_UPDATE_SCROLLER, update_scroller_routine, {TYPE_OBJECT, TYPE_INTEGER}, -1);
    set(SLOT_SET_DARK_MODE, set_dark_mode, {TYPE_OBJECT, TYPE_LOGIC}, -1);
    set(SLOT_SUPPORT_DARK_MODE_Q, support_dark_mode_q, {}, TYPE_LOGIC);
    set(SLOT_TOGGLE_GPU, toggle_gpu, {}, -1);
    set(SLOT_GUI_INIT, gui_init, {}, -1);
    os_services::services().wait = gui_wait;
}

}  // namespace kov::gui
