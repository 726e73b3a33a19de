#include "platform/base/OwnThread.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/ThreadPool.h"

#include <memory>

namespace base {

void runOnOwnThread(std::string name, QueuePriority priority, std::function<void()> task) {
    // Shared, so that the task is still here for the pool when no thread can be made.
    auto shared = std::make_shared<std::function<void()>>(std::move(task));
    if (!detail::startOwnThread(name, detail::laneFor(priority), [shared] { (*shared)(); })) {
        Log::warning("dispatch", "no thread for " + name + "; it runs on the pool");
        DispatchQueue::global(priority).async([shared] { (*shared)(); });
    }
}

} // namespace base
