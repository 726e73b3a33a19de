#pragma once

#include <functional>
#include <thread>

namespace base {

/// True on the main thread: the thread that runs the main run loop, views, gestures and timers.
/// By default that is the process's initial thread (the one that entered `main`, which is also
/// where GoogleTest runs its cases). Cheap; safe from any thread.
bool isMainThread();

/// Makes the calling thread the main thread. Only for programs that run the main run loop on a
/// thread other than the initial one; call it before any other thread asks `isMainThread()`.
void setMainThreadToCurrent();

/// Called when a main-thread-only function runs elsewhere. The default handler logs the place
/// and aborts; tests may install one that records instead. Returns the previous handler;
/// an empty function restores the default.
using MainThreadViolationHandler =
    std::function<void(const char* file, int line, const char* function)>;
MainThreadViolationHandler setMainThreadViolationHandler(MainThreadViolationHandler handler);

namespace detail {
void reportMainThreadViolation(const char* file, int line, const char* function);
} // namespace detail

} // namespace base

/// Debug check for UI mutators and other main-thread-only code. Compiled out with NDEBUG.
#ifdef NDEBUG
#define TSN_ASSERT_MAIN_THREAD() static_cast<void>(0)
#else
#define TSN_ASSERT_MAIN_THREAD()                                                                   \
    (::base::isMainThread()                                                                        \
         ? static_cast<void>(0)                                                                    \
         : ::base::detail::reportMainThreadViolation(__FILE__, __LINE__, __func__))
#endif
