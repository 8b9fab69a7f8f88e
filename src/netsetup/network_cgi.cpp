#include "netsetup/network_cgi.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "http/http_request.h"
#include "http/http_response.h"
#include "http/tls_client.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

constexpr size_t kAnswerBufferSize = 1024;
constexpr uint16_t kDefaultHttpsPort = 443;

bool SecureWebMode(uint32_t webMode) {
    return webMode == 2 || webMode == 4 || webMode == 8;
}

std::string Replace(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return text;
}

// The status code of an answer held in buffer, "" when it has none.
std::string StatusOf(const char* buffer) {
    const std::string_view answer(buffer);
    if (answer.size() < 12 || answer.substr(0, 5) != "HTTP/") {
        return {};
    }
    return std::string(answer.substr(9, 3));
}

// Connections for one request, plain or through one TLS object made and
// freed under the caller's lock.
class CgiConnections {
  public:
    CgiConnections(std::mutex& tlsLock, bool useTls, int timeoutSec) : tlsLock_(tlsLock) {
        if (useTls) {
            std::lock_guard lock(tlsLock_);
            tls_.reset(TlsNewConnection());
            if (tls_) {
                TlsSetTimeout(tls_.get(), timeoutSec);
                hooks_ = TlsHooks(tls_.get());
            }
        }
        usable_ = !useTls || tls_ != nullptr;
        sockets_ = std::make_unique<SocketStreamOpener>(useTls ? &hooks_ : nullptr);
    }
    ~CgiConnections() {
        std::lock_guard lock(tlsLock_);
        tls_.reset();
    }
    CgiConnections(const CgiConnections&) = delete;
    CgiConnections& operator=(const CgiConnections&) = delete;

    bool usable() const { return usable_; }
    HttpStreamOpener& opener() { return *sockets_; }

  private:
    std::mutex& tlsLock_;
    TlsConnectionPtr tls_;
    SockHooks hooks_{};
    std::unique_ptr<SocketStreamOpener> sockets_;
    bool usable_ = false;
};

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

std::string NetworkCgiPath(char modelType, const ServerInfo& image) {
    const std::string mode = image.ipType == 1 ? "dhcp" : "static";
    const std::string ip = Ipv4ToText(image.ipAddress);
    const std::string mask = Ipv4ToText(image.netmask);
    const std::string gateway = Ipv4ToText(image.gateway);
    const std::string dns1 = Ipv4ToText(image.dns1);
    const std::string dns2 = Ipv4ToText(image.dns2);
    const std::string tail = "&SaveCfg=YES&QvRmChg=YES&CgiVer=0x0001&ChkNetChg=YES";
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
    return outcome.sent &&
           (outcome.status.empty() || outcome.status == "200" || outcome.status == "204");
}

bool WebPortCgiSucceeded(const CgiOutcome& outcome) {
    return outcome.sent && outcome.status != "400" && outcome.status != "401" &&
           outcome.status != "404";
}

CgiOutcome NetworkCgi::Send(const CgiCamera& camera, const std::string& user,
                            const std::string& credential, const std::string& path) {
    CgiConnections connections(tlsLock_, CgiUseTls(camera), options_.timeoutSec);
    if (!connections.usable()) {
        return {};
    }
    HttpStreamOpener& opener = opener_ != nullptr ? *opener_ : connections.opener();
    std::string host = CgiHostText(camera, CgiHostRule::kC, options_.ipv4Only);
    if (host.empty()) {
        host = camera.ipAddress;  // a camera without an IPv6 address is still reachable
    }
    const HttpTarget target{host, camera.httpPort, "", 0};
    std::unique_ptr<HttpStream> conn;
    // 0 means the request went out whole; connect, handshake and send
    // failures and an unbuildable credential line do not.
    if (HttpGetOpen(opener, target, user, credential, path, options_.timeoutSec, conn) != 0) {
        return {};
    }
    char answer[kAnswerBufferSize];
    HttpReadResponse(*conn, answer, sizeof answer, options_.timeoutSec);
    conn->Close();
    answer[sizeof answer - 1] = '\0';
    return {true, StatusOf(answer)};
}

int NetworkCgi::Run(const NetworkChange& change) {
    CgiCamera camera = CgiCameraFrom(change.row.info, options_.interfaceName);
    std::string isLimit;
    std::string isAuth;
    // The probe only chooses the authentication; its own failure does not matter.
    CgiProbeAccess(change.adminId, change.password, camera, kProbeMainWindow, isLimit, isAuth,
                   tlsLock_, false, options_.ipv4Only, opener_);
    const std::string credential =
        CgiCredentialText(change.password, isLimit, isAuth, CgiUseTls(camera));

    const std::string newName = FieldText(change.image.serverName);
    if (newName != FieldText(change.row.info.serverName)) {
        Send(camera, change.adminId, credential, ServerNameCgiPath(newName));
    }
    if (change.image.httpPort != change.row.info.httpPort) {
        const CgiOutcome port = Send(camera, change.adminId, credential,
                                     WebPortCgiPath(change.row.info, change.image.httpPort));
        if (WebPortCgiSucceeded(port)) {
            camera.httpPort = change.image.httpPort;
        }
        std::this_thread::sleep_for(options_.pauseAfterPortChange);
    }
    const CgiOutcome network = Send(camera, change.adminId, credential,
                                    NetworkCgiPath(change.row.info.modelType, change.image));
    return NetworkCgiSucceeded(network) ? 0 : -1;
}

}  // namespace vistrel
