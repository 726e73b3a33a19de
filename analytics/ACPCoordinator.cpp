/*
 * Rewrites and fires the attribution tracker request carried inside cross-promotion store links
 * and sends a click event, while the store link itself goes on untouched. setupWithSettingsURL
 * wraps the application's URL-opening operation so that links passing canHandleURL go through
 * handleAdjustURL. handleAdjustURL decodes the datatag, builds the outgoing campaign, rewrites the
 * tracker URL with updateAdjustURL and starts a GET chain that follows checked redirects. Shared
 * state: the recognised campaign (guarded by m_campaignMutex and persisted in the service
 * defaults), the extra parameters loaded by startSession, and the process-wide SettingsLoad with
 * its own mutex.
 */
#include "analytics/ACPCoordinator.h"

#include "analytics/ALAffiliateLink.h"
#include "analytics/ServiceDefaults.h"
#include "analytics/VXRReplaceMethodImplementationWithBlock.h"
#include "platform/base/ApplicationEvents.h"
#include "platform/base/Base64.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"

#include <cctype>

namespace {

constexpr const char* kCrossPromoLog = "cross-promotion";

// Guards gCrossPromoLoad, which setSettingsLoad can replace while startSession is copying it.
std::mutex gCrossPromoLoadMutex;
ACPCoordinator::SettingsLoad gCrossPromoLoad;

/// Percent-encodes all but letters, digits, "-", "_", "~", "." and (for names) "[" and "]".
std::string crossPromoEncoded(const std::string& text, bool keepBrackets) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        // The loop reads bytes as unsigned char, which is the range std::isalnum accepts without
        // undefined behaviour.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '~' || c == '.' ||
            (keepBrackets && (c == '[' || c == ']'))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Each byte that is not kept becomes %XY from its high and low nibbles: a space (0x20)
            // gives %20 and '&' (0x26) gives %26. Bytes of multi-byte UTF-8 characters are encoded
            // one at a time.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

/// The query pairs of one parameter (the name empty at the top level): an object's members in
/// the order of their names, as "name[key]" below the top level; each element of an array as
/// "name[]"; null as the name alone, without a value; anything else as one pair.
void crossPromoPairs(const std::string& name, const nlohmann::json& value,
                     std::vector<ACPQueryStringPair>& out) {
    // nlohmann::json objects keep their keys sorted, so items() yields members in name order,
    // which gives the sorted query.
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // Example: {"a": {"b": [1, null]}} gives the pairs ("a[b][]", "1") and ("a[b][]", no
            // value).
            crossPromoPairs(name.empty() ? key : name + "[" + key + "]", member, out);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            crossPromoPairs(name + "[]", element, out);
        }
    } else if (value.is_null()) {
        out.emplace_back(name, std::nullopt);
    } else if (value.is_string()) {
        out.emplace_back(name, value.get<std::string>());
    } else {
        // Numbers and booleans go through dump(), so true becomes "true" and 2.5 becomes "2.5".
        out.emplace_back(name, value.dump());
    }
}

/// Whether the pattern ^www^w+^^^ (w a word character: a letter, a digit or "_") starts at
/// `at`; the end of the match if so. Read by hand: std::regex recursed once per character and a
/// long campaign overflowed the stack.
std::optional<std::size_t> crossPromoCodeAt(const std::string& text, std::size_t at) {
    const auto word = [&text](std::size_t index) {
        // Returning false past the end means the lookahead never indexes outside the string.
        if (index >= text.size()) {
            return false;
        }
        const auto c = static_cast<unsigned char>(text[index]);
        return std::isalnum(c) != 0 || c == '_';
    };
    // The at + 5 test ensures that positions at through at + 4 exist before they are read. For
    // "^ab1^x^^^" at 0: a caret, three word characters and a caret pass; x extends end to 6, and
    // "^^^" at 6 gives 9.
    if (at + 5 > text.size() || text[at] != '^' || !word(at + 1) || !word(at + 2) ||
        !word(at + 3) || text[at + 4] != '^') {
        return std::nullopt;
    }
    std::size_t end = at + 5;
    while (word(end)) {
        ++end;
    }
    // At least one word character must follow the second caret. Because end never passes size(),
    // compare only shortens near the end, so a short tail fails instead of throwing.
    if (end == at + 5 || text.compare(end, 3, "^^^") != 0) {
        return std::nullopt;
    }
    return end + 3;
}

} // namespace

// --- ACPQueryStringPair and ACPHelper ------------------------------------------------------------

std::string ACPQueryStringPair::URLEncodedStringValue() const {
    // Without a value only the encoded name is written, with no "=", which is how a JSON null
    // appears in the query.
    if (!m_value) {
        return crossPromoEncoded(m_field, true);
    }
    return crossPromoEncoded(m_field, true) + "=" + crossPromoEncoded(*m_value, false);
}

std::optional<std::map<std::string, std::string>>
ACPHelper::parametersFromURL(const std::string& url) {
    return al_queryParameters(url);
}

bool ACPHelper::isValidItunesURL(const std::string& url) {
    return ALAffiliateLink::isValidAppLink(url);
}

std::optional<std::string> ACPHelper::dataFromBase64DecodedString(const std::string& text) {
    const auto bytes = base::base64Decode(text, base::Base64Decoding::Strict);
    if (!bytes) {
        return std::nullopt;
    }
    // The decoded bytes go into a std::string as they are, so the JSON parser sees exactly what
    // was encoded.
    return std::string(bytes->begin(), bytes->end());
}

std::string ACPHelper::queryStringFromParameters(const nlohmann::json& parameters) {
    std::vector<ACPQueryStringPair> pairs;
    crossPromoPairs({}, parameters, pairs);
    std::string query;
    for (const auto& pair : pairs) {
        // Example: {"campaign": "a b", "x": null} gives "campaign=a%20b&x".
        query += (query.empty() ? "" : "&") + pair.URLEncodedStringValue();
    }
    return query;
}

// --- ACPCoordinator
// -------------------------------------------------------------------------------

std::shared_ptr<ACPCoordinator> ACPCoordinator::sharedInstance() {
    static const auto instance = [] {
        // new is used because the constructor is private and std::make_shared cannot reach it. The
        // observer captures only a weak pointer, and each return to the foreground reloads the
        // settings through startSession.
        auto created = std::shared_ptr<ACPCoordinator>(new ACPCoordinator());
        std::weak_ptr<ACPCoordinator> weak = created;
        created->m_foregroundToken = base::NotificationCenter::defaultCenter().addObserver(
            base::kApplicationWillEnterForegroundNotification, nullptr,
            [weak](const base::Notification&) {
                if (const auto self = weak.lock()) {
                    self->startSession();
                }
            });
        return created;
    }();
    return instance;
}

ACPCoordinator::ACPCoordinator() {
    // The campaign saved by an earlier launch is available before any attribution callback
    // arrives.
    restoreAdjustCampaign();
}

ACPCoordinator::~ACPCoordinator() {
    base::NotificationCenter::defaultCenter().removeObserver(m_foregroundToken);
}

void ACPCoordinator::setupWithSettingsURL(const std::string& url) {
    // UIApplication(AdjustCrossPromo) vxr_injectAdjustCrossPromo.
    static std::once_flag hook;
    // call_once wraps the operation a single time however often setup runs. previous is a
    // function-local static, so the capture-free lambda can still call the implementation it
    // replaced.
    std::call_once(hook, [] {
        kit::Application::declareHookableOperations();
        static std::function<kit::Application::OpenURLImplementation> previous;
        previous = VXRReplaceMethodImplementationWithBlock<kit::Application::OpenURLImplementation>(
            kit::Application::kHookClassName, kit::Application::kOpenURLOperation,
            [](kit::Application& application, const std::string& link) {
                // Empty links, and links canHandleURL rejects, reach the previous implementation
                // unchanged. Handled links get handleAdjustURL's return value, which is the same
                // link, after its side effects.
                if (link.empty()) {
                    return previous(application, link);
                }
                const auto coordinator = sharedInstance();
                if (coordinator->canHandleURL(link)) {
                    return previous(application, coordinator->handleAdjustURL(link));
                }
                return previous(application, link);
            });
    });
    // The URL is stored first because startSession returns at once while m_settingsURL is empty.
    m_settingsURL = url;
    startSession();
}

void ACPCoordinator::setTrackerHosts(std::set<std::string> hosts) {
    m_trackerHosts = std::move(hosts);
}

void ACPCoordinator::setSettingsLoad(SettingsLoad load) {
    const std::lock_guard lock(gCrossPromoLoadMutex);
    gCrossPromoLoad = std::move(load);
}

void ACPCoordinator::startSession() {
    if (m_settingsURL.empty()) {
        return;
    }
    SettingsLoad load;
    {
        const std::lock_guard lock(gCrossPromoLoadMutex);
        // The loader is copied under the lock and called outside it. A loader that finishes
        // synchronously or calls setSettingsLoad therefore cannot deadlock on the non-recursive
        // mutex.
        load = gCrossPromoLoad;
    }
    if (!load) {
        return;
    }
    std::weak_ptr<ACPCoordinator> weakSelf = weak_from_this();
    // done may run after the coordinator is gone; the weak pointer turns it into a no-op then. A
    // failed or non-object document leaves m_additionalParameters unchanged.
    load(m_settingsURL, [weakSelf](std::optional<nlohmann::json> document) {
        const auto self = weakSelf.lock();
        if (!self || !document || !document->is_object()) {
            return;
        }
        const auto found = document->find("additional_request_parameters");
        if (found == document->end() || !found->is_object()) {
            base::Log::info(kCrossPromoLog, "the settings name no extra parameters; kept them");
            return;
        }
        // Kept as the file has them: arrays and nulls too ("name[]" pairs, a name alone).
        self->m_additionalParameters = *found;
    });
}

void ACPCoordinator::log(const std::string& message) const {
    // Gates only the verbose messages; warnings elsewhere reach base::Log regardless.
    if (m_verbose) {
        base::Log::info(kCrossPromoLog, "[AdjustCrossPromo] " + message);
    }
}

bool ACPCoordinator::canHandleURL(const std::string& url) const {
    // Both checks run even when the first fails, so each missing condition is logged. Only a store
    // link that has a datatag query parameter is handled.
    const bool store = ACPHelper::isValidItunesURL(url);
    if (!store) {
        log("could not handle non itunes URL: " + net::Url::redacted(url));
    }
    const auto query = ACPHelper::parametersFromURL(url);
    const bool tagged = query && query->count("datatag") > 0;
    if (!tagged) {
        log("doesn't have 'datatag' parameter for URL: " + net::Url::redacted(url));
    }
    return store && tagged;
}

std::string ACPCoordinator::handleAdjustURL(const std::string& url) {
    log("incoming URL: " + url);
    const auto query = ACPHelper::parametersFromURL(url);
    // With no query no find is done. The test below checks !query first, so the
    // default-constructed iterator is never compared with end().
    const auto container =
        query ? query->find("datatag") : std::map<std::string, std::string>::const_iterator();
    if (!query || container == query->end()) {
        return url;
    }
    const auto decoded = ACPHelper::dataFromBase64DecodedString(container->second);
    if (!decoded) {
        base::Log::warning(kCrossPromoLog,
                           "a cross-promotion link's data is not Base64; nothing requested");
        log("exception: not Base64");
        return url;
    }
    // The decoded payload is parsed with kMaxTrackerBodyBytes as its limit, the same figure that
    // caps a tracker body.
    auto info = base::Json::parse(*decoded, kMaxTrackerBodyBytes);
    if (!info || !info->is_object()) {
        base::Log::warning(kCrossPromoLog,
                           "a cross-promotion link's data is not a JSON object; nothing requested");
        log("exception: not a JSON object");
        return url;
    }
    const auto trackerMember = info->find("adjust_url");
    if (trackerMember == info->end() || !trackerMember->is_string()) {
        base::Log::warning(kCrossPromoLog,
                           "a cross-promotion link has no tracker URL; nothing requested");
        log("exception: no adjust_url");
        return url;
    }
    const auto trackerURL = trackerMember->get<std::string>();
    log("detected adjust URL: " + trackerURL);
    const auto trackerQuery = ACPHelper::parametersFromURL(trackerURL);
    // A tracker URL without a campaign parameter contributes "unknown" as the incoming campaign.
    std::string urlCampaign = "unknown";
    if (trackerQuery) {
        if (const auto campaign = trackerQuery->find("campaign"); campaign != trackerQuery->end()) {
            urlCampaign = campaign->second;
        }
    }
    log("incoming campaign: " + urlCampaign);
    const auto outgoing =
        campaignWithURLCampaign(urlCampaign, cleanCampaignFromInputCampaign(recognizedCampaign()));
    log("outgoing campaign: " + outgoing);
    const auto outgoingURL = updateAdjustURL(trackerURL, outgoing);
    if (outgoingURL) {
        log("outgoing URL: " + *outgoingURL);
        // The chain starts at redirect count 0 and runs asynchronously, so this method returns the
        // link before any response arrives.
        performBackgroundRequestWithURL(*outgoingURL, 0);
    } else {
        base::Log::warning(kCrossPromoLog,
                           "a cross-promotion tracker URL is not valid; nothing requested");
    }
    // The click event is sent whether or not a tracker request could be built or was allowed.
    const auto token = info->find("adjust_click_event_token");
    if (token != info->end() && token->is_string() &&
        !token->get_ref<const std::string&>().empty()) {
        trackClickWithEventToken(token->get<std::string>(), outgoing);
    } else {
        log("could not find 'adjust_click_event_token param' in 'datatag' body");
    }
    // Every path returns the incoming link unchanged; only the side effects differ.
    return url;
}

bool ACPCoordinator::isAllowedTrackerURL(const std::string& url) const {
    const auto parts = net::Url::parse(url);
    if (!parts) {
        return false;
    }
    // Plain http passes only when tests enabled loopback and the host is a loopback host; the host
    // must still be on the list.
    const bool loopback =
        m_allowsLoopback && parts->scheme == "http" && net::Url::isLoopbackHost(parts->host);
    if (parts->scheme != "https" && !loopback) {
        return false;
    }
    // The host match is an exact set lookup. A store link is refused here and is treated as the
    // chain's normal end in performBackgroundRequestWithURL.
    return m_trackerHosts.count(parts->host) > 0 && !ACPHelper::isValidItunesURL(url);
}

void ACPCoordinator::performBackgroundRequestWithURL(const std::string& url, int redirects) {
    if (ACPHelper::isValidItunesURL(url)) {
        return; // the chain reached the store: done, as the hidden page would stop there
    }
    if (!isAllowedTrackerURL(url)) {
        base::Log::warning(kCrossPromoLog, "a tracker request to " + net::Url::redacted(url) +
                                               " is not allowed (https and a listed host only)");
        return;
    }
    net::HttpRequest request;
    request.url = url;
    request.maxRedirects = 0; // each redirect is checked here
    request.maxBodyBytes = kMaxTrackerBodyBytes;
    request.totalTimeout = 30;
    // Counted before the request is sent and decremented in the callback.
    ++m_requestsInFlight;
    std::weak_ptr<ACPCoordinator> weakSelf = weak_from_this();
    net::HttpClient::shared()->get(std::move(request), [weakSelf, url,
                                                        redirects](net::HttpResult result) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        --self->m_requestsInFlight;
        // A failure ends the chain. Only a 3xx response with a Location header continues it; any
        // other status ends it quietly.
        if (!result) {
            base::Log::info(kCrossPromoLog, "tracker request failed: " + result.error().describe());
            return;
        }
        if (result->status < 300 || result->status >= 400) {
            return;
        }
        auto location = result->header("location");
        if (!location) {
            return;
        }
        // With kMaxTrackerRedirects at 3, the first request (count 0) can lead to requests counted
        // 1, 2 and 3; a redirect from the one counted 3 is refused.
        if (redirects + 1 > kMaxTrackerRedirects) {
            base::Log::warning(kCrossPromoLog, "a tracker redirected too often; stopped");
            return;
        }
        // A Location that starts with "/" is made absolute from the current request's scheme, host
        // and port, so "/next" after a request on port 8443 keeps ":8443".
        if (!location->empty() && location->front() == '/') {
            const auto parts = net::Url::parse(url);
            if (parts) {
                *location = parts->scheme + "://" + parts->host +
                            (parts->port ? ":" + std::to_string(parts->port) : "") + *location;
            }
        }
        // The next step repeats every check, so a redirect to an unlisted host or to plain http
        // stops with a warning, and a store link ends the chain silently.
        self->performBackgroundRequestWithURL(*location, redirects + 1);
    });
}

void ACPCoordinator::trackClickWithEventToken(const std::string& token,
                                              const std::string& outgoingCampaign) {
    ADJEvent event(token);
    // The outgoing campaign is attached as "campaign_name", so the click event and the tracker
    // request carry the same campaign.
    event.addCallbackParameter("campaign_name", outgoingCampaign);
    Adjust::shared().trackEvent(event);
}

void ACPCoordinator::adjustAttributionChanged(const ADJAttribution& attribution) {
    // An attribution whose tracker name is "Organic" is recorded as "organic" whatever its
    // campaign; otherwise its campaign is taken, possibly nothing.
    const std::optional<std::string> campaign = attribution.trackerName == "Organic"
                                                    ? std::optional<std::string>("organic")
                                                    : attribution.campaign;
    {
        // Locked because this delegate call may come from any thread while recognizedCampaign
        // reads on the main thread.
        const std::lock_guard lock(m_campaignMutex);
        m_recognizedCampaign = campaign;
    }
    auto& defaults = analytics::serviceDefaults();
    // A missing campaign removes the stored key, so a later launch does not restore a campaign no
    // longer reported. The notification is posted only when there is a campaign.
    if (campaign) {
        defaults.setString(*campaign, kCampaignStoreKey);
    } else {
        defaults.removeObject(kCampaignStoreKey);
    }
    defaults.synchronize();
    if (campaign) {
        base::NotificationCenter::defaultCenter().post(kDidReceiveCampaignNotification, this,
                                                       {{kCampaignKey, *campaign}});
    }
}

std::optional<std::string> ACPCoordinator::recognizedCampaign() const {
    const std::lock_guard lock(m_campaignMutex);
    return m_recognizedCampaign;
}

void ACPCoordinator::restoreAdjustCampaign() {
    const std::lock_guard lock(m_campaignMutex);
    // A missing key gives nothing, which recognizedCampaign then returns as is.
    m_recognizedCampaign = analytics::serviceDefaults().stringForKey(kCampaignStoreKey);
}

std::optional<std::string>
ACPCoordinator::cleanCampaignFromInputCampaign(const std::optional<std::string>& campaign) {
    // Nothing comes back as nothing. A campaign that already has "Crosspromo__" directly followed
    // by a code is returned unchanged.
    if (!campaign) {
        return campaign;
    }
    const std::string& text = *campaign;
    constexpr std::string_view kCrossPromo = "Crosspromo__";
    for (auto at = text.find(kCrossPromo); at != std::string::npos;
         at = text.find(kCrossPromo, at + 1)) {
        if (crossPromoCodeAt(text, at + kCrossPromo.size())) {
            return campaign;
        }
    }
    // The first code right after any "__" is cut out: "spring__^ab1^xyz^^^tail" gives
    // "^ab1^xyz^^^". With "a___^ab1^x^^^", the hit at 1 fails and the overlapping hit at 2
    // succeeds.
    for (auto at = text.find("__"); at != std::string::npos; at = text.find("__", at + 1)) {
        if (const auto end = crossPromoCodeAt(text, at + 2)) {
            return text.substr(at + 2, *end - (at + 2));
        }
    }
    return campaign;
}

std::string ACPCoordinator::campaignWithURLCampaign(const std::string& urlCampaign,
                                                    const std::optional<std::string>& recognized) {
    // Example: recognised "Crosspromo__src_med_x" with URL campaign "summer" gives first "src",
    // second "med", result "Crosspromo__summer_med_src". With no recognised campaign the result is
    // "Crosspromo__summer_unknown".
    const std::string known = recognized.value_or("unknown");
    constexpr std::string_view kPrefix = "Crosspromo__";
    std::string first;
    std::string second = known;
    if (const auto at = known.find(kPrefix); at != std::string::npos) {
        const auto rest = known.substr(at + kPrefix.size());
        const auto split = rest.find('_');
        if (split != std::string::npos) {
            first = rest.substr(0, split);
            const auto end = rest.find('_', split + 1);
            second = rest.substr(split + 1,
                                 end == std::string::npos ? std::string::npos : end - split - 1);
        } else {
            // Fewer than two parts: the whole rest stands as the second part.
            second = rest.empty() ? "unknown" : rest;
        }
    }
    return std::string(kPrefix) + urlCampaign + "_" + second + (first.empty() ? "" : "_" + first);
}

std::optional<std::string>
ACPCoordinator::updateAdjustURL(const std::string& trackerURL,
                                const std::string& outgoingCampaign) const {
    const auto parts = net::Url::parse(trackerURL);
    if (!parts) {
        return std::nullopt;
    }
    // Merge order: the tracker's own query, then campaign, then the settings' parameters. A
    // settings key named campaign would therefore override the outgoing campaign.
    nlohmann::json parameters = nlohmann::json::object();
    for (const auto& [key, value] :
         ACPHelper::parametersFromURL(trackerURL).value_or(std::map<std::string, std::string>{})) {
        parameters[key] = value;
    }
    parameters["campaign"] = outgoingCampaign;
    for (const auto& [key, value] : m_additionalParameters.items()) {
        parameters[key] = value;
    }
    // The port is kept: dropping it would send the click to another service on the same host.
    auto text = parts->scheme + "://" + parts->host +
                (parts->port ? ":" + std::to_string(parts->port) : "") + parts->path + "?" +
                ACPHelper::queryStringFromParameters(parameters);
    // The assembled text is parsed again; if it does not form a URL, nothing is returned and the
    // caller requests nothing.
    if (!net::Url::parse(text)) {
        return std::nullopt;
    }
    return text;
}

void ACPCoordinator::resetForTesting() {
    // Puts settings, hosts, flags and the counter back to their initial values and rereads the
    // stored campaign. The process-wide loader and the installed URL wrapper stay as they are.
    m_verbose = true;
    m_settingsURL.clear();
    m_additionalParameters = defaultAdditionalParameters();
    m_trackerHosts.clear();
    m_allowsLoopback = false;
    m_requestsInFlight = 0;
    restoreAdjustCampaign();
}
