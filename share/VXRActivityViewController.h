#pragma once

// The activity sheet (the stand-in for the system share sheet): the desktop's activities
// (Save to Pictures, Copy, Mail, Open With…) and the application's own, each offered when it can
// work with the items. Choosing one takes the sheet away and runs it; the completion then gets
// (the chosen type, whether it completed, the error). Cancelling gives (none, false, none).

#include "share/VXRActionSheetController.h"
#include "share/VXRActivity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VXRActivityViewController : public VXRActionSheetController {
public:
    using Completion = std::function<void(const std::optional<std::string>& activityType,
                                          bool completed,
                                          const std::optional<VXRShareError>& error)>;

    static std::shared_ptr<VXRActivityViewController>
    make(std::vector<VXRActivityItem> items,
         std::vector<std::shared_ptr<VXRActivity>> applicationActivities = {});
    VXRActivityViewController(std::vector<VXRActivityItem> items,
                              std::vector<std::shared_ptr<VXRActivity>> applicationActivities);

    /// The desktop's own activities, in the sheet's order.
    static std::vector<std::shared_ptr<VXRActivity>> desktopActivities();

    void setExcludedActivityTypes(std::vector<std::string> types) { m_excluded = std::move(types); }
    const std::vector<std::string>& excludedActivityTypes() const { return m_excluded; }
    /// The mail subject (the "subject" key of the system sheet).
    void setSubject(std::optional<std::string> subject) { m_context.subject = std::move(subject); }
    void setCompletionWithItemsHandler(Completion completion) {
        m_completion = std::move(completion);
    }
    const VXRActivityContext& context() const { return m_context; }

    /// The activities offered (application ones first, then the desktop's), after exclusions
    /// and canPerform.
    std::vector<std::shared_ptr<VXRActivity>> offeredActivities();

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void run(const std::shared_ptr<VXRActivity>& activity);
    void complete(const std::optional<std::string>& type, bool completed,
                  const std::optional<VXRShareError>& error);

    VXRActivityContext m_context;
    std::vector<std::shared_ptr<VXRActivity>> m_applicationActivities;
    std::vector<std::string> m_excluded;
    std::vector<std::shared_ptr<VXRActivity>> m_offered;
    Completion m_completion;
    std::weak_ptr<kit::ViewController> m_presenter;
};
