#pragma once

// The crop screen through which every picked photo passes before it reaches the editor: the
// crop view with its frame, a top bar with Back, the square toggle and Done, three axis buttons
// and the rotation bar with its dial. Done reports what was used to the analytics and hands the
// cropped image, rendered at full resolution from the screen's own image, to the completion;
// Back removes the screen. The screen never removes itself on Done: the completion's owner moves
// on.

#include "adjustments/TSNCropNavigationBarView.h"
#include "adjustments/TSNCropView.h"
#include "adjustments/TSNRotationSliderBarView.h"
#include "app/TSNLayoutViewController.h"
#include "platform/gfx/Image.h"

#include <cstdint>
#include <functional>
#include <memory>

class TSNCropRotationContext;

namespace kit {
class Button;
class ProgressHUD;
} // namespace kit

/// A picture readied for the crop screen, off the main thread when it comes from a worker: the
/// image within the screen's cap and the copy its live view shows. A picture without a screen
/// copy is readied by the screen itself.
struct TSNCropPicture {
    gfx::Image image;
    gfx::Image screenCopy;
    /// The surround's backdrop for the screen's first frame (made with the screen copy); none:
    /// the surround captures its own.
    TSNCropSurround surround = {};
};

class TSNCropViewController : public TSNLayoutViewController,
                              public TSNCropNavigationBarDelegate,
                              public TSNRotationSliderBarDelegate,
                              public TSNCropViewDelegate {
public:
    using CropCompletion = std::function<void(const gfx::Image&)>;
    /// Runs a render job somewhere off the main thread (tests may run it in place).
    using RenderExecutor = std::function<void(std::function<void()>)>;

    /// No side of the screen's image exceeds this many pixels.
    static constexpr double kMaxImagePixels = 2048;
    /// How long a render may take before the progress HUD shows.
    static constexpr double kHudGraceTime = 0.15;

    /// controllerWithImageToCrop: a crop screen for `image`.
    static std::shared_ptr<TSNCropViewController>
    controllerWithImageToCrop(const gfx::Image& image);
    /// A crop screen for a picture readied by `picturePreparer`; it scales nothing again.
    static std::shared_ptr<TSNCropViewController>
    controllerWithPreparedPicture(TSNCropPicture picture);
    /// Scales the image to fit 2048 pixels a side (never enlarging).
    explicit TSNCropViewController(gfx::Image image);
    /// Takes a readied picture as it is; one without a screen copy is treated as an image.
    explicit TSNCropViewController(TSNCropPicture picture);

    /// Readies pictures for a crop screen on the main screen as it is now: read on the main
    /// thread, the function it returns may run on any thread (it does the scaling the screen
    /// would otherwise do when it loads).
    static std::function<TSNCropPicture(const gfx::Image&)> picturePreparer();

    const gfx::Image& imageToCrop() const { return m_imageToCrop; }

    /// Called with the cropped image on Done, on the main thread.
    void setCropCompletion(CropCompletion completion) { m_cropCompletion = std::move(completion); }

    const std::shared_ptr<TSNCropRotationContext>& context() const { return m_context; }
    std::uint64_t cropUsage() const { return m_cropUsage; }
    const std::shared_ptr<TSNCropNavigationBarView>& navigationBarView() const {
        return m_navigationBarView;
    }
    const std::shared_ptr<TSNRotationSliderBarView>& rotationSliderBarView() const {
        return m_rotationSliderBarView;
    }
    const std::shared_ptr<TSNCropView>& cropView() const { return m_cropView; }
    const std::shared_ptr<kit::Button>& rotationButtonZ() const { return m_rotationButtonZ; }
    const std::shared_ptr<kit::Button>& rotationButtonX() const { return m_rotationButtonX; }
    const std::shared_ptr<kit::Button>& rotationButtonY() const { return m_rotationButtonY; }
    /// Whether Done was taken (it is taken once).
    bool isFinishing() const { return m_done; }

    void setRenderExecutor(RenderExecutor executor) { m_renderExecutor = std::move(executor); }

    void loadView() override;
    void viewDidLoad() override;

    /// Readies the screen to be shown without a long pause of the main loop: its views are made
    /// and laid out now, their backings are first drawn a frame later, and `ready` runs on the
    /// main queue a frame after that (each step a frame interval after the one before began); the
    /// frame that then shows the screen draws no backing of it. With the `host` view it is to be
    /// shown in (faded in), the first frame of that fade is drawn ahead too, one step a frame
    /// (kit::Renderer::prepareFade), and `ready` runs right after the last step when that step
    /// was short, else a frame later. Nothing runs once the screen is gone.
    void prepareToShow(std::function<void()> ready, std::shared_ptr<kit::View> host = nullptr);

    /// The Done and Back actions (as the bar's buttons run them).
    void donePressed();
    void backPressed();

    void rotationPressed(kit::Button& button);
    void updateRotationButtons();
    std::shared_ptr<kit::Button> makeRotationButton(int tag);

    // Top bar.
    void cropNavigationBarDidLockAspectRatio(TSNCropNavigationBarView& bar, int kind) override;
    void cropNavigationBarBackPressed(TSNCropNavigationBarView& bar) override;
    void cropNavigationBarDonePressed(TSNCropNavigationBarView& bar) override;
    // Rotation bar.
    void rotationSliderBarDidBeginRotation(TSNRotationSliderBarView& bar) override;
    void rotationSliderBarDidEndRotation(TSNRotationSliderBarView& bar) override;
    void rotationSliderBarDidRotateToAgnle(TSNRotationSliderBarView& bar, double radians) override;
    void rotationSliderBarResetPressed(TSNRotationSliderBarView& bar) override;
    // Crop view.
    void didCrop() override;

protected:
    void
    willTransitionToSize(gfx::Size size,
                         const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    /// A frame later: one step of prepareToShow's drawing ahead, or `ready`.
    static void prepareFadeStep(std::weak_ptr<TSNCropViewController> weak,
                                std::weak_ptr<kit::View> host, std::function<void()> ready,
                                double stepStart);
    void finish(const gfx::Image& image);

    gfx::Image m_imageToCrop;
    /// Handed to the crop view when it is made; null when the view makes its own.
    gfx::Image m_screenCopy;
    TSNCropSurround m_surround;
    CropCompletion m_cropCompletion;
    std::shared_ptr<TSNCropRotationContext> m_context;
    std::uint64_t m_cropUsage = 0;
    std::shared_ptr<TSNCropNavigationBarView> m_navigationBarView;
    std::shared_ptr<TSNRotationSliderBarView> m_rotationSliderBarView;
    std::shared_ptr<TSNCropView> m_cropView;
    std::shared_ptr<kit::Button> m_rotationButtonZ;
    std::shared_ptr<kit::Button> m_rotationButtonX;
    std::shared_ptr<kit::Button> m_rotationButtonY;
    std::shared_ptr<kit::ProgressHUD> m_hud;
    RenderExecutor m_renderExecutor;
    bool m_done = false;
};
