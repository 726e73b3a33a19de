#pragma once

// Waiting for the filter thumbnails in a test: a worker waits for the thumbnail queue and then
// posts back, while the main loop keeps running (the processor may need the main thread while
// a thumbnail renders).

#include "adjustments/TSNFilterPreviewsProvider.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "tests/support/Settle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace filterstest {

/// Lets the queued thumbnails finish and reach their items.
inline void settleThumbnails(const std::shared_ptr<TSNFilterPreviewsProvider>& provider) {
    const auto done = std::make_shared<std::atomic<bool>>(false);
    base::DispatchQueue::global().async([provider, done] {
        provider->waitUntilOperationsFinished();
        base::DispatchQueue::main().async([done] { *done = true; });
    });
    EXPECT_TRUE(base::RunLoop::main().runUntil([done] { return done->load(); },
                                               testsupport::kWorkLimitSeconds))
        << "the thumbnails are still being made";
    base::RunLoop::main().runUntilIdle();
}

} // namespace filterstest
