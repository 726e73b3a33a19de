/*
 * Turns property changes made inside animation blocks into layer animations. Each block pushes a
 * Context onto a shared stack, runs inside a Transaction and pops the context before the commit.
 * While it is on the stack, any view-layer property change reaches actionForViewLayer, which reads
 * the innermost context: it builds a basic or spring animation, does nothing when disabled, or, in
 * a keyframe block, records the change so that segmented KeyframeAnimations can be built just
 * before the commit. Animations from blocks without allowUserInteraction go on a shared weak list,
 * which blocksUserInteraction checks during hit testing.
 */
#include "platform/kit/ViewAnimation.h"

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/Application.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/Transaction.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kit {

namespace {

// Log category for the warnings that transitions give on bad arguments.
constexpr const char* kViewAnimationLog = "kit.animation";

/// One property changed inside a keyframe container, with its parts.
struct KeyTrack {
    // Weak, so a recorded track does not keep a removed layer alive; such a track is skipped when
    // animations are built.
    std::weak_ptr<Layer> layer;
    std::string key;
    // The value before the first change inside the keyframe block; it becomes the first keyframe
    // at time 0.
    AnimatableValue initial;
    struct Segment {
        // start and end are relative times in the range 0 to 1 of the container's duration.
        double start;
        double end;
        AnimatableValue from;
        AnimatableValue to;
    };
    std::vector<Segment> segments;
};

// partStart 0 and partDuration 1 are the defaults, so changes made in the container block outside
// any addKeyframe span the whole duration.
struct KeyframeRecorder {
    std::vector<KeyTrack> tracks;
    double partStart = 0;
    double partDuration = 1;
    /// Tracks changed in the part being run, with their value before it.
    std::vector<std::pair<std::size_t, AnimatableValue>> touched;
};

// One per block, living on the calling function's stack; only its address is pushed, and
// runInContext pops it before returning.
struct Context {
    enum class Kind { Curve, Spring, Keyframes, Disabled };
    Kind kind = Kind::Curve;
    double duration = ViewAnimation::kDefaultDuration;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    double dampingRatio = 1;
    double velocity = 0;
    bool beginFromCurrentState = false;
    bool repeat = false;
    bool autoreverse = false;
    bool allowUserInteraction = false;
    // Views whose layers produced actions; runLayoutPass lays them out so that frame changes from
    // layout animate too.
    std::vector<std::weak_ptr<View>> touchedViews;
    // Non-null only while kind is Keyframes.
    KeyframeRecorder* keyframes = nullptr;
};

// Innermost open block at the back; only the back entry decides how a change animates.
std::vector<Context*>& contexts() {
    static std::vector<Context*> stack;
    return stack;
}

// When false, actionForViewLayer returns no action at all, so changes jump even in keyframe
// blocks.
bool g_animationsEnabled = true;

/// Animations made by blocks without allowUserInteraction.
std::vector<std::weak_ptr<LayerAnimation>>& interactionBlockers() {
    static std::vector<std::weak_ptr<LayerAnimation>> list;
    return list;
}

// Expired entries are erased on each insert, so the list grows only with animations that still
// exist.
void noteBlocker(const Context& context, const std::shared_ptr<LayerAnimation>& animation) {
    if (context.allowUserInteraction) {
        return;
    }
    auto& list = interactionBlockers();
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    list.push_back(animation);
}

TimingFunction timingFor(AnimationCurve curve) {
    switch (curve) {
    case AnimationCurve::EaseInOut:
        return TimingFunction::easeInEaseOut();
    case AnimationCurve::EaseIn:
        return TimingFunction::easeIn();
    case AnimationCurve::EaseOut:
        return TimingFunction::easeOut();
    case AnimationCurve::Linear:
        return TimingFunction::linear();
    }
    // Reached only for a value outside the four enumerators.
    return TimingFunction::easeInEaseOut();
}

// Linear scan comparing live pointers; expired entries lock to null and never match.
void rememberView(Context& context, View& view) {
    for (const auto& weak : context.touchedViews) {
        if (weak.lock().get() == &view) {
            return;
        }
    }
    context.touchedViews.push_back(view.sharedView());
}

// Finds or creates the track for this layer and key. A new track takes `before` as its initial
// value. Within one part, only the first change of a track is kept in `touched`, so setting a
// property three times in a part gives one segment, from the value before the first set to the
// final model value that closePart reads.
void recordKeyframeChange(Context& context, Layer& layer, std::string_view key,
                          const AnimatableValue& before) {
    KeyframeRecorder& recorder = *context.keyframes;
    std::size_t index = recorder.tracks.size();
    for (std::size_t i = 0; i < recorder.tracks.size(); ++i) {
        if (recorder.tracks[i].layer.lock().get() == &layer && recorder.tracks[i].key == key) {
            index = i;
            break;
        }
    }
    if (index == recorder.tracks.size()) {
        recorder.tracks.push_back({layer.weak_from_this(), std::string(key), before, {}});
    }
    for (const auto& entry : recorder.touched) {
        if (entry.first == index) {
            return;
        }
    }
    recorder.touched.emplace_back(index, before);
}

// Installed as the view layer action provider. A null result means no animation, so the change
// jumps.
std::shared_ptr<LayerAnimation> actionForViewLayer(View& view, Layer& layer, std::string_view key) {
    auto& stack = contexts();
    if (stack.empty() || !g_animationsEnabled || key == "hidden") {
        return nullptr;
    }
    Context& context = *stack.back();
    if (context.kind == Context::Kind::Disabled) {
        return nullptr;
    }
    // With beginFromCurrentState the start is the on-screen presentation value, so a change during
    // a running animation continues from where the layer appears rather than from the old model
    // value.
    const auto before = context.beginFromCurrentState ? layer.presentation().valueForKeyPath(key)
                                                      : layer.model().valueForKeyPath(key);
    // Keys the layer cannot report a value for are not animated.
    if (!before) {
        return nullptr;
    }
    rememberView(context, view);
    if (context.kind == Context::Kind::Keyframes) {
        recordKeyframeChange(context, layer, key, *before);
        // In a keyframe block nothing animates yet; the build step adds the animations before the
        // commit.
        return nullptr;
    }
    std::shared_ptr<BasicAnimation> animation;
    if (context.kind == Context::Kind::Spring) {
        animation = SpringAnimation::makeWithDampingRatio(std::string(key), context.duration,
                                                          context.dampingRatio, context.velocity);
    } else {
        animation = BasicAnimation::make(std::string(key));
        animation->setDuration(context.duration);
        animation->setTimingFunction(timingFor(context.curve));
    }
    // Only the from value is set here. Backwards fill shows it during the delay: with delay 0.3,
    // the old value stays on screen for 0.3 s instead of the new model value.
    animation->setFromValue(*before);
    animation->setBeginOffset(context.delay);
    animation->setFillMode(FillMode::Backwards);
    if (context.repeat) {
        animation->setRepeatCount(Animation::kForever);
    }
    animation->setAutoreverses(context.autoreverse);
    noteBlocker(context, animation);
    return animation;
}

// Installed lazily by the first block, so until then view layers get no actions from here.
void ensureProvider() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        View::setLayerActionProvider(actionForViewLayer);
    }
}

/// Lays out the windows and the views changed so far, inside the block.
void runLayoutPass(Context& context) {
    // Index loop: layout inside the block can change more layers, and rememberView then appends to
    // touchedViews. Those views are laid out too, and growing the vector does not invalidate an
    // index the way it would a range-for iterator.
    for (std::size_t i = 0; i < context.touchedViews.size(); ++i) {
        if (const auto view = context.touchedViews[i].lock()) {
            view->layoutIfNeeded();
        }
    }
    // Windows are laid out after the touched views, catching any pending layout left over.
    const auto windows = Application::shared().windows();
    for (const auto& window : windows) {
        window->layoutIfNeeded();
    }
}

/// Runs `block` with `context` on top, inside a transaction whose completion is `completion`.
void runInContext(Context& context, const ViewAnimation::Block& block, bool layoutSubviews,
                  ViewAnimation::Completion completion,
                  const std::function<void()>& beforeCommit = nullptr) {
    // The provider must be in place before the block changes any layer.
    ensureProvider();
    Transaction::begin();
    // An empty handler stands in when no completion was given.
    Transaction::setCompletion(completion ? std::move(completion) : [](bool) {});
    contexts().push_back(&context);
    if (block) {
        block();
    }
    // The layout pass runs while the context is still on the stack, so frames set by
    // layoutSubviews animate with the block's settings.
    if (layoutSubviews) {
        runLayoutPass(context);
    }
    // Popped before beforeCommit, so changes made there are not recorded by this context; the
    // animations it adds still belong to this transaction.
    contexts().pop_back();
    if (beforeCommit) {
        beforeCommit();
    }
    Transaction::commit();
}

// NaN, infinity, zero and negatives all become 0; for example -2 gives 0.
double validDuration(double duration) {
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

double validDelay(double delay) {
    return std::isfinite(delay) && delay > 0 ? delay : 0;
}

/// Applies the inheritance rules of nested blocks.
void inherit(Context& context, const AnimationOptions& options) {
    const auto& stack = contexts();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Context& outer = **it;
        if (outer.kind == Context::Kind::Curve || outer.kind == Context::Kind::Spring) {
            if (!options.overrideInheritedDuration) {
                context.duration = outer.duration;
            }
            if (!options.overrideInheritedCurve) {
                context.curve = outer.curve;
            }
            return;
        }
        if (outer.kind == Context::Kind::Disabled) {
            context.kind = Context::Kind::Disabled;
            return;
        }
        return;
    }
}

} // namespace

void ViewAnimation::animate(double duration, double delay, const AnimationOptions& options,
                            const Block& animations, Completion completion) {
    Context context;
    context.duration = validDuration(duration);
    context.delay = validDelay(delay);
    context.curve = options.curve;
    context.beginFromCurrentState = options.beginFromCurrentState;
    context.repeat = options.repeat;
    context.autoreverse = options.autoreverse;
    context.allowUserInteraction = options.allowUserInteraction;
    inherit(context, options);
    // This runs after inherit, so an inherited duration counts. With no duration and no delay,
    // changes jump. Duration 0 with delay 0.2 gives a 1e-6 s animation, so the value changes once
    // the delay is over.
    if (!(context.duration > 0) && !(context.delay > 0)) {
        context.kind = Context::Kind::Disabled;
    } else if (!(context.duration > 0)) {
        context.duration = 1e-6; // a delayed jump
    }
    runInContext(context, animations, options.layoutSubviews, std::move(completion));
}

void ViewAnimation::animate(double duration, const Block& animations, Completion completion) {
    animate(duration, 0, AnimationOptions{}, animations, std::move(completion));
}

// No inherit call here, and, unlike animate, a delay does not rescue a zero duration.
void ViewAnimation::animateWithSpring(double duration, double delay, double dampingRatio,
                                      double initialVelocity, const AnimationOptions& options,
                                      const Block& animations, Completion completion) {
    Context context;
    context.kind = Context::Kind::Spring;
    context.duration = validDuration(duration);
    context.delay = validDelay(delay);
    context.dampingRatio = std::isfinite(dampingRatio) && dampingRatio > 0 ? dampingRatio : 1;
    context.velocity = std::isfinite(initialVelocity) ? initialVelocity : 0;
    context.allowUserInteraction = options.allowUserInteraction;
    context.beginFromCurrentState = options.beginFromCurrentState;
    context.repeat = options.repeat;
    context.autoreverse = options.autoreverse;
    if (!(context.duration > 0)) {
        context.kind = Context::Kind::Disabled;
    }
    runInContext(context, animations, options.layoutSubviews, std::move(completion));
}

// No transaction of its own. Disabled actions stop layer actions, and the Disabled context makes
// nested animate blocks disabled through inherit.
void ViewAnimation::performWithoutAnimation(const Block& block) {
    ensureProvider();
    Context context;
    context.kind = Context::Kind::Disabled;
    Transaction::DisableActionsScope noActions;
    contexts().push_back(&context);
    if (block) {
        block();
    }
    contexts().pop_back();
}

bool ViewAnimation::isInAnimationBlock() {
    const auto& stack = contexts();
    // Only the innermost block counts; a performWithoutAnimation inside an animation block answers
    // false.
    return !stack.empty() && stack.back()->kind != Context::Kind::Disabled;
}

// Skips finished animations, then checks each running animation on the layer against the blocker
// list; the cost grows with keys times list length.
bool ViewAnimation::blocksUserInteraction(const Layer& layer, double now) {
    if (!layer.hasAnimations()) {
        return false;
    }
    const auto& list = interactionBlockers();
    for (const auto& key : layer.animationKeys()) {
        const auto animation = layer.animation(key);
        if (!animation || animation->isFinished(now)) {
            continue;
        }
        for (const auto& weak : list) {
            if (weak.lock() == animation) {
                return true;
            }
        }
    }
    return false;
}

bool ViewAnimation::areAnimationsEnabled() {
    return g_animationsEnabled;
}

void ViewAnimation::setAnimationsEnabled(bool enabled) {
    g_animationsEnabled = enabled;
}

// --- Transitions -----------------------------------------------------------------------------

void ViewAnimation::transition(const std::shared_ptr<View>& fromView,
                               const std::shared_ptr<View>& toView, double duration,
                               ViewTransition transition, Completion completion) {
    // The failure completion is posted to the main run loop, so it runs after this call returns,
    // never within it.
    if (!fromView || !toView || fromView == toView) {
        base::Log::warning(kViewAnimationLog, "transition needs two different views");
        if (completion) {
            base::RunLoop::main().post([completion = std::move(completion)] { completion(false); });
        }
        return;
    }
    // toView is moved above fromView only when fromView has a superview; otherwise it stays where
    // it is.
    if (const auto superview = fromView->superview()) {
        superview->insertSubviewAbove(toView, fromView);
    }
    // fromAlpha is restored after removal so fromView can be shown again later; toAlpha is the
    // value the fade brings toView back to.
    const double fromAlpha = fromView->alpha();
    const double toAlpha = toView->alpha();
    const std::weak_ptr<View> weakFrom = fromView;
    // Holds fromView weakly, so a pending transition does not keep it alive.
    auto finish = [weakFrom, fromAlpha, completion = std::move(completion)](bool finished) {
        if (const auto from = weakFrom.lock()) {
            from->removeFromSuperview();
            performWithoutAnimation([&] { from->setAlpha(fromAlpha); });
        }
        if (completion) {
            completion(finished);
        }
    };
    // With no transition or no duration, an empty disabled block still runs finish through its
    // transaction completion: fromView is removed and toView keeps its alpha.
    if (transition == ViewTransition::None || !(validDuration(duration) > 0)) {
        Context context;
        context.kind = Context::Kind::Disabled;
        runInContext(context, nullptr, false, std::move(finish));
        return;
    }
    // toView starts fully transparent without an animation, then cross-fades with fromView.
    // Overriding the inherited duration and curve keeps an enclosing block from changing the
    // transition's timing.
    performWithoutAnimation([&] { toView->setAlpha(0); });
    AnimationOptions options;
    options.overrideInheritedDuration = true;
    options.overrideInheritedCurve = true;
    animate(
        duration, 0, options,
        [&] {
            toView->setAlpha(toAlpha);
            fromView->setAlpha(0);
        },
        std::move(finish));
}

void ViewAnimation::transitionWithView(const std::shared_ptr<View>& view, double duration,
                                       ViewTransition transition, const Block& animations,
                                       Completion completion) {
    if (!view) {
        base::Log::warning(kViewAnimationLog, "transition without a view");
        if (completion) {
            base::RunLoop::main().post([completion = std::move(completion)] { completion(false); });
        }
        return;
    }
    // No animation: the changes are applied in a disabled block, and the completion runs through
    // its transaction.
    if (transition == ViewTransition::None || !(validDuration(duration) > 0)) {
        Context context;
        context.kind = Context::Kind::Disabled;
        runInContext(context, animations, false, std::move(completion));
        return;
    }
    // The old look, on top of the view's content, fades out over the new one.
    const gfx::Rect bounds = view->bounds();
    auto overlay = Layer::make();
    overlay->setName("transition snapshot");
    {
        Transaction::DisableActionsScope noActions;
        // Sized and centred in the view's bounds space; bounds at origin (10, 20) with size 100 ×
        // 50 give position (60, 45). This is set with actions disabled, so the setup does not
        // animate.
        overlay->setBounds({{0, 0}, bounds.size});
        overlay->setPosition(
            {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2});
        // Rendered before the changes run, so the overlay holds the old look.
        overlay->setContents(view->renderImage(bounds));
        view->layer()->addSublayer(overlay);
    }
    // The new look is applied at once, hidden under the overlay.
    performWithoutAnimation(animations);
    const std::weak_ptr<Layer> weakOverlay = overlay;
    Context context;
    context.kind = Context::Kind::Disabled;
    // A disabled context, so only the explicit fade animates; the completion removes the overlay.
    runInContext(
        context, nullptr, false,
        [weakOverlay, completion = std::move(completion)](bool finished) {
            if (const auto layer = weakOverlay.lock()) {
                layer->removeFromSuperlayer();
            }
            if (completion) {
                completion(finished);
            }
        },
        [&] {
            // The fade is added in beforeCommit so it joins this transaction. The model opacity is
            // set to 0 without an action, so the overlay stays invisible after the fade until it
            // is removed.
            auto fade = BasicAnimation::make("opacity");
            fade->setFromValue(1.0);
            fade->setToValue(0.0);
            fade->setDuration(duration);
            fade->setTimingFunction(TimingFunction::easeInEaseOut());
            {
                Transaction::DisableActionsScope noActions;
                overlay->setOpacity(0);
            }
            overlay->addAnimation(fade, "opacity");
        });
}

// --- Keyframes -------------------------------------------------------------------------------

namespace {

// Closes the current part: each touched track gets a segment from its value before the part to its
// current model value, spanning partStart to partStart + partDuration. Tracks whose layer is gone
// or that have no value are skipped.
void closePart(KeyframeRecorder& recorder) {
    for (const auto& [index, before] : recorder.touched) {
        KeyTrack& track = recorder.tracks[index];
        const auto layer = track.layer.lock();
        if (!layer) {
            continue;
        }
        const auto after = layer->model().valueForKeyPath(track.key);
        if (!after) {
            continue;
        }
        track.segments.push_back(
            {recorder.partStart, recorder.partStart + recorder.partDuration, before, *after});
    }
    // Cleared so the next part records its own first values.
    recorder.touched.clear();
}

} // namespace

void ViewAnimation::animateKeyframes(double duration, double delay,
                                     const KeyframeAnimationOptions& options,
                                     const Block& animations, Completion completion) {
    KeyframeRecorder recorder;
    Context context;
    context.kind = Context::Kind::Keyframes;
    context.duration = validDuration(duration);
    context.delay = validDelay(delay);
    context.beginFromCurrentState = options.beginFromCurrentState;
    context.allowUserInteraction = options.allowUserInteraction;
    context.keyframes = &recorder;
    // A delay does not rescue a zero duration here: changes jump and build does nothing.
    if (!(context.duration > 0)) {
        context.kind = Context::Kind::Disabled;
        context.keyframes = nullptr;
    }
    const bool animated = context.kind == Context::Kind::Keyframes;
    const auto build = [&] {
        if (!animated) {
            return;
        }
        // Closes the default part, which holds changes made outside any addKeyframe.
        closePart(recorder);
        for (auto& track : recorder.tracks) {
            const auto layer = track.layer.lock();
            if (!layer || track.segments.empty()) {
                continue;
            }
            // Stable, so parts with the same start keep the order they were added in.
            std::stable_sort(track.segments.begin(), track.segments.end(),
                             [](const auto& a, const auto& b) { return a.start < b.start; });
            // Keyframe times never go backwards: each start is clamped to the previous time.
            // Initial 0 with a segment [0.25, 0.75] from 0 to 10 gives values {0, 0, 10, 10} at
            // times {0, 0.25, 0.75, 1}. A later segment starting at 0.5 begins at 0.75.
            std::vector<AnimatableValue> values{track.initial};
            std::vector<double> times{0.0};
            for (const auto& segment : track.segments) {
                const double start = std::clamp(segment.start, times.back(), 1.0);
                const double end = std::clamp(segment.end, start, 1.0);
                values.push_back(segment.from);
                times.push_back(start);
                values.push_back(segment.to);
                times.push_back(end);
            }
            // Holds the last value until time 1.
            values.push_back(values.back());
            times.push_back(1.0);
            auto animation = KeyframeAnimation::make(track.key);
            animation->setValues(std::move(values));
            animation->setKeyTimes(std::move(times));
            animation->setCalculationMode(options.calculationMode);
            animation->setDuration(context.duration);
            animation->setBeginOffset(context.delay);
            animation->setFillMode(FillMode::Backwards);
            if (options.repeat) {
                animation->setRepeatCount(Animation::kForever);
            }
            animation->setAutoreverses(options.autoreverse);
            noteBlocker(context, animation);
            // Added directly, because these changes produced no action when they were made.
            layer->addAnimation(animation, track.key);
        }
    };
    runInContext(context, animations, options.layoutSubviews, std::move(completion), build);
}

// Parts take absolute relative times; a nested addKeyframe is not scaled into its outer part.
void ViewAnimation::addKeyframe(double relativeStart, double relativeDuration,
                                const Block& animations) {
    auto& stack = contexts();
    if (stack.empty() || stack.back()->kind != Context::Kind::Keyframes) {
        // Outside a keyframe container the part simply runs.
        if (animations) {
            animations();
        }
        return;
    }
    KeyframeRecorder& recorder = *stack.back()->keyframes;
    // Changes made before this call belong to the enclosing part, so they are closed first.
    closePart(recorder);
    const double savedStart = recorder.partStart;
    const double savedDuration = recorder.partDuration;
    // NaN becomes 0, and the duration is capped so that the part ends by 1: start 0.8 with
    // duration 0.5 gives duration 0.2.
    recorder.partStart = std::clamp(std::isfinite(relativeStart) ? relativeStart : 0.0, 0.0, 1.0);
    recorder.partDuration = std::clamp(std::isfinite(relativeDuration) ? relativeDuration : 0.0,
                                       0.0, 1.0 - recorder.partStart);
    if (animations) {
        animations();
    }
    // Closed with this part's times before the outer part's times are restored.
    closePart(recorder);
    recorder.partStart = savedStart;
    recorder.partDuration = savedDuration;
}

} // namespace kit
