/*
 * Keeps the list of application versions in memory and in a keychain store, guarded by one
 * process-wide lock. checkVersion runs once per process. It opens the store, reads and parses the
 * kept JSON list and merges it into memory. It appends and writes back the running version only
 * when that version is not yet listed. Every query takes the same lock and reads only the
 * in-memory list, so a query made before checkVersion has loaded anything sees an empty list.
 */
#include "promotion/messages/NQ3AppChronicles.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dates.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "promotion/messages/NQ3Keychain.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr const char* kNQ3ChroniclesLog = "promotion.messages";

std::mutex& nq3ChroniclesLock() {
    // Allocated once and never destroyed, so the lock stays usable even during static destruction.
    static auto* lock = new std::mutex();
    return *lock;
}

std::vector<NQ3AppChroniclesVersionEntry>& nq3ChroniclesEntries() {
    static auto* entries = new std::vector<NQ3AppChroniclesVersionEntry>();
    return *entries;
}

std::vector<NQ3AppChroniclesVersionEntry> parseNQ3Chronicles(const std::string& text) {
    std::vector<NQ3AppChroniclesVersionEntry> entries;
    // The text is parsed with the store's size limit. Anything that is not a JSON array counts as
    // damaged and gives an empty list, so the running version is new and checkVersionWithStore
    // writes the list again whole.
    auto document = base::Json::parse(text, NQ3FileKeychainStore::kMaxFileBytes);
    if (!document || !document->is_array()) {
        base::Log::warning(kNQ3ChroniclesLog, "the version history is damaged; it starts again");
        return entries;
    }
    for (const auto& item : *document) {
        const auto version = base::Json::getString(item, "appVersion");
        // Items without a version string are dropped; missing dates read as 0.
        if (!version) {
            continue;
        }
        entries.push_back({*version, base::Json::getDouble(item, "appCreationDate").value_or(0),
                           base::Json::getDouble(item, "versionInstallDate").value_or(0),
                           base::Json::getDouble(item, "versionLaunchDate").value_or(0)});
    }
    return entries;
}

std::string dumpNQ3Chronicles(const std::vector<NQ3AppChroniclesVersionEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
        list.push_back({{"appVersion", entry.appVersion},
                        {"appCreationDate", entry.appCreationDate},
                        {"versionInstallDate", entry.versionInstallDate},
                        {"versionLaunchDate", entry.versionLaunchDate}});
    }
    return base::Json::dump(list);
}

/// Creation (birth, where the file system keeps it, else the change time) and modification
/// dates of the bundle's folder.
std::pair<double, double> nq3BundleDates() {
    const auto folder = base::Bundle::main().resourcePath();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        const double now = base::Date::now().secondsSince1970;
        return {now, now};
    }
    const double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
    const double changed = static_cast<double>(info.st_ctim.tv_sec) + info.st_ctim.tv_nsec / 1e9;
    // The earlier of the modification and status-change times stands for creation. If the folder
    // cannot be stat'ed, both dates are the current time.
    return {std::min(modified, changed), modified};
}

// Runs `pick` on the list under the lock, so each query reads a consistent list without copying
// all of it.
template <class Value, class Pick> std::optional<Value> pickNQ3Chronicles(Pick pick) {
    std::lock_guard lock(nq3ChroniclesLock());
    return pick(nq3ChroniclesEntries());
}

} // namespace

std::string NQ3AppChronicles::keychainService() {
    return "NQ3AppChronicles-" + base::Bundle::main().info().bundleIdentifier();
}

void NQ3AppChronicles::checkVersion() {
    static base::OnceFlag once;
    base::callOnce(once, [] {
        // The store is opened with this application's service name, the Secret Service interface
        // and a file fallback in the library folder.
        const auto store = nq3OpenKeychainStore(keychainService(), nq3LibsecretInterface(),
                                                base::AppFolders::library() / "NQ3Keychain.json");
        const auto [created, modified] = nq3BundleDates();
        // The bundle's modification date is what gets recorded as the version's install date, and
        // the current time as its launch date.
        checkVersionWithStore(*store, {base::Bundle::main().info().shortVersion(), created,
                                       modified, base::Date::now().secondsSince1970});
    });
}

void NQ3AppChronicles::checkVersionWithStore(NQ3KeychainStore& store, const Running& running) {
    std::vector<NQ3AppChroniclesVersionEntry> kept;
    // A read error is logged and treated like an empty history. A successful read that finds no
    // item leaves `kept` empty too.
    if (auto text = store.read(kAppVersionsKey); !text) {
        base::Log::warning(kNQ3ChroniclesLog,
                           "the version history cannot be read: " + text.error().describe());
    } else if (*text) {
        kept = parseNQ3Chronicles(**text);
    }
    std::lock_guard lock(nq3ChroniclesLock());
    auto& entries = nq3ChroniclesEntries();
    // Loaded entries are appended to whatever is already in memory, not put in its place.
    entries.insert(entries.end(), kept.begin(), kept.end());
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.appVersion == running.version;
    });
    if (known) {
        // A version already listed changes nothing, and nothing is written.
        return;
    }
    entries.push_back(
        {running.version, running.bundleCreationDate, running.bundleModificationDate, running.now});
    // The whole list is written, old entries included. A failed write is only logged, and the new
    // entry stays in memory.
    if (const auto error = store.write(kAppVersionsKey, dumpNQ3Chronicles(entries))) {
        base::Log::warning(kNQ3ChroniclesLog,
                           "the version history cannot be kept: " + error.message());
    }
}

std::vector<NQ3AppChroniclesVersionEntry> NQ3AppChronicles::allEntries() {
    std::lock_guard lock(nq3ChroniclesLock());
    return nq3ChroniclesEntries();
}

std::vector<std::string> NQ3AppChronicles::allTrackedVersions() {
    std::vector<std::string> versions;
    for (const auto& entry : allEntries()) {
        versions.push_back(entry.appVersion);
    }
    return versions;
}

std::optional<std::string> NQ3AppChronicles::firstTrackedVersion() {
    return pickNQ3Chronicles<std::string>([](const auto& entries) {
        // front() is the oldest entry, and back() is the one appended most recently.
        return entries.empty() ? std::nullopt : std::optional(entries.front().appVersion);
    });
}

std::optional<std::string> NQ3AppChronicles::lastTrackedVersion() {
    return pickNQ3Chronicles<std::string>([](const auto& entries) {
        return entries.empty() ? std::nullopt : std::optional(entries.back().appVersion);
    });
}

std::optional<double> NQ3AppChronicles::appCreationDate() {
    // The creation date taken from the oldest entry, that is, from the first version ever
    // recorded.
    return pickNQ3Chronicles<double>([](const auto& entries) {
        return entries.empty() ? std::nullopt : std::optional(entries.front().appCreationDate);
    });
}

std::optional<double> NQ3AppChronicles::installDateForVersion(const std::string& version) {
    return pickNQ3Chronicles<double>([&](const auto& entries) -> std::optional<double> {
        // Returns the date of the first entry with this version, or nullopt when there is none.
        for (const auto& entry : entries) {
            if (entry.appVersion == version) {
                return entry.versionInstallDate;
            }
        }
        return std::nullopt;
    });
}

std::optional<double> NQ3AppChronicles::launchDateForVersion(const std::string& version) {
    return pickNQ3Chronicles<double>([&](const auto& entries) -> std::optional<double> {
        for (const auto& entry : entries) {
            if (entry.appVersion == version) {
                return entry.versionLaunchDate;
            }
        }
        return std::nullopt;
    });
}

bool NQ3AppChronicles::isNewUser() {
    std::lock_guard lock(nq3ChroniclesLock());
    // This is also false while the list is empty, before checkVersion has loaded it.
    return nq3ChroniclesEntries().size() == 1;
}

void NQ3AppChronicles::resetForTesting() {
    std::lock_guard lock(nq3ChroniclesLock());
    // Only the memory is cleared; the history kept in the store is untouched.
    nq3ChroniclesEntries().clear();
}
