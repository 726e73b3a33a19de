#pragma once

// For the loopback services the scripts start: lays one section into the user's services.json
// override file ($XDG_CONFIG_HOME/tessivane/services.json), keeping the other sections. The file
// is written atomically with mode 0600; a file that is not a JSON object is left as it is.

#include "platform/base/AppFolders.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"

#include <cstdio>
#include <string>

namespace testsupport {

/// True when the section was written; otherwise says why on standard error.
inline bool writeServicesConfigSection(const std::string& name, const nlohmann::json& section) {
    const auto path = base::AppFolders::config() / "services.json";
    nlohmann::json services = nlohmann::json::object();
    if (base::Files::exists(path)) {
        auto existing = base::Json::parseFile(path);
        if (!existing || !existing->is_object()) {
            std::fprintf(stderr, "%s is not a JSON object; not changed\n", path.c_str());
            return false;
        }
        services = *existing;
    }
    services[name] = section;
    if (base::Files::writeAtomically(path, base::Json::dump(services, 2) + "\n", 0600)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("written to %s\n", path.c_str());
    return true;
}

} // namespace testsupport
