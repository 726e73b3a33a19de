/*
 * Builds the web intent link from the sheet's text and URL and opens it through the application.
 * createTwitterController always yields a new, empty sheet because availability is always true.
 */
#include "promotion/wall/KGTwitterAssistant.h"

#include "platform/kit/Application.h"
#include "promotion/wall/KGContentReadAgent.h"

std::string KGTweetSheet::intentURL() const {
    std::string url(kIntentURL);
    char separator = '?';
    // Empty values are skipped, and the first value present takes "?" while later ones take "&". A
    // sheet with neither gives the bare intent URL.
    for (const auto& [key, value] : {std::pair{"text", &m_text}, std::pair{"url", &m_url}}) {
        if (!value->empty()) {
            url += separator;
            url += key;
            url += '=';
            url += kgUTF8EscapeEncodedString(*value);
            separator = '&';
        }
    }
    return url;
}

bool KGTweetSheet::present() const {
    return kit::Application::shared().openExternalURL(intentURL());
}

bool KGTwitterAssistant::isTwitterControllerAvailable() {
    return true;
}

std::optional<KGTweetSheet> KGTwitterAssistant::createTwitterController() {
    if (!isTwitterControllerAvailable()) {
        return std::nullopt;
    }
    return KGTweetSheet{};
}
