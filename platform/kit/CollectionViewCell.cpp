/*
 * Shows or hides the cell's selected-background view as its selected and highlighted flags change.
 * The view is inserted at selectionBackgroundIndex() and sized to the bounds, and is removed when
 * both flags are off.
 */
#include "platform/kit/CollectionViewCell.h"

namespace kit {

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : ReusableCell(gfx::Rect(0, 0, 50, 50), std::move(reuseIdentifier)) {
    // A transparent background, so only the content, background and selected-background views are
    // drawn.
    setBackgroundColor(gfx::Color(0, 0, 0, 0));
}

void CollectionViewCell::setSelected(bool selected) {
    m_selected = selected;
    updateSelectionBackground(SelectionAnimated::No);
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    updateSelectionBackground(SelectionAnimated::No);
}

// The view is shown and hidden at once, and the animation argument is ignored.
void CollectionViewCell::updateSelectionBackground(SelectionAnimated /*animated*/) {
    const std::shared_ptr<View>& selectedBackground = selectedBackgroundView();
    // Before the cell is installed, or with no selected background, the flags are only stored;
    // nothing is inserted.
    if (!isInstalled() || !selectedBackground) {
        return;
    }
    const bool shown = m_selected || m_highlighted;
    // Presence is tested by superview identity, so repeated calls never insert the view twice or
    // remove it from another parent.
    const bool present = selectedBackground->superview().get() == this;
    if (shown && !present) {
        insertSubview(selectedBackground, selectionBackgroundIndex());
        // The frame is set only on insertion, so the background follows the bounds at the moment
        // it appears.
        selectedBackground->setFrame(bounds());
    } else if (!shown && present) {
        selectedBackground->removeFromSuperview();
    }
}

} // namespace kit
