#pragma once

// The artworks half of the content list:
//
//   {"artworks": {"sections": [{"id": 1, "loc_title": "Shapes", "is_open_on_start": true,
//                               "items": [{"id": 11, "url": "https://.../11.svg",
//                                          "display_size": 120, "list_size": 60}, ...]}]}}
//
// An artwork whose id is missing, 0 or not below 2^31, whose address is not https or whose
// sizes are not numbers from 1 to 2048 is left out; so is a section without a title or an
// items array (one log line for all). One id may appear in several sections (distinct objects,
// one file).

#include "content/TSNConfigurableItemProvider.h"
#include "content/artworks/TSNSVGArtworkSection.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TSNSVGArtworksCollection : public TSNContentCollection {
public:
    static constexpr std::string_view kArchiveTypeName = "TSNSVGArtworksCollection";

    /// nullptr when the document has no "artworks" object with a "sections" array.
    static std::shared_ptr<TSNSVGArtworksCollection>
    collectionFromJSON(const nlohmann::json& document);
    /// The built-in list with every artwork available; nullptr when unreadable.
    static std::shared_ptr<TSNSVGArtworksCollection>
    collectionFromJSONBundle(const std::filesystem::path& path);
    static std::shared_ptr<TSNSVGArtworksCollection> fromArchive(const nlohmann::json& payload);
    /// The remote path the built-in list gives an id (read once per process); empty if none.
    static std::string bundleFileHash(std::uint64_t id);

    std::vector<TSNSVGArtworkSection> sections;

    std::optional<TSNSVGArtworkSection> sectionAtIndex(std::size_t index) const;
    std::optional<std::string> sectionTitleAtIndex(std::size_t index) const;
    std::optional<TSNSVGArtworkSection> sectionForTitle(const std::string& title) const;
    std::shared_ptr<TSNSVGArtwork> artworkAtIndexPath(std::size_t section, std::size_t row) const;
    /// (row, section) of the id: the first row within a section, the last such section.
    std::optional<std::pair<std::size_t, std::size_t>> indexpathForArtworkWithId(std::uint64_t id) const;
    /// One artwork per id, the object of the earliest section, in list order.
    std::vector<std::shared_ptr<TSNSVGArtwork>> allArtworks() const;
    std::shared_ptr<TSNSVGArtwork> artworkWithId(std::uint64_t id) const;
    void setArtworksBundlePath();

    std::vector<std::shared_ptr<TSNDownloadableItem>> downloadableItems() const override;
    nlohmann::json archivePayload() const override;
};

/// The settings model nothing creates: category name -> comma-separated letters.
class TSNArtworksSettings {
public:
    std::map<std::string, std::string> artworksCategoriesToUnavailableArtworks;

    static TSNArtworksSettings fromJSON(const nlohmann::json& object);
    /// The category's value without spaces, split at ","; nullopt when the category is absent.
    std::optional<std::vector<std::string>> unavailableArtworksForCategory(const std::string& category) const;
};
