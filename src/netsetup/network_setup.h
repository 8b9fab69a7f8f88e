#pragma once

// The "Setup Product IP" flow around the dialog: which dialog a camera gets,
// the address check, and sending the change by KDSP or by CGI.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/access_failure.h"
#include "discovery/device_list.h"
#include "discovery/kdsp_client.h"
#include "discovery/udp_endpoint.h"
#include "netsetup/network_rules.h"
#include "platform/clock.h"
#include "platform/icmp_echo.h"

namespace vistrel {

SetupDialog ChooseSetupDialog(const KdspPacket& row);

// Single-camera mode and its row, or multi-camera mode. selected holds
// device-list indexes in display order; mark is the row clicked last.
struct SetupSelection {
    bool multi = false;
    size_t row = 0;
};
SetupSelection ChooseSetupSelection(const std::vector<size_t>& selected,
                                    const std::vector<uint32_t>& webModes,
                                    std::optional<size_t> mark);

// Generation K cameras in web modes 2 and 4 take the change by CGI, from the
// wireless dialog web mode 8 too; a host-AP camera's change always goes by KDSP.
bool ChangesByCgi(const KdspPacket& row, SetupDialog dialog = SetupDialog::Network);

// The set-request payload for the camera's generation; saveConfig follows the
// save option (the default keeps the settings) and a K image carries no IPv6 texts.
std::vector<uint8_t> NetworkSetPayload(const KdspPacket& row, const ServerInfo& image,
                                       SaveOption save);

struct NetworkChange {
    KdspPacket row{};    // the camera as listed
    ServerInfo image{};  // the new values
    std::string adminId;
    std::string password;
    SaveOption save = SaveOption::SaveConfiguration;
    uint16_t tag = 0;
    SetupDialog dialog = SetupDialog::Network;
};

enum class AddressCheck { NotNeeded, Free, InUse, Unavailable };

class IAddressProbe {
  public:
    virtual ~IAddressProbe() = default;
    virtual EchoResult Probe(uint32_t address) = 0;
};

class IcmpAddressProbe final : public IAddressProbe {
  public:
    EchoResult Probe(uint32_t address) override;
};

// How the CGI sequence of one camera ended.
enum class CgiResult {
    kChanged,
    kRefused,      // the web server answered the network request with a failure status
    kUnreachable,  // nothing answered: no connection, TLS failure, time-out
    kCancelled,
};

struct CgiRun {
    CgiResult result = CgiResult::kUnreachable;
    int status = 0;                                // the refusing answer's status
    AccessFailure failure = AccessFailure::kNone;  // why nothing answered
};

class INetworkCgi {
  public:
    virtual ~INetworkCgi() = default;
    virtual CgiRun Run(const NetworkChange& change) = 0;
};

// DHCP and an unchanged address need no check; otherwise one echo request.
AddressCheck CheckNewAddress(const NetworkChange& change, IAddressProbe& probe);

enum class ChangeOutcome {
    SentByKdsp,
    SendFailed,
    ChangedByCgi,
    PasswordRefused,  // the web server refused the change
    WebServerUnreachable,
    AddressInUse,
    Cancelled,
};

struct ChangeReport {
    ChangeOutcome outcome = ChangeOutcome::SendFailed;
    CgiRun cgi;  // for the CGI outcomes
};

// Several cameras' set requests go out in bursts with a pause between: every
// camera receives every broadcast, its receive queue holds only so many, and a
// lost request is a camera that comes back unchanged.
class SetRequestPacer {
  public:
    static constexpr size_t kBurst = 16;
    static constexpr std::chrono::milliseconds kPause{10};

    explicit SetRequestPacer(Clock& clock) : clock_(clock) {}
    // After each request that went out: pauses once a burst is complete.
    void Sent();

  private:
    Clock& clock_;
    size_t sent_ = 0;
};

// A set request on every interface, whatever the camera's web mode; the
// camera enters pending once one went out.
ChangeOutcome SendChangeByKdsp(const NetworkChange& change, CKdspClient& client,
                               const InterfaceSockets& sockets, uint32_t requestId,
                               PendingChangeTable& pending);

// Sends one camera's change: by CGI when the camera takes it so, else a set
// request on every interface. A camera sent by KDSP enters pending.
ChangeReport SendNetworkChange(const NetworkChange& change, CKdspClient& client,
                               const InterfaceSockets& sockets, INetworkCgi& cgi,
                               uint32_t requestId, PendingChangeTable& pending);

}  // namespace vistrel
