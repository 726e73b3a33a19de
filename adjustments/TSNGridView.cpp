/*
 * Builds and positions a grid of thin line views that ignore touches. The lines are rebuilt
 * whenever the count, thickness or colour changes: layoutLines removes the old ones through clean,
 * adds one vertical and one horizontal line per step, and then forces a layout. layoutSubviews
 * then places each pair at its fraction of the bounds. setVisible only animates alpha, and
 * presentInView pins the grid to fill its host.
 */
#include "adjustments/TSNGridView.h"

#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"
#include "ui/UIView+TSNAligning.h"

std::shared_ptr<TSNGridView> TSNGridView::make() {
    // The constructor creates no lines, so make builds the default two pairs right away.
    auto grid = std::make_shared<TSNGridView>();
    grid->layoutLines();
    return grid;
}

TSNGridView::TSNGridView()
    : m_linesThickness(1 / kit::Screen::main().scale()),
      m_linesColor(gfx::Color::white().withAlpha(0.95)) {
    // Touches pass through the grid to the views beneath it.
    setUserInteractionEnabled(false);
}

void TSNGridView::setLinesNumber(std::size_t number) {
    m_linesNumber = number;
    layoutLines();
}

void TSNGridView::setLinesThickness(double thickness) {
    m_linesThickness = thickness;
    layoutLines();
}

void TSNGridView::setLinesColor(const gfx::Color& color) {
    m_linesColor = color;
    layoutLines();
}

std::vector<std::shared_ptr<kit::View>> TSNGridView::allLines() const {
    std::vector<std::shared_ptr<kit::View>> lines = m_verticalLines;
    lines.insert(lines.end(), m_horizontalLines.begin(), m_horizontalLines.end());
    return lines;
}

void TSNGridView::setVisible(bool visible) {
    const std::weak_ptr<kit::View> weak = sharedView();
    kit::ViewAnimation::animate(0.25, [weak, visible] {
        if (const auto self = weak.lock()) {
            self->setAlpha(visible ? 1 : 0);
        }
    });
}

void TSNGridView::presentInView(const std::shared_ptr<kit::View>& view) {
    tsn_addFillingView(*view, *this);
}

void TSNGridView::clean() {
    // allLines is read before the vectors are cleared, so every line is taken off its superview.
    for (const auto& line : allLines()) {
        line->removeFromSuperview();
    }
    m_verticalLines.clear();
    m_horizontalLines.clear();
}

void TSNGridView::layoutLines() {
    clean();
    for (std::size_t i = 1; i <= m_linesNumber; ++i) {
        // One vertical and one horizontal line are added per step, so both vectors always have the
        // same length; layoutSubviews indexes both with the same i.
        auto vertical = kit::View::make();
        vertical->setBackgroundColor(m_linesColor);
        vertical->setUserInteractionEnabled(false);
        addSubview(vertical);
        m_verticalLines.push_back(vertical);
        auto horizontal = kit::View::make();
        horizontal->setBackgroundColor(m_linesColor);
        horizontal->setUserInteractionEnabled(false);
        addSubview(horizontal);
        m_horizontalLines.push_back(horizontal);
    }
    // Forces an immediate layout, so new lines are placed at once instead of waiting for the next
    // pass.
    setNeedsLayout();
    layoutIfNeeded();
}

void TSNGridView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    const double n = static_cast<double>(m_linesNumber) + 1;
    for (std::size_t i = 0; i < m_verticalLines.size(); ++i) {
        // Each line is centred on its fraction. For example, with 2 lines and a width of 300, f is
        // 1/3 and 2/3, so x = 100 - t/2 and 200 - t/2. With 0 lines nothing is placed.
        const double f = static_cast<double>(i + 1) / n;
        m_verticalLines[i]->setFrame(
            gfx::Rect(size.width * f - m_linesThickness / 2, 0, m_linesThickness, size.height));
        m_horizontalLines[i]->setFrame(
            gfx::Rect(0, size.height * f - m_linesThickness / 2, size.width, m_linesThickness));
    }
}
