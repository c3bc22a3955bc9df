/*
 * Keeps a process-wide list of fake cameras and builds the capture objects over it. A device
 * object copies its name and picture out of the list, an input retains a device, a session retains
 * its inputs and outputs, and an output knows its session by id alone. A still capture and the
 * preview layer both ask the running session for its current device and take that device's JPEG
 * bytes: the capture hands a copy to its own thread, the preview decodes them while painting. So
 * the session must be started and hold an input with a device before either yields a picture.
 */
#include "platform/avf/capture.h"

#include <algorithm>
#include <utility>

namespace kov::avf {

namespace {

struct FakeDevice {
    std::string name;
    std::vector<uint8_t> jpeg;
};

std::vector<FakeDevice>& registry() {
    // Allocated once and never deleted, so the list stays usable while other statics are destroyed
    // at exit.
    static auto* devices = new std::vector<FakeDevice>();
    return *devices;
}

// The classes are defined at first use in each run of the object runtime
// (a new runtime starts with none).
objc::Class* class_named(const char* name, objc::Factory factory) {
    if (objc::Class* c = objc::get_class(name)) return c;
    return objc::define_class(name, objc::get_class("NSObject"), factory);
}

objc::Class* device_class() {
    return class_named("AVCaptureDevice", []() -> Object* { return new CaptureDevice(); });
}
objc::Class* input_class() {
    return class_named("AVCaptureDeviceInput", []() -> Object* { return new CaptureDeviceInput(); });
}
objc::Class* session_class() {
    return class_named("AVCaptureSession", []() -> Object* { return new CaptureSession(); });
}
objc::Class* output_class() {
    return class_named("AVCaptureStillImageOutput", []() -> Object* { return new StillImageOutput(); });
}
objc::Class* preview_class() {
    // Does not go through class_named because the superclass here is CALayer, not NSObject.
    if (objc::Class* c = objc::get_class("AVCaptureVideoPreviewLayer")) return c;
    return objc::define_class("AVCaptureVideoPreviewLayer", objc::get_class("CALayer"),
                              []() -> Object* { return new PreviewLayer(); });
}

void release_all(std::vector<Id>& ids) {
    // The ids are taken out first: a release can run destructors, and code reached from them then
    // finds an empty list, not ids already given up.
    std::vector<Id> old = std::move(ids);
    ids.clear();
    for (Id id : old) objc::release(objc::resolve(id));
}

}  // namespace

void add_fake_device(const std::string& name, std::vector<uint8_t> jpeg) {
    registry().push_back(FakeDevice{name, std::move(jpeg)});
}
void clear_fake_devices() { registry().clear(); }

appkit::Array* video_devices() {
    if (registry().empty()) return nullptr;
    appkit::Array* list = appkit::Array::make();
    for (const FakeDevice& d : registry()) {
        // Each call makes new objects, so the same registry entry has a different id in every
        // list, and clearing the registry leaves devices already handed out intact.
        auto* device = objc::alloc_as<CaptureDevice>(device_class());
        device->localized_name = d.name;
        device->jpeg = d.jpeg;
        list->add(device);
        // Gives up the reference from alloc_as; from here on the array keeps the device.
        objc::release(device);
    }
    return list;
}

CaptureDeviceInput::~CaptureDeviceInput() { objc::release(objc::resolve(device)); }

CaptureDeviceInput* CaptureDeviceInput::with_device(Object* device) {
    // The cast refuses null and objects of another class alike.
    if (!dynamic_cast<CaptureDevice*>(device)) return nullptr;
    auto* input = objc::alloc_as<CaptureDeviceInput>(input_class());
    input->device = objc::id_of(objc::retain(device));
    return static_cast<CaptureDeviceInput*>(objc::autorelease(input));
}

CaptureDevice* CaptureDeviceInput::device_object() const { return objc::resolve_as<CaptureDevice>(device); }

CaptureSession::~CaptureSession() {
    running = false;
    release_all(inputs);
    release_all(outputs);
}

CaptureSession* CaptureSession::make() { return objc::alloc_as<CaptureSession>(session_class()); }

void CaptureSession::commit_configuration() {
    // A commit without a begin stays at 0 but is still counted: begin, begin and three commits
    // leave configuring at 0 and configurations at 3.
    if (configuring > 0) configuring--;
    configurations++;
}

void CaptureSession::add_input(Object* input) {
    // An input is held once however often it is added, so one remove_input undoes it.
    if (input && std::find(inputs.begin(), inputs.end(), input->id) == inputs.end())
        inputs.push_back(objc::retain(input)->id);
}

void CaptureSession::remove_input(Object* input) {
    auto it = input ? std::find(inputs.begin(), inputs.end(), input->id) : inputs.end();
    // An input that is not in the list is not released, since the release below pairs with the
    // retain in add_input.
    if (it == inputs.end()) return;
    inputs.erase(it);
    objc::release(input);
}

void CaptureSession::add_output(Object* output) {
    if (!output) return;
    // Outputs are not checked for duplicates: one added twice is retained twice, and release_all
    // drops it twice.
    outputs.push_back(objc::retain(output)->id);
    // Only the id is kept, as a retain would make session and output hold each other forever.
    // Adding the output to a second session points its captures there.
    if (auto* still = dynamic_cast<StillImageOutput*>(output)) still->session = id;
}

CaptureDevice* CaptureSession::current_device() const {
    // Inputs whose object or device no longer resolves are passed over, so the answer can come
    // from a later input.
    for (Id i : inputs)
        if (auto* input = objc::resolve_as<CaptureDeviceInput>(i))
            if (CaptureDevice* d = input->device_object()) return d;
    return nullptr;
}

// The thread writes capturing_ through this, and destroying a std::thread that is still joinable
// ends the process.
StillImageOutput::~StillImageOutput() { join(); }

StillImageOutput* StillImageOutput::make() { return objc::alloc_as<StillImageOutput>(output_class()); }

void StillImageOutput::join() {
    if (thread_.joinable()) thread_.join();
}

void StillImageOutput::capture_async(Completion completion) {
    // Assigning to a joinable std::thread would end the process, so the earlier capture is waited
    // for, its completion included.
    join();
    auto* s = objc::resolve_as<CaptureSession>(session);
    CaptureDevice* device = s && s->running ? s->current_device() : nullptr;
    // The frame is copied here: the capture thread touches no object.
    bool ok = device != nullptr;
    std::vector<uint8_t> frame = ok ? device->jpeg : std::vector<uint8_t>{};
    // Set before the thread starts; set afterwards, it could overwrite the false of a quick
    // completion and stay true.
    capturing_ = true;
    thread_ = std::thread([this, ok, frame = std::move(frame), completion = std::move(completion)]() {
        completion(ok, frame);
        capturing_ = false;
    });
}

PreviewLayer::~PreviewLayer() { objc::release(objc::resolve(session)); }

PreviewLayer* PreviewLayer::with_session(CaptureSession* s) {
    auto* layer = objc::alloc_as<PreviewLayer>(preview_class());
    if (!layer) return nullptr;
    layer->session = objc::id_of(objc::retain(s));
    return static_cast<PreviewLayer*>(objc::autorelease(layer));
}

void PreviewLayer::paint_content(cg::Context* c, const appkit::Rect& area) {
    auto* s = objc::resolve_as<CaptureSession>(session);
    CaptureDevice* device = s && s->running ? s->current_device() : nullptr;
    if (!device) return;
    // The decoded picture is kept per device id, so repaints do not decode again. The id is stored
    // before decoding, so a picture that fails is not tried at each paint either.
    if (device->id != picture_device_) {
        picture_.reset();
        picture_device_ = device->id;
        if (bitmap::decode(device->jpeg.data(), device->jpeg.size(), &picture_) != bitmap::Status::ok)
            picture_.reset();
    }
    if (picture_) c->draw_image(cg::Rect{{area.origin.x, area.origin.y}, {area.size.width, area.size.height}}, *picture_);
}

}  // namespace kov::avf
