// Entry point of tessivane.
//
// Until the UI toolkit's window lands, the executable starts the platform layer, reports what it
// is and which file it was handed, and exits.

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const auto& info = base::Bundle::main().info();
    std::printf("%s %s (%s)\n", info.displayName().c_str(), info.shortVersion().c_str(),
                info.buildNumber().c_str());
    if (argc > 1) {
        base::Log::info("app", std::string("launch file: ") + argv[1]);
    }
    std::printf("The window and the editor arrive with the UI toolkit.\n");
    return 0;
}
