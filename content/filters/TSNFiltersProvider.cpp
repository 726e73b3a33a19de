/*
 * Creates filter providers and accepts a remote document only when it parses to a collection with
 * at least one listed filter; anything else gives nullptr.
 */
#include "content/filters/TSNFiltersProvider.h"

std::shared_ptr<TSNFiltersProvider> TSNFiltersProvider::provider() {
    std::shared_ptr<TSNFiltersProvider> made(new TSNFiltersProvider());
    made->initCustom();
    return made;
}

std::shared_ptr<TSNContentCollection>
TSNFiltersProvider::collectionFromRemote(const nlohmann::json& document) const {
    auto collection = TSNFiltersCollection::collectionFromJSON(document);
    if (!collection || collection->configFilters().empty()) {
        return nullptr;
    }
    return collection;
}
