/*
 * Maps key-path strings onto the fields of LayerProperties for reading and writing, and computes
 * the layer geometry the renderer needs. A key path is first turned into a PropertyKey by a linear
 * search of kKeys, and valueForKeyPath and setValueForKeyPath then switch on that key. Plain
 * fields are copied in or out, and each write is checked against the type the variant holds by
 * setTyped or setNumber. The transform.* sub-paths go through TransformParts, which splits the
 * transform's 2×2 part and translation into scale, rotation and translation and puts them back.
 * transformToSuperlayer and frame combine position, anchorPoint, bounds and transform.
 */
#include "platform/kit/LayerProperties.h"

#include <cmath>
#include <string>

namespace kit {

namespace {

// Returns null unless the variant holds exactly T, with no conversion between alternatives, so a
// bool is not seen as a double.
template <class T> const T* as(const AnimatableValue& value) {
    return std::get_if<T>(&value);
}

/// A double from a double (or a bool as 0/1).
std::optional<double> asNumber(const AnimatableValue& value) {
    if (const double* d = as<double>(value)) {
        return *d;
    }
    if (const bool* b = as<bool>(value)) {
        return *b ? 1.0 : 0.0;
    }
    return std::nullopt;
}

// Every known key path resolves to one of these, and several spellings may share a key:
// transform.rotation and transform.rotation.z both give Rotation.
enum class PropertyKey {
    Bounds,
    BoundsOrigin,
    BoundsSize,
    BoundsWidth,
    BoundsHeight,
    Position,
    PositionX,
    PositionY,
    AnchorPoint,
    Transform,
    Scale,
    ScaleX,
    ScaleY,
    Rotation,
    Translation,
    TranslationX,
    TranslationY,
    ZPosition,
    Opacity,
    Hidden,
    BackgroundColor,
    CornerRadius,
    BorderWidth,
    BorderColor,
    ShadowOpacity,
    ShadowRadius,
    ShadowOffset,
    ShadowColor,
    Path,
    FillColor,
    StrokeColor,
    LineWidth,
    LineDashPhase,
    StrokeStart,
    StrokeEnd,
    Colors,
    Locations,
    StartPoint,
    EndPoint,
};

struct KeyName {
    std::string_view name;
    PropertyKey key;
};

// Names must match exactly, case included, so a new key path needs an entry here and a case in
// both switches below.
constexpr KeyName kKeys[] = {
    {"bounds", PropertyKey::Bounds},
    {"bounds.origin", PropertyKey::BoundsOrigin},
    {"bounds.size", PropertyKey::BoundsSize},
    {"bounds.size.width", PropertyKey::BoundsWidth},
    {"bounds.size.height", PropertyKey::BoundsHeight},
    {"position", PropertyKey::Position},
    {"position.x", PropertyKey::PositionX},
    {"position.y", PropertyKey::PositionY},
    {"anchorPoint", PropertyKey::AnchorPoint},
    {"transform", PropertyKey::Transform},
    {"transform.scale", PropertyKey::Scale},
    {"transform.scale.x", PropertyKey::ScaleX},
    {"transform.scale.y", PropertyKey::ScaleY},
    {"transform.rotation", PropertyKey::Rotation},
    {"transform.rotation.z", PropertyKey::Rotation},
    {"transform.translation", PropertyKey::Translation},
    {"transform.translation.x", PropertyKey::TranslationX},
    {"transform.translation.y", PropertyKey::TranslationY},
    {"zPosition", PropertyKey::ZPosition},
    {"opacity", PropertyKey::Opacity},
    {"hidden", PropertyKey::Hidden},
    {"backgroundColor", PropertyKey::BackgroundColor},
    {"cornerRadius", PropertyKey::CornerRadius},
    {"borderWidth", PropertyKey::BorderWidth},
    {"borderColor", PropertyKey::BorderColor},
    {"shadowOpacity", PropertyKey::ShadowOpacity},
    {"shadowRadius", PropertyKey::ShadowRadius},
    {"shadowOffset", PropertyKey::ShadowOffset},
    {"shadowColor", PropertyKey::ShadowColor},
    {"path", PropertyKey::Path},
    {"fillColor", PropertyKey::FillColor},
    {"strokeColor", PropertyKey::StrokeColor},
    {"lineWidth", PropertyKey::LineWidth},
    {"lineDashPhase", PropertyKey::LineDashPhase},
    {"strokeStart", PropertyKey::StrokeStart},
    {"strokeEnd", PropertyKey::StrokeEnd},
    {"colors", PropertyKey::Colors},
    {"locations", PropertyKey::Locations},
    {"startPoint", PropertyKey::StartPoint},
    {"endPoint", PropertyKey::EndPoint},
};

// Scans kKeys front to back and returns the key of the first equal name, or nothing when no name
// matches.
std::optional<PropertyKey> findKey(std::string_view keyPath) {
    for (const KeyName& entry : kKeys) {
        if (entry.name == keyPath) {
            return entry.key;
        }
    }
    return std::nullopt;
}

/// Assigns a double-typed value; false for the wrong type.
bool setNumber(double& field, const AnimatableValue& value) {
    if (const double* d = as<double>(value)) {
        field = *d;
        return true;
    }
    return false;
}

// Assigns only on an exact type match; for example, a gfx::Point written to bounds (a Rect)
// returns false.
template <class T> bool setTyped(T& field, const AnimatableValue& value) {
    if (const T* v = as<T>(value)) {
        field = *v;
        return true;
    }
    return false;
}

} // namespace

// Reads the 2×2 part by rows. scaleX is the length of the first row, rotation is its angle, and
// scaleY is the determinant divided by scaleX, so a reflection shows up as a negative scaleY.
// Example: m11=0, m12=2, m21=-3, m22=0 gives scaleX 2, rotation π/2 and scaleY (0·0 − 2·(−3))/2 =
// 3.
TransformParts TransformParts::decompose(const gfx::Transform3D& t) {
    TransformParts parts;
    parts.translationX = t.m41;
    parts.translationY = t.m42;
    parts.scaleX = std::hypot(t.m11, t.m12);
    if (parts.scaleX > 0) {
        parts.rotation = std::atan2(t.m12, t.m11);
        parts.scaleY = (t.m11 * t.m22 - t.m12 * t.m21) / parts.scaleX;
    } else {
        // A zero first row has no angle, so rotation is taken as 0 and scaleY as the length of the
        // second row.
        parts.rotation = 0;
        parts.scaleY = std::hypot(t.m21, t.m22);
    }
    return parts;
}

// Undoes decompose for matrices without shear. The example above (scaleX 2, rotation π/2, scaleY
// 3) gives back m11 0, m12 2, m21 −3, m22 0. Every entry outside the 2×2 part and m41, m42 is
// copied from keep.
gfx::Transform3D TransformParts::compose(const gfx::Transform3D& keep) const {
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    gfx::Transform3D t = keep;
    t.m11 = scaleX * c;
    t.m12 = scaleX * s;
    t.m21 = -scaleY * s;
    t.m22 = scaleY * c;
    t.m41 = translationX;
    t.m42 = translationY;
    return t;
}

// Example: bounds (0,0,100,50), anchorPoint (0.5,0.5) and position (200,100) put the anchor at
// (50,25), so an identity transform gives a translation by (150,75). The identity case is built as
// that single translation, and the general case chains q -> position + transform(q - anchor).
gfx::Transform3D LayerProperties::transformToSuperlayer() const {
    const gfx::Point anchor = anchorInBounds();
    if (transform.isIdentity()) {
        return gfx::Transform3D::makeTranslation(position.x - anchor.x, position.y - anchor.y);
    }
    return gfx::Transform3D::makeTranslation(-anchor.x, -anchor.y)
        .concatenating(transform)
        .concatenating(gfx::Transform3D::makeTranslation(position.x, position.y));
}

gfx::Rect LayerProperties::frame() const {
    // Maps the bounds and keeps their bounding box, which is (150,75,100,50) in the example above.
    // An empty result from apply becomes gfx::Rect::null().
    const auto mapped = transformToSuperlayer().apply(bounds);
    return mapped ? *mapped : gfx::Rect::null();
}

bool LayerProperties::isKnownKeyPath(std::string_view keyPath) {
    return findKey(keyPath).has_value();
}

std::optional<AnimatableValue> LayerProperties::valueForKeyPath(std::string_view keyPath) const {
    const auto key = findKey(keyPath);
    if (!key) {
        return std::nullopt;
    }
    switch (*key) {
    case PropertyKey::Bounds:
        return bounds;
    case PropertyKey::BoundsOrigin:
        return bounds.origin;
    case PropertyKey::BoundsSize:
        return bounds.size;
    case PropertyKey::BoundsWidth:
        return bounds.size.width;
    case PropertyKey::BoundsHeight:
        return bounds.size.height;
    case PropertyKey::Position:
        return position;
    case PropertyKey::PositionX:
        return position.x;
    case PropertyKey::PositionY:
        return position.y;
    case PropertyKey::AnchorPoint:
        return anchorPoint;
    case PropertyKey::Transform:
        return transform;
    // The single scale value is the mean of the two axes, so scaleX 2 and scaleY 4 read as 3.
    case PropertyKey::Scale: {
        const TransformParts parts = TransformParts::decompose(transform);
        return (parts.scaleX + parts.scaleY) / 2;
    }
    case PropertyKey::ScaleX:
        return TransformParts::decompose(transform).scaleX;
    case PropertyKey::ScaleY:
        return TransformParts::decompose(transform).scaleY;
    case PropertyKey::Rotation:
        return TransformParts::decompose(transform).rotation;
    // Translation is read straight from m41 and m42 rather than through decompose, and returned as
    // a Size whose width is x and height is y.
    case PropertyKey::Translation:
        return gfx::Size(transform.m41, transform.m42);
    case PropertyKey::TranslationX:
        return transform.m41;
    case PropertyKey::TranslationY:
        return transform.m42;
    case PropertyKey::ZPosition:
        return zPosition;
    case PropertyKey::Opacity:
        return opacity;
    case PropertyKey::Hidden:
        return hidden;
    case PropertyKey::BackgroundColor:
        return backgroundColor;
    case PropertyKey::CornerRadius:
        return cornerRadius;
    case PropertyKey::BorderWidth:
        return borderWidth;
    case PropertyKey::BorderColor:
        return borderColor;
    case PropertyKey::ShadowOpacity:
        return shadowOpacity;
    case PropertyKey::ShadowRadius:
        return shadowRadius;
    case PropertyKey::ShadowOffset:
        return shadowOffset;
    case PropertyKey::ShadowColor:
        return shadowColor;
    case PropertyKey::Path:
        return path;
    case PropertyKey::FillColor:
        return fillColor;
    case PropertyKey::StrokeColor:
        return strokeColor;
    case PropertyKey::LineWidth:
        return lineWidth;
    case PropertyKey::LineDashPhase:
        return lineDashPhase;
    case PropertyKey::StrokeStart:
        return strokeStart;
    case PropertyKey::StrokeEnd:
        return strokeEnd;
    case PropertyKey::Colors:
        return colors;
    case PropertyKey::Locations:
        return locations;
    case PropertyKey::StartPoint:
        return startPoint;
    case PropertyKey::EndPoint:
        return endPoint;
    }
    // Reached only for a key value outside the enumerators.
    return std::nullopt;
}

bool LayerProperties::setValueForKeyPath(std::string_view keyPath, const AnimatableValue& value) {
    const auto key = findKey(keyPath);
    if (!key) {
        return false;
    }
    // Shared by the scale and rotation paths. It accepts a double only, decomposes the current
    // transform, changes one part and composes the result over the old transform, so the remaining
    // entries stay. The 2×2 part is rebuilt from scale and rotation alone.
    auto setPart = [&](auto change) {
        const auto number = as<double>(value);
        if (number == nullptr) {
            return false;
        }
        TransformParts parts = TransformParts::decompose(transform);
        change(parts, *number);
        transform = parts.compose(transform);
        return true;
    };
    switch (*key) {
    case PropertyKey::Bounds:
        return setTyped(bounds, value);
    case PropertyKey::BoundsOrigin:
        return setTyped(bounds.origin, value);
    case PropertyKey::BoundsSize:
        return setTyped(bounds.size, value);
    case PropertyKey::BoundsWidth:
        return setNumber(bounds.size.width, value);
    case PropertyKey::BoundsHeight:
        return setNumber(bounds.size.height, value);
    case PropertyKey::Position:
        return setTyped(position, value);
    case PropertyKey::PositionX:
        return setNumber(position.x, value);
    case PropertyKey::PositionY:
        return setNumber(position.y, value);
    case PropertyKey::AnchorPoint:
        return setTyped(anchorPoint, value);
    case PropertyKey::Transform:
        return setTyped(transform, value);
    case PropertyKey::Scale:
        // Writes one value to both axes: writing 3 over scaleX 2 and scaleY 4 gives 3 and 3, with
        // the rotation kept.
        return setPart([](TransformParts& p, double v) { p.scaleX = p.scaleY = v; });
    case PropertyKey::ScaleX:
        return setPart([](TransformParts& p, double v) { p.scaleX = v; });
    case PropertyKey::ScaleY:
        return setPart([](TransformParts& p, double v) { p.scaleY = v; });
    case PropertyKey::Rotation:
        return setPart([](TransformParts& p, double v) { p.rotation = v; });
    case PropertyKey::Translation:
        // The translation paths write m41 and m42 directly and leave the 2×2 part untouched.
        if (const auto* size = as<gfx::Size>(value)) {
            transform.m41 = size->width;
            transform.m42 = size->height;
            return true;
        }
        return false;
    case PropertyKey::TranslationX:
        return setNumber(transform.m41, value);
    case PropertyKey::TranslationY:
        return setNumber(transform.m42, value);
    case PropertyKey::ZPosition:
        return setNumber(zPosition, value);
    case PropertyKey::Opacity:
        return setNumber(opacity, value);
    case PropertyKey::Hidden:
        // Takes a bool or a double through asNumber; any non-zero number, negative ones included,
        // sets hidden to true.
        if (const auto number = asNumber(value)) {
            hidden = *number != 0;
            return true;
        }
        return false;
    case PropertyKey::BackgroundColor:
        return setTyped(backgroundColor, value);
    case PropertyKey::CornerRadius:
        return setNumber(cornerRadius, value);
    case PropertyKey::BorderWidth:
        return setNumber(borderWidth, value);
    case PropertyKey::BorderColor:
        return setTyped(borderColor, value);
    case PropertyKey::ShadowOpacity:
        return setNumber(shadowOpacity, value);
    case PropertyKey::ShadowRadius:
        return setNumber(shadowRadius, value);
    case PropertyKey::ShadowOffset:
        return setTyped(shadowOffset, value);
    case PropertyKey::ShadowColor:
        return setTyped(shadowColor, value);
    case PropertyKey::Path:
        return setTyped(path, value);
    case PropertyKey::FillColor:
        return setTyped(fillColor, value);
    case PropertyKey::StrokeColor:
        return setTyped(strokeColor, value);
    case PropertyKey::LineWidth:
        return setNumber(lineWidth, value);
    case PropertyKey::LineDashPhase:
        return setNumber(lineDashPhase, value);
    case PropertyKey::StrokeStart:
        return setNumber(strokeStart, value);
    case PropertyKey::StrokeEnd:
        return setNumber(strokeEnd, value);
    case PropertyKey::Colors:
        return setTyped(colors, value);
    case PropertyKey::Locations:
        return setTyped(locations, value);
    case PropertyKey::StartPoint:
        return setTyped(startPoint, value);
    case PropertyKey::EndPoint:
        return setTyped(endPoint, value);
    }
    // Reached only for a key value outside the enumerators.
    return false;
}

} // namespace kit
