#pragma once

// Putting a custom double-tap recogniser on a text view in place of the view's own two-touch
// tap recognisers, and taking it away again. Works on any view (text views are views).

#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/View.h"

#include <memory>

/// Disables every tap recogniser already on the view that requires two touches, then adds
/// `recognizer`.
void qdl_addCustomDoubleTapRecognizer(kit::View& textView,
                                      const std::shared_ptr<kit::GestureRecognizer>& recognizer);
/// Removes `recognizer` from the view and enables again every disabled tap recogniser of the
/// view that requires two touches.
void qdl_removeCustomDobleTapRecognizer(kit::View& textView,
                                        const std::shared_ptr<kit::GestureRecognizer>& recognizer);
