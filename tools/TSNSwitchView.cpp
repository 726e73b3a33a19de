/*
 * Implements the two-pane switch. setup builds a paging scroll view whose content stacks the top
 * pane, the switch button and the bottom pane, plus a long-press recognizer that allows scrolling
 * only for touches that start on the button. switchToState is the one path that changes state: it
 * calls the will-switch block, updates the button, moves the content offset and then calls the
 * did-switch block. When a drag ends, the scroll delegate reaches dragEnded or decelerationEnded,
 * which read the resting offset and call switchToState.
 */
#include "tools/TSNSwitchView.h"

#include "tools/TSNDeviceValue.h"

#include "platform/base/MainThread.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>

// Passes the scroll view's end events to the switch through a weak pointer, so the delegate never
// keeps the switch alive; once the switch is gone, events are dropped.
class TSNSwitchView::ScrollDelegate : public kit::ScrollViewDelegate {
public:
    explicit ScrollDelegate(std::weak_ptr<TSNSwitchView> owner) : m_owner(std::move(owner)) {}

    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override {
        if (const auto owner = m_owner.lock()) {
            owner->dragEnded(willDecelerate);
        }
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override {
        if (const auto owner = m_owner.lock()) {
            owner->decelerationEnded();
        }
    }
    // Handled like the end of a deceleration, so it settles the state only when a drag came before
    // it.
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override {
        if (const auto owner = m_owner.lock()) {
            owner->decelerationEnded();
        }
    }

private:
    std::weak_ptr<TSNSwitchView> m_owner;
};

std::shared_ptr<TSNSwitchView> TSNSwitchView::make() {
    auto view = std::make_shared<TSNSwitchView>();
    view->setup();
    return view;
}

TSNSwitchView::TSNSwitchView() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

TSNSwitchView::~TSNSwitchView() = default;

double TSNSwitchView::buttonHeight() { return tsn_phoneOr(90, 109); }

void TSNSwitchView::setup() {
    std::weak_ptr<TSNSwitchView> weak = std::static_pointer_cast<TSNSwitchView>(sharedView());
    m_scrollView = std::make_shared<kit::ScrollView>();
    m_scrollView->setClipsToBounds(false);
    // With no bounce the offset stays between the two pages, and paging makes a released drag come
    // to rest on one of them.
    m_scrollView->setBounces(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setPagingEnabled(true);
    // Touches in a pane belong to its content at once (sliders, tables, the picker).
    m_scrollView->setDelaysContentTouches(false);
    m_scrollView->setBackgroundColor(gfx::Color::clear());
    m_scrollView->setOpaque(false);
    m_scrollDelegate = std::make_shared<ScrollDelegate>(weak);
    m_scrollView->setDelegate(m_scrollDelegate);
    addSubview(m_scrollView);

    m_topContainer = kit::View::make();
    m_bottomContainer = kit::View::make();
    for (const auto& pane : {m_topContainer, m_bottomContainer}) {
        pane->setBackgroundColor(gfx::Color::clear());
        pane->setOpaque(false);
        m_scrollView->addSubview(pane);
    }
    m_switchButton = TSNSwitchButton::make();
    m_scrollView->addSubview(m_switchButton);
    // The button flips the state: 0 goes to 1, and any other state goes to 0.
    m_switchButton->setActionBlock([weak] {
        if (const auto self = weak.lock()) {
            self->switchToState(self->m_state == 0 ? 1 : 0);
        }
    });

    // The press watches every touch on the scroll view so that scrolling can be allowed or refused
    // touch by touch.
    m_press = std::make_shared<kit::LongPressGestureRecognizer>([weak](kit::GestureRecognizer& press) {
        if (const auto self = weak.lock()) {
            self->pressChanged(press);
        }
    });
    // The press begins almost at once, never cancels or delays touches, and allows nearly
    // unlimited movement, so a drag never makes it fail and Ended or Cancelled always arrives to
    // turn scrolling back on.
    m_press->setMinimumPressDuration(0x1p-23);
    m_press->setCancelsTouchesInView(false);
    m_press->setDelaysTouchesBegan(false);
    m_press->setDelaysTouchesEnded(false);
    m_press->setAllowableMovement(1e9);
    m_pressDelegate = std::make_shared<kit::GestureRecognizerDelegateFunctions>();
    // Needed so the press can run alongside the scroll view's own drag recognition.
    m_pressDelegate->shouldRecognizeSimultaneously = [](kit::GestureRecognizer&,
                                                        kit::GestureRecognizer&) { return true; };
    m_press->setDelegate(m_pressDelegate);
    m_scrollView->addGestureRecognizer(m_press);

    // Layout comes first because offsetForState(0) reads the content size. The switch to 0 calls
    // only blocks already set, and the owner sets its blocks after make().
    layoutIfNeeded();
    switchToState(0, false);
}

void TSNSwitchView::presentInView(const std::shared_ptr<kit::View>& view) {
    if (!view) {
        return;
    }
    // The switch fills the view and keeps filling it as the view resizes. Both are laid out at
    // once so the content size and offset follow the new frame.
    setFrame(view->bounds());
    setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    view->addSubview(sharedView());
    view->layoutIfNeeded();
    layoutIfNeeded();
}

void TSNSwitchView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    const double b = buttonHeight();
    // Each pane gets the height left after the button, never below 0. For a height of 600 and a
    // button of 90, each pane is 510 and the content is 1110 high.
    const double pane = std::max(0.0, size.height - b);
    m_scrollView->setFrame(bounds());
    m_topContainer->setFrame(gfx::Rect(0, 0, size.width, pane));
    m_switchButton->setFrame(gfx::Rect(0, pane, size.width, b));
    m_bottomContainer->setFrame(gfx::Rect(0, pane + b, size.width, pane));
    const gfx::Size content(size.width, 2 * pane + b);
    // The offset is reset only when the content size changes, so an ordinary relayout does not
    // make a pane jump in the middle of a drag or a slide.
    if (content != m_lastContentSize) {
        m_lastContentSize = content;
        m_scrollView->setContentSize(content);
        // Keep the shown pane in place whatever the new size.
        m_scrollView->setContentOffset(offsetForState(m_state), kit::ScrollAnimated::No);
    }
}

// State 1 is offset 0. Any other state is the bottom page at (content − button) / 2: for a content
// height of 1110 and a button of 90 that is 510, which is also the largest offset (1110 − 600).
// Before any layout the content size is zero and max gives 0.
gfx::Point TSNSwitchView::offsetForState(long state) const {
    if (state == 1) {
        return {0, 0};
    }
    return {0, std::max(0.0, (m_scrollView->contentSize().height - buttonHeight()) / 2)};
}

void TSNSwitchView::switchToState(long state, bool animated) {
    // The strong reference keeps the switch alive while the blocks run, even if they release it.
    TSN_ASSERT_MAIN_THREAD();
    const auto keep = sharedView();
    // The will-switch block gets the old and new state before anything changes. It is called even
    // when the state stays the same, as after a drag that settles back on its starting page.
    if (m_willSwitchBlock) {
        const auto block = m_willSwitchBlock;
        block(m_state, state);
    }
    const long previous = m_state;
    m_state = state;
    // The button shows the icon and title of the state being switched to.
    m_switchButton->updateIcon(state == 1 ? m_topIcon : m_bottomIcon,
                               state == 1 ? m_topTitle : m_bottomTitle, animated);
    const gfx::Point target = offsetForState(state);
    std::weak_ptr<TSNSwitchView> weak = std::static_pointer_cast<TSNSwitchView>(sharedView());
    // The did-switch block runs after the slide, or at once when not animated. It is skipped if
    // the switch is gone by then.
    const auto finished = [weak, previous, state] {
        const auto self = weak.lock();
        if (self && self->m_didSwitchBlock) {
            const auto block = self->m_didSwitchBlock;
            block(previous, state);
        }
    };
    if (animated) {
        kit::AnimationOptions options;
        options.curve = kit::AnimationCurve::EaseIn;
        // The pane takes touches while it slides in: a person drags its slider as soon as it
        // shows, and that first drag was lost when touches waited for the end of the slide. A
        // second flip meanwhile turns back from where the panes stand.
        options.allowUserInteraction = true;
        options.beginFromCurrentState = true;
        const auto scroll = m_scrollView;
        // The completion ignores the finished flag, so a slide that is cut short by a second flip
        // still reports did-switch.
        kit::ViewAnimation::animate(
            kSwitchDuration, 0, options, [scroll, target] { scroll->setContentOffset(target); },
            [finished](bool) { finished(); });
    } else {
        m_scrollView->setContentOffset(target, kit::ScrollAnimated::No);
        finished();
    }
}

void TSNSwitchView::pressChanged(kit::GestureRecognizer& press) {
    switch (press.state()) {
    case kit::GestureState::Began: {
        // The button frame and the touch point are both in scroll-view coordinates; only a touch
        // that starts on the button may scroll the panes.
        const gfx::Point point = press.locationInView(m_scrollView.get());
        m_scrollView->setScrollEnabled(m_switchButton->frame().contains(point));
        break;
    }
    case kit::GestureState::Ended:
    case kit::GestureState::Cancelled:
        // Scrolling is turned back on after every touch, so a refusal never outlasts the touch
        // that caused it.
        m_scrollView->setScrollEnabled(true);
        break;
    default:
        break;
    }
}

void TSNSwitchView::dragEnded(bool willDecelerate) {
    // Marks the drag so that the end of the deceleration that may follow settles the state.
    m_scrollDragged = true;
    if (!willDecelerate) {
        // No deceleration follows, so nothing else would settle the state: take it now.
        settleFromOffset();
    }
}

void TSNSwitchView::decelerationEnded() {
    if (m_scrollDragged) {
        settleFromOffset();
    }
}

void TSNSwitchView::settleFromOffset() {
    // Cleared first, so a later deceleration-end event without a new drag does not settle again.
    m_scrollDragged = false;
    const double y = m_scrollView->contentOffset().y;
    const double bottom = offsetForState(0).y;
    // An offset of at most 2^-23 is the top page (what is left of 0 after float rounding);
    // between the pages the nearer one wins.
    switchToState(y <= 0x1p-23 || y < bottom / 2 ? 1 : 0);
}
