#pragma once

// The base of every banner-wall screen: a controller that prepares its content before it is
// shown ("preloading") and then runs the completions callers queued, in order, on the main
// thread.
//
// `preloadWithCompletion` starts the work once (`initiatePreloading`, after the view is loaded)
// and queues the completion; on a preloaded controller the completion runs at once.
// `completePreloading` (any thread) ends the preload; a second call does nothing. A view
// loaded some other way starts a preload by itself. `preloadWithTimeout` is the same with a
// limit: its completion learns whether the content came in time, and a late arrival is not
// reported to it. Main thread, except the two entry points named "any thread".

#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

class KGBaseViewController : public kit::ViewController {
public:
    using Completion = std::function<void()>;

    /// Any thread; see the header comment.
    void preloadWithCompletion(Completion completion);
    /// Preloads; `done(true)` once ready, or `done(false)` when `seconds` pass first.
    void preloadWithTimeout(double seconds, std::function<void(bool ready)> done);
    /// Any thread.
    void completePreloading();

    bool isPreloaded() const;
    bool isPreloadingNow() const { return m_isPreloading; }

    /// Starts the content's work; the base does nothing.
    virtual void initiatePreloading() {}
    /// Frees what can be rebuilt; the base unloads the view.
    virtual void sweepControllerOnMemoryWarning();

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

private:
    void preloadOnMain(Completion completion);
    void completeOnMain();

    bool m_isPreloading = false;
    bool m_wasPreloaded = false;
    std::vector<Completion> m_completions;
};
