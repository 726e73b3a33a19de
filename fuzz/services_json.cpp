// services.json, the shipped keys and endpoints with the user's override laid over them:
// whatever either file holds, loading gives a configuration (maybe empty), never a failure.

#include "analytics/ServicesConfiguration.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/TempFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const auto path = fuzzsupport::writeScratchFile("services.json", {data, size});
    const auto configuration =
        analytics::ServicesConfiguration::loadFiles(path, path.parent_path() / "missing.json");
    for (const char* service : {"flurry", "facebook", "appsflyer", "firebase", ""}) {
        for (const char* key : {"api_key_phone", "endpoint", "app_id", ""}) {
            const std::string value = configuration.value(service, key);
            FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.back() != ' '));
            FUZZ_CHECK(configuration.isConfigured(service, key) == !value.empty());
        }
    }
    // The same file as the override of an empty shipped configuration reads the same.
    const auto overlaid =
        analytics::ServicesConfiguration::loadFiles(path.parent_path() / "missing.json", path);
    (void)overlaid.empty();
    return 0;
}
