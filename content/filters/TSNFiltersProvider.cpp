#include "content/filters/TSNFiltersProvider.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"

std::shared_ptr<TSNFiltersProvider> TSNFiltersProvider::provider() {
    std::shared_ptr<TSNFiltersProvider> made(new TSNFiltersProvider());
    made->initCustom();
    return made;
}

std::shared_ptr<TSNFiltersCollection> TSNFiltersProvider::data() const {
    return std::static_pointer_cast<TSNFiltersCollection>(m_data);
}

void TSNFiltersProvider::addListener(const std::shared_ptr<TSNFiltersProviderListener>& listener) {
    TSN_ASSERT_MAIN_THREAD();
    m_listeners.add(listener);
    notifyUpdateFiltersListener(listener);
}

void TSNFiltersProvider::removeListener(
    const std::shared_ptr<TSNFiltersProviderListener>& listener) {
    m_listeners.remove(listener);
}

void TSNFiltersProvider::notifyUpdateFiltersListener(
    const std::shared_ptr<TSNFiltersProviderListener>& listener) {
    const std::weak_ptr<TSNFiltersProviderListener> weakListener = listener;
    const auto weakSelf = std::weak_ptr<TSNFiltersProvider>(
        std::static_pointer_cast<TSNFiltersProvider>(shared_from_this()));
    base::DispatchQueue::main().async([weakListener, weakSelf] {
        const auto self = weakSelf.lock();
        const auto target = weakListener.lock();
        if (self && target) {
            target->collectionUpdated(self->data());
        }
    });
}

void TSNFiltersProvider::notifyAllListenerWithFilters() {
    for (const auto& listener : m_listeners.snapshot()) {
        notifyUpdateFiltersListener(listener);
    }
}

void TSNFiltersProvider::notifyAllListenerWithUpdatedFilter(const std::shared_ptr<TSNFilter>& filter) {
    for (const auto& listener : m_listeners.snapshot()) {
        const std::weak_ptr<TSNFiltersProviderListener> weakListener = listener;
        base::DispatchQueue::main().async([weakListener, filter] {
            if (const auto target = weakListener.lock()) {
                target->filterUpdated(filter);
            }
        });
    }
}

std::shared_ptr<TSNContentCollection>
TSNFiltersProvider::dataFromJSONBundle(const std::filesystem::path& path) const {
    return TSNFiltersCollection::collectionFromJSONBundle(path);
}

std::shared_ptr<TSNContentCollection>
TSNFiltersProvider::collectionFromRemote(const nlohmann::json& document) const {
    auto collection = TSNFiltersCollection::collectionFromJSON(document);
    if (!collection || collection->configFilters().empty()) {
        return nullptr;
    }
    return collection;
}

std::shared_ptr<TSNContentCollection>
TSNFiltersProvider::collectionFromArchive(const nlohmann::json& payload) const {
    return TSNFiltersCollection::fromArchive(payload);
}

bool TSNFiltersProvider::isOwnItem(const TSNDownloadableItem& item) const {
    return dynamic_cast<const TSNFilter*>(&item) != nullptr;
}

void TSNFiltersProvider::notifyAllListenersWithUpdatedItem(
    const std::shared_ptr<TSNDownloadableItem>& item) {
    if (auto filter = std::dynamic_pointer_cast<TSNFilter>(item)) {
        notifyAllListenerWithUpdatedFilter(filter);
    }
}
