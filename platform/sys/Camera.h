#pragma once

// The camera on the desktop: whether a capture device exists, the user's stored answer to the
// camera question, and a capture pipeline (GStreamer) that delivers preview frames and stills.
//
// - "A camera is available" means that a video capture device exists (/dev/video* answering
//   the V4L2 capture capability); tests and demonstrations may name the test source instead.
// - The answer is kept per user in the user defaults (like the photo answer) and read fresh on
//   every question; the question is asked through an installed prompt, once, and answered
//   "no" while none is installed.
// - Frames come from the device through PipeWire's camera source where a PipeWire session runs
//   (falling back to v4l2src on the device when it does not start), or from videotestsrc,
//   converted to RGBA in an appsink; the newest frame is handed to the main queue (older
//   undelivered frames are dropped).
// - The pipeline's bus is watched: an error after the start (an unplugged camera, a format that
//   cannot be negotiated) or the end of the stream stops the capture on the main queue and is
//   told to the error handler once, in words for the person.

#include "platform/gfx/Image.h"
#include "platform/sys/PhotoTypes.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class UserDefaults;
}

namespace sys {

/// Where frames come from.
struct CameraSource {
    enum class Kind { Device, TestPattern };
    Kind kind = Kind::Device;
    /// The capture device (Kind::Device).
    std::filesystem::path device;
    /// The test pattern's size (Kind::TestPattern).
    int width = 640;
    int height = 480;
    /// The test pattern fails with a read error after this many frames, as an unplugged camera
    /// does (0: never).
    int failAfterFrames = 0;

    static CameraSource testPattern(int width = 640, int height = 480) {
        return {Kind::TestPattern, {}, width, height, 0};
    }
};

class CameraDevices {
public:
    /// The capture devices present now, in name order.
    static std::vector<std::filesystem::path> captureDevices();
    /// The source the application uses: the test pattern when TSN_CAMERA_SOURCE=test (or a
    /// source installed by setOverride), else the first capture device; none without one.
    static std::optional<CameraSource> defaultSource();
    /// Replaces the answer of defaultSource (tests): nullopt inside = "no camera".
    static void setOverride(std::optional<std::optional<CameraSource>> source);
};

/// Asks the user whether the application may use the camera.
class CameraConsentPrompt {
public:
    using Answer = std::function<void(bool granted)>;
    virtual ~CameraConsentPrompt() = default;
    /// Called on the main thread; `answer` may be called from any thread, once.
    virtual void askForCameraAccess(Answer answer) = 0;
};

class CameraPermissions : public std::enable_shared_from_this<CameraPermissions> {
public:
    /// The stored answer (an integer 0...3).
    static constexpr std::string_view kStatusKey = "tsn_camera_access";

    static std::shared_ptr<CameraPermissions> make(std::shared_ptr<base::UserDefaults> defaults);
    /// The application's, over the standard user defaults.
    static std::shared_ptr<CameraPermissions> shared();
    static std::shared_ptr<CameraPermissions>
    setShared(std::shared_ptr<CameraPermissions> permissions);

    AuthorizationStatus status() const;
    void setStatus(AuthorizationStatus status);
    void setConsentPrompt(std::shared_ptr<CameraConsentPrompt> prompt);

    /// While undetermined: asks the prompt (on the main queue), stores the answer, and calls
    /// the completion on a global queue with it. A decided status answers at once on a global
    /// queue (true only when authorized). Exactly once.
    void requestAccess(std::function<void(bool granted)> completion);

private:
    explicit CameraPermissions(std::shared_ptr<base::UserDefaults> defaults);

    std::shared_ptr<base::UserDefaults> m_defaults;
    mutable std::mutex m_mutex;
    std::shared_ptr<CameraConsentPrompt> m_prompt;
};

class CameraCapture : public std::enable_shared_from_this<CameraCapture> {
public:
    using FrameHandler = std::function<void(const gfx::Image& frame)>;
    /// Why the camera stopped, in words for the person.
    using ErrorHandler = std::function<void(const std::string& message)>;

    static std::shared_ptr<CameraCapture> make(CameraSource source);
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    /// Builds and starts the pipeline; frames reach `handler` on the main queue. The error says
    /// why the camera cannot run (no GStreamer element, device busy or gone...). A failure
    /// after the start stops the capture and reaches `onError` on the main queue, once.
    std::optional<std::string> start(FrameHandler handler, ErrorHandler onError = {});
    /// Stops the pipeline; no frame is delivered after it returns. Idempotent.
    void stop();
    bool isRunning() const { return m_running.load(); }

    /// The newest frame (null before the first). Any thread.
    gfx::Image latestFrame() const;
    /// Frames received so far.
    std::uint64_t frameCount() const { return m_frames.load(); }

    struct Pipeline;
    /// From the streaming thread.
    void receiveFrame(gfx::Image frame) { receive(std::move(frame)); }
    /// On the main queue: the pipeline reported an error or the end of its stream.
    void streamFailed(const std::string& message);

private:
    explicit CameraCapture(CameraSource source);
    void receive(gfx::Image frame);
    std::optional<std::string> startPipeline(bool throughPipeWire);

    CameraSource m_source;
    std::unique_ptr<Pipeline> m_pipeline;
    FrameHandler m_handler;
    ErrorHandler m_errorHandler;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint64_t> m_frames{0};
    mutable std::mutex m_frameMutex;
    gfx::Image m_latest;
    bool m_deliveryQueued = false;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace sys
