#include "adjustments/TSNCropViewController.h"

#include "adjustments/TSNCropRotationContext.h"
#include "analytics/TSNStats.h"
#include "app/TSNNavigationChildController.h"
#include "app/TSNRefreshableTable.h"
#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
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

/// `image` within the crop screen's cap of 2048 pixels a side, never enlarged, for a screen of
/// `scale`.
gfx::Image cappedImage(const gfx::Image& image, double scale) {
    const double side = TSNCropViewController::kMaxImagePixels / scale;
    if (image.isNull() || (image.pixelWidth() <= TSNCropViewController::kMaxImagePixels &&
                           image.pixelHeight() <= TSNCropViewController::kMaxImagePixels)) {
        // Within the cap in pixels: kept as it is. The cap is in pixels, not points: a picture
        // of 1024 to 2048 pixels at scale 1 used to be redrawn, enlarged, at the screen's scale.
        const bool tooLargeInPoints =
            !image.isNull() && (image.size().width > side || image.size().height > side);
        return tooLargeInPoints ? image.withScale(scale) : image;
    }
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

} // namespace

std::shared_ptr<TSNCropViewController>
TSNCropViewController::controllerWithImageToCrop(const gfx::Image& image) {
    return std::make_shared<TSNCropViewController>(image);
}

TSNCropViewController::TSNCropViewController(gfx::Image image)
    : TSNCropViewController(TSNCropPicture{std::move(image), {}}) {}

TSNCropViewController::TSNCropViewController(TSNCropPicture picture)
    : m_context(TSNCropRotationContext::make()) {
    if (picture.screenCopy.isNull() || picture.image.isNull()) {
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

std::function<TSNCropPicture(const gfx::Image&)> TSNCropViewController::picturePreparer() {
    const double scale = kit::Screen::main().scale();
    const double limit = TSNCropView::screenCopyLimit();
    // The crop view as the screen lays it out on the main screen: between the bars, as wide as
    // the screen.
    const TSNCropBars bars = cropBars();
    const gfx::Size screen = kit::Screen::main().bounds().size;
    const gfx::Size cropViewSize(screen.width, screen.height - bars.top - bars.bottom);
    const gfx::Color background = tsn_defaultBackgroundColor();
    return [scale, limit, cropViewSize, background](const gfx::Image& image) {
        TSNCropPicture picture;
        picture.image = cappedImage(image, scale);
        if (!picture.image.isNull()) {
            picture.screenCopy = TSNCropView::screenCopyOf(picture.image, limit);
            picture.surround = TSNCropView::surroundOf(picture.screenCopy, picture.image.size(),
                                                       cropViewSize, background);
        }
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

    m_cropView = TSNCropView::make(m_imageToCrop, m_screenCopy, std::move(m_surround));
    m_screenCopy = {}; // the view holds it
    m_surround = {};
    m_cropView->setDelegate(std::static_pointer_cast<TSNCropViewDelegate>(self));
    m_cropView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->insertSubview(m_cropView, 0); // below the navigation bar and everything else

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
        m_cropView->topAnchor().constraintEqualTo(root->topAnchor(), barHeight),
        m_cropView->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -dialHeight),
        m_cropView->widthAnchor().constraintEqualTo(root->widthAnchor()),
        m_cropView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
    });
    root->layoutIfNeeded();
    m_cropView->layoutImage();
    updateRotationButtons();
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
    if (m_done || !m_cropView) {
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
    m_hud = kit::ProgressHUD::make();
    m_hud->setGraceTime(kHudGraceTime);
    m_hud->showSpinner();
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

void TSNCropViewController::finish(const gfx::Image& image) {
    if (m_hud) {
        m_hud->dismiss();
        m_hud.reset();
    }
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
