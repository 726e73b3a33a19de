#pragma once

// The activity share chain: shares pictures with a text through the activity sheet, extended
// by the chain's Instagram, Open In and Messenger activities, and shows the sheet again when a
// chosen activity did not complete. A component of its own; the application's Send goes through
// the share panel instead.

#include "share/VXRActivityViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class ViewController;
class View;
} // namespace kit

/// Gives the mail subject (the application's name when none is set).
class ItemsProvider {
public:
    explicit ItemsProvider(std::optional<std::string> mailSubject = std::nullopt)
        : m_mailSubject(std::move(mailSubject)) {}
    std::string activityViewControllerPlaceholderItem() const { return {}; }
    /// The empty text; asking makes the provider active.
    std::string itemForActivityType(const std::string& activityType);
    std::string subjectForActivityType(const std::string& activityType) const;
    bool isActive() const { return m_active; }

private:
    std::optional<std::string> m_mailSubject;
    bool m_active = false;
};

/// The sheet of the chain: the desktop's activities minus Save to Pictures (and assigning to a
/// contact) unless told otherwise.
class QDLSubClassActivityViewController : public VXRActivityViewController {
public:
    using UniversalCompletion = VXRActivityViewController::Completion;

    static std::shared_ptr<QDLSubClassActivityViewController>
    make(std::vector<VXRActivityItem> items,
         std::vector<std::shared_ptr<VXRActivity>> applicationActivities);
    QDLSubClassActivityViewController(std::vector<VXRActivityItem> items,
                                      std::vector<std::shared_ptr<VXRActivity>> activities);

    void setUniversalCompletion(UniversalCompletion completion);
    std::vector<gfx::Image> imageShareArray() const;
    std::shared_ptr<ItemsProvider> assignedProvider() const { return m_provider; }
    void setAssignedProvider(std::shared_ptr<ItemsProvider> provider) { m_provider = std::move(provider); }
    bool isActiveProvider() const { return m_provider && m_provider->isActive(); }

private:
    std::shared_ptr<ItemsProvider> m_provider;
};

class QDLSystemShare {
public:
    std::vector<std::string> excludedExpandedActivityTypes;
    std::optional<std::string> mailSubject;

    std::shared_ptr<QDLSubClassActivityViewController>
    prepareSystemShareWithText(const std::optional<std::string>& text,
                               const std::optional<std::string>& subject,
                               const std::vector<gfx::Image>& images);
};

class QDLSharingHandler : public std::enable_shared_from_this<QDLSharingHandler> {
public:
    using Completion = std::function<void(const std::optional<std::string>& activityType,
                                          bool completed, const std::optional<VXRShareError>&)>;

    static std::shared_ptr<QDLSharingHandler> make();
    ~QDLSharingHandler();

    std::optional<std::string> mailSubject;
    /// When set, replaces the sheet's own exclusions (so Save to Pictures can come back).
    std::optional<std::vector<std::string>> excludedActivityTypes;
    std::vector<std::string> excludedExpandedActivityTypes;

    void showSharingForImages(const std::vector<gfx::Image>& images,
                              const std::optional<std::string>& text,
                              const std::shared_ptr<kit::ViewController>& controller,
                              Completion completion);
    /// Takes the sheet away (an activity started).
    void removeSharing();

    std::shared_ptr<QDLSubClassActivityViewController> currentSheet() const {
        return m_sheet.lock();
    }

private:
    void registerForRemoval();

    std::weak_ptr<kit::ViewController> m_controller;
    std::weak_ptr<QDLSubClassActivityViewController> m_sheet;
    std::uint64_t m_observer = 0;
};
