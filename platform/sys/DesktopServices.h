#pragma once

// Hand-offs from the application to the desktop: the clipboard picture, web links, the
// applications that open a file type, and the mail program.
//
// DesktopServices is an interface so that tests can record what would be handed out; shared()
// is the desktop's (system()) unless a test installed another. Every operation blocks while the
// outside program starts: call them on a worker queue, never on the main thread.
//
// Rules of the desktop implementation:
// - Outside programs get an argument vector, never a shell (ChildProcess, GIO).
// - openURL opens only https links (through the desktop's default handler, GIO) and the
//   application's own settings page (kSettingsURL, through the opener the application
//   installed). Anything else is refused.
// - The picture goes to the clipboard as PNG through wl-copy on Wayland, else xclip on X11,
//   fed through a pipe.
// - Mail: xdg-email with --attach.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sys {

/// What a hand-off gave: ok, or a short message for the user.
struct HandoffResult {
    bool ok = false;
    std::string message;

    static HandoffResult success() { return {true, {}}; }
    static HandoffResult failure(std::string message) { return {false, std::move(message)}; }
};

/// An application registered for a file type.
struct DesktopApplication {
    /// The desktop entry's identifier ("org.gnome.eog.desktop").
    std::string id;
    /// Its name for people ("Image Viewer").
    std::string name;
};

class DesktopServices {
public:
    /// The application's own settings page.
    static constexpr const char* kSettingsURL = "app-settings:";

    virtual ~DesktopServices() = default;

    /// The desktop's services, or what a test installed.
    static std::shared_ptr<DesktopServices> shared();
    /// Installs `services` (nullptr: the desktop's again); returns the previous one.
    static std::shared_ptr<DesktopServices> setShared(std::shared_ptr<DesktopServices> services);
    /// The real desktop implementation.
    static std::shared_ptr<DesktopServices> system();

    /// What opens kSettingsURL (the application installs it; it runs on the main queue).
    static void setSettingsPageOpener(std::function<void()> opener);

    /// True for the links openURL accepts: https with a host, or kSettingsURL.
    static bool isAllowedURL(const std::string& url);

    /// The end of the application's URL road (kit::Application::setURLHandOff): false at once
    /// for a link shared() cannot open; otherwise true, and shared()->openURL runs on a worker
    /// queue. A failure is logged and its message goes to `failed` on the main queue.
    static bool handOffURL(const std::string& url,
                           std::function<void(const std::string& message)> failed = {});

    /// Puts a PNG picture on the clipboard.
    virtual HandoffResult copyImagePng(std::span<const std::uint8_t> png) = 0;
    /// Whether openURL would try `url` (the allowed links; custom schemes of other
    /// applications are never opened here).
    virtual bool canOpenURL(const std::string& url) = 0;
    /// Opens an allowed link.
    virtual HandoffResult openURL(const std::string& url) = 0;
    /// The applications registered for a MIME type, in the desktop's order.
    virtual std::vector<DesktopApplication> applicationsForType(const std::string& mimeType) = 0;
    /// Starts application `id` (one of applicationsForType(mimeType)) with `file`.
    virtual HandoffResult openWith(const std::string& id, const std::string& mimeType,
                                   const std::filesystem::path& file) = 0;
    /// Opens the mail program's composer with `attachment`, a subject and a body.
    virtual HandoffResult mail(const std::filesystem::path& attachment, const std::string& subject,
                               const std::string& body) = 0;
};

} // namespace sys
