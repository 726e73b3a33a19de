/*
 * Builds and shows the share chain's activity sheet. QDLSystemShare turns pictures and a text into
 * sheet items, adds the photo-sharing and Open In activities minus any excluded types, and
 * attaches an ItemsProvider for the mail subject. QDLSharingHandler presents the result from a
 * controller it holds weakly. It wraps the caller's completion so that a chosen activity that did
 * not complete shows the sheet again. The handler also listens for the removal notification posted
 * by the chain's activities and dismisses its sheet then; it must be created through make so that
 * this listening is set up once a shared pointer owns it.
 */
#include "share/QDLSharingHandler.h"

#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/ViewController.h"
#include "share/QDLShareActivities.h"

#include <algorithm>

// --- ItemsProvider ----------------------------------------------------------------------------

std::string ItemsProvider::itemForActivityType(const std::string&) {
    // Any request for the item marks the provider active, whatever the activity type; the item
    // returned is always empty.
    m_active = true;
    return {};
}

std::string ItemsProvider::subjectForActivityType(const std::string& activityType) const {
    // Only mail gets a subject; every other activity type gets an empty string.
    if (activityType != UIActivityTypeMail) {
        return {};
    }
    // Without a subject of its own, the provider falls back to the application's display name.
    return m_mailSubject ? *m_mailSubject : base::Bundle::main().info().displayName();
}

// --- QDLSubClassActivityViewController --------------------------------------------------------

std::shared_ptr<QDLSubClassActivityViewController>
QDLSubClassActivityViewController::make(std::vector<VXRActivityItem> items,
                                        std::vector<std::shared_ptr<VXRActivity>> activities) {
    auto sheet = std::make_shared<QDLSubClassActivityViewController>(std::move(items),
                                                                     std::move(activities));
    // Every sheet built through make is presented over the full screen.
    sheet->setModalPresentationStyle(kit::ModalPresentationStyle::OverFullScreen);
    return sheet;
}

QDLSubClassActivityViewController::QDLSubClassActivityViewController(
    std::vector<VXRActivityItem> items, std::vector<std::shared_ptr<VXRActivity>> activities)
    : VXRActivityViewController(std::move(items), std::move(activities)) {
    // Default exclusions; QDLSharingHandler can replace the whole list later through its
    // excludedActivityTypes.
    setExcludedActivityTypes({UIActivityTypeSaveToCameraRoll, UIActivityTypeAssignToContact});
}

void QDLSubClassActivityViewController::setUniversalCompletion(UniversalCompletion completion) {
    // An empty completion is ignored, so a handler already set stays in place.
    if (completion) {
        setCompletionWithItemsHandler(std::move(completion));
    }
}

// Collects only the picture items from the sheet's context, in their order; texts are skipped.
std::vector<gfx::Image> QDLSubClassActivityViewController::imageShareArray() const {
    std::vector<gfx::Image> images;
    for (const auto& item : context().items) {
        if (const auto* image = std::get_if<gfx::Image>(&item)) {
            images.push_back(*image);
        }
    }
    return images;
}

// --- QDLSystemShare ---------------------------------------------------------------------------

std::shared_ptr<QDLSubClassActivityViewController>
QDLSystemShare::prepareSystemShareWithText(const std::optional<std::string>& text,
                                           const std::optional<std::string>& subject,
                                           const std::vector<gfx::Image>& images) {
    // Pictures come first, then exactly one text item; a missing text becomes an empty string, so
    // the list always ends with a text.
    std::vector<VXRActivityItem> items(images.begin(), images.end());
    items.emplace_back(text.value_or(std::string{}));
    // A given subject wins over this object's mailSubject; with neither, the provider falls back
    // to the display name.
    auto provider = std::make_shared<ItemsProvider>(subject ? subject : mailSubject);

    // Only these two chain activities are offered here; Messenger is not in the list.
    std::vector<std::shared_ptr<VXRActivity>> activities{
        std::make_shared<QDLActivityInstagram>(), std::make_shared<QDLActivityOpenIn>()};
    // Activities are removed by activityType: for example, an exclusion list holding
    // "UIActivityTypePostToOpenIn" leaves only the photo-sharing activity.
    std::erase_if(activities, [this](const std::shared_ptr<VXRActivity>& activity) {
        return std::find(excludedExpandedActivityTypes.begin(), excludedExpandedActivityTypes.end(),
                         activity->activityType()) != excludedExpandedActivityTypes.end();
    });
    auto sheet = QDLSubClassActivityViewController::make(std::move(items), std::move(activities));
    sheet->setAssignedProvider(provider);
    // The subject is fixed now by asking the provider as if for mail; the provider itself is also
    // attached to the sheet.
    sheet->setSubject(provider->subjectForActivityType(UIActivityTypeMail));
    return sheet;
}

// --- QDLSharingHandler ------------------------------------------------------------------------

std::shared_ptr<QDLSharingHandler> QDLSharingHandler::make() {
    auto handler = std::make_shared<QDLSharingHandler>();
    // registerForRemoval uses weak_from_this, which works only once a shared_ptr holds the
    // handler; hence make_shared first and registration second.
    handler->registerForRemoval();
    return handler;
}

void QDLSharingHandler::registerForRemoval() {
    std::weak_ptr<QDLSharingHandler> weakSelf = weak_from_this();
    // The observer holds the handler weakly, so the notification center never keeps it alive, and
    // a removal posted after the handler is gone does nothing.
    m_observer = base::NotificationCenter::defaultCenter().addObserver(
        kActivityNotificationRemoveUIActivityViewController, nullptr,
        [weakSelf](const base::Notification&) {
            if (const auto self = weakSelf.lock()) {
                self->removeSharing();
            }
        });
}

QDLSharingHandler::~QDLSharingHandler() {
    // An observer id of zero is not removed.
    if (m_observer != 0) {
        base::NotificationCenter::defaultCenter().removeObserver(m_observer);
    }
}

void QDLSharingHandler::showSharingForImages(const std::vector<gfx::Image>& images,
                                             const std::optional<std::string>& text,
                                             const std::shared_ptr<kit::ViewController>& controller,
                                             Completion completion) {
    // Kept weakly, for removeSharing and for showing the sheet again.
    m_controller = controller;
    QDLSystemShare share;
    // Each call uses a fresh QDLSystemShare that copies the current exclusions and subject, so
    // later changes to these fields affect only the next sheet.
    share.excludedExpandedActivityTypes = excludedExpandedActivityTypes;
    share.mailSubject = mailSubject;
    auto sheet = share.prepareSystemShareWithText(text, mailSubject, images);
    // When set, this list replaces the sheet's default exclusions, including Save to Pictures and
    // assign-to-contact.
    if (excludedActivityTypes) {
        sheet->setExcludedActivityTypes(*excludedActivityTypes);
    }
    std::weak_ptr<QDLSharingHandler> weakSelf = weak_from_this();
    // Copies of images, text and completion are captured, so a retry can rebuild the same sheet
    // after this call has returned.
    sheet->setUniversalCompletion(
        [weakSelf, images, text, completion](const std::optional<std::string>& type,
                                             bool completed,
                                             const std::optional<VXRShareError>& error) {
            const auto self = weakSelf.lock();
            // A retry needs a live handler, a chosen activity (type set) and completed false; a
            // completion without a type goes straight to the caller.
            if (self && type && !completed) {
                // The chosen activity did not complete: the same sheet again.
                if (const auto again = self->m_controller.lock()) {
                    // Each retry builds and presents a new sheet and replaces m_sheet; the
                    // caller's completion is not called for the attempt that did not complete.
                    self->showSharingForImages(images, text, again, completion);
                    return;
                }
            }
            // Also reached when the presenting controller is gone, so the caller still hears of an
            // attempt that did not complete.
            if (completion) {
                completion(type, completed, error);
            }
        });
    // Stored weakly, so the handler itself does not keep the sheet alive.
    m_sheet = sheet;
    // With a null controller the sheet is built but nothing is presented.
    if (controller) {
        controller->presentViewController(sheet, true);
    }
}

void QDLSharingHandler::removeSharing() {
    const auto controller = m_controller.lock();
    const auto sheet = m_sheet.lock();
    // Dismissed, without animation, only while this very sheet is what the controller presents; a
    // chooser or any other screen shown there is left alone.
    if (controller && sheet && controller->presentedViewController() == sheet) {
        controller->dismissViewController(false);
    }
}
