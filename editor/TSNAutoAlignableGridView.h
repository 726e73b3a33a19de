#pragma once

// The canvas's guide-line overlay: while a dragged element is snapped to an anchor, a 1-point
// line in the accent colour marks the line it is snapped to. It takes no touches.

#include "editor/TSNAutoAlignableView.h"
#include "platform/kit/View.h"

#include <memory>

class TSNAutoAlignableGridView : public kit::View, public TSNAutoAlignableViewDelegate {
public:
    static std::shared_ptr<TSNAutoAlignableGridView> make();

    TSNAutoAlignableGridView();

    /// Clear, no interaction, added to `view` and filling it.
    void presentInView(kit::View& view);

    /// The horizontal guide (1 point high, the overlay's width); null while not shown.
    const std::shared_ptr<kit::View>& verticalLine() const { return m_verticalLine; }
    /// The vertical guide (1 point wide, the overlay's height); null while not shown.
    const std::shared_ptr<kit::View>& horizontalLine() const { return m_horizontalLine; }

    /// Shows the vertical guide with its left edge at x, unless one is already shown.
    void viewDidAutoAlignedToXAxis(TSNAutoAlignableView& view, double x) override;
    /// Shows the horizontal guide with its top edge at y, unless one is already shown.
    void viewDidAutoAlignedToYAxis(TSNAutoAlignableView& view, double y) override;
    void viewDidEndAutoAlignToYAxis(TSNAutoAlignableView& view) override;
    void viewDidEndAutoAlignToXAxis(TSNAutoAlignableView& view) override;

    /// Removes both guides (the horizontal one first).
    void clean();

    /// A new plain view in the accent colour.
    static std::shared_ptr<kit::View> anchorAxisLine();

private:
    void removeVerticalLine();
    void removeHorizontalLine();

    std::shared_ptr<kit::View> m_verticalLine;
    std::shared_ptr<kit::View> m_horizontalLine;
};
