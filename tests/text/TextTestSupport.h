#pragma once

// Text attributes for the bent-text tests, with the pinned faces of the typeset tests.

#include "text/VXRAttributedString.h"

#include "tests/platform/typeset/TypesetTestSupport.h"

#include <optional>

namespace texttest {

struct Style {
    const char* face = typeset_test::kSans;
    double size = 40;
    std::optional<double> bend;
    typeset::TextAlignment alignment = typeset::TextAlignment::Center;
    double lineSpacing = 0;
    double kern = 0;
    double shadowBlur = 0;
    gfx::Color shadowColor = gfx::Color::black();
    gfx::Color color = gfx::Color::white();
};

/// The attributes of `style` with every length multiplied by `k`.
inline typeset::TextAttributes attributes(const Style& style, double k = 1) {
    typeset::TextAttributes a;
    a.font = typeset::Font::named(style.face, style.size * k);
    a.foregroundColor = style.color;
    a.paragraphStyle = typeset::ParagraphStyle{style.alignment, style.lineSpacing * k};
    a.kern = style.kern * k;
    if (style.bend) {
        a.custom[std::string(VXRAttributedString::kBendValueAttribute)] = *style.bend;
    }
    if (style.shadowBlur > 0) {
        a.shadow = typeset::TextShadow{gfx::Size(3, 3), style.shadowBlur * k, style.shadowColor};
    }
    return a;
}

} // namespace texttest
