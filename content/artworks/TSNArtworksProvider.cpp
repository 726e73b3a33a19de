#include "content/artworks/TSNArtworksProvider.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"

std::shared_ptr<TSNArtworksProvider> TSNArtworksProvider::provider() {
    std::shared_ptr<TSNArtworksProvider> made(new TSNArtworksProvider());
    made->initCustom();
    return made;
}

std::shared_ptr<TSNSVGArtworksCollection> TSNArtworksProvider::data() const {
    return std::static_pointer_cast<TSNSVGArtworksCollection>(m_data);
}

void TSNArtworksProvider::addListener(const std::shared_ptr<TSNArtworksProviderListener>& listener) {
    TSN_ASSERT_MAIN_THREAD();
    m_listeners.add(listener);
    notifyUpdateArtworksListener(listener);
}

void TSNArtworksProvider::removeListener(
    const std::shared_ptr<TSNArtworksProviderListener>& listener) {
    m_listeners.remove(listener);
}

void TSNArtworksProvider::notifyUpdateArtworksListener(
    const std::shared_ptr<TSNArtworksProviderListener>& listener) {
    const std::weak_ptr<TSNArtworksProviderListener> weakListener = listener;
    const auto weakSelf = std::weak_ptr<TSNArtworksProvider>(
        std::static_pointer_cast<TSNArtworksProvider>(shared_from_this()));
    base::DispatchQueue::main().async([weakListener, weakSelf] {
        const auto self = weakSelf.lock();
        const auto target = weakListener.lock();
        if (self && target) {
            target->collectionUpdated(self->data());
        }
    });
}

void TSNArtworksProvider::notifyAllListenerWithArtworks() {
    for (const auto& listener : m_listeners.snapshot()) {
        notifyUpdateArtworksListener(listener);
    }
}

void TSNArtworksProvider::notifyAllListenerWithUpdatedArtwork(
    const std::shared_ptr<TSNSVGArtwork>& artwork) {
    for (const auto& listener : m_listeners.snapshot()) {
        const std::weak_ptr<TSNArtworksProviderListener> weakListener = listener;
        base::DispatchQueue::main().async([weakListener, artwork] {
            if (const auto target = weakListener.lock()) {
                target->artworkUpdated(artwork);
            }
        });
    }
}

std::shared_ptr<TSNContentCollection>
TSNArtworksProvider::dataFromJSONBundle(const std::filesystem::path& path) const {
    return TSNSVGArtworksCollection::collectionFromJSONBundle(path);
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

std::shared_ptr<TSNContentCollection>
TSNArtworksProvider::collectionFromArchive(const nlohmann::json& payload) const {
    return TSNSVGArtworksCollection::fromArchive(payload);
}

bool TSNArtworksProvider::isOwnItem(const TSNDownloadableItem& item) const {
    return dynamic_cast<const TSNSVGArtwork*>(&item) != nullptr;
}

void TSNArtworksProvider::notifyAllListenersWithUpdatedItem(
    const std::shared_ptr<TSNDownloadableItem>& item) {
    if (auto artwork = std::dynamic_pointer_cast<TSNSVGArtwork>(item)) {
        notifyAllListenerWithUpdatedArtwork(artwork);
    }
}
