/*
 * Builds the share panel: four destination buttons in a bottom row, a hashtag box above the row, a
 * close button at the top left and a circle-reveal view behind the row. setContentHidden fades
 * these with the circle and decides when touches are accepted again, and pointInside refuses
 * touches until then. A destination tap may first copy the hashtag and wait kGateWait. It then
 * gets the picture through withSharingContent, which blocks taps until the picture arrives. The
 * built content goes to the share API with a completion that logs the share and shows a notice.
 */
#include "share/TSNShareView.h"

#include "analytics/TSNStats.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/kit/Application.h"
#include "platform/kit/Button.h"
#include "platform/kit/Device.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/ProgressHUD.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/ViewController.h"
#include "promotion/messages/TSNRateReviewEvents.h"
#include "share/TSNSharingHashtagView.h"
#include "share/VXRShareAPI.h"
#include "tools/column/TSNFloatingActionView.h"
#include "ui/UIColor+HexString.h"
#include "ui/UIDevice+TSNScreenValue.h"
#include "ui/UIImage+TSNColoredImage.h"
#include "ui/UIView+TSNAligning.h"

namespace {

// Only the first "%@" is replaced.
std::string filledShareText(std::string text, const std::string& value) {
    if (const auto at = text.find("%@"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

std::string hashtagNotice() {
    return filledShareText(base::localized("Hashtag %@ is copied to Clipboard"), kTSNHashtag);
}

void showNotice(const std::string& text) {
    auto hud = kit::ProgressHUD::shared();
    hud->setMinimumDisplayTime(1.5);
    hud->setSuccessDisplayTime(1.5);
    hud->showSuccess(text);
}

} // namespace

std::shared_ptr<TSNShareView> TSNShareView::make() {
    auto view = std::make_shared<TSNShareView>();
    view->build();
    return view;
}

TSNShareView::TSNShareView() = default;

void TSNShareView::build() {
    setUserInteractionEnabled(true);
    m_lastState = None;
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    auto action = [weakSelf](void (TSNShareView::*method)()) {
        return [weakSelf, method](kit::Control&, kit::ControlEvents) {
            // A member-function pointer with a weak capture, so the buttons the panel owns do not
            // keep it alive.
            if (const auto self = weakSelf.lock()) {
                ((*self).*method)();
            }
        };
    };
    auto shareButton = [&](const char* icon, const char* hex, void (TSNShareView::*method)()) {
        auto button = kit::Button::make();
        const auto image = kit::NamedImageCatalog::current()->image(icon);
        button->setImage(image, kit::ControlState::Normal);
        button->setImage(image, kit::ControlState::Highlighted);
        // An unparsable hex string falls back to black.
        const auto color = colorWithHexString(hex).value_or(gfx::Color::black());
        button->setBackgroundImage(tsn_imageWithColor(color), kit::ControlState::Normal);
        button->setBackgroundImage(tsn_imageWithColor(color.withAlpha(0.7)),
                                   kit::ControlState::Highlighted);
        button->addAction(kit::ControlEvents::TouchUpInside, action(method));
        return button;
    };

    m_buttonsContainer = kit::View::make();
    addSubview(m_buttonsContainer);
    m_destinationButtons = {
        shareButton("fb_messenger_icon", "FFFFFF", &TSNShareView::messengerPressed),
        shareButton("instagram_icon", "CA456F", &TSNShareView::instagramPressed),
        shareButton("fb_icon", "3B5998", &TSNShareView::facebookPressed),
        shareButton("other_icon", "6B90AB", &TSNShareView::morePressed)};
    // Indices 1 and 3 follow the list above. Their frames, converted to panel coordinates, go to
    // the share calls as rectangles.
    m_instaButton = m_destinationButtons[1];
    m_otherButton = m_destinationButtons[3];

    m_closeButton = kit::Button::make();
    m_closeButton->setImage(kit::NamedImageCatalog::current()->image("black_cross_icon.png"));
    m_closeButton->addAction(kit::ControlEvents::TouchUpInside,
                             action(&TSNShareView::closePressed));
    addSubview(m_closeButton);

    m_hashtagView = TSNSharingHashtagView::make();
    addSubview(m_hashtagView);

    m_floatingActionView = TSNFloatingActionView::make();
    // Half of the same five-way size as the tool's Send, so the circle starts at Send's size.
    m_floatingActionView->setFloatingRadius(tsn_valueForPhone4(65, 65, 65, 65, 77) / 2);
    // Below the row, so the circle never covers the buttons.
    insertSubviewBelow(m_floatingActionView, m_buttonsContainer);

    // Content starts invisible until setContentHidden(false, …) reveals it.
    m_buttonsContainer->setAlpha(0);
    m_closeButton->setAlpha(0);
    m_hashtagView->setAlpha(0);

    VXRShareAPI::sharedAPI().registerCustomSharers({VXRInstagramSharingProvider::make()});
}

void TSNShareView::layoutSubviews() {
    kit::View::layoutSubviews();
    const auto b = bounds();
    const gfx::Rect row(0, b.size.height - kButtonsHeight, b.size.width, kButtonsHeight);
    m_buttonsContainer->setFrame(row);
    // While the first button is not yet in the container, tsn_fillHorizontallyWithViews places the
    // buttons. Later passes split the row evenly: a 320-wide panel gives four buttons 80 wide
    // each.
    if (m_destinationButtons.front()->superview() != m_buttonsContainer) {
        std::vector<std::shared_ptr<kit::View>> views(m_destinationButtons.begin(),
                                                      m_destinationButtons.end());
        tsn_fillHorizontallyWithViews(*m_buttonsContainer, views);
    } else {
        const double width = b.size.width / static_cast<double>(m_destinationButtons.size());
        for (std::size_t i = 0; i < m_destinationButtons.size(); ++i) {
            m_destinationButtons[i]->setFrame(
                gfx::Rect(width * static_cast<double>(i), 0, width, kButtonsHeight));
        }
    }
    m_hashtagView->setFrame(
        gfx::Rect(0, row.origin.y - kHashtagHeight, b.size.width, kHashtagHeight));
    // The inset depends on the device model string.
    const double inset = kit::Device::current().model() == "iPhone" ? 15 : 20;
    const auto closeSize = m_closeButton->intrinsicContentSize();
    m_closeButton->setFrame(
        gfx::Rect(inset, inset, std::max(closeSize.width, 30.0), std::max(closeSize.height, 30.0)));
    m_floatingActionView->setFrame(row);
}

void TSNShareView::presentInView(const std::shared_ptr<kit::View>& view) {
    view->addSubview(std::static_pointer_cast<kit::View>(shared_from_this()));
    // Each presentation starts with the hashtag box ticked.
    m_hashtagView->setNeedsToCopyHashtag(true);
    setFrame(view->bounds());
    setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    view->layoutIfNeeded();
    layoutIfNeeded();
}

void TSNShareView::setContentHidden(bool hidden, bool animated) {
    m_isContentHidden = hidden;
    // Every call stops touches at once. The generation number lets a pending timer from an earlier
    // reveal see that it is out of date.
    m_takesTouches = false;
    const unsigned generation = ++m_revealGeneration;
    const double alpha = hidden ? 0 : 1;
    if (!animated) {
        m_hashtagView->setAlpha(alpha);
        m_closeButton->setAlpha(alpha);
        m_buttonsContainer->setAlpha(alpha);
        // Without animation, touches follow the new state straight away.
        m_takesTouches = !hidden;
        return;
    }
    // The circle grows from where Send stands in the row and stays; closing shrinks it back
    // into that point and removes it.
    m_floatingActionView->setFloatingAnchor(
        gfx::Point(frame().size.width / 2, tsn_valueForPhone4(65, 65, 65, 65, 77) / 2));
    m_floatingActionView->setActionType(hidden ? 1 : 0);
    m_floatingActionView->setRemoveOnCompletion(hidden);
    // The shrink waits 0.1 s; the grow starts at once.
    m_floatingActionView->animateFloatingActionWithDelay(hidden ? 0.1 : 0);

    kit::AnimationOptions options;
    options.curve = hidden ? kit::AnimationCurve::EaseOut : kit::AnimationCurve::EaseIn;
    // No touches reach the buttons while they fade in, so the second click of a double click on
    // Send never presses the destination that appears under it.
    const double delay = hidden ? 0 : 0.1;
    auto self = std::static_pointer_cast<TSNShareView>(shared_from_this());
    // The hashtag box takes 0.4 s to appear but only 0.2 s to go.
    kit::ViewAnimation::animate(hidden ? 0.2 : 0.4, delay, options,
                                [self, alpha] { self->m_hashtagView->setAlpha(alpha); });
    std::weak_ptr<TSNShareView> weakSelf = self;
    kit::ViewAnimation::animate(
        0.2, delay, options,
        [self, alpha] {
            self->m_closeButton->setAlpha(alpha);
            self->m_buttonsContainer->setAlpha(alpha);
        },
        [weakSelf, hidden, generation](bool) {
            if (hidden) {
                // Hiding leaves m_takesTouches false.
                return;
            }
            // Measured from the moment the row is fully there, on the main loop's clock: a touch
            // queued while the loop was busy comes in the first pass after it, before the wait
            // is over.
            base::DispatchQueue::main().after(kTouchSettle, [weakSelf, generation] {
                // Touches come on only if no later setContentHidden has run and the content is
                // still meant to show. A close during the wait bumps the generation, so this timer
                // does nothing.
                if (const auto me = weakSelf.lock();
                    me && me->m_revealGeneration == generation && !me->m_isContentHidden) {
                    me->m_takesTouches = true;
                }
            });
        });
}

bool TSNShareView::pointInside(gfx::Point point, const kit::Event* event) const {
    // Until the content has settled the panel takes no touches; the share tool below keeps them.
    return m_takesTouches && kit::View::pointInside(point, event);
}

void TSNShareView::presentActivityView() {
    // With no destination used yet (None), nothing reopens.
    if (m_lastState == Other) {
        moreAction();
    } else if (m_lastState == Instagram) {
        instagramAction();
    }
}

void TSNShareView::closePressed() {
    if (const auto delegate = m_delegate.lock()) {
        delegate->shareViewDidClose(*this);
    }
}

std::shared_ptr<kit::ViewController> TSNShareView::presentingController() {
    const auto dataSource = m_dataSource.lock();
    return dataSource ? dataSource->viewControllerToShareForShareView(*this) : nullptr;
}

void TSNShareView::withSharingContent(std::function<void(std::shared_ptr<VXRSharingContent>)> use) {
    const auto dataSource = m_dataSource.lock();
    // Without a data source, or while a picture is already on its way, use is never called, so a
    // second tap is dropped.
    if (!dataSource || m_waitingForPicture) {
        return;
    }
    // The picture may still be rendering: the panel takes no touches until it is there.
    m_waitingForPicture = true;
    setUserInteractionEnabled(false);
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    // Read at tap time, so unticking the box while the picture renders does not change this share.
    const bool tickedHashtag = m_hashtagView->needsToCopyHashtag();
    dataSource->shareViewRequestImageToShare(
        *this, [weakSelf, tickedHashtag, use = std::move(use)](gfx::Image image) {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            // Waiting ends before use runs, so a tap made during use can start another request.
            self->m_waitingForPicture = false;
            self->setUserInteractionEnabled(true);
            auto content = std::make_shared<VXRSharingContent>();
            content->setImage(std::move(image));
            content->setUserCaption(base::localized("Made with #tessivane"));
            if (tickedHashtag) {
                content->setHashtag(std::string(kTSNHashtag));
            }
            use(content);
        });
}

gfx::Rect TSNShareView::convertedFrame(const std::shared_ptr<kit::Button>& button) const {
    // Buttons live in the container, so their frames are converted into the panel's coordinates.
    return m_buttonsContainer->convertRectTo(button->frame(), this);
}

void TSNShareView::messengerPressed() {
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    showHastagAlertIfNeededWithCompletion([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->withSharingContent([](std::shared_ptr<VXRSharingContent> content) {
                VXRShareAPI::sharedAPI().shareContentToFBMessenger(content);
            });
        }
    });
}

void TSNShareView::instagramPressed() {
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    showHastagAlertIfNeededWithCompletion([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->instagramAction();
        }
    });
}

void TSNShareView::instagramAction() {
    m_lastState = Instagram;
    const auto rect = convertedFrame(m_instaButton);
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    withSharingContent([weakSelf, rect](std::shared_ptr<VXRSharingContent> content) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        VXRShareAPI::sharedAPI().shareContent(content, VXRSharingActivityTypeInstagram,
                                              self->presentingController(), rect, nullptr,
                                              self->sharingCompletion());
    });
}

void TSNShareView::facebookPressed() {
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    // No hashtag step: the picture is requested at once.
    withSharingContent([weakSelf](std::shared_ptr<VXRSharingContent> content) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        VXRShareAPI::sharedAPI().shareContentToFacebook(content, self->presentingController(),
                                                        self->sharingCompletion());
    });
}

void TSNShareView::morePressed() {
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    showHastagAlertIfNeededWithCompletion([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->moreAction();
        }
    });
}

void TSNShareView::moreAction() {
    m_lastState = Other;
    const auto rect = convertedFrame(m_otherButton);
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    withSharingContent([weakSelf, rect](std::shared_ptr<VXRSharingContent> content) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // The activity's own type is passed on (not its short name).
        VXRActivitySharingProvider::shareContent(content, self->presentingController(), rect,
                                                 nullptr, self->sharingCompletion());
    });
}

void TSNShareView::showHastagAlertIfNeededWithCompletion(std::function<void()> completion) {
    // With the box unticked, the completion runs synchronously and interaction is left as it was.
    if (!m_hashtagView->needsToCopyHashtag()) {
        if (completion) {
            completion();
        }
        return;
    }
    TSNStats::logHashtagCopied();
    // Interaction stays off for kGateWait so another tap cannot start a second share. The
    // completion runs before the check below because it may start a picture request, which must
    // keep interaction off until the picture arrives.
    setUserInteractionEnabled(false);
    copyHashtagAndShowAlert();
    std::weak_ptr<TSNShareView> weakSelf =
        std::static_pointer_cast<TSNShareView>(shared_from_this());
    base::DispatchQueue::main().after(kGateWait, [weakSelf, completion = std::move(completion)] {
        if (completion) {
            completion();
        }
        if (const auto self = weakSelf.lock(); self && !self->m_waitingForPicture) {
            self->setUserInteractionEnabled(true);
        }
    });
}

void TSNShareView::copyHashtagAndShowAlert() {
    kit::Application::shared().setClipboardText(kTSNHashtag);
    showNotice(hashtagNotice());
}

VXRShareCompletion TSNShareView::sharingCompletion() {
    return [](bool success, const std::string& destination, const std::optional<VXRShareError>&) {
        TSNStats::logShareEventWithDestination(destination);
        // A destination that told the user itself what it did ("Picture copied", "Already
        // saved to Pictures") keeps its notice on screen.
        const auto hud = kit::ProgressHUD::shared();
        // The hashtag notice does not count as the destination's own, so it is replaced by
        // "Success".
        const bool ownNotice = hud->isVisible() && hud->text() != hashtagNotice();
        if (success && !ownNotice) {
            showNotice(base::localized("Success"));
        }
        // Runs after every result, successful or not.
        tsn_showRateReviewEvent(2);
    };
}
