#pragma once

// The processor time a page helper takes until it is gone, as the tests and the HTML bench
// measure what a helper escaping its budget costs (the launcher ends it and reaps it).

#include "platform/kit/htmlwire/HtmlProcessClock.h"

#include <unistd.h>

namespace htmlviewtest {

/// The processor time (s) process `pid` had taken when it was gone, read every millisecond
/// (two minutes at most); negative when it could not be read at all.
inline double processorSecondsAtEnd(pid_t pid) {
    double last = kit::htmlProcessorSeconds(pid);
    for (int tick = 0; tick < 120'000; ++tick) {
        const double now = kit::htmlProcessorSeconds(pid);
        if (now < 0) {
            break;
        }
        last = now;
        usleep(1000);
    }
    return last;
}

} // namespace htmlviewtest
