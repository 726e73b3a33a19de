#include "content/artworks/TSNArtworksProvider.h"

std::shared_ptr<TSNArtworksProvider> TSNArtworksProvider::provider() {
    std::shared_ptr<TSNArtworksProvider> made(new TSNArtworksProvider());
    made->initCustom();
    return made;
}

std::shared_ptr<TSNContentCollection>
TSNArtworksProvider::collectionFromRemote(const nlohmann::json& document) const {
    auto collection = TSNSVGArtworksCollection::collectionFromJSON(document);
    if (!collection || collection->sections.empty()) {
        return nullptr;
    }
    // A list whose every artwork was refused is a broken list, not a wish to empty the
    // catalogue: the current artworks stay.
    if (collection->allArtworks().empty()) {
        return nullptr;
    }
    return collection;
}
