#pragma once

// A pattern preset: one of the application's pattern pictures ("patterns/<id>.jpg" in the
// resources), listed in "patterns/patterns.json".

#include "adjustments/presets/TSNImagePresetItem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace base {
class Bundle;
}

/// Where pattern previews are kept between requests (memory, and disk when a folder is set).
/// Thread-safe.
class TSNPatternPreviewCache {
public:
    static TSNPatternPreviewCache& shared();

    /// Previews are also written to (and read from) this folder; empty: memory only.
    void setDiskFolder(std::filesystem::path folder);
    gfx::Image imageForKey(const std::string& key);
    void storeImage(const gfx::Image& image, const std::string& key);
    /// Forgets the memory copies (the disk copies stay).
    void clearMemory();

private:
    struct State;
    TSNPatternPreviewCache();
    std::shared_ptr<State> m_state;
};

class TSNImagePattern : public TSNImagePresetItem {
public:
    /// The pattern of one list entry ({"id": integer}) with its picture looked up in `bundle`;
    /// null when the entry is not an object with an integer "id".
    static std::shared_ptr<TSNImagePattern> patternFromJSON(const nlohmann::json& entry,
                                                            const base::Bundle& bundle);

    TSNImagePattern(std::int64_t id, std::optional<std::filesystem::path> localPath);

    std::int64_t id() const { return m_id; }
    /// The picture "<id>.jpg" of the resource folder "patterns"; nothing when it is missing.
    const std::optional<std::filesystem::path>& localPath() const { return m_localPath; }

    /// The picture at full size (null when missing or unreadable).
    gfx::Image presetImage() const override;
    /// The picture shrunk to just cover `pixels` (never enlarged), from the preview cache when
    /// it was made before for this picture, size and application version.
    gfx::Image presetPreviewWithSize(gfx::Size pixels) const override;
    /// "<file name>-<version>-{w, h}-<@2x|@3x|>.key".
    std::string cacheKeyForSize(gfx::Size pixels) const;
    /// The picture's file name ("<id>.jpg"); nothing when it is missing.
    std::optional<std::string> source() const override;
    bool needsToCrop() const override { return true; }

private:
    std::int64_t m_id;
    std::optional<std::filesystem::path> m_localPath;
};
