#pragma once

// A session with the in-app messages service (see PROTOCOL.md): the update asks the service for
// the spots of this install, loads their pictures and then reports its status; afterwards the
// session answers which show activity a spot has and its probable earnings. The update, the
// activations and the estimate run on the client's general queue; status(), sdkKey() and
// validityInterval() may be read from any thread.

#include "platform/base/DispatchQueue.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"
#include "platform/net/HttpClient.h"
#include "promotion/messages/NQ3Config.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {
class UserDefaults;
}

class NQ3ContentProvider;
class NQ3Profile;
class NQ3Reachability;
class NQ3ShowActivity;
class NQ3StatsReporter;

/// What the client knows of the application, made once and handed to every session.
struct NQ3SharedData {
    std::string appVersion;
    bool isNewUser = true;
};

struct NQ3Spot {
    enum class Kind { Ads, Custom, Auto };
    std::string name;
    Kind kind = Kind::Custom;
    std::string picture;
    std::string link;
    bool isImageLandscape = false;
    bool hideCloseButton = false;
    double displayWidth = 0;
    double displayHeight = 0;
    std::optional<double> probableECPM;
    std::optional<gfx::Image> image;
};

class NQ3Session : public std::enable_shared_from_this<NQ3Session> {
public:
    static constexpr int kStatusNone = 0;
    static constexpr int kStatusSuccess = 1;
    static constexpr int kStatusFailed = 2;
    static constexpr std::size_t kMaxAnswerBytes = 256 * 1024;
    static constexpr std::size_t kMaxSpots = 64;
    static constexpr double kMaxValidity = 7 * 24 * 3600;

    struct Parts {
        std::shared_ptr<NQ3Profile> profile;
        /// Without a profile: the defaults the update makes it from, on the general queue (a
        /// first run writes its new install id to disk there, not on the main thread).
        base::UserDefaults* profileDefaults = nullptr;
        NQ3Config config;
        std::shared_ptr<NQ3ContentProvider> contentProvider;
        std::shared_ptr<NQ3StatsReporter> statsReporter;
        std::shared_ptr<NQ3Reachability> reachability;
        base::DispatchQueue queue = base::DispatchQueue::main();
        std::shared_ptr<const NQ3SharedData> sharedData;
    };

    static std::shared_ptr<NQ3Session> make(Parts parts);

    /// Asks the service, loads the pictures, sets status(), then calls `completion` on the
    /// general queue. Call on the general queue, once.
    void updateWithCompletion(std::function<void()> completion);

    int status() const { return m_status.load(); }
    const std::string& sdkKey() const { return m_parts.config.sdkKey(); }
    /// Seconds the session stays valid after its update (0 before).
    double validityInterval() const { return m_validity.load(); }
    const std::shared_ptr<NQ3Reachability>& reachability() const { return m_parts.reachability; }

    /// A show activity for the spot of that kind and name with a loaded picture; nullptr when
    /// there is none. General queue.
    std::shared_ptr<NQ3ShowActivity> activateAdsSpotWithName(const std::string& name);
    std::shared_ptr<NQ3ShowActivity> activateCustomSpotWithName(const std::string& name);
    /// The first automatic spot with a picture, if any.
    std::shared_ptr<NQ3ShowActivity> activateAutoSpot();
    /// The service's probable earnings per thousand shows of an ads spot. General queue.
    std::optional<double> probableECPMForAdsSpotNamed(const std::string& name) const;
    /// The bytes of the decoded pictures the session holds (pictures shared by several spots
    /// counted once). General queue.
    std::uint64_t decodedPictureBytes() const;

    /// The spots of a session answer (see PROTOCOL.md); an error for an answer that fails.
    struct Answer {
        double validity = 0;
        std::vector<NQ3Spot> spots;
    };
    static base::Expected<Answer> parseAnswer(const net::HttpResult& result);

private:
    explicit NQ3Session(Parts parts) : m_parts(std::move(parts)) {}
    void finish(int status, std::function<void()>& completion);
    std::shared_ptr<NQ3ShowActivity> activate(NQ3Spot::Kind kind, const std::string* name);

    Parts m_parts;
    std::atomic<int> m_status{kStatusNone};
    std::atomic<double> m_validity{0};
    std::vector<NQ3Spot> m_spots;
};
