#pragma once

// Keeps the artwork sections and their SVG files current (folder "artworks" of the documents
// directory). Listeners are held weakly and always called through the main queue; a new
// listener receives the current collection right after it registers.

#include "content/TSNListenedItemProvider.h"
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

class TSNArtworksProvider
    : public TSNListenedItemProvider<TSNSVGArtworksCollection, TSNSVGArtwork,
                                     TSNArtworksProviderListener,
                                     &TSNArtworksProviderListener::artworkUpdated> {
public:
    static std::shared_ptr<TSNArtworksProvider> provider();

    std::string itemsFolderName() const override { return "artworks"; }

    void notifyUpdateArtworksListener(const std::shared_ptr<TSNArtworksProviderListener>& listener) {
        notifyListenerWithCollection(listener);
    }
    void notifyAllListenerWithArtworks() { notifyAllListenersWithCollection(); }
    void notifyAllListenerWithUpdatedArtwork(const std::shared_ptr<TSNSVGArtwork>& artwork) {
        notifyAllListenersWithItem(artwork);
    }

protected:
    TSNArtworksProvider() = default;

    std::shared_ptr<TSNContentCollection>
    collectionFromRemote(const nlohmann::json& document) const override;
    bool notifiesAfterEmptyMissingCheck() const override { return true; }
};
