#pragma once

// A grid of evenly spaced lines: linesNumber vertical and linesNumber horizontal lines at
// i / (n + 1) of the width and the height (i = 1 ... n). The crop frame shows the thirds grid
// and the fine grid with it.

#include "platform/gfx/Color.h"
#include "platform/kit/View.h"

#include <memory>
#include <vector>

class TSNGridView : public kit::View {
public:
    static std::shared_ptr<TSNGridView> make();
    TSNGridView();

    std::size_t linesNumber() const { return m_linesNumber; }
    void setLinesNumber(std::size_t number);
    double linesThickness() const { return m_linesThickness; }
    void setLinesThickness(double thickness);
    const gfx::Color& linesColor() const { return m_linesColor; }
    void setLinesColor(const gfx::Color& color);
    const std::vector<std::shared_ptr<kit::View>>& verticalLines() const { return m_verticalLines; }
    const std::vector<std::shared_ptr<kit::View>>& horizontalLines() const {
        return m_horizontalLines;
    }
    /// The vertical lines followed by the horizontal lines.
    std::vector<std::shared_ptr<kit::View>> allLines() const;

    /// Fades the grid in (alpha 1) or out (alpha 0) over 0.25 s.
    void setVisible(bool visible);

    /// Adds this view to `view` and pins its four edges to that view's.
    void presentInView(const std::shared_ptr<kit::View>& view);

    /// Rebuilds the lines.
    void layoutLines();
    /// Removes every line.
    void clean();

    void layoutSubviews() override;

private:
    std::size_t m_linesNumber = 2;
    double m_linesThickness;
    gfx::Color m_linesColor;
    std::vector<std::shared_ptr<kit::View>> m_verticalLines;
    std::vector<std::shared_ptr<kit::View>> m_horizontalLines;
};
