#pragma once

// A hint bubble: dark rounded text with an arrow pointing at its target. Direction 0 stands
// above the target with the arrow pointing down at it; direction 1 stands to its right with the
// arrow pointing left. It takes no touches. A bubble keeps inside the window, breaking its text
// into lines rather than cutting it: beside its target it is no wider than the room to the
// window's edge, so it never slides back over the target.
//
// Once the bubble moves into a superview it succeeds by itself 5 s later. success() runs the
// success callback and removes the bubble; it does so once, however often it is called (by the
// owner, by the timer), and an earlier success withdraws the timer.
//
// A bubble on screen watches its target: when the target leaves the bubble's window, is hidden,
// lies outside the window or its clipping ancestors, or something in front of it takes the
// touches at its middle (a panel or a presented screen over it), or the bubble's own screen
// leaves the window, the bubble is dismissed: it goes away without succeeding, so the hint stays
// due and comes again another time. A bubble its owner placed by hand (added as a subview, not
// presented at a target) is only dismissed when its screen leaves the window.

#include "platform/base/RunLoop.h"
#include "platform/kit/Label.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TSNHintView : public kit::View {
public:
    using SuccessBlock = std::function<void(const std::shared_ptr<TSNHintView>&)>;

    static constexpr double kLifetime = 5.0;
    static constexpr double kCornerRadius = 7;
    static constexpr double kTextInset = 11;
    static constexpr double kArrowWidth = 20;
    static constexpr double kArrowHeight = 10;
    /// The narrowest text a bubble beside its target keeps there; with less room it moves
    /// aside, over the target.
    static constexpr double kMinimumBesideTextWidth = 100;
    /// The narrowest room right of a `keepRightOf` line a bubble keeps to; with less it would
    /// break its text into a word a line, and the window is kept instead.
    static constexpr double kMinimumAboveWidth = 160;

    /// initWithText:direction:.
    static std::shared_ptr<TSNHintView> make(std::string text, long direction);

    TSNHintView(std::string text, long direction);
    ~TSNHintView() override;

    const std::string& text() const { return m_text; }
    long direction() const { return m_direction; }
    const std::shared_ptr<kit::View>& textContainer() const { return m_textContainer; }
    const std::shared_ptr<kit::Label>& label() const { return m_label; }
    const std::shared_ptr<kit::View>& arrow() const { return m_arrow; }

    void setHintSuccessBlock(SuccessBlock block) { m_hintSuccessBlock = std::move(block); }
    const SuccessBlock& hintSuccessBlock() const { return m_hintSuccessBlock; }

    /// Adds the bubble where no clipping ancestor of `target` cuts it and places it against
    /// `target`, `offset` points away (see the direction). With `keepRightOf` (an x in the
    /// coordinates of the target's superview) the bubble stays right of that line, where
    /// something else lies over the target's surroundings, as long as a few words fit there.
    void presentInView(const std::shared_ptr<kit::View>& target, double offset,
                       std::optional<double> keepRightOf = std::nullopt);
    /// Done: the success callback (once), then the bubble leaves its superview.
    void success();
    bool hasSucceeded() const { return m_succeeded; }
    /// Goes away without succeeding (no success callback); the timer is withdrawn. Does nothing
    /// after a success or an earlier dismissal.
    void dismiss();
    bool isDismissed() const { return m_dismissed; }
    /// Whether `target` can be seen in `window` right now: in that window, not hidden (nor any
    /// ancestor), inside the window and its clipping ancestors, and not under a view in front of
    /// it that takes touches at the middle of its visible part. A target not laid out yet (empty
    /// bounds) is judged by the first two only.
    static bool isTargetUncovered(const kit::View& target, kit::View& window);

    /// The label's font size for the main screen's class: 16, 16, 18, 18, 22 points for the
    /// 480, 568, 667, 736-point phones and everything else.
    static double fontSize();

    void willMoveToSuperview(kit::View* newSuperview) override;
    /// The bubble around its text: the label's size within `size` less the insets, plus the
    /// insets. An owner that places the bubble by its frame sizes it with this.
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    void build();
    /// Whether the bubble has left the window it was shown in (its screen went away), or its
    /// target cannot be seen in that window.
    bool targetIsGone();
    /// Dismisses the bubble when targetIsGone().
    void checkTarget();
    void stopWatching();

    std::string m_text;
    long m_direction;
    std::shared_ptr<kit::View> m_textContainer;
    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<kit::View> m_arrow;
    SuccessBlock m_hintSuccessBlock;
    std::optional<base::RunLoop::TimerId> m_timer;
    std::weak_ptr<kit::View> m_target;
    std::optional<base::RunLoop::ObserverId> m_watch;
    bool m_succeeded = false;
    bool m_dismissed = false;
    bool m_wasInWindow = false;
    bool m_hasTarget = false;
};
