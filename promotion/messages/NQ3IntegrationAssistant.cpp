/*
 * Recognises the reset link, with any scheme, host "nq3g" and last path component "reset", and
 * sets the client's reset flag for it. The file also schedules a one-time check, at the end of
 * launch, that the main bundle declares a URL scheme starting with "nq". When that check fails it
 * throws kMissingSchemeText from inside the observer.
 */
#include "promotion/messages/NQ3IntegrationAssistant.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/InfoValues.h"
#include "platform/base/NotificationCenter.h"
#include "promotion/messages/NQ3Notecast.h"

#include <stdexcept>

namespace {

// ASCII-only lowercasing, independent of locale, for comparing the host.
std::string lowerNQ3Text(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

bool NQ3IntegrationAssistant::handleURL(const std::string& url) {
    // The link is tested before the shared client instance is reached, so other URLs never touch
    // it.
    return isResetURL(url) && handleURL(url, NQ3Notecast::instance());
}

bool NQ3IntegrationAssistant::handleURL(const std::string& url, NQ3Notecast& client) {
    if (!isResetURL(url)) {
        return false;
    }
    client.setResetFlag();
    return true;
}

bool NQ3IntegrationAssistant::isResetURL(const std::string& url) {
    // <scheme>://<host>/<path>; any scheme (the client's own is "nq...").
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        return false;
    }
    const std::string rest = url.substr(schemeEnd + 3);
    const auto pathStart = rest.find('/');
    const std::string host = lowerNQ3Text(rest.substr(0, pathStart));
    std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto lastSlash = path.rfind('/');
    const std::string last = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
    return host == "nq3g" && last == "reset";
}

void NQ3IntegrationAssistant::setResetFlag() {
    NQ3Notecast::instance().setResetFlag();
}

void NQ3IntegrationAssistant::scheduleURLSchemeCheck() {
    static base::OnceFlag once;
    base::callOnce(once, [] {
        // The token is static so the capture-less observer can reach it and remove itself at the
        // first notification, which makes the check run once.
        static base::NotificationCenter::ObserverToken token = 0;
        token = base::NotificationCenter::defaultCenter().addObserver(
            base::kApplicationDidFinishLaunchingNotification, nullptr,
            [](const base::Notification&) {
                base::NotificationCenter::defaultCenter().removeObserver(token);
                token = 0;
                if (!checkURLScheme()) {
                    // The notification centre logs what escapes an observer, once.
                    throw std::logic_error(kMissingSchemeText);
                }
            });
    });
}

bool NQ3IntegrationAssistant::checkURLScheme() {
    return checkURLScheme(base::Bundle::main().info());
}

bool NQ3IntegrationAssistant::checkURLScheme(const base::InfoValues& info) {
    for (const auto& type : info.urlTypes()) {
        for (const auto& scheme : type.schemes) {
            // rfind from position 0 is a prefix test and is case-sensitive: "NQapp" does not
            // count.
            if (scheme.rfind("nq", 0) == 0) {
                return true;
            }
        }
    }
    return false;
}
