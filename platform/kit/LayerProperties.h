#pragma once

// The animatable state of a layer as one value, and access to its parts by key path.
//
// A Layer keeps its model values in a LayerProperties; the animation engine copies it, lets each
// attached animation overwrite the parts it animates (by key path, through
// setValueForKeyPath) and the renderer draws that copy (the presentation). Shape and gradient
// properties live here too so that every layer class shares one value type; plain layers ignore
// them.
//
// Key paths understood (value type in brackets):
//   bounds [Rect], bounds.origin [Point], bounds.size [Size], bounds.size.width,
//   bounds.size.height, position [Point], position.x, position.y, anchorPoint [Point],
//   transform [Transform3D], transform.scale, transform.scale.x, transform.scale.y,
//   transform.rotation, transform.rotation.z, transform.translation [Size],
//   transform.translation.x, transform.translation.y, zPosition, opacity, hidden [bool],
//   backgroundColor [Color], cornerRadius, borderWidth, borderColor [Color], shadowOpacity,
//   shadowRadius, shadowOffset [Size], shadowColor [Color], path [Path], fillColor [Color],
//   strokeColor [Color], lineWidth, lineDashPhase, strokeStart, strokeEnd, colors
//   [vector<Color>], locations [vector<double>], startPoint [Point], endPoint [Point].
// Unmarked ones are doubles. The transform.* sub-paths read the affine part of the transform
// decomposed as scale, then rotation, then translation; writing one rebuilds the transform from
// the other two parts (the perspective terms are kept).

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Transform3D.h"

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kit {

using AnimatableValue =
    std::variant<double, bool, gfx::Point, gfx::Size, gfx::Rect, gfx::Color, gfx::Transform3D,
                 gfx::Path, std::vector<gfx::Color>, std::vector<double>>;

struct LayerProperties {
    // Geometry.
    gfx::Rect bounds;
    gfx::Point position;
    gfx::Point anchorPoint{0.5, 0.5};
    gfx::Transform3D transform;
    double zPosition = 0;

    // Appearance.
    double opacity = 1;
    bool hidden = false;
    gfx::Color backgroundColor = gfx::Color::clear();
    double cornerRadius = 0;
    double borderWidth = 0;
    gfx::Color borderColor = gfx::Color::black();

    // Shadow (offset y negative: the phone's default casts upwards on screen).
    double shadowOpacity = 0;
    double shadowRadius = 3;
    gfx::Size shadowOffset{0, -3};
    gfx::Color shadowColor = gfx::Color::black();

    // Shape layers.
    gfx::Path path;
    gfx::Color fillColor = gfx::Color::black();
    gfx::Color strokeColor = gfx::Color::clear();
    double lineWidth = 1;
    double lineDashPhase = 0;
    double strokeStart = 0;
    double strokeEnd = 1;

    // Gradient layers (start and end in unit coordinates of the bounds).
    std::vector<gfx::Color> colors;
    std::vector<double> locations;
    gfx::Point startPoint{0.5, 0};
    gfx::Point endPoint{0.5, 1};

    /// The value under a key path; nothing for an unknown key path.
    std::optional<AnimatableValue> valueForKeyPath(std::string_view keyPath) const;
    /// Sets the part named by the key path; false (and nothing changed) for an unknown key path
    /// or a value of the wrong type. A double is accepted for bool (non-zero is true).
    bool setValueForKeyPath(std::string_view keyPath, const AnimatableValue& value);
    static bool isKnownKeyPath(std::string_view keyPath);

    /// The point of the bounds that sits at `position`.
    gfx::Point anchorInBounds() const {
        return {bounds.origin.x + anchorPoint.x * bounds.size.width,
                bounds.origin.y + anchorPoint.y * bounds.size.height};
    }
    /// The map from this layer's coordinates (its bounds space) to its superlayer's:
    /// q -> position + transform(q - anchorInBounds()).
    gfx::Transform3D transformToSuperlayer() const;
    /// The bounding box of the bounds in the superlayer (the frame); the null rectangle when a
    /// corner falls behind the eye.
    gfx::Rect frame() const;

    friend bool operator==(const LayerProperties&, const LayerProperties&) = default;
};

/// The transform.* decomposition of a transform's affine part.
struct TransformParts {
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0;
    double translationX = 0;
    double translationY = 0;

    static TransformParts decompose(const gfx::Transform3D& t);
    /// Rebuilds the affine part; m14, m24 and m44 are taken from `keep`.
    gfx::Transform3D compose(const gfx::Transform3D& keep = {}) const;
};

} // namespace kit
