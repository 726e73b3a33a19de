#pragma once

// The tweet sheet of the banner wall's help page. The desktop has no system compose sheet: the
// sheet is the service's web intent page, opened in the browser through the application's URL
// road (kit::Application::openExternalURL) with the text and the link as its query. The
// application's icon the phone's sheet attaches cannot travel in a web link and is left out.
// Main thread.

#include <optional>
#include <string>
#include <string_view>

class KGTweetSheet {
public:
    static constexpr std::string_view kIntentURL = "https://twitter.com/intent/tweet";

    void setInitialText(std::string text) { m_text = std::move(text); }
    void addURL(std::string url) { m_url = std::move(url); }
    const std::string& initialText() const { return m_text; }
    const std::string& url() const { return m_url; }

    /// The intent page with "text" and "url" (when set), each percent-encoded.
    std::string intentURL() const;
    /// Opens the intent page through the URL road; false when the road refused it.
    bool present() const;

private:
    std::string m_text;
    std::string m_url;
};

class KGTwitterAssistant {
public:
    /// Whether a sheet can be shown: the application hands web links to the desktop.
    static bool isTwitterControllerAvailable();
    /// A new sheet, or nothing when none can be shown.
    static std::optional<KGTweetSheet> createTwitterController();
};
