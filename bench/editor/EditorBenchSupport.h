#pragma once

// What the editor's benchmarks share: wall-clock timing and a probe of how free the main loop
// stays while a picture is computed elsewhere.

#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNImageEditorView.h"
#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Image.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace editorbench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Ticks every millisecond on the main loop, recording the longest gap between ticks.
class MainLoopProbe {
public:
    void start() {
        m_state = std::make_shared<State>();
        m_state->last = Clock::now();
        schedule(m_state);
    }
    /// Stops the ticks; the longest gap in seconds.
    double stop() {
        m_state->running = false;
        return m_state->maxGap;
    }

private:
    struct State {
        bool running = true;
        Clock::time_point last;
        double maxGap = 0;
    };
    static void schedule(const std::shared_ptr<State>& state) {
        base::DispatchQueue::main().after(0.001, [state] {
            if (!state->running) {
                return;
            }
            const auto now = Clock::now();
            state->maxGap =
                std::max(state->maxGap, std::chrono::duration<double>(now - state->last).count());
            state->last = now;
            schedule(state);
        });
    }
    std::shared_ptr<State> m_state;
};

/// The photo view showing `photo` in a window of the 667-point phone, with the elements' canvas
/// over it, laid out.
struct PhotoScene {
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TSNImageEditorView> photoView;
    std::shared_ptr<TSNDrawableElementsEditorView> canvas;
};

inline PhotoScene makePhotoScene(const gfx::Image& photo) {
    PhotoScene scene;
    scene.window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
    scene.window->makeKeyAndVisible();
    scene.photoView = TSNImageEditorView::make();
    scene.photoView->imageRender()->setEnabledBackgroundMode(false);
    scene.photoView->presentInView(scene.window);
    scene.photoView->updateImage(photo);
    scene.canvas = TSNDrawableElementsEditorView::make();
    scene.photoView->addSubview(scene.canvas);
    scene.canvas->setFrame(scene.photoView->bounds());
    scene.window->layoutIfNeeded();
    scene.canvas->setFrame(scene.photoView->bounds());
    return scene;
}

} // namespace editorbench
