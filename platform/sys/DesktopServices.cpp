/*
 * Implements the desktop services with GIO and outside programs, and keeps the process-wide state
 * behind the static calls: the implementation that shared() returns and the opener for the
 * settings page. One mutex guards both. system() builds a single SystemDesktopServices on first
 * use, and shared() falls back to it while nothing is installed. handOffURL checks the link with
 * canOpenURL on the calling thread, runs openURL on the global queue, and sends any failure
 * message to the main queue.
 */
#include "platform/sys/DesktopServices.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/sys/ChildProcess.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>

namespace sys {

namespace {

// Log category for every warning written here.
constexpr const char* kDesktopServicesLog = "sys.desktop";
// Longest link isAllowedURL accepts; the settings URL is checked before this limit.
constexpr std::size_t kMaxURLLength = 4096;

// These heap objects are never deleted, so they stay valid during program exit, even after other
// statics have been destroyed.
std::mutex& desktopServicesMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<DesktopServices>& installed() {
    static auto* services = new std::shared_ptr<DesktopServices>();
    return *services;
}

std::function<void()>& settingsOpener() {
    static auto* opener = new std::function<void()>();
    return *opener;
}

// An unset variable and an empty one both count as absent.
bool hasEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

/// One line for the log that says what failed, in our words: the program's own standard error
/// (often a line of some script's output) is kept out of the log.
std::string describe(const ProcessOutcome& outcome, const std::string& what) {
    // Not started: errorText holds why, for example that the program is missing.
    if (!outcome.started) {
        return what + ": " + outcome.errorText;
    }
    if (outcome.timedOut) {
        return what + ": the program did not answer in time";
    }
    if (outcome.inputUnread) {
        return what + ": the program did not take the picture";
    }
    // Any other failure is a nonzero exit or a kill by a signal, which shows as exit status -1.
    return what + " (exit status " + std::to_string(outcome.exitStatus) + ")";
}

/// GLib's own list of applications for a MIME type, released by the caller.
GList* applicationList(const std::string& mimeType) {
    // When GLib has no content type for the MIME type, the MIME string itself is used as the type.
    gchar* contentType = g_content_type_from_mime_type(mimeType.c_str());
    GList* list = g_app_info_get_all_for_type(contentType ? contentType : mimeType.c_str());
    g_free(contentType);
    return list;
}

class SystemDesktopServices final : public DesktopServices {
public:
    HandoffResult copyImagePng(std::span<const std::uint8_t> png) override {
        std::vector<std::string> argv;
        // Wayland comes first. If WAYLAND_DISPLAY is set but wl-copy is missing, while DISPLAY is
        // set and xclip exists, xclip is used.
        if (hasEnvironment("WAYLAND_DISPLAY") && ChildProcess::findExecutable("wl-copy")) {
            argv = {"wl-copy", "--type", "image/png"};
        } else if (hasEnvironment("DISPLAY") && ChildProcess::findExecutable("xclip")) {
            argv = {"xclip", "-selection", "clipboard", "-t", "image/png", "-i"};
        } else if (!hasEnvironment("WAYLAND_DISPLAY") && !hasEnvironment("DISPLAY")) {
            // Neither display variable is set, so there is no clipboard to reach.
            return HandoffResult::failure("No desktop clipboard is available.");
        } else {
            // A display exists but its tool is missing. Whenever WAYLAND_DISPLAY is set the
            // message names wl-copy, even if X11 is there too.
            return HandoffResult::failure(hasEnvironment("WAYLAND_DISPLAY")
                                              ? "Copying pictures needs wl-copy (wl-clipboard)."
                                              : "Copying pictures needs xclip.");
        }
        // Ten-second limit. succeeded() also needs the program to have read every PNG byte and
        // exited with status 0.
        const auto outcome = ChildProcess::run(argv, png, 10.0);
        if (!outcome.succeeded()) {
            base::Log::warning(
                kDesktopServicesLog,
                describe(outcome, "the clipboard program " + argv.front() + " failed"));
            return HandoffResult::failure("The picture could not be put on the clipboard.");
        }
        return HandoffResult::success();
    }

    bool canOpenURL(const std::string& url) override { return isAllowedURL(url); }

    HandoffResult openURL(const std::string& url) override {
        if (!isAllowedURL(url)) {
            base::Log::warning(kDesktopServicesLog, "refused to open a link that is not https");
            return HandoffResult::failure("This link cannot be opened.");
        }
        // The settings page never leaves the process. The opener is copied under the lock and
        // queued to main outside it, and success means only that it was queued.
        if (url == kSettingsURL) {
            std::function<void()> opener;
            {
                std::lock_guard lock(desktopServicesMutex());
                opener = settingsOpener();
            }
            if (!opener) {
                return HandoffResult::failure("The settings page is not available.");
            }
            base::DispatchQueue::main().async(std::move(opener));
            return HandoffResult::success();
        }
        // The desktop's default handler for https, started without a launch context.
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string message = error ? error->message : "no program opens web links";
            g_clear_error(&error);
            base::Log::warning(kDesktopServicesLog, "cannot open a link: " + message);
            return HandoffResult::failure("The web browser could not be opened: " + message);
        }
        return HandoffResult::success();
    }

    std::vector<DesktopApplication> applicationsForType(const std::string& mimeType) override {
        std::vector<DesktopApplication> result;
        GList* list = applicationList(mimeType);
        for (GList* item = list; item; item = item->next) {
            auto* info = static_cast<GAppInfo*>(item->data);
            // Entries the desktop hides are left out of the list offered to the user.
            if (!g_app_info_should_show(info)) {
                continue;
            }
            const char* id = g_app_info_get_id(info);
            const char* name = g_app_info_get_display_name(info);
            // An entry with no id or no name is dropped.
            if (id && name) {
                result.push_back({id, name});
            }
        }
        g_list_free_full(list, g_object_unref);
        return result;
    }

    HandoffResult openWith(const std::string& id, const std::string& mimeType,
                           const std::filesystem::path& file) override {
        // The id is looked up again among the type's applications, hidden ones included, so an
        // application removed since the list was shown is reported.
        GList* list = applicationList(mimeType);
        GAppInfo* chosen = nullptr;
        for (GList* item = list; item; item = item->next) {
            auto* info = static_cast<GAppInfo*>(item->data);
            const char* infoId = g_app_info_get_id(info);
            if (infoId && id == infoId) {
                chosen = info;
                break;
            }
        }
        if (!chosen) {
            g_list_free_full(list, g_object_unref);
            return HandoffResult::failure("That application is no longer installed.");
        }
        GFile* gfile = g_file_new_for_path(file.c_str());
        GList* files = g_list_append(nullptr, gfile);
        GError* error = nullptr;
        const bool launched = g_app_info_launch(chosen, files, nullptr, &error);
        // The name is copied before the list that owns chosen is released.
        std::string name = g_app_info_get_display_name(chosen);
        g_list_free(files);
        g_object_unref(gfile);
        g_list_free_full(list, g_object_unref);
        if (!launched) {
            std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            base::Log::warning(kDesktopServicesLog, "cannot start " + id + ": " + message);
            return HandoffResult::failure(name + " could not be started.");
        }
        return HandoffResult::success();
    }

    HandoffResult mail(const std::filesystem::path& attachment, const std::string& subject,
                       const std::string& body) override {
        // Subject and body are left out when empty; the attachment always comes last.
        std::vector<std::string> argv{"xdg-email", "--utf8"};
        if (!subject.empty()) {
            argv.insert(argv.end(), {"--subject", subject});
        }
        if (!body.empty()) {
            argv.insert(argv.end(), {"--body", body});
        }
        argv.insert(argv.end(), {"--attach", attachment.string()});
        // The composer may stay in the foreground of xdg-email: a hand-off, never killed.
        const auto outcome = ChildProcess::handOff(argv);
        // Not started means xdg-email itself could not be run.
        if (!outcome.started) {
            return HandoffResult::failure("Mail needs xdg-email (xdg-utils).");
        }
        // handedOff() is false only when xdg-email exited within the wait with a nonzero status.
        if (!outcome.handedOff()) {
            // xdg-email's status 3 means no mail program (nor a handler for mailto links) is set
            // up.
            base::Log::warning(kDesktopServicesLog,
                               outcome.exitStatus == 3
                                   ? std::string("no mail program is set up")
                                   : describe(outcome, "the mail program could not be opened"));
            return HandoffResult::failure("No mail program could be opened on this desktop.");
        }
        return HandoffResult::success();
    }
};

} // namespace

std::shared_ptr<DesktopServices> DesktopServices::system() {
    // A function-local static: one instance for the life of the process, built on first call.
    static const auto services = std::make_shared<SystemDesktopServices>();
    return services;
}

std::shared_ptr<DesktopServices> DesktopServices::shared() {
    std::lock_guard lock(desktopServicesMutex());
    // An empty installed pointer, for example after setShared(nullptr), means the desktop's own.
    if (!installed()) {
        return system();
    }
    return installed();
}

std::shared_ptr<DesktopServices>
DesktopServices::setShared(std::shared_ptr<DesktopServices> services) {
    std::lock_guard lock(desktopServicesMutex());
    auto previous = std::move(installed());
    installed() = std::move(services);
    return previous;
}

bool DesktopServices::handOffURL(const std::string& url,
                                 std::function<void(const std::string& message)> failed) {
    // The instance is fixed now and captured by the task, so a later setShared neither redirects
    // this link nor frees the instance it uses.
    const auto services = shared();
    if (!services->canOpenURL(url)) {
        base::Log::warning(kDesktopServicesLog, "refused to open a link the desktop cannot open");
        return false;
    }
    base::DispatchQueue::global().async([services, url, failed = std::move(failed)] {
        const auto result = services->openURL(url);
        if (!result.ok) {
            base::Log::warning(kDesktopServicesLog, "a link did not open: " + result.message);
            if (failed) {
                // failed runs on the main queue with a copy of the message; with no callback, only
                // the log sees the failure.
                base::DispatchQueue::main().async(
                    [failed, message = result.message] { failed(message); });
            }
        }
    });
    return true;
}

void DesktopServices::setSettingsPageOpener(std::function<void()> opener) {
    std::lock_guard lock(desktopServicesMutex());
    settingsOpener() = std::move(opener);
}

bool DesktopServices::isAllowedURL(const std::string& url) {
    // The settings URL is exempt from every check below.
    if (url == kSettingsURL) {
        return true;
    }
    if (url.size() > kMaxURLLength) {
        return false;
    }
    for (const unsigned char c : url) {
        // Space, control bytes and DEL refuse the link; bytes of 0x80 and above pass.
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    constexpr std::string_view kPrefix = "https://";
    if (url.size() <= kPrefix.size() || url.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    const char first = url[kPrefix.size()];
    return first != '/' && first != '@' && first != ':';
}

} // namespace sys
