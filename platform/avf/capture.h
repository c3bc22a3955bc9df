// Video capture: devices, device inputs, a capture session, still-image
// output and a preview layer. This machine has no capture hardware: the
// device list is empty unless a test registers fake devices, each with a
// name and one fixed JPEG picture that stands for every frame it sends.
//
// Threads. A still capture runs on a thread of its own, as on the
// platform: its completion is called there with the JPEG bytes (or an
// error) and must not touch anything but its own copy of them. The output
// reports the capture in progress (`capturing()`) until the completion has
// returned; the output joins the thread before the next capture and when
// it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/foundation.h"
#include "platform/appkit/views.h"
#include "platform/bitmap/bitmap.h"

namespace kov::avf {

using objc::Id;
using objc::Object;

// The device registry (fake devices only).
void add_fake_device(const std::string& name, std::vector<uint8_t> jpeg);
void clear_fake_devices();

class CaptureDevice : public Object {
public:
    std::string localized_name;
    std::vector<uint8_t> jpeg;  // the picture every frame shows
};
// devicesWithMediaType: video: a new autoreleased array of the devices in
// registry order, nullptr when there is none.
appkit::Array* video_devices();

class CaptureDeviceInput : public Object {
public:
    ~CaptureDeviceInput() override;
    Id device = 0;  // retained
    // deviceInputWithDevice:error:: autoreleased; nullptr without a device.
    static CaptureDeviceInput* with_device(Object* device);
    CaptureDevice* device_object() const;
};

class CaptureSession : public Object {
public:
    ~CaptureSession() override;
    std::vector<Id> inputs;   // retained
    std::vector<Id> outputs;  // retained
    bool running = false;
    int configuring = 0;       // nested begin/commitConfiguration
    int configurations = 0;    // committed, for tests
    static CaptureSession* make();  // +1
    void begin_configuration() { configuring++; }
    void commit_configuration();
    void add_input(Object* input);
    void remove_input(Object* input);
    void add_output(Object* output);
    void start_running() { running = true; }
    void stop_running() { running = false; }
    // The device of the first input, nullptr without one.
    CaptureDevice* current_device() const;
};

class StillImageOutput : public Object {
public:
    ~StillImageOutput() override;
    std::string codec;  // setOutputSettings: with AVVideoCodecKey
    Id session = 0;     // weak: the session it was added to
    static StillImageOutput* make();  // +1
    // captureStillImageAsynchronouslyFromConnection:completionHandler::
    // the completion gets the JPEG bytes, or ok false when the session
    // does not run or has no device (then the bytes are empty).
    using Completion = std::function<void(bool ok, const std::vector<uint8_t>& jpeg)>;
    void capture_async(Completion completion);
    bool capturing() const { return capturing_.load(); }
    // Waits for the capture thread (framework use).
    void join();

private:
    std::thread thread_;
    std::atomic<bool> capturing_{false};
};

// AVCaptureVideoPreviewLayer: shows the picture of the running session's
// device scaled into its frame; nothing while the session is stopped.
class PreviewLayer : public appkit::Layer {
public:
    ~PreviewLayer() override;
    Id session = 0;  // retained
    static PreviewLayer* with_session(CaptureSession* s);  // autoreleased
    void paint_content(cg::Context* c, const appkit::Rect& area) override;

private:
    bitmap::ImageRef picture_;
    Id picture_device_ = 0;
};

}  // namespace kov::avf
