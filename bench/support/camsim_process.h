#pragma once

// vistrel-camsim as a separate process in a lab namespace, for benchmarks
// that time the client alone: started on a fleet file, stopped when this goes.

#include <string>
#include <vector>

#include "lab_network.h"

namespace vistrel::bench {

std::string FileText(const std::string& path);

class CamsimProcess {
  public:
    // Runs camsimPath with the fleet and the extra options (such as "--web")
    // on host, holding the cameras' addresses on its va0; waits up to 10 s for
    // it to answer.
    CamsimProcess(const test::LabNetwork& lab, const std::string& host,
                  const std::string& camsimPath, const std::string& fleetJson,
                  const std::string& options);
    ~CamsimProcess();
    CamsimProcess(const CamsimProcess&) = delete;
    CamsimProcess& operator=(const CamsimProcess&) = delete;

    bool Serving() const;
    std::string Log() const;

  private:
    std::string dir_;
    int pid_ = -1;
};

}  // namespace vistrel::bench
