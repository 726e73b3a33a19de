/*
 * Keeps a per-thread stack of transaction frames holding the action, duration, timing and
 * completion settings; every getter and setter works on the top frame. begin copies the top frame,
 * so nested transactions inherit its settings and its completion group. commit pops a frame and
 * seals the group only if that frame created it. A CompletionGroup counts the animations that
 * joined it and, once sealed with none pending, posts its completion to the main run loop once.
 */
#include "platform/kit/Transaction.h"

#include "platform/base/RunLoop.h"

#include <vector>

namespace kit {

namespace {

struct Frame {
    bool disableActions = false;
    double duration = Transaction::kDefaultAnimationDuration;
    std::optional<TimingFunction> timingFunction;
    std::shared_ptr<Transaction::CompletionGroup> group;
    /// The group was made by this frame (sealed when it closes), not inherited.
    bool ownsGroup = false;
};

/// The implicit outermost frame sits at index 0 and is never popped.
std::vector<Frame>& frames() {
    // The stack starts with the implicit frame, so back() is always valid.
    thread_local std::vector<Frame> stack{Frame{}};
    return stack;
}

void closeFrame(Frame& frame) {
    if (frame.ownsGroup && frame.group) {
        const auto group = std::move(frame.group);
        frame.group.reset();
        group->seal();
    }
}

} // namespace

void Transaction::CompletionGroup::leave(bool finished) {
    // An extra leave cannot push the count below zero; a single unfinished member makes the whole
    // group report unfinished.
    if (m_pending > 0) {
        --m_pending;
    }
    m_allFinished = m_allFinished && finished;
    fireIfDone();
}

void Transaction::CompletionGroup::seal() {
    m_sealed = true;
    fireIfDone();
}

void Transaction::CompletionGroup::fireIfDone() {
    // Fires at most once, and only after seal with no member pending.
    if (m_fired || !m_sealed || m_pending > 0) {
        return;
    }
    m_fired = true;
    if (m_completion) {
        // The completion is moved into the posted task and runs on a later pass of the main run
        // loop, never inside leave or seal.
        base::RunLoop::main().post([completion = std::move(m_completion),
                                    finished = m_allFinished] { completion(finished); });
        m_completion = nullptr;
    }
}

void Transaction::begin() {
    auto& stack = frames();
    Frame next = stack.back();
    // The copy shares the enclosing group without owning it, so committing the inner frame does
    // not seal that group.
    next.ownsGroup = false;
    stack.push_back(std::move(next));
}

void Transaction::commit() {
    auto& stack = frames();
    // Index 0 is never popped, so an unmatched commit does nothing.
    if (stack.size() > 1) {
        Frame closing = std::move(stack.back());
        stack.pop_back();
        closeFrame(closing);
    }
}

int Transaction::depth() {
    return static_cast<int>(frames().size()) - 1;
}

void Transaction::flushImplicit() {
    auto& stack = frames();
    // Runs only when no explicit transaction is open: it resets the implicit frame to the defaults
    // and seals any group that frame owned.
    if (stack.size() == 1) {
        Frame closing = std::move(stack.front());
        stack.front() = Frame{};
        closeFrame(closing);
    }
}

bool Transaction::disableActions() {
    return frames().back().disableActions;
}

void Transaction::setDisableActions(bool disable) {
    frames().back().disableActions = disable;
}

double Transaction::animationDuration() {
    return frames().back().duration;
}

void Transaction::setAnimationDuration(double seconds) {
    // Negative and NaN durations are ignored.
    if (seconds >= 0) {
        frames().back().duration = seconds;
    }
}

std::optional<TimingFunction> Transaction::animationTimingFunction() {
    return frames().back().timingFunction;
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> function) {
    frames().back().timingFunction = function;
}

void Transaction::setCompletionBlock(std::function<void()> block) {
    if (!block) {
        setCompletion(nullptr);
        return;
    }
    setCompletion([block = std::move(block)](bool) { block(); });
}

void Transaction::setCompletion(CompletionGroup::Completion completion) {
    Frame& frame = frames().back();
    // Dropping the owned group discards its completion unsealed; an inherited group is left to its
    // owner, and the frame gets a group of its own.
    if (frame.ownsGroup && frame.group) {
        // Replaced: the earlier block no longer runs.
        frame.group = nullptr;
    }
    frame.group = std::make_shared<CompletionGroup>(std::move(completion));
    frame.ownsGroup = true;
}

std::shared_ptr<Transaction::CompletionGroup> Transaction::completionGroup() {
    return frames().back().group;
}

} // namespace kit
