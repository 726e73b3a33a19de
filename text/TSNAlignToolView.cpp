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
    TSNToolView::setupContents();
    setupSwitchView();
    setupTableView();
    setupSliders();
}

void TSNAlignToolView::setupSwitchView() {
    m_switchView = TSNSwitchView::make();
    m_switchView->setTopIcon(kit::imageNamed("align_general_icon"));
    m_switchView->setBottomIcon(kit::imageNamed("align_pro_icon"));
    m_switchView->setTopTitle(base::localized("Basic"));
    m_switchView->setBottomTitle(base::localized("Pro"));
    m_switchView->presentInView(sharedView());
    m_switchView->switchToState(TSNToolsConfigurations::sharedConfigs().integerForKey(
                                    TSNToolsConfigurations::kAlignToolSwitchStateKey, 0) == 1
                                    ? 1
                                    : 0,
                                false);
}

void TSNAlignToolView::setupTableView() {
    m_alignsTableView = TSNBaseToolTableView::make();
    m_alignsTableView->setScrollEnabled(false);
    const auto self = std::static_pointer_cast<TSNAlignToolView>(sharedView());
    m_alignsTableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    m_alignsTableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    m_alignsTableView->registerClass<TSNAlignCell>(kCellIdentifier);
    m_switchView->bottomContainer()->addSubview(m_alignsTableView);
}

void TSNAlignToolView::setupSliders() {
    m_lineSpacingSliderView = TSNSliderView::make();
    m_charsSpacingSliderView = TSNSliderView::make();
    m_curveSliderView = TSNSliderView::make();
    m_lineSpacingSliderView->setThumbImage(kit::imageNamed("vertical_spacing_icon"));
    m_charsSpacingSliderView->setThumbImage(kit::imageNamed("horizontal_spacing_icon"));
    m_curveSliderView->setThumbImage(kit::imageNamed("curve_icon"));
    std::weak_ptr<TSNAlignToolView> weak = std::static_pointer_cast<TSNAlignToolView>(sharedView());
    m_lineSpacingSliderView->setUpdateBlock([weak](double value) {
        if (const auto self = weak.lock()) {
            if (self->m_textElementToEdit) {
                self->m_textElementToEdit->setLineSpacing(value);
            }
            self->m_usedSliders.insert("Line Spacing");
        }
    });
    m_charsSpacingSliderView->setUpdateBlock([weak](double value) {
        if (const auto self = weak.lock()) {
            if (self->m_textElementToEdit) {
                self->m_textElementToEdit->setCharacterSpacing(value);
            }
            self->m_usedSliders.insert("Character Spacing");
        }
    });
    m_curveSliderView->setUpdateBlock([weak](double value) {
        if (const auto self = weak.lock()) {
            if (self->m_textElementToEdit) {
                self->m_textElementToEdit->setCurve(value);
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
    m_curveSliderView->setMinValue(-1);
    m_curveSliderView->setMaxValue(1);
    for (const auto& slider : {m_lineSpacingSliderView, m_charsSpacingSliderView, m_curveSliderView}) {
        slider->setAnchors({0});
        slider->setValue(0);
    }
}

void TSNAlignToolView::layoutSubviews() {
    TSNToolView::layoutSubviews();
    layoutPanes();
}

void TSNAlignToolView::layoutPanes() {
    if (!m_switchView || !m_alignsTableView || !m_curveSliderView) {
        return; // still being built
    }
    m_switchView->layoutIfNeeded();
    const gfx::Rect bottom = m_switchView->bottomContainer()->bounds();
    const double tableHeight = kRowHeight * static_cast<double>(m_aligns.size());
    m_alignsTableView->setFrame(gfx::Rect(0, (bottom.size.height - tableHeight) / 2,
                                          bottom.size.width, tableHeight));
    const gfx::Rect top = m_switchView->topContainer()->bounds();
    const double sliderHeight = std::max(0.0, (top.size.height - 30) / 3);
    double y = 5;
    for (const auto& slider : {m_lineSpacingSliderView, m_charsSpacingSliderView, m_curveSliderView}) {
        slider->setFrame(gfx::Rect(0, y, top.size.width, sliderHeight));
        y += sliderHeight + 10;
    }
}

void TSNAlignToolView::editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) {
    TSNToolView::editDrawableElement(element);
    if (element && element->type() == 1) {
        if (auto text = std::dynamic_pointer_cast<TSNTextElementView>(element)) {
            setTextElementToEdit(std::move(text));
        }
    }
    m_lineSpacingSliderView->setValue(m_textElementToEdit ? m_textElementToEdit->lineSpacing() : 0);
    m_charsSpacingSliderView->setValue(m_textElementToEdit ? m_textElementToEdit->characterSpacing()
                                                           : 0);
    m_curveSliderView->setValue(m_textElementToEdit ? m_textElementToEdit->curve() : 0);
}

void TSNAlignToolView::setTextElementToEdit(std::shared_ptr<TSNTextElementView> element) {
    m_textElementToEdit = std::move(element);
    m_alignsTableView->reloadData();
}

void TSNAlignToolView::didHide() {
    TSNToolView::didHide();
    TSNToolsConfigurations::sharedConfigs().setNumber(
        TSNToolsConfigurations::kAlignToolSwitchStateKey, static_cast<double>(m_switchView->state()));
    TSNStats::logMostPopularTextAlignment(m_textElementToEdit ? m_textElementToEdit->textAlignment()
                                                              : 0);
    for (const auto& name : m_usedSliders) {
        TSNStats::logAlignProUsage(name);
    }
}

int TSNAlignToolView::tableViewNumberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(m_aligns.size());
}

double TSNAlignToolView::tableViewHeightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) {
    return kRowHeight;
}

std::shared_ptr<kit::TableViewCell>
TSNAlignToolView::tableViewCellForRowAtIndexPath(kit::TableView& tableView,
                                                 const kit::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<TSNAlignCell>(
        tableView.dequeueReusableCell(kCellIdentifier, indexPath));
    if (!cell || indexPath.row < 0 || indexPath.row >= static_cast<int>(m_aligns.size())) {
        return cell;
    }
    const std::int64_t alignment = m_aligns[static_cast<std::size_t>(indexPath.row)];
    cell->setupWithAlignment(alignment);
    if (m_textElementToEdit && m_textElementToEdit->textAlignment() == alignment) {
        tableView.selectRow(indexPath, kit::SelectionAnimated::No, kit::TableViewScrollPosition::None);
    }
    return cell;
}

void TSNAlignToolView::tableViewDidSelectRowAtIndexPath(kit::TableView&,
                                                        const kit::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(m_aligns.size())) {
        return;
    }
    const std::int64_t alignment = m_aligns[static_cast<std::size_t>(indexPath.row)];
    TSNElementsConfigurations::sharedConfigs().setActiveAlignment(alignment);
    if (m_textElementToEdit) {
        m_textElementToEdit->setTextAlignment(alignment);
    }
    if (m_selectionBlock) {
        const auto block = m_selectionBlock;
        block(alignment);
    }
}
