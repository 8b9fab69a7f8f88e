#pragma once

// What the benchmark measures of a process: its own /proc/self figures,
// sampled while a run works.

#include <atomic>
#include <string_view>
#include <thread>

namespace vistrel::bench {

// A "Key:" line's number from /proc/self/status (kB for memory), or -1.
long StatusValue(std::string_view key);
long OpenDescriptors();
// User and system time of the calling process.
double CpuSeconds();

// Samples the process's threads and descriptors every 10 ms while it lives.
class PeakSampler {
  public:
    PeakSampler();
    ~PeakSampler() { Stop(); }
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;

    void Stop();
    long PeakThreads() const { return peakThreads_; }
    long PeakFds() const { return peakFds_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peakThreads_{0};
    std::atomic<long> peakFds_{0};
    std::thread thread_;
};

}  // namespace vistrel::bench
