/*
 * Lists the installed fonts of the collection as TSNFontCell rows. The row whose name equals the
 * edited element's PostScript font name is marked in use. Picking a row updates three things in
 * order: the shared active font name, the edited element's face (at its current size), and the
 * selection callback. Hiding the tool logs the element's font name for statistics.
 */
#include "text/TSNFontToolView.h"

#include "text/TSNElementsConfigurations.h"
#include "text/TSNFontCell.h"
#include "text/TSNTextElementView.h"
#include "tools/TSNDeviceValue.h"

#include "analytics/TSNStats.h"

TSNFontToolView::TSNFontToolView(std::shared_ptr<TSNFontsCollection> fontsCollection)
    : m_fontsCollection(std::move(fontsCollection)) {
    // A null collection leaves the list empty, so listRowCount returns 0.
    if (m_fontsCollection) {
        for (const auto& font : m_fontsCollection->fonts) {
            if (font.font()) {
                m_fonts.push_back(font);
            }
        }
    }
}

void TSNFontToolView::setupContents() {
    TSNTextListToolView::setupContents();
    m_fontsTableView = makeListTable<TSNFontCell>(kCellIdentifier, sharedView(), tsn_padOr(84, 64));
}

double TSNFontToolView::preferredWidth() const { return tsn_phoneOr(180, 234); }

std::string TSNFontToolView::elementFontName() const {
    // Without a text element the name is empty; didHide and isListRowInUse both treat that as "no
    // element".
    return textElementToEdit() ? textElementToEdit()->font().postScriptName() : std::string();
}

void TSNFontToolView::didHide() {
    TSNTextListToolView::didHide();
    const std::string name = elementFontName();
    if (!name.empty()) {
        TSNStats::logMostPopularFont(name);
    }
}

int TSNFontToolView::listRowCount(int) { return static_cast<int>(m_fonts.size()); }

void TSNFontToolView::configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) {
    if (auto* fontCell = dynamic_cast<TSNFontCell*>(&cell)) {
        // The row indexes m_fonts directly; it stays in range because listRowCount reports
        // m_fonts.size().
        fontCell->setupWithFont(m_fonts[static_cast<std::size_t>(indexPath.row)]);
    }
}

bool TSNFontToolView::isListRowInUse(const kit::IndexPath& indexPath) {
    // The list's font name is compared with the element's PostScript name, so a row is marked only
    // when the two spellings are identical.
    return textElementToEdit() &&
           m_fonts[static_cast<std::size_t>(indexPath.row)].fontName == elementFontName();
}

void TSNFontToolView::listRowPicked(const kit::IndexPath& indexPath) {
    const TSNFont font = m_fonts[static_cast<std::size_t>(indexPath.row)];
    // The active font changes even when no element is being edited, so the next new text gets it.
    TSNElementsConfigurations::sharedConfigs().setActiveFontName(font.fontName);
    if (const auto& element = textElementToEdit()) {
        element->setFont(typeset::Font::named(font.fontName, element->font().size()));
    }
    if (m_selectionBlock) {
        if (const auto face = font.font()) {
            // Calling a copy keeps the callable alive even if it replaces m_selectionBlock while
            // it runs.
            const auto block = m_selectionBlock;
            block(*face);
        }
    }
}
