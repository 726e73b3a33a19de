/*
 * Presents the in-app banner and passes its taps, its cross and Escape on to a delegate.
 * nq3PresentBanner builds a controller, sets an NQ3BannerShow as its delegate, copies the content
 * into the view and presents it. The show keeps itself alive through m_self. On the first trigger
 * or cancel, it hides the banner, dismisses it and reports the outcome. The controller also gives
 * the keyboard to the banner while it shows and hands it back afterwards.
 */
#include "promotion/messages/NQ3BannerViewController.h"

#include "platform/base/Log.h"
#include "platform/kit/Application.h"
#include "platform/kit/Control.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Touch.h"
#include "platform/kit/Window.h"
#include "promotion/messages/NQ3ShowActivity.h"

namespace {

constexpr const char* kNQ3BannerLog = "promotion.messages";

/// Ends one show: hides the banner, dismisses it and reports the outcome once.
class NQ3BannerShow final : public INQ3BannerViewControllerDelegate,
                            public std::enable_shared_from_this<NQ3BannerShow> {
public:
    NQ3BannerShow(std::shared_ptr<NQ3BannerViewController> controller,
                  NQ3ShowActivity::Finished finished)
        : m_controller(std::move(controller)), m_finished(std::move(finished)) {}

    void bannerViewControllerDidTrigger(NQ3BannerViewController&) override {
        end(NQ3ShowOutcome::Triggered);
    }
    void bannerViewControllerDidCancel(NQ3BannerViewController&) override {
        end(NQ3ShowOutcome::Closed);
    }

    /// Keeps the show alive while the banner is up.
    std::shared_ptr<NQ3BannerShow> m_self;

private:
    void end(NQ3ShowOutcome outcome) {
        // Only the first trigger or cancel ends the show; later taps during the hide animation
        // return here.
        if (!m_finished) {
            return;
        }
        auto finished = std::exchange(m_finished, nullptr);
        auto controller = m_controller;
        // The self reference moves into the completion, so the show lives until the outcome is
        // reported and is released after that.
        auto self = std::exchange(m_self, nullptr);
        controller->hideAnimatedWithCompletion([controller, finished, outcome, self] {
            // The banner is dismissed without animation, after its own disappear animation has
            // run, and then the outcome is reported.
            controller->dismissViewController(false);
            finished(outcome);
        });
    }

    std::shared_ptr<NQ3BannerViewController> m_controller;
    NQ3ShowActivity::Finished m_finished;
};

} // namespace

std::shared_ptr<NQ3BannerViewController> NQ3BannerViewController::make() {
    auto controller = std::make_shared<NQ3BannerViewController>();
    controller->setModalPresentationStyle(kit::ModalPresentationStyle::OverFullScreen);
    return controller;
}

NQ3BannerView& NQ3BannerViewController::bannerView() {
    // Relies on loadView having set an NQ3BannerView as the view.
    return static_cast<NQ3BannerView&>(*view());
}

void NQ3BannerViewController::loadView() {
    setView(NQ3BannerView::make());
}

void NQ3BannerViewController::viewDidLoad() {
    auto& banner = bannerView();
    // The closures below are stored in the view and its controls, so they hold the controller
    // weakly and do nothing once it is gone.
    std::weak_ptr<NQ3BannerViewController> weakSelf =
        std::static_pointer_cast<NQ3BannerViewController>(sharedController());
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    // The cross keeps its own taps: a touch on a control is not the banner's.
    m_tapDelegate = std::make_shared<kit::GestureRecognizerDelegateFunctions>();
    m_tapDelegate->shouldReceiveTouch = [](kit::GestureRecognizer&, const kit::Touch& touch) {
        // Touches on any control, such as the cross, are refused, so a tap on the cross is never
        // also counted as a trigger.
        return dynamic_cast<kit::Control*>(touch.view().get()) == nullptr;
    };
    tap->setDelegate(m_tapDelegate);
    tap->addTarget([weakSelf](kit::GestureRecognizer&) {
        if (const auto self = weakSelf.lock()) {
            self->bannerTap();
        }
    });
    banner.contentView()->addGestureRecognizer(tap);
    banner.crossButton()->addAction(kit::ControlEvents::TouchUpInside,
                                    [weakSelf](kit::Control&, kit::ControlEvents) {
                                        if (const auto self = weakSelf.lock()) {
                                            self->closeTap();
                                        }
                                    });
    // Escape does the same as a tap on the cross.
    banner.setEscapeAction([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->closeTap();
        }
    });
}

void NQ3BannerViewController::viewWillAppear(bool animated) {
    VXRModestViewController::viewWillAppear(animated);
    bannerView().playAppearAnimation();
}

void NQ3BannerViewController::viewDidAppear(bool animated) {
    VXRModestViewController::viewDidAppear(animated);
    if (const auto window = view()->window()) {
        // The current responder is remembered weakly before the banner takes the keys, so that
        // viewDidDisappear can hand them back.
        m_previousFirstResponder = window->firstResponder();
        view()->becomeFirstResponder();
    }
}

void NQ3BannerViewController::viewWillDisappear(bool animated) {
    VXRModestViewController::viewWillDisappear(animated);
    // Records whether the banner still has the keys; only in that case is the earlier responder
    // given them back.
    m_hadKeys = view()->isFirstResponder();
    if (m_hadKeys) {
        view()->resignFirstResponder();
    }
}

void NQ3BannerViewController::viewDidDisappear(bool animated) {
    VXRModestViewController::viewDidDisappear(animated);
    // Both fields are cleared, so a later appearance starts fresh. A responder that has gone away
    // meanwhile is skipped.
    const auto previous = std::exchange(m_previousFirstResponder, {}).lock();
    if (std::exchange(m_hadKeys, false) && previous) {
        previous->becomeFirstResponder();
    }
}

void NQ3BannerViewController::viewWillLayoutSubviews() {
    VXRModestViewController::viewWillLayoutSubviews();
    if (const auto window = view()->window()) {
        // Keeps the banner covering the whole window, for example after the window resizes.
        view()->setFrame(window->bounds());
    }
}

void NQ3BannerViewController::setMasterOrientation(std::int64_t orientation) {
    // The base takes an int; the orientations used here are 1 to 4.
    VXRModestViewController::setMasterOrientation(static_cast<int>(orientation));
    bannerView().setMasterOrientation(orientation);
}

void NQ3BannerViewController::hideAnimatedWithCompletion(std::function<void()> completion) {
    bannerView().playDisappearAnimationWithCompletion(std::move(completion));
}

void NQ3BannerViewController::bannerTap() {
    // Nothing happens once the delegate is gone.
    if (const auto delegate = m_delegate.lock()) {
        delegate->bannerViewControllerDidTrigger(*this);
    }
}

void NQ3BannerViewController::closeTap() {
    if (const auto delegate = m_delegate.lock()) {
        delegate->bannerViewControllerDidCancel(*this);
    }
}

bool nq3PresentBanner(const NQ3ShowContent& content, NQ3ShowActivity::Finished finished) {
    auto& application = kit::Application::shared();
    const auto top = application.topViewController();
    const auto window = application.keyWindow();
    // Without a screen to show it over, the message is not shown, false is returned and `finished`
    // is not called.
    if (!top || !window) {
        base::Log::warning(kNQ3BannerLog, "no screen to show a message over; it is not shown");
        return false;
    }
    auto controller = NQ3BannerViewController::make();
    auto show = std::make_shared<NQ3BannerShow>(controller, std::move(finished));
    // The controller holds its delegate weakly, so this reference is what keeps the show alive
    // until it ends.
    show->m_self = show;
    controller->setDelegate(show);
    const gfx::Size area = window->bounds().size;
    // Landscape (3) when the window is wider than it is tall, portrait (1) otherwise; for example,
    // an 800 by 600 window gives 3.
    controller->setMasterOrientation(area.width > area.height ? 3 : 1);
    controller->setImage(content.image);
    controller->setIsImageLandscape(content.isImageLandscape);
    controller->setHideCloseButton(content.hideCloseButton);
    controller->setDisplaySize(gfx::Size(content.displayWidth, content.displayHeight));
    // Presented without animation; viewWillAppear then plays the banner's own appear animation.
    top->presentViewController(controller, false);
    return true;
}
