#pragma once

// "Setup Product IP" for one camera as steps a front end runs on a worker
// thread: the address check; then, once the front end has decided what an
// unchecked address means, the send by CGI or KDSP; then, for a KDSP change,
// the camera's set reply and the refresh search that confirms the change.
// Window and command line run the same steps and differ in how they show them.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "discovery/device_search.h"
#include "netsetup/network_setup.h"
#include "platform/cancel_token.h"
#include "platform/clock.h"

namespace vistrel {

// What a change works on: the KDSP client and its sockets, the rows, and the
// search whose pending table confirms a change.
struct SetupTargets {
    CKdspClient& client;
    const InterfaceSockets& sockets;
    DeviceList& rows;
    DeviceSearch& search;
};

struct SetupReport {
    ChangeOutcome outcome = ChangeOutcome::SendFailed;
    CgiRun cgi;
    uint32_t requestId = 0;
    std::optional<DeviceRow> row;  // the camera's row as the outcome marked it
};

enum class SetReply { kAccepted, kRefused, kNone };

// How long a camera gets to answer a set request.
inline constexpr auto kSetReplyWait = std::chrono::seconds(5);

class NetworkSetupSequence {
  public:
    NetworkSetupSequence(NetworkChange change, SetupTargets targets, Clock& clock = RealClock());

    const NetworkChange& Change() const { return change_; }

    // One echo request when a new static address is given.
    AddressCheck CheckAddress(IAddressProbe& probe);
    // Sends the change, unless it was cancelled or its address is in use. A
    // CGI outcome marks the row: accepted Found, refused AuthFailed. The CGI
    // must stop on Cancellation().
    SetupReport Send(INetworkCgi& cgi);
    // Waits up to limit for the camera's answer to the set request; a refusal
    // marks its row AuthFailed.
    SetReply AwaitSetReply(Clock::duration limit = kSetReplyWait);
    // The refresh search that waits for the changed camera to answer; false
    // when it cannot start.
    bool StartConfirmation();

    // From any thread: ends the address check's use, the CGI requests between
    // reads, and the set reply wait.
    void Cancel() { cancel_.Cancel(); }
    bool Cancelled() const { return cancel_.Cancelled(); }
    const CancelToken& Cancellation() const { return cancel_; }
    // Set and text replies, from the KDSP receive thread.
    void OnRoutedPacket(const KdspPacket& packet);

  private:
    std::optional<DeviceRow> MarkRow(ChangeOutcome outcome);

    NetworkChange change_;
    SetupTargets targets_;
    Clock& clock_;
    CancelToken cancel_;
    AddressCheck check_ = AddressCheck::NotNeeded;
    SetupReport report_;

    std::atomic<uint32_t> requestId_{0};  // read by the receive thread
    std::mutex replyMutex_;
    std::optional<KdspPacket> reply_;
};

}  // namespace vistrel
