/*
 * Finds the V4L2 capture devices, keeps the user's camera answer in user defaults, and runs a
 * GStreamer pipeline that turns camera or test-pattern pictures into RGBA frames for the main
 * queue. CameraCapture::start checks GStreamer once, then startPipeline builds the pipeline,
 * trying PipeWire's source before v4l2src for a device. onNewSample runs on a streaming thread and
 * passes each frame through receiveFrame to receive, which posts the newest frame to the main
 * queue. Bus errors and end of stream go through onBusMessage to streamFailed on the main queue.
 * Each run's m_alive flag is cleared by stop, so tasks queued by an earlier run do nothing.
 */
#include "platform/sys/Camera.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>

namespace sys {

namespace {

constexpr std::string_view kCameraLog = "camera";

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

// The outer optional says whether an override is installed; an empty inner one makes defaultSource
// report no camera even when a device exists.
std::optional<std::optional<CameraSource>>& overrideSlot() {
    static std::optional<std::optional<CameraSource>> slot;
    return slot;
}

bool isCaptureDevice(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    v4l2_capability capability{};
    const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(fd);
    if (!queried) {
        return false;
    }
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone rather than the whole
    // physical device, so a metadata node of a webcam is not counted as a capture device.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                   ? capability.device_caps
                                   : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

/// GStreamer once per process; the reason when it cannot start.
std::optional<std::string> ensureGStreamer() {
    // The result of the first attempt is cached, so every later call returns the same failure text
    // or nullopt without retrying.
    static std::once_flag once;
    static std::optional<std::string> failure;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure = std::string("GStreamer does not start: ") +
                      (error != nullptr ? error->message : "unknown error");
            if (error != nullptr) {
                g_error_free(error);
            }
        }
    });
    return failure;
}

std::mutex& cameraPermissionsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CameraPermissions>& cameraPermissionsSlot() {
    static std::shared_ptr<CameraPermissions> slot;
    return slot;
}

} // namespace

// --- Devices -------------------------------------------------------------------------------------

std::vector<std::filesystem::path> CameraDevices::captureDevices() {
    std::vector<std::filesystem::path> devices;
    std::error_code error;
    // With the error_code overload, a /dev that cannot be opened yields the end iterator and an
    // empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        // rfind at position 0 is a prefix test: "video0" passes, "v4l-subdev0" does not.
        if (name.rfind("video", 0) == 0 && isCaptureDevice(entry.path())) {
            devices.push_back(entry.path());
        }
    }
    // Paths compare as text, so /dev/video10 sorts before /dev/video2.
    std::sort(devices.begin(), devices.end());
    return devices;
}

// Precedence: an installed override, then TSN_CAMERA_SOURCE=test, then the first sorted capture
// device.
std::optional<CameraSource> CameraDevices::defaultSource() {
    {
        std::lock_guard lock(overrideMutex());
        if (overrideSlot()) {
            return *overrideSlot();
        }
    }
    if (const char* chosen = std::getenv("TSN_CAMERA_SOURCE");
        chosen && std::string_view(chosen) == "test") {
        return CameraSource::testPattern();
    }
    const auto devices = captureDevices();
    if (devices.empty()) {
        return std::nullopt;
    }
    // Width and height stay 0 because the device branch of startPipeline ignores them and lets the
    // device choose its size.
    return CameraSource{CameraSource::Kind::Device, devices.front(), 0, 0};
}

void CameraDevices::setOverride(std::optional<std::optional<CameraSource>> source) {
    std::lock_guard lock(overrideMutex());
    overrideSlot() = std::move(source);
}

// --- Permissions ---------------------------------------------------------------------------------

std::shared_ptr<CameraPermissions>
CameraPermissions::make(std::shared_ptr<base::UserDefaults> defaults) {
    return std::shared_ptr<CameraPermissions>(new CameraPermissions(std::move(defaults)));
}

CameraPermissions::CameraPermissions(std::shared_ptr<base::UserDefaults> defaults)
    : m_defaults(std::move(defaults)) {}

// Created lazily on first use; later calls return the same object until setShared replaces it.
std::shared_ptr<CameraPermissions> CameraPermissions::shared() {
    std::lock_guard lock(cameraPermissionsMutex());
    auto& slot = cameraPermissionsSlot();
    if (!slot) {
        // The standard defaults live for the whole process: alias them without owning.
        slot = make(std::shared_ptr<base::UserDefaults>(std::shared_ptr<void>(),
                                                        &base::UserDefaults::standard()));
    }
    return slot;
}

// Returns what was installed; installing nullptr makes the next shared() build a fresh one over
// the standard defaults.
std::shared_ptr<CameraPermissions>
CameraPermissions::setShared(std::shared_ptr<CameraPermissions> permissions) {
    std::lock_guard lock(cameraPermissionsMutex());
    auto previous = std::move(cameraPermissionsSlot());
    cameraPermissionsSlot() = std::move(permissions);
    return previous;
}

AuthorizationStatus CameraPermissions::status() const {
    // A missing key means the question was never answered.
    if (!m_defaults->objectForKey(kStatusKey)) {
        return AuthorizationStatus::NotDetermined;
    }
    const std::int64_t value = m_defaults->integerForKey(kStatusKey);
    // A stored value outside 0...3 is read as not determined, so the question is asked again.
    if (value < 0 || value > 3) {
        return AuthorizationStatus::NotDetermined;
    }
    return static_cast<AuthorizationStatus>(value);
}

void CameraPermissions::setStatus(AuthorizationStatus status) {
    // Removing the key, rather than storing a value, keeps status() reading NotDetermined through
    // the missing-key path.
    if (status == AuthorizationStatus::NotDetermined) {
        m_defaults->removeObject(kStatusKey);
    } else {
        m_defaults->setInteger(static_cast<std::int64_t>(status), kStatusKey);
    }
}

void CameraPermissions::setConsentPrompt(std::shared_ptr<CameraConsentPrompt> prompt) {
    std::lock_guard lock(m_mutex);
    m_prompt = std::move(prompt);
}

void CameraPermissions::requestAccess(std::function<void(bool granted)> completion) {
    const auto current = status();
    if (current != AuthorizationStatus::NotDetermined) {
        // A decided answer is still delivered asynchronously, so the completion never runs inside
        // requestAccess.
        base::DispatchQueue::global().async([completion = std::move(completion), current] {
            if (completion) {
                completion(current == AuthorizationStatus::Authorized);
            }
        });
        return;
    }
    std::shared_ptr<CameraConsentPrompt> prompt;
    {
        std::lock_guard lock(m_mutex);
        prompt = m_prompt;
    }
    // Shared by every copy of the answer: only its first call stores a status and runs the
    // completion, even if the prompt calls it twice.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Weak, so a pending prompt does not keep the permissions alive; if they are gone, the answer
    // is not stored but the completion still runs.
    std::weak_ptr<CameraPermissions> weakSelf = weak_from_this();
    CameraConsentPrompt::Answer answer = [weakSelf, answered,
                                          completion = std::move(completion)](bool granted) {
        if (answered->exchange(true)) {
            return;
        }
        if (const auto self = weakSelf.lock()) {
            self->setStatus(granted ? AuthorizationStatus::Authorized
                                    : AuthorizationStatus::Denied);
        }
        base::DispatchQueue::global().async([completion, granted] {
            if (completion) {
                completion(granted);
            }
        });
    };
    // The prompt is captured now; a prompt installed later does not affect this request.
    base::DispatchQueue::main().async([prompt, answer = std::move(answer)] {
        if (prompt) {
            prompt->askForCameraAccess(answer);
        } else {
            base::Log::info(kCameraLog, "no one to ask for the camera: not allowed");
            // The refusal goes through answer, so Denied is stored and later requests answer at
            // once without asking again.
            answer(false);
        }
    });
}

// --- Capture -------------------------------------------------------------------------------------

struct CameraCapture::Pipeline {
    GstElement* pipeline = nullptr;

    ~Pipeline() {
        if (pipeline != nullptr) {
            // Joins the streaming threads: no callback runs after this.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

namespace {

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data);

/// What the bus handler needs to reach the capture from a streaming thread.
struct CameraBusWatch {
    // Weak, so the bus handler does not keep the capture alive.
    std::weak_ptr<CameraCapture> capture;
    // The m_alive flag of the run that installed this watch; stop clears it, so failures reported
    // afterwards are ignored.
    std::shared_ptr<std::atomic<bool>> alive;
    // Only the first error or end of stream is reported; later ones are dropped here.
    std::atomic<bool> reported{false};
};

/// A PipeWire session answers on its socket and GStreamer has its camera source.
bool pipeWireRuns() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0", error)) {
        return false;
    }
    // gst_element_factory_find returns a reference, released at once since only its presence
    // matters.
    GstElementFactory* factory = gst_element_factory_find("pipewiresrc");
    if (factory == nullptr) {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

/// The words a person reads for an error the camera's pipeline posted.
std::string cameraFailureText(GstMessage* message) {
    GError* error = nullptr;
    gchar* details = nullptr;
    gst_message_parse_error(message, &error, &details);
    std::string text;
    // Resource errors cover a device that vanished or cannot be read; stream errors cover failed
    // format negotiation.
    if (error != nullptr && error->domain == GST_RESOURCE_ERROR) {
        text = "The camera was disconnected or stopped working.";
    } else if (error != nullptr && error->domain == GST_STREAM_ERROR) {
        text = "The camera sends pictures in a format that cannot be shown.";
    } else {
        text = "The camera stopped working.";
    }
    base::Log::warning(kCameraLog,
                       std::string("the camera stopped: ") +
                           (error != nullptr ? error->message : "unknown error") +
                           (details != nullptr ? std::string(" (") + details + ")" : ""));
    if (error != nullptr) {
        g_error_free(error);
    }
    g_free(details);
    return text;
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* watch = static_cast<CameraBusWatch*>(data);
    const auto type = GST_MESSAGE_TYPE(message);
    if ((type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) && !watch->reported.exchange(true)) {
        std::string text = type == GST_MESSAGE_ERROR ? cameraFailureText(message)
                                                     : "The camera stopped sending pictures.";
        if (type == GST_MESSAGE_EOS) {
            base::Log::warning(kCameraLog, "the camera's stream ended");
        }
        base::DispatchQueue::main().async(
            [capture = watch->capture, alive = watch->alive, text = std::move(text)] {
                const auto self = capture.lock();
                if (self && alive->load()) {
                    self->streamFailed(text);
                }
            });
    }
    // A sync handler that returns GST_BUS_DROP owns the message and must release it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

/// Makes the test source fail with a read error after `frames` frames.
void failTestSourceAfter(GstElement* source, int frames) {
    GstPad* pad = gst_element_get_static_pad(source, "src");
    // Heap-allocated so it outlives this call; the destroy callback passed to gst_pad_add_probe
    // deletes it when the probe goes away.
    auto* left = new std::atomic<int>(frames);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* probed, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
            auto* count = static_cast<std::atomic<int>*>(data);
            // fetch_sub returns the old value: with frames = 3, the first three buffers see 3, 2
            // and 1 and pass; the fourth sees 0 and posts the read error. Each later buffer posts
            // it again, but the bus watch reports only the first.
            if (count->fetch_sub(1) > 0) {
                return GST_PAD_PROBE_OK;
            }
            GstElement* element = gst_pad_get_parent_element(probed);
            GST_ELEMENT_ERROR(element, RESOURCE, READ, ("the test camera was unplugged"),
                              (nullptr));
            gst_object_unref(element);
            return GST_PAD_PROBE_DROP;
        },
        left, [](gpointer data) { delete static_cast<std::atomic<int>*>(data); });
    gst_object_unref(pad);
}

} // namespace

std::shared_ptr<CameraCapture> CameraCapture::make(CameraSource source) {
    // The constructor is private so every capture is owned by a shared_ptr, which weak_from_this
    // in startPipeline and receive requires.
    return std::shared_ptr<CameraCapture>(new CameraCapture(std::move(source)));
}

CameraCapture::CameraCapture(CameraSource source) : m_source(std::move(source)) {}

CameraCapture::~CameraCapture() {
    stop();
}

std::optional<std::string> CameraCapture::start(FrameHandler handler, ErrorHandler onError) {
    // A second start while running keeps the first handlers and reports success.
    if (m_running.load()) {
        return std::nullopt;
    }
    if (auto failure = ensureGStreamer()) {
        return failure;
    }
    m_handler = std::move(handler);
    m_errorHandler = std::move(onError);
    if (m_source.kind == CameraSource::Kind::Device && pipeWireRuns()) {
        // startPipeline returns nullopt on success, so this branch returns when PipeWire worked;
        // on failure it falls through to v4l2src on the same device.
        if (!startPipeline(true)) {
            return std::nullopt;
        }
        base::Log::info(kCameraLog, "PipeWire's camera source does not start; using the device");
    }
    return startPipeline(false);
}

std::optional<std::string> CameraCapture::startPipeline(bool throughPipeWire) {
    const bool device = m_source.kind == CameraSource::Kind::Device;
    // A test pattern always uses videotestsrc; throughPipeWire matters only for devices.
    const char* sourceName = !device ? "videotestsrc" : throughPipeWire ? "pipewiresrc" : "v4l2src";
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->pipeline = gst_pipeline_new("tsn-camera");
    GstElement* source = gst_element_factory_make(sourceName, nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Elements not yet added to the bin are released here; the empty pipeline is released by the
    // Pipeline destructor when the unique_ptr goes out of scope.
    if (pipeline->pipeline == nullptr || source == nullptr || filter == nullptr ||
        convert == nullptr || sink == nullptr) {
        for (GstElement* element : {source, filter, convert, sink}) {
            if (element != nullptr) {
                gst_object_unref(element);
            }
        }
        return std::string("the GStreamer elements for the camera are missing (") + sourceName +
               ", videoconvert, appsink)";
    }
    if (device) {
        if (!throughPipeWire) {
            g_object_set(source, "device", m_source.device.c_str(), nullptr);
        }
        // A device may send any raw format and size; videoconvert turns it into RGBA for the sink.
        GstCaps* any = gst_caps_new_empty_simple("video/x-raw");
        g_object_set(filter, "caps", any, nullptr);
        gst_caps_unref(any);
    } else {
        g_object_set(source, "is-live", TRUE, nullptr);
        // The test pattern is fixed at the source's size and 30 frames per second; for example
        // testPattern() yields 640x480.
        GstCaps* size = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, m_source.width,
                                            "height", G_TYPE_INT, m_source.height, "framerate",
                                            GST_TYPE_FRACTION, 30, 1, nullptr);
        g_object_set(filter, "caps", size, nullptr);
        gst_caps_unref(size);
        if (m_source.failAfterFrames > 0) {
            failTestSourceAfter(source, m_source.failAfterFrames);
        }
    }
    GstCaps* rgba = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    // The appsink accepts only RGBA, queues at most two samples and drops the oldest when full,
    // and does not wait on the clock, so a slow main queue never stalls the stream.
    g_object_set(sink, "caps", rgba, "max-buffers", 2u, "drop", TRUE, "sync", FALSE, nullptr);
    gst_caps_unref(rgba);
    // The bin takes ownership of the elements, so a failed link below is cleaned up by the
    // Pipeline destructor.
    gst_bin_add_many(GST_BIN(pipeline->pipeline), source, filter, convert, sink, nullptr);
    if (!gst_element_link_many(source, filter, convert, sink, nullptr)) {
        return std::string("the camera pipeline does not link");
    }
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &onNewSample;
    // The raw this is used by onNewSample; it stays valid because stop, also run by the
    // destructor, destroys the pipeline and joins its streaming threads first.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    // Every message is handled where it is posted and then dropped, so none piles up on a bus
    // that no loop reads; errors and the end of the stream are passed to the main queue.
    GstBus* bus = gst_element_get_bus(pipeline->pipeline);
    // The watch carries the current m_alive; the destroy notify deletes it when the bus goes away
    // with the pipeline.
    gst_bus_set_sync_handler(bus, &onBusMessage, new CameraBusWatch{weak_from_this(), m_alive},
                             [](gpointer watch) { delete static_cast<CameraBusWatch*>(watch); });
    gst_object_unref(bus);

    // Set before PLAYING so frames arriving during the state change are accepted by receive.
    m_running.store(true);
    if (gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        m_running.store(false);
        std::string why = "the camera does not start";
        if (device) {
            why += throughPipeWire
                       ? " (PipeWire)"
                       : " (" + m_source.device.string() + ": busy, gone or not readable)";
        }
        base::Log::warning(kCameraLog, why);
        return why;
    }
    // Only a started pipeline is kept; on the failure paths above, the local unique_ptr releases
    // it.
    m_pipeline = std::move(pipeline);
    return std::nullopt;
}

void CameraCapture::streamFailed(const std::string& message) {
    // A failure queued before stop ran arrives here after the capture has already stopped and is
    // ignored.
    if (!m_running.load()) {
        return;
    }
    stop();
    if (m_errorHandler) {
        // The handler is taken out and cleared before it is called, so it runs once, and a start
        // it calls can install a new one without it being overwritten.
        const auto handler = std::move(m_errorHandler);
        m_errorHandler = nullptr;
        handler(message);
    }
}

void CameraCapture::stop() {
    // Cleared first so receive ignores frames while the pipeline shuts down.
    m_running.store(false);
    m_pipeline.reset();
    // Tasks already queued for this run see the cleared flag and do nothing; the next run gets a
    // fresh flag.
    m_alive->store(false);
    m_alive = std::make_shared<std::atomic<bool>>(true);
}

gfx::Image CameraCapture::latestFrame() const {
    std::lock_guard lock(m_frameMutex);
    return m_latest;
}

void CameraCapture::receive(gfx::Image frame) {
    if (!m_running.load()) {
        return;
    }
    // Counts every accepted frame, including frames that are replaced before delivery.
    m_frames.fetch_add(1);
    std::lock_guard lock(m_frameMutex);
    m_latest = std::move(frame);
    // At most one delivery task is pending: if three frames arrive before the main queue runs, one
    // task delivers the third.
    if (m_deliveryQueued) {
        return;
    }
    m_deliveryQueued = true;
    // Only the newest frame is shown; frames arriving meanwhile replace it.
    base::DispatchQueue::main().async([weakSelf = weak_from_this(), alive = m_alive] {
        const auto self = weakSelf.lock();
        if (!self || !alive->load()) {
            return;
        }
        gfx::Image newest;
        {
            std::lock_guard inner(self->m_frameMutex);
            // Cleared under the mutex so the next frame queues a new task rather than relying on
            // this one.
            self->m_deliveryQueued = false;
            newest = self->m_latest;
        }
        if (self->m_running.load() && self->m_handler && !newest.isNull()) {
            // A copy is called so the handler may stop or restart the capture while it runs.
            const auto handler = self->m_handler;
            handler(newest);
        }
    });
}

namespace {

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) {
        // No sample means the sink is at end of stream or flushing.
        return GST_FLOW_EOS;
    }
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstMapInfo map;
    if (buffer != nullptr && caps != nullptr && gst_video_info_from_caps(&info, caps) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        // Rows may be padded, so the stride can exceed width * 4; a 640x480 RGBA frame with stride
        // 2560 needs 1,228,800 bytes, and a smaller mapping is skipped.
        const auto stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        if (width > 0 && height > 0 && map.size >= stride * static_cast<std::size_t>(height)) {
            gfx::Image frame = gfx::Image::fromRGBA8(
                std::span<const std::uint8_t>(map.data, stride * static_cast<std::size_t>(height)),
                width, height, stride, gfx::AlphaMode::Straight);
            static_cast<CameraCapture*>(data)->receiveFrame(std::move(frame));
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    // A skipped frame still returns OK so the stream keeps running.
    return GST_FLOW_OK;
}

} // namespace

} // namespace sys
