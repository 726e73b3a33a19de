#include "platform/kit/TableViewCell.h"

#include "platform/kit/ViewAnimation.h"

namespace kit {

namespace {

const gfx::Color kDefaultSelectionColor(0.85, 0.85, 0.85, 1);

} // namespace

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(gfx::Rect(0, 0, 320, 44)), m_reuseIdentifier(std::move(reuseIdentifier)) {
    m_contentView = View::make(bounds());
    m_contentView->setBackgroundColor(gfx::Color(0, 0, 0, 0));
    m_separator = View::make();
    m_separator->setUserInteractionEnabled(false);
    m_separator->setHidden(true);
    setBackgroundColor(gfx::Color(1, 1, 1, 1));
}

void TableViewCell::installSubviews() {
    if (m_installed || weak_from_this().expired()) {
        return;
    }
    m_installed = true;
    if (m_backgroundView) {
        insertSubview(m_backgroundView, 0);
    }
    addSubview(m_contentView);
    addSubview(m_separator);
    updateSelectionBackground(SelectionAnimated::No);
    setNeedsLayout();
}

void TableViewCell::didMoveToSuperview() {
    View::didMoveToSuperview();
    installSubviews();
}

void TableViewCell::layoutSubviews() {
    installSubviews();
    View::layoutSubviews();
    const gfx::Rect all = bounds();
    m_contentView->setFrame(all);
    if (m_backgroundView) {
        m_backgroundView->setFrame(all);
    }
    for (const auto& view : {m_selectedBackgroundView, m_defaultSelectedBackground}) {
        if (view) {
            view->setFrame(all);
        }
    }
    m_separator->setHidden(!m_separatorVisible);
    m_separator->setFrame({m_separatorLeft, all.height() - m_separatorThickness,
                           std::max(0.0, all.width() - m_separatorLeft - m_separatorRight),
                           m_separatorThickness});
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (m_backgroundView == view) {
        return;
    }
    if (m_backgroundView && m_backgroundView->superview().get() == this) {
        m_backgroundView->removeFromSuperview();
    }
    m_backgroundView = std::move(view);
    if (m_backgroundView && m_installed) {
        insertSubview(m_backgroundView, 0);
        m_backgroundView->setFrame(bounds());
    }
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (m_selectedBackgroundView == view) {
        return;
    }
    if (m_selectedBackgroundView && m_selectedBackgroundView->superview().get() == this) {
        m_selectedBackgroundView->removeFromSuperview();
    }
    m_selectedBackgroundView = std::move(view);
    updateSelectionBackground(SelectionAnimated::No);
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

void TableViewCell::prepareForReuse() {
    m_selected = false;
    m_highlighted = false;
    updateSelectionBackground(SelectionAnimated::No);
    ViewAnimation::performWithoutAnimation([this] {
        setAlpha(1);
        setHidden(false);
    });
}

void TableViewCell::updateSelectionBackground(SelectionAnimated animated) {
    if (!m_installed) {
        return;
    }
    const bool shown =
        (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    if (!m_selectedBackgroundView && shown && !m_defaultSelectedBackground) {
        m_defaultSelectedBackground = View::make(bounds());
        m_defaultSelectedBackground->setBackgroundColor(kDefaultSelectionColor);
    }
    const std::shared_ptr<View> active =
        m_selectedBackgroundView ? m_selectedBackgroundView : m_defaultSelectedBackground;
    // A default background left over from before a custom one was set goes away.
    if (m_selectedBackgroundView && m_defaultSelectedBackground &&
        m_defaultSelectedBackground->superview().get() == this) {
        m_defaultSelectedBackground->removeFromSuperview();
    }
    if (!active) {
        return;
    }
    if (shown) {
        if (active->superview().get() != this) {
            const std::size_t index =
                m_backgroundView && m_backgroundView->superview().get() == this ? 1 : 0;
            insertSubview(active, index);
        }
        active->setFrame(bounds());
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
    const std::weak_ptr<Responder> weakCell = weak_from_this();
    ViewAnimation::animate(
        kSelectionFadeDuration, [active] { active->setAlpha(0); },
        [weakCell, active](bool) {
            const auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
            if (!cell) {
                return;
            }
            const bool stillHidden = !(cell->m_selected || cell->m_highlighted);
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
