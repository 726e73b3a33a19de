// Entry point of tessivane.
//
// Until the UI toolkit lands, the executable starts the platform layer, reports what it is and
// exits; the window and the first screen come with the toolkit.

#include "platform/base/Log.h"

#include <cstdio>

int main(int argc, char** argv) {
    base::Log::info("app", "tessivane starting");
    if (argc > 1) {
        base::Log::info("app", std::string("launch file: ") + argv[1]);
    }
    std::printf("tessivane: platform layer ready; the window arrives with the UI toolkit.\n");
    return 0;
}
