#pragma once

// The network key that an ad click carries, from the class name of the ad network adapter that
// served the ad. Two tables: the attribution table (28 keys covering 73 adapter classes, one per
// network and format) and the optimizer table (21 banner adapters). Each is built on its first
// lookup (concurrent first lookups see one and the same table) and kept for the process. Any
// name in no table gives "unknown".

#include <string>
#include <string_view>

class VXRMopubNetworkNameMapper {
public:
    static constexpr const char* kUnknownNetwork = "unknown";

    VXRMopubNetworkNameMapper() = delete;

    static std::string networkKeyForAdjustWithClassName(std::string_view className);
    static std::string networkKeyForOptimizerWithClassName(std::string_view className);

    /// The attribution table's size: keys and adapter classes (for the tests of its contents).
    static std::size_t adjustKeyCount();
    static std::size_t adjustClassCount();
    static std::size_t optimizerClassCount();
};
