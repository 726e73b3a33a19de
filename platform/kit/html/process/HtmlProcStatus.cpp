#include "platform/kit/html/process/HtmlProcStatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kit {

std::size_t htmlProcStatusNumber(const char* field) {
    FILE* file = std::fopen("/proc/self/status", "re");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    std::size_t number = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            number = static_cast<std::size_t>(std::strtoull(line + length + 1, nullptr, 10));
            break;
        }
    }
    std::fclose(file);
    return number;
}

} // namespace kit
