/*
 * Passes the editor's contrast value to the slider and back unchanged, so a slider value and the
 * stored contrast are the same number.
 */
#include "adjustments/TSNContrastToolView.h"

#include "adjustments/chain/TSNImageEditor.h"

TSNContrastToolView::TSNContrastToolView()
    : TSNImageAdjustmentToolView({0, true, "contrast_grey.png", "contrast_grey_full.png"}) {}

double TSNContrastToolView::sliderValueFromModel(const TSNImageEditor& imageEditor) const {
    return imageEditor.contrastValue();
}

void TSNContrastToolView::applySliderValue(TSNImageEditor& imageEditor, double value) const {
    imageEditor.setContrastValue(value);
}
