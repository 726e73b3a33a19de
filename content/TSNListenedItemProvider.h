#pragma once

// A content provider of one kind of collection and item with weakly held listeners. Listeners
// are always called through the main queue: a new one receives the current collection right
// after it registers (never inside addListener), every listener receives the collection after an
// update and each item whose download state changed.
//
// Collection must offer collectionFromJSONBundle(path), fromArchive(payload) and
// kArchiveTypeName; Listener must offer collectionUpdated(shared_ptr<Collection>) and the item
// message named by ItemUpdated.

#include "content/TSNConfigurableItemProvider.h"
#include "content/TSNWeakListeners.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"

#include <filesystem>
#include <memory>

template <class Collection, class Item, class Listener,
          void (Listener::*ItemUpdated)(const std::shared_ptr<Item>&)>
class TSNListenedItemProvider : public TSNConfigurableItemProvider {
public:
    std::shared_ptr<Collection> data() const { return std::static_pointer_cast<Collection>(m_data); }

    void addListener(const std::shared_ptr<Listener>& listener) {
        TSN_ASSERT_MAIN_THREAD();
        m_listeners.add(listener);
        notifyListenerWithCollection(listener);
    }
    void removeListener(const std::shared_ptr<Listener>& listener) { m_listeners.remove(listener); }

protected:
    /// collectionUpdated with the collection current when the call is delivered.
    void notifyListenerWithCollection(const std::shared_ptr<Listener>& listener) {
        const std::weak_ptr<Listener> weakListener = listener;
        const std::weak_ptr<TSNConfigurableItemProvider> weakSelf = weak_from_this();
        base::DispatchQueue::main().async([weakListener, weakSelf] {
            const auto self = weakSelf.lock();
            const auto target = weakListener.lock();
            if (self && target) {
                target->collectionUpdated(static_cast<const TSNListenedItemProvider&>(*self).data());
            }
        });
    }
    void notifyAllListenersWithCollection() override {
        for (const auto& listener : m_listeners.snapshot()) {
            notifyListenerWithCollection(listener);
        }
    }
    void notifyAllListenersWithItem(const std::shared_ptr<Item>& item) {
        for (const auto& listener : m_listeners.snapshot()) {
            const std::weak_ptr<Listener> weakListener = listener;
            base::DispatchQueue::main().async([weakListener, item] {
                if (const auto target = weakListener.lock()) {
                    ((*target).*ItemUpdated)(item);
                }
            });
        }
    }
    void notifyAllListenersWithUpdatedItem(const std::shared_ptr<TSNDownloadableItem>& item) override {
        if (auto typed = std::dynamic_pointer_cast<Item>(item)) {
            notifyAllListenersWithItem(typed);
        }
    }

    std::shared_ptr<TSNContentCollection>
    dataFromJSONBundle(const std::filesystem::path& path) const override {
        return Collection::collectionFromJSONBundle(path);
    }
    std::shared_ptr<TSNContentCollection>
    collectionFromArchive(const nlohmann::json& payload) const override {
        return Collection::fromArchive(payload);
    }
    std::string_view archiveTypeName() const override { return Collection::kArchiveTypeName; }
    bool isOwnItem(const TSNDownloadableItem& item) const override {
        return dynamic_cast<const Item*>(&item) != nullptr;
    }

private:
    TSNWeakListeners<Listener> m_listeners;
};
