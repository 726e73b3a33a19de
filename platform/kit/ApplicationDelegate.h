#pragma once

// What the application object tells the program about its life (the stand-in for the
// application delegate). Every message has a default that does nothing.

#include <memory>
#include <optional>
#include <string>

namespace kit {

class Application;
class Window;

struct LaunchOptions {
    /// A URL the application was started to open.
    std::optional<std::string> url;
    /// Who asked to open it.
    std::optional<std::string> sourceApplication;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    /// After start-up; false means a launch URL is not to be opened.
    virtual bool didFinishLaunching(Application& application, const LaunchOptions& options) {
        static_cast<void>(application);
        static_cast<void>(options);
        return true;
    }
    /// Asked to open a URL; true when it was handled.
    virtual bool openURL(Application& application, const std::string& url,
                         const std::string& sourceApplication) {
        static_cast<void>(application);
        static_cast<void>(url);
        static_cast<void>(sourceApplication);
        return false;
    }
    /// The program's main window (services reach it through the application's delegate).
    virtual std::shared_ptr<Window> window() const { return nullptr; }
    virtual void didBecomeActive(Application& application) { static_cast<void>(application); }
    virtual void willResignActive(Application& application) { static_cast<void>(application); }
    virtual void didEnterBackground(Application& application) { static_cast<void>(application); }
    virtual void willEnterForeground(Application& application) { static_cast<void>(application); }
    virtual void willTerminate(Application& application) { static_cast<void>(application); }
    virtual void didReceiveMemoryWarning(Application& application) {
        static_cast<void>(application);
    }
};

} // namespace kit
