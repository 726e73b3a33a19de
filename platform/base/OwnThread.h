#pragma once

#include "platform/base/QueuePriority.h"

#include <functional>
#include <string>

namespace base {

/// Runs `task` once on a new thread of its own, named `name`, and returns at once; the thread
/// ends with the task. It runs at the scheduling priority of `priority`'s pool workers (see
/// DispatchQueue::global). For a one-off job that should not make the pool start a whole set of
/// workers (a check at launch). An exception escaping the task is logged. When the system makes
/// no thread, the task goes to the global queue of that priority instead.
void runOnOwnThread(std::string name, QueuePriority priority, std::function<void()> task);

} // namespace base
