#pragma once

// The artworks list: the artworks provider's sections as foldable groups of rows, each row a
// white picture of one artwork. Which sections are folded is kept in the user defaults under
// "sections_to_close_state" (by section position); the scroll position is kept in the tool
// state for the rest of the process. A pick is logged and, when the artwork's file can be read,
// handed to the selection block.
//
// Made by TSNToolView::create<TSNArtworksToolView>(provider). Main thread.

#include "artworks/TSNArtworksHeaderView.h"
#include "artworks/TSNSVGArtworkCell.h"
#include "tools/TSNListToolView.h"

#include "content/artworks/TSNArtworksProvider.h"
#include "platform/base/UserDefaults.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class TSNArtworksToolView : public TSNListToolView,
                            public TSNArtworksHeaderViewDelegate,
                            public TSNArtworksProviderListener {
public:
    static constexpr std::string_view kSectionsToCloseStateKey = "sections_to_close_state";
    static constexpr std::string_view kSectionsArchiveType = "TSNSectionsToCloseState";
    static constexpr std::int64_t kSectionsArchiveVersion = 1;
    static constexpr const char* kCellIdentifier = "artwork_cell_reusable_id";
    static constexpr double kHeaderHeight = 35;
    static constexpr double kHeaderFontSize = 15;

    using SectionsState = std::map<int, bool>;

    explicit TSNArtworksToolView(std::shared_ptr<TSNArtworksProvider> artworksProvider);
    ~TSNArtworksToolView() override;

    const std::shared_ptr<TSNArtworksProvider>& artworksProvider() const { return m_artworksProvider; }
    /// What the list shows: a copy of the provider's collection (null before it has one).
    const std::shared_ptr<TSNSVGArtworksCollection>& artworksCollection() const {
        return m_artworksCollection;
    }
    /// Section index -> folded.
    const SectionsState& sectionsToCloseState() const { return m_sectionsToCloseState; }
    const std::shared_ptr<TSNBaseToolTableView>& artworksTableView() const {
        return m_artworksTableView;
    }
    void setSelectionBlock(std::function<void(const std::shared_ptr<TSNSVGArtwork>&)> block) {
        m_selectionBlock = std::move(block);
    }

    /// The stored fold state; empty when none is stored or it cannot be read.
    static SectionsState storedSectionsState(const base::UserDefaults& defaults);

    /// 180 points on an "iPhone" model, else 234.
    double preferredWidth() const override;
    void didHide() override;

    void foldSection(int section);
    void unfoldSection(int section);
    void backupState();
    static std::vector<kit::IndexPath> formPathsForSection(int section, int rowsCount);
    void updateWithArtworksCollection(const std::shared_ptr<TSNSVGArtworksCollection>& collection);

    // TSNArtworksProviderListener
    void collectionUpdated(const std::shared_ptr<TSNSVGArtworksCollection>& collection) override;
    void artworkUpdated(const std::shared_ptr<TSNSVGArtwork>& artwork) override;
    // TSNArtworksHeaderViewDelegate
    void artworkHeaderViewDidChangeState(TSNArtworksHeaderView& header, bool closed) override;

    // Section headers
    double tableViewHeightForHeaderInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::View> tableViewViewForHeaderInSection(kit::TableView& tableView,
                                                               int section) override;

    void layoutSubviews() override;

protected:
    void setupContents() override;

    int listSectionCount() override { return sectionCount(); }
    /// A folded section has no rows.
    int listRowCount(int section) override;
    /// Each row is as tall as its artwork's list picture.
    double listRowHeight(const kit::IndexPath& indexPath) override;
    void configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
    void listRowPicked(const kit::IndexPath& indexPath) override;

private:
    /// Asks for the pictures of the rows the list shows first, before the rows exist, and
    /// holds the image cache's disk writes until those drawings have ended.
    void requestFirstScreenPictures();
    static std::shared_ptr<TSNSVGArtworksCollection>
    copyOf(const std::shared_ptr<TSNSVGArtworksCollection>& collection);
    /// Whether both lists give the same headers and rows (titles, artwork objects).
    static bool showsSameRows(const TSNSVGArtworksCollection* shown,
                              const TSNSVGArtworksCollection* delivered);
    int sectionCount() const;
    int itemCount(int section) const;
    bool isClosed(int section) const;

    std::shared_ptr<TSNArtworksProvider> m_artworksProvider;
    std::shared_ptr<TSNSVGArtworksCollection> m_artworksCollection;
    SectionsState m_sectionsToCloseState;
    std::shared_ptr<TSNBaseToolTableView> m_artworksTableView;
    std::function<void(const std::shared_ptr<TSNSVGArtwork>&)> m_selectionBlock;
    std::optional<double> m_pendingOffset;
    /// The image cache's writes held while the first screenful's pictures are drawn.
    std::shared_ptr<void> m_firstScreenWrites;
};
