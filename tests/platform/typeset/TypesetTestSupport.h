#pragma once

// Faces the typeset tests pin, and a skip when one is missing on this machine.

#include "platform/typeset/FontRegistry.h"

#include <gtest/gtest.h>

namespace typeset_test {

inline constexpr const char* kSans = "Roboto-Regular";
inline constexpr const char* kDisplay = "LobsterTwo";
/// A face with U+1D11E, which Roboto lacks.
inline constexpr const char* kSymbols = "DejaVuSans";

inline bool hasFace(const char* name) {
    return typeset::FontRegistry::shared().isInstalled(name);
}

} // namespace typeset_test

#define TSN_REQUIRE_FACE(name)                                                                     \
    do {                                                                                           \
        if (!typeset_test::hasFace(name)) {                                                        \
            GTEST_SKIP() << "font " << (name) << " is not installed";                              \
        }                                                                                          \
    } while (false)
