/*
 * Shows a table cell's selection and separator. setSelected, setHighlighted and setSelectionStyle
 * all route through updateSelectionBackground, which inserts or removes a background view, fading
 * it out when animated. setSeparator only stores the line's geometry; layoutSubviews applies it to
 * the separator view, which installAccessorySubviews adds to the cell.
 */
#include "platform/kit/TableViewCell.h"

#include "platform/kit/ViewAnimation.h"

namespace kit {

namespace {

const gfx::Color kDefaultSelectionColor(0.85, 0.85, 0.85, 1);

} // namespace

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : ReusableCell(gfx::Rect(0, 0, 320, 44), std::move(reuseIdentifier)) {
    m_separator = View::make();
    // The separator takes no touches, so touches on the bottom strip still reach the cell.
    m_separator->setUserInteractionEnabled(false);
    m_separator->setHidden(true);
    setBackgroundColor(gfx::Color(1, 1, 1, 1));
}

void TableViewCell::installAccessorySubviews() {
    addSubview(m_separator);
}

void TableViewCell::layoutSubviews() {
    ReusableCell::layoutSubviews();
    const gfx::Rect all = bounds();
    if (m_defaultSelectedBackground) {
        m_defaultSelectedBackground->setFrame(all);
    }
    m_separator->setHidden(!m_separatorVisible);
    // The line hugs the bottom edge and its width never goes below zero. For example, with bounds
    // 320×44, left 15, right 0 and thickness 0.5, the frame is (15, 43.5, 305, 0.5).
    m_separator->setFrame({m_separatorLeft, all.height() - m_separatorThickness,
                           std::max(0.0, all.width() - m_separatorLeft - m_separatorRight),
                           m_separatorThickness});
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    m_selectionStyle = style;
    updateSelectionBackground(SelectionAnimated::No);
}

void TableViewCell::setSelected(bool selected, SelectionAnimated animated) {
    m_selected = selected;
    updateSelectionBackground(animated);
}

void TableViewCell::setHighlighted(bool highlighted, SelectionAnimated animated) {
    m_highlighted = highlighted;
    updateSelectionBackground(animated);
}

void TableViewCell::updateSelectionBackground(SelectionAnimated animated) {
    // Nothing is inserted before the cell is installed; the state flags are still stored by the
    // callers.
    if (!isInstalled()) {
        return;
    }
    const std::shared_ptr<View>& selectedBackground = selectedBackgroundView();
    const bool shown =
        (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    // A grey default background is made lazily, only when one is needed and no custom
    // selectedBackgroundView exists; after that it is kept and reused.
    if (!selectedBackground && shown && !m_defaultSelectedBackground) {
        m_defaultSelectedBackground = View::make(bounds());
        m_defaultSelectedBackground->setBackgroundColor(kDefaultSelectionColor);
    }
    const std::shared_ptr<View> active =
        selectedBackground ? selectedBackground : m_defaultSelectedBackground;
    // A default background left over from before a custom one was set goes away.
    if (selectedBackground && m_defaultSelectedBackground &&
        m_defaultSelectedBackground->superview().get() == this) {
        m_defaultSelectedBackground->removeFromSuperview();
    }
    if (!active) {
        return;
    }
    if (shown) {
        if (active->superview().get() != this) {
            insertSubview(active, selectionBackgroundIndex());
        }
        active->setFrame(bounds());
        // A fade cut short may have left alpha at 0, so it is reset at once rather than animated.
        ViewAnimation::performWithoutAnimation([&] { active->setAlpha(1); });
        return;
    }
    if (active->superview().get() != this) {
        return;
    }
    if (animated == SelectionAnimated::No) {
        active->removeFromSuperview();
        return;
    }
    // The completion holds the cell weakly so the fade does not keep it alive. It removes the view
    // only if the cell was not selected or highlighted again during the fade, and restores alpha
    // for the next showing.
    const std::weak_ptr<Responder> weakCell = weak_from_this();
    ViewAnimation::animate(
        kSelectionFadeDuration, [active] { active->setAlpha(0); },
        [weakCell, active](bool) {
            const auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
            if (!cell) {
                return;
            }
            const bool stillHidden = !(cell->isSelected() || cell->isHighlighted());
            if (stillHidden && active->superview() == cell) {
                active->removeFromSuperview();
                ViewAnimation::performWithoutAnimation([&] { active->setAlpha(1); });
            }
        });
}

void TableViewCell::setSeparator(bool visible, const gfx::Color& color, double left, double right,
                                 double thickness) {
    m_separatorVisible = visible;
    m_separatorLeft = left;
    m_separatorRight = right;
    m_separatorThickness = thickness;
    m_separator->setBackgroundColor(color);
    m_separator->setHidden(!visible);
    setNeedsLayout();
}

} // namespace kit
