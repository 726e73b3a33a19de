/*
 * Runs the preload cycle. The public entry points hop to the main queue while holding a strong
 * handle. `preloadOnMain` queues completions and starts `initiatePreloading` only once, and
 * `completeOnMain` flips the state and posts each queued completion as its own main-queue task.
 * Whether a completion runs at once, waits, or causes a new preload is decided by the two flags
 * together with whether the view is loaded.
 */
#include "promotion/wall/KGBaseViewController.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Window.h"

namespace {

std::shared_ptr<KGBaseViewController> kgBaseHandle(KGBaseViewController& controller) {
    return std::static_pointer_cast<KGBaseViewController>(controller.sharedController());
}

} // namespace

// The strong handle keeps the controller alive until the main queue runs the request.
void KGBaseViewController::preloadWithCompletion(Completion completion) {
    base::DispatchQueue::main().async(
        [self = kgBaseHandle(*this), completion = std::move(completion)]() mutable {
            self->preloadOnMain(std::move(completion));
        });
}

// The completion and the timer both run on the main queue and share the flag, so `done` is called
// once, by whichever comes first; a timeout does not stop the preload itself.
void KGBaseViewController::preloadWithTimeout(double seconds,
                                              std::function<void(bool ready)> done) {
    auto answered = std::make_shared<bool>(false);
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    preloadWithCompletion([answered, shared] {
        if (!*answered) {
            *answered = true;
            (*shared)(true);
        }
    });
    base::DispatchQueue::main().after(seconds, [answered, shared] {
        if (!*answered) {
            *answered = true;
            (*shared)(false);
        }
    });
}

void KGBaseViewController::preloadOnMain(Completion completion) {
    TSN_ASSERT_MAIN_THREAD();
    // A controller that is already preloaded runs the completion at once, within this call.
    if (isPreloaded()) {
        if (completion) {
            completion();
        }
        return;
    }
    const bool start = !m_isPreloading;
    if (completion) {
        m_completions.push_back(std::move(completion));
    }
    if (!start) {
        return;
    }
    // `m_isPreloading` is set before the view loads, so a `viewDidLoad` triggered by
    // `loadViewIfNeeded` sees it and starts no second preload.
    m_isPreloading = true;
    m_wasPreloaded = false;
    loadViewIfNeeded();
    initiatePreloading();
}

void KGBaseViewController::completePreloading() {
    base::DispatchQueue::main().async([self = kgBaseHandle(*this)] { self->completeOnMain(); });
}

void KGBaseViewController::completeOnMain() {
    if (!m_isPreloading) {
        return;
    }
    m_isPreloading = false;
    m_wasPreloaded = true;
    // The list is emptied before anything is posted, so a preload started later collects its own
    // completions.
    auto completions = std::move(m_completions);
    m_completions.clear();
    for (auto& completion : completions) {
        base::DispatchQueue::main().async(std::move(completion));
    }
}

bool KGBaseViewController::isPreloaded() const {
    TSN_ASSERT_MAIN_THREAD();
    // A view unloaded by the memory sweep makes the controller count as not preloaded, so the next
    // request preloads again.
    return m_wasPreloaded && isViewLoaded() && !m_isPreloading;
}

void KGBaseViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (!m_isPreloading) {
        m_wasPreloaded = false;
        preloadWithCompletion(nullptr);
    }
}

void KGBaseViewController::sweepControllerOnMemoryWarning() {
    setView(nullptr);
    m_wasPreloaded = false;
}

void KGBaseViewController::didReceiveMemoryWarning() {
    const auto view = viewIfLoaded();
    // Only a controller whose view is off-window and not in the middle of a preload frees its
    // content.
    if (view && !view->window() && !m_isPreloading) {
        sweepControllerOnMemoryWarning();
    }
}
