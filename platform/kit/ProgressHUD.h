#pragma once

// A small dark box in the middle of the window that tells the user to wait (a spinner with an
// optional text) or that something succeeded (a checkmark with a text).
//
// While shown it covers its window as the top overlay and takes every touch, so nothing below
// reacts. It fades in and out on the kit clock (view animations).
//
// Timing:
// - graceTime: a show waits that long before the HUD appears; a dismiss within it means the HUD
//   never appears (quick work shows nothing).
// - minimumDisplayTime: once it appeared, the HUD stays at least that long; a dismiss asked
//   earlier waits until then.
// - showSuccess dismisses by itself after successDisplayTime.
// A show while a dismiss waits or the HUD fades out cancels the dismiss and keeps it up.
//
// shared() is the application's HUD; make() gives a private one. A shown HUD keeps itself
// alive until it has gone.

#include "platform/kit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace base {
class Timer;
}

namespace kit {

class ActivityIndicatorView;
class Label;

enum class ProgressHUDMode { Spinner, Success };

class ProgressHUD : public View {
public:
    static constexpr double kFadeDuration = 0.15;
    static constexpr double kDefaultMinimumDisplayTime = 0.5;
    static constexpr double kDefaultSuccessDisplayTime = 1.5;

    enum class Phase { Hidden, Waiting, Shown, Hiding };

    static std::shared_ptr<ProgressHUD> shared();
    static std::shared_ptr<ProgressHUD> make();
    /// Puts the application's HUD away at once, its timers and waiting completions dropped
    /// (tests: a notice one test left up must not outlive that test's window and clock).
    static void resetSharedForTesting();

    ProgressHUD();
    ~ProgressHUD() override;

    // --- The application's HUD -------------------------------------------------------------
    static void show(const std::string& text = {}) { shared()->showSpinner(text); }
    static void showSuccessWithText(const std::string& text) { shared()->showSuccess(text); }
    static void dismissShared() { shared()->dismiss(); }

    // --- This HUD --------------------------------------------------------------------------
    void showSpinner(const std::string& text = {});
    void showSuccess(const std::string& text);
    /// `completion` runs once the HUD has gone (at once when it was not up).
    void dismiss(std::function<void()> completion = {});

    double graceTime() const { return m_graceTime; }
    void setGraceTime(double seconds) { m_graceTime = seconds > 0 ? seconds : 0; }
    double minimumDisplayTime() const { return m_minimumDisplayTime; }
    void setMinimumDisplayTime(double seconds) { m_minimumDisplayTime = seconds > 0 ? seconds : 0; }
    double successDisplayTime() const { return m_successDisplayTime; }
    void setSuccessDisplayTime(double seconds) { m_successDisplayTime = seconds > 0 ? seconds : 0; }

    Phase phase() const { return m_phase; }
    /// In a window (appearing, shown or fading out).
    bool isVisible() const { return m_phase == Phase::Shown || m_phase == Phase::Hiding; }
    ProgressHUDMode mode() const { return m_mode; }
    const std::string& text() const { return m_text; }

    // Parts.
    std::shared_ptr<View> boxView() const { return m_box; }
    std::shared_ptr<ActivityIndicatorView> spinner() const { return m_spinner; }
    std::shared_ptr<View> checkmarkView() const { return m_checkmark; }
    std::shared_ptr<Label> textLabel() const { return m_label; }

    void layoutSubviews() override;

private:
    void attachBox();
    void present(ProgressHUDMode mode, const std::string& text);
    void updateContent();
    void appear();
    void fadeOut();
    void cancelTimers();
    void finishFadeOut();
    void watchFirstFrame();
    void stopWatchingFirstFrame();
    void scheduleSuccessDismiss();

    Phase m_phase = Phase::Hidden;
    ProgressHUDMode m_mode = ProgressHUDMode::Spinner;
    std::string m_text;
    double m_graceTime = 0;
    double m_minimumDisplayTime = kDefaultMinimumDisplayTime;
    double m_successDisplayTime = kDefaultSuccessDisplayTime;
    double m_shownAt = 0;
    std::shared_ptr<base::Timer> m_graceTimer;
    std::shared_ptr<base::Timer> m_dismissTimer;
    std::shared_ptr<base::Timer> m_successTimer;
    /// The run loop observer that starts the display times once a frame has shown the HUD.
    std::uint64_t m_firstFrameWatch = 0;
    std::vector<std::function<void()>> m_completions;
    /// Set while shown or waiting, so a forgotten HUD stays up until it has gone.
    std::shared_ptr<ProgressHUD> m_keepAlive;

    std::shared_ptr<View> m_box;
    std::shared_ptr<ActivityIndicatorView> m_spinner;
    std::shared_ptr<View> m_checkmark;
    std::shared_ptr<Label> m_label;
};

} // namespace kit
