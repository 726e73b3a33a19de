#pragma once

// Colours kept in the user defaults as keyed-archive data (base::Archive): one colour, or a
// list of colours, each as its red, green, blue and alpha in [0, 1].

#include "platform/base/Bytes.h"
#include "platform/gfx/Color.h"

#include <optional>
#include <vector>

class TSNColorArchive {
public:
    static base::Bytes archiveColor(const gfx::Color& color);
    /// Nothing when the data is not a colour archive (or holds components that are not numbers
    /// in [0, 1]).
    static std::optional<gfx::Color> unarchiveColor(const base::Bytes& data);

    static base::Bytes archiveColors(const std::vector<gfx::Color>& colors);
    /// Nothing when the data is not a colour-list archive or any entry is not a colour.
    static std::optional<std::vector<gfx::Color>> unarchiveColors(const base::Bytes& data);
};
