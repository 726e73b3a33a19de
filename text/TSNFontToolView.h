#pragma once

// The font tool: a scrolling list of the fonts of the font list, each row showing its sample in
// that font. Picking a row gives the edited text element that face at its current size and
// makes it the font of the next new text. Fonts that are not installed are left out of the list
// (an element is never given a font it cannot show).

#include "text/TSNFontCell.h"
#include "text/TSNTextListToolView.h"

#include "content/TSNFont.h"
#include "platform/typeset/Font.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TSNFontToolView : public TSNTextListToolView {
public:
    static constexpr const char* kCellIdentifier = "font_cell_identifier";

    explicit TSNFontToolView(std::shared_ptr<TSNFontsCollection> fontsCollection);

    const std::shared_ptr<TSNFontsCollection>& fontsCollection() const { return m_fontsCollection; }
    /// The fonts listed: those of the collection that are installed, in file order.
    const std::vector<TSNFont>& fonts() const { return m_fonts; }
    const std::shared_ptr<TSNBaseToolTableView>& fontsTableView() const { return m_fontsTableView; }
    void setSelectionBlock(std::function<void(const typeset::Font&)> block) {
        m_selectionBlock = std::move(block);
    }

    /// 180 points on an "iPhone" model, else 234.
    double preferredWidth() const override;
    void didHide() override;

protected:
    void setupContents() override;

    int listRowCount(int section) override;
    void configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
    bool isListRowInUse(const kit::IndexPath& indexPath) override;
    void listRowPicked(const kit::IndexPath& indexPath) override;

private:
    std::string elementFontName() const;

    std::shared_ptr<TSNFontsCollection> m_fontsCollection;
    std::vector<TSNFont> m_fonts;
    std::shared_ptr<TSNBaseToolTableView> m_fontsTableView;
    std::function<void(const typeset::Font&)> m_selectionBlock;
};
