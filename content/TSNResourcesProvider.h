#pragma once

// The content hub the application delegate owns and every editor screen takes from it: the font
// list, the downloadable content lists and the presets.
//
// For now it holds nothing: creating it reads no list and loadNetworkResources() starts no
// request. The delegate already creates it at its place in the launch and calls it on every
// return to the foreground. Main thread.

#include <cstdint>

class TSNResourcesProvider {
public:
    /// Reads the local lists (none yet).
    TSNResourcesProvider();
    TSNResourcesProvider(const TSNResourcesProvider&) = delete;
    TSNResourcesProvider& operator=(const TSNResourcesProvider&) = delete;

    /// Starts loading the remote content list (nothing yet).
    void loadNetworkResources();
    /// How often loadNetworkResources() was called.
    std::uint64_t networkLoadCount() const { return m_networkLoads; }

private:
    std::uint64_t m_networkLoads = 0;
};
