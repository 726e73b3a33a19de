#pragma once

// The attributes of a run of characters in an attributed string. Every attribute is optional:
// an absent one means "the default" (the fallback font at 12 points, black, natural alignment,
// no kern, no shadow).

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/typeset/Font.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace typeset {

enum class TextAlignment {
    Left,
    Right,
    Center,
    Justified, ///< both edges, except the last line of a paragraph
    Natural,   ///< left for left-to-right text, right for right-to-left text
};

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    /// Extra space between the lines of a paragraph, in points.
    double lineSpacing = 0;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

struct TextShadow {
    /// In the drawing canvas's base space (points of an image context), y down: a positive
    /// height moves the shadow down on screen. Like the blur, it ignores later transforms.
    gfx::Size offset;
    /// The blur radius in base-space points; 0 is a sharp copy.
    double blurRadius = 0;
    /// The shadow's colour; its alpha scales the shadow.
    gfx::Color color = gfx::Color(0, 0, 0, 1.0 / 3.0);

    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

/// A value of a custom attribute.
using AttributeValue = std::variant<bool, std::int64_t, double, std::string>;

struct TextAttributes {
    std::optional<Font> font;
    std::optional<gfx::Color> foregroundColor;
    std::optional<ParagraphStyle> paragraphStyle;
    /// Extra space after each character, in points (letter spacing).
    std::optional<double> kern;
    std::optional<TextShadow> shadow;
    /// Application keys ("vxr_bend_value_attribute" -> 0.5, ...).
    std::map<std::string, AttributeValue, std::less<>> custom;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;

    /// Copies every attribute present in `other` over this one (custom keys one by one).
    void merge(const TextAttributes& other);

    /// The attribute or its default.
    Font fontOrDefault() const;
    gfx::Color colorOrDefault() const { return foregroundColor.value_or(gfx::Color::black()); }
    ParagraphStyle paragraphStyleOrDefault() const {
        return paragraphStyle.value_or(ParagraphStyle{});
    }
    double kernOrZero() const;

    /// A custom value of one type; nothing when absent or of another type. A double also
    /// answers an integer request and an integer a double request.
    std::optional<double> customDouble(std::string_view key) const;
    std::optional<bool> customBool(std::string_view key) const;
    std::optional<std::string> customString(std::string_view key) const;
};

} // namespace typeset
