#pragma once

// The photo under the canvas on the editor screen. It owns the photo's adjustment model, keeps
// its own frame at the photo's proportions, as large as its superview allows and centred in
// it, and on every redraw pulse of the model has the adjusted screen copy drawn by its
// renderer. The editor adds the canvas as a subview filling it, above the picture.

#include "adjustments/chain/TSNImageEditor.h"
#include "editor/TSNImageRender.h"

#include "platform/base/Disposable.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include <memory>
#include <vector>

class TSNImageEditorView : public kit::View {
public:
    /// Ratios closer than this count as equal (the frame is kept).
    static constexpr double kRatioTolerance = 0.0001;
    /// The second render of a new photo comes this long after updateImage.
    static constexpr double kSecondRenderDelay = 0.05;

    static std::shared_ptr<TSNImageEditorView> make();
    TSNImageEditorView();
    ~TSNImageEditorView() override;

    const std::shared_ptr<TSNImageEditor>& imageEditor() const { return m_imageEditor; }
    const std::shared_ptr<TSNImageRender>& imageRender() const { return m_imageRender; }
    double bottomOffset() const { return m_bottomOffset; }

    /// Adds the photo view to `view`.
    void presentInView(const std::shared_ptr<kit::View>& view);
    /// Resets the adjustments, gives the model the photo (null: the grey square) and raises the
    /// redraw pulse, now and once more 0.05 s later.
    void updateImage(const gfx::Image& image);
    /// Fits the frame to the picture's proportions when they changed (or the frame is still
    /// empty), then draws it. Nothing for an empty picture or one whose sides are zero or not
    /// finite.
    void renderImage(const imaging::Recipe& image);
    /// Replaces the frame constraints: the largest rectangle of `ratio` (width / height) that
    /// fits the superview, centred (moved up by bottomOffset). Nothing without a superview or
    /// for a ratio that is zero or not finite.
    void updateFrameWithSidesRatio(double ratio);
    void setBottomOffset(double offset) { setBottomOffset(offset, true); }
    void setBottomOffset(double offset, bool animated);

private:
    void setupImageRender();
    void subscribeToModel();

    std::shared_ptr<TSNImageEditor> m_imageEditor;
    double m_bottomOffset = 0;
    std::shared_ptr<TSNImageRender> m_imageRender;
    base::Disposable m_processedImageDisposable;
    std::vector<std::shared_ptr<kit::LayoutConstraint>> m_frameConstraints;
    std::shared_ptr<kit::LayoutConstraint> m_centerYConstraint;
};
