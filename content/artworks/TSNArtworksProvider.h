#pragma once

// Keeps the artwork sections and their SVG files current (folder "artworks" of the documents
// directory). Listeners are held weakly and always called through the main queue; a new
// listener receives the current collection right after it registers.

#include "content/TSNConfigurableItemProvider.h"
#include "content/TSNWeakListeners.h"
#include "content/artworks/TSNSVGArtworksCollection.h"

#include <memory>

class TSNArtworksProviderListener {
public:
    virtual ~TSNArtworksProviderListener() = default;
    /// The whole collection, as current when the call is delivered.
    virtual void collectionUpdated(const std::shared_ptr<TSNSVGArtworksCollection>& /*collection*/) {}
    /// One artwork whose download state changed.
    virtual void artworkUpdated(const std::shared_ptr<TSNSVGArtwork>& /*artwork*/) {}
};

class TSNArtworksProvider : public TSNConfigurableItemProvider {
public:
    static std::shared_ptr<TSNArtworksProvider> provider();

    std::shared_ptr<TSNSVGArtworksCollection> data() const;

    void addListener(const std::shared_ptr<TSNArtworksProviderListener>& listener);
    void removeListener(const std::shared_ptr<TSNArtworksProviderListener>& listener);

    std::string itemsFolderName() const override { return "artworks"; }

    void notifyUpdateArtworksListener(const std::shared_ptr<TSNArtworksProviderListener>& listener);
    void notifyAllListenerWithArtworks();
    void notifyAllListenerWithUpdatedArtwork(const std::shared_ptr<TSNSVGArtwork>& artwork);

protected:
    TSNArtworksProvider() = default;

    std::shared_ptr<TSNContentCollection>
    dataFromJSONBundle(const std::filesystem::path& path) const override;
    std::shared_ptr<TSNContentCollection>
    collectionFromRemote(const nlohmann::json& document) const override;
    std::shared_ptr<TSNContentCollection>
    collectionFromArchive(const nlohmann::json& payload) const override;
    std::string_view archiveTypeName() const override {
        return TSNSVGArtworksCollection::kArchiveTypeName;
    }
    bool isOwnItem(const TSNDownloadableItem& item) const override;
    void notifyAllListenersWithCollection() override { notifyAllListenerWithArtworks(); }
    void notifyAllListenersWithUpdatedItem(const std::shared_ptr<TSNDownloadableItem>& item) override;
    bool notifiesAfterEmptyMissingCheck() const override { return true; }

private:
    TSNWeakListeners<TSNArtworksProviderListener> m_listeners;
};
