/*
 * Provides the cell machinery shared by table and collection cells. The constructor makes a
 * transparent content view the size of the cell. installSubviews, reached from didMoveToSuperview
 * or layoutSubviews, adds the background, content and accessory views once, in that order from
 * bottom to top. The background setters swap views in place and keep that stacking.
 * prepareForReuse resets state, and selectionBackgroundIndex tells subclasses where the selected
 * background belongs.
 */
#include "platform/kit/ReusableCell.h"

#include "platform/kit/ViewAnimation.h"

namespace kit {

ReusableCell::ReusableCell(const gfx::Rect& frame, std::string reuseIdentifier)
    : View(frame), m_reuseIdentifier(std::move(reuseIdentifier)) {
    m_contentView = View::make(bounds());
    m_contentView->setBackgroundColor(gfx::Color(0, 0, 0, 0));
}

void ReusableCell::installSubviews() {
    // Runs only once. Before the cell is owned by a shared_ptr, weak_from_this is empty, so
    // installing waits for a later call.
    if (m_installed || weak_from_this().expired()) {
        return;
    }
    m_installed = true;
    if (m_backgroundView) {
        insertSubview(m_backgroundView, 0);
    }
    addSubview(m_contentView);
    installAccessorySubviews();
    updateSelectionBackground(SelectionAnimated::No);
    setNeedsLayout();
}

void ReusableCell::didMoveToSuperview() {
    View::didMoveToSuperview();
    installSubviews();
}

void ReusableCell::layoutSubviews() {
    installSubviews();
    View::layoutSubviews();
    const gfx::Rect all = bounds();
    for (const auto& view : {m_contentView, m_backgroundView, m_selectedBackgroundView}) {
        if (view) {
            view->setFrame(all);
        }
    }
}

void ReusableCell::setBackgroundView(std::shared_ptr<View> view) {
    if (m_backgroundView == view) {
        return;
    }
    // The old view is removed only if it is still this cell's subview, so a view the application
    // moved elsewhere stays where it is.
    if (m_backgroundView && m_backgroundView->superview().get() == this) {
        m_backgroundView->removeFromSuperview();
    }
    m_backgroundView = std::move(view);
    if (m_backgroundView && m_installed) {
        // Index 0 keeps it under the content view. Before installation nothing is added here,
        // because installSubviews inserts it later.
        insertSubview(m_backgroundView, 0);
        m_backgroundView->setFrame(bounds());
    }
}

void ReusableCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (m_selectedBackgroundView == view) {
        return;
    }
    if (m_selectedBackgroundView && m_selectedBackgroundView->superview().get() == this) {
        m_selectedBackgroundView->removeFromSuperview();
    }
    m_selectedBackgroundView = std::move(view);
    updateSelectionBackground(SelectionAnimated::No);
}

void ReusableCell::prepareForReuse() {
    m_selected = false;
    m_highlighted = false;
    updateSelectionBackground(SelectionAnimated::No);
    ViewAnimation::performWithoutAnimation([this] {
        setAlpha(1);
        setHidden(false);
    });
}

std::size_t ReusableCell::selectionBackgroundIndex() const {
    // Example: with a background view installed as subview 0, the selected background goes at
    // index 1, above it and below the content view.
    return m_backgroundView && m_backgroundView->superview().get() == this ? 1 : 0;
}

} // namespace kit
