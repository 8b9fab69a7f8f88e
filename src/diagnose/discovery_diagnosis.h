#pragma once

// Collects a DiscoveryReport in the calling thread's network namespace: the
// adapters, a bind of the reply port, the ICMP sockets, then one full search
// whose cameras are counted per adapter.

#include <functional>
#include <mutex>

#include "diagnose/discovery_report.h"
#include "discovery/device_search.h"
#include "discovery/kdsp_client.h"
#include "discovery/udp_endpoint.h"

namespace vistrel {

// What the diagnosis searches through.
class IDiagnosisLink {
  public:
    virtual ~IDiagnosisLink() = default;
    virtual ISearchTransport& Transport() = 0;
    virtual bool HasSocket(int adapterIndex) const = 0;
    // The transport keeps only each camera's latest reply, so the count per
    // adapter hears every reply here as it arrives, from any thread. An empty
    // watcher ends that once no call is in progress.
    virtual void WatchReplies(CKdspClient::SearchReplyWatcher watcher) = 0;
};

// How far the search has come; passes is the most it makes.
struct DiagnosisProgress {
    int pass = 0;
    int passes = 0;
    int percent = 0;
    int cameras = 0;
};

class DiscoveryDiagnosis {
  public:
    using ProgressSink = std::function<void(const DiagnosisProgress&)>;

    // timings.fullPasses sets the search's passes; progress is called on the
    // search thread at each pass and each new camera.
    explicit DiscoveryDiagnosis(SearchTimings timings = {}, ProgressSink progress = {});

    // With a KDSP session of its own: the reply port is bound and freed
    // first, then the session takes it for the search.
    DiscoveryReport Run();
    // Through a client that already runs (it holds the reply port, which is
    // therefore not tested) and its sockets, into rows of the diagnosis's own.
    // No other search may run on the client meanwhile.
    DiscoveryReport Run(CKdspClient& client, const InterfaceSockets& sockets);
    // The full search over the report's adapters through link; fills in the
    // search's state, its passes and the cameras each adapter heard.
    void Search(IDiagnosisLink& link, DiscoveryReport& report);

    // From any thread: a search in progress ends within a second, and none
    // starts afterwards.
    void Cancel();

  private:
    SearchTimings timings_;
    ProgressSink progress_;
    std::mutex mutex_;
    bool cancelled_ = false;
    DeviceSearch* running_ = nullptr;
};

}  // namespace vistrel
