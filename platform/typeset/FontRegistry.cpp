/*
 * Answers font lookups by PostScript name through fontconfig and keeps the answers per registry.
 * resolve tries findInstalled for the name itself, then for its alias target, then fallbackFace;
 * findInstalled asks lookUpInstalled, which lists matching fontconfig patterns, ranks them and
 * loads the first usable one. The caches m_installed, m_resolved and m_fallback are guarded by
 * m_mutex, while the set of application files is shared by the whole process under its own mutex.
 * Registering or clearing application fonts empties the caches, bumps m_generation and invalidates
 * the Pango contexts, so a lookup that began before the bump returns its answer without storing
 * it.
 */
#include "platform/typeset/FontRegistry.h"

#include "platform/base/Log.h"
#include "platform/typeset/PangoThreadContext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <tuple>

#include <fontconfig/fontconfig.h>

namespace typeset {

namespace {

// The log category of every message in this file.
constexpr const char* kFontRegistryLog = "typeset";

// Names we cannot ship, mapped to installed faces that come closest.
const std::map<std::string, std::string, std::less<>>& builtInAliases() {
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {std::string(FontRegistry::kDefaultStyleFontName), "LobsterTwo"},
        // Debian's fonts-lobster ships only a face of the Lobster Two family; its bold
        // upright cut is the closest to the original Lobster.
        {"Lobster-Regular", "LobsterTwo-Bold"},
        {"Lobster", "LobsterTwo-Bold"},
    };
    return aliases;
}

// An empty string when the object is missing or not a string; callers treat empty as absent, so
// installedPostScriptNames skips it and rank compares it like any other name.
std::string registryPatternString(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(value);
}

// Gives `fallback` when the object is missing: a pattern without a weight counts as regular, a
// distance of 0 in rank.
int registryPatternInt(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    if (FcPatternGetInteger(pattern, object, 0, &value) != FcResultMatch) {
        return fallback;
    }
    return value;
}

// The object set limits which properties each listed pattern carries; the file and index are among
// them, so forPattern can load a face from a listed pattern. The caller owns the returned set and
// must destroy it.
FcFontSet* listFonts(FcPattern* pattern) {
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX,
                         FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    return set;
}

// Files registered by any registry of the process; their faces win over installed faces of the
// same name.
std::mutex g_applicationFilesMutex;
// Shared by every registry, unlike the caches; its own mutex lets rank read it while m_mutex is
// not held.
std::set<std::string> g_applicationFiles;

bool isApplicationFile(const std::string& file) {
    std::lock_guard lock(g_applicationFilesMutex);
    return g_applicationFiles.count(file) > 0;
}

// The extension is compared in lower case, so "Title.TTF" counts and "title.woff" or a name
// without an extension does not.
bool isFontFileName(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

} // namespace

const std::vector<std::string>& FontRegistry::fallbackNames() {
    // The order matters: fallbackFace takes the first of these that is installed.
    static const std::vector<std::string> names = {"Roboto-Regular", "DejaVuSans"};
    return names;
}

FontRegistry& FontRegistry::shared() {
    // Never destroyed: workers (font samples, thumbnails) may still ask for faces while the
    // process exits.
    static auto* const registry = new FontRegistry;
    return *registry;
}

// Each registry copies the built-in table, so setAlias on one registry leaves every other
// untouched.
FontRegistry::FontRegistry() : m_aliases(builtInAliases()) {
    FcInit();
}

namespace {

// The face with exactly this PostScript name, asked of fontconfig (no caching).
std::shared_ptr<const FontFace> lookUpInstalled(const std::string& name) {
    // An empty name never matches, and an empty result is cached like any other miss.
    if (name.empty()) {
        return nullptr;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcFontSet* set = listFonts(pattern);
    FcPatternDestroy(pattern);
    if (set == nullptr) {
        return nullptr;
    }
    // Several files may carry one PostScript name (an application copy of an installed face;
    // every cut of a badly named family): prefer the exact spelling, then application fonts,
    // then upright, then regular weight, then the plainest file name ("Courier Prime.otf"
    // before "Courier Prime Bold.otf"), then the path, so the choice does not depend on listing
    // order.
    std::vector<FcPattern*> candidates(set->fonts, set->fonts + set->nfont);
    // Tuples compare key by key and false sorts before true, so the exact name and then
    // application files come first. A slant of 0 (roman) sorts before italic and oblique, and a
    // weight's distance from regular puts regular at 0 and bold at 120. The index breaks the last
    // tie between faces of one collection file.
    auto rank = [&name](FcPattern* p) {
        const std::string file = registryPatternString(p, FC_FILE);
        return std::make_tuple(
            registryPatternString(p, FC_POSTSCRIPT_NAME) != name, !isApplicationFile(file),
            registryPatternInt(p, FC_SLANT, 0),
            std::abs(registryPatternInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR) - FC_WEIGHT_REGULAR),
            std::filesystem::path(file).stem().string().size(), file, registryPatternInt(p, FC_INDEX, 0));
    };
    std::sort(candidates.begin(), candidates.end(),
              [&rank](FcPattern* a, FcPattern* b) { return rank(a) < rank(b); });
    std::shared_ptr<const FontFace> face;
    // A candidate that forPattern cannot load is skipped and the next one tried; the result is
    // null when none loads.
    for (FcPattern* candidate : candidates) {
        face = FontFace::forPattern(candidate);
        if (face != nullptr) {
            break;
        }
    }
    // Destroyed only after the loop, because the candidates point into this set.
    FcFontSetDestroy(set);
    return face;
}

// The configuration and default substitutions run before matching, as FcFontMatch requires; the
// matched pattern it returns is owned here.
std::shared_ptr<const FontFace> lookUpSansSerif() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::shared_ptr<const FontFace> face;
    if (match != nullptr) {
        face = FontFace::forPattern(match);
        FcPatternDestroy(match);
    }
    return face;
}

} // namespace

// Lookups run without the lock held (they load faces through fontconfig and Pango); the
// caches are filled afterwards unless the set of fonts changed meanwhile.

std::shared_ptr<const FontFace> FontRegistry::findInstalled(std::string_view name) {
    // The generation seen before the lookup decides below whether its answer may still be cached.
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        auto cached = m_installed.find(name);
        if (cached != m_installed.end()) {
            // A cached null is returned too, so a name known to be missing is not listed again.
            return cached->second;
        }
        generation = m_generation;
    }
    std::shared_ptr<const FontFace> face = lookUpInstalled(std::string(name));
    std::lock_guard lock(m_mutex);
    // When fonts changed during the lookup, the answer may be stale: it is returned but not
    // stored. emplace keeps any entry another thread stored first.
    if (generation == m_generation) {
        m_installed.emplace(std::string(name), face);
    }
    return face;
}

std::shared_ptr<const FontFace> FontRegistry::fallbackFace() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_fallback != nullptr) {
            return m_fallback;
        }
        generation = m_generation;
    }
    std::shared_ptr<const FontFace> face;
    // Each name goes through findInstalled, so its answer lands in m_installed as well.
    for (const std::string& name : fallbackNames()) {
        face = findInstalled(name);
        if (face != nullptr) {
            break;
        }
    }
    if (face == nullptr) {
        face = lookUpSansSerif();
        if (face == nullptr) {
            base::Log::error(kFontRegistryLog, "no usable font is installed");
            // Throws instead of returning null: resolve and fallbackFont use the face without
            // checking it.
            throw std::runtime_error("typeset: no usable font is installed");
        }
        base::Log::warning(kFontRegistryLog, "fallback fonts missing; using " + face->postScriptName());
    }
    std::lock_guard lock(m_mutex);
    if (generation == m_generation) {
        m_fallback = face;
    }
    return face;
}

// The cache lookup and the alias read happen under one lock, so both belong to the same
// generation.
FontRegistry::Resolution FontRegistry::resolve(std::string_view name) {
    std::uint64_t generation = 0;
    std::optional<std::string> aliasTarget;
    {
        std::lock_guard lock(m_mutex);
        auto cached = m_resolved.find(name);
        if (cached != m_resolved.end()) {
            return cached->second;
        }
        generation = m_generation;
        if (auto alias = m_aliases.find(name); alias != m_aliases.end()) {
            aliasTarget = alias->second;
        }
    }
    Resolution resolution;
    // A name's own face wins over its alias, so an aliased name resolves to itself once a face
    // with that name is installed or registered.
    if (auto face = findInstalled(name)) {
        resolution = {face, FontSource::Installed};
    } else if (aliasTarget) {
        if (auto target = findInstalled(*aliasTarget)) {
            resolution = {target, FontSource::Aliased};
        } else {
            base::Log::warning(kFontRegistryLog, "alias target " + *aliasTarget + " of font " +
                                                 std::string(name) + " is not installed");
        }
    }
    if (resolution.face == nullptr) {
        // Reached both when the name has no alias and when the alias target is missing;
        // fallbackFace may throw.
        resolution = {fallbackFace(), FontSource::Fallback};
        base::Log::info(kFontRegistryLog, "font '" + std::string(name) + "' is not installed; using " +
                                          resolution.face->postScriptName());
    }
    std::lock_guard lock(m_mutex);
    if (generation == m_generation) {
        // Fallback answers are cached too, so the info line is logged once per name and
        // generation.
        m_resolved.emplace(std::string(name), resolution);
    }
    return resolution;
}

Font FontRegistry::font(std::string_view name, double size) {
    Resolution resolution = resolve(name);
    // The Font keeps the name that was asked for, not the face's own name.
    return Font(std::move(resolution.face), size, std::string(name), resolution.source);
}

Font FontRegistry::fallbackFont(double size) {
    std::shared_ptr<const FontFace> face = fallbackFace();
    // No name was asked for, so the face's own PostScript name is used.
    return Font(face, size, face->postScriptName(), FontSource::Fallback);
}

// findInstalled consults no alias and no fallback, so only exact names count.
bool FontRegistry::isInstalled(std::string_view postScriptName) {
    return findInstalled(postScriptName) != nullptr;
}

// Uncached: every call lists fontconfig afresh; the std::set sorts the names and drops repeats,
// such as one name in several files.
std::vector<std::string> FontRegistry::installedPostScriptNames() {
    std::set<std::string> names;
    FcPattern* pattern = FcPatternCreate();
    FcFontSet* set = listFonts(pattern);
    FcPatternDestroy(pattern);
    if (set != nullptr) {
        for (int i = 0; i < set->nfont; ++i) {
            std::string name = registryPatternString(set->fonts[i], FC_POSTSCRIPT_NAME);
            if (!name.empty()) {
                names.insert(std::move(name));
            }
        }
        FcFontSetDestroy(set);
    }
    return {names.begin(), names.end()};
}

// Only m_resolved holds answers that depend on aliases; m_installed is keyed by exact names and
// stays. The generation bump keeps a resolve already running from storing an answer built on the
// old alias.
void FontRegistry::setAlias(std::string name, std::string target) {
    std::lock_guard lock(m_mutex);
    m_resolved.erase(name);
    ++m_generation;
    m_aliases[std::move(name)] = std::move(target);
}

std::optional<std::string> FontRegistry::aliasTarget(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    auto found = m_aliases.find(name);
    if (found == m_aliases.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool FontRegistry::addFontFile(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code form makes a missing or unreadable path give false rather than throw.
    if (!std::filesystem::is_regular_file(file, error)) {
        base::Log::warning(kFontRegistryLog, "not a font file: " + file.string());
        return false;
    }
    // m_mutex is held through registration and fontsChanged, which clears the caches without
    // taking the lock itself.
    std::lock_guard lock(m_mutex);
    const std::string path = file.string();
    // FcConfigAppFontAddFile accepts any file; make sure it holds a font first.
    int count = 0;
    // Reading face 0 of the file with FreeType shows whether the file holds a font before
    // fontconfig is given it.
    FcPattern* probe =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (probe == nullptr) {
        base::Log::warning(kFontRegistryLog, "fontconfig cannot read font file " + path);
        return false;
    }
    FcPatternDestroy(probe);
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        base::Log::warning(kFontRegistryLog, "fontconfig rejected font file " + path);
        return false;
    }
    {
        std::lock_guard files(g_applicationFilesMutex);
        // Recorded so that rank prefers this file's faces over installed faces of the same name.
        g_applicationFiles.insert(path);
    }
    fontsChanged();
    return true;
}

std::size_t FontRegistry::addFontFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        base::Log::warning(kFontRegistryLog, "not a font folder: " + folder.string());
        return 0;
    }
    std::vector<std::filesystem::path> files;
    // With the error_code constructor an unreadable folder gives no entries rather than throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && isFontFileName(entry.path())) {
            files.push_back(entry.path());
        }
    }
    // Sorted so that files register in the same order whatever the order of the directory listing.
    std::sort(files.begin(), files.end());
    std::size_t added = 0;
    for (const auto& file : files) {
        // Each file registers on its own, clearing the caches each time; a file that fails is
        // logged and skipped.
        if (addFontFile(file)) {
            ++added;
        }
    }
    return added;
}

void FontRegistry::clearApplicationFonts() {
    std::lock_guard lock(m_mutex);
    FcConfigAppFontClear(nullptr);
    {
        std::lock_guard files(g_applicationFilesMutex);
        g_applicationFiles.clear();
    }
    m_installed.clear();
    m_resolved.clear();
    // The fallback face may have come from an application file, so it is forgotten here.
    m_fallback = nullptr;
    ++m_generation;
    // Pango contexts built on the old set of fonts are invalidated so that they reload it.
    PangoThreadContext::invalidateAll();
}

void FontRegistry::fontsChanged() {
    // A new face may answer a name that had none, or win over an installed one.
    m_installed.clear();
    m_resolved.clear();
    ++m_generation;
    PangoThreadContext::invalidateAll();
}

} // namespace typeset
