#pragma once

// Pictures by resource name (the stand-in for looking up a named image): icons live in the
// "icons" folder of the bundle's resources, as PNG files or as SVG drawings rendered at the
// screen's scale.
//
// A name is a resource name only: it never contains a path separator or "..", so nothing from
// outside can make the lookup read another file. Lookup of "name[-NNNh][@Kx][.ext]":
// - with a scale suffix (@2x, @3x, -568h@2x ...): the raster file of exactly that name at scale
//   K; else the base name's raster file (scale 1); else the base name's SVG rendered at K;
// - without one: "<base>@Sx.<ext>" for the screen's whole-number scale S (at S); else
//   "<base>.<ext>" (scale 1); else "<base>.svg" rendered at the screen's scale;
// - <ext> is png when the name has no extension; a name ending in ".svg" only looks for the
//   SVG. SVGs are drawn at their intrinsic size in points.
// Results (misses included) are cached per (name, scale). Thread-safe.
//
// A drawing of the whole screen takes tens of milliseconds to render: a screen that must not
// wait for it asks with imageWhenReady, which renders on a worker and hands the picture over on
// the main thread.

#include "platform/gfx/Image.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

class NamedImageCatalog : public std::enable_shared_from_this<NamedImageCatalog> {
public:
    using ImageHandler = std::function<void(const gfx::Image&)>;

    /// The sub-folder of the resource folder that holds the pictures.
    static constexpr std::string_view kFolder = "icons";

    /// Pictures of `resourceFolder`/icons.
    explicit NamedImageCatalog(std::filesystem::path resourceFolder);
    NamedImageCatalog(const NamedImageCatalog&) = delete;
    NamedImageCatalog& operator=(const NamedImageCatalog&) = delete;

    /// The catalog of the main bundle's resources (or the one a ScopedNamedImageCatalog set).
    static std::shared_ptr<NamedImageCatalog> current();

    /// The picture for the main screen's scale; the null image when there is none or the name
    /// is refused.
    gfx::Image image(std::string_view name);
    /// The same for a screen of `screenScale` pixels per point (not positive: the main
    /// screen's scale).
    gfx::Image image(std::string_view name, double screenScale);
    /// The same picture, handed to `done` on the main thread: at once when it has been looked
    /// up before (or the catalog is not held by a shared pointer), else once a worker has
    /// loaded it; requests for a picture being loaded share that load. Nothing is handed over
    /// when the catalog is gone by then. Main thread.
    void imageWhenReady(std::string_view name, double screenScale, ImageHandler done);

    /// The regular file `fileName` (name and extension) of the picture folder; nothing when it
    /// does not exist or the name is refused.
    std::optional<std::filesystem::path> pathForFile(std::string_view fileName) const;

    /// True for names that can be looked up: not empty, no '/', '\\', NUL or "..".
    static bool isAcceptableName(std::string_view name);

    /// Forgets every cached picture.
    void clearCache();

    const std::filesystem::path& folder() const { return m_folder; }

private:
    gfx::Image load(std::string_view name, double screenScale) const;
    gfx::Image loadRaster(const std::string& fileName, double scale) const;
    gfx::Image renderSvg(const std::string& fileName, double scale) const;

    std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::map<std::pair<std::string, double>, gfx::Image, std::less<>> m_cache;
    /// Who waits for the pictures workers are loading (main thread only).
    std::map<std::pair<std::string, double>, std::vector<ImageHandler>, std::less<>> m_waiting;
};

/// The picture named `name` from the current catalog at the main screen's scale (empty when
/// missing).
gfx::Image imageNamed(std::string_view name);

/// Makes the lookup read the pictures of `resourceFolder`/icons for its lifetime (tests).
class ScopedNamedImageCatalog {
public:
    explicit ScopedNamedImageCatalog(std::filesystem::path resourceFolder);
    ~ScopedNamedImageCatalog();
    ScopedNamedImageCatalog(const ScopedNamedImageCatalog&) = delete;
    ScopedNamedImageCatalog& operator=(const ScopedNamedImageCatalog&) = delete;

    NamedImageCatalog& catalog() { return *m_catalog; }

private:
    std::shared_ptr<NamedImageCatalog> m_catalog;
    std::shared_ptr<NamedImageCatalog> m_previous;
};

} // namespace kit
