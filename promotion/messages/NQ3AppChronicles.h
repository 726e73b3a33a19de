#pragma once

// The history of the application versions that have run for this user, oldest first: when each
// was installed and first launched. It is kept in the keychain (NQ3Keychain: the Secret Service
// when a session keyring answers, otherwise a private file) under the service
// "NQ3AppChronicles-<bundle identifier>" and the key "AppVersions", as a JSON list.
//
// checkVersion reads the kept list and appends the running version when it is new (then writes
// the whole list back); a version already there is never changed. An unreadable or damaged
// history starts empty and is written again whole. The messages client runs checkVersion on its
// general queue when it starts (the keyring may be slow to answer; the main thread never waits
// for it). The queries may be asked from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class NQ3KeychainStore;

struct NQ3AppChroniclesVersionEntry {
    std::string appVersion;
    /// Seconds since 1970.
    double appCreationDate = 0;
    double versionInstallDate = 0;
    double versionLaunchDate = 0;
};

class NQ3AppChronicles {
public:
    static constexpr const char* kAppVersionsKey = "AppVersions";

    /// What checkVersion takes of the running application.
    struct Running {
        std::string version;
        double bundleCreationDate = 0;
        double bundleModificationDate = 0;
        double now = 0;
    };

    /// Records the running version in the application's keychain store (once per process).
    static void checkVersion();
    /// Records `running` with `store` (the steps of checkVersion; tests).
    static void checkVersionWithStore(NQ3KeychainStore& store, const Running& running);
    /// The service name of the application's keychain item.
    static std::string keychainService();

    static std::vector<NQ3AppChroniclesVersionEntry> allEntries();
    static std::vector<std::string> allTrackedVersions();
    static std::optional<std::string> firstTrackedVersion();
    static std::optional<std::string> lastTrackedVersion();
    static std::optional<double> appCreationDate();
    static std::optional<double> installDateForVersion(const std::string& version);
    static std::optional<double> launchDateForVersion(const std::string& version);
    /// Exactly one version tracked.
    static bool isNewUser();

    /// Forgets the list in memory (tests).
    static void resetForTesting();
};
