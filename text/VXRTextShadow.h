#pragma once

// The blurred shadow of a whole text, cast once.
//
// Drawing text glyph by glyph with the canvas's shadow blurs every glyph on its own; a bent text
// of many glyphs then spends its time on blurs. Here the shapes of the whole text are gathered
// in one alpha mask, blurred once and put under the text in the shadow's colour
// (gfx::castShadow, which bounds the mask and decides how finely a wide blur is computed).
//
// Like the canvas's own shadows, the offset and blur are in the canvas's base space and the
// blur is a Gaussian of standard deviation blur / 2.

#include "platform/gfx/Canvas.h"
#include "platform/typeset/TextAttributes.h"

#include <functional>

/// Draws the shadow `drawShape` would cast (only the shadow: call `drawShape` again on `canvas`
/// for the text itself). `drawShape` draws into the canvas it is given, in the current user
/// space of `canvas`; the canvas it gets has no shadow.
void vxr_drawTextShadow(gfx::Canvas& canvas, const typeset::TextShadow& shadow,
                        const std::function<void(gfx::Canvas&)>& drawShape);
