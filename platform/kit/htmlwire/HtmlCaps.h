#pragma once

// What an HTML document may be, and what becomes of a load: the caps every document is built
// within (HtmlView.h says what each one does when it is reached), the results of a load, and
// how a document's resources are read. Both sides use them: the view in the application and
// its page helper (tessivane-html), which builds the document; neither reaches the other's
// code through this header.

#include "platform/base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kit {

struct HtmlCaps {
    static constexpr std::size_t kMaxDocumentBytes = 512 * 1024;
    static constexpr std::size_t kMaxNestingDepth = 128;
    static constexpr std::size_t kMaxElements = 4'000;
    /// Words of the text (a word longer than kMaxRunCharacters counts a word a piece).
    static constexpr std::size_t kMaxWords = 16'000;
    /// Every leaf litehtml makes an element of: words and each white-space character. A text
    /// of kMaxWords words holds as many spaces between them, and some more between its tags.
    static constexpr std::size_t kMaxTextRuns = 40'000;
    static constexpr std::size_t kMaxRunCharacters = 64;
    static constexpr std::size_t kMaxParseBytes = 48 * 1024 * 1024;
    /// Processor time of the parse (sanitized builds scale it as the helper's budgets).
    static constexpr double kMaxParseSeconds = 0.2;
    static constexpr std::size_t kMaxParseErrors = 2'000;
    static constexpr std::size_t kMaxTableNesting = 6;
    static constexpr std::size_t kMaxFloatNesting = 8;
    static constexpr std::size_t kMaxSelectorWork = 800'000;
    static constexpr std::size_t kMaxLayoutWork = 150'000;
    static constexpr std::size_t kMaxResourceBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxDataURLBytes = 256 * 1024;
    static constexpr std::size_t kMaxImages = 64;
    /// The pixels of the pictures a page holds decoded at once, each at the size it is drawn
    /// (those of the tiles being painted; those drawn longest ago are let go to make room, and
    /// decoded again from their files when drawn again). A picture whose copy at its drawn
    /// size alone takes more is left out.
    static constexpr std::uint64_t kMaxImagePixels = 4'000'000;
    static constexpr std::size_t kMaxStyleSheets = 16;
    static constexpr std::size_t kMaxStyleSheetBytes = 512 * 1024;
    static constexpr double kMaxBackgroundScreens = 12;
    static constexpr double kMaxBorderScreens = 12;
    static constexpr std::size_t kMaxTableSpan = 64;
    /// The bytes of all of a page's resources together, counted before each is read: as many
    /// as the pixels kMaxImagePixels allows would take stored without any compression, and
    /// every style sheet besides (about 16.5 MB). The helper keeps the pictures' files (a
    /// picture scrolled back to is decoded again from its file), so this is also what they
    /// hold. A picture's file is far smaller than its pixels, and ordinary pages (the help
    /// page, the wall's) bring far less in all, so only a page that asks for much more reaches
    /// it; what lies past it is left out unread.
    static constexpr std::size_t kMaxPageResourceBytes =
        static_cast<std::size_t>(kMaxImagePixels) * 4 + kMaxStyleSheetBytes;
    /// The side of a painted tile, in device pixels.
    static constexpr int kTilePixels = 256;
};

enum class HtmlLoadResult {
    Loaded,
    Empty,
    /// Over a cap on its size: bytes, elements, words.
    TooLarge,
    /// Over a cap on its nesting: elements, tables, floats.
    TooDeep,
    /// Over the work the view allows: parsing, matching style rules, layout.
    TooComplex,
    /// A later load or clear() replaced it before it was shown.
    Cancelled,
};

/// Reads one resource: `url` is absolute, `documentURL` the URL the document was loaded with,
/// `maxBytes` the most it may have (what is left of the page's resources, at most
/// kMaxResourceBytes). Nothing when the owner does not have it, or when it has more than
/// `maxBytes` bytes: the resolver learns its size first and does not read it then.
using HtmlResourceResolver = std::function<std::optional<base::Bytes>(
    const std::string& url, const std::string& documentURL, std::size_t maxBytes)>;

} // namespace kit
