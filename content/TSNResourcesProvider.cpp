#include "content/TSNResourcesProvider.h"

#include "platform/base/MainThread.h"

TSNResourcesProvider::TSNResourcesProvider() {
    TSN_ASSERT_MAIN_THREAD();
}

void TSNResourcesProvider::loadNetworkResources() {
    TSN_ASSERT_MAIN_THREAD();
    ++m_networkLoads;
}
