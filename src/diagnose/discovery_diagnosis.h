#pragma once

// Collects a DiscoveryReport in the calling thread's network namespace: the
// adapters, a bind of the reply port, the ICMP sockets, then one full search
// whose cameras are counted per adapter.

#include <atomic>
#include <mutex>

#include "diagnose/discovery_report.h"
#include "discovery/device_search.h"
#include "discovery/kdsp_client.h"
#include "discovery/udp_endpoint.h"

namespace vistrel {

class DiscoveryDiagnosis {
  public:
    // timings.fullPasses sets the search's passes.
    explicit DiscoveryDiagnosis(SearchTimings timings = {});

    // With a KDSP session of its own: the reply port is bound and freed
    // first, then the session takes it for the search.
    DiscoveryReport Run();
    // Through a client that already runs (it holds the reply port, which is
    // therefore not tested) and its sockets, into rows of the diagnosis's own.
    // No other search may run on the client meanwhile.
    DiscoveryReport Run(CKdspClient& client, const InterfaceSockets& sockets);

    // From any thread: a search in progress ends within a second, and none
    // starts afterwards.
    void Cancel();

  private:
    class ReplyTally;
    // The full search over the report's adapters; counts its cameras.
    void Search(DeviceSearch& search, const DeviceList& rows, const InterfaceSockets& sockets,
                const ReplyTally& tally, DiscoveryReport& report);

    SearchTimings timings_;
    std::mutex mutex_;
    bool cancelled_ = false;
    DeviceSearch* running_ = nullptr;
};

}  // namespace vistrel
