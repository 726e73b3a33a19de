#pragma once

// What the entry point does once a window backend exists: installs the analytics sinks and the
// desktop stand-ins, sets TSNAppDelegate as the application's delegate and launches it. Shared by
// main() (the SDL window) and the start-up benchmark (the headless backend), so both take the
// same road to the first frame.

#include "app/LaunchArguments.h"
#include "platform/kit/Backend.h"

#include <memory>

/// Launches the application on `backend`. Returns false when no screen could be created.
bool TSNLaunchApplication(const std::shared_ptr<kit::Backend>& backend,
                          const LaunchArguments& arguments);
