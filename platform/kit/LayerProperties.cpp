#include "platform/kit/LayerProperties.h"

#include <cmath>
#include <string>

namespace kit {

namespace {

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

enum class Key {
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
    Key key;
};

constexpr KeyName kKeys[] = {
    {"bounds", Key::Bounds},
    {"bounds.origin", Key::BoundsOrigin},
    {"bounds.size", Key::BoundsSize},
    {"bounds.size.width", Key::BoundsWidth},
    {"bounds.size.height", Key::BoundsHeight},
    {"position", Key::Position},
    {"position.x", Key::PositionX},
    {"position.y", Key::PositionY},
    {"anchorPoint", Key::AnchorPoint},
    {"transform", Key::Transform},
    {"transform.scale", Key::Scale},
    {"transform.scale.x", Key::ScaleX},
    {"transform.scale.y", Key::ScaleY},
    {"transform.rotation", Key::Rotation},
    {"transform.rotation.z", Key::Rotation},
    {"transform.translation", Key::Translation},
    {"transform.translation.x", Key::TranslationX},
    {"transform.translation.y", Key::TranslationY},
    {"zPosition", Key::ZPosition},
    {"opacity", Key::Opacity},
    {"hidden", Key::Hidden},
    {"backgroundColor", Key::BackgroundColor},
    {"cornerRadius", Key::CornerRadius},
    {"borderWidth", Key::BorderWidth},
    {"borderColor", Key::BorderColor},
    {"shadowOpacity", Key::ShadowOpacity},
    {"shadowRadius", Key::ShadowRadius},
    {"shadowOffset", Key::ShadowOffset},
    {"shadowColor", Key::ShadowColor},
    {"path", Key::Path},
    {"fillColor", Key::FillColor},
    {"strokeColor", Key::StrokeColor},
    {"lineWidth", Key::LineWidth},
    {"lineDashPhase", Key::LineDashPhase},
    {"strokeStart", Key::StrokeStart},
    {"strokeEnd", Key::StrokeEnd},
    {"colors", Key::Colors},
    {"locations", Key::Locations},
    {"startPoint", Key::StartPoint},
    {"endPoint", Key::EndPoint},
};

std::optional<Key> findKey(std::string_view keyPath) {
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

template <class T> bool setTyped(T& field, const AnimatableValue& value) {
    if (const T* v = as<T>(value)) {
        field = *v;
        return true;
    }
    return false;
}

} // namespace

TransformParts TransformParts::decompose(const gfx::Transform3D& t) {
    TransformParts parts;
    parts.translationX = t.m41;
    parts.translationY = t.m42;
    parts.scaleX = std::hypot(t.m11, t.m12);
    if (parts.scaleX > 0) {
        parts.rotation = std::atan2(t.m12, t.m11);
        parts.scaleY = (t.m11 * t.m22 - t.m12 * t.m21) / parts.scaleX;
    } else {
        parts.rotation = 0;
        parts.scaleY = std::hypot(t.m21, t.m22);
    }
    return parts;
}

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
    case Key::Bounds:
        return bounds;
    case Key::BoundsOrigin:
        return bounds.origin;
    case Key::BoundsSize:
        return bounds.size;
    case Key::BoundsWidth:
        return bounds.size.width;
    case Key::BoundsHeight:
        return bounds.size.height;
    case Key::Position:
        return position;
    case Key::PositionX:
        return position.x;
    case Key::PositionY:
        return position.y;
    case Key::AnchorPoint:
        return anchorPoint;
    case Key::Transform:
        return transform;
    case Key::Scale: {
        const TransformParts parts = TransformParts::decompose(transform);
        return (parts.scaleX + parts.scaleY) / 2;
    }
    case Key::ScaleX:
        return TransformParts::decompose(transform).scaleX;
    case Key::ScaleY:
        return TransformParts::decompose(transform).scaleY;
    case Key::Rotation:
        return TransformParts::decompose(transform).rotation;
    case Key::Translation:
        return gfx::Size(transform.m41, transform.m42);
    case Key::TranslationX:
        return transform.m41;
    case Key::TranslationY:
        return transform.m42;
    case Key::ZPosition:
        return zPosition;
    case Key::Opacity:
        return opacity;
    case Key::Hidden:
        return hidden;
    case Key::BackgroundColor:
        return backgroundColor;
    case Key::CornerRadius:
        return cornerRadius;
    case Key::BorderWidth:
        return borderWidth;
    case Key::BorderColor:
        return borderColor;
    case Key::ShadowOpacity:
        return shadowOpacity;
    case Key::ShadowRadius:
        return shadowRadius;
    case Key::ShadowOffset:
        return shadowOffset;
    case Key::ShadowColor:
        return shadowColor;
    case Key::Path:
        return path;
    case Key::FillColor:
        return fillColor;
    case Key::StrokeColor:
        return strokeColor;
    case Key::LineWidth:
        return lineWidth;
    case Key::LineDashPhase:
        return lineDashPhase;
    case Key::StrokeStart:
        return strokeStart;
    case Key::StrokeEnd:
        return strokeEnd;
    case Key::Colors:
        return colors;
    case Key::Locations:
        return locations;
    case Key::StartPoint:
        return startPoint;
    case Key::EndPoint:
        return endPoint;
    }
    return std::nullopt;
}

bool LayerProperties::setValueForKeyPath(std::string_view keyPath, const AnimatableValue& value) {
    const auto key = findKey(keyPath);
    if (!key) {
        return false;
    }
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
    case Key::Bounds:
        return setTyped(bounds, value);
    case Key::BoundsOrigin:
        return setTyped(bounds.origin, value);
    case Key::BoundsSize:
        return setTyped(bounds.size, value);
    case Key::BoundsWidth:
        return setNumber(bounds.size.width, value);
    case Key::BoundsHeight:
        return setNumber(bounds.size.height, value);
    case Key::Position:
        return setTyped(position, value);
    case Key::PositionX:
        return setNumber(position.x, value);
    case Key::PositionY:
        return setNumber(position.y, value);
    case Key::AnchorPoint:
        return setTyped(anchorPoint, value);
    case Key::Transform:
        return setTyped(transform, value);
    case Key::Scale:
        return setPart([](TransformParts& p, double v) { p.scaleX = p.scaleY = v; });
    case Key::ScaleX:
        return setPart([](TransformParts& p, double v) { p.scaleX = v; });
    case Key::ScaleY:
        return setPart([](TransformParts& p, double v) { p.scaleY = v; });
    case Key::Rotation:
        return setPart([](TransformParts& p, double v) { p.rotation = v; });
    case Key::Translation:
        if (const auto* size = as<gfx::Size>(value)) {
            transform.m41 = size->width;
            transform.m42 = size->height;
            return true;
        }
        return false;
    case Key::TranslationX:
        return setNumber(transform.m41, value);
    case Key::TranslationY:
        return setNumber(transform.m42, value);
    case Key::ZPosition:
        return setNumber(zPosition, value);
    case Key::Opacity:
        return setNumber(opacity, value);
    case Key::Hidden:
        if (const auto number = asNumber(value)) {
            hidden = *number != 0;
            return true;
        }
        return false;
    case Key::BackgroundColor:
        return setTyped(backgroundColor, value);
    case Key::CornerRadius:
        return setNumber(cornerRadius, value);
    case Key::BorderWidth:
        return setNumber(borderWidth, value);
    case Key::BorderColor:
        return setTyped(borderColor, value);
    case Key::ShadowOpacity:
        return setNumber(shadowOpacity, value);
    case Key::ShadowRadius:
        return setNumber(shadowRadius, value);
    case Key::ShadowOffset:
        return setTyped(shadowOffset, value);
    case Key::ShadowColor:
        return setTyped(shadowColor, value);
    case Key::Path:
        return setTyped(path, value);
    case Key::FillColor:
        return setTyped(fillColor, value);
    case Key::StrokeColor:
        return setTyped(strokeColor, value);
    case Key::LineWidth:
        return setNumber(lineWidth, value);
    case Key::LineDashPhase:
        return setNumber(lineDashPhase, value);
    case Key::StrokeStart:
        return setNumber(strokeStart, value);
    case Key::StrokeEnd:
        return setNumber(strokeEnd, value);
    case Key::Colors:
        return setTyped(colors, value);
    case Key::Locations:
        return setTyped(locations, value);
    case Key::StartPoint:
        return setTyped(startPoint, value);
    case Key::EndPoint:
        return setTyped(endPoint, value);
    }
    return false;
}

} // namespace kit
