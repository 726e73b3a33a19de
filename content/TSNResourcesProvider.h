#pragma once

// The content hub the application delegate owns and every editor screen takes from it: the font
// list, the downloadable content lists and the presets.
//
// For now it holds the font list only (read from fonts.json at creation): no content list,
// provider or preset yet, and loadNetworkResources() starts no request. The delegate already creates it at its place in the launch and calls it on every
// return to the foreground. Main thread.

#include <cstdint>
#include <memory>

class TSNArtworksProvider;
class TSNFontsCollection;

class TSNResourcesProvider {
public:
    /// Reads the local lists (none yet).
    TSNResourcesProvider();
    TSNResourcesProvider(const TSNResourcesProvider&) = delete;
    TSNResourcesProvider& operator=(const TSNResourcesProvider&) = delete;

    /// Starts loading the remote content list (nothing yet).
    void loadNetworkResources();
    /// The font list of fonts.json; null when the file is missing or unreadable.
    const std::shared_ptr<TSNFontsCollection>& fontsCollection() const { return m_fontsCollection; }
    /// The artworks provider (none yet).
    std::shared_ptr<TSNArtworksProvider> artworksProvider() const { return m_artworksProvider; }

    /// How often loadNetworkResources() was called.
    std::uint64_t networkLoadCount() const { return m_networkLoads; }

private:
    void loadBundleResources();

    std::uint64_t m_networkLoads = 0;
    std::shared_ptr<TSNFontsCollection> m_fontsCollection;
    std::shared_ptr<TSNArtworksProvider> m_artworksProvider;
};
