#pragma once

// Where a request to a camera goes, made from its device row.

#include <cstdint>
#include <optional>
#include <string>

#include "discovery/device_list.h"
#include "http/cgi_call.h"

namespace vistrel {

struct CameraTarget {
    std::string host;  // address text, with the interface scope for a link-local IPv6 address
    uint16_t port = 80;
    bool useTls = false;
};

// The CGI view of a camera's search record; interfaceName scopes a
// link-local IPv6 address.
CgiCamera CgiCameraFrom(const ServerInfo& info, const std::string& interfaceName = {});
CgiCamera CgiCameraFrom(const DeviceRow& row);

// The host by the request's rule. A camera without the IPv6 text the rule
// wants is reached by its IPv4 address. None for an empty or unspecified
// host: 0.0.0.0 reaches this workstation itself, so credentials would go to
// a local service.
std::optional<CameraTarget> MakeCameraTarget(const CgiCamera& camera, CgiHostRule rule, bool useTls,
                                             bool ipv4Only = false);

}  // namespace vistrel
