/*
 * Answers device questions from the active device profile, the current device and the main screen.
 * Model identifiers are looked up in a fixed table for a name and a number. Phone and tablet
 * classes are matched by screen side lengths, and system versions are compared with base::Version.
 * Unknown identifiers fall back to simulator answers chosen by screen width, then to the raw
 * identifier or 0.
 */
#include "ui/UIDevice+VXRAdditions.h"

#include "platform/base/Version.h"
#include "platform/kit/Device.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screen.h"

#include <algorithm>
#include <array>
#include <compare>

namespace {

// One table row: the hardware identifier, the name reported for it and the number that
// vxr_deviceModelForModelIdentifier returns.
struct ModelEntry {
    std::string_view identifier;
    std::string_view name;
    int number;
};

// Names are reported exactly as stored ("WiFi" in one row, "Wi-Fi" elsewhere).
constexpr std::array<ModelEntry, 63> kModels = {{
    {"iPhone1,1", "iPhone 1", 3},
    {"iPhone1,2", "iPhone 3G", 4},
    {"iPhone2,1", "iPhone 3GS", 5},
    {"iPhone3,1", "iPhone 4 (GSM)", 6},
    {"iPhone3,2", "iPhone 4 (GSM Rev A)", 6},
    {"iPhone3,3", "iPhone 4 (CDMA)", 6},
    {"iPhone4,1", "iPhone 4S", 7},
    {"iPhone5,1", "iPhone 5 (GSM)", 8},
    {"iPhone5,2", "iPhone 5 (Global)", 8},
    {"iPhone5,3", "iPhone 5c (GSM)", 9},
    {"iPhone5,4", "iPhone 5c (Global)", 9},
    {"iPhone6,1", "iPhone 5s (GSM)", 10},
    {"iPhone6,2", "iPhone 5s (Global)", 10},
    {"iPhone8,4", "iPhone SE", 11},
    {"iPhone7,2", "iPhone 6", 12},
    {"iPhone7,1", "iPhone 6 Plus", 13},
    {"iPhone8,1", "iPhone 6s", 14},
    {"iPhone8,2", "iPhone 6s Plus", 15},
    {"iPhone9,1", "iPhone 7", 16},
    {"iPhone9,3", "iPhone 7", 16},
    {"iPhone9,2", "iPhone 7 Plus", 17},
    {"iPhone9,4", "iPhone 7 Plus", 17},
    {"iPad1,1", "iPad 1", 18},
    {"iPad2,1", "iPad 2 (Wi-Fi)", 19},
    {"iPad2,2", "iPad 2 (GSM)", 19},
    {"iPad2,3", "iPad 2 (CDMA)", 19},
    {"iPad2,4", "iPad 2 (Rev A)", 19},
    {"iPad3,1", "iPad 3 (Wi-Fi)", 20},
    {"iPad3,2", "iPad 3 (GSM)", 20},
    {"iPad3,3", "iPad 3 (Global)", 20},
    {"iPad3,4", "iPad 4 (Wi-Fi)", 21},
    {"iPad3,5", "iPad 4 (GSM)", 21},
    {"iPad3,6", "iPad 4 (Global)", 21},
    {"iPad6,11", "iPad 5 (Wi-Fi)", 22},
    {"iPad6,12", "iPad 5 (Cellular)", 22},
    {"iPad2,5", "iPad Mini 1st gen (Wi-Fi)", 23},
    {"iPad2,6", "iPad Mini 1st gen (GSM)", 23},
    {"iPad2,7", "iPad Mini 1st gen (Global)", 23},
    {"iPad4,4", "iPad Mini 2nd gen (Wi-Fi)", 24},
    {"iPad4,5", "iPad Mini 2nd gen (Cellular)", 24},
    {"iPad4,6", "iPad Mini 2nd gen (Cellular)", 24},
    {"iPad4,7", "iPad Mini 3rd gen (Wi-Fi)", 25},
    {"iPad4,8", "iPad Mini 3rd gen (Cellular)", 25},
    {"iPad4,9", "iPad Mini 3rd gen (Cellular)", 25},
    {"iPad5,1", "iPad Mini 4th gen (Wi-Fi)", 26},
    {"iPad5,2", "iPad Mini 4th gen (Cellular)", 26},
    {"iPad4,1", "iPad Air (Wi-Fi)", 27},
    {"iPad4,2", "iPad Air (Cellular)", 27},
    {"iPad4,3", "iPad Air (Cellular)", 27},
    {"iPad5,3", "iPad Air 2 (Wi-Fi)", 28},
    {"iPad5,4", "iPad Air 2 (Cellular)", 28},
    {"iPad6,3", "iPad Pro (9.7 inch) 1G (Wi-Fi)", 29},
    {"iPad6,4", "iPad Pro (9.7 inch) 1G (Cellular)", 29},
    {"iPad6,7", "iPad Pro (12.9 inch) (WiFi)", 30},
    {"iPad6,8", "iPad Pro (12.9 inch) (Cellular)", 30},
    {"iPad7,4", "iPad Pro (10.5-inch)", 31},
    {"iPad7,2", "iPad Pro (12.9-inch, 2nd generation)", 32},
    {"iPod1,1", "iPod Touch 1st gen", 33},
    {"iPod2,1", "iPod Touch 2nd gen", 34},
    {"iPod3,1", "iPod Touch 3rd gen", 35},
    {"iPod4,1", "iPod Touch 4th gen", 36},
    {"iPod5,1", "iPod Touch 5th gen", 37},
    {"iPod7,1", "iPod Touch 6th gen", 38},
}};

// Scans the rows in order; the first row whose identifier matches exactly wins, so case and
// punctuation must match too.
const ModelEntry* findModel(std::string_view identifier) {
    const auto found = std::find_if(kModels.begin(), kModels.end(), [&](const ModelEntry& e) {
        return e.identifier == identifier;
    });
    return found == kModels.end() ? nullptr : &*found;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Either side may match, so 320 × 568 and 568 × 320 both count as the 568 class; a tablet idiom
// never matches.
bool isPhoneWithSide(double side) {
    if (kit::Device::current().userInterfaceIdiom() != kit::UserInterfaceIdiom::Phone) {
        return false;
    }
    const gfx::Rect bounds = kit::Screen::main().bounds();
    return bounds.height() == side || bounds.width() == side;
}

// The sides are sorted first, so 1024 × 1366 in either orientation matches longer 1366 and shorter
// 1024.
bool isPadWithSides(double longer, double shorter) {
    if (kit::Device::current().userInterfaceIdiom() != kit::UserInterfaceIdiom::Pad) {
        return false;
    }
    const gfx::Rect bounds = kit::Screen::main().bounds();
    return std::max(bounds.width(), bounds.height()) == longer &&
           std::min(bounds.width(), bounds.height()) == shorter;
}

std::strong_ordering compareSystemVersion(std::string_view version) {
    // Compares the running system version against `version` with base::Version; all five
    // vxr_systemVersion functions read this ordering.
    return base::Version::compare(kit::Device::current().systemVersion(), version);
}

} // namespace

std::string vxr_getSysInfoByName(std::string_view name) {
    // Only these two names are answered, both from the active device profile; any other name gives
    // an empty string.
    if (name == "hw.machine") {
        return kit::DeviceProfile::active().modelIdentifier;
    }
    if (name == "hw.model") {
        return kit::DeviceProfile::active().internalModelIdentifier;
    }
    return {};
}

std::string vxr_modelIdentifier() {
    return vxr_getSysInfoByName("hw.machine");
}

std::string vxr_internalModelIdentifier() {
    return vxr_getSysInfoByName("hw.model");
}

std::string vxr_modelName() {
    return vxr_modelNameForModelIdentifier(vxr_modelIdentifier());
}

std::string vxr_modelNameForModelIdentifier(std::string_view identifier) {
    // Empty input gives an empty name without searching the table or testing for a simulator.
    if (identifier.empty()) {
        return {};
    }
    // A row with an empty name falls through to the later tests as if it were absent.
    if (const ModelEntry* entry = findModel(identifier); entry && !entry->name.empty()) {
        return std::string(entry->name);
    }
    // "x86_64" ends in "64", so it needs its own test beside the ends_with("86") check.
    if (identifier.ends_with("86") || identifier == "x86_64") {
        return isIpadByScreen() ? "iPad Simulator" : "iPhone Simulator";
    }
    // Unknown identifiers are returned unchanged as the name.
    return std::string(identifier);
}

int vxr_deviceModel() {
    return vxr_deviceModelForModelIdentifier(vxr_modelIdentifier());
}

int vxr_deviceModelForModelIdentifier(std::string_view identifier) {
    // Unlike the name lookup, there is no empty check here: an empty identifier finds no row and
    // no "x86", so it gives 0.
    if (const ModelEntry* entry = findModel(identifier)) {
        return entry->number;
    }
    // Here any identifier containing "x86" counts, which is wider than the name lookup's test; an
    // unknown identifier without it gives 0.
    if (contains(identifier, "x86")) {
        return isIpadByScreen() ? 2 : 1;
    }
    return 0;
}

VXRDeviceFamily vxr_deviceFamily() {
    const std::string identifier = vxr_modelIdentifier();
    // Substring tests run in this order and the first family found wins; an identifier with none
    // of the three, such as "x86_64", gives Unknown.
    if (contains(identifier, "iPhone")) {
        return VXRDeviceFamily::iPhone;
    }
    if (contains(identifier, "iPod")) {
        return VXRDeviceFamily::iPod;
    }
    if (contains(identifier, "iPad")) {
        return VXRDeviceFamily::iPad;
    }
    return VXRDeviceFamily::Unknown;
}

bool isIpadByScreen() {
    // Width alone decides: 768 points or more.
    return kit::Screen::main().bounds().width() >= 768;
}

bool vxr_isSimulator() {
    return false;
}

// Uses only the interface idiom, not the screen size as isIpadByScreen does.
bool vxr_isIPad() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
}

bool vxr_isIPad_129() {
    return isPadWithSides(1366, 1024);
}

bool vxr_isIPad_105() {
    return isPadWithSides(1112, 834);
}

bool vxr_isRetina() {
    // Any scale above 1 counts, so 2 and 3 both give true.
    return kit::Screen::main().scale() > 1;
}

bool vxr_isIPhone35() {
    // 480, 568, 667 and 736 are the side lengths tested, and tsn_valueForPhone4 tries them in this
    // order.
    return isPhoneWithSide(480);
}

bool vxr_isIPhone5() {
    return isPhoneWithSide(568);
}

bool vxr_isIPhone6() {
    return isPhoneWithSide(667);
}

bool vxr_isIPhone6Plus() {
    return isPhoneWithSide(736);
}

bool vxr_systemVersionEqualTo(std::string_view version) {
    return compareSystemVersion(version) == std::strong_ordering::equal;
}

bool vxr_systemVersionGreaterThan(std::string_view version) {
    return compareSystemVersion(version) == std::strong_ordering::greater;
}

bool vxr_systemVersionGreaterThanOrEqualTo(std::string_view version) {
    // "Not less" covers both equal and greater; the less-than-or-equal test below uses the same
    // pattern as "not greater".
    return compareSystemVersion(version) != std::strong_ordering::less;
}

bool vxr_systemVersionLessThan(std::string_view version) {
    return compareSystemVersion(version) == std::strong_ordering::less;
}

bool vxr_systemVersionLessThanOrEqual(std::string_view version) {
    return compareSystemVersion(version) != std::strong_ordering::greater;
}
