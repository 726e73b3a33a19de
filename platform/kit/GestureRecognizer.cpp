/*
 * Implements the base recognizer's own bookkeeping (target actions, the enabled flag, failure
 * requirements, touch locations, default touch hooks and one timer on the main run loop) plus a
 * sliding-window velocity helper. State never changes here directly: setState, setEnabled,
 * releaseDelayedTouchesBegan and an expired timer whose view left its window all go through
 * GestureDispatch's shared instance. That instance arbitrates and calls back into the private
 * fireActions and resetToPossible. The timer is guarded by a generation counter so that any
 * cancel, restart or destruction silences a task already scheduled.
 */
#include "platform/kit/GestureRecognizer.h"

#include "platform/base/Clock.h"
#include "platform/kit/Application.h"
#include "platform/kit/GestureDispatch.h"
#include "platform/kit/View.h"

#include <algorithm>

namespace kit {

namespace {

// Seconds of history kept behind the newest sample. The pruning loop in add keeps the last sample
// at or before that cut-off, so the span measured is usually a little over this.
constexpr double kVelocityWindow = 0.1;

} // namespace

const char* gestureStateName(GestureState state) {
    switch (state) {
    case GestureState::Possible:
        return "possible";
    case GestureState::Began:
        return "began";
    case GestureState::Changed:
        return "changed";
    case GestureState::Ended:
        return "ended";
    case GestureState::Cancelled:
        return "cancelled";
    case GestureState::Failed:
        return "failed";
    }
    return "?";
}

// --- GestureVelocity -------------------------------------------------------------------------

void GestureVelocity::add(double time, gfx::Point value) {
    // A sample older than the newest one clears the history, so velocity is never taken across a
    // time that went backwards.
    if (!m_samples.empty() && time < m_samples.back().time) {
        m_samples.clear();
    }
    m_samples.push_back({time, value});
    // Drops the oldest sample only while the next one is also outside the window and at least two
    // remain. Example: samples at 0, 0.05 and 0.12, then adding 0.2 gives a cut-off of 0.1. The 0
    // sample goes, and 0.05 stays because 0.12 is inside.
    while (m_samples.size() > 2 && m_samples[1].time <= time - kVelocityWindow) {
        m_samples.pop_front();
    }
}

gfx::Point GestureVelocity::velocity() const {
    if (m_samples.size() < 2) {
        return {};
    }
    const double dt = m_samples.back().time - m_samples.front().time;
    // Also catches NaN, and equal timestamps that would divide by zero.
    if (!(dt > 0)) {
        return {};
    }
    // Example: (0, 0) at 0.05 s and (30, 0) at 0.2 s give (200, 0) units per second.
    return (m_samples.back().value - m_samples.front().value) / dt;
}

// --- GestureRecognizer -----------------------------------------------------------------------

GestureRecognizer::GestureRecognizer() {
    // Making any recognizer installs the dispatcher, so touches reach it without further setup.
    GestureDispatch::ensureInstalled();
}

GestureRecognizer::GestureRecognizer(Action action) : GestureRecognizer() {
    addTarget(std::move(action));
}

GestureRecognizer::~GestureRecognizer() {
    if (m_timer) {
        base::RunLoop::main().cancel(*m_timer);
    }
}

GestureRecognizer::ActionId GestureRecognizer::addTarget(Action action) {
    // An empty action gets id 0. Real ids start at 1, so 0 never names a target and removing it
    // does nothing.
    if (!action) {
        return 0;
    }
    const ActionId id = m_nextTarget++;
    m_targets.push_back({id, std::move(action)});
    return id;
}

void GestureRecognizer::removeTarget(ActionId id) {
    std::erase_if(m_targets, [id](const Target& target) { return target.id == id; });
}

void GestureRecognizer::removeAllTargets() {
    m_targets.clear();
}

void GestureRecognizer::setEnabled(bool enabled) {
    // Repeated calls do nothing. Only disabling reaches the dispatcher, which cancels an active
    // recognition with its actions run or fails a possible one.
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    if (!enabled) {
        GestureDispatch::shared()->abandon(*this, true);
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
    // Null and self are ignored. Duplicates are not checked, and the entry is kept weakly.
    if (!other || other.get() == this) {
        return;
    }
    m_requiredToFail.push_back(other);
}

gfx::Point GestureRecognizer::locationInView(const View* view) const {
    gfx::Point inWindow = m_lastLocation;
    // Averages the touches still down, or all of its touches once every one has lifted. With none
    // it keeps m_lastLocation. Example: (10, 10) and (30, 50) give (20, 30) in window coordinates,
    // which are then converted into the view.
    const auto active = activeTouches();
    const TouchSet& use = active.empty() ? m_touches : active;
    if (!use.empty()) {
        gfx::Point sum;
        for (const auto& touch : use) {
            sum = sum + touch->locationInWindow();
        }
        inWindow = sum / static_cast<double>(use.size());
    }
    return view ? view->convertPointFrom(inWindow, nullptr) : inWindow;
}

gfx::Point GestureRecognizer::locationOfTouch(std::size_t index, const View* view) const {
    if (index >= m_touches.size()) {
        return {};
    }
    return m_touches[index]->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
}

void GestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
}

void GestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
    if (m_state == GestureState::Began || m_state == GestureState::Changed) {
        setState(GestureState::Cancelled);
    } else if (m_state == GestureState::Possible) {
        setState(GestureState::Failed);
    }
}

// Both defaults allow any pairing, so by default one recognizer's success may fail any other that
// shares a touch.
bool GestureRecognizer::canPrevent(const GestureRecognizer& other) const {
    static_cast<void>(other);
    return true;
}

bool GestureRecognizer::canBePreventedBy(const GestureRecognizer& preventing) const {
    static_cast<void>(preventing);
    return true;
}

void GestureRecognizer::setState(GestureState state) {
    // Only a request: the dispatcher may refuse it, fail it or keep it pending, so m_state may
    // stay unchanged after this returns.
    GestureDispatch::shared()->transition(*this, state);
}

void GestureRecognizer::startTimer(double delay, std::function<void()> task,
                                   std::optional<double> since) {
    cancelTimer();
    // Bumping the generation makes any task already scheduled return early. The deadline is
    // measured from the input's time when one is given, and negative delays count as zero.
    const std::uint64_t generation = ++m_timerGeneration;
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    m_timer = base::RunLoop::main().schedule(
        since.value_or(now()) + std::max(0.0, delay), [weak, generation, task = std::move(task)] {
            // Checked twice: delivering waiting input may settle the gesture, cancel or restart
            // this timer, or drop the last owner.
            if (const auto early = weak.lock(); !early || early->m_timerGeneration != generation) {
                return;
            }
            // Input that arrived before the deadline may still wait to be read (a busy main
            // loop); it goes first and may settle the gesture, cancelling this timer.
            Application::shared().deliverWaitingInput();
            const auto self = weak.lock();
            if (!self || self->m_timerGeneration != generation) {
                return;
            }
            // Cleared before the task runs, so hasTimer() is false inside it and the task may
            // start a new timer.
            self->m_timer.reset();
            const auto view = self->view();
            // A recognizer whose view is gone or out of any window is cancelled or failed instead
            // of running the task.
            if (!view || !view->window()) {
                GestureDispatch::shared()->abandon(*self, true);
                return;
            }
            task();
        });
}

void GestureRecognizer::releaseDelayedTouchesBegan() {
    GestureDispatch::shared()->releaseHeldBegan(*this);
}

void GestureRecognizer::cancelTimer() {
    // The generation rises even with no timer scheduled, which silences a task that has already
    // been dequeued.
    ++m_timerGeneration;
    if (m_timer) {
        base::RunLoop::main().cancel(*m_timer);
        m_timer.reset();
    }
}

TouchSet GestureRecognizer::activeTouches() const {
    TouchSet active;
    for (const auto& touch : m_touches) {
        if (touch->phase() != TouchPhase::Ended && touch->phase() != TouchPhase::Cancelled) {
            active.push_back(touch);
        }
    }
    return active;
}

double GestureRecognizer::now() {
    return base::Clock::currentTime();
}

double GestureRecognizer::inputTime(const Event& event) {
    // A zero or negative timestamp counts as missing.
    return event.timestamp() > 0 ? event.timestamp() : now();
}

void GestureRecognizer::fireActions() {
    // Iterates a copy, so an action may add or remove targets safely. A target removed during the
    // loop still runs this time.
    const auto targets = m_targets;
    for (const auto& target : targets) {
        target.action(*this);
    }
}

void GestureRecognizer::resetToPossible() {
    // Timer first, so no pending task fires into the fresh state. The pending wish is dropped
    // before the subclass reset() runs.
    cancelTimer();
    m_state = GestureState::Possible;
    m_pending.reset();
    reset();
}

void GestureRecognizer::endOrFail() {
    if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Ended);
    } else if (state() == GestureState::Possible) {
        setState(GestureState::Failed);
    }
}

} // namespace kit
