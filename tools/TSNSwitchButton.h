#pragma once

// The button between the two panes of a TSNSwitchView: an icon above a title on a dark
// background; a completed tap runs the action block.

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <string>

class TSNSwitchButton : public kit::View {
public:
    static std::shared_ptr<TSNSwitchButton> make();

    TSNSwitchButton();

    const std::shared_ptr<kit::ImageView>& iconView() const { return m_iconView; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    void setActionBlock(std::function<void()> block) { m_actionBlock = std::move(block); }
    /// Kept for the owner; the button never runs it.
    void setTouchDownBlock(std::function<void()> block) { m_touchDownBlock = std::move(block); }
    bool highlighted() const { return m_highlighted; }

    /// New icon and title, cross-dissolved over 0.25 s when animated.
    void updateIcon(const gfx::Image& icon, const std::string& title, bool animated);

    void layoutSubviews() override;

private:
    void setup();

    std::shared_ptr<kit::ImageView> m_iconView;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::TapGestureRecognizer> m_tap;
    std::shared_ptr<kit::LongPressGestureRecognizer> m_press;
    std::shared_ptr<kit::GestureRecognizerDelegateFunctions> m_gestureDelegate;
    std::function<void()> m_actionBlock;
    std::function<void()> m_touchDownBlock;
    bool m_highlighted = false;
};
