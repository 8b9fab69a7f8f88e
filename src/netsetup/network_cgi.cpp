/*
 * Builds the admin CGI paths for a camera's server name, web port and network settings, and runs
 * one camera's change through its web server. NetworkCgi::Run probes access to choose the
 * credential, sends the name and port requests only when they differ from the camera's current
 * values, then sends the network request, whose outcome alone JudgeNetworkCgi turns into the
 * result. The port request's outcome only decides which port the network request goes to and
 * whether it retries refused connections for a grace period.
 */
#include "netsetup/network_cgi.h"

#include "access/camera_target.h"
#include "platform/network_adapters.h"
#include "platform/number_text.h"

namespace vistrel {

namespace {

// The largest answer read for any of these requests; the outcome keeps only the sent flag, status
// text and failure.
constexpr size_t kAnswerBufferSize = 1024;

bool SecureWebMode(uint32_t webMode) {
    return webMode == 2 || webMode == 4 || webMode == 8;
}

// Turns spaces into '+', the form encoding of a space in the query.
std::string Replace(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return text;
}

}  // namespace

std::string NetworkCgiPath(char modelType, const ServerInfo& image) {
    // Both DHCP types, the "with AP" one included, are sent as "dhcp".
    const std::string mode = IsDhcpType(image.ipType) ? "dhcp" : "static";
    const std::string ip = Ipv4ToText(image.ipAddress);
    const std::string mask = Ipv4ToText(image.netmask);
    const std::string gateway = Ipv4ToText(image.gateway);
    const std::string dns1 = Ipv4ToText(image.dns1);
    const std::string dns2 = Ipv4ToText(image.dns2);
    const std::string tail = "&SaveCfg=YES&QvRmChg=YES&CgiVer=0x0001&ChkNetChg=YES";
    // These model types take the v3 path with Wan field names; the rest take v4 or v2 with Eth0
    // names and the mode placed last.
    if (modelType == 'j' || modelType == 'o' || modelType == 'm') {
        return "/cgi-bin/admin/net_setnetworkv3.cgi?WanEthMode=" + mode + "&WanIp=" + ip +
               "&WanNetMask=" + mask + "&Gateway=" + gateway + "&Dns1=" + dns1 + "&Dns2=" + dns2 +
               tail;
    }
    const char* version = (modelType == 'a' || modelType == 'p' || modelType == 'P') ? "v4" : "v2";
    return std::string("/cgi-bin/admin/net_setnetwork") + version + ".cgi?Eth0Ip=" + ip +
           "&Eth0NetMask=" + mask + "&Gateway=" + gateway + "&Dns1=" + dns1 + "&Dns2=" + dns2 +
           "&LanEthMode=" + mode + tail;
}

std::string ServerNameCgiPath(const std::string& serverName) {
    return "/cgi-bin/admin/sys_setsysinfo.cgi?ServerName=" + Replace(serverName, ' ', '+') +
           "&CgiVer=0x0001";
}

std::string WebPortCgiPath(const ServerInfo& current, uint16_t newPort) {
    // With plain HTTP on, the new port goes to HTTP and HTTPS stays on kDefaultHttpsPort; with it
    // off, HTTP is disabled and the new port goes to HTTPS. E.g. flag 0, a secure mode, HTTPS on
    // and newPort 8443 give "?HttpEnable=0&HttpsEnable=1&HttpsPort=8443".
    const bool plainOn = current.webHttpFlag == 1;
    std::string path = "/cgi-bin/admin/nsssetappports.cgi";
    path += plainOn ? "?HttpEnable=1&HttpPort=" + std::to_string(newPort) : "?HttpEnable=0";
    if (SecureWebMode(current.webMode) && current.webHttpsFlag != 0) {
        const uint16_t httpsPort = plainOn ? kDefaultHttpsPort : newPort;
        path += "&HttpsEnable=1&HttpsPort=" + std::to_string(httpsPort);
    } else {
        path += "&HttpsEnable=0";
    }
    return path + "&SaveCfg=YES&QvRmChg=YES&ChkWebChg=YES&CgiVer=0x0001";
}

bool NetworkCgiSucceeded(const CgiOutcome& outcome) {
    // An empty status still counts as success when the request was fully sent.
    return outcome.sent &&
           (outcome.status.empty() || outcome.status == "200" || outcome.status == "204");
}

CgiOutcome NetworkCgi::Send(AccessContext& context, const CgiCamera& camera,
                            const std::string& user, const std::string& credential,
                            const std::string& path) {
    const auto target =
        MakeCameraTarget(camera, CgiHostRule::kC, CgiUseTls(camera), options_.ipv4Only);
    if (!target) {
        // No target means nothing was sent and no status came back, which JudgeNetworkCgi reports
        // as unreachable.
        return {false, "", AccessFailure::kRefusedTarget};
    }
    const CameraAnswer answer =
        SendCameraRequest(*target, user, credential, path, context,
                          {options_.timeoutSec, kPageDeadline, kAnswerBufferSize});
    return {answer.sent, answer.StatusText(), answer.failure};
}

CgiRun JudgeNetworkCgi(const CgiOutcome& outcome) {
    if (outcome.failure == AccessFailure::kCancelled) {
        return {CgiResult::kCancelled, 0, outcome.failure};
    }
    if (NetworkCgiSucceeded(outcome)) {
        return {CgiResult::kChanged, 0, AccessFailure::kNone};
    }
    // A request turned away before it went out was answered too.
    if (!outcome.status.empty() || outcome.failure == AccessFailure::kTurnedAway) {
        // A status that is not a number from 100 to 999, or missing as on a turned-away request,
        // is reported as 0.
        const auto status = ParseInteger(outcome.status, 100, 999);
        return {CgiResult::kRefused, static_cast<int>(status.value_or(0)), outcome.failure};
    }
    return {CgiResult::kUnreachable, 0, outcome.failure};
}

CgiRun NetworkCgi::Run(const NetworkChange& change) {
    AccessContext context{tlsLock_, *options_.clock, options_.cancel, opener_};
    // A local copy, so moving its port below changes only this run's target.
    CgiCamera camera = CgiCameraFrom(change.row.info, options_.interfaceName);
    // The probe only chooses the authentication; its own failure does not matter.
    const AccessProbe probe = ProbeCameraAccess(camera, kProbeMainWindow, change.adminId,
                                                change.password, context, false, options_.ipv4Only);
    const std::string& credential = probe.credential;

    const std::string newName = FieldText(change.image.serverName);
    if (newName != FieldText(change.row.info.serverName) && !Cancelled()) {
        // The name request's outcome is not kept; only the network request decides the result.
        Send(context, camera, change.adminId, credential, ServerNameCgiPath(newName));
    }
    bool portMoved = false;
    if (change.image.httpPort != change.row.info.httpPort && !Cancelled()) {
        const CgiOutcome port = Send(context, camera, change.adminId, credential,
                                     WebPortCgiPath(change.row.info, change.image.httpPort));
        if (WebPortCgiSucceeded(port)) {
            camera.httpPort = change.image.httpPort;
            portMoved = true;
        }
        // The pause follows every port request, succeeded or not, before the next request goes
        // out.
        options_.clock->SleepFor(options_.pauseAfterPortChange);
    }
    // A stop before this point still reaches the request call, which reports it.
    const std::string path = NetworkCgiPath(change.row.info.modelType, change.image);
    // Goes to the new port when the port request succeeded, else to the camera's old one.
    CgiOutcome network = Send(context, camera, change.adminId, credential, path);
    // A web server that moved its port may still be starting on the new one.
    const auto giveUp = options_.clock->Now() + kPortMoveGrace;
    // Only connection refusals after a moved port are retried: with the 5000 ms grace and 250 ms
    // pause, about twenty more attempts before the last outcome is judged.
    while (portMoved && network.failure == AccessFailure::kConnectionRefused && !Cancelled() &&
           options_.clock->Now() < giveUp) {
        options_.clock->SleepFor(kPortMoveRetryPause);
        network = Send(context, camera, change.adminId, credential, path);
    }
    return JudgeNetworkCgi(network);
}

}  // namespace vistrel
