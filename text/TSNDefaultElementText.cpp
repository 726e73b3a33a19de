/*
 * Returns the localized default text given to a new text element.
 */
#include "text/TSNDefaultElementText.h"

#include "platform/base/Localization.h"

std::string TSNDefaultElementText() {
    return base::localized("Double Tap\nto Edit Text");
}
