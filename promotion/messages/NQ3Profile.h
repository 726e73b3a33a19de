#pragma once

// The install's profile: a random install id made once and kept in the user defaults
// ("nq3g_installId"), and the SDK key it serves. The reset forgets the id, so the next profile
// makes a new one. Any thread (the user defaults lock themselves).

#include <memory>
#include <string>

namespace base {
class UserDefaults;
}

class NQ3Profile {
public:
    static constexpr const char* kInstallIdKey = "nq3g_installId";

    /// The profile for `sdkKey`, with the kept install id or a new one (kept at once).
    static std::shared_ptr<NQ3Profile> make(std::string sdkKey, base::UserDefaults& defaults);
    /// Forgets the install id.
    static void resetStore(base::UserDefaults& defaults);

    const std::string& sdkKey() const { return m_sdkKey; }
    /// 32 lower-case hexadecimal digits.
    const std::string& installId() const { return m_installId; }

private:
    NQ3Profile(std::string sdkKey, std::string installId)
        : m_sdkKey(std::move(sdkKey)), m_installId(std::move(installId)) {}

    std::string m_sdkKey;
    std::string m_installId;
};
