#pragma once

// Sending the multi-camera grid's changes on a worker thread: the address
// checks in parallel, the KDSP cameras in order, then the web-mode cameras in
// order until the first failure, and one refresh search that confirms every
// camera that took a change. Progress and one summary go to an observer;
// nothing here shows a message or waits on the front end.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "discovery/device_search.h"
#include "netsetup/network_setup.h"
#include "platform/cancel_token.h"
#include "platform/clock.h"
#include "security/text_key.h"

namespace vistrel {

enum class MultiCameraResult {
    kNotSent,          // a web server failure or a cancel came first
    kChanged,          // answered the refresh search with the new values
    kAddressInUse,     // another host answered on the new static address
    kSendFailed,       // no set request went out
    kCgiFailed,        // the web server refused the change or could not be reached
    kPasswordRefused,  // a set reply or the web server (401) refused the password
    kSkipped,          // IP type 2 takes no change
    kNotBack,          // sent, but not back with the new values in time
};

// "changed", "addressInUse", ...: the result as reports and benchmarks name it.
const char* MultiCameraResultName(MultiCameraResult result);

enum class MultiSendPhase { kAddressCheck, kSend, kRefresh };

struct MultiSendSummary {
    std::vector<MultiCameraResult> results;  // one per change, in order
    std::optional<size_t> cgiFailure;        // the camera that stopped the web part
    CgiRun cgiFailureRun;
    bool addressesUnchecked = false;  // this host may not send ICMP echo requests
    bool cancelled = false;

    size_t Count(MultiCameraResult result) const;
};

// Called from the send's threads, one call at a time; a window hands them to
// its UI thread.
class IMultiSendObserver {
  public:
    virtual ~IMultiSendObserver() = default;
    // Refresh: done cameras answered of total sent ones.
    virtual void OnProgress(MultiSendPhase phase, size_t done, size_t total) = 0;
    virtual void OnCameraResult(size_t index, MultiCameraResult result) = 0;
    virtual void OnFinished(const MultiSendSummary& summary) = 0;
};

// What the send works on: the KDSP client and its sockets, the rows, and the
// search whose pending table confirms the changes.
struct MultiSendTargets {
    CKdspClient& client;
    const InterfaceSockets& sockets;
    DeviceList& rows;
    DeviceSearch& search;
};

// Each check may wait 2 s for an echo reply: enough in parallel that a full
// batch of 1024 is checked in a few rounds.
inline constexpr size_t kMaxParallelAddressChecks = 256;
// The web server takes a new port by CGI only from 443 up.
inline constexpr uint16_t kMinCgiWebPort = 443;

struct MultiSendOptions {
    size_t parallelChecks = kMaxParallelAddressChecks;
    std::chrono::milliseconds refreshPoll{100};
    Clock* clock = &RealClock();
    // Web-mode cameras go by KDSP too (several cameras given addresses
    // automatically): nothing is asked of their web servers.
    bool allByKdsp = false;
};

class MultiSetupSend {
  public:
    // changes as MultiSetupChanges made them (tag = batch position). A web
    // camera's new port below kMinCgiWebPort is not sent, so it is not
    // expected back either: Changes() holds what is sent.
    MultiSetupSend(std::vector<NetworkChange> changes, MultiSendTargets targets,
                   IMultiSendObserver& observer, MultiSendOptions options = {});
    ~MultiSetupSend();  // cancels and joins
    MultiSetupSend(const MultiSetupSend&) = delete;
    MultiSetupSend& operator=(const MultiSetupSend&) = delete;

    const std::vector<NetworkChange>& Changes() const { return changes_; }

    // Runs the whole send on a worker thread; false when it cannot start or
    // has started before. probe and cgi must outlive the run; cgi should stop
    // on Cancellation().
    bool Start(IAddressProbe& probe, INetworkCgi& cgi);
    // The same on the calling thread (tests, benchmarks).
    MultiSendSummary Run(IAddressProbe& probe, INetworkCgi& cgi);
    // Joins the worker (blocks until the summary has gone out).
    void Wait();

    // From any thread: no further check or send starts, the refresh search stops.
    void Cancel();
    const CancelToken& Cancellation() const { return cancel_; }
    // Set replies, from the KDSP receive thread: a refused password marks the row.
    void OnRoutedPacket(const KdspPacket& packet);

  private:
    void CheckAddresses(IAddressProbe& probe);
    bool ByCgi(size_t index) const;
    void SendByKdsp();
    void SendByCgi(INetworkCgi& cgi);
    void Confirm();
    void Judge();
    void SetResult(size_t index, MultiCameraResult result);
    void Progress(MultiSendPhase phase, size_t done, size_t total);
    bool Sendable(size_t index) const;

    std::vector<NetworkChange> changes_;
    MultiSendTargets targets_;
    IMultiSendObserver& observer_;
    MultiSendOptions options_;
    CancelToken cancel_;
    std::atomic<bool> started_{false};
    std::thread worker_;

    std::vector<AddressCheck> checks_;
    std::vector<bool> sent_;
    size_t sendDone_ = 0;
    MultiSendSummary summary_;
    std::mutex observerMutex_;

    std::atomic<uint32_t> requestId_{0};  // read by the receive thread
    std::mutex refusedMutex_;
    std::set<std::array<uint8_t, kDeviceKeySize>> refused_;
};

// The summary as message lines: each a language text of section "Message"
// with its "%d"/"%s" arguments in order. Cameras are named "MAC (address)".
struct SummaryLine {
    TextKey key;
    std::vector<std::string> arguments;
};
std::vector<SummaryLine> MultiSendSummaryLines(const MultiSendSummary& summary,
                                               std::span<const NetworkChange> changes);

}  // namespace vistrel
