#pragma once

// The simulated cameras in a child process of their own, forked before the
// client starts any thread, so the client's memory, threads and descriptors
// are measured apart from the simulator's.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "camera_fleet.h"
#include "lab_network.h"
#include "platform/unique_fd.h"

namespace vistrel::bench {

// The child's own figures, taken when it stops.
struct SimulatorFigures {
    size_t uploadsAtOnce = 0;  // firmware uploads in flight at the cameras, all modes
    long peakRssKiB = 0;
    long peakThreads = 0;
    long peakFds = 0;
    double cpuSeconds = 0;
};

class SimulatorProcess {
  public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Forks a child that enters host's namespace and serves the fleet there
    // (KDSP and web, the addresses held on interface); returns once the
    // cameras serve. Call it while the calling process has one thread.
    bool Start(const test::LabNetwork& lab, const std::string& host, const std::string& interface,
               const camsim::Fleet& fleet, std::string& error);
    // Stops the cameras and waits for the child; its figures, or empty when
    // it ended without them.
    std::optional<SimulatorFigures> Stop();

  private:
    pid_t pid_ = -1;
    UniqueFd fromChild_;
    UniqueFd toChild_;  // closing it tells the child to stop
};

}  // namespace vistrel::bench
