#include "platform/svg/CssText.h"

#include <cctype>

namespace svg {

namespace {

bool isIdentifierByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '-' || c == '_' || byte >= 0x80;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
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

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

/// The end (one past the closing quote) of the string starting at `at`, or npos when the string
/// is not closed before the end of the text or a line break (a CSS string cannot span lines).
std::size_t stringEnd(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == quote) {
            return i + 1;
        }
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\f') {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

/// The end of the comment starting at `at` ("/*"), or npos when it is not closed.
std::size_t commentEnd(std::string_view text, std::size_t at) {
    const std::size_t close = text.find("*/", at + 2);
    return close == std::string_view::npos ? close : close + 2;
}

struct UrlToken {
    std::size_t end = 0; // one past the closing parenthesis
    std::string target;  // unquoted and trimmed
    bool wellFormed = false;
};

/// Reads the url( ... ) whose argument starts at `at` (just after the opening parenthesis).
/// Nothing when the token is not closed.
std::optional<UrlToken> readUrl(std::string_view text, std::size_t at) {
    UrlToken token;
    std::size_t i = at;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        const std::size_t end = stringEnd(text, i);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        token.target = std::string(trim(text.substr(i + 1, end - i - 2)));
        i = end;
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        token.wellFormed = i < text.size() && text[i] == ')';
    } else {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ')' && text[i] != '"' && text[i] != '\'' &&
               text[i] != '(') {
            ++i;
        }
        token.target = std::string(trim(text.substr(start, i - start)));
        token.wellFormed = i < text.size() && text[i] == ')';
    }
    // A malformed url token runs to the next closing parenthesis.
    const std::size_t close = text.find(')', i);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    token.end = close + 1;
    return token;
}

} // namespace

bool CssText::mentionsUrl(std::string_view text) {
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (startsWithNoCase(text, i, "url(")) {
            return true;
        }
    }
    return false;
}

namespace {

/// One pass of the cleaning. Everything taken out leaves a space or "none" behind, never
/// nothing, so that the text on either side of it cannot join into a new token ("ur" + "l(",
/// "@im" + "port", "/" + "*").
std::optional<std::string> cleanOnce(std::string_view text, std::vector<std::string>& removed) {
    if (text.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = commentEnd(text, i);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            out += ' ';
            i = end;
            continue;
        }
        if (c == '"' || c == '\'') {
            const std::size_t end = stringEnd(text, i);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '@' && startsWithNoCase(text, i + 1, "import") &&
            (i + 7 >= text.size() || !isIdentifierByte(text[i + 7]))) {
            // Skip the whole rule, up to its semicolon outside strings.
            std::size_t j = i + 7;
            while (j < text.size() && text[j] != ';') {
                if (text[j] == '"' || text[j] == '\'') {
                    const std::size_t end = stringEnd(text, j);
                    if (end == std::string_view::npos) {
                        return std::nullopt;
                    }
                    j = end;
                } else {
                    ++j;
                }
            }
            removed.emplace_back(trim(text.substr(i, j - i)));
            out += ' ';
            i = j < text.size() ? j + 1 : j;
            continue;
        }
        if ((c == 'u' || c == 'U') && startsWithNoCase(text, i, "url(") &&
            (i == 0 || !isIdentifierByte(text[i - 1]))) {
            const auto token = readUrl(text, i + 4);
            if (!token) {
                return std::nullopt;
            }
            if (token->wellFormed && !token->target.empty() && token->target.front() == '#') {
                out.append(text.substr(i, token->end - i));
            } else {
                removed.push_back(token->target);
                out += "none";
            }
            i = token->end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

std::optional<std::string> CssText::withoutExternalReferences(std::string_view text,
                                                              std::vector<std::string>& removed) {
    auto clean = cleanOnce(text, removed);
    // The result is a fixed point by construction; should a pass ever still find something,
    // clean again, and refuse the text if that does not settle.
    for (int pass = 0; clean && pass < 3; ++pass) {
        std::vector<std::string> again;
        auto next = cleanOnce(*clean, again);
        if (next && again.empty() && *next == *clean) {
            return clean;
        }
        removed.insert(removed.end(), again.begin(), again.end());
        clean = std::move(next);
    }
    return std::nullopt;
}

std::vector<CssText::Declaration> CssText::declarations(std::string_view styleAttribute) {
    std::vector<Declaration> result;
    std::string current;
    std::size_t colon = std::string::npos;
    int depth = 0;
    bool broken = false;

    const auto finishDeclaration = [&] {
        if (!broken && depth == 0 && colon != std::string::npos) {
            Declaration declaration;
            for (const char c : trim(std::string_view(current).substr(0, colon))) {
                declaration.property +=
                    static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            declaration.value = std::string(trim(std::string_view(current).substr(colon + 1)));
            if (!declaration.property.empty()) {
                result.push_back(std::move(declaration));
            }
        }
        current.clear();
        colon = std::string::npos;
        depth = 0;
        broken = false;
    };

    const std::string_view text = styleAttribute;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = commentEnd(text, i);
            if (end == std::string_view::npos) {
                // The rest of the attribute is a comment.
                break;
            }
            current += ' ';
            i = end;
            continue;
        }
        if (c == '"' || c == '\'') {
            const std::size_t end = stringEnd(text, i);
            if (end == std::string_view::npos) {
                // An open string: this declaration and everything after it are lost.
                broken = true;
                break;
            }
            current.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (c == ':' && depth == 0 && colon == std::string::npos) {
            colon = current.size();
        } else if (c == ';' && depth == 0) {
            finishDeclaration();
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    finishDeclaration();
    return result;
}

} // namespace svg
