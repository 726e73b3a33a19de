#pragma once

// Keeps the downloadable filters and their files current (folder "filters" of the documents
// directory). Listeners are held weakly and always called through the main queue; a new
// listener receives the current collection right after it registers.

#include "content/TSNConfigurableItemProvider.h"
#include "content/TSNWeakListeners.h"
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

class TSNFiltersProvider : public TSNConfigurableItemProvider {
public:
    static std::shared_ptr<TSNFiltersProvider> provider();

    std::shared_ptr<TSNFiltersCollection> data() const;

    void addListener(const std::shared_ptr<TSNFiltersProviderListener>& listener);
    void removeListener(const std::shared_ptr<TSNFiltersProviderListener>& listener);

    std::string itemsFolderName() const override { return "filters"; }

    void notifyUpdateFiltersListener(const std::shared_ptr<TSNFiltersProviderListener>& listener);
    void notifyAllListenerWithFilters();
    void notifyAllListenerWithUpdatedFilter(const std::shared_ptr<TSNFilter>& filter);

protected:
    TSNFiltersProvider() = default;

    std::shared_ptr<TSNContentCollection>
    dataFromJSONBundle(const std::filesystem::path& path) const override;
    std::shared_ptr<TSNContentCollection>
    collectionFromRemote(const nlohmann::json& document) const override;
    std::shared_ptr<TSNContentCollection>
    collectionFromArchive(const nlohmann::json& payload) const override;
    std::string_view archiveTypeName() const override {
        return TSNFiltersCollection::kArchiveTypeName;
    }
    bool isOwnItem(const TSNDownloadableItem& item) const override;
    void notifyAllListenersWithCollection() override { notifyAllListenerWithFilters(); }
    void notifyAllListenersWithUpdatedItem(const std::shared_ptr<TSNDownloadableItem>& item) override;
    bool notifiesAfterEmptyMissingCheck() const override { return false; }

private:
    TSNWeakListeners<TSNFiltersProviderListener> m_listeners;
};
