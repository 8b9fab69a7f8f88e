#pragma once

// What every front end needs to find and change cameras: the KDSP client with
// its receive thread, one broadcast socket per interface, the device rows and
// the search over them, set up one way.

#include <memory>
#include <string>
#include <vector>

#include "discovery/device_list.h"
#include "discovery/device_search.h"
#include "discovery/kdsp_client.h"
#include "discovery/kdsp_search_transport.h"
#include "discovery/udp_endpoint.h"
#include "platform/network_adapters.h"

namespace vistrel {

// The tag and the reply wait of every request a session sends.
inline constexpr uint16_t kSessionTagValue = 1;
inline constexpr int kSessionWaitSeconds = 10;

enum class SessionStart { kStarted, kUnknownInterface, kClientFailed };

class KdspSession {
  public:
    explicit KdspSession(ISearchObserver& observer, Clock& clock = RealClock(),
                         SearchTimings timings = {});
    // Stops the search, then the receive thread, then closes the sockets.
    ~KdspSession();
    KdspSession(const KdspSession&) = delete;
    KdspSession& operator=(const KdspSession&) = delete;

    // Starts the client and opens a socket on each usable adapter, or only on
    // those named; not while a search runs. The client's start code is kept in
    // StartCode(). Set a routed handler on Client() before, to miss no set reply.
    SessionStart Start(const std::vector<NetworkAdapter>& adapters,
                       const std::vector<std::string>& interfaceNames = {});
    int StartCode() const { return startCode_; }
    bool Started() const { return startCode_ == kStartOk; }

    CKdspClient& Client() { return client_; }
    const InterfaceSockets& Sockets() const { return sockets_; }
    DeviceList& Rows() { return rows_; }
    DeviceSearch& Search() { return *search_; }
    // Interface names asked for that are not usable, after a refused Start.
    const std::vector<std::string>& UnknownInterfaces() const { return unknown_; }

  private:
    CKdspClient client_;
    InterfaceSockets sockets_;
    DeviceList rows_;
    std::unique_ptr<KdspSearchTransport> transport_;
    std::unique_ptr<DeviceSearch> search_;
    int startCode_ = -1;
    std::vector<std::string> unknown_;
};

}  // namespace vistrel
