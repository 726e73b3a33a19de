#pragma once

// The base of the image panel's slider tools (blur, brightness, contrast): one slider from 0 to
// 1 that writes one value of the photo's adjustment model and is loaded from it. While the thumb
// is dragged only changes of at least the slider's least shift pass; the value at touch-up
// always does. The model redraws the photo after every value it receives.

#include "tools/TSNSliderToolView.h"

#include <memory>

class TSNImageEditor;

class TSNImageAdjustmentToolView : public TSNSliderToolView {
public:
    /// How a tool looks before a model is attached.
    struct Look {
        double initialValue = 0;
        bool centeredTrack = false;
        const char* minValueIconName = "";
        const char* maxValueIconName = "";
    };

    const std::shared_ptr<TSNImageEditor>& imageEditorToEdit() const { return m_imageEditorToEdit; }
    /// Stores the model and moves the slider to its value.
    void setImageEditorToEdit(std::shared_ptr<TSNImageEditor> imageEditor);
    /// Writes the slider's value into the model, then runs the base's change handling.
    void sliderValueChanged() override;

protected:
    explicit TSNImageAdjustmentToolView(Look look) : m_look(look) {}
    void setupContents() override;

    /// The model's value as a slider position.
    virtual double sliderValueFromModel(const TSNImageEditor& imageEditor) const = 0;
    /// Stores a slider position in the model.
    virtual void applySliderValue(TSNImageEditor& imageEditor, double value) const = 0;

private:
    Look m_look;
    std::shared_ptr<TSNImageEditor> m_imageEditorToEdit;
};
