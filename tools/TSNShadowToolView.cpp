/*
 * Maps the edited element's shadow radius onto a 0-to-1 slider. Editing loads radius / 30 into the
 * slider, and each change writes value * 30 back before the base class passes it on.
 */
#include "tools/TSNShadowToolView.h"

#include "editor/TSNDrawableElementView.h"
#include "platform/kit/NamedImage.h"

void TSNShadowToolView::setupContents() {
    TSNSliderToolView::setupContents();
    setValue(0);
    setMinValueImage(kit::imageNamed("min_shadow_icon.png"));
    setMaxValueImage(kit::imageNamed("max_shadow_icon.png"));
}

void TSNShadowToolView::editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) {
    TSNSliderToolView::editDrawableElement(element);
    if (element) {
        // Example: a radius of 15 puts the thumb at 0.5; a null element leaves the slider where it
        // was.
        setValue(element->shadowRadius() / kMaxShadowRadius);
    }
}

void TSNShadowToolView::sliderValueChanged() {
    if (const auto& element = elementToEdit()) {
        element->setShadowRadius(value() * kMaxShadowRadius);
    }
    TSNSliderToolView::sliderValueChanged();
}
