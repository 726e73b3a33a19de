/*
 * Builds artwork sections from the content list or from an archive through one shared mapper, then
 * answers look-ups by index, title and id over them. Both builders go through mapSections, which
 * drops bad sections and artworks and logs one count for the whole call. The list and the archive
 * differ only in the section keys, while artwork entries go to TSNSVGArtwork::fromJSON or
 * fromArchive. archivePayload writes the keys that fromArchive reads back. bundleFileHash keeps a
 * process-wide id-to-hash map, built from the built-in list on its first call.
 */
#include "content/artworks/TSNSVGArtworksCollection.h"

#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

#include <map>
#include <set>

namespace {
constexpr std::string_view kTSNSVGArtworksCollectionLog = "content";

using ArtworkMapper = std::shared_ptr<TSNSVGArtwork> (*)(const nlohmann::json&);

// A section needs a string title, an items array and an id of zero or more; otherwise it is
// skipped whole and counts once. Inside a kept section, each item that `map` rejects counts once
// too. A section whose items all fail is still kept, empty.
std::vector<TSNSVGArtworkSection> mapSections(const nlohmann::json& sections, ArtworkMapper map,
                                              bool archived) {
    std::vector<TSNSVGArtworkSection> result;
    std::size_t leftOut = 0;
    for (const auto& entry : sections) {
        // `archived` picks the key set: list documents use "loc_title" and "is_open_on_start",
        // archives use "title" and "openOnStart".
        const auto title = base::Json::getString(entry, archived ? "title" : "loc_title");
        const auto* items = base::Json::getArray(entry, "items");
        const auto id = base::Json::getInt(entry, "id");
        if (!title || items == nullptr || !id || *id < 0) {
            ++leftOut;
            continue;
        }
        TSNSVGArtworkSection section;
        // The cast comes after the check above, so a negative id never reaches it.
        section.id = static_cast<std::uint64_t>(*id);
        section.title = *title;
        section.openOnStart =
            base::Json::getBool(entry, archived ? "openOnStart" : "is_open_on_start").value_or(false);
        for (const auto& item : *items) {
            if (auto artwork = map(item)) {
                section.items.push_back(std::move(artwork));
            } else {
                ++leftOut;
            }
        }
        result.push_back(std::move(section));
    }
    // One warning for the whole call: 1 left out reads "1 list entry", 3 read "3 list entries";
    // nothing is logged when every entry is kept.
    if (leftOut > 0) {
        base::Log::warning(kTSNSVGArtworksCollectionLog, "artworks: " + std::to_string(leftOut) +
                                             " list entr" + (leftOut == 1 ? "y" : "ies") +
                                             " left out (bad id, address, size or section)");
    }
    return result;
}
} // namespace

std::shared_ptr<TSNSVGArtworksCollection>
TSNSVGArtworksCollection::collectionFromJSON(const nlohmann::json& document) {
    const auto* artworks = base::Json::getObject(document, "artworks");
    const auto* sections = artworks ? base::Json::getArray(*artworks, "sections") : nullptr;
    // A document whose sections are all bad still gives a collection, with no sections; only a
    // missing object or array gives nullptr.
    if (sections == nullptr) {
        return nullptr;
    }
    auto collection = std::make_shared<TSNSVGArtworksCollection>();
    collection->sections = mapSections(*sections, &TSNSVGArtwork::fromJSON, false);
    return collection;
}

std::shared_ptr<TSNSVGArtworksCollection>
TSNSVGArtworksCollection::collectionFromJSONBundle(const std::filesystem::path& path) {
    const auto document = base::Json::parseFile(path);
    if (!document) {
        return nullptr;
    }
    auto collection = collectionFromJSON(*document);
    if (collection) {
        // Marks each artwork object in every section as available, repeated ids included.
        collection->setArtworksBundlePath();
    }
    return collection;
}

std::shared_ptr<TSNSVGArtworksCollection>
TSNSVGArtworksCollection::fromArchive(const nlohmann::json& payload) {
    const auto* sections = base::Json::getArray(payload, "sections");
    if (sections == nullptr) {
        return nullptr;
    }
    auto collection = std::make_shared<TSNSVGArtworksCollection>();
    collection->sections = mapSections(*sections, &TSNSVGArtwork::fromArchive, true);
    return collection;
}

std::string TSNSVGArtworksCollection::bundleFileHash(std::uint64_t id) {
    // Filled once, by the first call; as a function-local static, concurrent first calls wait for
    // that one build. A missing or unparseable content_config.json leaves the map empty for the
    // rest of the process.
    static const std::map<std::uint64_t, std::string> hashes = [] {
        std::map<std::uint64_t, std::string> result;
        const auto path = base::Bundle::main().pathForResource("content_config.json");
        if (!path) {
            return result;
        }
        const auto document = base::Json::parseFile(*path);
        if (!document) {
            return result;
        }
        if (const auto collection = collectionFromJSON(*document)) {
            for (const auto& artwork : collection->allArtworks()) {
                // allArtworks keeps one artwork per id, so each id gets the hash of the artwork in
                // its earliest section.
                result.emplace(artwork->id(), artwork->remoteFileHash());
            }
        }
        return result;
    }();
    const auto it = hashes.find(id);
    return it == hashes.end() ? std::string() : it->second;
}

std::optional<TSNSVGArtworkSection> TSNSVGArtworksCollection::sectionAtIndex(std::size_t index) const {
    if (index >= sections.size()) {
        return std::nullopt;
    }
    // Returns a copy of the section; the copy shares its artwork objects with the collection but
    // not its vector.
    return sections[index];
}

std::optional<std::string> TSNSVGArtworksCollection::sectionTitleAtIndex(std::size_t index) const {
    if (index >= sections.size()) {
        return std::nullopt;
    }
    return sections[index].localizedTitle();
}

std::optional<TSNSVGArtworkSection>
TSNSVGArtworksCollection::sectionForTitle(const std::string& title) const {
    for (const auto& section : sections) {
        // Compares the localized text, not the stored key, and returns the first section that
        // matches.
        if (section.localizedTitle() == title) {
            return section;
        }
    }
    return std::nullopt;
}

std::shared_ptr<TSNSVGArtwork> TSNSVGArtworksCollection::artworkAtIndexPath(std::size_t section,
                                                                            std::size_t row) const {
    if (section >= sections.size()) {
        return nullptr;
    }
    return sections[section].artworkAtIndex(row);
}

std::optional<std::pair<std::size_t, std::size_t>>
TSNSVGArtworksCollection::indexpathForArtworkWithId(std::uint64_t id) const {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t section = 0; section < sections.size(); ++section) {
        const auto& items = sections[section].items;
        for (std::size_t row = 0; row < items.size(); ++row) {
            if (items[row]->id() == id) {
                found = std::make_pair(row, section);
                // break leaves only the row loop, so the search goes on and a match in a later
                // section replaces `found`. For id 7 at section 0 row 2 and section 3 row 1, the
                // result is (1, 3).
                break;
            }
        }
    }
    return found;
}

std::vector<std::shared_ptr<TSNSVGArtwork>> TSNSVGArtworksCollection::allArtworks() const {
    std::vector<std::shared_ptr<TSNSVGArtwork>> result;
    std::set<std::uint64_t> seen;
    for (const auto& section : sections) {
        for (const auto& artwork : section.items) {
            // insert's second is false for an id already seen, so an object with the same id in a
            // later section is skipped.
            if (seen.insert(artwork->id()).second) {
                result.push_back(artwork);
            }
        }
    }
    return result;
}

std::shared_ptr<TSNSVGArtwork> TSNSVGArtworksCollection::artworkWithId(std::uint64_t id) const {
    for (const auto& section : sections) {
        for (const auto& artwork : section.items) {
            // The first match in list order, so the earliest section's object when an id repeats.
            if (artwork->id() == id) {
                return artwork;
            }
        }
    }
    return nullptr;
}

void TSNSVGArtworksCollection::setArtworksBundlePath() {
    for (const auto& section : sections) {
        for (const auto& artwork : section.items) {
            artwork->setLocalURLAsBundleURL();
        }
    }
}

std::vector<std::shared_ptr<TSNDownloadableItem>>
TSNSVGArtworksCollection::downloadableItems() const {
    const auto all = allArtworks();
    // Converts the allArtworks result to base pointers, so a download is offered once per id even
    // when the id repeats across sections.
    return {all.begin(), all.end()};
}

nlohmann::json TSNSVGArtworksCollection::archivePayload() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& section : sections) {
        nlohmann::json items = nlohmann::json::array();
        for (const auto& artwork : section.items) {
            items.push_back(artwork->archiveJSON());
        }
        // "title" keeps the localization key, not the localized text; these keys match what
        // mapSections reads when `archived` is true.
        list.push_back({{"id", section.id},
                        {"title", section.title},
                        {"openOnStart", section.openOnStart},
                        {"items", std::move(items)}});
    }
    return {{"sections", std::move(list)}};
}

TSNArtworksSettings TSNArtworksSettings::fromJSON(const nlohmann::json& object) {
    TSNArtworksSettings settings;
    if (const auto* map = base::Json::getObject(object, "unavailable_artworks_letters")) {
        for (const auto& [key, value] : map->items()) {
            // Non-string values are dropped without a log; an absent or non-object map gives empty
            // settings.
            if (value.is_string()) {
                settings.artworksCategoriesToUnavailableArtworks[key] = value.get<std::string>();
            }
        }
    }
    return settings;
}

std::optional<std::vector<std::string>>
TSNArtworksSettings::unavailableArtworksForCategory(const std::string& category) const {
    const auto it = artworksCategoriesToUnavailableArtworks.find(category);
    if (it == artworksCategoriesToUnavailableArtworks.end()) {
        return std::nullopt;
    }
    // Only the space character is removed; tabs and other whitespace stay in the letters.
    std::string compact;
    for (const char c : it->second) {
        if (c != ' ') {
            compact.push_back(c);
        }
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = compact.find(',', start);
        // At the last part, comma is npos, so the length comma - start is huge and substr takes
        // the rest. Trace: "A, B,,C" becomes "A,B,,C" and splits into "A", "B", "" and "C". An
        // empty value gives one empty string, and a trailing comma gives a trailing empty string.
        parts.push_back(compact.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return parts;
}
