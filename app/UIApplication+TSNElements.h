#pragma once

// The top-most view controller of the application.

#include "platform/kit/Application.h"
#include "platform/kit/ViewController.h"

#include <memory>

/// tsn_topViewController applied to the key window's root view controller; nullptr without a key
/// window.
std::shared_ptr<kit::ViewController> tsn_topViewController(const kit::Application& application);

/// For the root navigation container: its host controller followed further; for a controller
/// that presents another: the presented one followed further; otherwise the controller itself.
std::shared_ptr<kit::ViewController>
tsn_topViewController(const kit::Application& application,
                      const std::shared_ptr<kit::ViewController>& controller);
