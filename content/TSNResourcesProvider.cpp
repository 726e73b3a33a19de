#include "content/TSNResourcesProvider.h"

#include "content/TSNFontsCollection.h"

#include "platform/base/Bundle.h"
#include "platform/base/MainThread.h"

TSNResourcesProvider::TSNResourcesProvider() {
    TSN_ASSERT_MAIN_THREAD();
    loadBundleResources();
}

void TSNResourcesProvider::loadBundleResources() {
    if (const auto path = base::Bundle::main().pathForResource("fonts", "json")) {
        if (auto collection = TSNFontsCollection::fromFile(*path)) {
            m_fontsCollection = std::move(collection);
        }
    }
}

void TSNResourcesProvider::loadNetworkResources() {
    TSN_ASSERT_MAIN_THREAD();
    ++m_networkLoads;
}
