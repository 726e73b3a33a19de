#pragma once

// The alignment and spacing tool: a two-pane switch whose basic pane lists the alignments
// (right, centre, left) and whose professional pane holds three upright sliders for the line
// spacing, the letter spacing and the bend of the text. Every change goes straight into the
// edited text element; a chosen alignment is also the alignment of the next new text. The tool
// remembers its pane for the next opening and reports, when it closes, the alignment in use and
// which sliders were moved.

#include "text/TSNTextListToolView.h"
#include "tools/TSNSliderView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TSNAlignToolView : public TSNTextListToolView {
public:
    static constexpr const char* kCellIdentifier = "align_cell_identifier";
    static constexpr double kRowHeight = 66;
    static constexpr float kLineSpacingMin = -0.7f;
    static constexpr float kLineSpacingMax = 1.5f;
    static constexpr float kCharsSpacingMin = -0.3f;
    static constexpr float kCharsSpacingMax = 0.8f;

    const std::shared_ptr<TSNSwitchView>& switchView() const { return m_switchView; }
    const std::vector<std::int64_t>& aligns() const { return m_aligns; }
    const std::shared_ptr<TSNBaseToolTableView>& alignsTableView() const { return m_alignsTableView; }
    const std::shared_ptr<TSNSliderView>& lineSpacingSliderView() const { return m_lineSpacingSliderView; }
    const std::shared_ptr<TSNSliderView>& charsSpacingSliderView() const { return m_charsSpacingSliderView; }
    const std::shared_ptr<TSNSliderView>& curveSliderView() const { return m_curveSliderView; }
    const std::set<std::string>& usedSliders() const { return m_usedSliders; }
    void setSelectionBlock(std::function<void(std::int64_t)> block) {
        m_selectionBlock = std::move(block);
    }

    void didHide() override;
    void layoutSubviews() override;

protected:
    void setupContents() override;
    void textElementDidChange() override;

    int listRowCount(int section) override;
    void configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
    bool isListRowInUse(const kit::IndexPath& indexPath) override;
    void listRowPicked(const kit::IndexPath& indexPath) override;

private:
    void setupSwitchView();
    void setupTableView();
    void setupSliders();
    void configureSlidersValues();
    void layoutPanes();

    std::shared_ptr<TSNSwitchView> m_switchView;
    std::vector<std::int64_t> m_aligns{2, 1, 0};
    std::shared_ptr<TSNBaseToolTableView> m_alignsTableView;
    std::shared_ptr<TSNSliderView> m_lineSpacingSliderView;
    std::shared_ptr<TSNSliderView> m_charsSpacingSliderView;
    std::shared_ptr<TSNSliderView> m_curveSliderView;
    std::set<std::string> m_usedSliders;
    std::function<void(std::int64_t)> m_selectionBlock;
};
