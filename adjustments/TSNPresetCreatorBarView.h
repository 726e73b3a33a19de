/*
 * Declares the preset creator bar and its delegate, whose backPressed does nothing by default, so
 * a delegate overrides only what it handles. The bar keeps the delegate weakly and exposes the
 * button and label that barWithDelegate builds once.
 */
#pragma once

// The top bar of the custom colour creator: a back button on the left and the title "Custom".

#include "app/TSNNavigationBarView.h"

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"

#include <memory>

class TSNPresetCreatorBarViewDelegate {
public:
    virtual ~TSNPresetCreatorBarViewDelegate() = default;
    virtual void backPressed() {}
};

class TSNPresetCreatorBarView : public TSNNavigationBarView {
public:
    static std::shared_ptr<TSNPresetCreatorBarView>
    barWithDelegate(const std::shared_ptr<TSNPresetCreatorBarViewDelegate>& delegate);

    std::shared_ptr<TSNPresetCreatorBarViewDelegate> delegate() const { return m_delegate.lock(); }
    const std::shared_ptr<kit::Button>& backButton() const { return m_backButton; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }

    void backPressed();
    void layoutSubviews() override;

private:
    void build();

    std::weak_ptr<TSNPresetCreatorBarViewDelegate> m_delegate;
    std::shared_ptr<kit::Button> m_backButton;
    std::shared_ptr<kit::Label> m_titleLabel;
};
