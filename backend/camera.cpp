/*
 * Shows live capture in a view and turns stills from it into the face's image. `init_camera`
 * builds a session with a JPEG output, puts a preview of it over a black layer, and hangs session,
 * devices and output on the view. The later calls find those objects there and do nothing when the
 * session is missing. A change of selection swaps the session's input first and starts it after.
 * Starting it also takes one still, from which the face's ratio is worked out. Stills cross from
 * the capture thread through a shared, locked buffer, and the GUI thread blocks until they arrive.
 */
#include "backend/camera.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "platform/appkit/views.h"
#include "platform/avf/capture.h"
#include "runtime/collector.h"

namespace kov::gui {

namespace {

using avf::CaptureSession;
using avf::StillImageOutput;
using objc::Object;
namespace keys = backend::keys;

constexpr uint32_t kBlack = 0xFF000000u;

// The cast gives null both when nothing hangs under the key and when the object there is of
// another kind, so callers need only one test.
CaptureSession* session_of(const Object* view) {
    return dynamic_cast<CaptureSession*>(objc::associated_object(view, keys::kInputClient));
}
appkit::Array* devices_of(const Object* view) {
    return dynamic_cast<appkit::Array*>(objc::associated_object(view, keys::kCamera1));
}
StillImageOutput* output_of(const Object* view) {
    return dynamic_cast<StillImageOutput*>(objc::associated_object(view, keys::kCamera3));
}

// The view takes its own reference, and replacing or clearing the value under the key gives it up
// again.
void retain_under(Object* view, uint32_t key, Object* value) {
    objc::set_associated(view, key, objc::id_of(value), objc::kRetain);
}

// What the capture thread hands over: a copy of the bytes, then a signal.
struct Still {
    // Guards the fields below. `done` is separate from `ok` because a failed capture must wake the
    // waiter too.
    std::mutex lock;
    std::condition_variable signal;
    bool done = false;
    bool ok = false;
    std::vector<uint8_t> jpeg;
};

}  // namespace

void init_camera(Object* obj, const Cell* face) {
    auto* view = dynamic_cast<appkit::View*>(obj);
    if (!view) return;
    view->set_wants_layer(true);
    appkit::Layer* layer = view->layer_object();
    if (!layer) return;
    layer->background_rgba = kBlack;
    layer->autoresizing_mask = appkit::kLayerSizable;
    layer->frame = view->bounds;

    appkit::Array* devices = avf::video_devices();
    if (!devices || devices->items.empty()) return;

    if (Cell* data = facet(face, FACE_OBJ_DATA)) {
        Cell list = *data;
        if (cell::type(&list) != TYPE_BLOCK) block::make_at(&list, int64_t(devices->items.size()));
        for (Object* d : devices->items) {
            const std::string& name = static_cast<avf::CaptureDevice*>(d)->localized_name;
            string::load_c_text_in(name.data(), uint32_t(name.size()), &list, 0);
        }
        // The slot is looked up again instead of being written through the pointer taken before
        // the appends, which may have moved the face's cells.
        if ((data = facet(face, FACE_OBJ_DATA))) *data = list;
    }

    CaptureSession* session = CaptureSession::make();
    StillImageOutput* output = StillImageOutput::make();
    session->begin_configuration();
    output->codec = "jpeg";
    session->add_output(output);
    session->commit_configuration();
    retain_under(view, keys::kInputClient, session);
    retain_under(view, keys::kCamera1, devices);
    retain_under(view, keys::kCamera3, output);

    if (avf::PreviewLayer* preview = avf::PreviewLayer::with_session(session)) {
        preview->autoresizing_mask = appkit::kLayerSizable;
        preview->frame = view->bounds;
        layer->add_sublayer(preview);
    }
    // The associations made above now hold both objects, so the references that came from `make`
    // are given up here.
    objc::release(output);
    objc::release(session);
}

// A bad index, or a device that gives no input, returns before anything is removed, so the current
// input stays in use.
void select_camera(Object* view, int64_t index) {
    CaptureSession* session = session_of(view);
    appkit::Array* devices = devices_of(view);
    if (!session || !devices || index < 0 || index >= int64_t(devices->items.size())) return;
    avf::CaptureDeviceInput* input = avf::CaptureDeviceInput::with_device(devices->items[size_t(index)]);
    if (!input) return;
    session->begin_configuration();
    // The session lets go of the old input before the association does, since `current` is only
    // borrowed from that association.
    if (Object* current = objc::associated_object(view, keys::kCamera2)) {
        session->remove_input(current);
        objc::set_associated(view, keys::kCamera2, 0, objc::kRetain);
    }
    session->add_input(input);
    retain_under(view, keys::kCamera2, input);
    session->commit_configuration();
    if (auto* v = dynamic_cast<appkit::View*>(view)) v->set_needs_display(true);
}

void toggle_camera(Object* view, bool on) {
    CaptureSession* session = session_of(view);
    if (!session) return;
    if (auto* v = dynamic_cast<appkit::View*>(view)) v->set_needs_display(true);
    if (!on) {
        session->stop_running();
        return;
    }
    // The session has to run before the still is asked for: `capture_camera` gives up at once when
    // `running` is false.
    session->start_running();
    Cell face;
    gc::Roots roots;
    roots.add(&face);
    if (!get_face_obj(view, &face)) return;
    const Cell* ratio = backend::field(&face, "ratio");
    if (!ratio || cell::type(ratio) != TYPE_FLOAT || !capture_camera(view)) return;
    const Cell* img = facet(&face, FACE_OBJ_IMAGE);
    if (!img || cell::type(img) != TYPE_IMAGE || image::height(img) == 0) return;
    double r = double(image::width(img)) / double(image::height(img));
    // The field is looked up again because decoding the still may have moved the face's cells. A
    // still of 1280 by 720 stores about 1.78.
    if (Cell* field = backend::field(&face, "ratio")) float_::make_at(field, r);
}

bool capture_camera(Object* view) {
    CaptureSession* session = session_of(view);
    StillImageOutput* output = output_of(view);
    if (!session || !output || !session->running) return false;
    objc::Retained keep(output);
    // Shared by this call and the completion, so the buffer lives until the later of the two is
    // done with it.
    auto still = std::make_shared<Still>();
    output->capture_async([still](bool ok, const std::vector<uint8_t>& jpeg) {
        std::lock_guard<std::mutex> hold(still->lock);
        still->ok = ok;
        if (ok) still->jpeg = jpeg;
        still->done = true;
        still->signal.notify_one();
    });
    {
        std::unique_lock<std::mutex> hold(still->lock);
        // Testing `done` covers a signal sent before the wait began as well as a wakeup without
        // one.
        still->signal.wait(hold, [&] { return still->done; });
    }
    // The completion has returned once its thread has ended.
    output->join();
    if (!still->ok) return false;
    Cell face;
    gc::Roots roots;
    roots.add(&face);
    if (!get_face_obj(view, &face)) return false;
    Node record = image_backend::node_from_bytes(still->jpeg.data(), still->jpeg.size());
    // The facet is fetched only after the decoding, which may allocate. Bytes that do not decode
    // leave the old image in place.
    Cell* img = facet(&face, FACE_OBJ_IMAGE);
    if (!record || !img) return false;
    image::init_image(img, record);
    return true;
}

void change_camera_selection(Object* view, const Cell* selected) {
    if (!session_of(view)) return;
    if (cell::type(selected) == TYPE_NONE) {
        toggle_camera(view, false);
        return;
    }
    appkit::Array* devices = devices_of(view);
    if (cell::type(selected) != TYPE_INTEGER || !devices) return;
    int64_t n = integer::get(selected);
    // With three devices, 3 selects index 2, while 0 or 4 leaves the session as it was, running or
    // not.
    if (n < 1 || n > int64_t(devices->items.size())) return;
    select_camera(view, n - 1);
    toggle_camera(view, true);
}

void stop_camera(Object* view) {
    if (CaptureSession* session = session_of(view)) session->stop_running();
}

}  // namespace kov::gui
