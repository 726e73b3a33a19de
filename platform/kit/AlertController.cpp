/*
 * Shows an alert box over a dimmed window by one of two paths. On the show() path a process-wide
 * queue owns every waiting or visible alert, and each alert's phase moves Idle, Queued, Appearing,
 * Shown, Disappearing and back to Idle. Only the front alert is put in a window overlay, and
 * finishTakeAway brings up the next. On the presentViewController path, viewWillAppear sets
 * m_presentedModally and the presenter does the showing and dismissing. loadView builds the
 * dimming view, box and labels, rebuildButtons turns m_actions into buttons and separators, and
 * each layout of the dimming view calls layoutBox to place them.
 */
#include "platform/kit/AlertController.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Application.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/Window.h"
#include "platform/typeset/Font.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace kit {

namespace {

constexpr std::string_view kAlertControllerLog = "kit.alert";
constexpr double kSideInset = 16;
constexpr double kTopInset = 20;
constexpr double kBottomInset = 20;
constexpr double kTitleMessageGap = 4;
constexpr double kCornerRadius = 13;
constexpr double kHairline = 0.5;
constexpr double kAppearScale = 1.2;
// Seconds between attempts to find a window while none exists.
constexpr double kWindowRetryInterval = 0.25;
// Space kept free above and below the box when layoutBox limits the message height.
constexpr double kWindowMargin = 20;

const gfx::Color kDimColor(0, 0, 0, 0.4);
const gfx::Color kBoxColor(0.97, 0.97, 0.97, 1);
const gfx::Color kSeparatorColor(0.8, 0.8, 0.8, 1);
const gfx::Color kHighlightColor(0.87, 0.87, 0.87, 1);
const gfx::Color kDestructiveColor(1, 0.23, 0.19, 1);
const gfx::Color kDisabledColor(0.6, 0.6, 0.6, 1);

/// Shown and waiting alerts, the one on screen first; the queue keeps them alive.
std::deque<std::shared_ptr<AlertController>>& alertQueue() {
    // The queue holds shared pointers, which is what lets a caller drop its own reference right
    // after show().
    static std::deque<std::shared_ptr<AlertController>> queue;
    return queue;
}

// A 1×1 image of one colour, used as a button's highlighted background.
gfx::Image onePixel(const gfx::Color& color) {
    const auto rgba = color.toRGBA8();
    return gfx::Image::fromRGBA8(rgba, 1, 1, 4, gfx::AlphaMode::Straight);
}

/// Runs `block` animated over the fade duration, or at once with the completion on the next
/// run-loop pass.
void fade(bool animated, const std::function<void()>& block, std::function<void()> completion) {
    // The finished flag of the animation is ignored, so the completion runs whatever it reports.
    // Without animation the completion is posted, so in both cases it runs after the caller has
    // returned.
    if (animated) {
        ViewAnimation::animate(AlertController::kFadeDuration, block,
                               [completion = std::move(completion)](bool) { completion(); });
    } else {
        ViewAnimation::performWithoutAnimation(block);
        base::DispatchQueue::main().async(std::move(completion));
    }
}

} // namespace

/// The dimming view that fills the window; it takes the keys while the alert is up.
class AlertController::AlertView : public View {
public:
    // Weak, because the controller holds this view and a strong pointer back would keep both
    // alive.
    explicit AlertView(std::weak_ptr<AlertController> controller)
        : m_controller(std::move(controller)) {}

    // Lets presentInWindow and viewDidAppear make this view first responder, so Escape and Return
    // reach it.
    bool canBecomeFirstResponder() const override { return true; }

    void keyDown(const KeyEvent& event) override {
        const auto controller = m_controller.lock();
        // Any other key, or any key once the controller is gone, takes the base View path.
        if (controller && (event.key == Key::Escape || event.key == Key::Return)) {
            controller->handleKey(event);
            return;
        }
        View::keyDown(event);
    }

    // Runs on every layout of the dimming view, e.g. after setNeedsLayout from rebuildButtons or a
    // text change, or after the autoresizing mask follows a window resize.
    void layoutSubviews() override {
        View::layoutSubviews();
        if (const auto controller = m_controller.lock()) {
            controller->layoutBox();
        }
    }

private:
    std::weak_ptr<AlertController> m_controller;
};

std::shared_ptr<AlertController> AlertController::make(std::string title, std::string message,
                                                       AlertControllerStyle style) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : m_message(std::move(message)), m_style(style) {
    setTitle(std::move(title));
    // With OverFullScreen the presenter's view stays below, so it shows through the dimmed
    // backdrop.
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

AlertController::~AlertController() = default;

void AlertController::setMessage(std::string message) {
    m_message = std::move(message);
    // Before the view loads only the string is kept; loadView reads it when it makes the label.
    if (m_messageLabel) {
        m_messageLabel->setText(m_message);
        view()->setNeedsLayout();
    }
}

void AlertController::setAlertTitle(std::string title) {
    setTitle(std::move(title));
    if (m_titleLabel) {
        m_titleLabel->setText(this->title());
        view()->setNeedsLayout();
    }
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    TSN_ASSERT_MAIN_THREAD();
    if (!action) {
        return;
    }
    // An action already in this alert is refused, so each button matches one entry of m_actions.
    if (std::find(m_actions.begin(), m_actions.end(), action) != m_actions.end()) {
        base::Log::warning(kAlertControllerLog, "refused an action that is already in the alert");
        return;
    }
    if (action->style() == AlertActionStyle::Cancel && cancelAction()) {
        base::Log::warning(kAlertControllerLog, "refused a second cancel action for an alert");
        return;
    }
    // Refused once the alert is Appearing, Shown or Disappearing, because its buttons are already
    // laid out.
    if (m_phase != Phase::Idle && m_phase != Phase::Queued) {
        base::Log::warning(kAlertControllerLog, "refused an action added while the alert is shown");
        return;
    }
    m_actions.push_back(action);
    // Before the view loads there are no buttons to rebuild; loadView calls rebuildButtons itself.
    if (isViewLoaded()) {
        rebuildButtons();
    }
}

void AlertController::setPreferredAction(const std::shared_ptr<AlertAction>& action) {
    // A null action passes the check and clears the preference.
    if (action && std::find(m_actions.begin(), m_actions.end(), action) == m_actions.end()) {
        base::Log::warning(kAlertControllerLog, "ignored a preferred action that is not in the alert");
        return;
    }
    m_preferredAction = action;
    // The rebuild is needed because isBold, and so every button's font, depends on the preferred
    // action.
    if (isViewLoaded()) {
        rebuildButtons();
    }
}

std::shared_ptr<AlertAction> AlertController::cancelAction() const {
    for (const auto& action : m_actions) {
        if (action->style() == AlertActionStyle::Cancel) {
            return action;
        }
    }
    return nullptr;
}

// Picks the action Return chooses. Example: with [Cancel, OK] and no preferred action, OK is the
// only Default and is returned; with [OK, Retry], both Default, it returns null and Return does
// nothing. A single action is returned whatever its style.
std::shared_ptr<AlertAction> AlertController::returnAction() const {
    if (const auto preferred = preferredAction()) {
        return preferred;
    }
    if (m_actions.size() == 1) {
        return m_actions.front();
    }
    std::shared_ptr<AlertAction> found;
    for (const auto& action : m_actions) {
        if (action->style() == AlertActionStyle::Default) {
            if (found) {
                return nullptr; // more than one: Return is ambiguous
            }
            found = action;
        }
    }
    return found;
}

// Compares addresses: with a preferred action only that one is bold, and the cancel action is bold
// only when there is none.
bool AlertController::isBold(const AlertAction& action) const {
    if (const auto preferred = preferredAction()) {
        return preferred.get() == &action;
    }
    return action.style() == AlertActionStyle::Cancel;
}

void AlertController::handleKey(const KeyEvent& event) {
    // AlertView only passes Escape and Return, so any key that is not Escape is treated as Return;
    // chooseAction still skips a disabled action.
    const auto action = event.key == Key::Escape ? cancelAction() : returnAction();
    if (action) {
        chooseAction(action);
    }
}

// --- View --------------------------------------------------------------------------------------

void AlertController::loadView() {
    // AlertView gets the controller as a weak pointer.
    auto view =
        std::make_shared<AlertView>(std::static_pointer_cast<AlertController>(sharedController()));
    view->setBackgroundColor(kDimColor);
    view->setOpaque(false);
    // The dimming view follows the window's size, and each resize triggers layoutBox through
    // AlertView::layoutSubviews.
    view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);

    // Only the width matters here; layoutBox sets the box's bounds from its content.
    m_box = View::make({0, 0, kBoxWidth, 100});
    m_box->setBackgroundColor(kBoxColor);
    m_box->layer()->setCornerRadius(kCornerRadius);
    // Clipping cuts the highlighted button backgrounds and separators at the rounded corners.
    m_box->setClipsToBounds(true);
    view->addSubview(m_box);

    m_titleLabel = Label::make({}, title());
    m_titleLabel->setFont(typeset::Font::named("Roboto-Bold", 17));
    m_titleLabel->setTextColor(gfx::Color::black());
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    // Zero lines means no line limit; layoutBox measures the label with sizeThatFits at the text
    // width.
    m_titleLabel->setNumberOfLines(0);
    m_box->addSubview(m_titleLabel);

    m_messageLabel = Label::make({}, m_message);
    m_messageLabel->setFont(typeset::Font::named("Roboto-Regular", 13));
    m_messageLabel->setTextColor(gfx::Color::black());
    m_messageLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    // The message is cut with a tail truncation when layoutBox gives it less height than it needs.
    m_messageLabel->setLineBreakMode(LineBreakMode::TruncateTail);
    m_messageLabel->setClipsToBounds(true);
    m_box->addSubview(m_messageLabel);

    // setView must come first: rebuildButtons reads the loaded view's tint colour and calls
    // view()->setNeedsLayout.
    setView(view);
    rebuildButtons();
}

// Keeps a rule that layoutBox relies on: m_buttons[i] and m_separators[i] belong to m_actions[i],
// and with exactly two actions one more separator sits at the end for the vertical divider. So n
// actions give n buttons and n separators, except two actions give three separators.
void AlertController::rebuildButtons() {
    for (const auto& button : m_buttons) {
        button->removeFromSuperview();
    }
    for (const auto& separator : m_separators) {
        separator->removeFromSuperview();
    }
    m_buttons.clear();
    m_separators.clear();
    const std::weak_ptr<AlertController> weakSelf =
        std::static_pointer_cast<AlertController>(sharedController());
    const gfx::Color tint = viewIfLoaded() ? viewIfLoaded()->tintColor() : gfx::Color(0, 0.48, 1);
    for (const auto& action : m_actions) {
        auto button = Button::make();
        button->setTitle(action->title());
        const gfx::Color color =
            action->style() == AlertActionStyle::Destructive ? kDestructiveColor : tint;
        button->setTitleColor(color);
        // The disabled state has its own title colour, so a disabled action's button is dimmed.
        button->setTitleColor(kDisabledColor, ControlState::Disabled);
        button->setBackgroundImage(onePixel(kHighlightColor), ControlState::Highlighted);
        button->titleLabel()->setFont(
            typeset::Font::named(isBold(*action) ? "Roboto-Bold" : "Roboto-Regular", 17));
        button->setEnabled(action->isEnabled());
        const std::weak_ptr<AlertAction> weakAction = action;
        const std::weak_ptr<Button> weakButton = button;
        // Replaces any observer from an earlier rebuild, so only the current button follows the
        // action. Weak pointers keep the action and the button from holding each other alive.
        action->setEnabledObserver([weakAction, weakButton] {
            const auto a = weakAction.lock();
            const auto b = weakButton.lock();
            if (a && b) {
                b->setEnabled(a->isEnabled());
            }
        });
        // The tap only passes the action on; chooseAction does the checks for enabled state,
        // membership and phase.
        button->addAction(ControlEvents::TouchUpInside,
                          [weakSelf, weakAction](Control&, ControlEvents) {
                              const auto self = weakSelf.lock();
                              const auto a = weakAction.lock();
                              if (self && a) {
                                  self->chooseAction(a);
                              }
                          });
        m_box->addSubview(button);
        m_buttons.push_back(button);
        auto separator = View::make();
        separator->setBackgroundColor(kSeparatorColor);
        m_box->addSubview(separator);
        m_separators.push_back(separator);
    }
    if (m_actions.size() == 2) {
        auto separator = View::make();
        separator->setBackgroundColor(kSeparatorColor);
        m_box->addSubview(separator);
        m_separators.push_back(separator);
    }
    // The frames are set later, when the layout this requests reaches layoutBox.
    view()->setNeedsLayout();
}

// Stacks title, message and buttons from the top, limits the message so the whole box fits the
// window, then centres the box. Example: a window 600 tall with two actions and a title 22 tall
// gives y = 20 + 22 + 4 = 46 and buttons 44.5 tall. Room = 600 - 40 - 44.5 - 20 - 46 = 449.5,
// floored to 449, so a message measuring 500 is cut to 449. The box is then 46 + 449 + 20 + 44.5 =
// 559.5 tall, centred at 300, with its top at 20.25.
void AlertController::layoutBox() {
    // Returns early when the box has not been built yet.
    if (!m_box) {
        return;
    }
    const double textWidth = kBoxWidth - 2 * kSideInset;
    double y = kTopInset;
    const bool hasTitle = !title().empty();
    const bool hasMessage = !m_message.empty();
    m_titleLabel->setHidden(!hasTitle);
    m_messageLabel->setHidden(!hasMessage);
    if (hasTitle) {
        const gfx::Size size = m_titleLabel->sizeThatFits({textWidth, 1e6});
        m_titleLabel->setFrame({kSideInset, y, textWidth, std::ceil(size.height)});
        y += std::ceil(size.height);
    }
    if (hasMessage) {
        if (hasTitle) {
            y += kTitleMessageGap;
        }
        // A message too long for the window is cut, so the buttons stay on screen.
        const double buttonsHeight = buttonsSideBySide() ? kHairline + kButtonHeight
                                                         : static_cast<double>(m_actions.size()) *
                                                               (kHairline + kButtonHeight);
        const double room =
            view()->bounds().height() - 2 * kWindowMargin - buttonsHeight - kBottomInset - y;
        const gfx::Size size = m_messageLabel->sizeThatFits({textWidth, 1e6});
        // The lower bound keeps a very short window from giving the label a negative height.
        const double height = std::max(0.0, std::min(std::ceil(size.height), std::floor(room)));
        m_messageLabel->setFrame({kSideInset, y, textWidth, height});
        y += height;
    }
    y += kBottomInset;

    // Where each action goes: side by side for two (cancel on the left), else stacked with
    // the cancel action last.
    std::vector<std::size_t> order(m_actions.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The stable partition keeps the other actions in the order they were added. Example: stacked
    // [Delete, Cancel, Save] gets the slots Delete, Save, Cancel; side by side [OK, Cancel] gets
    // Cancel on the left.
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
        return buttonsSideBySide() ? m_actions[i]->style() == AlertActionStyle::Cancel
                                   : m_actions[i]->style() != AlertActionStyle::Cancel;
    });
    for (std::size_t slot = 0; slot < order.size(); ++slot) {
        const std::size_t i = order[slot];
        gfx::Rect frame;
        if (buttonsSideBySide()) {
            const double half = kBoxWidth / 2;
            // With a box width of 270, slot 0 starts at x 0 and slot 1 at x 135.
            frame = {half * static_cast<double>(slot), y + kHairline, half, kButtonHeight};
        } else {
            // Slot k starts at y + 0.5 + k × 44.5, so each button has a hairline above it.
            frame = {0, y + kHairline + static_cast<double>(slot) * (kButtonHeight + kHairline),
                     kBoxWidth, kButtonHeight};
        }
        m_buttons[i]->setFrame(frame);
        // Each button's separator is a hairline just above it, as wide as the button; side by
        // side, the two halves together span the box.
        m_separators[i]->setFrame(
            {frame.minX(), frame.minY() - kHairline, frame.width(), kHairline});
    }
    double height = y;
    if (buttonsSideBySide()) {
        // The extra separator from rebuildButtons becomes the vertical divider between the two
        // halves, centred on x 135.
        m_separators.back()->setFrame(
            {kBoxWidth / 2 - kHairline / 2, y + kHairline, kHairline, kButtonHeight});
        height += kHairline + kButtonHeight;
    } else {
        height += static_cast<double>(m_actions.size()) * (kHairline + kButtonHeight);
    }
    const gfx::Rect bounds = view()->bounds();
    const gfx::Point center(std::round(bounds.midX()), std::round(bounds.midY()));
    // The bounds and centre are set apart from the transform, so the scale applied while appearing
    // does not change the laid-out size.
    m_box->setBounds({0, 0, kBoxWidth, height});
    m_box->setCenter(center);
}

void AlertController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Only the presentViewController path needs this cleanup; on the show() path finishTakeAway
    // does it.
    if (!m_presentedModally) {
        return;
    }
    m_presentedModally = false;
    // Cleared so that after a later presentation the alert can take a choice again.
    m_choosing = false;
    const auto previous = m_previousFirstResponder.lock();
    m_previousFirstResponder.reset();
    if (previous) {
        previous->becomeFirstResponder();
    }
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // presentInWindow sets Appearing before it starts the appearance transition, so on the show()
    // path the phase is no longer Idle and the flag stays false.
    if (m_phase == Phase::Idle && presentingViewController()) {
        m_presentedModally = true;
    }
}

void AlertController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (!m_presentedModally) {
        return;
    }
    // Presented as a controller: stay above whatever gets presented later, and take the keys.
    const auto window = view()->window();
    // Acts only when the view sits directly in the window; it is then moved to the window's
    // overlay, above later presented controllers.
    if (window && view()->superview() == window) {
        window->addOverlayView(view());
        m_previousFirstResponder = window->firstResponder();
        view()->becomeFirstResponder();
    }
}

// --- Showing -----------------------------------------------------------------------------------

std::shared_ptr<AlertController> AlertController::currentAlert() {
    const auto& queue = alertQueue();
    // The front entry is still Queued only while it waits for a window, and then nothing is on
    // screen.
    if (!queue.empty() && queue.front()->m_phase != Phase::Queued) {
        return queue.front();
    }
    return nullptr;
}

std::size_t AlertController::queuedAlertCount() {
    const auto& queue = alertQueue();
    // Counts every Queued entry, including the front one while it waits for a window.
    return static_cast<std::size_t>(std::count_if(
        queue.begin(), queue.end(), [](const auto& a) { return a->m_phase == Phase::Queued; }));
}

void AlertController::show(bool animated) {
    TSN_ASSERT_MAIN_THREAD();
    // Does nothing for an alert that is queued, on screen or going away, or that is presented as a
    // controller.
    if (m_phase != Phase::Idle || presentingViewController()) {
        return;
    }
    // Kept for the appearance and for a later choice of an action, which takes the alert away with
    // the same animation setting.
    m_animated = animated;
    m_phase = Phase::Queued;
    alertQueue().push_back(std::static_pointer_cast<AlertController>(sharedController()));
    showNext();
}

void AlertController::showNext() {
    auto& queue = alertQueue();
    // When the front alert is already up, later alerts wait until finishTakeAway calls this again.
    if (queue.empty() || queue.front()->m_phase != Phase::Queued) {
        return;
    }
    auto window = Application::shared().keyWindow();
    // Without a key window, the last window in the application's list is used.
    if (!window && !Application::shared().windows().empty()) {
        window = Application::shared().windows().back();
    }
    if (!window) {
        // Try again shortly: the application may not have made its window yet.
        static bool retryPending = false;
        if (!retryPending) {
            base::Log::warning(kAlertControllerLog, "an alert waits: there is no window to show it in");
            retryPending = true;
            base::DispatchQueue::main().after(kWindowRetryInterval, [] {
                retryPending = false;
                showNext();
            });
        }
        return;
    }
    const auto alert = queue.front();
    alert->presentInWindow(window);
}

void AlertController::presentInWindow(const std::shared_ptr<Window>& window) {
    const auto self = std::static_pointer_cast<AlertController>(sharedController());
    // Set before the appearance transition starts, so viewWillAppear does not mistake this for a
    // modal presentation.
    m_phase = Phase::Appearing;
    const auto& root = view();
    root->setFrame(window->bounds());
    beginAppearanceTransition(true, m_animated);
    // The starting state (transparent, box scaled up) is set without animation. The layout pass
    // gives the box its frame before the scale is applied.
    ViewAnimation::performWithoutAnimation([&] {
        root->setAlpha(0);
        window->addOverlayView(root);
        root->layoutIfNeeded();
        m_box->setTransform(gfx::AffineTransform::makeScale(kAppearScale, kAppearScale));
    });
    // Kept so finishTakeAway can give the keys back.
    m_previousFirstResponder = window->firstResponder();
    root->becomeFirstResponder();
    const std::weak_ptr<AlertController> weakSelf = self;
    fade(
        m_animated,
        [&] {
            root->setAlpha(1);
            m_box->setTransform({});
        },
        [weakSelf] {
            const auto alert = weakSelf.lock();
            // Skipped when takeAway has started meanwhile; it has already ended this appearance
            // transition.
            if (alert && alert->m_phase == Phase::Appearing) {
                alert->m_phase = Phase::Shown;
                alert->endAppearanceTransition();
            }
        });
}

void AlertController::chooseAction(const std::shared_ptr<AlertAction>& action) {
    TSN_ASSERT_MAIN_THREAD();
    // m_choosing blocks a second tap or key until the alert has gone, so a handler runs at most
    // once per showing.
    if (m_choosing || !action || !action->isEnabled() ||
        std::find(m_actions.begin(), m_actions.end(), action) == m_actions.end()) {
        return;
    }
    if (m_presentedModally) {
        const auto presenter = presentingViewController();
        if (!presenter) {
            return;
        }
        m_choosing = true;
        // The handler runs in the dismissal's completion, so it runs only after the alert has
        // gone.
        presenter->dismissViewController(true, [action] { action->invokeHandler(); });
        return;
    }
    if (m_phase != Phase::Appearing && m_phase != Phase::Shown) {
        return;
    }
    m_choosing = true;
    // The same animation setting is used as when the alert was shown.
    takeAway(m_animated, action, {});
}

void AlertController::dismiss(bool animated, std::function<void()> completion) {
    TSN_ASSERT_MAIN_THREAD();
    if (m_presentedModally) {
        if (const auto presenter = presentingViewController()) {
            presenter->dismissViewController(animated, std::move(completion));
            return;
        }
    }
    takeAway(animated, nullptr, std::move(completion));
}

void AlertController::takeAway(bool animated, std::shared_ptr<AlertAction> chosen,
                               std::function<void()> completion) {
    // Held so that removing the alert from the queue, which may drop its last owner, does not
    // destroy it before this method returns.
    const auto self = std::static_pointer_cast<AlertController>(sharedController());
    switch (m_phase) {
    case Phase::Idle:
        if (completion) {
            completion();
        }
        return;
    case Phase::Queued: {
        auto& queue = alertQueue();
        queue.erase(std::remove(queue.begin(), queue.end(), self), queue.end());
        m_phase = Phase::Idle;
        if (completion) {
            completion();
        }
        return;
    }
    case Phase::Disappearing:
        // Already going: the completion runs when it has gone.
        if (completion) {
            base::DispatchQueue::main().async(std::move(completion));
        }
        return;
    case Phase::Appearing:
        // Ends the unfinished appearance first, so each begin is matched before the disappearance
        // begins.
        endAppearanceTransition();
        break;
    case Phase::Shown:
        break;
    }
    m_phase = Phase::Disappearing;
    beginAppearanceTransition(false, animated);
    // The first responder is given up now, so keys stop reaching the alert while it fades.
    if (view()->isFirstResponder()) {
        view()->resignFirstResponder();
    }
    const std::weak_ptr<AlertController> weakSelf = self;
    fade(
        animated, [&] { view()->setAlpha(0); },
        [weakSelf, chosen = std::move(chosen), completion = std::move(completion)] {
            if (const auto alert = weakSelf.lock()) {
                alert->finishTakeAway(chosen, completion);
            }
        });
}

void AlertController::finishTakeAway(const std::shared_ptr<AlertAction>& chosen,
                                     const std::function<void()>& completion) {
    const auto self = std::static_pointer_cast<AlertController>(sharedController());
    // Runs at most once per take-away; any other phase means it already finished.
    if (m_phase != Phase::Disappearing) {
        return;
    }
    // Read before removal, which takes the view out of the window.
    const auto window = view()->window();
    view()->removeFromSuperview();
    m_phase = Phase::Idle;
    m_choosing = false;
    endAppearanceTransition();
    auto& queue = alertQueue();
    queue.erase(std::remove(queue.begin(), queue.end(), self), queue.end());
    if (const auto previous = m_previousFirstResponder.lock()) {
        // The keys go back only when nothing else has become first responder in the meantime.
        if (window && !window->firstResponder()) {
            previous->becomeFirstResponder();
        }
    }
    m_previousFirstResponder.reset();
    // The handler and completion run after the view is removed and the queue entry erased. An
    // alert shown from a handler therefore finds the queue without this one, and the closing
    // showNext does nothing if that alert is already up.
    if (chosen) {
        chosen->invokeHandler();
    }
    if (completion) {
        completion();
    }
    showNext();
}

} // namespace kit
