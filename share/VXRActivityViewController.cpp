/*
 * Builds the share sheet on top of VXRActionSheetController and turns each offered activity into
 * one choice of that sheet. offeredActivities takes the application's activities, then the
 * desktop's, and drops null entries, excluded types and activities that cannot work with the
 * context. Choosing an entry runs that activity with the shared context and the presenter recorded
 * in viewWillAppear. The activity's finish callback, or the sheet's cancel handler, ends in
 * complete, which hands the result to the completion handler and clears it.
 */
#include "share/VXRActivityViewController.h"

#include "share/VXRDesktopActivities.h"

#include <algorithm>

std::shared_ptr<VXRActivityViewController>
VXRActivityViewController::make(std::vector<VXRActivityItem> items,
                                std::vector<std::shared_ptr<VXRActivity>> applicationActivities) {
    auto sheet = std::make_shared<VXRActivityViewController>(std::move(items),
                                                             std::move(applicationActivities));
    sheet->setModalPresentationStyle(kit::ModalPresentationStyle::OverFullScreen);
    return sheet;
}

VXRActivityViewController::VXRActivityViewController(
    std::vector<VXRActivityItem> items,
    std::vector<std::shared_ptr<VXRActivity>> applicationActivities)
    : VXRActionSheetController("Share", {}, nullptr),
      m_applicationActivities(std::move(applicationActivities)) {
    // The items live in m_context, so every activity and every canPerform check sees the same
    // items and subject.
    m_context.items = std::move(items);
}

std::vector<std::shared_ptr<VXRActivity>> VXRActivityViewController::desktopActivities() {
    // Each call makes new instances, so every offeredActivities call works with fresh desktop
    // activities.
    return {std::make_shared<VXRSaveToPicturesActivity>(), std::make_shared<VXRCopyActivity>(),
            std::make_shared<VXRMailActivity>(), std::make_shared<VXROpenWithActivity>()};
}

std::vector<std::shared_ptr<VXRActivity>> VXRActivityViewController::offeredActivities() {
    // Starting from a copy of the application's list puts the application's activities first and
    // the desktop's after them.
    std::vector<std::shared_ptr<VXRActivity>> all = m_applicationActivities;
    for (auto& activity : desktopActivities()) {
        all.push_back(std::move(activity));
    }
    std::vector<std::shared_ptr<VXRActivity>> offered;
    for (const auto& activity : all) {
        if (!activity) {
            continue;
        }
        const auto type = activity->activityType();
        // An exclusion is an exact string match against activityType; an excluded activity is
        // never asked canPerform.
        if (std::find(m_excluded.begin(), m_excluded.end(), type) != m_excluded.end()) {
            continue;
        }
        if (activity->canPerformWithActivityItems(m_context)) {
            offered.push_back(activity);
        }
    }
    return offered;
}

void VXRActivityViewController::loadView() {
    // The choices are fixed when the view loads, so exclusions set after loadView do not change
    // what the sheet shows.
    m_offered = offeredActivities();
    // The choices and the cancel handler are stored in the sheet itself, so they hold it weakly to
    // avoid a cycle; shared_from_this needs the controller to be owned by a shared_ptr, as make
    // does.
    std::weak_ptr<VXRActivityViewController> weakSelf =
        std::static_pointer_cast<VXRActivityViewController>(shared_from_this());
    std::vector<Choice> choices;
    for (const auto& activity : m_offered) {
        choices.push_back({activity->activityTitle(), [weakSelf, activity] {
                               if (const auto self = weakSelf.lock()) {
                                   self->run(activity);
                               }
                           }});
    }
    setChoices(std::move(choices));
    // Cancelling reports no type, not completed and no error.
    setCancelHandler([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->complete(std::nullopt, false, std::nullopt);
        }
    });
    VXRActionSheetController::loadView();
}

void VXRActivityViewController::viewWillAppear(bool animated) {
    VXRActionSheetController::viewWillAppear(animated);
    // The presenter is only overwritten when there is one, so a later appearance without a
    // presenter keeps the earlier one.
    if (const auto presenter = presentingViewController()) {
        m_presenter = presenter;
    }
}

void VXRActivityViewController::run(const std::shared_ptr<VXRActivity>& activity) {
    // The finish callback holds the controller strongly, so the controller lives until the
    // activity reports back.
    const auto self = std::static_pointer_cast<VXRActivityViewController>(shared_from_this());
    const auto type = activity->activityType();
    activity->setFinish([self, type](bool completed, std::optional<VXRShareError> error) {
        self->complete(type, completed, error);
    });
    // The presenter may be null here if it has gone or was never recorded; each activity decides
    // what to do with that.
    activity->perform(m_context, m_presenter.lock());
}

void VXRActivityViewController::complete(const std::optional<std::string>& type, bool completed,
                                         const std::optional<VXRShareError>& error) {
    // The handler is moved out and the member cleared before the call, so a complete reached from
    // inside the handler, or a second finish, finds nothing to call.
    if (auto completion = std::move(m_completion)) {
        m_completion = nullptr;
        completion(type, completed, error);
    }
}
