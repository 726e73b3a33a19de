#pragma once

// Questions about the device the application runs on: model identifier and name from fixed
// tables, family, tablet and phone screen-class tests, screen resolution and system version.
// Every answer comes from the active kit device profile (kit::Device, kit::Screen), never from
// the machine the program runs on.

#include <string>
#include <string_view>

/// The device family by model identifier.
enum class VXRDeviceFamily { iPhone = 0, iPod = 1, iPad = 2, Unknown = 3 };

/// The hardware information value of `name`: "hw.machine" is the model identifier,
/// "hw.model" the internal model code; any other name gives the empty string.
std::string vxr_getSysInfoByName(std::string_view name);
/// e.g. "iPhone9,3".
std::string vxr_modelIdentifier();
/// The internal model code, e.g. "N71AP".
std::string vxr_internalModelIdentifier();
/// The readable name of the current model identifier.
std::string vxr_modelName();
/// The readable name of `identifier`: the table's name; else "iPad Simulator" or "iPhone
/// Simulator" (by isIpadByScreen) for identifiers ending in "86" or equal to "x86_64"; else
/// the identifier itself (empty for empty).
std::string vxr_modelNameForModelIdentifier(std::string_view identifier);
/// The model number of the current model identifier (see vxr_deviceModelForModelIdentifier).
int vxr_deviceModel();
/// The model number of `identifier`: from the table (3...38); else 2 (tablet-sized screen) or
/// 1 for identifiers containing "x86"; else 0.
int vxr_deviceModelForModelIdentifier(std::string_view identifier);
/// By the model identifier: "iPhone", then "iPod", then "iPad"; else Unknown.
VXRDeviceFamily vxr_deviceFamily();
/// True when the main screen's bounds are at least 768 points wide.
bool isIpadByScreen();
/// Always false: the device profile is what the application runs on.
bool vxr_isSimulator();
/// True on the pad interface idiom.
bool vxr_isIPad();
/// The pad idiom with bounds of 1366 x 1024 points (either orientation).
bool vxr_isIPad_129();
/// The pad idiom with bounds of 1112 x 834 points (either orientation).
bool vxr_isIPad_105();
/// True when the main screen's scale is above 1.
bool vxr_isRetina();
/// Phone screen classes: the phone idiom and either side of the main screen's bounds 480,
/// 568, 667 or 736 points.
bool vxr_isIPhone35();
bool vxr_isIPhone5();
bool vxr_isIPhone6();
bool vxr_isIPhone6Plus();

/// The system version compared numerically with `version` ("10.3" is above "9.1"; "10.3" is
/// below "10.3.1").
bool vxr_systemVersionEqualTo(std::string_view version);
bool vxr_systemVersionGreaterThan(std::string_view version);
bool vxr_systemVersionGreaterThanOrEqualTo(std::string_view version);
bool vxr_systemVersionLessThan(std::string_view version);
bool vxr_systemVersionLessThanOrEqual(std::string_view version);
