#include "platform/kit/CollectionViewCell.h"

#include "platform/kit/ViewAnimation.h"

namespace kit {

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : View(gfx::Rect(0, 0, 50, 50)), m_reuseIdentifier(std::move(reuseIdentifier)) {
    m_contentView = View::make(bounds());
    m_contentView->setBackgroundColor(gfx::Color(0, 0, 0, 0));
    setBackgroundColor(gfx::Color(0, 0, 0, 0));
}

void CollectionViewCell::installSubviews() {
    if (m_installed || weak_from_this().expired()) {
        return;
    }
    m_installed = true;
    if (m_backgroundView) {
        insertSubview(m_backgroundView, 0);
    }
    addSubview(m_contentView);
    updateSelectionBackground();
    setNeedsLayout();
}

void CollectionViewCell::didMoveToSuperview() {
    View::didMoveToSuperview();
    installSubviews();
}

void CollectionViewCell::layoutSubviews() {
    installSubviews();
    View::layoutSubviews();
    for (const auto& view : {m_contentView, m_backgroundView, m_selectedBackgroundView}) {
        if (view) {
            view->setFrame(bounds());
        }
    }
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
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

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (m_selectedBackgroundView == view) {
        return;
    }
    if (m_selectedBackgroundView && m_selectedBackgroundView->superview().get() == this) {
        m_selectedBackgroundView->removeFromSuperview();
    }
    m_selectedBackgroundView = std::move(view);
    updateSelectionBackground();
}

void CollectionViewCell::setSelected(bool selected) {
    m_selected = selected;
    updateSelectionBackground();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    updateSelectionBackground();
}

void CollectionViewCell::prepareForReuse() {
    m_selected = false;
    m_highlighted = false;
    updateSelectionBackground();
    ViewAnimation::performWithoutAnimation([this] {
        setAlpha(1);
        setHidden(false);
    });
}

void CollectionViewCell::updateSelectionBackground() {
    if (!m_installed || !m_selectedBackgroundView) {
        return;
    }
    const bool shown = m_selected || m_highlighted;
    const bool present = m_selectedBackgroundView->superview().get() == this;
    if (shown && !present) {
        const bool hasBackground = m_backgroundView && m_backgroundView->superview().get() == this;
        insertSubview(m_selectedBackgroundView, hasBackground ? 1 : 0);
        m_selectedBackgroundView->setFrame(bounds());
    } else if (!shown && present) {
        m_selectedBackgroundView->removeFromSuperview();
    }
}

} // namespace kit
