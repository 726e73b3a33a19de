// The window backend on SDL's dummy video driver: no display, events injected with
// SDL_PushEvent, so the translation into kit input is checked exactly.
//
// The desktop's settings the backend reads come, for this whole program, from a schema of its
// own with the id and key GNOME's mouse settings have, compiled with glib-compile-schemas into a
// temporary folder, and from GLib's settings store in memory: no test reads or writes the
// machine's settings. GLib looks for schemas and its store once, at a process's first use of
// settings, so the environment says where before the first test runs and stays so.

#include "platform/kit/backends/sdl/SdlBackend.h"

#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Strings.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/kit/backends/sdl/DesktopDoubleClick.h"
#include "platform/kit/backends/sdl/WindowSystemStamp.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <SDL.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSdlBackendTestMouseSchema = "org.gnome.desktop.peripherals.mouse";
constexpr const char* kSdlBackendTestDoubleClickKey = "double-click";

/// The settings this program reads (see above), made once before its first test.
class SdlBackendTestSettings : public testing::Environment {
public:
    void SetUp() override {
        m_folder.write("mouse.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.desktop.peripherals.mouse" path="/org/gnome/desktop/peripherals/mouse/">
    <key name="double-click" type="i"><default>400</default></key>
  </schema>
</schemalist>
)");
        const std::string folder = m_folder.path().string();
        std::vector<std::string> command{"glib-compile-schemas", "--strict", folder};
        std::vector<char*> argv = base::cStringArray(command);
        gint status = 0;
        GError* error = nullptr;
        if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                          nullptr, nullptr, &status, &error) ||
            !g_spawn_check_wait_status(status, &error)) {
            s_problem =
                std::string("cannot compile the test's settings schema (scripts/install-deps "
                            "installs glib-compile-schemas): ") +
                (error ? error->message : "unknown error");
            g_clear_error(&error);
            return;
        }
        // No test has started work on the pool yet; should one have, it must not read the
        // environment while it changes.
        base::DispatchQueue::waitForIdleWorkers(20);
        ::setenv("GSETTINGS_SCHEMA_DIR", folder.c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        GSettings* settings = mouseSettings();
        if (!settings) {
            s_problem = "the settings were read before this program's own were set";
            return;
        }
        GSettingsBackend* backend = nullptr;
        g_object_get(settings, "backend", &backend, nullptr);
        const std::string backendType = backend ? G_OBJECT_TYPE_NAME(backend) : "none";
        g_clear_object(&backend);
        g_object_unref(settings);
        if (backendType != "GMemorySettingsBackend") {
            s_problem = "the settings go to a " + backendType + ", not to memory";
        }
    }

    /// Why the program's own settings are not in use; empty when they are.
    static const std::string& problem() { return s_problem; }

    /// Stores the double-click time (milliseconds) in the program's settings; nothing: the
    /// schema's default. Call only once problem() is empty.
    static void setDoubleClick(std::optional<int> milliseconds) {
        GSettings* settings = mouseSettings();
        ASSERT_NE(settings, nullptr);
        if (milliseconds) {
            EXPECT_TRUE(g_settings_set_int(settings, kSdlBackendTestDoubleClickKey, *milliseconds));
        } else {
            g_settings_reset(settings, kSdlBackendTestDoubleClickKey);
        }
        g_object_unref(settings);
    }

private:
    /// The mouse settings when GLib knows their schema (asking for an unknown one aborts).
    static GSettings* mouseSettings() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, kSdlBackendTestMouseSchema, FALSE)
                   : nullptr;
        if (!schema) {
            return nullptr;
        }
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
        return settings;
    }

    testsupport::TempDir m_folder;
    static inline std::string s_problem;
};

[[maybe_unused]] testing::Environment* const kSdlBackendTestEnvironment =
    testing::AddGlobalTestEnvironment(new SdlBackendTestSettings);

using kit::SdlBackend;
using kit::TouchInput;
using kit::TouchPhase;

class SdlBackendTest : public testing::Test {
protected:
    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        std::string error;
        m_backend = SdlBackend::create(&error);
        ASSERT_TRUE(m_backend) << error;
        ASSERT_TRUE(m_backend->createScreen({{375, 667}, 2, "phone-667"}));
        // The window starts at the screen's size: no bars.
        SDL_SetWindowSize(window(), 375, 667);
        static_cast<void>(m_backend->pollEvents(0));
    }
    void TearDown() override {
        m_backend.reset();
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }

    SDL_Window* window() const { return SDL_GetWindowFromID(windowId()); }
    static Uint32 windowId() {
        // The backend's window is the only one.
        for (Uint32 id = 1; id < 64; ++id) {
            if (SDL_GetWindowFromID(id)) {
                return id;
            }
        }
        return 0;
    }

    /// A zeroed SDL event of the type.
    static SDL_Event sdlEvent(Uint32 type) {
        SDL_Event event;
        SDL_zero(event);
        event.type = type;
        return event;
    }
    /// Copies `text` into an event's text buffer, cut to fit with its terminator.
    template <std::size_t N> static void copyText(char (&buffer)[N], const char* text) {
        std::memcpy(buffer, text, std::min(std::strlen(text), N - 1));
    }
    static void pushText(const char* text) {
        SDL_Event event = sdlEvent(SDL_TEXTINPUT);
        copyText(event.text.text, text);
        SDL_PushEvent(&event);
    }

    void pushButton(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event event = sdlEvent(type);
        event.button.windowID = windowId();
        event.button.which = which;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
    void pushMotion(int x, int y) {
        SDL_Event event = sdlEvent(SDL_MOUSEMOTION);
        event.motion.windowID = windowId();
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
    }
    /// What the window shows at a point (window pixels; the screen fills the window), RGB.
    std::uint32_t shownAt(int x, int y) const {
        SDL_Renderer* renderer = SDL_GetRenderer(window());
        std::uint32_t pixel = 0;
        const SDL_Rect one{x, y, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0);
        return pixel & 0xffffffu;
    }
    std::vector<TouchInput> touches() {
        std::vector<TouchInput> result;
        for (const auto& input : m_backend->pollEvents(0)) {
            if (const auto* touch = std::get_if<TouchInput>(&input)) {
                result.push_back(*touch);
            }
        }
        return result;
    }

    std::shared_ptr<SdlBackend> m_backend;
};

TEST_F(SdlBackendTest, MouseIsOneFingerInScreenPointsThroughTheLetterbox) {
    SDL_SetWindowSize(window(), 500, 667); // bars of 62.5 points left and right
    static_cast<void>(m_backend->pollEvents(0));
    pushButton(SDL_MOUSEBUTTONDOWN, 30, 100); // on a bar: ignored
    pushButton(SDL_MOUSEBUTTONUP, 30, 100);
    pushButton(SDL_MOUSEBUTTONDOWN, 162, 100, SDL_TOUCH_MOUSEID); // synthesised from a touch
    pushButton(SDL_MOUSEBUTTONDOWN, 162, 100);
    pushMotion(250, 200);
    pushButton(SDL_MOUSEBUTTONUP, 480, 300); // released past the screen: still ends
    const auto got = touches();
    ASSERT_EQ(got.size(), 3u);
    const TouchPhase phases[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended};
    const gfx::Point locations[] = {{99.5, 100}, {187.5, 200}, {417.5, 300}};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].finger, SdlBackend::kMouseFinger);
        EXPECT_EQ(got[i].phase, phases[i]);
        EXPECT_DOUBLE_EQ(got[i].location.x, locations[i].x);
        EXPECT_DOUBLE_EQ(got[i].location.y, locations[i].y);
    }
}

TEST_F(SdlBackendTest, WheelScrollsAtThePointerInContentOffsetPoints) {
    SDL_SetWindowSize(window(), 500, 667); // bars of 62.5 points left and right
    static_cast<void>(m_backend->pollEvents(0));
    const auto pushWheel = [](float x, float y, int mouseX, Uint32 direction, Uint32 which) {
        SDL_Event event = sdlEvent(SDL_MOUSEWHEEL);
        event.wheel.windowID = windowId();
        event.wheel.which = which;
        event.wheel.preciseX = x;
        event.wheel.preciseY = y;
        event.wheel.direction = direction;
        event.wheel.mouseX = mouseX;
        event.wheel.mouseY = 100;
        SDL_PushEvent(&event);
    };
    pushWheel(0, 1, 162, SDL_MOUSEWHEEL_NORMAL, 0);     // one notch up: shows what is above
    pushWheel(0.5F, 0, 162, SDL_MOUSEWHEEL_FLIPPED, 0); // natural scrolling inverts
    pushWheel(0, 1, 30, SDL_MOUSEWHEEL_NORMAL, 0);      // over a bar: ignored
    pushWheel(0, 1, 162, SDL_MOUSEWHEEL_NORMAL, SDL_TOUCH_MOUSEID);
    std::vector<kit::ScrollInput> got;
    for (const auto& input : m_backend->pollEvents(0)) {
        if (const auto* scroll = std::get_if<kit::ScrollInput>(&input)) {
            got.push_back(*scroll);
        }
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].location, gfx::Point(99.5, 100));
    EXPECT_EQ(got[0].delta, gfx::Point(0, -40));
    EXPECT_EQ(got[1].delta, gfx::Point(-20, 0));
}

TEST_F(SdlBackendTest, AltAddsASecondFingerThatMirrorsTheMouse) {
    SDL_SetModState(KMOD_LALT);
    pushButton(SDL_MOUSEBUTTONDOWN, 100, 200);
    pushMotion(120, 220);
    auto got = touches();
    SDL_SetModState(KMOD_NONE);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].mirrorOf, 0u);
    EXPECT_EQ(got[1].finger, SdlBackend::kMirrorFinger);
    EXPECT_EQ(got[1].phase, TouchPhase::Began);
    // The application places it, about the view under the mouse.
    EXPECT_EQ(got[1].mirrorOf, SdlBackend::kMouseFinger);
    EXPECT_EQ(got[1].location, got[0].location);
    EXPECT_EQ(got[3].finger, SdlBackend::kMirrorFinger);
    EXPECT_EQ(got[3].mirrorOf, SdlBackend::kMouseFinger);
    EXPECT_EQ(got[3].location, got[2].location);

    // Alt let go mid-drag lifts the mirror finger; the mouse finger goes on.
    pushMotion(130, 230);
    pushButton(SDL_MOUSEBUTTONUP, 130, 230);
    got = touches();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].finger, SdlBackend::kMouseFinger);
    EXPECT_EQ(got[1].finger, SdlBackend::kMirrorFinger);
    EXPECT_EQ(got[1].phase, TouchPhase::Ended);
    EXPECT_EQ(got[2].phase, TouchPhase::Ended);
}

TEST_F(SdlBackendTest, TouchFingersAreTouchesOfTheirOwn) {
    SDL_Event event = sdlEvent(SDL_FINGERDOWN);
    event.tfinger.touchId = 7;
    event.tfinger.fingerId = 3;
    event.tfinger.x = 0.5f;
    event.tfinger.y = 0.25f;
    SDL_PushEvent(&event);
    event.type = SDL_FINGERUP;
    SDL_PushEvent(&event);
    event.type = SDL_FINGERMOTION; // after the finger lifted: nothing
    SDL_PushEvent(&event);
    const auto got = touches();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GE(got[0].finger, SdlBackend::kFirstTouchId);
    EXPECT_EQ(got[0].finger, got[1].finger);
    EXPECT_NEAR(got[0].location.x, 187.5, 1e-3);
    EXPECT_NEAR(got[0].location.y, 166.75, 1e-3);
    EXPECT_EQ(got[1].phase, TouchPhase::Ended);
}

TEST_F(SdlBackendTest, OnlyMinimisingLeavesTheForeground) {
    const auto pushWindowEvent = [](SDL_WindowEventID what) {
        SDL_Event event = sdlEvent(SDL_WINDOWEVENT);
        event.window.windowID = windowId();
        event.window.event = static_cast<Uint8>(what);
        SDL_PushEvent(&event);
    };
    const auto lifecycle = [this] {
        std::vector<kit::LifecycleInput::Kind> kinds;
        for (const auto& input : m_backend->pollEvents(0)) {
            if (const auto* change = std::get_if<kit::LifecycleInput>(&input)) {
                kinds.push_back(change->kind);
            }
        }
        return kinds;
    };
    using Kind = kit::LifecycleInput::Kind;
    // A new X11 window is shown, hidden and shown again as it first appears.
    pushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    pushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
    pushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    EXPECT_TRUE(lifecycle().empty());

    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
    EXPECT_EQ(lifecycle(), std::vector<Kind>{Kind::Hidden});
    pushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    EXPECT_EQ(lifecycle(), std::vector<Kind>{Kind::Shown});
}

TEST_F(SdlBackendTest, KeysTextAndQuit) {
    const auto pushKey = [](SDL_Keycode code, Uint16 mod) {
        SDL_Event event = sdlEvent(SDL_KEYDOWN);
        event.key.keysym.sym = code;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    };
    pushKey(SDLK_LEFT, KMOD_LSHIFT);
    pushKey(SDLK_c, KMOD_LCTRL);
    pushKey(SDLK_LSHIFT, KMOD_NONE); // a modifier alone: nothing
    pushText("ignored while text input is off");
    auto got = m_backend->pollEvents(0);
    ASSERT_EQ(got.size(), 2u);
    const auto& left = std::get<kit::KeyInput>(got[0]).event;
    EXPECT_EQ(left.key, kit::Key::Left);
    EXPECT_TRUE(left.modifiers.shift);
    const auto& copy = std::get<kit::KeyInput>(got[1]).event;
    EXPECT_EQ(copy.key, kit::Key::Character);
    EXPECT_EQ(copy.characters, "c");
    EXPECT_TRUE(copy.modifiers.control);

    m_backend->startTextInput({10, 10, 2, 20});
    EXPECT_TRUE(m_backend->isTextInputActive());
    pushText("é");
    SDL_Event quit = sdlEvent(SDL_QUIT);
    SDL_PushEvent(&quit);
    got = m_backend->pollEvents(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<kit::TextInput>(got[0]).text, "é");
    EXPECT_TRUE(std::holds_alternative<kit::QuitInput>(got[1]));
}

TEST_F(SdlBackendTest, ADroppedFileIsAFileURLToOpen) {
    const char* path = "/tmp/My Photos/beach #1.JPG";
    SDL_Event event = sdlEvent(SDL_DROPFILE);
    event.drop.windowID = windowId();
    // The receiver frees the name, as SDL's own drop events require.
    event.drop.file = static_cast<char*>(SDL_malloc(std::strlen(path) + 1));
    std::strcpy(event.drop.file, path);
    SDL_PushEvent(&event);
    const auto got = m_backend->pollEvents(0);
    ASSERT_EQ(got.size(), 1u);
    const auto& open = std::get<kit::OpenURLInput>(got[0]);
    EXPECT_EQ(open.url, "file:///tmp/My%20Photos/beach%20%231.JPG");
    EXPECT_EQ(open.sourceApplication, "Other");
}

TEST_F(SdlBackendTest, InputMethodCompositionComesAsCompositionInput) {
    const auto pushEditing = [](const char* text, Sint32 start, Sint32 length) {
        SDL_Event event = sdlEvent(SDL_TEXTEDITING);
        copyText(event.edit.text, text);
        event.edit.start = start;
        event.edit.length = length;
        SDL_PushEvent(&event);
    };
    /// Compositions as "text@cursor+selection", text input as "=text".
    const auto poll = [this](double wait = 0) {
        std::vector<std::string> result;
        for (const auto& input : m_backend->pollEvents(wait)) {
            if (const auto* c = std::get_if<kit::CompositionInput>(&input)) {
                result.push_back(c->text + "@" + std::to_string(c->cursor) + "+" +
                                 std::to_string(c->selectionLength));
            } else if (const auto* t = std::get_if<kit::TextInput>(&input)) {
                result.push_back("=" + t->text);
            }
        }
        return result;
    };
    using Lines = std::vector<std::string>;

    pushEditing("ignored while text input is off", 0, 0);
    EXPECT_EQ(poll(), Lines{});

    m_backend->startTextInput({10, 10, 2, 20});
    pushEditing("k", 1, 0);
    pushEditing("かな", 1, 1);
    pushEditing("かな", 9, 5); // out of range: clamped to the text
    pushText("かな");          // committed: the composition ends first
    pushEditing("", 0, 0);     // no composition left to end: nothing
    EXPECT_EQ(poll(), (Lines{"k@1+0", "かな@1+1", "かな@2+0", "@0+0", "=かな"}));
    EXPECT_EQ(m_backend->compositionText(), "");

    pushEditing("x", 1, 0);
    pushEditing("\xE3\x81", 1, 0); // cut inside a character
    pushEditing("", 0, 0);         // cancelled by the input method
    EXPECT_EQ(poll(), (Lines{"x@1+0", "\uFFFD@1+0", "@0+0"}));

    // Text input stopping mid-composition ends it on the next poll, which does not wait.
    pushEditing("y", 1, 0);
    EXPECT_EQ(poll(), Lines{"y@1+0"});
    EXPECT_EQ(m_backend->compositionText(), "y");
    // Following the caret keeps the composition.
    m_backend->setTextInputRect({40, 10, 2, 20});
    EXPECT_EQ(poll(), Lines{});
    EXPECT_EQ(m_backend->compositionText(), "y");
    m_backend->stopTextInput();
    EXPECT_EQ(poll(0.5), Lines{"@0+0"});
    EXPECT_EQ(poll(), Lines{});
}

TEST_F(SdlBackendTest, WakeFromAnotherThreadPushesAnEventThatBringsNoInput) {
    static_cast<void>(m_backend->pollEvents(0));
    std::thread waker([this] { m_backend->wake(); });
    waker.join();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT), 1);
    EXPECT_TRUE(m_backend->pollEvents(0).empty());
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT), 0);
}

TEST_F(SdlBackendTest, TurningTheWindowLandscapeRotatesTheScreen) {
    SDL_SetWindowSize(window(), 800, 500);
    auto got = m_backend->pollEvents(0);
    const kit::ResizeInput* resize = nullptr;
    for (const auto& input : got) {
        if (const auto* r = std::get_if<kit::ResizeInput>(&input)) {
            resize = r;
        }
    }
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->size, gfx::Size(667, 375));
    EXPECT_EQ(m_backend->screenSize(), gfx::Size(667, 375));

    // Another landscape size only rescales.
    SDL_SetWindowSize(window(), 900, 400);
    got = m_backend->pollEvents(0);
    for (const auto& input : got) {
        EXPECT_FALSE(std::holds_alternative<kit::ResizeInput>(input));
    }
}

TEST_F(SdlBackendTest, PresentsFramesAndQuits) {
    gfx::BitmapContext bitmap(750, 1334, gfx::Opacity::Opaque, 2);
    ASSERT_TRUE(bitmap.isValid());
    m_backend->present(bitmap.takeImage(2));
    m_backend->present(gfx::Image()); // a null frame is ignored
    EXPECT_TRUE(m_backend->hasScreen());
    m_backend->quit();
    EXPECT_FALSE(m_backend->hasScreen());
    EXPECT_TRUE(m_backend->pollEvents(0.5).empty()); // returns at once
    m_backend->present(gfx::Image());
}

TEST_F(SdlBackendTest, AChangedFrameUploadsOnlyItsChangedArea) {
    auto solid = [](gfx::Color color) {
        gfx::BitmapContext bitmap(750, 1334, gfx::Opacity::Opaque, 2);
        bitmap.canvas().setFillColor(color);
        bitmap.canvas().fillRect({0, 0, 375, 667});
        return bitmap.takeImage(2);
    };
    m_backend->present(solid({1, 0, 0, 1}));
    ASSERT_EQ(shownAt(50, 50), 0xff0000u);
    // The new frame is blue all over, but said to differ only in its left half: the texture
    // takes that half, the right half keeps the old frame.
    m_backend->presentChanged(solid({0, 0, 1, 1}), {0, 0, 375, 1334});
    EXPECT_EQ(shownAt(50, 50), 0x0000ffu);
    EXPECT_EQ(shownAt(300, 50), 0xff0000u);
    // A whole frame after that replaces everything.
    m_backend->present(solid({0, 1, 0, 1}));
    EXPECT_EQ(shownAt(300, 50), 0x00ff00u);
}

TEST_F(SdlBackendTest, AFrameDrawnInPlaceShowsWhatWasDrawnAfterPartialUploads) {
    // The application's own bitmap, drawn into between frames; the window must show each frame
    // as drawn, though only the changed parts go up.
    gfx::BitmapContext frame(750, 1334, gfx::Opacity::Opaque, 2);
    ASSERT_TRUE(frame.isValid());
    const auto fill = [&](gfx::Rect rect, gfx::Color color) {
        frame.canvas().setFillColor(color);
        frame.canvas().fillRect(rect);
    };
    fill({0, 0, 375, 667}, {1, 0, 0, 1});
    m_backend->presentDrawn(frame, gfx::Rect::null());
    ASSERT_EQ(shownAt(300, 600), 0xff0000u);
    // Blue over the top left, said to change only there (frame pixels).
    fill({0, 0, 100, 100}, {0, 0, 1, 1});
    m_backend->presentDrawn(frame, {0, 0, 200, 200});
    EXPECT_EQ(shownAt(50, 50), 0x0000ffu);
    EXPECT_EQ(shownAt(300, 600), 0xff0000u);
    // A frame handed over as an image, then one drawn in place again: the texture has the
    // image's pixels, and the drawn frame's changed part goes up over them.
    gfx::BitmapContext other(750, 1334, gfx::Opacity::Opaque, 2);
    other.canvas().setFillColor({0, 1, 0, 1});
    other.canvas().fillRect({0, 0, 375, 667});
    m_backend->present(other.takeImage(2));
    EXPECT_EQ(shownAt(50, 50), 0x00ff00u);
    fill({200, 400, 175, 267}, {1, 1, 1, 1});
    m_backend->presentDrawn(frame, {400, 800, 350, 534});
    EXPECT_EQ(shownAt(300, 600), 0xffffffu);
    EXPECT_EQ(shownAt(50, 50), 0x00ff00u);
    // The texture lost: the next drawn frame goes up whole, whatever it says changed.
    SDL_Event reset = sdlEvent(SDL_RENDER_TARGETS_RESET);
    SDL_PushEvent(&reset);
    static_cast<void>(m_backend->pollEvents(0));
    m_backend->presentDrawn(frame, {0, 0, 2, 2});
    EXPECT_EQ(shownAt(50, 50), 0x0000ffu);
    EXPECT_EQ(shownAt(200, 100), 0xff0000u);
    EXPECT_EQ(shownAt(300, 600), 0xffffffu);
}

TEST_F(SdlBackendTest, InputTimesAreTheWindowSystemsWhenItStampsThem) {
    base::ManualClockScope clock(500);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    using kit::StampedInput;
    // A click read at once: its stamps give the offset between the two clocks.
    kit::pushX11StampForTesting(StampedInput::Pointer, 40000);
    pushButton(SDL_MOUSEBUTTONDOWN, 100, 100);
    kit::pushX11StampForTesting(StampedInput::Pointer, 40030);
    pushButton(SDL_MOUSEBUTTONUP, 100, 100);
    auto got = touches();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0].timestamp, 500, 1e-4);
    EXPECT_NEAR(got[1].timestamp, 500, 1e-4);

    // The main loop was busy for two seconds: the second click, 100 ms after the first, is read
    // late but keeps its time, so the two are one double click.
    clock.advance(2);
    kit::pushX11StampForTesting(StampedInput::Pointer, 40100);
    pushButton(SDL_MOUSEBUTTONDOWN, 100, 100);
    kit::pushX11StampForTesting(StampedInput::Pointer, 40100);
    pushMotion(102, 101);
    kit::pushX11StampForTesting(StampedInput::Pointer, 40140);
    pushButton(SDL_MOUSEBUTTONUP, 102, 101);
    got = touches();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0].timestamp, 500.07, 1e-4);
    EXPECT_NEAR(got[1].timestamp, 500.07, 1e-4);
    EXPECT_NEAR(got[2].timestamp, 500.11, 1e-4);

    // A stamp of another kind of input, an event without a raw one before it, and a touch
    // (XInput2, not stamped) take the time they are read, never before the previous input.
    kit::pushX11StampForTesting(StampedInput::Key, 40200);
    pushButton(SDL_MOUSEBUTTONDOWN, 100, 100);
    kit::pushX11StampForTesting(StampedInput::None, 0);
    pushButton(SDL_MOUSEBUTTONUP, 100, 100);
    kit::pushX11StampForTesting(StampedInput::Pointer, 40300);
    SDL_Event finger = sdlEvent(SDL_FINGERDOWN);
    finger.tfinger.x = 0.5F;
    finger.tfinger.y = 0.5F;
    SDL_PushEvent(&finger);
    got = touches();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& touch : got) {
        EXPECT_NEAR(touch.timestamp, 502, 1e-4);
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
}

// The desktop's double-click time is taken when it is a positive number of milliseconds and a
// session bus is there (GLib's settings store would otherwise start one); else the default.
TEST(SdlBackend, TakesTheDesktopsDoubleClickTimeWhenItIsAPositiveNumber) {
    ASSERT_TRUE(SdlBackendTestSettings::problem().empty()) << SdlBackendTestSettings::problem();
    const struct {
        const char* name;
        int milliseconds;
        bool busKnown;
        std::optional<double> seconds; // nothing: not taken
    } cases[] = {
        {"a quick double click", 250, true, 0.25},
        {"a slow double click", 1200, true, 1.2},
        {"zero", 0, true, std::nullopt},
        {"a negative time", -400, true, std::nullopt},
        {"no session bus", 250, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SdlBackendTestSettings::setDoubleClick(c.milliseconds);
        testsupport::ScopedEnvironment environment;
        if (c.busKnown) {
            // The settings in memory need no bus; nothing connects to this one.
            environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        } else {
            environment.unset("DBUS_SESSION_BUS_ADDRESS").unset("XDG_RUNTIME_DIR");
        }
        const auto read = kit::readDesktopDoubleClickInterval();
        EXPECT_EQ(read.has_value(), c.seconds.has_value());
        if (read && c.seconds) {
            EXPECT_DOUBLE_EQ(*read, *c.seconds);
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        std::string error;
        const auto backend = SdlBackend::create(&error);
        ASSERT_TRUE(backend) << error;
        EXPECT_DOUBLE_EQ(backend->doubleClickInterval(),
                         c.seconds.value_or(kit::kDefaultDoubleClickInterval));
    }
    SdlBackendTestSettings::setDoubleClick(std::nullopt);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
}

TEST(SdlBackend, OnlyOneAtATime) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    auto first = SdlBackend::create();
    ASSERT_TRUE(first);
    std::string error;
    EXPECT_FALSE(SdlBackend::create(&error));
    EXPECT_FALSE(error.empty());
    first.reset();
    // Shutting SDL down forgets its hints.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    EXPECT_TRUE(SdlBackend::create());
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
}

} // namespace
