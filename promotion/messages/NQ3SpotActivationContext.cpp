/*
 * Formats the context for logging: its address, both flags as numbers, and whether a completion is
 * set.
 */
#include "promotion/messages/NQ3SpotActivationContext.h"

#include <cstdio>

std::string NQ3SpotActivationContext::description() const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "<NQ3SpotActivationContext: %p; isGoingToShow=%ld, shouldShow=%ld, "
                  "showCompletion=%s>",
                  static_cast<const void*>(this), static_cast<long>(isGoingToShow),
                  static_cast<long>(shouldShow), showCompletion ? "<block>" : "(null)");
    return text;
}
