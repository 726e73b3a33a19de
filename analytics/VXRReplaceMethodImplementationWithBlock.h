#pragma once

// Replaces operation `selector` of hookable class `className` by `block` and returns the
// implementation in place before (empty when there was none, or for an empty block), so that the
// block can call it. A class that only inherited the operation gets the block as its own and its
// parent keeps its implementation. See kit::HookRegistry; install hooks behind std::call_once.

#include "platform/kit/HookRegistry.h"

#include <functional>
#include <string>

template <class Signature>
std::function<Signature> VXRReplaceMethodImplementationWithBlock(const std::string& className,
                                                                 const std::string& selector,
                                                                 std::function<Signature> block) {
    return kit::HookRegistry::shared().replace<Signature>(className, selector, std::move(block));
}
