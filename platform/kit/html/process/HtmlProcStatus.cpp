/*
 * Scans a process's /proc status file line by line for one field and returns the text after it,
 * which the number helper parses for the reading process itself.
 */
#include "platform/kit/html/process/HtmlProcStatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kit {

std::string htmlProcStatusField(std::string_view process, std::string_view field) {
    FILE* file = std::fopen(("/proc/" + std::string(process) + "/status").c_str(), "re");
    if (file == nullptr) {
        return {};
    }
    char line[256];
    std::string value;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const std::string_view text(line);
        // The colon right after the name keeps "Cap" from matching "CapInh:".
        if (text.starts_with(field) && text.size() > field.size() && text[field.size()] == ':') {
            const std::size_t start = text.find_first_not_of(" \t", field.size() + 1);
            // Drops the newline fgets keeps: "Seccomp:\t2\n" gives "2".
            const std::size_t end = text.find_last_not_of("\n");
            if (start != std::string_view::npos && end != std::string_view::npos && end >= start) {
                value = text.substr(start, end - start + 1);
            }
            break;
        }
    }
    std::fclose(file);
    return value;
}

// strtoull reads the leading digits, so "1234 kB" gives 1234, and an empty value gives 0.
std::size_t htmlProcStatusNumber(const char* field) {
    return static_cast<std::size_t>(
        std::strtoull(htmlProcStatusField("self", field).c_str(), nullptr, 10));
}

} // namespace kit
