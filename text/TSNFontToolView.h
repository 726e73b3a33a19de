#pragma once

// The font tool: a scrolling list of the fonts of the font list, each row showing its sample in
// that font. Picking a row gives the edited text element that face at its current size and
// makes it the font of the next new text. Fonts that are not installed are left out of the list
// (an element is never given a font it cannot show).

#include "text/TSNFontCell.h"
#include "tools/TSNBaseToolTableView.h"
#include "tools/TSNToolView.h"

#include "content/TSNFont.h"
#include "platform/typeset/Font.h"

#include <functional>
#include <memory>
#include <vector>

class TSNTextElementView;

class TSNFontToolView : public TSNToolView,
                        public kit::TableViewDataSource,
                        public kit::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "font_cell_identifier";

    explicit TSNFontToolView(std::shared_ptr<TSNFontsCollection> fontsCollection);

    const std::shared_ptr<TSNFontsCollection>& fontsCollection() const { return m_fontsCollection; }
    /// The fonts listed: those of the collection that are installed, in file order.
    const std::vector<TSNFont>& fonts() const { return m_fonts; }
    const std::shared_ptr<TSNBaseToolTableView>& fontsTableView() const { return m_fontsTableView; }
    const std::shared_ptr<TSNTextElementView>& textElementToEdit() const { return m_textElementToEdit; }
    void setSelectionBlock(std::function<void(const typeset::Font&)> block) {
        m_selectionBlock = std::move(block);
    }

    void editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) override;
    void setTextElementToEdit(std::shared_ptr<TSNTextElementView> element);
    /// 180 points on an "iPhone" model, else 234.
    double preferredWidth() const override;
    void didHide() override;

    int tableViewNumberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell>
    tableViewCellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(kit::TableView& tableView,
                                            const kit::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(kit::TableView& tableView,
                                          const kit::IndexPath& indexPath) override;

    void layoutSubviews() override;

protected:
    void setupContents() override;

private:
    void setupFontsTable();
    std::string elementFontName() const;

    std::shared_ptr<TSNFontsCollection> m_fontsCollection;
    std::vector<TSNFont> m_fonts;
    std::shared_ptr<TSNBaseToolTableView> m_fontsTableView;
    std::shared_ptr<TSNTextElementView> m_textElementToEdit;
    std::function<void(const typeset::Font&)> m_selectionBlock;
};
