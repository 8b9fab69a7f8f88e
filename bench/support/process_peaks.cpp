/*
 * Reads this process's own figures from /proc/self and getrusage. It also runs a sampler thread
 * that polls the thread and descriptor counts every 10 ms and keeps only the largest values until
 * Stop joins it.
 */
#include "process_peaks.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace vistrel::bench {

long StatusValue(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key)) {
            // stol skips the whitespace after the key, so "Threads:\t7" gives 7.
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

long OpenDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

PeakSampler::PeakSampler()
    : thread_([this] {
          while (!stop_) {
              // A peak only grows: a later, smaller count leaves it unchanged.
              peakThreads_ = std::max(peakThreads_.load(), StatusValue("Threads:"));
              peakFds_ = std::max(peakFds_.load(), OpenDescriptors());
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      }) {}

void PeakSampler::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace vistrel::bench
