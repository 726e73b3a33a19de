/*
 * Builds and drives the alignment tool. setupContents creates the pane switch, then the alignment
 * table in its bottom pane, then the three sliders in its top pane. Each slider's update block
 * writes into the edited text element and records the slider's name. The row count, the icon, the
 * in-use check and the pick all index the same m_aligns vector. textElementDidChange pulls the
 * element's values back into the table and sliders, and didHide saves the pane and logs the
 * alignment and each recorded slider name.
 */
#include "text/TSNAlignToolView.h"

#include "text/TSNAlignCell.h"
#include "text/TSNElementsConfigurations.h"
#include "text/TSNTextElementView.h"
#include "tools/TSNToolsConfigurations.h"

#include "analytics/TSNStats.h"
#include "platform/base/Localization.h"
#include "platform/kit/NamedImage.h"

#include <algorithm>

void TSNAlignToolView::setupContents() {
    TSNTextListToolView::setupContents();
    setupSwitchView();
    // Runs after setupSwitchView because the table and the sliders go into the switch's bottom and
    // top containers.
    setupTableView();
    setupSliders();
}

void TSNAlignToolView::setupSwitchView() {
    m_switchView = makePaneSwitch({kit::imageNamed("align_general_icon"), base::localized("Basic")},
                                  {kit::imageNamed("align_pro_icon"), base::localized("Pro")},
                                  TSNToolsConfigurations::kAlignToolSwitchStateKey);
}

void TSNAlignToolView::setupTableView() {
    m_alignsTableView =
        makeListTable<TSNAlignCell>(kCellIdentifier, m_switchView->bottomContainer(), kRowHeight);
    // layoutPanes makes the table exactly as tall as its rows, so there is nothing to scroll.
    m_alignsTableView->setScrollEnabled(false);
}

void TSNAlignToolView::setupSliders() {
    m_lineSpacingSliderView = TSNSliderView::make();
    m_charsSpacingSliderView = TSNSliderView::make();
    m_curveSliderView = TSNSliderView::make();
    m_lineSpacingSliderView->setThumbImage(kit::imageNamed("vertical_spacing_icon"));
    m_charsSpacingSliderView->setThumbImage(kit::imageNamed("horizontal_spacing_icon"));
    m_curveSliderView->setThumbImage(kit::imageNamed("curve_icon"));
    // The blocks capture a weak pointer, so the sliders, which this view owns, hold no strong
    // reference back to it.
    std::weak_ptr<TSNAlignToolView> weak = std::static_pointer_cast<TSNAlignToolView>(sharedView());
    m_lineSpacingSliderView->setUpdateBlock([weak](double value) {
        if (const auto self = weak.lock()) {
            if (const auto& element = self->textElementToEdit()) {
                element->setLineSpacing(value);
            }
            // Recorded even when no element is edited, since it names the slider that was touched;
            // the set keeps one entry per slider however often it moves.
            self->m_usedSliders.insert("Line Spacing");
        }
    });
    m_charsSpacingSliderView->setUpdateBlock([weak](double value) {
        if (const auto self = weak.lock()) {
            if (const auto& element = self->textElementToEdit()) {
                element->setCharacterSpacing(value);
            }
            self->m_usedSliders.insert("Character Spacing");
        }
    });
    m_curveSliderView->setUpdateBlock([weak](double value) {
        if (const auto self = weak.lock()) {
            if (const auto& element = self->textElementToEdit()) {
                element->setCurve(value);
            }
            self->m_usedSliders.insert("Curve");
        }
    });
    configureSlidersValues();
    const auto pane = m_switchView->topContainer();
    pane->addSubview(m_lineSpacingSliderView);
    pane->addSubview(m_charsSpacingSliderView);
    pane->addSubview(m_curveSliderView);
}

void TSNAlignToolView::configureSlidersValues() {
    m_lineSpacingSliderView->setMinValue(kLineSpacingMin);
    m_lineSpacingSliderView->setMaxValue(kLineSpacingMax);
    m_charsSpacingSliderView->setMinValue(kCharsSpacingMin);
    m_charsSpacingSliderView->setMaxValue(kCharsSpacingMax);
    // Curve runs symmetrically about 0, from -1 to 1, unlike the two spacing ranges (-0.7 to 1.5
    // and -0.3 to 0.8).
    m_curveSliderView->setMinValue(-1);
    m_curveSliderView->setMaxValue(1);
    for (const auto& slider : {m_lineSpacingSliderView, m_charsSpacingSliderView, m_curveSliderView}) {
        // Each slider is anchored at 0 and starts there until textElementDidChange loads the
        // element's values.
        slider->setAnchors({0});
        slider->setValue(0);
    }
}

void TSNAlignToolView::layoutSubviews() {
    TSNTextListToolView::layoutSubviews();
    layoutPanes();
}

void TSNAlignToolView::layoutPanes() {
    if (!m_switchView || !m_alignsTableView || !m_curveSliderView) {
        return; // still being built
    }
    // The switch is laid out first so that its containers' bounds are current before the panes are
    // sized from them.
    m_switchView->layoutIfNeeded();
    const gfx::Rect bottom = m_switchView->bottomContainer()->bounds();
    // With three alignments the table is 198 points tall and centred vertically in the bottom
    // pane; in a 250-point pane it starts at y 26.
    const double tableHeight = kRowHeight * static_cast<double>(m_aligns.size());
    m_alignsTableView->setFrame(gfx::Rect(0, (bottom.size.height - tableHeight) / 2,
                                          bottom.size.width, tableHeight));
    const gfx::Rect top = m_switchView->topContainer()->bounds();
    // Three sliders share the pane after 30 points of margin (5 above and two 10-point gaps), so a
    // 180-point pane gives 50-point sliders at y 5, 65 and 125. The max keeps the height from
    // going negative in a pane shorter than 30.
    const double sliderHeight = std::max(0.0, (top.size.height - 30) / 3);
    double y = 5;
    for (const auto& slider : {m_lineSpacingSliderView, m_charsSpacingSliderView, m_curveSliderView}) {
        slider->setFrame(gfx::Rect(0, y, top.size.width, sliderHeight));
        y += sliderHeight + 10;
    }
}

void TSNAlignToolView::textElementDidChange() {
    const auto& element = textElementToEdit();
    // The reload reruns isListRowInUse so the row of the current alignment is marked; the sliders
    // show 0 when no text element is edited.
    m_alignsTableView->reloadData();
    m_lineSpacingSliderView->setValue(element ? element->lineSpacing() : 0);
    m_charsSpacingSliderView->setValue(element ? element->characterSpacing() : 0);
    m_curveSliderView->setValue(element ? element->curve() : 0);
}

void TSNAlignToolView::didHide() {
    TSNTextListToolView::didHide();
    rememberPane(*m_switchView, TSNToolsConfigurations::kAlignToolSwitchStateKey);
    const auto& element = textElementToEdit();
    // Logs 0 when no text element is being edited.
    TSNStats::logMostPopularTextAlignment(element ? element->textAlignment() : 0);
    // Each recorded slider name is logged once, in the set's sorted order.
    for (const auto& name : m_usedSliders) {
        TSNStats::logAlignProUsage(name);
    }
}

int TSNAlignToolView::listRowCount(int) { return static_cast<int>(m_aligns.size()); }

void TSNAlignToolView::configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) {
    if (auto* alignCell = dynamic_cast<TSNAlignCell*>(&cell)) {
        // Row 0 shows alignment 2 and row 2 shows alignment 0, since m_aligns is {2, 1, 0}.
        alignCell->setupWithAlignment(m_aligns[static_cast<std::size_t>(indexPath.row)]);
    }
}

bool TSNAlignToolView::isListRowInUse(const kit::IndexPath& indexPath) {
    return textElementToEdit() &&
           textElementToEdit()->textAlignment() == m_aligns[static_cast<std::size_t>(indexPath.row)];
}

void TSNAlignToolView::listRowPicked(const kit::IndexPath& indexPath) {
    const std::int64_t alignment = m_aligns[static_cast<std::size_t>(indexPath.row)];
    // The active alignment is stored even without an element, so the next new text uses it.
    TSNElementsConfigurations::sharedConfigs().setActiveAlignment(alignment);
    if (const auto& element = textElementToEdit()) {
        element->setTextAlignment(alignment);
    }
    if (m_selectionBlock) {
        // Calls a copy, so the block may replace m_selectionBlock while it runs.
        const auto block = m_selectionBlock;
        block(alignment);
    }
}
