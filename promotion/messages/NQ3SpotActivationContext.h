#pragma once

// What a spot callback sees of a spot request, and may change: `shouldShow` set to false stops
// the show; `showCompletion` is called (main thread) once a shown message has closed.

#include <functional>
#include <string>

class NQ3SpotActivationContext {
public:
    bool isGoingToShow = false;
    bool shouldShow = true;
    std::function<void()> showCompletion;

    /// "<NQ3SpotActivationContext: 0x...; isGoingToShow=1, shouldShow=1, showCompletion=...>"
    std::string description() const;
};
