/*
 * Turns a camera's search record into the CGI view of it, then picks the host a request goes to.
 * The host comes from the request's rule, falls back to the IPv4 address, and is refused when it
 * names no machine.
 */
#include "access/camera_target.h"

#include "platform/network_adapters.h"

namespace vistrel {

namespace {

bool Unspecified(const std::string& host) {
    return host.empty() || host == "0.0.0.0" || host == "::" || host.rfind("::%", 0) == 0;
}

}  // namespace

CgiCamera CgiCameraFrom(const ServerInfo& info, const std::string& interfaceName) {
    CgiCamera camera;
    camera.ipAddress = Ipv4ToText(info.ipAddress);
    camera.ipv6Address = FieldText(info.ipv6Address);
    camera.modelType = info.modelType;
    camera.webMode = info.webMode;
    camera.webHttpFlag = info.webHttpFlag;
    camera.webHttpsFlag = info.webHttpsFlag;
    camera.httpPort = info.httpPort;
    camera.interfaceName = interfaceName;
    return camera;
}

CgiCamera CgiCameraFrom(const DeviceRow& row) {
    // An interface index of 0 or less gives an empty name, so a link-local IPv6 address gets no
    // scope.
    return CgiCameraFrom(row.packet.info,
                         row.interfaceIndex > 0 ? InterfaceNameOf(row.interfaceIndex) : "");
}

std::optional<CameraTarget> MakeCameraTarget(const CgiCamera& camera, CgiHostRule rule, bool useTls,
                                             bool ipv4Only) {
    std::string host = CgiHostText(camera, rule, ipv4Only);
    if (host.empty()) {
        host = camera.ipAddress;
    }
    if (Unspecified(host)) {
        return std::nullopt;
    }
    return CameraTarget{host, camera.httpPort, useTls};
}

}  // namespace vistrel
