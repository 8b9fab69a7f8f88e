#pragma once

// Changing a camera's network identity over its web server: the server name,
// web port and network CGIs, run after the access probe.

#include <chrono>
#include <mutex>
#include <string>

#include "access/camera_request.h"
#include "http/cgi_call.h"
#include "http/http_stream.h"
#include "netsetup/network_setup.h"
#include "platform/cancel_token.h"
#include "platform/clock.h"
#include "security/web_ports.h"

namespace vistrel {

// The main window's access probe.
inline constexpr CgiProbeParams kProbeMainWindow{5, CgiHostRule::kA, CgiTlsChoice::kStandard, true};

// Request paths, byte for byte as the cameras expect them.
std::string NetworkCgiPath(char modelType, const ServerInfo& image);
std::string ServerNameCgiPath(const std::string& serverName);
// The HTTPS port is the new port when the camera serves only HTTPS (it is
// then the port the camera is reached on), else 443.
std::string WebPortCgiPath(const ServerInfo& current, uint16_t newPort);

// Network and server name: 200 or 204, or no status after a complete send
// (a camera may drop the connection while it changes its address).
bool NetworkCgiSucceeded(const CgiOutcome& outcome);
// The sequence's result from its network request: a stop wins, then the
// success rule; an answer with another status, or a Digest request turned
// away before it went out, is a refusal; no answer at all means the web
// server could not be reached.
CgiRun JudgeNetworkCgi(const CgiOutcome& outcome);

// How long the network request retries a web server that refuses
// connections after it took a new port, and how often.
inline constexpr std::chrono::milliseconds kPortMoveGrace{5000};
inline constexpr std::chrono::milliseconds kPortMoveRetryPause{250};

struct CgiSessionOptions {
    bool ipv4Only = false;
    int timeoutSec = 5;
    std::chrono::milliseconds pauseAfterPortChange{500};
    std::string interfaceName;            // the camera answered on it
    const CancelToken* cancel = nullptr;  // ends the sequence between requests and reads
    Clock* clock = &RealClock();
};

// The CGI sequence of one camera: access probe, server name and web port when
// they change, then the network settings, whose result is the sequence's.
class NetworkCgi final : public INetworkCgi {
  public:
    // opener replaces sockets in tests; tlsLock guards making TLS objects.
    NetworkCgi(std::mutex& tlsLock, CgiSessionOptions options, HttpStreamOpener* opener = nullptr)
        : tlsLock_(tlsLock), options_(std::move(options)), opener_(opener) {}
    CgiRun Run(const NetworkChange& change) override;

  private:
    bool Cancelled() const { return options_.cancel != nullptr && options_.cancel->Cancelled(); }
    CgiOutcome Send(AccessContext& context, const CgiCamera& camera, const std::string& user,
                    const std::string& credential, const std::string& path);

    std::mutex& tlsLock_;
    CgiSessionOptions options_;
    HttpStreamOpener* opener_;
};

}  // namespace vistrel
