/*
 * Runs a centred wait or success box through four phases: Hidden, Waiting (a grace timer runs),
 * Shown and Hiding (the fade-out runs). present() moves the HUD forward from whatever phase it is
 * in, and dismiss() moves it back. appear() and fadeOut()/finishFadeOut() do the window and alpha
 * work. Every timer, animation and run-loop callback captures a weak pointer and does nothing once
 * the HUD is gone, while m_keepAlive holds the HUD from the show until the fade-out finishes or
 * the show is called off. Completions wait in m_completions and run together after the fade-out.
 */
#include "platform/kit/ProgressHUD.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/Timer.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Application.h"
#include "platform/kit/Label.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/Window.h"
#include "platform/typeset/Font.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr std::string_view kProgressHUDLog = "kit.hud";
constexpr double kPadding = 16;
constexpr double kGap = 12;
constexpr double kMinimumBoxSide = 100;
constexpr double kMaximumTextWidth = 200;
constexpr double kSymbolSide = 37;

/// A white checkmark filling its bounds.
class CheckmarkView : public View {
public:
    CheckmarkView() : View({0, 0, kSymbolSide, kSymbolSide}) {
        setOpaque(false);
        setUserInteractionEnabled(false);
    }

    void drawRect(gfx::Canvas& canvas, const gfx::Rect&) override {
        const gfx::Rect b = bounds();
        canvas.setStrokeColor(gfx::Color::white());
        // The stroke is at least 2 points wide and otherwise scales with the side: 37 / 12 gives
        // about 3.1.
        canvas.setLineWidth(std::max(2.0, b.width() / 12));
        canvas.setLineCap(gfx::LineCap::Round);
        canvas.setLineJoin(gfx::LineJoin::Round);
        canvas.beginPath();
        canvas.moveTo({b.minX() + b.width() * 0.18, b.minY() + b.height() * 0.52});
        canvas.lineTo({b.minX() + b.width() * 0.40, b.minY() + b.height() * 0.74});
        canvas.lineTo({b.minX() + b.width() * 0.84, b.minY() + b.height() * 0.28});
        canvas.strokePath();
    }
};

} // namespace

namespace {
// A function-local static, so shared() and resetSharedForTesting() reach the same pointer. The HUD
// in it is made on first use.
std::shared_ptr<ProgressHUD>& sharedHUDSlot() {
    static std::shared_ptr<ProgressHUD> hud;
    return hud;
}
} // namespace

std::shared_ptr<ProgressHUD> ProgressHUD::shared() {
    TSN_ASSERT_MAIN_THREAD();
    auto& hud = sharedHUDSlot();
    if (!hud) {
        hud = make();
    }
    return hud;
}

void ProgressHUD::resetSharedForTesting() {
    TSN_ASSERT_MAIN_THREAD();
    // The copy keeps the HUD referenced while its own keep-alive is dropped below. The slot keeps
    // the same HUD; only its state goes back to Hidden.
    const auto hud = sharedHUDSlot();
    if (!hud) {
        return;
    }
    hud->cancelTimers();
    if (hud->m_graceTimer) {
        hud->m_graceTimer->invalidate();
        hud->m_graceTimer.reset();
    }
    hud->stopWatchingFirstFrame();
    hud->removeFromSuperview();
    hud->m_phase = Phase::Hidden;
    hud->m_completions.clear();
    hud->m_keepAlive.reset();
    // With the phase now Hidden, this stops the spinner and resets the parts.
    hud->updateContent();
}

std::shared_ptr<ProgressHUD> ProgressHUD::make() {
    auto hud = std::make_shared<ProgressHUD>();
    // Attached here and not in the constructor, because adding a subview needs the HUD to be owned
    // by a shared pointer already.
    hud->attachBox();
    return hud;
}

ProgressHUD::ProgressHUD() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);

    m_box = View::make({0, 0, kMinimumBoxSide, kMinimumBoxSide});
    m_box->setBackgroundColor(gfx::Color(0, 0, 0, 0.8));
    m_box->layer()->setCornerRadius(14);

    m_spinner = ActivityIndicatorView::make(ActivityIndicatorStyle::WhiteLarge);
    m_box->addSubview(m_spinner);
    m_checkmark = std::make_shared<CheckmarkView>();
    m_box->addSubview(m_checkmark);

    m_label = Label::make();
    m_label->setFont(typeset::Font::named("Roboto-Regular", 16));
    m_label->setTextColor(gfx::Color::white());
    m_label->setTextAlignment(typeset::TextAlignment::Center);
    m_label->setNumberOfLines(0);
    m_box->addSubview(m_label);
    // The mode starts as Spinner and the text as empty, so the checkmark and the label start
    // hidden.
    updateContent();
}

ProgressHUD::~ProgressHUD() {
    stopWatchingFirstFrame();
    cancelTimers();
    if (m_graceTimer) {
        m_graceTimer->invalidate();
    }
}

void ProgressHUD::cancelTimers() {
    // Covers the dismiss and success timers only. The grace timer survives, so a show during
    // Waiting keeps the first show's grace time.
    for (auto* timer : {&m_dismissTimer, &m_successTimer}) {
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
    }
}

void ProgressHUD::showSpinner(const std::string& text) {
    present(ProgressHUDMode::Spinner, text);
}

void ProgressHUD::showSuccess(const std::string& text) {
    present(ProgressHUDMode::Success, text);
}

void ProgressHUD::updateContent() {
    m_checkmark->setHidden(m_mode != ProgressHUDMode::Success);
    // The spinner runs only while Shown. It stays still during the grace wait and while the HUD
    // fades out.
    if (m_mode == ProgressHUDMode::Spinner && m_phase == Phase::Shown) {
        m_spinner->startAnimating();
    } else {
        m_spinner->stopAnimating();
    }
    m_label->setText(m_text);
    m_label->setHidden(m_text.empty());
    setNeedsLayout();
}

void ProgressHUD::present(ProgressHUDMode mode, const std::string& text) {
    TSN_ASSERT_MAIN_THREAD();
    cancelTimers();
    m_mode = mode;
    m_text = text;
    const std::weak_ptr<ProgressHUD> weakSelf = std::static_pointer_cast<ProgressHUD>(sharedView());
    switch (m_phase) {
    case Phase::Hidden:
        m_keepAlive = std::static_pointer_cast<ProgressHUD>(sharedView());
        // Set by the show that leaves Hidden. It is dropped by finishFadeOut, by dismiss() during
        // Waiting, or by appear() when there is no window.
        if (m_graceTime > 0) {
            m_phase = Phase::Waiting;
            m_graceTimer = base::Timer::scheduled(m_graceTime, base::TimerRepeat::Once,
                                                  [weakSelf](base::Timer&) {
                                                      if (const auto hud = weakSelf.lock()) {
                                                          hud->m_graceTimer.reset();
                                                          hud->appear();
                                                      }
                                                  });
            updateContent();
        } else {
            appear();
        }
        return;
    case Phase::Waiting:
        updateContent();
        return;
    // Leaving Hiding here makes the pending fade-out completion return early in finishFadeOut.
    // Queued completions stay until a later fade-out finishes.
    case Phase::Hiding:
        // Back up again from where the fade-out is.
        m_phase = Phase::Shown;
        {
            AnimationOptions options;
            options.beginFromCurrentState = true;
            ViewAnimation::animate(kFadeDuration, 0, options, [this] { setAlpha(1); });
        }
        updateContent();
        scheduleSuccessDismiss();
        return;
    case Phase::Shown:
        updateContent();
        // A show while Shown restarts the success countdown from this call. Only the first
        // appearance waits for a drawn frame.
        scheduleSuccessDismiss();
        return;
    }
}

void ProgressHUD::appear() {
    const auto self = std::static_pointer_cast<ProgressHUD>(sharedView());
    // Uses the key window, or else the last window in the application's list.
    auto window = Application::shared().keyWindow();
    if (!window && !Application::shared().windows().empty()) {
        window = Application::shared().windows().back();
    }
    if (!window) {
        base::Log::warning(kProgressHUDLog, "the progress HUD has no window to show in");
        // Nothing is queued yet in this path, since dismiss() would have found the HUD Waiting or
        // Hidden.
        m_phase = Phase::Hidden;
        m_keepAlive.reset();
        return;
    }
    attachBox();
    m_phase = Phase::Shown;
    // This is only a fallback start for the display times; the first-frame observer sets it again.
    m_shownAt = base::Clock::currentTime();
    watchFirstFrame();
    // The frame, the zero alpha, the overlay and the layout all apply at once, so the 0.15 s
    // fade-in starts from fully transparent in place.
    ViewAnimation::performWithoutAnimation([&] {
        setFrame(window->bounds());
        setAlpha(0);
        window->addOverlayView(self);
        updateContent();
        layoutIfNeeded();
    });
    ViewAnimation::animate(kFadeDuration, [this] { setAlpha(1); });
}

void ProgressHUD::watchFirstFrame() {
    // The display times count from the first frame that shows the HUD, not from the call: work
    // that holds the main thread after the call (a picture handed to the clipboard, a sheet
    // closing) used to use up most of a success notice's time before it was ever drawn. The
    // window presents its frame before the loop waits, so the observer runs after that frame.
    stopWatchingFirstFrame();
    const std::weak_ptr<ProgressHUD> weakSelf = std::static_pointer_cast<ProgressHUD>(sharedView());
    m_firstFrameWatch = base::RunLoop::main().addBeforeWaitingObserver([weakSelf] {
        const auto hud = weakSelf.lock();
        if (!hud) {
            return;
        }
        // The observer removes itself, so it runs for one frame only.
        hud->stopWatchingFirstFrame();
        if (hud->m_phase != Phase::Shown) {
            return;
        }
        hud->m_shownAt = base::Clock::currentTime();
        // Schedules the success dismissal only if neither timer exists yet. A dismiss asked before
        // the first frame already started its own timer from the earlier m_shownAt.
        if (!hud->m_successTimer && !hud->m_dismissTimer) {
            hud->scheduleSuccessDismiss();
        }
    });
}

void ProgressHUD::stopWatchingFirstFrame() {
    if (m_firstFrameWatch != 0) {
        base::RunLoop::main().removeBeforeWaitingObserver(m_firstFrameWatch);
        m_firstFrameWatch = 0;
    }
}

void ProgressHUD::scheduleSuccessDismiss() {
    // Spinner mode never dismisses itself.
    if (m_mode != ProgressHUDMode::Success) {
        return;
    }
    const std::weak_ptr<ProgressHUD> weakSelf = std::static_pointer_cast<ProgressHUD>(sharedView());
    m_successTimer = base::Timer::scheduled(m_successDisplayTime, base::TimerRepeat::Once,
                                            [weakSelf](base::Timer&) {
                                                if (const auto hud = weakSelf.lock()) {
                                                    hud->dismiss();
                                                }
                                            });
}

void ProgressHUD::dismiss(std::function<void()> completion) {
    TSN_ASSERT_MAIN_THREAD();
    const auto self = std::static_pointer_cast<ProgressHUD>(sharedView());
    switch (m_phase) {
    case Phase::Hidden:
        // Nothing is up, so the completion runs at once and never enters the queue.
        if (completion) {
            completion();
        }
        return;
    case Phase::Waiting:
        // Dismissed within the grace time: it never appears.
        if (m_graceTimer) {
            m_graceTimer->invalidate();
            m_graceTimer.reset();
        }
        m_phase = Phase::Hidden;
        m_keepAlive.reset();
        if (completion) {
            completion();
        }
        return;
    case Phase::Hiding:
        if (completion) {
            m_completions.push_back(std::move(completion));
        }
        return;
    case Phase::Shown:
        break;
    }
    if (completion) {
        m_completions.push_back(std::move(completion));
    }
    // A dismiss already waits out the minimum time. This call only adds its completion to the
    // queue.
    if (m_dismissTimer) {
        return; // already waiting for the minimum display time
    }
    if (m_successTimer) {
        // An explicit dismiss replaces the success countdown.
        m_successTimer->invalidate();
        m_successTimer.reset();
    }
    // For example, with a minimum of 0.5 s and a HUD shown 0.2 s ago, the fade-out starts after
    // 0.3 s. A zero or negative result fades out at once.
    const double remaining = m_minimumDisplayTime - (base::Clock::currentTime() - m_shownAt);
    if (remaining > 0) {
        const std::weak_ptr<ProgressHUD> weakSelf = self;
        m_dismissTimer =
            base::Timer::scheduled(remaining, base::TimerRepeat::Once, [weakSelf](base::Timer&) {
                if (const auto hud = weakSelf.lock()) {
                    hud->m_dismissTimer.reset();
                    hud->fadeOut();
                }
            });
        return;
    }
    fadeOut();
}

void ProgressHUD::fadeOut() {
    // Guards against the dismiss timer firing after a show or reset has changed the phase.
    if (m_phase != Phase::Shown) {
        return;
    }
    m_phase = Phase::Hiding;
    const std::weak_ptr<ProgressHUD> weakSelf = std::static_pointer_cast<ProgressHUD>(sharedView());
    AnimationOptions options;
    // Starting from the current state lets a fade-in still in progress turn around from its
    // present alpha.
    options.beginFromCurrentState = true;
    ViewAnimation::animate(
        kFadeDuration, 0, options, [this] { setAlpha(0); },
        [weakSelf](bool) {
            if (const auto hud = weakSelf.lock()) {
                hud->finishFadeOut();
            }
        });
}

void ProgressHUD::finishFadeOut() {
    // A show during the fade moved the phase back to Shown, so this stale completion does nothing.
    if (m_phase != Phase::Hiding) {
        return;
    }
    // Keeps the HUD alive through dropping m_keepAlive and running the completions, which may hold
    // the last other reference.
    const auto self = std::static_pointer_cast<ProgressHUD>(sharedView());
    removeFromSuperview();
    m_phase = Phase::Hidden;
    updateContent();
    // The list is moved out before the calls, so a completion that shows or dismisses again builds
    // a fresh list.
    auto completions = std::move(m_completions);
    m_completions.clear();
    m_keepAlive.reset();
    for (const auto& completion : completions) {
        completion();
    }
}

void ProgressHUD::attachBox() {
    // Subviews can only be added once the HUD is owned by a shared pointer.
    if (!m_box->superview() && !weak_from_this().expired()) {
        addSubview(m_box);
    }
}

void ProgressHUD::layoutSubviews() {
    // Attaches the box in case the HUD was made without make() and became shared later.
    attachBox();
    View::layoutSubviews();
    double width = kMinimumBoxSide;
    // The height starts as the symbol plus padding above and below: 16 + 37 + 16 = 69.
    double height = kPadding + kSymbolSide + kPadding;
    gfx::Size textSize;
    if (!m_text.empty()) {
        // Measured at most 200 points wide with no practical height limit, then rounded up to
        // whole points.
        textSize = m_label->sizeThatFits({kMaximumTextWidth, 1e6});
        textSize = {std::ceil(textSize.width), std::ceil(textSize.height)};
        width = std::max(width, textSize.width + 2 * kPadding);
        height += kGap + textSize.height;
    }
    // Without text this gives a 100 by 100 box. With a 150 by 20 label, the width is max(100, 150
    // + 32) = 182 and the height is 69 + 12 + 20 = 101.
    height = std::max(height, kMinimumBoxSide);
    m_box->setBounds({0, 0, width, height});
    m_box->setCenter({std::round(bounds().midX()), std::round(bounds().midY())});
    // Centres the symbol and text stack vertically. In the 182 by 101 example, the top is (101 −
    // 37 − 12 − 20) / 2 = 16, and the label lands at y = 16 + 37 + 12 = 65.
    const double symbolTop = m_text.empty() ? (height - kSymbolSide) / 2
                                            : (height - kSymbolSide - kGap - textSize.height) / 2;
    const gfx::Point symbolCenter(width / 2, symbolTop + kSymbolSide / 2);
    m_spinner->setCenter(symbolCenter);
    m_checkmark->setCenter(symbolCenter);
    m_label->setFrame({(width - textSize.width) / 2, symbolTop + kSymbolSide + kGap, textSize.width,
                       textSize.height});
}

} // namespace kit
