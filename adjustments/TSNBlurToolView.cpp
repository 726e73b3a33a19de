/*
 * Converts between the editor's blur radius and a 0-to-1 slider value: reading divides by
 * kMaxBlurRadius and applying multiplies by it, so each undoes the other.
 */
#include "adjustments/TSNBlurToolView.h"

#include "adjustments/chain/TSNImageEditor.h"

TSNBlurToolView::TSNBlurToolView()
    : TSNImageAdjustmentToolView({1.0, false, "min_blur_icon.png", "max_blur_icon.png"}) {}

double TSNBlurToolView::sliderValueFromModel(const TSNImageEditor& imageEditor) const {
    return imageEditor.blurRadius() / TSNImageEditor::kMaxBlurRadius;
}

void TSNBlurToolView::applySliderValue(TSNImageEditor& imageEditor, double value) const {
    imageEditor.setBlurRadius(value * TSNImageEditor::kMaxBlurRadius);
}
