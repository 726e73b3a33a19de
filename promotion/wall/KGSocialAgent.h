#pragma once

// Performs the help page's social links: "social://<command>?<key>=<value>&..." and "mailto:"
// links. A command opens the mail composer or the tweet sheet, or answers the link the page
// should go on with (nothing when nothing more is to be done).
//
// Commands (host → parameters → result):
// - "fb": "app_link", "link" → the app link when the application can open it, else "link";
// - "tw": "text", "url", "link" → the tweet sheet (KGTwitterAssistant), else "link";
// - "ru", "ga": "link" → "link";
// - "cu": "to", "subject", "cc", "bcc", "body" → a plain-text mail whose body ends with the
//   application's version and the system's details (the operating system's name and version,
//   the locale and the device profile's name); "sa", "ef" → the same parameters, an HTML mail.
// A line break in a mail's subject becomes a space.
// A "mailto:" link becomes "cu" with its address as "to". Values are percent-decoded as UTF-8;
// a query part without exactly one "=" is ignored; a later key replaces an earlier one. An
// unknown command answers the link unchanged; a command without its parameters answers nothing.
//
// Mail on the desktop: the mail program's composer through xdg-email, started by the platform's
// child process runner with an argument vector (no shell), on a worker, as a hand-off: once the
// mail program runs, the hand-off is done and nothing ever kills it. Addresses from the page
// that could be read as an option or hold anything but an address are left out. While the
// composer opens the agent keeps itself alive (the page makes one agent per link and keeps no
// reference). Without xdg-email the answer is a "mailto:" link in which the address and every
// value are percent-encoded, so that nothing in them can add or change a mail field.
//
// Main thread. Make agents with std::make_shared.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {
class ViewController;
}

class KGSocialAgent : public std::enable_shared_from_this<KGSocialAgent> {
public:
    using Parameters = std::map<std::string, std::string, std::less<>>;
    using Answer = std::optional<std::string>;

    /// How the agent reaches the desktop; tests install their own (setEnvironment).
    struct Environment {
        /// Whether the application can open `url` (the desktop's own rule by default).
        std::function<bool(const std::string& url)> canOpenURL;
        /// Whether the mail composer can be opened (xdg-email is installed by default).
        std::function<bool()> canSendMail;
        /// Starts the composer with `argv`; calls `finished` on the main queue once the hand-off
        /// is done (the program exited, or it runs on: it is never stopped).
        std::function<void(std::vector<std::string> argv, std::function<void(bool ok)> finished)>
            runMailProgram;
    };
    static Environment defaultEnvironment();
    /// Installs `environment` (an empty member keeps the default); returns the previous one.
    static Environment setEnvironment(Environment environment);

    explicit KGSocialAgent(std::weak_ptr<kit::ViewController> maintainedController);

    /// Whether the link's scheme is "social" or "mailto".
    static bool isSocialURL(std::string_view url);
    /// The parameters of a command link's query (see the header).
    static Parameters parametersOfQuery(std::string_view query);
    /// Performs a social link; answers the link to go on with, or nothing.
    Answer handleSocialURL(std::string_view url);

    Answer handleFacebookCommand(const Parameters& parameters);
    Answer handleTwitterCommand(const Parameters& parameters);
    Answer handleRateUsCommand(const Parameters& parameters);
    Answer handleGiftThisAppCommand(const Parameters& parameters);
    Answer handleContactUsCommand(const Parameters& parameters);
    Answer handleShareAppCommand(const Parameters& parameters);
    Answer handleEmailFrientsCommand(const Parameters& parameters);
    Answer handleEmailCommand(const Parameters& given, bool isHTML);
    /// The composer has returned (whatever the result): the agent lets itself go.
    void mailComposeControllerDidFinish(bool ok);

    std::weak_ptr<kit::ViewController> maintainedController() const {
        return m_maintainedController;
    }
    /// Whether the agent keeps itself alive for an open composer.
    bool isKeepingItselfAlive() const { return m_strongSelf != nullptr; }

    /// The xdg-email arguments of a mail; addresses that are not safe are left out (one log line).
    static std::vector<std::string> mailProgramArguments(const Parameters& parameters);
    /// The "mailto:" link of a mail when no composer can be opened.
    static std::string mailtoURL(const Parameters& parameters);
    /// The subject with each line break (CR, LF or both) turned into one space.
    static std::string singleLineSubject(std::string_view subject);
    /// "\n\nApp version - <version>\nSystem - <system name and version>, <locale>, <profile>".
    static std::string deviceDetails();
    /// Whether `address` may be handed to the mail program.
    static bool isSafeMailAddress(std::string_view address);

private:
    std::weak_ptr<kit::ViewController> m_maintainedController;
    std::shared_ptr<KGSocialAgent> m_strongSelf;
};
