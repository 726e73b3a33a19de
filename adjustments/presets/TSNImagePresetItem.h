#pragma once

// A background preset: a picture that replaces the editor's photo (a plain colour or one of the
// application's pattern pictures).

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

#include <optional>
#include <string>

class TSNImagePresetItem {
public:
    virtual ~TSNImagePresetItem() = default;

    /// The picture that replaces the photo (null when it cannot be read).
    virtual gfx::Image presetImage() const = 0;
    /// A preview of about `pixels` (null when there is none).
    virtual gfx::Image presetPreviewWithSize(gfx::Size pixels) const = 0;
    /// The text that names the preset to the editor and to analytics.
    virtual std::optional<std::string> source() const = 0;
    /// Whether the picker sends presetImage() through the crop screen first.
    virtual bool needsToCrop() const = 0;
};
