#pragma once

// What every benchmark program shares: the headline lines it ends with, the growth fit of a
// cost measured at several sizes, and the timing helpers of its comparisons.
//
//   ratio NAME = X          ours / reference measured in the same run (lower is better)
//   figure NAME = N unit    a measured quantity
//   figure NAME_vs_X = F x  our road over another road of ours (a self-comparison, no reference)
//   figure NAME_growth = X  the exponent b of cost = a size^b fitted through the sizes on
//                           log-log axes: 1 is linear, 2 quadratic; a bend shows at once.

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Processor time of the whole process (all its threads), in seconds: reported beside wall times,
/// which a loaded machine stretches.
inline double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// Processor time of the calling thread, in seconds: what a loaded machine's preemption does not
/// stretch, printed beside the clock figures of main-thread work.
inline double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The cores this process may run on (what `taskset` leaves it): the thread count every
/// reference library is given, as our worker pool sizes itself by the same count.
inline int usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        return std::max(1, CPU_COUNT(&allowed));
    }
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

/// The least-squares slope of log(cost) over log(size): the exponent b of cost = a size^b.
/// Points with a size or cost <= 0 are left out; 0 with fewer than two distinct sizes.
inline double growthExponent(const std::vector<double>& sizes, const std::vector<double>& costs) {
    std::vector<double> xs;
    std::vector<double> ys;
    for (std::size_t i = 0; i < std::min(sizes.size(), costs.size()); ++i) {
        if (sizes[i] > 0 && costs[i] > 0) {
            xs.push_back(std::log(sizes[i]));
            ys.push_back(std::log(costs[i]));
        }
    }
    if (xs.size() < 2) {
        return 0.0;
    }
    const double n = static_cast<double>(xs.size());
    double mx = 0;
    double my = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i] / n;
        my += ys[i] / n;
    }
    double sxy = 0;
    double sxx = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0.0;
}

inline void printRatio(const std::string& name, double value) {
    std::printf("ratio %s = %.3f\n", name.c_str(), value);
}

inline void printFigure(const std::string& name, double value, const std::string& unit) {
    std::printf("figure %s = %.2f %s\n", name.c_str(), value, unit.c_str());
}

/// "figure NAME = F x": how many times another road of ours a road costs. Such a comparison has
/// no outside reference, so it is never a ratio headline; three significant digits.
inline void printFactor(const std::string& name, double value) {
    std::printf("figure %s = %.3g x\n", name.c_str(), value);
}

/// A reference that could not be measured (its library is not installed).
inline void printMissing(const std::string& kind, const std::string& name, const std::string& why) {
    std::printf("%s %s = n/a (%s)\n", kind.c_str(), name.c_str(), why.c_str());
}

/// One size of a growth series: its name suffix ("1mp", "100"), its size, its cost.
struct GrowthPoint {
    std::string suffix;
    double size = 0;
    double cost = 0;
};

/// "figure <name>_<suffix> = cost unit" for each point, then "figure <name>_growth = b".
inline void printGrowth(const std::string& name, const std::vector<GrowthPoint>& points,
                        const std::string& unit) {
    std::vector<double> sizes;
    std::vector<double> costs;
    for (const GrowthPoint& point : points) {
        printFigure(name + "_" + point.suffix, point.cost, unit);
        sizes.push_back(point.size);
        costs.push_back(point.cost);
    }
    std::printf("figure %s_growth = %.2f\n", name.c_str(), growthExponent(sizes, costs));
}

/// Medians (seconds) of ours and of a reference run in turn, `runs` times each after one
/// warm-up each, so that a busy machine slows both alike.
struct Paired {
    double ours = 0;
    double reference = 0;
    double ratio() const { return reference > 0 ? ours / reference : 0.0; }
};

inline Paired timePaired(const std::function<void()>& ours, const std::function<void()>& reference,
                         int runs) {
    ours();
    reference();
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        ours();
        a.push_back(secondsSince(start));
        start = Clock::now();
        reference();
        b.push_back(secondsSince(start));
    }
    return {median(a), median(b)};
}

/// The median time (seconds) of `runs` runs after one warm-up.
inline double timeMedian(const std::function<void()>& work, int runs) {
    work();
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        samples.push_back(secondsSince(start));
    }
    return median(samples);
}

} // namespace benchsupport
