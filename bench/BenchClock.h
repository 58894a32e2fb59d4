#pragma once
// Wall time and peak resident memory for the benchmarks that print their own figures, and a wait
// on the event loop for those that drive windows.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vorla::bench {

// Seconds on a steady clock.
inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process so far (user and system, all threads), in seconds: the work
// done, which a loaded machine stretches less than the wall time.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Peak resident memory of the process in MiB (VmHWM), and a reset of the mark where supported.
inline double peakMiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The value below which the fraction q of the samples lie (0.5: the median; 0.95: the 95th
// percentile), taken from the sorted samples; 0 without samples.
inline double percentile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * q))];
}

// Runs the event loop until the predicate holds or the time runs out; answers whether it holds.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace vorla::bench
