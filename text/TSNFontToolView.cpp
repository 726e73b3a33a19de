#include "text/TSNFontToolView.h"

#include "text/TSNElementsConfigurations.h"
#include "text/TSNTextElementView.h"
#include "tools/TSNDeviceValue.h"

#include "analytics/TSNStats.h"

TSNFontToolView::TSNFontToolView(std::shared_ptr<TSNFontsCollection> fontsCollection)
    : m_fontsCollection(std::move(fontsCollection)) {
    if (m_fontsCollection) {
        for (const auto& font : m_fontsCollection->fonts) {
            if (font.font()) {
                m_fonts.push_back(font);
            }
        }
    }
}

void TSNFontToolView::setupContents() {
    TSNToolView::setupContents();
    setupFontsTable();
}

void TSNFontToolView::setupFontsTable() {
    m_fontsTableView = TSNBaseToolTableView::make();
    const auto self = std::static_pointer_cast<TSNFontToolView>(sharedView());
    m_fontsTableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    m_fontsTableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    m_fontsTableView->registerClass<TSNFontCell>(kCellIdentifier);
    addSubview(m_fontsTableView);
}

void TSNFontToolView::layoutSubviews() {
    TSNToolView::layoutSubviews();
    m_fontsTableView->setFrame(bounds());
}

double TSNFontToolView::preferredWidth() const { return tsn_phoneOr(180, 234); }

void TSNFontToolView::editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) {
    TSNToolView::editDrawableElement(element);
    if (element && element->type() == 1) {
        if (auto text = std::dynamic_pointer_cast<TSNTextElementView>(element)) {
            setTextElementToEdit(std::move(text));
        }
    }
}

std::string TSNFontToolView::elementFontName() const {
    return m_textElementToEdit ? m_textElementToEdit->font().postScriptName() : std::string();
}

void TSNFontToolView::setTextElementToEdit(std::shared_ptr<TSNTextElementView> element) {
    m_textElementToEdit = std::move(element);
    m_fontsTableView->reloadData();
    const std::string name = elementFontName();
    for (std::size_t i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts[i].fontName == name) {
            layoutIfNeeded();
            m_fontsTableView->moveToSelectedItem(kit::IndexPath(0, static_cast<int>(i)));
            break;
        }
    }
}

void TSNFontToolView::didHide() {
    TSNToolView::didHide();
    const std::string name = elementFontName();
    if (!name.empty()) {
        TSNStats::logMostPopularFont(name);
    }
}

int TSNFontToolView::tableViewNumberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(m_fonts.size());
}

double TSNFontToolView::tableViewHeightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) {
    return tsn_padOr(84, 64);
}

std::shared_ptr<kit::TableViewCell>
TSNFontToolView::tableViewCellForRowAtIndexPath(kit::TableView& tableView,
                                                const kit::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<TSNFontCell>(
        tableView.dequeueReusableCell(kCellIdentifier, indexPath));
    if (!cell || indexPath.row < 0 || indexPath.row >= static_cast<int>(m_fonts.size())) {
        return cell;
    }
    const TSNFont& font = m_fonts[static_cast<std::size_t>(indexPath.row)];
    cell->setupWithFont(font);
    if (m_textElementToEdit && font.fontName == elementFontName()) {
        tableView.selectRow(indexPath, kit::SelectionAnimated::No, kit::TableViewScrollPosition::None);
    }
    return cell;
}

void TSNFontToolView::tableViewDidSelectRowAtIndexPath(kit::TableView&,
                                                       const kit::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(m_fonts.size())) {
        return;
    }
    const TSNFont font = m_fonts[static_cast<std::size_t>(indexPath.row)];
    TSNElementsConfigurations::sharedConfigs().setActiveFontName(font.fontName);
    if (m_textElementToEdit) {
        m_textElementToEdit->setFont(
            typeset::Font::named(font.fontName, m_textElementToEdit->font().size()));
    }
    if (m_selectionBlock) {
        if (const auto face = font.font()) {
            const auto block = m_selectionBlock;
            block(*face);
        }
    }
}
