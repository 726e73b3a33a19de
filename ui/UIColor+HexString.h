#pragma once

// Colours kept as hexadecimal text ("#E80E4C", "F0F", "8F00", "E6FFFFFF") turned into colours.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/gfx/Color.h"

/// Parses a colour text. Every '#' is removed (not only a leading one) and letter case is ignored;
/// the remaining length picks the layout, alpha first when present: 3 RGB, 4 ARGB, 6 RRGGBB,
/// 8 AARRGGBB. Any other length, or a character that is not a hexadecimal digit, gives nothing.
std::optional<gfx::Color> colorWithHexString(std::string_view text);

/// One component of `text` (already free of '#'): the `length` characters at `start`; a
/// substring whose length is not 2 is read twice in a row ("A" reads as "AA"). The value is the
/// number divided by 255 in single precision. Nothing when the range is out of bounds, empty or
/// holds a non-hexadecimal character.
std::optional<double> colorComponentFrom(std::string_view text, std::size_t start,
                                         std::size_t length);
