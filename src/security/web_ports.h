#pragma once

// Turning a camera's web servers on and off and moving their ports.

#include <cstdint>
#include <memory>
#include <string>

#include "access/camera_request.h"
#include "batch/batch_job.h"
#include "discovery/kdsp_packet.h"
#include "http/cgi_call.h"
#include "security/camera_job.h"
#include "security/text_key.h"

namespace vistrel {

inline constexpr CgiProbeParams kProbeWebPorts{5, CgiHostRule::kA, CgiTlsChoice::kStandard, false};
inline constexpr uint16_t kDefaultHttpPort = 80;
inline constexpr uint16_t kDefaultHttpsPort = 443;

struct WebPortSettings {
    bool httpOn = true;
    uint16_t httpPort = kDefaultHttpPort;
    bool httpsOn = false;
    uint16_t httpsPort = kDefaultHttpsPort;
    bool sha256On = false;
    bool operator==(const WebPortSettings&) const = default;
};

// The settings a camera's row starts with: the default ports, its flags.
WebPortSettings InitialWebPortSettings(const ServerInfo& camera);

// One row as the installer typed it.
struct WebPortEntry {
    bool httpOn = true;
    std::string httpPort;
    bool httpsOn = false;
    std::string httpsPort;
    bool sha256On = false;
};

// The checks of a row made before anything is sent to any camera, in order:
// a port text shorter than two characters, a port that is not 1 to 65535 in
// digits, both servers off, equal ports, and a new HTTP port equal to the
// current port of a camera whose HTTP is off (that port is its HTTPS port).
// settings holds the row's values when nothing is refused.
TextKey CheckWebPortEntry(const WebPortEntry& entry, const ServerInfo& camera,
                          WebPortSettings& settings);
// The credentials of a row, checked once the ports of every row passed.
TextKey CheckWebPortCredentials(const std::string& adminId, const std::string& password);

std::string WebPortsCgiPath(const WebPortSettings& settings);

// What one CGI request achieved: whether it went out whole, the status code
// text of the answer ("" when none came), and why none came.
struct CgiOutcome {
    bool sent = false;
    std::string status;
    AccessFailure failure = AccessFailure::kNone;
};
// Anything but 400, 401 and 404 after a complete send: a camera may drop the
// connection while it moves its servers.
bool WebPortCgiSucceeded(const CgiOutcome& outcome);

// The record a camera reports once it took the settings: the port it is
// reached on is the HTTP port while HTTP is on, else the HTTPS port.
void ApplyWebPortsToRecord(const WebPortSettings& settings, ServerInfo& camera);

struct WebPortsResult {
    RowOutcome outcome = RowOutcome::kFailed;
    std::string statusKey;  // "OK" or "Fail"; empty when stopped
    std::string detail;
    bool passwordRefused = false;  // the page answered 401
};

// Probe, then the ports page on the camera's current port.
WebPortsResult SetCameraWebPorts(const CgiCamera& camera, const WebPortSettings& settings,
                                 const std::string& adminId, const std::string& password,
                                 AccessContext& context, bool ipv4Only = false);

// A batch job for one row, built from copies. It reports "Working", then the
// result's status and detail, and leaves the whole result in *result.
BatchJob MakeWebPortsJob(CgiCamera camera, WebPortSettings settings, std::string adminId,
                         std::string password, JobAccess access,
                         std::shared_ptr<WebPortsResult> result);

}  // namespace vistrel
