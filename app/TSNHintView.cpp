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
#include <numbers>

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

void TSNHintView::presentInView(const std::shared_ptr<kit::View>& target, double offset) {
    if (!target) {
        return;
    }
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
    m_label->setPreferredMaxLayoutWidth(std::max(0.0, across - 4 * kTextInset - sideArrow));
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
}

void TSNHintView::willMoveToSuperview(kit::View* newSuperview) {
    kit::View::willMoveToSuperview(newSuperview);
    if (!newSuperview || m_succeeded || m_timer) {
        return;
    }
    // The timer holds the bubble until it has run.
    const auto self = std::static_pointer_cast<TSNHintView>(sharedView());
    m_timer = base::RunLoop::main().schedule(base::Clock::currentTime() + kLifetime, [self] {
        self->m_timer.reset();
        self->success();
    });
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
