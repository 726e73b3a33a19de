/*
 * Shows the artworks collection as foldable sections, each with a header, and artwork cells as
 * rows. A pick logs the artwork's use and passes it to the selection block. The view keeps its own
 * copy of the provider's collection, refreshed by collectionUpdated and artworkUpdated. It also
 * keeps a map from section index to a folded flag, saved to user defaults after each header
 * toggle. setupContents registers the view as a provider listener, builds the table, reads the
 * kept scroll offset and starts the first screen's drawings. layoutSubviews applies that offset
 * once, and didHide stores the current offset for next time.
 */
#include "artworks/TSNArtworksToolView.h"

#include "tools/TSNDeviceValue.h"
#include "tools/TSNToolsConfigurations.h"

#include "analytics/TSNStats.h"
#include "content/TSNImageCache.h"
#include "platform/base/Archive.h"
#include "platform/base/Log.h"
#include "platform/kit/Screen.h"

#include <charconv>
#include <string>

namespace {

// Log category for this list's warnings.
constexpr std::string_view kArtworksToolLogCategory = "artworks";

} // namespace

TSNArtworksToolView::TSNArtworksToolView(std::shared_ptr<TSNArtworksProvider> artworksProvider)
    : m_artworksProvider(std::move(artworksProvider)) {
    if (m_artworksProvider) {
        // The view keeps a copy, so later changes to the provider's collection reach the rows only
        // through the listener calls.
        m_artworksCollection = copyOf(m_artworksProvider->data());
    }
    // Loads the stored flags first, so try_emplace below fills in only the sections that have no
    // stored flag.
    m_sectionsToCloseState = storedSectionsState(base::UserDefaults::standard());
    if (m_artworksCollection) {
        const auto& sections = m_artworksCollection->sections;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            // Stored flags win, even when the sections have moved since.
            m_sectionsToCloseState.try_emplace(static_cast<int>(i), !sections[i].openOnStart);
        }
    }
}

TSNArtworksToolView::~TSNArtworksToolView() = default;

void TSNArtworksToolView::setupContents() {
    TSNListToolView::setupContents();
    if (m_artworksProvider) {
        // The view registers as a listener of its provider, and collectionUpdated answers it with
        // the current list.
        m_artworksProvider->addListener(std::static_pointer_cast<TSNArtworksProviderListener>(
            std::static_pointer_cast<TSNArtworksToolView>(sharedView())));
    }
    m_artworksTableView = makeListTable<TSNSVGArtworkCell>(kCellIdentifier, sharedView(), 0);
    // Read into m_pendingOffset rather than applied now, because the table has no size yet.
    // layoutSubviews applies it once.
    m_pendingOffset = TSNToolsConfigurations::sharedConfigs().numberForKey(
        TSNToolsConfigurations::kArtworkToolScrolledOffsetKey);
    // This runs after m_pendingOffset is set, so the drawings start from the place the list will
    // reopen at.
    requestFirstScreenPictures();
}

void TSNArtworksToolView::requestFirstScreenPictures() {
    if (!m_artworksCollection) {
        return;
    }
    // The rows the list shows first (from its kept place, down a screen's height): their
    // pictures are drawn while the list is still being built and laid out, and the rows that
    // ask for them later wait for those drawings. The image cache's disk copies wait meanwhile:
    // encoding files would take the cores those drawings need. The list keeps that hold, so it
    // never outlives the list; it goes earlier, once every drawing started here has ended
    // (drawn or not), each of which keeps the `drawings` token until it ends.
    m_firstScreenWrites = TSNImageCache::shared().pendingWrites().hold();
    // The token's destructor releases the held disk writes, but only while the list still exists;
    // otherwise the hold went away with the list.
    struct Drawings {
        std::weak_ptr<TSNArtworksToolView> list;
        ~Drawings() {
            if (const auto shown = list.lock()) {
                shown->m_firstScreenWrites.reset();
            }
        }
    };
    const auto drawings = std::make_shared<Drawings>();
    drawings->list = std::static_pointer_cast<TSNArtworksToolView>(sharedView());
    // For example, with a kept offset of 300 and a screen 600 high, bottom is 900. Rows whose
    // running bottom y stays at 300 or less are above the view and are skipped.
    const double top = m_pendingOffset.value_or(0);
    const double bottom = top + kit::Screen::main().bounds().height();
    double y = 0;
    const auto& sections = m_artworksCollection->sections;
    for (std::size_t section = 0; section < sections.size() && y < bottom; ++section) {
        // Every section adds its header height, open or not. A folded section adds nothing else.
        y += kHeaderHeight;
        if (isClosed(static_cast<int>(section))) {
            continue;
        }
        for (const auto& artwork : sections[section].items) {
            if (y >= bottom) {
                break;
            }
            // y moves past the row before the test, so y is the row's bottom edge. A row that
            // reaches past `top` counts as visible.
            y += artwork ? artwork->listSize() : 0;
            // Rows still showing activity are skipped: they already wait for a picture, so no
            // drawing is started for them.
            if (!artwork || y <= top || TSNSVGArtworkCell::needsToShowActivity(*artwork)) {
                continue;
            }
            // Each drawing holds `drawings`, so the hold on disk writes lasts until the last of
            // these drawings ends.
            artwork->tsn_prepareImageForList(drawings);
        }
    }
}

void TSNArtworksToolView::layoutSubviews() {
    TSNListToolView::layoutSubviews();
    // The last list's place, once the table knows its size (an offset set before would be
    // taken back by the first layout).
    if (m_pendingOffset && bounds().size.height > 0) {
        // The table lays out first, so the content size is known and the offset is not clamped
        // against an empty list.
        m_artworksTableView->layoutIfNeeded();
        m_artworksTableView->setContentOffset(gfx::Point(0, *m_pendingOffset),
                                              kit::ScrollAnimated::No);
        m_pendingOffset.reset();
    }
}

double TSNArtworksToolView::preferredWidth() const { return tsn_phoneOr(180, 234); }

// Saves the current scroll place under the key that setupContents reads the next time a list is
// built.
void TSNArtworksToolView::didHide() {
    TSNListToolView::didHide();
    TSNToolsConfigurations::sharedConfigs().setNumber(
        TSNToolsConfigurations::kArtworkToolScrolledOffsetKey,
        m_artworksTableView->contentOffset().y);
}

// --- Fold state ------------------------------------------------------------------------------

TSNArtworksToolView::SectionsState
TSNArtworksToolView::storedSectionsState(const base::UserDefaults& defaults) {
    SectionsState state;
    const auto data = defaults.dataForKey(kSectionsToCloseStateKey);
    // With no stored data, every section falls back to its openOnStart default in the constructor.
    if (!data) {
        return state;
    }
    const auto payload = base::Archive::decode(*data, kSectionsArchiveType, kSectionsArchiveVersion);
    if (!payload || !payload->is_object()) {
        base::Log::warning(kArtworksToolLogCategory,
                           "the stored fold state of the artworks list is unreadable; "
                           "every section starts at its default");
        return state;
    }
    for (const auto& [key, value] : payload->items()) {
        int index = -1;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
        // A key must be a whole non-negative integer, and its value must be a number. Any bad
        // entry throws away every flag read so far, not just that entry. For example, {"0": 1,
        // "2": 0} gives {0: closed, 2: open}, but adding "x": 1 gives an empty map.
        if (error != std::errc() || end != key.data() + key.size() || index < 0 ||
            !value.is_number()) {
            base::Log::warning(kArtworksToolLogCategory,
                               "the stored fold state of the artworks list is unreadable; "
                               "every section starts at its default");
            return {};
        }
        // Any non-zero number counts as closed.
        state[index] = value.get<double>() != 0;
    }
    return state;
}

void TSNArtworksToolView::backupState() {
    nlohmann::json payload = nlohmann::json::object();
    for (const auto& [section, closed] : m_sectionsToCloseState) {
        // Saved as 1 or 0 under the decimal section index, the form that storedSectionsState reads
        // back.
        payload[std::to_string(section)] = closed ? 1 : 0;
    }
    base::UserDefaults::standard().setData(
        base::Archive::encode(kSectionsArchiveType, kSectionsArchiveVersion, payload),
        kSectionsToCloseStateKey);
}

bool TSNArtworksToolView::isClosed(int section) const {
    const auto found = m_sectionsToCloseState.find(section);
    // A section with no entry counts as open.
    return found != m_sectionsToCloseState.end() && found->second;
}

std::vector<kit::IndexPath> TSNArtworksToolView::formPathsForSection(int section, int rowsCount) {
    std::vector<kit::IndexPath> paths;
    for (int row = 0; row < rowsCount; ++row) {
        paths.emplace_back(section, row);
    }
    return paths;
}

void TSNArtworksToolView::foldSection(int section) {
    // The state changes before the update, so listRowCount already reports zero for this section.
    m_sectionsToCloseState[section] = true;
    // The table's own row count is what it shows now, and so what has to be deleted.
    const int rows = m_artworksTableView->numberOfRowsInSection(section);
    m_artworksTableView->beginUpdates();
    m_artworksTableView->deleteRows(formPathsForSection(section, rows),
                                    kit::TableViewRowAnimation::Middle);
    m_artworksTableView->endUpdates();
}

void TSNArtworksToolView::unfoldSection(int section) {
    // This time itemCount gives the rows to insert, because the table shows none while the section
    // is folded.
    m_sectionsToCloseState[section] = false;
    const int rows = itemCount(section);
    m_artworksTableView->beginUpdates();
    m_artworksTableView->insertRows(formPathsForSection(section, rows),
                                    kit::TableViewRowAnimation::Middle);
    m_artworksTableView->endUpdates();
}

void TSNArtworksToolView::artworkHeaderViewDidChangeState(TSNArtworksHeaderView& header,
                                                           bool closed) {
    // The header's tag holds its section index, set in tableViewViewForHeaderInSection.
    const int section = header.tag();
    // Ignores indexes out of range and taps that would not change this view's flag, so the table
    // never gets an update that leaves its rows the same.
    if (section < 0 || section >= sectionCount() || closed == isClosed(section)) {
        return;
    }
    if (closed) {
        foldSection(section);
    } else {
        unfoldSection(section);
    }
    // The flags are saved after every change, so the fold state survives the list being rebuilt.
    backupState();
}

// --- Provider --------------------------------------------------------------------------------

std::shared_ptr<TSNSVGArtworksCollection>
TSNArtworksToolView::copyOf(const std::shared_ptr<TSNSVGArtworksCollection>& collection) {
    // Copies the collection object, whose sections keep pointing at the same artwork objects, and
    // gives nullptr for nullptr.
    return collection ? std::make_shared<TSNSVGArtworksCollection>(*collection) : nullptr;
}

void TSNArtworksToolView::updateWithArtworksCollection(
    const std::shared_ptr<TSNSVGArtworksCollection>& collection) {
    m_artworksCollection = collection;
    // A full reload, because sections and rows may all have changed.
    m_artworksTableView->reloadData();
}

bool TSNArtworksToolView::showsSameRows(const TSNSVGArtworksCollection* shown,
                                        const TSNSVGArtworksCollection* delivered) {
    // Two nulls count as equal; exactly one null does not.
    if (shown == nullptr || delivered == nullptr) {
        return shown == delivered;
    }
    const auto& before = shown->sections;
    const auto& after = delivered->sections;
    if (before.size() != after.size()) {
        return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The very artwork objects: a row shows its artwork's state, which changes in place
        // and is announced on its own (artworkUpdated).
        if (before[i].title != after[i].title || before[i].items != after[i].items) {
            return false;
        }
    }
    return true;
}

void TSNArtworksToolView::collectionUpdated(
    const std::shared_ptr<TSNSVGArtworksCollection>& collection) {
    // The provider answers every new listener with its current list: most often the one this
    // list was made from, whose rows and headers are built already.
    if (showsSameRows(m_artworksCollection.get(), collection.get())) {
        // Skipping the reload keeps the rows and headers already built, along with the scroll
        // place.
        return;
    }
    updateWithArtworksCollection(copyOf(collection));
}

void TSNArtworksToolView::artworkUpdated(const std::shared_ptr<TSNSVGArtwork>& artwork) {
    if (!artwork || !m_artworksProvider) {
        return;
    }
    // Takes a fresh copy, so the index lookup below sees the provider's current ordering.
    m_artworksCollection = copyOf(m_artworksProvider->data());
    if (!m_artworksCollection) {
        m_artworksTableView->reloadData();
        return;
    }
    const auto found = m_artworksCollection->indexpathForArtworkWithId(artwork->id());
    if (!found) {
        return;
    }
    // The lookup gives the row first and the section second.
    const int row = static_cast<int>(found->first);
    const int section = static_cast<int>(found->second);
    // Rows of a folded section are not on screen, and indexes beyond what the table shows would be
    // rejected, so in both cases nothing is reloaded.
    if (isClosed(section) || section >= m_artworksTableView->numberOfSections() ||
        row >= m_artworksTableView->numberOfRowsInSection(section)) {
        return;
    }
    m_artworksTableView->reloadRows({kit::IndexPath(section, row)},
                                    kit::TableViewRowAnimation::Automatic);
}

// --- List ------------------------------------------------------------------------------------

int TSNArtworksToolView::sectionCount() const {
    // With no collection the list has no sections; itemCount and the callbacks below rely on that.
    return m_artworksCollection ? static_cast<int>(m_artworksCollection->sections.size()) : 0;
}

int TSNArtworksToolView::itemCount(int section) const {
    if (section < 0 || section >= sectionCount()) {
        return 0;
    }
    return static_cast<int>(m_artworksCollection->sections[static_cast<std::size_t>(section)].items.size());
}

// A folded section has no rows, but its header stays.
int TSNArtworksToolView::listRowCount(int section) {
    return isClosed(section) ? 0 : itemCount(section);
}

double TSNArtworksToolView::tableViewHeightForHeaderInSection(kit::TableView&, int) {
    return kHeaderHeight;
}

std::shared_ptr<kit::View> TSNArtworksToolView::tableViewViewForHeaderInSection(kit::TableView&,
                                                                                int section) {
    auto header = TSNArtworksHeaderView::make();
    // Its tag holds the section index, for artworkHeaderViewDidChangeState.
    header->setTag(section);
    // The header holds this view only weakly through setDelegate, so the header and the table
    // cause no retain cycle.
    header->setDelegate(std::static_pointer_cast<TSNArtworksHeaderViewDelegate>(
        std::static_pointer_cast<TSNArtworksToolView>(sharedView())));
    header->setIsClosed(isClosed(section));
    const auto title = m_artworksCollection ? m_artworksCollection->sectionAtIndex(
                                                  static_cast<std::size_t>(section))
                                            : std::nullopt;
    // A missing section title gives an empty title rather than no header.
    header->setupWithText(title ? title->title : std::string(),
                          typeset::Font::named("Roboto-Regular", kHeaderFontSize));
    return header;
}

double TSNArtworksToolView::listRowHeight(const kit::IndexPath& indexPath) {
    const auto artwork = m_artworksCollection
                             ? m_artworksCollection->artworkAtIndexPath(
                                   static_cast<std::size_t>(indexPath.section),
                                   static_cast<std::size_t>(indexPath.row))
                             : nullptr;
    // A row with no artwork gets a height of zero, the same value that requestFirstScreenPictures
    // counts for it.
    return artwork ? artwork->listSize() : 0;
}

void TSNArtworksToolView::configureListCell(kit::TableViewCell& cell,
                                            const kit::IndexPath& indexPath) {
    auto* artworkCell = dynamic_cast<TSNSVGArtworkCell*>(&cell);
    if (artworkCell && m_artworksCollection) {
        artworkCell->setupWithArtwork(m_artworksCollection->artworkAtIndexPath(
            static_cast<std::size_t>(indexPath.section), static_cast<std::size_t>(indexPath.row)));
    }
}

void TSNArtworksToolView::listRowPicked(const kit::IndexPath& indexPath) {
    // Deselects the row first, so even a tap that adds nothing leaves no row highlighted.
    m_artworksTableView->deselectRow(indexPath, kit::SelectionAnimated::Yes);
    if (!m_artworksCollection) {
        return;
    }
    const auto artwork = m_artworksCollection->artworkAtIndexPath(
        static_cast<std::size_t>(indexPath.section), static_cast<std::size_t>(indexPath.row));
    if (!artwork) {
        return;
    }
    const auto category =
        m_artworksCollection->sectionTitleAtIndex(static_cast<std::size_t>(indexPath.section));
    // Usage is logged before the file check, so picks that cannot be added are counted too.
    TSNStats::logArtworkUsage(artwork->idString(), category.value_or(std::string()));
    if (!artwork->fileURL()) {
        base::Log::warning(kArtworksToolLogCategory,
                           "artwork " + artwork->idString() + " has no readable file; not added");
        return;
    }
    if (m_selectionBlock) {
        // Works on a copy, so the call goes on even if the block replaces or clears
        // m_selectionBlock while it runs.
        const auto block = m_selectionBlock;
        block(artwork);
    }
}
