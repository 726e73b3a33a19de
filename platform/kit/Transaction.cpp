#include "platform/kit/Transaction.h"

#include <vector>

namespace kit {

namespace {

struct Frame {
    bool disableActions = false;
    double duration = Transaction::kDefaultAnimationDuration;
};

/// The implicit outermost frame sits at index 0 and is never popped.
std::vector<Frame>& frames() {
    thread_local std::vector<Frame> stack{Frame{}};
    return stack;
}

} // namespace

void Transaction::begin() {
    auto& stack = frames();
    stack.push_back(stack.back());
}

void Transaction::commit() {
    auto& stack = frames();
    if (stack.size() > 1) {
        stack.pop_back();
    }
}

int Transaction::depth() {
    return static_cast<int>(frames().size()) - 1;
}

void Transaction::flushImplicit() {
    auto& stack = frames();
    if (stack.size() == 1) {
        stack.front() = Frame{};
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
    if (seconds >= 0) {
        frames().back().duration = seconds;
    }
}

} // namespace kit
