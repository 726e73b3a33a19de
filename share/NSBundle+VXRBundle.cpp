/*
 * Looks up share-component texts in the component's own strings table.
 */
#include "share/NSBundle+VXRBundle.h"

#include "platform/base/Localization.h"

std::string vxr_localizedString(std::string_view key) {
    return base::localized(key, kVXRShareStringsTable);
}
