#pragma once

// The share component's texts: the strings table "VXRShareLocalizable" of the application's
// localisation folder ("<language>/VXRShareLocalizable.json"), keyed by the English texts.

#include <string>
#include <string_view>

inline constexpr std::string_view kVXRShareStringsTable = "VXRShareLocalizable";

/// localizedStringForKey:inTable: of the component's bundle: the table's text, else the key.
std::string vxr_localizedString(std::string_view key);
