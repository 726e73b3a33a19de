/*
 * Builds the content hub. The constructor makes the config service, registers the artworks and
 * filters providers as its only listeners, makes the colour and pattern providers, points the
 * pattern preview cache at the caches folder and then loads everything synchronously.
 * loadNetworkResources only counts and forwards to the config service.
 */
#include "content/TSNResourcesProvider.h"

#include "adjustments/presets/TSNImagePattern.h"
#include "analytics/ServicesConfiguration.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"

namespace {
constexpr std::string_view kTSNResourcesProviderLog = "content";
constexpr std::size_t kMaxFontListBytes = 1024 * 1024;
constexpr const char* kPatternPreviewsFolder = "PatternPreviews";
} // namespace

// An empty endpoint in the configuration gives a hub with no content service.
std::shared_ptr<TSNResourcesProvider> TSNResourcesProvider::provider() {
    return providerWithContentListURL(
        TSNRemoteConfigService::contentListURL(analytics::ServicesConfiguration::load()));
}

std::shared_ptr<TSNResourcesProvider>
TSNResourcesProvider::providerWithContentListURL(std::string url) {
    // The Passkey is private, so only these factories can build a hub even though make_shared
    // needs a public constructor.
    return std::make_shared<TSNResourcesProvider>(Passkey{}, std::move(url));
}

TSNResourcesProvider::TSNResourcesProvider(Passkey, std::string contentListURL) {
    TSN_ASSERT_MAIN_THREAD();
    // The config service must exist before the providers are added to it; the colour and pattern
    // providers are not listeners and receive no remote list.
    m_configService = TSNRemoteConfigService::make(std::move(contentListURL));
    m_artworksProvider = TSNArtworksProvider::provider();
    m_configService->addListener(m_artworksProvider);
    m_filtersProvider = TSNFiltersProvider::provider();
    m_configService->addListener(m_filtersProvider);
    m_colorPresetsProvider = TSNColorPresetsProvider::make();
    m_patternsProvider = TSNPatternsProvider::make();
    // Pattern previews are rendered from the full pictures once, then kept on disk.
    TSNPatternPreviewCache::shared().setDiskFolder(base::AppFolders::caches() /
                                                   kPatternPreviewsFolder);
    // Loading comes last, once every provider it calls exists.
    loadResources();
}

std::shared_ptr<TSNSVGArtworksCollection> TSNResourcesProvider::svgaArtworkCollection() const {
    return m_artworksProvider->data();
}

std::shared_ptr<TSNFiltersCollection> TSNResourcesProvider::filtersCollection() const {
    return m_filtersProvider->data();
}

// Fonts first, then filters, artworks, colour presets and patterns, then one log line of counts.
void TSNResourcesProvider::loadResources() {
    loadBundleResources();
    m_filtersProvider->loadResources();
    m_artworksProvider->loadResources();
    m_colorPresetsProvider->loadPresets();
    m_patternsProvider->loadPatterns();
    const auto artworks = svgaArtworkCollection();
    const auto filters = filtersCollection();
    // Any collection still null counts as 0 in the log.
    base::Log::info(kTSNResourcesProviderLog,
                    "catalogue: " + std::to_string(artworks ? artworks->sections.size() : 0) +
                        " artwork sections, " +
                        std::to_string(filters ? filters->configFilters().size() : 0) +
                        " filters, " +
                        std::to_string(m_fontsCollection ? m_fontsCollection->fonts.size() : 0) +
                        " fonts, " +
                        std::to_string(m_colorPresetsProvider->presets()
                                           ? m_colorPresetsProvider->presets()->size()
                                           : 0) +
                        " colour presets, " +
                        std::to_string(m_patternsProvider->patterns()
                                           ? m_patternsProvider->patterns()->size()
                                           : 0) +
                        " patterns");
}

void TSNResourcesProvider::loadBundleResources() {
    const auto path = base::Bundle::main().pathForResource("fonts.json");
    // A missing fonts.json is silent and leaves the list as it was, nullopt on first load.
    if (!path) {
        return;
    }
    // Reads at most kMaxFontListBytes (1 MiB); a failed read logs a warning and leaves the list
    // unchanged.
    const auto data = base::Files::readFile(*path, kMaxFontListBytes);
    if (!data) {
        base::Log::warning(kTSNResourcesProviderLog, "fonts.json unreadable: " + data.error().describe());
        return;
    }
    setupFontsCollectionWithData(*data);
}

void TSNResourcesProvider::setupFontsCollectionWithData(const base::Bytes& data) {
    // A parse failure returns before the assignment, so the previous list survives.
    const auto document = base::Json::parse(data, kMaxFontListBytes);
    if (!document) {
        base::Log::warning(kTSNResourcesProviderLog, "fonts.json is not JSON: " + document.error().describe());
        return;
    }
    m_fontsCollection = TSNFontsCollection::fromJSON(*document);
}

void TSNResourcesProvider::loadNetworkResources() {
    TSN_ASSERT_MAIN_THREAD();
    // Counted before the request, so calls are counted even when loadConfig returns at once for
    // lack of a service.
    ++m_networkLoads;
    m_configService->loadConfig();
}
