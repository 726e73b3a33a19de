#pragma once

// The editor's main menu, the panel the column shows first: More (the banner wall), Image, Text,
// Art and, while the canvas holds an element, Restart. It opens nothing itself: it tells its
// delegate, and logs which option was used.

#include "tools/TSNPanelView.h"

#include <memory>
#include <vector>

class TSNMenuPanelView;

class TSNMenuPanelDelegate {
public:
    virtual ~TSNMenuPanelDelegate() = default;
    virtual void menuPanelArtPressed(TSNMenuPanelView& panel) = 0;
    virtual void menuPanelImagePressed(TSNMenuPanelView& panel) = 0;
    virtual void menuPanelTextPressed(TSNMenuPanelView& panel) = 0;
    virtual void menuRestartPressed() = 0;
};

class TSNMenuPanelView : public TSNPanelView {
public:
    static constexpr double kBadgeSide = 15;
    static constexpr double kBadgeOffset = 7.5;

    std::shared_ptr<TSNMenuPanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNMenuPanelDelegate>& delegate) { m_delegate = delegate; }

    bool isRestartEnabled() const { return m_isRestartEnabled; }
    /// Stores the flag and rebuilds the whole menu, with or without Restart.
    void setIsRestartEnabled(bool enabled);

    void setupContents() override;
    std::vector<std::shared_ptr<kit::View>> centerElements();
    std::vector<std::shared_ptr<kit::View>> bottomMenuElements();
    std::shared_ptr<TSNPanelElementView> moreElementView();
    void addKitegridBadgeToMenuElement(TSNPanelElementView& element);

private:
    std::weak_ptr<TSNMenuPanelDelegate> m_delegate;
    bool m_isRestartEnabled = false;
};
