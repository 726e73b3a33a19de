#pragma once

// The crop screen through which every picked photo passes before it reaches the editor: the
// crop view with its frame, a top bar with Back, the square toggle and Done, three axis buttons
// and the rotation bar with its dial. Done reports what was used to the analytics and hands the
// cropped image, rendered at full resolution from the screen's own image, to the completion;
// Back removes the screen. The screen never removes itself on Done: the completion's owner moves
// on.
//
// A large photo's screen may open on a preview while the photo is decoded: laid out for the
// picture to come, it takes the picture in the preview's place as soon as both are there (keeping
// the crop, zoom and turns made meanwhile). Done waits for the picture; a picture that cannot be
// had leaves the screen with a message, since nothing may be cropped from a preview.

#include "adjustments/TSNCropNavigationBarView.h"
#include "adjustments/TSNCropView.h"
#include "adjustments/TSNRotationSliderBarView.h"
#include "app/TSNLayoutViewController.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TSNCropRotationContext;
class TSNCropPictureLanding;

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
    /// For a picture landing in the place of a preview: the screen copy as the crop view shows
    /// it at rest as first laid out, pixel for pixel (see TSNCropView::restCopyOf), so the frame
    /// that puts it in place resamples nothing; none: drawn from the screen copy.
    gfx::Image restCopy = {};
    /// Set on a preview (see TSNCropViewController::previewPreparer): `image` is a small copy
    /// shown until the picture itself lands here, and the screen is laid out for
    /// `pictureSize`, the size in points the picture will have.
    std::shared_ptr<TSNCropPictureLanding> landing = {};
    gfx::Size pictureSize = {};
};

/// Where the picture of a crop screen opened on a preview lands: once, on the main thread, with
/// the picture readied as picturePreparer readies it, or with a null picture and the error.
class TSNCropPictureLanding {
public:
    using Handler =
        std::function<void(const TSNCropPicture& picture, const std::optional<base::Error>& error)>;

    /// Hands the picture (or the error) over; calls after the first are ignored.
    void land(TSNCropPicture picture, std::optional<base::Error> error);
    /// `handler` runs once the picture has landed: at once when it already has.
    void onLanded(Handler handler);

private:
    bool m_landed = false;
    TSNCropPicture m_picture;
    std::optional<base::Error> m_error;
    Handler m_handler;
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
    /// The longest side of a preview, in pixels: the shared thumbnail cache's x-large size,
    /// which the photo roll's own thumbnails are made from.
    static constexpr double kPreviewPixels = 512;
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
    /// `forPreview`: for a picture that lands in the place of a preview (with its restCopy).
    static std::function<TSNCropPicture(const gfx::Image&)>
    picturePreparer(bool forPreview = false);
    /// Whether a photo of `width` x `height` upright pixels is opened on a preview: one of more
    /// than four times the cap's pixels, whose decode takes longer than the screen takes to
    /// show.
    static bool opensOnPreview(int width, int height);
    /// Like picturePreparer, for a preview (at most kPreviewPixels a side) of a photo of `width`
    /// x `height` upright pixels: the screen is laid out for the size the photo's picture will
    /// have (fitted to the cap as a decode fits it), and the preview is shown stretched to it.
    /// The caller sets the picture's landing.
    static std::function<TSNCropPicture(const gfx::Image&)> previewPreparer(int width, int height);

    /// The picture cropped; while the screen shows a preview, that preview.
    const gfx::Image& imageToCrop() const { return m_imageToCrop; }
    /// Whether the screen shows a preview, its picture still on the way.
    bool isShowingPreview() const { return m_landing != nullptr; }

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
    /// Whether Done was taken (it is taken once; on a preview, it goes on once the picture has
    /// landed).
    bool isFinishing() const { return m_done || m_doneWhenLanded; }

    void setRenderExecutor(RenderExecutor executor) { m_renderExecutor = std::move(executor); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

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
    /// Puts `cropView` in the screen, in place of the one there.
    void installCropView(std::shared_ptr<TSNCropView> cropView);
    /// The progress HUD, shown after its grace time (once), and taken away.
    void showProgress();
    void hideProgress();
    /// The picture of a preview has landed (or could not be had).
    void pictureLanded(const TSNCropPicture& picture, const std::optional<base::Error>& error);
    /// Puts the landed picture in place of the preview once the screen is in its window (not
    /// while its first frames are being drawn ahead: then when it appears), fading in or not:
    /// the picture comes with a copy drawn pixel for pixel at rest, so the fade's picture is
    /// drawn again in a few milliseconds. With Done waiting, at once.
    void placeLandedPicture();
    /// Leaves a screen whose picture could not be had, with a message.
    void leaveWithoutPicture();

    gfx::Image m_imageToCrop;
    /// While a preview is shown: where its picture lands, and the size it will have.
    std::shared_ptr<TSNCropPictureLanding> m_landing;
    gfx::Size m_pictureSize;
    /// The landed picture, until it is put in place.
    std::optional<TSNCropPicture> m_landedPicture;
    bool m_doneWhenLanded = false;
    bool m_leaveWhenShown = false;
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
