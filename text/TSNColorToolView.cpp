/*
 * Runs the colour tool's two panes and keeps the colour manager's lists, the active colour and the
 * edited element in step. setupContents builds the switch, the two-section table below it (section
 * 0 the user-created colours, section 1 the presets) and the picker above it. The list callbacks
 * map index paths to those lists through colorAtIndexPath. Leaving the picker pane, or hiding
 * while on it, turns the picked colour into a user-created colour through generateColor. A removal
 * hint is shown beside the first row when the hint manager asks for it, and it is dropped on
 * scroll, when a removal begins and on hide.
 */
#include "text/TSNColorToolView.h"

#include "text/TSNElementsConfigurations.h"
#include "tools/TSNColorManager.h"
#include "tools/TSNColorToolCell.h"
#include "tools/TSNDeviceValue.h"
#include "tools/TSNToolsConfigurations.h"

#include "app/TSNHintManager.h"
#include "app/TSNHintView.h"
#include "editor/TSNDrawableElementView.h"
#include "ui/UIColor+TSNColors.h"

#include "platform/base/Localization.h"
#include "platform/kit/NamedImage.h"

TSNColorToolView::TSNColorToolView() {
    // Clipping is off so subviews such as the hint may draw outside this view's bounds.
    setClipsToBounds(false);
}

void TSNColorToolView::setupContents() {
    TSNListToolView::setupContents();
    setClipsToBounds(false);
    std::weak_ptr<TSNColorToolView> weak = std::static_pointer_cast<TSNColorToolView>(sharedView());

    m_switchView =
        makePaneSwitch({kit::imageNamed("colors_icon"), base::localized("Presets")},
                       {kit::imageNamed("custom_colors_icon"), base::localized("Custom")},
                       TSNToolsConfigurations::kColorToolSwitchStateKey);
    // State 1 is the picker pane. Switching to it resets the table to its top; switching away
    // saves the mixed colour before the hint is placed.
    m_switchView->setDidSwitchBlock([weak](long, long state) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (state == 1) {
            self->m_colorsTableView->setContentOffset(gfx::Point(0, 0));
        } else {
            // The mixed colour first: the hint points at the list as it will stand.
            self->generateColor();
            self->showColorRemoveHintIfNeeded();
        }
    });

    m_colorsTableView = makeListTable<TSNColorToolCell>(
        kCellIdentifier, m_switchView->bottomContainer(), tsn_phoneOr(66, 84));
    m_colorsTableView->setBounces(false);

    m_colorPicker = TSNColorPickerView::make();
    m_colorPicker->setSelectionBlock([weak](const gfx::Color& color) {
        const auto tool = weak.lock();
        // Each picked colour goes to the element live; it becomes a stored colour only through
        // generateColor.
        if (tool && tool->elementToEdit()) {
            tool->elementToEdit()->setColor(color);
        }
    });
    m_switchView->topContainer()->addSubview(m_colorPicker);
}

void TSNColorToolView::layoutSubviews() {
    TSNListToolView::layoutSubviews();
    if (!m_switchView || !m_colorsTableView || !m_colorPicker) {
        return; // still being built
    }
    m_switchView->layoutIfNeeded();
    m_colorsTableView->setFrame(m_switchView->bottomContainer()->bounds());
    m_colorPicker->setFrame(m_switchView->topContainer()->bounds());
}

void TSNColorToolView::editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) {
    TSNListToolView::editDrawableElement(element);
    if (element) {
        // Without an element, the picker keeps its previous colour.
        m_colorPicker->setSelectedColor(element->color());
    }
    m_colorsTableView->reloadData();
    // Scrolls after the reload so that the row positions match the current lists.
    scrollToSelectedColor();
}

void TSNColorToolView::didHide() {
    TSNListToolView::didHide();
    hideColorRemoveHint();
    rememberPane(*m_switchView, TSNToolsConfigurations::kColorToolSwitchStateKey);
    // Hiding while on the picker pane saves the mixed colour, just as leaving that pane would.
    if (m_switchView->state() == 1) {
        generateColor();
    }
}

void TSNColorToolView::generateColor() {
    const gfx::Color color = m_colorPicker->selectedColor();
    // The colour is added before the reload, so its row exists when scrollToSelectedColor looks
    // for it.
    TSNColorManager::sharedManager().addCustomColor(color);
    TSNElementsConfigurations::sharedConfigs().setActiveColor(color);
    m_colorsTableView->reloadData();
    scrollToSelectedColor();
}

void TSNColorToolView::removeCustomColorAtIndex(int row) {
    // A negative row is ignored.
    if (row < 0) {
        return;
    }
    TSNColorManager::sharedManager().removeCustomColorAtIndex(static_cast<std::size_t>(row));
    // Only section 0 is reloaded, because a removal changes only the user-created list.
    m_colorsTableView->reloadSections({0}, kit::TableViewRowAnimation::Fade);
}

gfx::Color TSNColorToolView::colorAtIndexPath(const kit::IndexPath& indexPath) const {
    const auto& manager = TSNColorManager::sharedManager();
    // Section 0 reads the user-created list; any other section reads the presets.
    const auto& list = indexPath.section == 0 ? manager.customColors() : manager.colors();
    // An out-of-range row yields clear instead of reading past the list.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= list.size()) {
        return gfx::Color::clear();
    }
    return list[static_cast<std::size_t>(indexPath.row)];
}

void TSNColorToolView::scrollToSelectedColor() {
    const auto& element = elementToEdit();
    if (!element) {
        return;
    }
    const auto& manager = TSNColorManager::sharedManager();
    // Walks allColors for the first colour that tsn_isEqualToColor matches, then finds that exact
    // value in the user-created list first and the presets second to get its section and row. A
    // colour in both lists is therefore shown in section 0.
    for (const auto& color : manager.allColors()) {
        if (!tsn_isEqualToColor(element->color(), color)) {
            continue;
        }
        const auto& custom = manager.customColors();
        const bool inCustom = std::find(custom.begin(), custom.end(), color) != custom.end();
        const auto& list = inCustom ? custom : manager.colors();
        const auto found = std::find(list.begin(), list.end(), color);
        if (found != list.end()) {
            // Lays out first so the table has its frame before it moves.
            layoutIfNeeded();
            m_colorsTableView->moveToSelectedItem(
                kit::IndexPath(inCustom ? 0 : 1, static_cast<int>(found - list.begin())));
        }
        // Stops at the first match even when the exact value is in neither list.
        return;
    }
}

void TSNColorToolView::showColorRemoveHintIfNeeded() {
    // The list comes back from hiding with the switch: its rows exist once it is laid out.
    m_colorsTableView->layoutIfNeeded();
    const auto cell = m_colorsTableView->cellForRow(kit::IndexPath(0, 0));
    const auto manager = TSNHintManager::sharedManager();
    // Nothing is shown when there is no first row, no hint manager, or the manager does not need
    // the hint.
    if (!cell || !manager || !manager->needColorRemoveHint()) {
        return;
    }
    // Drops any hint already shown, so at most one is on screen.
    hideColorRemoveHint();
    m_presentedHintView = manager->colorRemoveHint();
    if (!m_presentedHintView) {
        return;
    }
    const auto pane = m_switchView->bottomContainer();
    pane->addSubview(m_presentedHintView);
    // The very large size lets the hint take its natural size.
    const gfx::Size size = m_presentedHintView->sizeThatFits(gfx::Size(1e6, 1e6));
    const double centerY = tsn_phoneOr(33, 42);
    const gfx::Rect cellFrame = cell->convertRectTo(cell->bounds(), pane.get());
    // The hint sits 1.3 preferred widths to the right of the first cell's left edge and is centred
    // on half the row height.
    m_presentedHintView->setFrame(gfx::Rect(cellFrame.origin.x + 1.3 * preferredWidth(),
                                            centerY - size.height / 2, size.width, size.height));
}

void TSNColorToolView::hideColorRemoveHint() {
    // Takes the hint out of the member before success() runs, so a nested call finds none.
    if (const auto hint = std::move(m_presentedHintView)) {
        m_presentedHintView.reset();
        hint->success();
    }
}

int TSNColorToolView::listRowCount(int section) {
    const auto& manager = TSNColorManager::sharedManager();
    return static_cast<int>(section == 0 ? manager.customColorsNumber() : manager.colorsNumber());
}

bool TSNColorToolView::isListRowInUse(const kit::IndexPath& indexPath) {
    const auto& element = elementToEdit();
    return element && tsn_isEqualToColor(element->color(), colorAtIndexPath(indexPath));
}

void TSNColorToolView::configureListCell(kit::TableViewCell& listCell,
                                         const kit::IndexPath& indexPath) {
    const gfx::Color color = colorAtIndexPath(indexPath);
    auto* cell = dynamic_cast<TSNColorToolCell*>(&listCell);
    if (!cell) {
        return;
    }
    cell->setColor(color);
    cell->setCustom(indexPath.section == 0);
    const int customCount = static_cast<int>(TSNColorManager::sharedManager().customColorsNumber());
    // Only the last user-created row shows a separator, which divides the two sections; with 3
    // custom colours that is row 2 of section 0.
    cell->setSeparatorHidden(!(indexPath.section == 0 && indexPath.row == customCount - 1));
    if (indexPath.section == 0) {
        std::weak_ptr<TSNColorToolView> weak =
            std::static_pointer_cast<TSNColorToolView>(sharedView());
        const int row = indexPath.row;
        // The row is captured when the cell is configured; the section reload after a removal
        // gives each cell its current row again.
        cell->setRemoveBlock([weak, row] {
            if (const auto self = weak.lock()) {
                self->removeCustomColorAtIndex(row);
            }
        });
        cell->setPrepareToRemoveBlock([weak] {
            if (const auto self = weak.lock()) {
                self->hideColorRemoveHint();
            }
        });
    } else {
        // Preset cells clear both blocks, since a reused cell may still carry them from a custom
        // row.
        cell->setRemoveBlock(nullptr);
        cell->setPrepareToRemoveBlock(nullptr);
    }
}

void TSNColorToolView::listRowPicked(const kit::IndexPath& indexPath) {
    const gfx::Color color = colorAtIndexPath(indexPath);
    TSNElementsConfigurations::sharedConfigs().setActiveColor(color);
    if (const auto& element = elementToEdit()) {
        element->setColor(color);
    }
    if (m_selectionBlock) {
        const auto block = m_selectionBlock;
        block(color);
    }
    // The picker follows the tapped colour, so switching to the picker pane starts from that
    // colour.
    m_colorPicker->setSelectedColor(color);
}

void TSNColorToolView::scrollViewDidScroll(kit::ScrollView& scrollView) {
    static_cast<void>(scrollView);
    // Any scroll of the table drops the hint, which is placed in pane coordinates and would no
    // longer sit by its row.
    hideColorRemoveHint();
}
