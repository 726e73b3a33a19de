#pragma once

// The desktop window backend: one SDL window showing the phone screen.
//
// Frames (rendered by Cairo at the screen's pixel size) go into a streaming texture of the same
// size, drawn scaled into the window with the aspect kept and bars around it (letterboxing).
// The window asks for a high-density drawable, so on a HiDPI desktop a scale-2 screen maps
// pixel for pixel. The texture is redrawn when the window is exposed or resized; new frames
// arrive only when kit has something new to show.
//
// Input, in screen points mapped through the letterbox:
// - the left mouse button is one finger (press, drag, release); a press on the bars is ignored;
// - holding Alt while the button is down adds a second finger that mirrors the mouse (pinch and
//   rotate as phone simulators do): it comes as a TouchInput whose mirrorOf names the mouse
//   finger, and the application mirrors it about the view under the mouse; pressing or
//   releasing Alt mid-drag adds or lifts it;
// - touch-screen and touch-pad fingers are real touches (SDL's mouse events synthesised from
//   them are ignored);
// - keys that editing and navigation care about come as KeyInput; printable keys come as
//   Key::Character events too (shortcuts such as Ctrl+C read them), but the text to insert
//   arrives only as TextInput, while text input is on;
// - an input method's composition in progress (SDL_TEXTEDITING) comes as CompositionInput while
//   text input is on, and an empty one ends it when the text is committed (just before its
//   TextInput), the input method cancels it, or text input stops or restarts.
// Taps count as one multi-tap within the desktop's double-click time where it can be read (see
// DesktopDoubleClick.h), else the default one.
// Input times are the window system's (X11's event times mapped onto base::Clock) where it
// gives them, else the time the event was read.
// Turning the window between portrait and landscape shape is a rotation: the screen size swaps
// its sides (a ResizeInput). Any other resize only rescales the picture.
// Focus gained / lost, minimise / restore and a close request become the life-cycle and quit
// inputs; SDL turns SIGINT and SIGTERM into a close request.

#include "platform/kit/Backend.h"
#include "platform/kit/backends/sdl/EventTimeMapper.h"
#include "platform/kit/backends/sdl/Letterbox.h"
#include "platform/kit/backends/sdl/WindowSystemStamp.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kit {

class SdlBackend : public Backend {
public:
    /// Starts SDL's video subsystem. Null, with the reason in `error`, when there is no display
    /// to open windows on (or SDL cannot start). One backend at a time.
    static std::shared_ptr<SdlBackend> create(std::string* error = nullptr);
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    bool createScreen(const ScreenSurfaceConfig& config) override;
    void present(const gfx::Image& frame) override;
    void presentChanged(const gfx::Image& frame, const gfx::Rect& changed) override;
    void presentDrawn(gfx::BitmapContext& frame, const gfx::Rect& changed) override;
    std::vector<InputEvent> pollEvents(double maxWaitSeconds) override;
    std::string clipboardText() const override;
    void setClipboardText(const std::string& text) override;
    void startTextInput(const gfx::Rect& caretRect) override;
    void setTextInputRect(const gfx::Rect& caretRect) override;
    void stopTextInput() override;
    bool isTextInputActive() const override { return m_textInputActive; }
    double doubleClickInterval() const override { return m_doubleClickInterval; }
    void quit() override;

    bool hasScreen() const { return m_window != nullptr; }
    /// Ends a pollEvents that is waiting (work for the main thread arrived): pushes an SDL user
    /// event. Any thread.
    void wake() override;
    /// The input method's composition in progress (marked text), empty when none.
    const std::string& compositionText() const { return m_composition; }
    /// The screen size in points as the window shows it now (sides swapped in landscape).
    gfx::Size screenSize() const { return m_screenSize; }
    /// Where the screen sits in the window, in window points.
    Letterbox letterbox() const;

    /// The finger id of the mouse and of its Alt mirror; SDL touches get ids from kFirstTouchId.
    static constexpr std::uint64_t kMouseFinger = 1;
    static constexpr std::uint64_t kMirrorFinger = 2;
    static constexpr std::uint64_t kFirstTouchId = 16;

private:
    SdlBackend() = default;

    void handleEvent(const SDL_Event& event, std::vector<InputEvent>& out);
    void handleWindowEvent(const SDL_Event& event, std::vector<InputEvent>& out);
    void handleMouse(const SDL_Event& event, std::vector<InputEvent>& out);
    void handleFinger(const SDL_Event& event, std::vector<InputEvent>& out);
    void handleWheel(const SDL_Event& event, std::vector<InputEvent>& out);
    void handleKey(const SDL_Event& event, std::vector<InputEvent>& out);
    void handleComposition(const SDL_Event& event, std::vector<InputEvent>& out);
    /// Ends a composition in progress: an empty CompositionInput into `out`.
    void endComposition(std::vector<InputEvent>& out);
    /// Tells SDL where the caret is (screen points), for the input method's window.
    void placeTextInput(const gfx::Rect& caretRect);
    void updateMirror(bool altHeld, gfx::Point location, double now, std::vector<InputEvent>& out);
    /// When the event being handled happened: the window system's stamp for `input` if the
    /// raw event just before carried one, else now.
    double eventTime(StampedInput input);
    void checkOrientation(std::vector<InputEvent>& out);
    gfx::Size windowSize() const;
    /// Puts what is pending of m_frame into the texture.
    void uploadFrame();
    /// Copies `area` of `pixels` (null: all of them) into the texture, made anew when the size
    /// changed; false when nothing could be copied.
    bool uploadPixels(const gfx::PixelBuffer& pixels, gfx::Rect area);
    void repaint();
    void destroyWindow();
    void shutDown();

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    bool m_sdlStarted = false;
    std::atomic<std::uint32_t> m_wakeEventType{0};

    ScreenSurfaceConfig m_config;
    gfx::Size m_screenSize;
    /// The last frame handed over as an image (null after presentDrawn, which keeps none).
    gfx::Image m_frame;
    bool m_frameUploaded = false;
    /// Pixels of the frame the texture lacks while !m_frameUploaded (null: all of them).
    gfx::Rect m_uploadArea = gfx::Rect::null();
    bool m_needsRepaint = false;
    bool m_hidden = false;
    /// Whether the first shown frame's time is still to be reported (TSN_REPORT_FIRST_PRESENT).
    bool m_reportFirstPresent = false;
    double m_doubleClickInterval = kDefaultDoubleClickInterval;

    bool m_mouseDown = false;
    bool m_mirrorDown = false;
    /// (touch device, finger) -> our finger id.
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> m_fingers;
    std::uint64_t m_nextTouchId = kFirstTouchId;

    /// The stamp of the last raw window-system event, for the events translated from it.
    WindowSystemStamp m_stamp;
    EventTimeMapper m_eventTimes;

    bool m_textInputActive = false;
    std::string m_composition;
    /// Input that arose outside pollEvents (a composition ended by stopTextInput), handed out
    /// first by the next pollEvents.
    std::vector<InputEvent> m_queued;
};

} // namespace kit
