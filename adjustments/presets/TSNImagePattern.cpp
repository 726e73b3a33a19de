/*
 * Pattern presets and the cache of their previews. A pattern's picture is a resource JPEG found by
 * its id. presetPreviewWithSize builds a key from the file name, the application version, the
 * pixel size and the screen scale, and asks the shared cache. On a miss it decodes the picture no
 * smaller than that size, shrinks it with tsn_imagegByFillingToMaxSize and stores the result. The
 * cache keeps images in a map behind one mutex and, when a folder is set, mirrors them as JPEG
 * files; file reading, decoding and writing happen outside the lock.
 */
#include "adjustments/presets/TSNImagePattern.h"

#include "ui/UIImage+TSNTransformations.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/InfoValues.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Screen.h"

#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

constexpr const char* kTSNImagePatternLog = "presets";

/// "{240, 240}": the two numbers as the platform prints a size.
std::string sizeText(gfx::Size size) {
    std::ostringstream out;
    out << '{' << size.width << ", " << size.height << '}';
    return out.str();
}

} // namespace

// --- Preview cache --------------------------------------------------------------------------

struct TSNPatternPreviewCache::State {
    // Guards both memory and folder, and is held only while the map and the path are touched,
    // never during file work.
    std::mutex mutex;
    std::map<std::string, gfx::Image> memory;
    std::filesystem::path folder;
};

TSNPatternPreviewCache::TSNPatternPreviewCache() : m_state(std::make_shared<State>()) {}

TSNPatternPreviewCache& TSNPatternPreviewCache::shared() {
    // A function-local static, so it is built once even when it is first reached from several
    // threads.
    static TSNPatternPreviewCache cache;
    return cache;
}

void TSNPatternPreviewCache::setDiskFolder(std::filesystem::path folder) {
    const std::lock_guard lock(m_state->mutex);
    m_state->folder = std::move(folder);
}

gfx::Image TSNPatternPreviewCache::imageForKey(const std::string& key) {
    std::filesystem::path file;
    {
        const std::lock_guard lock(m_state->mutex);
        if (const auto found = m_state->memory.find(key); found != m_state->memory.end()) {
            return found->second;
        }
        if (m_state->folder.empty()) {
            return {};
        }
        // The path is built under the lock and the disk is read after the lock is released, so a
        // slow read does not block other lookups.
        file = m_state->folder / key;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return {};
    }
    // Stored as made: at the screen's scale.
    gfx::DecodeOptions options;
    options.scale = kit::Screen::main().scale();
    auto image = gfx::decodeImageFile(file, options);
    if (!image) {
        return {};
    }
    // The decoded disk copy goes into memory, so the next request for this key skips the file.
    const std::lock_guard lock(m_state->mutex);
    m_state->memory[key] = *image;
    return *image;
}

void TSNPatternPreviewCache::storeImage(const gfx::Image& image, const std::string& key) {
    if (image.isNull()) {
        return;
    }
    std::filesystem::path folder;
    {
        const std::lock_guard lock(m_state->mutex);
        // The memory copy is stored before any encoding, so the image can be found again even when
        // the disk write does not happen.
        m_state->memory[key] = image;
        folder = m_state->folder;
    }
    if (folder.empty()) {
        return;
    }
    auto bytes = gfx::encodeJpeg(image, 0.9);
    std::error_code error;
    // Any error is taken into the error_code overload and not checked here.
    std::filesystem::create_directories(folder, error);
    if (!bytes || base::Files::writeAtomically(folder / key, *bytes)) {
        base::Log::warning(kTSNImagePatternLog, "pattern preview not stored on disk: " + key);
    }
}

void TSNPatternPreviewCache::clearMemory() {
    const std::lock_guard lock(m_state->mutex);
    m_state->memory.clear();
}

// --- Pattern --------------------------------------------------------------------------------

std::shared_ptr<TSNImagePattern> TSNImagePattern::patternFromJSON(const nlohmann::json& entry,
                                                                  const base::Bundle& bundle) {
    if (!entry.is_object()) {
        return nullptr;
    }
    const auto* id = base::Json::get(entry, "id");
    if (id == nullptr || !id->is_number_integer()) {
        return nullptr;
    }
    // Any integer id is accepted and its picture is looked up as "<id>.jpg" in "patterns" (id 7
    // gives "7.jpg"). A missing picture leaves localPath empty instead of rejecting the entry.
    const std::int64_t number = id->get<std::int64_t>();
    return std::make_shared<TSNImagePattern>(
        number, bundle.pathForResource(std::to_string(number), "jpg", "patterns"));
}

TSNImagePattern::TSNImagePattern(std::int64_t id, std::optional<std::filesystem::path> localPath)
    : m_id(id), m_localPath(std::move(localPath)) {}

gfx::Image TSNImagePattern::presetImage() const {
    if (!m_localPath) {
        return {};
    }
    // Decoded from the file at full size on every call; nothing is cached here.
    auto image = gfx::decodeImageFile(*m_localPath);
    if (!image) {
        base::Log::warning(kTSNImagePatternLog, "pattern picture unreadable: " +
                                             m_localPath->filename().string() + ": " +
                                             image.error().describe());
        return {};
    }
    return *image;
}

std::string TSNImagePattern::cacheKeyForSize(gfx::Size pixels) const {
    const std::string name = m_localPath ? m_localPath->filename().string() : std::string();
    const double scale = kit::Screen::main().scale();
    // Only scales 2 and 3 get a suffix, so any other scale ends the key in "-.key". Example:
    // "7.jpg-<version>-{240, 240}-@2x.key". Because the version is part of the key, previews made
    // under another version are not found.
    const char* suffix = scale == 2 ? "@2x" : scale == 3 ? "@3x" : "";
    return name + "-" + base::Bundle::main().info().shortVersion() + "-" + sizeText(pixels) +
           "-" + suffix + ".key";
}

gfx::Image TSNImagePattern::presetPreviewWithSize(gfx::Size pixels) const {
    // The tests are written as negated >= so that a NaN width or height is rejected too.
    if (!m_localPath || !(pixels.width >= 1) || !(pixels.height >= 1)) {
        return {};
    }
    const std::string key = cacheKeyForSize(pixels);
    TSNPatternPreviewCache& cache = TSNPatternPreviewCache::shared();
    if (gfx::Image cached = cache.imageForKey(key); !cached.isNull()) {
        return cached;
    }
    // The decoder may shrink the JPEG while reading it, as long as it still covers the size.
    gfx::DecodeOptions options;
    // Rounded up so the decoder never shrinks the picture below the requested size: a width of
    // 240.5 asks for at least 241.
    options.minimumWidth = static_cast<int>(std::ceil(pixels.width));
    options.minimumHeight = static_cast<int>(std::ceil(pixels.height));
    auto full = gfx::decodeImageFile(*m_localPath, options);
    if (!full) {
        base::Log::warning(kTSNImagePatternLog, "pattern picture unreadable: " +
                                             m_localPath->filename().string() + ": " +
                                             full.error().describe());
        return {};
    }
    // The cache keeps the shrunk picture under the key, not the full decode.
    gfx::Image preview = tsn_imagegByFillingToMaxSize(*full, pixels);
    cache.storeImage(preview, key);
    return preview;
}

std::optional<std::string> TSNImagePattern::source() const {
    if (!m_localPath) {
        return std::nullopt;
    }
    return m_localPath->filename().string();
}
