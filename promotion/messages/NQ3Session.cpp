/*
 * Runs one messages session. The update signs a POST built from the profile and shared data. It
 * parses the answer into at most kMaxSpots checked spots, then loads their pictures through the
 * content provider. Only then does it store the spots and validity and set the status, before the
 * completion runs. Both callbacks hold the session strongly, so it lives until the update ends.
 * Activations, earnings and byte counts all read the stored spots.
 */
#include "promotion/messages/NQ3Session.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/net/Url.h"
#include "promotion/messages/NQ3ContentProvider.h"
#include "promotion/messages/NQ3Profile.h"
#include "promotion/messages/NQ3Reachability.h"
#include "promotion/messages/NQ3Request.h"
#include "promotion/messages/NQ3ShowActivity.h"
#include "promotion/messages/NQ3StatsReporter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kNQ3SessionLog = "promotion.messages";

// A spot needs a name of 1 to 128 characters, a known kind and a picture path the content provider
// accepts. Missing optional fields fall back to defaults.
std::optional<NQ3Spot> parseNQ3Spot(const nlohmann::json& item) {
    if (!item.is_object()) {
        return std::nullopt;
    }
    NQ3Spot spot;
    const auto name = base::Json::getString(item, "name");
    const auto kind = base::Json::getString(item, "kind");
    const auto picture = base::Json::getString(item, "picture");
    if (!name || name->empty() || name->size() > 128 || !kind || !picture ||
        !NQ3ContentProvider::isSafePicturePath(*picture)) {
        return std::nullopt;
    }
    if (*kind == "ads") {
        spot.kind = NQ3Spot::Kind::Ads;
    } else if (*kind == "custom") {
        spot.kind = NQ3Spot::Kind::Custom;
    } else if (*kind == "auto") {
        spot.kind = NQ3Spot::Kind::Auto;
    } else {
        return std::nullopt;
    }
    spot.name = *name;
    spot.picture = *picture;
    spot.link = base::Json::getString(item, "link").value_or("");
    spot.isImageLandscape = base::Json::getBool(item, "landscape").value_or(false);
    spot.hideCloseButton = base::Json::getBool(item, "hide_close").value_or(false);
    const double width = base::Json::getDouble(item, "width").value_or(0);
    const double height = base::Json::getDouble(item, "height").value_or(0);
    // The display size is taken only as a pair, both finite and in (0, 4096]. For example, 300 x 0
    // keeps 0 x 0, the picture's own size.
    if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0 && width <= 4096 &&
        height <= 4096) {
        spot.displayWidth = width;
        spot.displayHeight = height;
    }
    if (const auto ecpm = base::Json::getDouble(item, "ecpm"); ecpm && std::isfinite(*ecpm)) {
        spot.probableECPM = *ecpm;
    }
    return spot;
}

} // namespace

// The constructor is private, so make_shared cannot reach it. The session must live in a
// shared_ptr because the update calls shared_from_this.
std::shared_ptr<NQ3Session> NQ3Session::make(Parts parts) {
    return std::shared_ptr<NQ3Session>(new NQ3Session(std::move(parts)));
}

// Checks run in order: transport error, status 200, a content type containing "json", JSON within
// kMaxAnswerBytes, then a finite validity in [0, kMaxValidity] with a spots array. The first
// failure is the error.
base::Expected<NQ3Session::Answer> NQ3Session::parseAnswer(const net::HttpResult& result) {
    if (!result) {
        return result.error();
    }
    if (result->status != 200) {
        return base::Error(base::DataError::Malformed,
                           "the service answered " + std::to_string(result->status));
    }
    const auto type = result->header("content-type").value_or("");
    if (type.find("json") == std::string::npos) {
        return base::Error(base::DataError::TypeMismatch, "the answer is not JSON");
    }
    auto document = base::Json::parse(result->body, kMaxAnswerBytes);
    if (!document) {
        return document.error();
    }
    const auto validity = base::Json::getDouble(*document, "validity");
    const auto* spots = base::Json::getArray(*document, "spots");
    if (!validity || !std::isfinite(*validity) || *validity < 0 || *validity > kMaxValidity ||
        !spots) {
        return base::Error(base::DataError::TypeMismatch, "the answer is not a session");
    }
    Answer answer;
    answer.validity = *validity;
    for (const auto& item : *spots) {
        // Only kept spots count toward the cap. Once 64 are kept, the next item stops the loop,
        // even a malformed one.
        if (answer.spots.size() == kMaxSpots) {
            base::Log::warning(kNQ3SessionLog,
                               "the session has too many spots; the rest is left out");
            break;
        }
        if (auto spot = parseNQ3Spot(item)) {
            answer.spots.push_back(std::move(*spot));
        } else {
            base::Log::warning(kNQ3SessionLog, "a malformed spot is left out");
        }
    }
    return answer;
}

// The profile is made lazily, on this queue. Without a profile or defaults, an empty install id is
// sent.
void NQ3Session::updateWithCompletion(std::function<void()> completion) {
    const auto& config = m_parts.config;
    if (!m_parts.profile && m_parts.profileDefaults) {
        m_parts.profile = NQ3Profile::make(config.sdkKey(), *m_parts.profileDefaults);
    }
    // When offline, nothing is sent; the status is kStatusFailed and the completion still runs.
    if (m_parts.reachability && !m_parts.reachability->isReachable()) {
        base::Log::info(kNQ3SessionLog, "the messages service cannot be reached");
        finish(kStatusFailed, completion);
        return;
    }
    const nlohmann::json body = {
        {"sdk_key", config.sdkKey()},
        {"install_id", m_parts.profile ? m_parts.profile->installId() : std::string()},
        {"app_version", m_parts.sharedData ? m_parts.sharedData->appVersion : std::string()},
        {"new_user", m_parts.sharedData ? m_parts.sharedData->isNewUser : true},
        {"idiom",
         kit::DeviceProfile::active().idiom == kit::UserInterfaceIdiom::Pad ? "pad" : "phone"}};
    auto request = nq3SignedRequest(config, nq3JoinURL(config.baseServicesURL(), "session"),
                                    base::bytesFromString(base::Json::dump(body)), kMaxAnswerBytes,
                                    m_parts.queue);
    // The strong self keeps the session alive until finish, even if the caller drops it.
    auto self = shared_from_this();
    net::HttpClient::shared()->send(std::move(request), [self, completion = std::move(completion)](
                                                            net::HttpResult result) mutable {
        auto answer = parseAnswer(result);
        if (!answer) {
            base::Log::warning(kNQ3SessionLog,
                               "messages session failed: " + answer.error().describe());
            self->finish(kStatusFailed, completion);
            return;
        }
        // The reporter gets the install id only after a good answer.
        if (self->m_parts.statsReporter && self->m_parts.profile) {
            self->m_parts.statsReporter->setInstallId(self->m_parts.profile->installId());
        }
        // Pictures are matched by position, so paths must follow spot order.
        std::vector<std::string> paths;
        for (const auto& spot : answer->spots) {
            paths.push_back(spot.picture);
        }
        const double validity = answer->validity;
        auto spots = std::make_shared<std::vector<NQ3Spot>>(std::move(answer->spots));
        self->m_parts.contentProvider->loadPictures(
            std::move(paths), [self, spots, validity, completion = std::move(completion)](
                                  NQ3ContentProvider::Pictures pictures) mutable {
                // Spots past the end of pictures keep no image, and activate skips any spot
                // without one.
                for (std::size_t index = 0; index < spots->size() && index < pictures.size();
                     ++index) {
                    (*spots)[index].image = std::move(pictures[index]);
                }
                // Only a successful answer with its pictures replaces the spots and validity.
                self->m_spots = std::move(*spots);
                self->m_validity = validity;
                if (self->m_parts.statsReporter) {
                    // Sends reports queued so far, now with the install id set.
                    self->m_parts.statsReporter->flush();
                }
                self->finish(kStatusSuccess, completion);
            });
    });
}

// The status is set before the completion runs, so the completion sees it. exchange clears the
// function before calling it, so it runs at most once.
void NQ3Session::finish(int status, std::function<void()>& completion) {
    m_status = status;
    if (completion) {
        std::exchange(completion, nullptr)();
    }
}

// Returns the first spot in answer order that matches the kind, matches the name when one is given
// (nullptr matches any), and has a picture. The image is copied into the content.
std::shared_ptr<NQ3ShowActivity> NQ3Session::activate(NQ3Spot::Kind kind, const std::string* name) {
    for (const auto& spot : m_spots) {
        if (spot.kind != kind || (name && spot.name != *name) || !spot.image) {
            continue;
        }
        NQ3ShowContent content;
        content.spotName = spot.name;
        content.image = *spot.image;
        content.link = spot.link;
        content.isImageLandscape = spot.isImageLandscape;
        content.hideCloseButton = spot.hideCloseButton;
        content.displayWidth = spot.displayWidth;
        content.displayHeight = spot.displayHeight;
        return std::make_shared<NQ3ShowActivity>(std::move(content), m_parts.statsReporter,
                                                 m_parts.queue);
    }
    return nullptr;
}

std::shared_ptr<NQ3ShowActivity> NQ3Session::activateAdsSpotWithName(const std::string& name) {
    return activate(NQ3Spot::Kind::Ads, &name);
}

std::shared_ptr<NQ3ShowActivity> NQ3Session::activateCustomSpotWithName(const std::string& name) {
    return activate(NQ3Spot::Kind::Custom, &name);
}

std::shared_ptr<NQ3ShowActivity> NQ3Session::activateAutoSpot() {
    return activate(NQ3Spot::Kind::Auto, nullptr);
}

// The first ads spot with that name decides. A spot without ecpm and a missing spot both give
// nullopt.
std::optional<double> NQ3Session::probableECPMForAdsSpotNamed(const std::string& name) const {
    for (const auto& spot : m_spots) {
        if (spot.kind == NQ3Spot::Kind::Ads && spot.name == name) {
            return spot.probableECPM;
        }
    }
    return std::nullopt;
}

// Sums width x height x 4 over distinct pixel buffers. Example: two spots sharing a 200 x 100
// picture, plus one 50 x 50 picture, give 80000 + 10000 = 90000.
std::uint64_t NQ3Session::decodedPictureBytes() const {
    std::vector<const gfx::Image*> counted;
    std::uint64_t bytes = 0;
    for (const auto& spot : m_spots) {
        if (!spot.image || std::any_of(counted.begin(), counted.end(), [&spot](const auto* image) {
                return image->sharesPixelsWith(*spot.image);
            })) {
            continue;
        }
        counted.push_back(&*spot.image);
        bytes += static_cast<std::uint64_t>(spot.image->pixelWidth()) *
                 static_cast<std::uint64_t>(spot.image->pixelHeight()) * 4;
    }
    return bytes;
}
