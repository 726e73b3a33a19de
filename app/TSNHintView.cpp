#include "app/TSNHintView.h"

#include "app/UIView+TSNElements.h"
#include "app/UIView+TSNSuperview.h"
#include "platform/base/Clock.h"
#include "platform/kit/Application.h"
#include "platform/kit/Device.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "platform/typeset/Font.h"
#include "ui/UIColor+TSNColors.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

std::shared_ptr<TSNHintView> TSNHintView::make(std::string text, long direction) {
    auto hint = std::make_shared<TSNHintView>(std::move(text), direction);
    hint->build();
    return hint;
}

TSNHintView::TSNHintView(std::string text, long direction)
    : m_text(std::move(text)), m_direction(direction) {
    setUserInteractionEnabled(false);
}

TSNHintView::~TSNHintView() {
    if (m_timer) {
        base::RunLoop::main().cancel(*m_timer);
    }
    stopWatching();
}

double TSNHintView::fontSize() {
    const auto& device = kit::Device::current();
    if (device.userInterfaceIdiom() == kit::UserInterfaceIdiom::Phone) {
        const gfx::Size size = kit::Screen::main().bounds().size;
        for (const auto& [side, value] :
             {std::pair{480.0, 16.0}, {568.0, 16.0}, {667.0, 18.0}, {736.0, 18.0}}) {
            if (size.width == side || size.height == side) {
                return value;
            }
        }
    }
    return 22;
}

void TSNHintView::build() {
    const auto self = sharedView();
    m_textContainer = kit::View::make();
    m_textContainer->setBackgroundColor(tsn_transparentBlackColor());
    m_textContainer->layer()->setCornerRadius(kCornerRadius);
    m_textContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_textContainer);
    for (const auto& constraint :
         {m_textContainer->topAnchor().constraintEqualTo(topAnchor()),
          m_textContainer->bottomAnchor().constraintEqualTo(bottomAnchor()),
          m_textContainer->leftAnchor().constraintEqualTo(leftAnchor()),
          m_textContainer->rightAnchor().constraintEqualTo(rightAnchor())}) {
        constraint->setActive(true);
    }

    m_label = kit::Label::make();
    m_label->setNumberOfLines(0);
    m_label->setTextColor(gfx::Color::white());
    m_label->setFont(typeset::Font::named("Roboto-Regular", fontSize()));
    m_label->setTextAlignment(m_direction == 0 ? typeset::TextAlignment::Center
                                               : typeset::TextAlignment::Left);
    m_label->layer()->setCornerRadius(kCornerRadius);
    m_label->setText(m_text);
    m_label->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_label);
    for (const auto& constraint :
         {m_label->topAnchor().constraintEqualTo(topAnchor(), kTextInset),
          bottomAnchor().constraintEqualTo(m_label->bottomAnchor(), kTextInset),
          m_label->leftAnchor().constraintEqualTo(leftAnchor(), kTextInset),
          rightAnchor().constraintEqualTo(m_label->rightAnchor(), kTextInset)}) {
        constraint->setActive(true);
    }

    m_arrow =
        tsn_triangleViewWithSize({kArrowWidth, kArrowHeight}, m_textContainer->backgroundColor());
    m_textContainer->addSubview(m_arrow);
    if (m_direction == 0) {
        // Hangs below the bubble, 0.1 points into it.
        m_arrow->topAnchor()
            .constraintEqualTo(m_textContainer->bottomAnchor(), -0.1)
            ->setActive(true);
        // Centred under the bubble unless presentInView points it at its target; never past
        // the bubble's rounded corners.
        const auto centred = m_arrow->centerXAnchor().constraintEqualTo(
            m_textContainer->centerXAnchor());
        centred->setPriority(250);
        centred->setActive(true);
        // (Almost required: before the bubble has its text laid out it is 0 wide.)
        for (const auto& inside :
             {m_arrow->leftAnchor().constraintGreaterThanOrEqualTo(m_textContainer->leftAnchor(),
                                                                   kCornerRadius),
              m_arrow->rightAnchor().constraintLessThanOrEqualTo(m_textContainer->rightAnchor(),
                                                                 -kCornerRadius)}) {
            inside->setPriority(990);
            inside->setActive(true);
        }
    } else {
        // A quarter turn points it left; turned, the 20 x 10 box overlaps the bubble by 0.1.
        m_arrow->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi / 2));
        m_arrow->rightAnchor()
            .constraintEqualTo(m_textContainer->leftAnchor(), 5.1)
            ->setActive(true);
        m_arrow->centerYAnchor()
            .constraintEqualTo(m_textContainer->centerYAnchor())
            ->setActive(true);
    }
    layoutIfNeeded();
}

void TSNHintView::presentInView(const std::shared_ptr<kit::View>& target, double offset,
                                std::optional<double> keepRightOf) {
    if (!target || m_dismissed) {
        return;
    }
    m_target = target;
    m_hasTarget = true;
    const auto host = tsn_firstSuperviewWithClipToBoundsNoOrSelf(*target);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    host->addSubview(sharedView());
    // The bubble keeps to the window (or its host, outside a window): its place next to the
    // target gives way where the text would run off an edge, and a long text wraps instead.
    const std::shared_ptr<kit::View> window = host->window();
    const std::shared_ptr<kit::View> frame = window ? window : host;
    leftAnchor().constraintGreaterThanOrEqualTo(frame->leftAnchor(), kTextInset)->setActive(true);
    rightAnchor().constraintLessThanOrEqualTo(frame->rightAnchor(), -kTextInset)->setActive(true);
    // The widest the text can be inside those edges (the bubble's own insets, and a sideways
    // arrow, taken off): a longer text breaks into lines there instead of being cut short.
    // (A column shown before it has a window or a size keeps to the screen's width.)
    const double sideArrow = m_direction == 1 ? kArrowHeight : 0;
    double across = frame->bounds().width();
    if (!window || !(across > 0)) {
        across = kit::Screen::main().bounds().width();
    }
    const double wholeWidth = across;
    if (const auto parent = target->superview(); keepRightOf && parent && window) {
        // Something lies over the left part of the target's surroundings (the panel column and
        // its open tool over the canvas): the bubble keeps to the right of it when a few words
        // fit there.
        const double edge = parent->convertPointTo({*keepRightOf, 0}, window.get()).x;
        if (across - edge - 2 * kTextInset >= kMinimumAboveWidth) {
            leftAnchor()
                .constraintGreaterThanOrEqualTo(parent->leftAnchor(), *keepRightOf + kTextInset)
                ->setActive(true);
            across -= std::max(0.0, edge);
        }
    }
    double textWidth = across - 4 * kTextInset - sideArrow;
    if (m_direction == 1) {
        // Beside its target the bubble is at most as wide as the room from its place to the
        // window's edge (less the margin): the text breaks into more lines there. Made as wide
        // as the whole window, it was pushed back over the target on a narrow screen (the menu
        // hint over the column's buttons, cutting their titles).
        const double start =
            std::max(0.0, window ? target->convertPointTo({0, 0}, window.get()).x : 0.0) + offset;
        const double room = wholeWidth - start - 3 * kTextInset;
        // Where hardly a word would fit beside it, the bubble moves aside instead.
        if (room >= kMinimumBesideTextWidth) {
            textWidth = std::min(textWidth, room);
        }
    }
    m_label->setPreferredMaxLayoutWidth(std::max(0.0, textWidth));
    auto place = [](const std::shared_ptr<kit::LayoutConstraint>& constraint) {
        constraint->setPriority(500);
        constraint->setActive(true);
    };
    if (m_direction == 1) {
        centerYAnchor().constraintEqualTo(target->centerYAnchor())->setActive(true);
        place(leftAnchor().constraintEqualTo(target->leftAnchor(), offset));
    } else {
        place(centerXAnchor().constraintEqualTo(target->centerXAnchor()));
        bottomAnchor().constraintEqualTo(target->topAnchor(), offset)->setActive(true);
        // The arrow points at the target even when the bubble had to move aside.
        place(m_arrow->centerXAnchor().constraintEqualTo(target->centerXAnchor()));
    }
    layoutIfNeeded();
    host->layoutIfNeeded();
    // A target that is already covered gets no bubble.
    checkTarget();
}

gfx::Size TSNHintView::sizeThatFits(gfx::Size size) const {
    const double across = 2 * kTextInset;
    const gfx::Size text = m_label->sizeThatFits(
        {std::max(0.0, size.width - across), std::max(0.0, size.height - across)});
    return {std::ceil(text.width) + across, std::ceil(text.height) + across};
}

void TSNHintView::willMoveToSuperview(kit::View* newSuperview) {
    kit::View::willMoveToSuperview(newSuperview);
    if (!newSuperview) {
        stopWatching();
        return;
    }
    if (m_succeeded || m_dismissed) {
        return;
    }
    const auto self = std::static_pointer_cast<TSNHintView>(sharedView());
    if (!m_timer) {
        // The timer holds the bubble until it has run.
        m_timer = base::RunLoop::main().schedule(base::Clock::currentTime() + kLifetime, [self] {
            self->m_timer.reset();
            self->success();
        });
    }
    if (!m_watch) {
        // Looked at each time the loop has run its work, after the frame is presented. The
        // dismissal is posted so that the loop makes one more pass at once and presents the
        // frame without the bubble, not at the next input; it looks again before it acts.
        std::weak_ptr<TSNHintView> weakSelf = self;
        m_watch = base::RunLoop::main().addBeforeWaitingObserver([weakSelf] {
            const auto hint = weakSelf.lock();
            if (!hint || hint->m_succeeded || hint->m_dismissed || !hint->targetIsGone()) {
                return;
            }
            base::RunLoop::main().post([weakSelf] {
                if (const auto later = weakSelf.lock()) {
                    later->checkTarget();
                }
            });
        });
    }
}

void TSNHintView::stopWatching() {
    if (const auto watch = std::exchange(m_watch, std::nullopt)) {
        base::RunLoop::main().removeBeforeWaitingObserver(*watch);
    }
}

bool TSNHintView::targetIsGone() {
    const auto window = this->window();
    if (!window) {
        // Not on screen yet, or its screen went away with it.
        return m_wasInWindow;
    }
    m_wasInWindow = true;
    if (!m_hasTarget) {
        return false; // placed by its owner: no target to watch
    }
    const auto target = m_target.lock();
    return !target || !isTargetUncovered(*target, *window);
}

void TSNHintView::checkTarget() {
    if (!m_succeeded && !m_dismissed && targetIsGone()) {
        dismiss();
    }
}

void TSNHintView::dismiss() {
    if (m_succeeded || m_dismissed) {
        return;
    }
    m_dismissed = true;
    if (m_timer) {
        base::RunLoop::main().cancel(*m_timer);
        m_timer.reset();
    }
    stopWatching();
    const auto keep = sharedView();
    removeFromSuperview();
}

namespace {

/// Whether `upper` is drawn in front of `lower` (neither containing the other): their branches
/// under the nearest common ancestor are compared by their place among its subviews.
bool hintViewIsInFrontOf(const kit::View& upper, const kit::View& lower) {
    std::vector<const kit::View*> upperChain;
    for (auto v = upper.sharedView(); v; v = v->superview()) {
        upperChain.push_back(v.get());
    }
    const kit::View* lowerChild = nullptr;
    for (auto v = lower.sharedView(); v; v = v->superview()) {
        const auto at = std::find(upperChain.begin(), upperChain.end(), v.get());
        if (at == upperChain.end()) {
            lowerChild = v.get();
            continue;
        }
        if (at == upperChain.begin() || lowerChild == nullptr) {
            return false; // one contains the other
        }
        const kit::View* upperChild = *(at - 1);
        const auto& siblings = v->subviews();
        const auto place = [&](const kit::View* child) {
            return std::find_if(siblings.begin(), siblings.end(),
                                [child](const auto& s) { return s.get() == child; });
        };
        return place(upperChild) > place(lowerChild);
    }
    return false; // different trees
}

} // namespace

bool TSNHintView::isTargetUncovered(const kit::View& target, kit::View& window) {
    if (target.window().get() != &window) {
        return false;
    }
    std::optional<gfx::Rect> visible;
    if (!target.bounds().isEmpty()) {
        visible = target.convertRectTo(target.bounds(), &window).intersection(window.bounds());
    }
    for (auto v = target.sharedView(); v && v.get() != &window; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 0.01) {
            return false;
        }
        if (visible && v.get() != &target && v->clipsToBounds()) {
            visible = visible->intersection(v->convertRectTo(v->bounds(), &window));
        }
    }
    if (!visible) {
        return true; // not laid out yet: where it will be is not known
    }
    if (visible->isEmpty()) {
        return false;
    }
    const auto hit = window.hitTest({visible->midX(), visible->midY()}, nullptr);
    if (!hit || hit->isDescendantOf(target) || target.isDescendantOf(*hit)) {
        return true;
    }
    return !hintViewIsInFrontOf(*hit, target);
}

void TSNHintView::success() {
    if (m_succeeded) {
        return;
    }
    m_succeeded = true;
    if (m_timer) {
        base::RunLoop::main().cancel(*m_timer);
        m_timer.reset();
    }
    const auto self = std::static_pointer_cast<TSNHintView>(sharedView());
    if (m_hintSuccessBlock) {
        const auto block = m_hintSuccessBlock;
        block(self);
    }
    removeFromSuperview();
}
