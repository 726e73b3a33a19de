#pragma once

// An upright copy of an image that carries an orientation.

#include "platform/gfx/Image.h"

/// The image itself when its orientation is up; otherwise a new image of orientation up that
/// looks the same, with the same pixels per point (no detail is lost).
gfx::Image fixOrientation(const gfx::Image& image);
