#pragma once

// Finds fonts by PostScript name through fontconfig.
//
// A name resolves, in this order, to: the installed (or application-registered) face with that
// PostScript name; the face its alias names (the alias table stands in for faces we cannot ship,
// such as the default style font GubiaRegular); the fallback face (Roboto-Regular, then
// DejaVuSans, then whatever fontconfig matches for "sans-serif"). The Font remembers which of
// the three happened, so that a font picker can leave out names that are not installed. An
// unknown name therefore never yields an invisible text. An application font wins over an
// installed face with the same PostScript name.
//
// Thread-safety: every member may be called from any thread. Register application fonts at
// start-up, before worker threads lay out text: fontconfig does not guard its configuration
// against a change while another thread matches fonts.

#include "platform/typeset/Font.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

class FontRegistry {
public:
    /// The default style font of the application; an alias of an installed display face.
    static constexpr std::string_view kDefaultStyleFontName = "GubiaRegular";
    /// The generic fallbacks, tried in order.
    static const std::vector<std::string>& fallbackNames();

    /// The registry of the process, with the built-in alias table.
    static FontRegistry& shared();

    /// A registry with the built-in alias table (tests make their own).
    FontRegistry();
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    struct Resolution {
        std::shared_ptr<const FontFace> face;
        FontSource source = FontSource::Fallback;
    };

    /// Resolves a PostScript name (see the file comment). Never returns a null face.
    Resolution resolve(std::string_view name);
    /// The resolved font at `size` points (a size <= 0 or NaN gives Font::kDefaultSize).
    Font font(std::string_view name, double size);
    /// The fallback face at `size`.
    Font fallbackFont(double size);

    /// True when a face with exactly this PostScript name is installed or registered (aliases
    /// and fallbacks do not count).
    bool isInstalled(std::string_view postScriptName);
    /// The PostScript names of every face fontconfig knows, sorted, without duplicates.
    std::vector<std::string> installedPostScriptNames();

    /// Adds or replaces an alias; the target is a PostScript name.
    void setAlias(std::string name, std::string target);
    std::optional<std::string> aliasTarget(std::string_view name) const;

    /// Registers an application font file with fontconfig. False (and a log line) when the
    /// path is not a regular file or fontconfig rejects it.
    bool addFontFile(const std::filesystem::path& file);
    /// Registers every font file in a folder (not recursive). Returns how many were added.
    std::size_t addFontFolder(const std::filesystem::path& folder);
    /// Forgets every application font (of every registry) and this registry's answers. Other
    /// registries keep what they already resolved.
    void clearApplicationFonts();

private:
    std::shared_ptr<const FontFace> findInstalled(std::string_view name);
    std::shared_ptr<const FontFace> fallbackFace();
    void fontsChanged();

    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_aliases;
    std::map<std::string, Resolution, std::less<>> m_resolved;
    std::map<std::string, std::shared_ptr<const FontFace>, std::less<>> m_installed;
    std::shared_ptr<const FontFace> m_fallback;
    /// Bumped whenever cached answers become stale (fonts added, aliases changed).
    std::uint64_t m_generation = 0;
};

} // namespace typeset
