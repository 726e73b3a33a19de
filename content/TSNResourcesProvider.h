#pragma once

// The content hub: the one object that owns every source of editable content — the font list
// from "fonts.json", the content-list service, and the artworks and filters providers. The
// application delegate creates one at the end of launch and keeps it for the life of the
// process; every editor screen takes that same hub (a shared pointer) from the delegate.
//
// Creating it reads the font list and each provider's last-session archive, cache or built-in
// list on the calling (main) thread; the remote list is requested only by
// loadNetworkResources(). The colour and pattern presets are read from the resources at the
// same time.

#include "adjustments/presets/TSNColorPresetsProvider.h"
#include "adjustments/presets/TSNPatternsProvider.h"
#include "content/TSNFont.h"
#include "content/TSNRemoteConfigService.h"
#include "content/artworks/TSNArtworksProvider.h"
#include "content/filters/TSNFiltersProvider.h"

#include "platform/base/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TSNResourcesProvider {
    struct Passkey {};

public:
    /// The hub for the content service that services.json names (none when its endpoint is
    /// empty: the shipped catalogue is used, and the log says so once).
    static std::shared_ptr<TSNResourcesProvider> provider();
    /// The hub for a content-list address of the caller's (empty: no content service).
    static std::shared_ptr<TSNResourcesProvider> providerWithContentListURL(std::string url);

    TSNResourcesProvider(Passkey, std::string contentListURL);
    TSNResourcesProvider(const TSNResourcesProvider&) = delete;
    TSNResourcesProvider& operator=(const TSNResourcesProvider&) = delete;

    const std::shared_ptr<TSNRemoteConfigService>& configService() const { return m_configService; }
    const std::shared_ptr<TSNArtworksProvider>& artworksProvider() const { return m_artworksProvider; }
    const std::shared_ptr<TSNFiltersProvider>& filtersProvider() const { return m_filtersProvider; }
    const std::shared_ptr<TSNColorPresetsProvider>& colorPresetsProvider() const {
        return m_colorPresetsProvider;
    }
    const std::shared_ptr<TSNPatternsProvider>& patternsProvider() const { return m_patternsProvider; }
    /// nullopt when fonts.json is missing or unreadable.
    const std::optional<TSNFontsCollection>& fontsCollection() const { return m_fontsCollection; }
    /// The providers' current collections (nullptr until loaded).
    std::shared_ptr<TSNSVGArtworksCollection> svgaArtworkCollection() const;
    std::shared_ptr<TSNFiltersCollection> filtersCollection() const;

    /// The font list, then the filters and the artworks (last-session archive, cache or
    /// built-in list), then the colour and pattern presets. Synchronous, main thread.
    void loadResources();
    void loadBundleResources();
    /// Not JSON: the list stays as it was. JSON that is no object: the list becomes nullopt.
    void setupFontsCollectionWithData(const base::Bytes& data);

    /// Requests the remote content list (end of launch, each return to the foreground).
    void loadNetworkResources();
    /// How often loadNetworkResources() was called.
    std::uint64_t networkLoadCount() const { return m_networkLoads; }

private:
    std::shared_ptr<TSNRemoteConfigService> m_configService;
    std::shared_ptr<TSNArtworksProvider> m_artworksProvider;
    std::shared_ptr<TSNFiltersProvider> m_filtersProvider;
    std::shared_ptr<TSNColorPresetsProvider> m_colorPresetsProvider;
    std::shared_ptr<TSNPatternsProvider> m_patternsProvider;
    std::optional<TSNFontsCollection> m_fontsCollection;
    std::uint64_t m_networkLoads = 0;
};
