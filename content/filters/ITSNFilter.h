#pragma once

// A photo filter as the adjustment chain sees it.

#include "platform/imaging/Recipe.h"

#include <cstdint>
#include <optional>
#include <string>

class ITSNFilter {
public:
    virtual ~ITSNFilter() = default;
    /// The image with the filter applied, with the input's extent; nullopt when a stage of the
    /// filter gives no output.
    virtual std::optional<imaging::Recipe> processedImage(const imaging::Recipe& input) const = 0;
    /// Name of the list's placeholder picture.
    virtual std::string preview() const = 0;
    virtual const std::string& filterName() const = 0;
    virtual std::uint64_t id() const = 0;
};
