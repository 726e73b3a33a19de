#pragma once

// Resource pictures made for the phone's screen class ("bg-568h@2x.png" for the 4-inch
// phone...), looked up in the icons folder of the resources and falling back to the named-image
// lookup.

#include "platform/gfx/Image.h"

#include <filesystem>
#include <optional>
#include <string_view>

/// Whether each phone class has a picture of its own height (-568h@2x, -667h@2x) or all share
/// the @2x one.
enum class QDLImageHeight { Shared, Exact };

/// The picture `name` for the current device: on a pad the named-image lookup of `name`; on
/// other devices the suffix for the screen's height ("@2x", "-568h@2x", "-667h@2x", "@3x" for
/// Exact, "@2x", "@2x", "@2x", "@3x" for Shared; other heights take the first), looked up with
/// fileNameForImage; "@3x" retries "@2x"; then the name without suffix; a missing or unreadable
/// file falls back to kit::imageNamed(name). The picture's scale comes from its suffix.
gfx::Image imageNamed(std::string_view name, QDLImageHeight height);

/// The picture file for `name` with `suffix` inserted before its extension: every ".<ext>" of
/// the name is replaced by the suffix and the file "<result>.<ext>" looked up (without an
/// extension, "<name><suffix>.png"). Nothing when there is no such file or the name is not a
/// plain resource name.
std::optional<std::filesystem::path> fileNameForImage(std::string_view name,
                                                      std::string_view suffix);
