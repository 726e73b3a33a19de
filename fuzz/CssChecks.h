#pragma once

// An independent reading of cleaned style text: outside strings, nothing may still spell an
// @import rule or a url() whose target is not a fragment of the same document.

#include "fuzz/FuzzSupport.h"

#include <cctype>
#include <string>
#include <string_view>

namespace fuzzsupport {

inline bool isCssNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '-' || c == '_' || byte >= 0x80;
}

inline bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) {
            return false;
        }
    }
    return true;
}

/// True when cleaned style text holds no live outside reference.
inline bool holdsNoOutsideReference(std::string_view text) {
    if (text.find('\\') != std::string_view::npos) {
        return false; // escapes never survive cleaning
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = text.find(c, i + 1);
            if (end == std::string_view::npos) {
                return false;
            }
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            return false; // nor do comments
        }
        if (c == '@' && startsWithNoCase(text, i + 1, "import") &&
            (i + 7 >= text.size() || !isCssNameByte(text[i + 7]))) {
            return false;
        }
        if (startsWithNoCase(text, i, "url(") && (i == 0 || !isCssNameByte(text[i - 1]))) {
            std::size_t j = i + 4;
            const auto isSpace = [](char s) {
                return s == ' ' || s == '\t' || s == '\n' || s == '\r' || s == '\f';
            };
            while (j < text.size() && isSpace(text[j])) {
                ++j;
            }
            char quote = '\0';
            if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
                quote = text[j++];
                while (j < text.size() && isSpace(text[j])) {
                    ++j;
                }
            }
            if (j >= text.size() || text[j] != '#') {
                return false;
            }
            // What a kept fragment token holds is no rule of its own.
            std::size_t close = quote != '\0' ? text.find(quote, j) : j;
            close = close == std::string_view::npos ? close : text.find(')', close);
            if (close == std::string_view::npos) {
                return false;
            }
            i = close;
        }
    }
    return true;
}

} // namespace fuzzsupport
