/*
 * Provides the shared behaviour of the slider tools: it applies the Look on setup, loads the
 * slider from an attached model (clamped into 0 to 1), and writes every slider change into the
 * model before the base handles it.
 */
#include "adjustments/TSNImageAdjustmentToolView.h"

#include "adjustments/chain/TSNImageEditor.h"

#include "platform/kit/NamedImage.h"

#include <algorithm>

void TSNImageAdjustmentToolView::setupContents() {
    TSNSliderToolView::setupContents();
    setValue(m_look.initialValue);
    setCheckForMinShift(true);
    setCenteredSlider(m_look.centeredTrack);
    setMinValueImage(kit::imageNamed(m_look.minValueIconName));
    setMaxValueImage(kit::imageNamed(m_look.maxValueIconName));
}

void TSNImageAdjustmentToolView::setImageEditorToEdit(std::shared_ptr<TSNImageEditor> imageEditor) {
    m_imageEditorToEdit = std::move(imageEditor);
    if (m_imageEditorToEdit) {
        // A model value outside the slider's range is clamped, so 1.4 shows as 1.
        setValue(std::clamp(sliderValueFromModel(*m_imageEditorToEdit), 0.0, 1.0));
    }
}

void TSNImageAdjustmentToolView::sliderValueChanged() {
    if (m_imageEditorToEdit) {
        // The model is written before the base's handling, so that handling sees it updated.
        applySliderValue(*m_imageEditorToEdit, value());
    }
    TSNSliderToolView::sliderValueChanged();
}
