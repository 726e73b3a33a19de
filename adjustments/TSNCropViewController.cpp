#include "adjustments/TSNCropViewController.h"

#include "adjustments/TSNCropRotationContext.h"
#include "analytics/TSNStats.h"
#include "app/TSNNavigationChildController.h"
#include "app/TSNRefreshableTable.h"
#include "app/TSNToastView.h"
#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/Button.h"
#include "platform/kit/Device.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/ProgressHUD.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TransitionCoordinator.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNTransformations.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kControllerTiny = 1.0 / (1 << 23);

/// The wait before the next step of readying the crop screen: the steps go one a frame, a frame
/// interval after the one before began (timed from its end, each step cost a frame more). A step
/// that ran over still leaves a quarter of a frame, so that frame is drawn and input handled
/// before the next step.
double untilNextCropStep(double stepStart) {
    const double frame = kit::AnimationEngine::kFrameInterval;
    return std::max(frame / 4, stepStart + frame - base::Clock::currentTime());
}

/// Whether a picture of `size` points, within the cap in pixels, is larger in points than the
/// cap on a screen of `scale`: it is then taken at the screen's scale.
bool tooLargeInPoints(gfx::Size size, double scale) {
    const double side = TSNCropViewController::kMaxImagePixels / scale;
    return size.width > side || size.height > side;
}

/// `image` within the crop screen's cap of 2048 pixels a side, never enlarged, for a screen of
/// `scale`.
gfx::Image cappedImage(const gfx::Image& image, double scale) {
    if (image.isNull() || (image.pixelWidth() <= TSNCropViewController::kMaxImagePixels &&
                           image.pixelHeight() <= TSNCropViewController::kMaxImagePixels)) {
        // Within the cap in pixels: kept as it is. The cap is in pixels, not points: a picture
        // of 1024 to 2048 pixels at scale 1 used to be redrawn, enlarged, at the screen's scale.
        return !image.isNull() && tooLargeInPoints(image.size(), scale) ? image.withScale(scale)
                                                                        : image;
    }
    const double side = TSNCropViewController::kMaxImagePixels / scale;
    return tsn_scaledToSizeImage(image, {side, side});
}

bool isPhoneIdiom() {
    return kit::Device::current().userInterfaceIdiom() != kit::UserInterfaceIdiom::Pad;
}

/// The heights of the top bar and of the rotation bar with its dial, in points.
struct TSNCropBars {
    double top = 0;
    double bottom = 0;
};

TSNCropBars cropBars() {
    return {isPhoneIdiom() ? 50.0 : 66.0, TSNRotationSlider::isPhoneModel() ? 125.0 : 145.0};
}

/// What readying a picture needs to know of the main screen, read on the main thread.
struct TSNCropScreenLook {
    double scale = 1;
    double limit = 0;
    /// The crop view as the screen lays it out: between the bars, as wide as the screen.
    gfx::Size cropViewSize;
    gfx::Color background;

    static TSNCropScreenLook current() {
        const TSNCropBars bars = cropBars();
        const gfx::Size screen = kit::Screen::main().bounds().size;
        return {kit::Screen::main().scale(),
                TSNCropView::screenCopyLimit(),
                {screen.width, screen.height - bars.top - bars.bottom},
                tsn_defaultBackgroundColor()};
    }
};

} // namespace

void TSNCropPictureLanding::land(TSNCropPicture picture, std::optional<base::Error> error) {
    if (m_landed) {
        return;
    }
    m_landed = true;
    m_picture = std::move(picture);
    m_error = std::move(error);
    if (m_handler) {
        const Handler handler = std::move(m_handler);
        m_handler = nullptr;
        handler(m_picture, m_error);
    }
}

void TSNCropPictureLanding::onLanded(Handler handler) {
    if (m_landed) {
        if (handler) {
            handler(m_picture, m_error);
        }
        return;
    }
    m_handler = std::move(handler);
}

std::shared_ptr<TSNCropViewController>
TSNCropViewController::controllerWithImageToCrop(const gfx::Image& image) {
    return std::make_shared<TSNCropViewController>(image);
}

TSNCropViewController::TSNCropViewController(gfx::Image image)
    : TSNCropViewController(TSNCropPicture{std::move(image), {}}) {}

TSNCropViewController::TSNCropViewController(TSNCropPicture picture)
    : m_context(TSNCropRotationContext::make()) {
    if (picture.landing && !picture.image.isNull() && picture.pictureSize.width > 0 &&
        picture.pictureSize.height > 0) {
        // A preview, shown as it is until the picture lands.
        m_imageToCrop = std::move(picture.image);
        m_screenCopy = std::move(picture.screenCopy);
        m_surround = std::move(picture.surround);
        m_landing = std::move(picture.landing);
        m_pictureSize = picture.pictureSize;
    } else if (picture.screenCopy.isNull() || picture.image.isNull()) {
        m_imageToCrop = cappedImage(picture.image, kit::Screen::main().scale());
    } else {
        m_imageToCrop = std::move(picture.image);
        m_screenCopy = std::move(picture.screenCopy);
        m_surround = std::move(picture.surround);
    }
    m_context->currentState = TSNCropRotationContext::StateZ;
    m_renderExecutor = [](std::function<void()> work) {
        base::DispatchQueue::global().async(std::move(work));
    };
}

std::shared_ptr<TSNCropViewController>
TSNCropViewController::controllerWithPreparedPicture(TSNCropPicture picture) {
    return std::make_shared<TSNCropViewController>(std::move(picture));
}

std::function<TSNCropPicture(const gfx::Image&)>
TSNCropViewController::picturePreparer(bool forPreview) {
    return [look = TSNCropScreenLook::current(), forPreview](const gfx::Image& image) {
        TSNCropPicture picture;
        picture.image = cappedImage(image, look.scale);
        if (!picture.image.isNull()) {
            picture.screenCopy = TSNCropView::screenCopyOf(picture.image, look.limit);
            // A picture landing on a preview takes the preview's place and keeps its surround:
            // the panel's picture would go unused.
            picture.surround = TSNCropView::surroundOf(picture.screenCopy, picture.image.size(),
                                                       look.cropViewSize, look.background,
                                                       forPreview ? 0 : look.scale);
            if (forPreview) {
                picture.restCopy = TSNCropView::restCopyOf(picture.screenCopy, picture.image.size(),
                                                           look.cropViewSize, look.scale);
            }
        }
        return picture;
    };
}

bool TSNCropViewController::opensOnPreview(int width, int height) {
    return width > 0 && height > 0 &&
           static_cast<double>(width) * height > 4 * kMaxImagePixels * kMaxImagePixels;
}

std::function<TSNCropPicture(const gfx::Image&)>
TSNCropViewController::previewPreparer(int width, int height) {
    const TSNCropScreenLook look = TSNCropScreenLook::current();
    // The size the picture will have: the photo fitted to the cap in pixels, as its decode fits
    // it, then taken at the screen's scale as cappedImage takes it.
    const int cap = static_cast<int>(kMaxImagePixels);
    const gfx::PixelSize pixels = width > 0 && height > 0
                                      ? gfx::fittedPixelSize(width, height, {cap, cap})
                                      : gfx::PixelSize{};
    const gfx::Size decoded(pixels.width, pixels.height); // at scale 1
    const double perPoint = tooLargeInPoints(decoded, look.scale) ? look.scale : 1.0;
    const gfx::Size size(decoded.width / perPoint, decoded.height / perPoint);
    return [look, size](const gfx::Image& preview) {
        TSNCropPicture picture;
        if (preview.isNull() || !(size.width > 0) || !(size.height > 0)) {
            return picture;
        }
        const gfx::Image upright =
            preview.orientation() == gfx::Orientation::Up ? preview : preview.normalizedUp();
        // Stretched to the picture's size: as many pixels a point as the preview has.
        picture.image = upright.withScale(upright.pixelWidth() / size.width);
        picture.screenCopy = TSNCropView::screenCopyOf(picture.image, look.limit);
        picture.surround =
            TSNCropView::surroundOf(picture.screenCopy, size, look.cropViewSize, look.background,
                                    look.scale);
        picture.pictureSize = size;
        return picture;
    };
}

void TSNCropViewController::loadView() {
    setView(kit::View::make(kit::Screen::main().bounds()));
}

void TSNCropViewController::viewDidLoad() {
    TSNLayoutViewController::viewDidLoad();
    const auto root = view();
    const auto self = std::static_pointer_cast<TSNCropViewController>(shared_from_this());
    root->setBackgroundColor(tsn_defaultBackgroundColor());
    const TSNCropBars bars = cropBars();
    const double barHeight = bars.top;
    const double dialHeight = bars.bottom;

    m_navigationBarView = TSNCropNavigationBarView::make();
    m_navigationBarView->setDelegate(std::static_pointer_cast<TSNCropNavigationBarDelegate>(self));
    m_navigationBarView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(m_navigationBarView);

    m_rotationSliderBarView = TSNRotationSliderBarView::make();
    m_rotationSliderBarView->setDelegate(
        std::static_pointer_cast<TSNRotationSliderBarDelegate>(self));
    m_rotationSliderBarView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(m_rotationSliderBarView);

    m_rotationButtonZ = makeRotationButton(TSNCropRotationContext::StateZ);
    m_rotationButtonX = makeRotationButton(TSNCropRotationContext::StateX);
    m_rotationButtonY = makeRotationButton(TSNCropRotationContext::StateY);

    installCropView(
        TSNCropView::make(m_imageToCrop, m_screenCopy, std::move(m_surround), m_pictureSize));
    m_screenCopy = {}; // the view holds it
    m_surround = {};

    const auto& nav = m_navigationBarView;
    const auto& bar = m_rotationSliderBarView;
    const auto& z = m_rotationButtonZ;
    kit::LayoutConstraint::activate({
        nav->topAnchor().constraintEqualTo(root->topAnchor()),
        nav->widthAnchor().constraintEqualTo(root->widthAnchor()),
        nav->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        nav->heightAnchor().constraintEqualToConstant(barHeight),
        bar->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        bar->widthAnchor().constraintEqualTo(root->widthAnchor()),
        bar->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        bar->heightAnchor().constraintEqualToConstant(dialHeight),
        z->widthAnchor().constraintEqualToConstant(35),
        z->heightAnchor().constraintEqualToConstant(35),
        z->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        z->topAnchor().constraintEqualTo(bar->topAnchor(), 6),
        m_rotationButtonX->widthAnchor().constraintEqualToConstant(35),
        m_rotationButtonX->heightAnchor().constraintEqualToConstant(35),
        m_rotationButtonX->centerYAnchor().constraintEqualTo(z->centerYAnchor()),
        m_rotationButtonX->centerXAnchor().constraintEqualTo(z->centerXAnchor(), -50),
        m_rotationButtonY->widthAnchor().constraintEqualToConstant(35),
        m_rotationButtonY->heightAnchor().constraintEqualToConstant(35),
        m_rotationButtonY->centerYAnchor().constraintEqualTo(z->centerYAnchor()),
        m_rotationButtonY->centerXAnchor().constraintEqualTo(z->centerXAnchor(), 50),
    });
    root->layoutIfNeeded();
    m_cropView->layoutImage();
    updateRotationButtons();
    if (m_landing) {
        const std::weak_ptr<TSNCropViewController> weak = self;
        m_landing->onLanded(
            [weak](const TSNCropPicture& picture, const std::optional<base::Error>& error) {
                if (const auto strong = weak.lock()) {
                    strong->pictureLanded(picture, error);
                }
            });
    }
}

void TSNCropViewController::installCropView(std::shared_ptr<TSNCropView> cropView) {
    const auto root = view();
    const TSNCropBars bars = cropBars();
    if (m_cropView) {
        m_cropView->removeFromSuperview();
    }
    m_cropView = std::move(cropView);
    m_cropView->setDelegate(std::static_pointer_cast<TSNCropViewDelegate>(
        std::static_pointer_cast<TSNCropViewController>(shared_from_this())));
    m_cropView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->insertSubview(m_cropView, 0); // below the navigation bar and everything else
    kit::LayoutConstraint::activate({
        m_cropView->topAnchor().constraintEqualTo(root->topAnchor(), bars.top),
        m_cropView->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -bars.bottom),
        m_cropView->widthAnchor().constraintEqualTo(root->widthAnchor()),
        m_cropView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
    });
}

void TSNCropViewController::viewDidAppear(bool animated) {
    TSNLayoutViewController::viewDidAppear(animated);
    placeLandedPicture(); // one that landed while the screen was drawn ahead
    if (!m_leaveWhenShown) {
        return;
    }
    m_leaveWhenShown = false;
    // Not while the screen is being shown: on the next pass.
    const std::weak_ptr<TSNCropViewController> weak =
        std::static_pointer_cast<TSNCropViewController>(shared_from_this());
    base::DispatchQueue::main().async([weak] {
        if (const auto self = weak.lock()) {
            self->leaveWithoutPicture();
        }
    });
}

void TSNCropViewController::pictureLanded(const TSNCropPicture& picture,
                                          const std::optional<base::Error>& error) {
    if (picture.image.isNull()) {
        base::Log::warning("crop", "the photo could not be read: " +
                                       (error ? error->describe() : std::string("no picture")));
        m_landing.reset();
        m_doneWhenLanded = false;
        hideProgress();
        // Nothing may be cropped from the preview: the screen is left.
        if (isViewLoaded() && view()->window()) {
            leaveWithoutPicture();
        } else {
            m_leaveWhenShown = true;
        }
        return;
    }
    m_landedPicture = picture;
    placeLandedPicture();
}

void TSNCropViewController::placeLandedPicture() {
    if (!m_landedPicture || !m_cropView) {
        return;
    }
    if (!view()->window() && !m_doneWhenLanded) {
        return; // put in place when the screen appears (viewDidAppear)
    }
    TSNCropPicture picture = std::move(*m_landedPicture);
    m_landedPicture.reset();
    m_landing.reset();
    m_imageToCrop = picture.image;
    if (!m_cropView->replacePicture(picture.image, picture.screenCopy, picture.restCopy)) {
        // The picture came out off the size foreseen (a decoder's rounding): the view is made
        // again for it, as the screen was first laid out.
        installCropView(TSNCropView::make(picture.image, picture.screenCopy));
        view()->layoutIfNeeded();
        m_cropView->layoutImage();
        if (std::abs(m_context->angleX) > kControllerTiny ||
            std::abs(m_context->angleY) > kControllerTiny ||
            std::abs(m_context->angleZ) > kControllerTiny) {
            m_cropView->rotateToAngleFromContext(*m_context); // the turns already made
        }
    }
    if (m_doneWhenLanded) {
        m_doneWhenLanded = false;
        donePressed();
    }
}

void TSNCropViewController::leaveWithoutPicture() {
    if (const auto parent = parentViewController(); parent && parent->isViewLoaded()) {
        const auto toast = TSNToastView::make();
        toast->setTitle(base::localized("This photo cannot be opened."));
        toast->addToView(parent->view());
        toast->showToast();
    }
    backPressed();
}

void TSNCropViewController::prepareToShow(std::function<void()> ready,
                                          std::shared_ptr<kit::View> host) {
    const double start = base::Clock::currentTime();
    static_cast<void>(view()); // made and laid out in this pass
    const std::weak_ptr<TSNCropViewController> weak =
        std::static_pointer_cast<TSNCropViewController>(shared_from_this());
    base::DispatchQueue::main().after(
        untilNextCropStep(start),
        [weak, ready = std::move(ready), host = std::weak_ptr<kit::View>(host)]() mutable {
            const double began = base::Clock::currentTime();
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // The first drawing of the backings is the costly part of a new screen: it gets a
            // frame of its own, apart from the frame that composes the screen. Laying the image
            // out gave the crop frame its size, so what fills it is laid out first: the screen
            // drawn ahead is then the one shown (nothing moves when it is pushed).
            self->view()->layoutIfNeeded();
            kit::Renderer::displayTree(*self->view()->layer());
            prepareFadeStep(weak, host, std::move(ready), began);
        });
}

void TSNCropViewController::prepareFadeStep(std::weak_ptr<TSNCropViewController> weak,
                                            std::weak_ptr<kit::View> host,
                                            std::function<void()> ready, double stepStart) {
    // A frame later: one step of drawing the fade-in ahead (the shadows, and the screen's
    // picture in bands of rows, as much as a step's budget allows), each in a frame of its own,
    // then the screen is handed over.
    base::DispatchQueue::main().after(
        untilNextCropStep(stepStart),
        [weak = std::move(weak), host = std::move(host), ready = std::move(ready)]() mutable {
            const double began = base::Clock::currentTime();
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            const auto hostView = host.lock();
            if (hostView && hostView->window()) {
                const bool done = kit::Renderer::prepareFade(
                    *self->view()->layer(), *hostView->layer(), kit::Screen::main().scale());
                // Once done, the screen is handed over: in this frame when the step left most of
                // it (the frame that shows it paints the picture kept), else in a frame of its
                // own.
                if (done && base::Clock::currentTime() - began <
                                kit::AnimationEngine::kFrameInterval / 2) {
                    if (ready) {
                        ready();
                    }
                    return;
                }
                prepareFadeStep(std::move(weak),
                                done ? std::weak_ptr<kit::View>() : std::move(host),
                                std::move(ready), began);
                return;
            }
            if (ready) {
                ready();
            }
        });
}

std::shared_ptr<kit::Button> TSNCropViewController::makeRotationButton(int tag) {
    auto button = kit::Button::make();
    button->setTag(tag);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setAdjustsImageWhenHighlighted(false);
    const std::weak_ptr<TSNCropViewController> weak =
        std::static_pointer_cast<TSNCropViewController>(shared_from_this());
    button->addAction(kit::ControlEvents::TouchUpInside,
                      [weak](kit::Control& sender, kit::ControlEvents) {
                          if (const auto self = weak.lock()) {
                              self->rotationPressed(static_cast<kit::Button&>(sender));
                          }
                      });
    view()->addSubview(button);
    return button;
}

void TSNCropViewController::updateRotationButtons() {
    const auto set = [](kit::Button& button, const gfx::Image& image, const char* gray) {
        button.setImage(image);
        button.setImage(kit::imageNamed(gray), kit::ControlState::Highlighted);
    };
    set(*m_rotationButtonZ, m_context->tsn_imageForButtonZ(), "rotate_gray_icon");
    set(*m_rotationButtonX, m_context->tsn_imageForButtonX(), "perspective_left_gray_icon");
    set(*m_rotationButtonY, m_context->tsn_imageForButtonY(), "perspective_right_gray_icon");
}

void TSNCropViewController::rotationPressed(kit::Button& button) {
    const auto self = shared_from_this();
    m_context->currentState = button.tag();
    m_rotationSliderBarView->setAngle(m_context->angleForCurrentState() * 180 / std::numbers::pi);
    updateRotationButtons();
}

// --- Dial ------------------------------------------------------------------------------------

void TSNCropViewController::rotationSliderBarDidBeginRotation(TSNRotationSliderBarView& bar) {
    static_cast<void>(bar);
    m_cropView->beginRotation();
}

void TSNCropViewController::rotationSliderBarDidEndRotation(TSNRotationSliderBarView& bar) {
    static_cast<void>(bar);
    m_cropView->endRotation();
}

void TSNCropViewController::rotationSliderBarDidRotateToAgnle(TSNRotationSliderBarView& bar,
                                                              double radians) {
    static_cast<void>(bar);
    m_context->setAngleForCurrentState(radians);
    if (m_cropView) {
        m_cropView->rotateToAngleFromContext(*m_context);
    }
}

void TSNCropViewController::rotationSliderBarResetPressed(TSNRotationSliderBarView& bar) {
    static_cast<void>(bar);
    m_context->setAngleForCurrentState(0);
    m_rotationSliderBarView->setAngle(0);
    m_cropView->reset(*m_context);
}

// --- Top bar ---------------------------------------------------------------------------------

void TSNCropViewController::cropNavigationBarDidLockAspectRatio(TSNCropNavigationBarView& bar,
                                                                int kind) {
    static_cast<void>(bar);
    m_cropUsage = kind == 1 ? 1 : 2;
    m_cropView->adaptToAspectRatio(kind);
}

void TSNCropViewController::didCrop() {
    if (m_cropUsage == 0) {
        m_cropUsage = 2;
    }
}

void TSNCropViewController::cropNavigationBarDonePressed(TSNCropNavigationBarView& bar) {
    static_cast<void>(bar);
    donePressed();
}

void TSNCropViewController::cropNavigationBarBackPressed(TSNCropNavigationBarView& bar) {
    static_cast<void>(bar);
    backPressed();
}

void TSNCropViewController::donePressed() {
    // One hand-off per screen, however fast the taps come.
    if (m_done || m_doneWhenLanded || !m_cropView) {
        return;
    }
    if (m_landing) {
        // The picture is still on its way (the screen shows its preview): Done goes on once it
        // has landed.
        m_doneWhenLanded = true;
        showProgress();
        return;
    }
    m_done = true;
    const bool horizon = std::abs(m_context->angleZ) > kControllerTiny;
    if (horizon) {
        TSNStats::logHorizonUsage();
    }
    TSNStats::logPerspectiveHorisontal(std::abs(m_context->angleY) > kControllerTiny,
                                       std::abs(m_context->angleX) > kControllerTiny, horizon,
                                       m_cropUsage);
    const TSNCropRenderJob job = m_cropView->cropRenderJob();
    showProgress();
    const std::weak_ptr<TSNCropViewController> weak =
        std::static_pointer_cast<TSNCropViewController>(shared_from_this());
    m_renderExecutor([job, weak] {
        gfx::Image image = job.render();
        base::DispatchQueue::main().async([weak, image = std::move(image)] {
            if (const auto self = weak.lock()) {
                self->finish(image);
            }
        });
    });
}

void TSNCropViewController::showProgress() {
    if (m_hud) {
        return;
    }
    m_hud = kit::ProgressHUD::make();
    m_hud->setGraceTime(kHudGraceTime);
    m_hud->showSpinner();
}

void TSNCropViewController::hideProgress() {
    if (m_hud) {
        m_hud->dismiss();
        m_hud.reset();
    }
}

void TSNCropViewController::finish(const gfx::Image& image) {
    hideProgress();
    if (image.isNull()) {
        base::Log::warning("crop", "the cropped image could not be made");
    }
    if (m_cropCompletion) {
        const auto completion = m_cropCompletion;
        const auto self = shared_from_this();
        completion(image);
    }
}

void TSNCropViewController::backPressed() {
    // The screen is embedded in the screen below it; the container is found up the chain.
    const auto container =
        std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController());
    if (!container) {
        return;
    }
    // A Done waiting for the picture is given up with the screen.
    if (m_doneWhenLanded) {
        m_doneWhenLanded = false;
        hideProgress();
    }
    // The screen below ignored rotations while this one lay on it: once popped, it catches up.
    const std::weak_ptr<kit::ViewController> below = parentViewController();
    container->popChildViewControllerDefaultTransitionWithCompletion([below] {
        if (const auto refreshable = std::dynamic_pointer_cast<TSNRefreshableTable>(below.lock())) {
            refreshable->forceUIReload();
        }
    });
}

void TSNCropViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    TSNLayoutViewController::willTransitionToSize(size, coordinator);
    const std::weak_ptr<TSNCropViewController> weak =
        std::static_pointer_cast<TSNCropViewController>(shared_from_this());
    if (coordinator) {
        coordinator->animateAlongsideTransition(
            [weak](const kit::TransitionContext&) {
                if (const auto self = weak.lock(); self && self->m_cropView) {
                    self->m_cropView->adaptForDeviceRotation();
                }
            },
            nullptr);
    }
}
