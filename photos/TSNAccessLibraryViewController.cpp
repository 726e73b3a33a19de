/*
 * First-run screen that asks for photo-library access. A 30-point band centred vertically holds
 * the prompt above it and the Sure button below. onSure slides both away from the band by
 * slideDistance; when the slide ends it asks the screens host to activate the library, or requests
 * authorization directly. The authorization notification hops to the main queue and runs update,
 * which logs the permission, stops observing and slides the elements back. When that slide ends,
 * update replaces this screen with the image selector and tells the host. m_isBlockSure and
 * m_updated let each step run at most once.
 */
#include "photos/TSNAccessLibraryViewController.h"

#include "analytics/TSNStats.h"
#include "app/TSNNavigationChildController.h"
#include "photos/TSNPhotoScreens.h"
#include "photos/TSNPhotoScreensHost.h"
#include "photos/TSNSelectImageViewController.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/VisualFormat.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNColoredImage.h"

namespace {

// Gives this screen's labels a shared centred style; callers set the line count where the text may
// wrap.
std::shared_ptr<kit::Label> textLabel(const std::string& text, const gfx::Color& color) {
    auto label = kit::Label::make();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText(text);
    label->setTextColor(color);
    label->setFont(tsnphotos::robotoRegular(18));
    label->setTextAlignment(typeset::TextAlignment::Center);
    label->setBackgroundColor(gfx::Color::clear());
    return label;
}

} // namespace

std::shared_ptr<TSNAccessLibraryViewController> TSNAccessLibraryViewController::make() {
    return std::make_shared<TSNAccessLibraryViewController>();
}

std::shared_ptr<TSNAccessLibraryViewController> TSNAccessLibraryViewController::self() {
    return std::static_pointer_cast<TSNAccessLibraryViewController>(shared_from_this());
}

// The number of points the prompt and button move apart on Sure and back in update: 78.5 on a pad,
// 75.5 otherwise.
double TSNAccessLibraryViewController::slideDistance() {
    return tsnphotos::isPad() ? 78.5 : 75.5;
}

void TSNAccessLibraryViewController::viewDidLoad() {
    TSNLayoutViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(gfx::Color::black());

    m_imageView = tsnphotos::addAccessImageView(*root);
    auto overlay = kit::View::make();
    overlay->setTranslatesAutoresizingMaskIntoConstraints(false);
    overlay->setBackgroundColor(tsn_tutorialBgColor());
    root->addSubview(overlay);
    const kit::VisualFormat::Views rootViews{{"overlay", overlay}};
    for (const char* format : {"H:|[overlay]|", "V:|[overlay]|"}) {
        root->addConstraints(kit::VisualFormat::constraints(format, {}, rootViews));
    }

    // A non-interactive spacer, full width, 30 points tall and vertically centred, to which the
    // prompt and the button are pinned.
    auto band = kit::View::make();
    band->setTranslatesAutoresizingMaskIntoConstraints(false);
    band->setUserInteractionEnabled(false);
    overlay->addSubview(band);
    auto prompt = textLabel(
        base::localized("Please, allow access to your photos so you could make them great."),
        tsn_tutorialPromptTextColor());
    prompt->setNumberOfLines(0);
    // Gives the wrapping prompt a line width before layout: the screen width less 20, matching its
    // 10-point margins.
    prompt->setPreferredMaxLayoutWidth(kit::Screen::main().bounds().width() - 20);
    auto logo = kit::ImageView::make(tsnphotos::namedImage("logo.png"));
    logo->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto greeting = textLabel(base::localized("Hello!"), tsn_tutorialTextColor());
    m_sureButton = kit::Button::make();
    m_sureButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_sureButton->setTitle(base::localized("Sure"));
    m_sureButton->setTitleColor(gfx::Color::white());
    m_sureButton->setTitleFont(tsnphotos::robotoRegular(18));
    m_sureButton->setBackgroundImage(tsn_imageWithColor(tsn_tutorialButtonColorWithAlpha(1.0)),
                                     kit::ControlState::Normal);
    m_sureButton->setBackgroundImage(tsn_imageWithColor(tsn_tutorialButtonColorWithAlpha(0.7)),
                                     kit::ControlState::Highlighted);
    m_sureButton->layer()->setCornerRadius(19);
    m_sureButton->setClipsToBounds(true);
    std::weak_ptr<TSNAccessLibraryViewController> weakSelf = self();
    m_sureButton->addAction(kit::ControlEvents::TouchUpInside,
                            [weakSelf](kit::Control&, kit::ControlEvents) {
                                if (const auto strong = weakSelf.lock()) {
                                    strong->onSure();
                                }
                            });
    for (const auto& view : std::vector<std::shared_ptr<kit::View>>{prompt, logo, greeting,
                                                                    m_sureButton}) {
        overlay->addSubview(view);
    }
    const kit::VisualFormat::Views views{{"band", band},         {"prompt", prompt},
                                         {"logo", logo},         {"greeting", greeting},
                                         {"sure", m_sureButton}};
    // The logo is 111 by 98, with the greeting and the prompt stacked 15 points below it. Because
    // the prompt is pinned to the band, the whole column hangs above the band's top.
    for (const char* format :
         {"H:|[band]|", "V:[band(==30)]", "H:|-(10)-[prompt]-(10)-|", "H:|-(10)-[greeting]-(10)-|",
          "H:[logo(==111)]", "V:[logo(==98)]", "V:[logo]-(15)-[greeting]-(15)-[prompt]",
          "H:[sure(==112)]"}) {
        overlay->addConstraints(kit::VisualFormat::constraints(format, {}, views));
    }
    band->centerYAnchor().constraintEqualTo(overlay->centerYAnchor())->setActive(true);
    for (const auto& view : std::vector<std::shared_ptr<kit::View>>{prompt, logo, greeting,
                                                                    m_sureButton}) {
        view->centerXAnchor().constraintEqualTo(overlay->centerXAnchor())->setActive(true);
    }
    // These two constraints are kept because onSure and update change their constants. The prompt
    // starts flush above the band and the 38-point button flush below it.
    m_descrVConstraint = kit::VisualFormat::constraints("V:[prompt]-(0)-[band]", {}, views);
    overlay->addConstraints(m_descrVConstraint);
    m_sureVConstraints = kit::VisualFormat::constraints("V:[band]-(0)-[sure(==38)]", {}, views);
    overlay->addConstraints(m_sureVConstraints);

    // The observation goes into the dispose bag so that update can end it once the answer has been
    // handled.
    m_disposeBag.add(base::NotificationCenter::defaultCenter().observe(
        VXRPhotosDidEndAuthorizationNotification, nullptr,
        [weakSelf](const base::Notification&) {
            if (const auto strong = weakSelf.lock()) {
                strong->updatePhotosNotification();
            }
        }));
}

void TSNAccessLibraryViewController::viewDidLayoutSubviews() {
    TSNLayoutViewController::viewDidLayoutSubviews();
    if (m_imageView) {
        tsnphotos::showAccessImage(*m_imageView);
    }
}

// Returns the current gap, or 0 if the list is empty, so that changes add to the present value
// rather than replace it.
double TSNAccessLibraryViewController::sureGap() const {
    return m_sureVConstraints.empty() ? 0 : m_sureVConstraints.front()->constant();
}

double TSNAccessLibraryViewController::descriptionGap() const {
    return m_descrVConstraint.empty() ? 0 : m_descrVConstraint.front()->constant();
}

void TSNAccessLibraryViewController::onSure() {
    // Repeated taps are ignored once the slide has begun; the flag is never cleared.
    if (m_isBlockSure) {
        return;
    }
    m_isBlockSure = true;
    loadViewIfNeeded();
    const double distance = slideDistance();
    if (!m_sureVConstraints.empty()) {
        // Example on a phone: from a gap of 0, the button moves to 75.5 points below the band and
        // the prompt to 75.5 above it, and the animation lays out to these values.
        m_sureVConstraints.front()->setConstant(sureGap() + distance);
    }
    if (!m_descrVConstraint.empty()) {
        m_descrVConstraint.front()->setConstant(descriptionGap() + distance);
    }
    const auto root = view();
    std::weak_ptr<TSNAccessLibraryViewController> weakSelf = self();
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    kit::ViewAnimation::animate(
        kSlideDuration, 0, options, [root] { root->layoutIfNeeded(); },
        [weakSelf](bool) {
            const auto strong = weakSelf.lock();
            if (!strong) {
                return;
            }
            if (!VXRPhotoLibrary::needAuthorization()) {
                // Decided elsewhere meanwhile: no question will be asked, so no answer comes.
                strong->update();
                return;
            }
            // With a host present, the library screens make the request. Without one,
            // authorization is requested with an empty completion, and update then waits for the
            // notification.
            if (const auto host = TSNPhotoScreensHost::current()) {
                host->activateLibrary();
            } else {
                VXRPhotoLibrary::requestAuthorizationWithCompletion({});
            }
        });
}

void TSNAccessLibraryViewController::updatePhotosNotification() {
    // Posted on the answering thread; the screen stays alive until the work has run.
    const auto keep = self();
    base::DispatchQueue::main().async([keep] { keep->update(); });
}

void TSNAccessLibraryViewController::update() {
    // Runs once, because both the notification and the path from onSure can reach it.
    if (m_updated) {
        return;
    }
    m_updated = true;
    TSNStats::logPhotoLibraryPermissionWithAccess(VXRPhotoLibrary::hasPhotosPermission());
    m_disposeBag.dispose();
    const double distance = slideDistance();
    if (!m_sureVConstraints.empty()) {
        // Subtracts the distance that onSure added, for example 75.5 back to 0 on a phone.
        m_sureVConstraints.front()->setConstant(sureGap() - distance);
    }
    if (!m_descrVConstraint.empty()) {
        m_descrVConstraint.front()->setConstant(descriptionGap() - distance);
    }
    // This reference keeps the screen alive until the slide ends, because the completion needs its
    // navigation controller.
    const auto keep = self();
    const auto root = view();
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    kit::ViewAnimation::animate(
        kSlideDuration, 0, options, [root] { root->layoutIfNeeded(); },
        [keep](bool) {
            // The screen is replaced by the image selector made with 0 only inside a
            // TSNNavigationChildController.
            if (const auto container = std::dynamic_pointer_cast<TSNNavigationChildController>(
                    keep->navigationController())) {
                container->setChildViewControllerDefaultTransition(
                    TSNSelectImageViewController::make(0));
            }
            // Firebase is activated before the notecast manager starts, and the host hears of the
            // hand-over last. The manager starts only when photo access was granted.
            const auto host = TSNPhotoScreensHost::current();
            if (host) {
                host->activateFirebase();
            }
            if (VXRPhotoLibrary::hasPhotosPermission()) {
                TSNNotecastManager::instance().start();
            }
            if (host) {
                host->photoAccessDidHandOver();
            }
        });
}
