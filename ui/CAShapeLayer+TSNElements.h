#pragma once

// The dotted white line layer of the editor's guides.

#include "platform/kit/ShapeLayer.h"

#include <memory>

/// A new shape layer at position (0, 0): clear fill, white stroke of width 1, round joins,
/// dashes of 3 points drawn and 4 skipped. The caller gives it a path and a frame.
std::shared_ptr<kit::ShapeLayer> tsn_dotDashLayer();
