#pragma once

// The crop view's zooming container. Its frame always equals the crop frame; while the frame's
// left or top side is dragged it moves its content offset by the same amount, so the image
// stays still on screen. It answers every point as inside itself, so touches anywhere in the
// crop view that the frame's edge areas do not take reach it.

#include "platform/kit/ScrollView.h"

#include <memory>

class TSNCropScrollView : public kit::ScrollView {
public:
    static std::shared_ptr<TSNCropScrollView> make();
    TSNCropScrollView();

    /// The frame last given: stored, then applied.
    const gfx::Rect& outOfRotationFrame() const { return m_outOfRotationFrame; }
    void setCropFrame(const gfx::Rect& frame);

    const gfx::Rect& beforeCropFrame() const { return m_beforeCropFrame; }
    gfx::Point beforeCropOffset() const { return m_beforeCropOffset; }

    /// Snapshot of the frame and the offset that later frame steps are measured from.
    void prepareForCrop();
    /// A new snapshot when the offset lies at or beyond an edge of the content.
    void checkForPrepareForCrop();
    /// Keeps the image still while the frame moves to `frame`.
    void adaptContentOffsetForFrameUpdate(const gfx::Rect& frame);

    /// Adds this view to `view` and pins its four edges to that view's.
    void presentInView(const std::shared_ptr<kit::View>& view);

    bool pointInside(gfx::Point point, const kit::Event* event) const override;

private:
    gfx::Rect m_outOfRotationFrame;
    gfx::Rect m_beforeCropFrame;
    gfx::Point m_beforeCropOffset;
};
