#pragma once

// Conditions that limit a promotion slot to certain systems, wall versions, device models or
// screens. A slot is shown only when every one of its filters permits it.
//
// Filters are built from the document's dictionaries by their "type" (`KGSlotFilter::make`):
// "osTargetVersions", "sdkVersion", "deviceModel" and "isForceTouch"; any other type gives no
// filter, so it restricts nothing. The ordering conditions (">", ">=", "<", "<=") compare with
// the LAST version of "values"; "in" and "not-in" with all of them; any other condition never
// permits. Filters never throw.

#include "promotion/wall/KGDataObject.h"

#include <memory>
#include <string>
#include <vector>

/// A dotted version as whole numbers; missing components count as 0 (1.0 == 1.0.0).
class KGVersion {
public:
    /// Each component read as its leading digits (anything else gives 0).
    explicit KGVersion(std::string_view text);

    std::size_t numberOfValues() const { return m_values.size(); }
    std::int64_t valueAtIndex(std::size_t index) const;
    /// 1 when this version is greater, -1 when smaller, 0 when equal.
    int compare(const KGVersion& other) const;
    const std::vector<std::int64_t>& values() const { return m_values; }

private:
    std::vector<std::int64_t> m_values;
};

/// What the filters compare against (the running device by default; tests set others).
struct KGFilterFacts {
    std::string systemVersion;
    std::string modelIdentifier;
    bool forceTouchAvailable = false;

    static KGFilterFacts current();
};

class KGSlotFilter : public KGDataObject {
public:
    /// The filter for a dictionary by its "type"; nullptr for an unknown type or a non-dictionary.
    static std::unique_ptr<KGSlotFilter> make(const nlohmann::json& source);

    virtual bool isPermitting(const KGFilterFacts& facts) const = 0;
    bool isPermitting() const { return isPermitting(KGFilterFacts::current()); }

protected:
    using KGDataObject::KGDataObject;
};

/// "osTargetVersions" (the system version) and "sdkVersion" (the wall's version).
class KGVersionConditionFilter : public KGSlotFilter {
public:
    enum class Subject { SystemVersion, WallVersion };
    KGVersionConditionFilter(Subject subject, const nlohmann::json& source);
    bool isPermitting(const KGFilterFacts& facts) const override;
    using KGSlotFilter::isPermitting;

private:
    Subject m_subject;
};

/// "deviceModel": the model identifier in or not in "values", ignoring case.
class KGDeviceModelFilter : public KGSlotFilter {
public:
    explicit KGDeviceModelFilter(const nlohmann::json& source);
    bool isPermitting(const KGFilterFacts& facts) const override;
    using KGSlotFilter::isPermitting;
};

/// "isForceTouch": permits when the screen's force touch equals "enabled" (missing: false).
class KGForceTouchFilter : public KGSlotFilter {
public:
    explicit KGForceTouchFilter(const nlohmann::json& source);
    bool isPermitting(const KGFilterFacts& facts) const override;
    using KGSlotFilter::isPermitting;
};
