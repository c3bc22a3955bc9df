// Responders, views and windows.
//
// Coordinates. A view's frame is in its superview's coordinates; its own
// coordinates start at its bounds origin and grow up, or down when the view
// answers YES to `isFlipped` (asked by selector, so a runtime-made subclass
// decides). A window's views hang under its frame view, whose coordinates
// are the window's base coordinates: origin at the window frame's bottom
// left, y up. The content view sits at the frame view's origin; a titled
// window has a title bar of kTitleBarHeight points above it. Window frames
// are in screen coordinates with the origin at the main screen's bottom
// left.
//
// Links. A view owns its subviews and its menu; superview, window and the
// window's first responder, delegate and key-window status are ids, so a
// link to an object that went reads nil.
//
// Display. `setNeedsDisplay:` marks a view; the window's display pass,
// run at the end of every loop pass, calls `drawRect:` of the marked
// visible views, parents first, with the current graphics context over the
// window's backing store (title bar and content, top row first). A view
// draws inside its bounds only, and its subviews inside what of it shows:
// every view clips its subviews (a scroll view its document view to the
// area beside its scrollers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/appkit.h"
#include "platform/appkit/foundation.h"
#include "platform/cg/cg.h"

namespace kov::appkit {

class Event;
class Window;
class Menu;

constexpr double kTitleBarHeight = 22;
// The largest side of a window's content, in points (the smallest is 1).
constexpr double kMaxWindowSide = 16384;

// The autoresizing bits a view takes.
constexpr uint64_t kWidthSizable = 2;
constexpr uint64_t kHeightSizable = 16;

enum StyleMask : uint64_t {
    STYLE_BORDERLESS = 0, STYLE_TITLED = 1, STYLE_CLOSABLE = 2, STYLE_MINIATURIZABLE = 4, STYLE_RESIZABLE = 8,
    STYLE_FULL_SCREEN = 0x4000
};

class Responder : public Object {
public:
    Id next_responder = 0;  // explicit; views default to their superview, then their window
};
Responder* next_responder_of(Responder* r);

struct CursorRect {
    Rect rect;
    Id cursor;
};

// A view's backing layer (setWantsLayer:): a background colour painted
// under the view's own drawing, and sublayers that paint themselves over
// it. A layer sizable in both directions (autoresizing mask 2 | 16) fills
// its superlayer.
class Layer : public Object {
public:
    ~Layer() override;
    uint32_t background_rgba = 0;  // as Color::rgba() lays it out; 0 clear
    Rect frame{};
    uint64_t autoresizing_mask = 0;
    std::vector<Layer*> sublayers;  // retained
    void add_sublayer(Layer* l);
    // Paints the layer and its sublayers into `area` of the context (the
    // view's coordinates).
    void paint(cg::Context* c, const Rect& area);
    // What a layer subclass shows over its background.
    virtual void paint_content(cg::Context*, const Rect&) {}
};
constexpr uint64_t kLayerSizable = 2 | 16;

class View : public Responder {
public:
    ~View() override;
    Id layer = 0;  // retained; made by set_wants_layer
    Rect frame{};
    Rect bounds{};
    Id superview = 0;
    Id window = 0;
    std::vector<View*> subviews;  // retained, back to front
    bool hidden = false;
    bool needs_display = false;
    Id menu = 0;  // retained
    bool wants_layer = false;  // setWantsLayer:
    std::vector<CursorRect> cursor_rects;
    Id input_context = 0;  // retained, made on first use
    int64_t tag = 0;
    // setAutoresizingMask:: a view with a sizable side grows and shrinks
    // with its superview on that side.
    uint64_t autoresizing_mask = 0;

    // Sets frame and bounds (at origin 0,0).
    void init_with_frame(const Rect& r);
    void add_subview(View* v);
    void remove_from_superview();
    void set_frame(const Rect& r);
    void set_frame_origin(Point p);
    void set_frame_size(Size s);
    void set_hidden(bool h);
    void set_needs_display(bool flag);
    void set_menu(Menu* m);
    // setWantsLayer: YES makes the layer (clear, the view's bounds); NO
    // keeps it, as the platform does.
    void set_wants_layer(bool wants);
    Layer* layer_object() const;
    void add_cursor_rect(const Rect& r, Object* cursor);
    bool flipped();  // by selector
    bool hidden_or_under_hidden();
    View* superview_view() const;
    Window* window_object() const;
    Object* context();  // the input context, made on first use

    Point convert_from_superview(Point p);
    Point convert_to_superview(Point p);
    Point convert_to_window(Point p);
    Point convert_from_window(Point p);
    // The view's bounds as a rectangle of the window measured from its top
    // left (y down), as the backing store lays out pixels.
    Rect rect_in_window_top_left();
    void set_window_recursive(Id w);
};

// The current graphics context while a view draws: a context of the
// graphics stand-in over the bitmap being drawn (a window's backing store,
// a capture or a cached display), with the view's coordinates as its user
// space (y down when the view is flipped) and clipped to what of the view
// shows and needs drawing. It lives for one drawRect: call.
class GraphicsContext : public Object {
public:
    ~GraphicsContext() override;
    Bitmap* bitmap = nullptr;
    Rect view_rect{};  // the view's bounds in the bitmap, top-left origin
    bool flipped = false;
    Id view = 0;
    std::unique_ptr<cg::Context> cg;
    cg::Context* cg_context() const { return cg.get(); }
};
// The context of the view drawing now; nullptr outside a drawRect: call.
GraphicsContext* current_context();

// Turns key events into text and commands for a text input client, and
// carries an input method's composition to it: the composing text goes to
// the client as marked text (setMarkedText:selectedRange:replacementRange:),
// a commit as insertText:replacementRange:, a cancel as unmarkText.
// `discardMarkedText` (which clients send from unmarkText) only drops the
// context's own composition, so it never calls back into the client.
class InputContext : public Object {
public:
    Id client = 0;
    bool composing = false;
    std::string marked;  // the composition, UTF-8
    // Answers whether the event was handled.
    bool handle_event(Event* e);
    void set_marked_text(const std::string& utf8, Range selected);
    void commit(const std::string& utf8);
    void cancel_composition();
    void discard_marked_text();
};
// The command selector of a non-text key, nullptr for a key that is text.
Sel command_for_key(int key_code, uint64_t flags);

Sel sel_window_step();

class Window : public Responder {
public:
    ~Window() override;
    Rect frame{};  // screen coordinates, bottom-left origin
    uint64_t style_mask = 0;
    std::string title;
    View* frame_view = nullptr;  // retained; the content view is its first subview
    Id first_responder = 0;  // the focused responder; 0: the window itself (first_responder_object)
    Id delegate = 0;
    int64_t level = 0;
    bool visible = false;
    bool closed = false;
    bool released_when_closed = true;
    bool can_become_main = true;  // panels become key, never main
    bool accepts_mouse_moved = false;
    uint32_t hidden_buttons = 0;  // standardWindowButton: n hidden: bit n (0 close, 1 miniaturize, 2 zoom)
    int64_t collection_behavior = 0;
    bool zoomed = false, miniaturized = false, full_screen = false;
    Rect frame_before_zoom{};
    Id background = 0;     // Color, retained
    Id field_editor = 0;   // the window's own field editor, retained
    Id editing_control = 0; // the control the field editor edits
    Id mouse_view = 0;     // the view that took the last mouse down
    std::unique_ptr<Bitmap> backing;
    bool displaying = false;  // a display pass runs (a drawRect: may run a loop pass)

    static Window* make(const Rect& content_rect, uint64_t style);  // owned by the caller
    static Rect frame_for_content(const Rect& content, uint64_t style);
    static Rect content_for_frame(const Rect& frame, uint64_t style);
    double title_bar_height() const { return (style_mask & STYLE_TITLED) ? kTitleBarHeight : 0; }
    Rect content_rect() const { return content_for_frame(frame, style_mask); }
    View* content_view() const;
    void set_content_view(View* v);
    void set_title(const std::string& t);
    void set_background(Color* c);
    // Moves and resizes; the delegate hears windowDidMove: and
    // windowDidResize:. A new size that is no step of a live resize (the
    // program's, or one the desktop made at once) is a resize of one
    // step: windowDidEndLiveResize: follows at once.
    void set_frame(const Rect& r, bool display);
    // A step of a resize the user drags: windowDidResize: at every step,
    // windowDidEndLiveResize: once, from end_live_resize at the release.
    void live_resize_step(const Rect& r);
    void end_live_resize();
    bool in_live_resize() const { return live_resizing_; }
    // The frame that comes with a change of the window's state (zoomed,
    // full screen): the delegate reports the resize with the state, and no
    // end of a resize follows.
    void set_frame_for_state(const Rect& r) { change_frame(r, false); }
    void set_content_size(Size s);
    void set_frame_top_left(Point p);
    void make_key_and_order_front();
    void order_front();
    void order_out();
    bool is_key() const;
    bool is_main() const;
    void make_key();
    // nullptr or the window itself gives the focus to the window.
    bool make_first_responder(Responder* r);
    // The key-view loop (key-view-loop.cpp). The view holding the keys (the
    // control a field editor edits stands for its editor), nullptr when the
    // window holds them itself.
    View* key_view() const;
    // The window's key views in loop order.
    std::vector<View*> key_views() const;
    // The next (or previous) key view after the key view, or after `from`,
    // wrapping round, takes the focus; false when none other can.
    bool select_key_view(bool forward);
    bool select_key_view_from(View* from, bool forward);
    // Once per window, when it first shows with its views: with no view
    // focused, the first key view that takes text gets the focus.
    void select_initial_key_view();
    // Never nullptr: the window when no responder of its own holds the focus.
    Responder* first_responder_object() const;
    // The close button: windowShouldClose: first, then close.
    void perform_close();
    // windowWillClose:, off screen, out of the window list; released when
    // released_when_closed.
    void close();
    void zoom();
    void miniaturize();
    void deminiaturize();
    void toggle_full_screen();
    enum Step { kStepDidMiniaturize = 1, kStepDidDeminiaturize, kStepWillEnter, kStepDidEnter, kStepWillExit, kStepDidExit };
    void run_step(int step);
    Rect frame_before_full_screen{};
    // Starts editing `control` with a field editor (the delegate's answer to
    // windowWillReturnFieldEditor:toObject:, else the window's own).
    Object* field_editor_for(Object* control, bool create);
    void end_editing_for(Object* control);
    View* hit_view(Point location_in_window);
    void dispatch(Event* e);  // the default sendEvent:
    // Draws what setNeedsDisplay: marked into the backing store (all of it
    // when the store is new or resized): the window background and title
    // bar under the marked views' visible area, then every view meeting
    // that area, parents first, clipped to it.
    void display_pass();
    // Renders the whole window (title bar and views) into a new bitmap.
    std::unique_ptr<Bitmap> capture();
    // Draws the view and its subviews into the bitmap: `window_to_device`
    // maps window base coordinates onto the bitmap's pixels; nothing is
    // drawn outside `clip` (pixels). Marks are left alone.
    static void render_tree(View* v, Bitmap* into, const cg::Affine& window_to_device, const cg::Rect& clip);

private:
    // The frame change itself; `ends_resize` sends windowDidEndLiveResize:
    // after a new size.
    void change_frame(const Rect& r, bool ends_resize);
    bool live_resizing_ = false;
    bool initial_key_view_done_ = false;
};

// The key-view loop's view tests (key-view-loop.cpp): whether Tab may give
// the view the focus, and whether a click does.
bool can_become_key_view(View* v);
bool focuses_on_click(View* v);
// The view that shows the window's focus ring, nullptr for none; marking
// the ring of a responder that gains or loses the focus; the ring itself,
// drawn in the view's own coordinates.
View* focus_ring_view(Window* w);
void mark_focus_ring(Responder* r);
void draw_focus_ring(cg::Context* c, View* v);

// The rectangle of a view (its own coordinates) drawn, with its subviews,
// into a new transparent bitmap of the rectangle's size: what
// bitmapImageRepForCachingDisplayInRect: and cacheDisplayInRect:
// toBitmapImageRep: give together.
std::unique_ptr<Bitmap> cache_display(View* v, const Rect& r);
// The affine map from a view's coordinates to its window's base
// coordinates (through its superviews when it has no window).
cg::Affine view_to_window(View* v);

}  // namespace kov::appkit
