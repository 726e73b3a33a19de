#pragma once

// Large structures shared with the main thread (a photo library's index of 100,000 photos) that
// must not be freed there: freeing one takes milliseconds, a visible pause of the main loop.

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"

#include <memory>
#include <utility>

namespace base {

/// Makes a shared `T` from `arguments`. When its last owner lets go on the main thread, it is
/// destroyed on a background worker instead; elsewhere it is destroyed at once, as usual.
template <class T, class... Arguments>
std::shared_ptr<T> makeSharedReleasedOffMainThread(Arguments&&... arguments) {
    return std::shared_ptr<T>(new T(std::forward<Arguments>(arguments)...), [](T* object) {
        if (isMainThread()) {
            DispatchQueue::global(QueuePriority::Background).async([object] { delete object; });
        } else {
            delete object;
        }
    });
}

} // namespace base
