/*
 * Decides whether a promotion slot may be shown, by comparing the facts of the running system with
 * conditions read from a dictionary. KGSlotFilter::make picks the filter class from the
 * dictionary's "type", and each subclass answers isPermitting against a KGFilterFacts value.
 * KGVersion turns dotted text into numbers so that system and wall versions can be ordered. The
 * ordering conditions use only the last listed version, while "in" and "not-in" test every one.
 * Facts come from KGFilterFacts::current() unless the caller passes its own.
 */
#include "promotion/wall/KGSlotFilter.h"

#include "platform/base/Strings.h"
#include "platform/kit/Device.h"
#include "promotion/wall/KGConfig.h"
#include "ui/UIDevice+VXRAdditions.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The keys and value types handed to the KGDataObject base of the version filters;
// KGDeviceModelFilter passes the same three keys.
constexpr std::array kKGVersionFilterKeys = {KGKey{"type", KGValueType::Text},
                                             KGKey{"condition", KGValueType::Text},
                                             KGKey{"values", KGValueType::List}};
// The keys handed to the KGDataObject base of KGForceTouchFilter.
constexpr std::array kKGForceTouchFilterKeys = {KGKey{"type", KGValueType::Text},
                                                KGKey{"enabled", KGValueType::Number}};

} // namespace

// Empty text leaves no components, so the version reads as 0 at every index.
KGVersion::KGVersion(std::string_view text) {
    if (text.empty()) {
        return;
    }
    std::size_t start = 0;
    while (true) {
        // For "1.2.3", the pieces are "1", "2" and, after the last dot, "3" (a count of npos -
        // start keeps the rest), giving [1, 2, 3].
        const auto dot = text.find('.', start);
        m_values.push_back(kgLeadingInteger(text.substr(start, dot - start)));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
}

std::int64_t KGVersion::valueAtIndex(std::size_t index) const {
    return index < m_values.size() ? m_values[index] : 0;
}

// Walks the longer component count and reads missing places as 0. "1.2" against "1.2.0" gives 0,
// and "1.10" against "1.9" gives 1 because 10 > 9.
int KGVersion::compare(const KGVersion& other) const {
    const auto count = std::max(numberOfValues(), other.numberOfValues());
    for (std::size_t i = 0; i < count; ++i) {
        const auto a = valueAtIndex(i);
        const auto b = other.valueAtIndex(i);
        if (a != b) {
            return a > b ? 1 : -1;
        }
    }
    return 0;
}

KGFilterFacts KGFilterFacts::current() {
    // No desktop screen reports force touch.
    return {kit::Device::current().systemVersion(), vxr_modelIdentifier(), false};
}

// Both version types share one class and differ only in Subject. A non-object, a missing or
// non-string "type" and any other name all give nullptr.
std::unique_ptr<KGSlotFilter> KGSlotFilter::make(const nlohmann::json& source) {
    if (!source.is_object()) {
        return nullptr;
    }
    const auto type = source.find("type");
    if (type == source.end() || !type->is_string()) {
        return nullptr;
    }
    const auto& name = type->get_ref<const std::string&>();
    if (name == "osTargetVersions") {
        return std::make_unique<KGVersionConditionFilter>(
            KGVersionConditionFilter::Subject::SystemVersion, source);
    }
    if (name == "sdkVersion") {
        return std::make_unique<KGVersionConditionFilter>(
            KGVersionConditionFilter::Subject::WallVersion, source);
    }
    if (name == "deviceModel") {
        return std::make_unique<KGDeviceModelFilter>(source);
    }
    if (name == "isForceTouch") {
        return std::make_unique<KGForceTouchFilter>(source);
    }
    return nullptr;
}

KGVersionConditionFilter::KGVersionConditionFilter(Subject subject, const nlohmann::json& source)
    : KGSlotFilter("KGVersionConditionFilter", kKGVersionFilterKeys, source), m_subject(subject) {}

// Example: with "values" ["10.0", "11.2"], ">=" and a system version "11.2.1", the comparison with
// 11.2 finds 1 > 0 at index 2 and permits. An empty list compares with a version that is 0
// everywhere.
bool KGVersionConditionFilter::isPermitting(const KGFilterFacts& facts) const {
    const KGVersion current(m_subject == Subject::SystemVersion
                                ? facts.systemVersion
                                : std::string(KGConfig::kKitegridVersion));
    const auto values = kgTextList(list("values"));
    const KGVersion last(values.empty() ? std::string() : values.back());
    const auto condition = textOrEmpty("condition");
    if (condition == ">") {
        return current.compare(last) == 1;
    }
    if (condition == ">=") {
        return current.compare(last) >= 0;
    }
    if (condition == "<") {
        // "<" and "<=" swap the operands, so current < last is asked as last > current.
        return last.compare(current) == 1;
    }
    if (condition == "<=") {
        return last.compare(current) >= 0;
    }
    // Equality goes through compare, so "11.0" is listed by "11" and "11.0.0".
    const bool listed =
        std::any_of(values.begin(), values.end(), [&current](const std::string& text) {
            return current.compare(KGVersion(text)) == 0;
        });
    if (condition == "in") {
        return listed;
    }
    if (condition == "not-in") {
        return !listed;
    }
    return false;
}

KGDeviceModelFilter::KGDeviceModelFilter(const nlohmann::json& source)
    : KGSlotFilter("KGDeviceModelFilter", kKGVersionFilterKeys, source) {}

// Both sides are lower-cased, so "MacBookPro18,1" matches "macbookpro18,1". Any condition other
// than "not-in", including a missing one, acts as "in".
bool KGDeviceModelFilter::isPermitting(const KGFilterFacts& facts) const {
    const auto model = base::toLowerAscii(facts.modelIdentifier);
    const auto values = kgTextList(list("values"));
    const bool listed =
        std::any_of(values.begin(), values.end(), [&model](const std::string& text) {
            return base::toLowerAscii(text) == model;
        });
    return textOrEmpty("condition") == "not-in" ? !listed : listed;
}

KGForceTouchFilter::KGForceTouchFilter(const nlohmann::json& source)
    : KGSlotFilter("KGForceTouchFilter", kKGForceTouchFilterKeys, source) {}

// With KGFilterFacts::current(), force touch is false, so the filter permits only when
// flag("enabled") is false.
bool KGForceTouchFilter::isPermitting(const KGFilterFacts& facts) const {
    return facts.forceTouchAvailable == flag("enabled");
}
