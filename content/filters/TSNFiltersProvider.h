#pragma once

// Keeps the downloadable filters and their files current (folder "filters" of the documents
// directory). Listeners are held weakly and always called through the main queue; a new
// listener receives the current collection right after it registers.

#include "content/TSNListenedItemProvider.h"
#include "content/filters/TSNFiltersCollection.h"

#include <memory>

class TSNFiltersProviderListener {
public:
    virtual ~TSNFiltersProviderListener() = default;
    /// The whole collection, as current when the call is delivered.
    virtual void collectionUpdated(const std::shared_ptr<TSNFiltersCollection>& /*collection*/) {}
    /// One filter whose state changed.
    virtual void filterUpdated(const std::shared_ptr<TSNFilter>& /*filter*/) {}
};

class TSNFiltersProvider
    : public TSNListenedItemProvider<TSNFiltersCollection, TSNFilter, TSNFiltersProviderListener,
                                     &TSNFiltersProviderListener::filterUpdated> {
public:
    static std::shared_ptr<TSNFiltersProvider> provider();

    std::string itemsFolderName() const override { return "filters"; }

    void notifyUpdateFiltersListener(const std::shared_ptr<TSNFiltersProviderListener>& listener) {
        notifyListenerWithCollection(listener);
    }
    void notifyAllListenerWithFilters() { notifyAllListenersWithCollection(); }
    void notifyAllListenerWithUpdatedFilter(const std::shared_ptr<TSNFilter>& filter) {
        notifyAllListenersWithItem(filter);
    }

protected:
    TSNFiltersProvider() = default;

    std::shared_ptr<TSNContentCollection>
    collectionFromRemote(const nlohmann::json& document) const override;
    bool notifiesAfterEmptyMissingCheck() const override { return false; }
};
