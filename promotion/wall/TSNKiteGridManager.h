#pragma once

// The process-wide manager of the banner wall: its badge, updating its content and showing it
// over the top-most screen.
//
// The banner wall itself does not exist yet: creating the manager, updating and showing log what
// they would do and show nothing; the badge view is an empty 20-point square. Main thread.

#include "platform/kit/View.h"

#include <cstdint>
#include <memory>

class TSNKiteGridManager {
public:
    static constexpr double kBadgeSide = 20;

    /// The manager, made on first use (its creation will register the download and the version
    /// with the wall's service and update the content).
    static TSNKiteGridManager& instance();
    /// Whether instance() has made the manager in this process.
    static bool exists();

    TSNKiteGridManager(const TSNKiteGridManager&) = delete;
    TSNKiteGridManager& operator=(const TSNKiteGridManager&) = delete;

    /// A new badge view (20 points square) showing whether the wall has new content; the caller
    /// places and sizes it.
    std::shared_ptr<kit::View> badgeView() const;
    /// Asks the wall to refresh its content.
    void updateContent();
    /// The application returned to the foreground: the wall refreshes its content.
    void foreground();
    std::uint64_t updateCount() const { return m_updateCount; }
    /// Shows the wall over the top-most screen, pushed on the root container.
    void showInTopViewController();
    /// Whether the wall is on screen (no in-app message is shown over it).
    bool isVisible() const { return m_visible; }

    void resetForTesting() { m_updateCount = 0; }

private:
    TSNKiteGridManager();

    std::uint64_t m_updateCount = 0;
    bool m_visible = false;
};
