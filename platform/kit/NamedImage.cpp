/*
 * Resolves image names to files in one resource folder and caches the result per name and screen
 * scale. A name is split into base, screen-size variant, scale suffix and extension. load tries an
 * exact-scale raster, then a 1x raster, then renders an SVG. imageWhenReady loads on the global
 * queue and answers on the main queue in the order of the asks. The catalog that imageNamed uses
 * sits in a process-wide slot that ScopedNamedImageCatalog swaps for its lifetime.
 */
#include "platform/kit/NamedImage.h"

#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Screen.h"
#include "platform/svg/Document.h"

#include <cctype>
#include <cmath>
#include <string>
#include <system_error>

namespace kit {

namespace {

constexpr std::string_view kNamedImageLog = "kit.image";

/// A name taken apart: base, optional screen-size variant ("-568h"), optional scale suffix
/// ("@2x") and optional extension (without the dot, lower case).
struct ParsedName {
    std::string base;
    std::string variant;
    // 0 when the stem has no "@Kx" ending, otherwise K from 1 to 9.
    int suffixScale = 0;
    std::string extension;
};

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

bool isDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

ParsedName parseName(std::string_view name) {
    ParsedName parsed;
    std::string_view stem = name;
    const std::size_t dot = name.rfind('.');
    // A dot at the start or at the end does not mark an extension, so ".png" and "icon." stay
    // whole.
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        const std::string_view extension = name.substr(dot + 1);
        if (extension.find('@') == std::string_view::npos) {
            parsed.extension = lowercase(extension);
            stem = name.substr(0, dot);
        }
    }
    // "@Kx" with K in 1...9 at the end of the stem.
    if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x' &&
        std::isdigit(static_cast<unsigned char>(stem[stem.size() - 2])) &&
        stem[stem.size() - 2] != '0') {
        parsed.suffixScale = stem[stem.size() - 2] - '0';
        stem.remove_suffix(3);
        // An optional "-NNNh" before it.
        const std::size_t dash = stem.rfind('-');
        // For stem "icon-568h" the dash is at 4, and the part between the dash and the final 'h'
        // is "568", all digits. "x-h" fails because that part is empty. A variant is parsed only
        // when a scale suffix was found.
        if (dash != std::string_view::npos && dash > 0 && stem.back() == 'h' &&
            isDigits(stem.substr(dash + 1, stem.size() - dash - 2))) {
            parsed.variant = std::string(stem.substr(dash));
            stem = stem.substr(0, dash);
        }
    }
    parsed.base = std::string(stem);
    return parsed;
}

// A screen scale that is non-finite or not positive falls back to 1.
double mainScale() {
    const double scale = Screen::main().scale();
    return std::isfinite(scale) && scale > 0 ? scale : 1;
}

struct CatalogSlot {
    std::mutex mutex;
    std::shared_ptr<NamedImageCatalog> current;
};

// Allocated once and never deleted, so it is still valid when other static objects are destroyed.
CatalogSlot& slot() {
    static CatalogSlot* instance = new CatalogSlot();
    return *instance;
}

} // namespace

NamedImageCatalog::NamedImageCatalog(std::filesystem::path resourceFolder)
    : m_folder(std::move(resourceFolder) / kFolder) {}

// The first call with no catalog installed creates one over the main bundle's resource path.
std::shared_ptr<NamedImageCatalog> NamedImageCatalog::current() {
    CatalogSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.current) {
        s.current = std::make_shared<NamedImageCatalog>(base::Bundle::main().resourcePath());
    }
    return s.current;
}

// Rejects empty names and any name containing '/', '\\', NUL or "..", so a name is always a single
// file name inside m_folder. This also refuses harmless names such as "a..png".
bool NamedImageCatalog::isAcceptableName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

gfx::Image NamedImageCatalog::image(std::string_view name) {
    return image(name, mainScale());
}

// A refused name returns an empty image without caching. Otherwise a failed load is cached as an
// empty image like any other result until clearCache. The key holds the exact double, so 2 and
// 2.0001 are separate entries.
gfx::Image NamedImageCatalog::image(std::string_view name, double screenScale) {
    if (!(std::isfinite(screenScale) && screenScale > 0)) {
        screenScale = mainScale();
    }
    if (!isAcceptableName(name)) {
        base::Log::warning(kNamedImageLog, "refused image name \"" + std::string(name) + "\"");
        return {};
    }
    auto key = std::make_pair(std::string(name), screenScale);
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_cache.find(key); found != m_cache.end()) {
            return found->second;
        }
    }
    // Loaded without the lock (an SVG takes a moment); the first result stored wins.
    gfx::Image loaded = load(name, screenScale);
    std::lock_guard lock(m_mutex);
    // emplace does not overwrite: when another thread stored the same key during the load, its
    // image is returned and this one is dropped.
    return m_cache.emplace(std::move(key), std::move(loaded)).first->second;
}

// When the catalog is not owned by a shared_ptr, or the name is refused, done runs at once with
// the synchronous result, which is empty for a refused name. m_waiting is read and written here
// and in the main-queue task without m_mutex.
void NamedImageCatalog::imageWhenReady(std::string_view name, double screenScale,
                                       ImageHandler done) {
    if (!(std::isfinite(screenScale) && screenScale > 0)) {
        screenScale = mainScale();
    }
    const std::weak_ptr<NamedImageCatalog> weakSelf = weak_from_this();
    auto key = std::make_pair(std::string(name), screenScale);
    if (weakSelf.expired() || !isAcceptableName(name)) {
        done(image(name, screenScale));
        return;
    }
    // An ask while the same picture is being drawn waits with the others, even when the worker
    // has already put it in the cache: the answers come in the order of the asks.
    if (const auto pending = m_waiting.find(key); pending != m_waiting.end()) {
        pending->second.push_back(std::move(done));
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        if (const auto found = m_cache.find(key); found != m_cache.end()) {
            const gfx::Image cached = found->second;
            // The lock is released before the handler runs, so the handler can call back into the
            // catalog without deadlocking on the non-recursive mutex.
            lock.unlock();
            done(cached);
            return;
        }
    }
    m_waiting[key].push_back(std::move(done));
    // The worker holds the catalog only while loading. If the catalog is gone before the load or
    // before delivery, the waiting handlers are never called.
    base::DispatchQueue::global().async([weakSelf, key] {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Going through image() stores the result in the cache, so later asks hit it directly.
        gfx::Image loaded = self->image(key.first, key.second);
        base::DispatchQueue::main().async([weakSelf, key, loaded = std::move(loaded)] {
            const auto catalog = weakSelf.lock();
            if (!catalog) {
                return;
            }
            const auto found = catalog->m_waiting.find(key);
            if (found == catalog->m_waiting.end()) {
                return;
            }
            // The handlers are moved out and their entry erased before any of them runs. A handler
            // that asks again for the same key therefore starts a new request instead of joining a
            // list that is being iterated.
            const std::vector<ImageHandler> handlers = std::move(found->second);
            catalog->m_waiting.erase(found);
            for (const ImageHandler& handler : handlers) {
                handler(loaded);
            }
        });
    });
}

void NamedImageCatalog::clearCache() {
    std::lock_guard lock(m_mutex);
    m_cache.clear();
}

std::optional<std::filesystem::path>
NamedImageCatalog::pathForFile(std::string_view fileName) const {
    if (!isAcceptableName(fileName)) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path path = m_folder / std::filesystem::path(fileName);
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

gfx::Image NamedImageCatalog::load(std::string_view name, double screenScale) const {
    const ParsedName parsed = parseName(name);
    const bool svgOnly = parsed.extension == "svg";
    const std::string rasterExtension = parsed.extension.empty() ? "png" : parsed.extension;
    if (parsed.suffixScale > 0) {
        const double scale = parsed.suffixScale;
        if (!svgOnly) {
            const std::string exact =
                parsed.base + parsed.variant + "@" + std::to_string(parsed.suffixScale) + "x.";
            if (gfx::Image image = loadRaster(exact + rasterExtension, scale)) {
                return image;
            }
            if (gfx::Image image = loadRaster(parsed.base + "." + rasterExtension, 1)) {
                return image;
            }
        }
        return renderSvg(parsed.base + ".svg", scale);
    }
    if (!svgOnly) {
        const double whole = std::round(screenScale);
        // Only whole scales from 2 to 9 look for an @Kx file; a scale of 2.5 goes straight to the
        // 1x raster.
        if (whole >= 2 && whole <= 9 && whole == screenScale) {
            const std::string scaled = parsed.base + "@" + std::to_string(static_cast<int>(whole)) +
                                       "x." + rasterExtension;
            if (gfx::Image image = loadRaster(scaled, whole)) {
                return image;
            }
        }
        if (gfx::Image image = loadRaster(parsed.base + "." + rasterExtension, 1)) {
            return image;
        }
    }
    return renderSvg(parsed.base + ".svg", screenScale);
}

// A missing file returns empty silently so load can move on to the next candidate; only a file
// that exists but fails to decode is logged.
gfx::Image NamedImageCatalog::loadRaster(const std::string& fileName, double scale) const {
    const auto path = pathForFile(fileName);
    if (!path) {
        return {};
    }
    gfx::DecodeOptions options;
    options.scale = scale;
    auto decoded = gfx::decodeImageFile(*path, options);
    if (!decoded) {
        base::Log::warning(kNamedImageLog,
                           "cannot read " + fileName + ": " + decoded.error().message);
        return {};
    }
    return std::move(decoded).value();
}

gfx::Image NamedImageCatalog::renderSvg(const std::string& fileName, double scale) const {
    const auto path = pathForFile(fileName);
    if (!path) {
        return {};
    }
    auto document = svg::Document::fromFile(*path);
    if (!document) {
        base::Log::warning(kNamedImageLog,
                           "cannot read " + fileName + ": " + document.error().message);
        return {};
    }
    auto image = document->renderImage(scale);
    if (!image) {
        base::Log::warning(kNamedImageLog,
                           "cannot draw " + fileName + ": " + image.error().message);
        return {};
    }
    // The rendered image is tagged with the scale it was rendered at.
    return std::move(image).value().withScale(scale);
}

gfx::Image imageNamed(std::string_view name) {
    return NamedImageCatalog::current()->image(name);
}

// m_previous is taken through current(), which may first create the default catalog, and the new
// catalog is installed afterwards. Nested scopes restore correctly only when they are destroyed in
// reverse order.
ScopedNamedImageCatalog::ScopedNamedImageCatalog(std::filesystem::path resourceFolder)
    : m_catalog(std::make_shared<NamedImageCatalog>(std::move(resourceFolder))),
      m_previous(NamedImageCatalog::current()) {
    CatalogSlot& s = slot();
    std::lock_guard lock(s.mutex);
    s.current = m_catalog;
}

// Puts back whatever catalog was current when this scope began, replacing any catalog installed in
// between.
ScopedNamedImageCatalog::~ScopedNamedImageCatalog() {
    CatalogSlot& s = slot();
    std::lock_guard lock(s.mutex);
    s.current = m_previous;
}

} // namespace kit
