/*
 * Opens at full opacity, loads each edited element's opacity into the slider, and writes the
 * slider's value back to the element at every value change.
 */
#include "tools/TSNOpacityToolView.h"

#include "editor/TSNDrawableElementView.h"
#include "platform/kit/NamedImage.h"

void TSNOpacityToolView::setupContents() {
    TSNSliderToolView::setupContents();
    setValue(1);
    setMinValueImage(kit::imageNamed("min_opacity_icon.png"));
    setMaxValueImage(kit::imageNamed("max_opacity_icon.png"));
}

void TSNOpacityToolView::editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) {
    TSNSliderToolView::editDrawableElement(element);
    // With no element, the slider keeps its previous value.
    if (element) {
        setValue(element->opacity());
    }
}

void TSNOpacityToolView::sliderValueChanged() {
    TSNSliderToolView::sliderValueChanged();
    if (const auto& element = elementToEdit()) {
        element->setOpacity(value());
    }
}
