#pragma once

// The application's palette: every screen, panel and control takes its colours from here.
// 8-bit steps are n/255 computed in single precision and widened, like the hexadecimal parser.

#include "platform/gfx/Color.h"

gfx::Color tsn_transparentWhiteColor();
gfx::Color tsn_transparentBlackColor();
gfx::Color tsn_defaultBlackColorWithAlpha(double alpha);
gfx::Color tsn_defaultBlackColor();
gfx::Color tsn_panelColor();
gfx::Color tsn_pinkColor();
gfx::Color tsn_brightPinkColor();
gfx::Color tsn_defaultNavBarColorWithAlpha(double alpha);
gfx::Color tsn_defaultNavBarColor();
gfx::Color tsn_defaultBackgroundColor();
gfx::Color tsn_tutorialTextColor();
gfx::Color tsn_tutorialPromptTextColor();
gfx::Color tsn_tutorialButtonColorWithAlpha(double alpha);
gfx::Color tsn_tutorialBgColor();
gfx::Color tsn_tsnColorSeparatorColor();
gfx::Color tsn_barButtonColor();
gfx::Color tsn_buttonHighlightColor();
gfx::Color tsn_albumTitleColor();
gfx::Color tsn_defaultTintColor();
gfx::Color tsn_hashtagPromptTextColor();
gfx::Color tsn_defaultTintColorWithAlpha(double alpha);
gfx::Color tsn_photoAccessTextColor();
gfx::Color tsn_photoAccessTitleColor();
/// True when red, green, blue and alpha of `self` and `other` each differ by at most 0.02.
bool tsn_isEqualToColor(const gfx::Color& self, const gfx::Color& other);
gfx::Color tsn_degreeLabelColor();
gfx::Color tsn_arroundRedColorWithAlpha(double alpha);
gfx::Color tsn_sliderActiveColorWithAlpha(double alpha);
gfx::Color tsn_sliderInactiveColorWithAlpha(double alpha);
gfx::Color tsn_defaultWhiteColor();
gfx::Color tsn_arroundBlackColorWithAlpha(double alpha);
gfx::Color tsn_sliderBarColorWithAlpha(double alpha);
gfx::Color tsn_arroundBlueColorWithAlpha(double alpha);
gfx::Color tsn_albumPreviewTitleColorWithAlpha(double alpha);
gfx::Color tsn_ResetButtonDisabledColor();
gfx::Color tsn_fullScreenAlertBgColor();
gfx::Color tsn_fullScreenAlertMessageColor();
gfx::Color tsn_fullScreenAlertDoneButtonColorWithAlpha(double alpha);
gfx::Color tsn_fullScreenAlertDoneButtonColor();
gfx::Color tsn_segmentControlColor();
