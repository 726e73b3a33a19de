/*
 * Replaces a view's own two-touch tap recognisers with a custom recogniser, and later puts them
 * back. Adding disables each existing two-touch tap recogniser and then attaches the custom one.
 * Removing detaches the custom one first and then re-enables the two-touch tap recognisers left on
 * the view that are disabled.
 */
#include "ui/UITextView+QDLRecognizer.h"

#include "platform/kit/TapGestureRecognizer.h"

#include <vector>

namespace {

bool isTwoTouchTap(const std::shared_ptr<kit::GestureRecognizer>& recognizer) {
    const auto* tap = dynamic_cast<const kit::TapGestureRecognizer*>(recognizer.get());
    // Only tap recognisers count; a null entry or a two-touch recogniser of another kind is left
    // alone.
    return tap != nullptr && tap->numberOfTouchesRequired() == 2;
}

} // namespace

void qdl_addCustomDoubleTapRecognizer(kit::View& textView,
                                      const std::shared_ptr<kit::GestureRecognizer>& recognizer) {
    // A copy: the list is not changed while we walk it, but stay safe if a hook does.
    const std::vector<std::shared_ptr<kit::GestureRecognizer>> existing =
        textView.gestureRecognizers();
    for (const auto& other : existing) {
        if (isTwoTouchTap(other)) {
            other->setEnabled(false);
        }
    }
    // The custom recogniser is added after the loop, so it is never disabled by it, even if it is
    // a two-touch tap itself.
    textView.addGestureRecognizer(recognizer);
}

void qdl_removeCustomDobleTapRecognizer(kit::View& textView,
                                        const std::shared_ptr<kit::GestureRecognizer>& recognizer) {
    // It is removed first so that the loop below cannot re-enable it.
    textView.removeGestureRecognizer(recognizer);
    const std::vector<std::shared_ptr<kit::GestureRecognizer>> remaining =
        textView.gestureRecognizers();
    for (const auto& other : remaining) {
        // Every disabled two-touch tap is re-enabled, including one disabled by other code.
        if (isTwoTouchTap(other) && !other->isEnabled()) {
            other->setEnabled(true);
        }
    }
}
