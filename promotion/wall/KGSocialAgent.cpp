/*
 * Carries out the help page's social and mail links. handleSocialURL rewrites a mailto link into a
 * "cu" command, splits the host and the percent-decoded query, and dispatches to one handler per
 * host. Mail handlers make the subject a single line, then either pass an xdg-email argument
 * vector to the environment's runMailProgram or answer a mailto link when no composer exists.
 * Every handler reads one process-wide Environment that setEnvironment replaces. While the
 * composer starts, the agent holds a shared_ptr to itself, released by
 * mailComposeControllerDidFinish, so it must be owned by a shared_ptr.
 */
#include "promotion/wall/KGSocialAgent.h"

#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Locale.h"
#include "platform/base/Log.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/sys/ChildProcess.h"
#include "platform/sys/DesktopServices.h"
#include "platform/sys/OperatingSystem.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGTwitterAssistant.h"

#include <cctype>

namespace {

// Tag for this file's log warnings.
constexpr std::string_view kSocialAgentLog = "KGSocialAgent";

// A function-local static built from the defaults on first use; setEnvironment overwrites its
// members in place, and every handler reads it.
KGSocialAgent::Environment& socialAgentEnvironment() {
    static KGSocialAgent::Environment environment = KGSocialAgent::defaultEnvironment();
    return environment;
}

// An empty value counts as absent, so "link=" answers nothing. The std::less<> comparator of
// Parameters lets the map be searched with a string_view.
KGSocialAgent::Answer socialAgentValue(const KGSocialAgent::Parameters& parameters,
                                       std::string_view key) {
    const auto found = parameters.find(key);
    if (found == parameters.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace

KGSocialAgent::Environment KGSocialAgent::defaultEnvironment() {
    Environment environment;
    environment.canOpenURL = [](const std::string& url) {
        return sys::DesktopServices::isAllowedURL(url);
    };
    environment.canSendMail = [] {
        return sys::ChildProcess::findExecutable("xdg-email").has_value();
    };
    // Returns at once; the caller learns the outcome only through `finished`.
    environment.runMailProgram = [](std::vector<std::string> argv,
                                    std::function<void(bool ok)> finished) {
        // The hand-off runs on the global queue so the main thread never waits on the mail
        // program; argv and finished are moved into the task.
        base::DispatchQueue::global().async([argv = std::move(argv),
                                             finished = std::move(finished)] {
            // The desktop's mail program may run in the foreground of xdg-email with the
            // person's unsent mail in it: a hand-off, never killed.
            const auto outcome = sys::ChildProcess::handOff(argv);
            if (!outcome.handedOff()) {
                // Exit status 3 gets its own message, and any other failure gets the generic one.
                base::Log::warning(kSocialAgentLog, outcome.exitStatus == 3
                                                        ? std::string("no mail program is set up")
                                                        : "the mail program could not be opened");
            }
            // `finished` is posted back to the main queue, where the agent is released.
            base::DispatchQueue::main().async(
                [finished, ok = outcome.handedOff()] { finished(ok); });
        });
    };
    return environment;
}

// Each member that is empty falls back to the default rather than to the previous value. Passing
// only canSendMail also resets an earlier canOpenURL. The returned copy lets a test restore what
// it replaced.
KGSocialAgent::Environment KGSocialAgent::setEnvironment(Environment environment) {
    auto& current = socialAgentEnvironment();
    Environment previous = current;
    const Environment defaults = defaultEnvironment();
    current.canOpenURL = environment.canOpenURL ? environment.canOpenURL : defaults.canOpenURL;
    current.canSendMail = environment.canSendMail ? environment.canSendMail : defaults.canSendMail;
    current.runMailProgram =
        environment.runMailProgram ? environment.runMailProgram : defaults.runMailProgram;
    return previous;
}

KGSocialAgent::KGSocialAgent(std::weak_ptr<kit::ViewController> maintainedController)
    : m_maintainedController(std::move(maintainedController)) {}

bool KGSocialAgent::isSocialURL(std::string_view url) {
    const auto scheme = kgURLScheme(url);
    return scheme == "social" || scheme == "mailto";
}

// Keys are taken as written and only values are decoded. Example: "a=1&b=x=y&a=2" gives {a: "2"},
// because b has two "=" and the later a replaces the earlier one.
KGSocialAgent::Parameters KGSocialAgent::parametersOfQuery(std::string_view query) {
    Parameters parameters;
    std::size_t start = 0;
    // "<=" also visits the empty part after a trailing "&", and an empty query yields one empty
    // part; neither has an "=", so both add nothing.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view part = query.substr(start, end - start);
        const auto equals = part.find('=');
        if (equals != std::string_view::npos &&
            part.find('=', equals + 1) == std::string_view::npos) {
            parameters[std::string(part.substr(0, equals))] =
                kgUTF8EscapeDecodedString(part.substr(equals + 1));
        }
        start = end + 1;
    }
    return parameters;
}

// A link of any other scheme goes back unchanged.
KGSocialAgent::Answer KGSocialAgent::handleSocialURL(std::string_view url) {
    if (!isSocialURL(url)) {
        return std::string(url);
    }
    std::string command(url);
    if (kgURLScheme(url) == "mailto") {
        // "mailto:a@b?subject=x" is read as "social://cu?to=a@b&subject=x".
        if (const auto question = command.find('?'); question != std::string::npos) {
            // Only the first "?" becomes "&", so the address and the first mail field end up as
            // siblings in the rewritten query.
            command[question] = '&';
        }
        command = "social://cu?to=" + command.substr(std::string_view("mailto:").size());
    }
    // social://<host>?<query>; the host ends at "/", "?" or "#".
    const std::string_view rest = std::string_view(command).substr(command.find(':') + 1);
    const std::string_view afterSlashes = rest.starts_with("//") ? rest.substr(2) : rest;
    const auto hostEnd = afterSlashes.find_first_of("/?#");
    std::string host(afterSlashes.substr(0, hostEnd));
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view query;
    // The query runs from the first "?" to the first "#" after it.
    if (const auto question = afterSlashes.find('?'); question != std::string_view::npos) {
        query = afterSlashes.substr(question + 1);
        query = query.substr(0, query.find('#'));
    }
    const Parameters parameters = parametersOfQuery(query);
    if (host == "fb") {
        return handleFacebookCommand(parameters);
    }
    if (host == "tw") {
        return handleTwitterCommand(parameters);
    }
    if (host == "ru") {
        return handleRateUsCommand(parameters);
    }
    if (host == "ga") {
        return handleGiftThisAppCommand(parameters);
    }
    if (host == "cu") {
        return handleContactUsCommand(parameters);
    }
    if (host == "sa") {
        return handleShareAppCommand(parameters);
    }
    if (host == "ef") {
        return handleEmailFrientsCommand(parameters);
    }
    // An unknown host answers the given link, not the rewritten mailto command.
    return std::string(url);
}

// Falls back to "link" when app_link is missing or empty, or when the environment will not open
// it; either may leave nothing.
KGSocialAgent::Answer KGSocialAgent::handleFacebookCommand(const Parameters& parameters) {
    if (const auto appLink = socialAgentValue(parameters, "app_link")) {
        // "HTTPS:" is https: the scheme is asked about in lower case.
        if (auto link = kgURLWithLowercaseScheme(*appLink);
            socialAgentEnvironment().canOpenURL(link)) {
            return link;
        }
    }
    return socialAgentValue(parameters, "link");
}

KGSocialAgent::Answer KGSocialAgent::handleTwitterCommand(const Parameters& parameters) {
    // Missing text or url become empty strings, which the sheet leaves out of its link. A sheet
    // that fails to present falls back to "link".
    if (auto sheet = KGTwitterAssistant::createTwitterController()) {
        sheet->setInitialText(socialAgentValue(parameters, "text").value_or(""));
        sheet->addURL(socialAgentValue(parameters, "url").value_or(""));
        if (sheet->present()) {
            return std::nullopt;
        }
    }
    return socialAgentValue(parameters, "link");
}

KGSocialAgent::Answer KGSocialAgent::handleRateUsCommand(const Parameters& parameters) {
    return socialAgentValue(parameters, "link");
}

KGSocialAgent::Answer KGSocialAgent::handleGiftThisAppCommand(const Parameters& parameters) {
    return socialAgentValue(parameters, "link");
}

std::string KGSocialAgent::deviceDetails() {
    return "\n\nApp version - " + base::Bundle::main().info().shortVersion() + "\nSystem - " +
           sys::OperatingSystem::nameAndVersion() + ", " + base::Locale::identifier() + ", " +
           kit::DeviceProfile::active().name;
}

// The body is always set, even without a given one, so the details always reach the mail as
// --body.
KGSocialAgent::Answer KGSocialAgent::handleContactUsCommand(const Parameters& parameters) {
    Parameters mail = parameters;
    // The desktop's own facts: a phone model and system here would only mislead the reader.
    mail["body"] = socialAgentValue(parameters, "body").value_or("") + deviceDetails();
    return handleEmailCommand(mail, false);
}

KGSocialAgent::Answer KGSocialAgent::handleShareAppCommand(const Parameters& parameters) {
    return handleEmailCommand(parameters, true);
}

KGSocialAgent::Answer KGSocialAgent::handleEmailFrientsCommand(const Parameters& parameters) {
    return handleEmailCommand(parameters, true);
}

KGSocialAgent::Answer KGSocialAgent::handleEmailCommand(const Parameters& given, bool isHTML) {
    // xdg-email has no HTML switch: an HTML body goes to the composer as its text.
    static_cast<void>(isHTML);
    Parameters parameters = given;
    // The subject is cleaned before either path, so the mailto link gets it too.
    if (const auto subject = parameters.find("subject"); subject != parameters.end()) {
        // A line break in the subject from the page would start a header of its own.
        subject->second = singleLineSubject(subject->second);
    }
    auto& environment = socialAgentEnvironment();
    // Without a composer the link is answered for the page to open.
    if (!environment.canSendMail()) {
        return mailtoURL(parameters);
    }
    // shared_from_this needs the agent to be owned by a shared_ptr. The callback holds only a weak
    // reference, so m_strongSelf alone keeps the agent alive until the hand-off reports back.
    m_strongSelf = shared_from_this();
    std::weak_ptr<KGSocialAgent> weakSelf = weak_from_this();
    environment.runMailProgram(mailProgramArguments(parameters), [weakSelf](bool ok) {
        if (const auto self = weakSelf.lock()) {
            self->mailComposeControllerDidFinish(ok);
        }
    });
    return std::nullopt;
}

void KGSocialAgent::mailComposeControllerDidFinish(bool ok) {
    static_cast<void>(ok);
    // The last reference may be this one: keep the agent until the call returns.
    const auto keep = std::move(m_strongSelf);
    m_strongSelf.reset();
}

// Example: "A\r\nB" gives "A B" because the LF finds a trailing space already there. Leading
// breaks are dropped, and a trailing break leaves one trailing space.
std::string KGSocialAgent::singleLineSubject(std::string_view subject) {
    std::string line;
    for (const char c : subject) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ') {
                line.push_back(' ');
            }
        } else {
            line.push_back(c);
        }
    }
    return line;
}

bool KGSocialAgent::isSafeMailAddress(std::string_view address) {
    if (address.empty() || address.size() > 320 || address.front() == '-' ||
        address.find('@') == std::string_view::npos) {
        return false;
    }
    for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == ',' || c == ';' || c == '?' || c == '&' || c == '<' ||
            c == '>' || c == '"' || c == '\'' || c == '\\' || c == '(' || c == ')') {
            return false;
        }
    }
    return true;
}

// Options come first and the "to" address is the single trailing positional argument. Subject and
// body are not checked because each is its own argv element after its flag. Each unsafe cc, bcc or
// to is dropped with one warning.
std::vector<std::string> KGSocialAgent::mailProgramArguments(const Parameters& parameters) {
    std::vector<std::string> argv{"xdg-email", "--utf8"};
    auto address = [&](std::string_view key) -> std::optional<std::string> {
        const auto value = socialAgentValue(parameters, key);
        if (value && !isSafeMailAddress(*value)) {
            base::Log::warning(kSocialAgentLog, "left out a \"" + std::string(key) +
                                                    "\" address that is not a plain address");
            return std::nullopt;
        }
        return value;
    };
    for (const std::string_view key : {"cc", "bcc"}) {
        if (const auto value = address(key)) {
            argv.insert(argv.end(), {"--" + std::string(key), *value});
        }
    }
    if (const auto subject = socialAgentValue(parameters, "subject")) {
        argv.insert(argv.end(), {"--subject", *subject});
    }
    if (const auto body = socialAgentValue(parameters, "body")) {
        argv.insert(argv.end(), {"--body", *body});
    }
    if (const auto to = address("to")) {
        argv.push_back(*to);
    }
    return argv;
}

// Every parameter follows in key order as key=value&, so the link always ends in "?" or "&".
std::string KGSocialAgent::mailtoURL(const Parameters& parameters) {
    // The address is encoded like every value: "a@b.c?bcc=x" stays one address.
    std::string url =
        "mailto:" + kgUTF8EscapeEncodedString(socialAgentValue(parameters, "to").value_or("")) +
        "?";
    for (const auto& [key, value] : parameters) {
        url += kgUTF8EscapeEncodedString(key) + "=" + kgUTF8EscapeEncodedString(value) + "&";
    }
    return url;
}
