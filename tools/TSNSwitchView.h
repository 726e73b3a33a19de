#pragma once

// Two full-height panes stacked in a paging scroll view, one shown at a time, with a button
// between them that flips to the other one. State 1 shows the top pane, 0 the bottom pane; a
// new switch is in state 0. The owner fills the panes, sets the button's icon and title for
// each state and hears of every finished switch through the did-switch block.
//
// A drag moves the panes only when it starts on the button (touches that start in a pane go to
// the pane's content). When a drag ends the panes page, and the state follows the page they
// rest on: at the end of the deceleration, or at once when the drag ended without one.
//
// Made by make(). Main thread.

#include "tools/TSNSwitchButton.h"

#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <string>

class TSNSwitchView : public kit::View {
public:
    using SwitchBlock = std::function<void(long fromState, long toState)>;

    static constexpr double kSwitchDuration = 0.3;

    static std::shared_ptr<TSNSwitchView> make();

    TSNSwitchView();
    ~TSNSwitchView() override;

    /// Adds the switch to `view`, filling it, and lays `view` out.
    void presentInView(const std::shared_ptr<kit::View>& view);

    void switchToState(long state, bool animated);
    void switchToState(long state) { switchToState(state, true); }

    void setTopTitle(std::string title) { m_topTitle = std::move(title); }
    void setBottomTitle(std::string title) { m_bottomTitle = std::move(title); }
    void setTopIcon(const gfx::Image& icon) { m_topIcon = icon; }
    void setBottomIcon(const gfx::Image& icon) { m_bottomIcon = icon; }
    void setWillSwitchBlock(SwitchBlock block) { m_willSwitchBlock = std::move(block); }
    void setDidSwitchBlock(SwitchBlock block) { m_didSwitchBlock = std::move(block); }

    const std::shared_ptr<kit::View>& topContainer() const { return m_topContainer; }
    const std::shared_ptr<kit::View>& bottomContainer() const { return m_bottomContainer; }
    const std::shared_ptr<kit::ScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<TSNSwitchButton>& switchButton() const { return m_switchButton; }
    long state() const { return m_state; }
    bool scrollDragged() const { return m_scrollDragged; }

    /// The button's height: 90 points on an "iPhone" model, else 109.
    static double buttonHeight();
    /// The content offset that shows `state`.
    gfx::Point offsetForState(long state) const;

    void layoutSubviews() override;

private:
    class ScrollDelegate;

    void setup();
    void pressChanged(kit::GestureRecognizer& press);
    void dragEnded(bool willDecelerate);
    void decelerationEnded();
    void settleFromOffset();

    std::shared_ptr<kit::ScrollView> m_scrollView;
    std::shared_ptr<kit::View> m_topContainer;
    std::shared_ptr<kit::View> m_bottomContainer;
    std::shared_ptr<TSNSwitchButton> m_switchButton;
    std::shared_ptr<kit::LongPressGestureRecognizer> m_press;
    std::shared_ptr<kit::GestureRecognizerDelegateFunctions> m_pressDelegate;
    std::shared_ptr<ScrollDelegate> m_scrollDelegate;
    long m_state = 0;
    bool m_scrollDragged = false;
    gfx::Size m_lastContentSize;
    std::string m_topTitle;
    std::string m_bottomTitle;
    gfx::Image m_topIcon;
    gfx::Image m_bottomIcon;
    SwitchBlock m_willSwitchBlock;
    SwitchBlock m_didSwitchBlock;
};
