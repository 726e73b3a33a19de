#pragma once

// The visual format language for constraints (a subset of the phone's):
//   "H:|-(8)-[a]-(10)-[b(==a)]-(8)-|"   "V:|-(0)-[v]"   "[v(>=44,<=100@750)]"
//   "[a]-[b]" (standard spacing 8)   "|-[v]-|" (standard 20 to the superview)   "[a][b]" (flush)
//   "-(margin)-" (a metric by name)  "-(>=8@750)-" (a relation and a priority)
// "H:" (the default) or "V:" chooses the axis; "|" is the superview of the neighbouring view.
// The constraints come back inactive, in the order of the format (the leading edge first, the
// trailing edge last), so callers can find the first and last by position:
//   v.leading == superview.leading + n    b.leading == a.trailing + n
//   superview.trailing == v.trailing + n  (top/bottom for "V:")
// A format that does not parse, or names an unknown view or metric, logs an error and gives no
// constraints.

#include "platform/kit/LayoutConstraint.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class VisualFormat {
public:
    using Views = std::map<std::string, std::shared_ptr<View>, std::less<>>;
    using Metrics = std::map<std::string, double, std::less<>>;

    static constexpr double kStandardSpacing = 8;
    static constexpr double kStandardSuperviewSpacing = 20;

    struct Result {
        std::vector<std::shared_ptr<LayoutConstraint>> constraints;
        /// Empty on success.
        std::string error;
    };

    /// The constraints, or none (with a logged error).
    static std::vector<std::shared_ptr<LayoutConstraint>>
    constraints(std::string_view format, const Metrics& metrics, const Views& views);

    /// As constraints(), with the error text instead of a log line.
    static Result parse(std::string_view format, const Metrics& metrics, const Views& views);
};

} // namespace kit
