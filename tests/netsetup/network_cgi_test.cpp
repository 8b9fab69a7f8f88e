// The network change by CGI: request paths, the success rules, and the whole
// sequence against a simulated camera's web server over IPv6 and IPv4,
// plain and TLS, Basic and Digest.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "fake_clock.h"
#include "netsetup/network_cgi.h"
#include "web/cam_web_server.h"

namespace vistrel {
namespace {

using camsim::CamWebAnswer;
using camsim::CamWebAuth;
using camsim::CamWebConfig;
using camsim::CamWebFault;
using camsim::CamWebRequest;
using camsim::CamWebServer;

uint32_t Ip(const char* text) {
    in_addr addr{};
    inet_pton(AF_INET, text, &addr);
    return addr.s_addr;
}

ServerInfo NewValues(uint32_t ipType = 0) {
    ServerInfo image{};
    image.ipType = static_cast<uint16_t>(ipType);
    image.ipAddress = Ip("10.20.5.5");
    image.netmask = Ip("255.255.0.0");
    image.gateway = Ip("10.20.0.1");
    image.dns1 = Ip("10.20.0.2");
    image.dns2 = Ip("0.0.0.0");
    return image;
}

// The model letter alone picks the page. 'a', 'p' and 'P' get net_setnetworkv4 with LanEthMode.
// 'j', 'o' and 'm', when given their DHCP type, get net_setnetworkv3 with Wan-prefixed names and
// WanEthMode=dhcp. Every other letter, including '\0', gets net_setnetworkv2.
TEST(NetworkCgiPaths, ByModelLetter) {
    const std::string v4 =
        "/cgi-bin/admin/net_setnetworkv4.cgi?Eth0Ip=10.20.5.5&Eth0NetMask=255.255.0.0"
        "&Gateway=10.20.0.1&Dns1=10.20.0.2&Dns2=0.0.0.0&LanEthMode=static"
        "&SaveCfg=YES&QvRmChg=YES&CgiVer=0x0001&ChkNetChg=YES";
    for (const char m : {'a', 'p', 'P'}) {
        EXPECT_EQ(NetworkCgiPath(m, NewValues()), v4) << m;
    }
    // A wireless camera's DHCP "with AP" type is DHCP to its web server too.
    const std::pair<char, uint32_t> dhcpCameras[] = {{'j', 1}, {'o', 1}, {'m', 17}};
    for (const auto& [m, ipType] : dhcpCameras) {
        EXPECT_EQ(NetworkCgiPath(m, NewValues(ipType)),
                  "/cgi-bin/admin/net_setnetworkv3.cgi?WanEthMode=dhcp&WanIp=10.20.5.5"
                  "&WanNetMask=255.255.0.0&Gateway=10.20.0.1&Dns1=10.20.0.2&Dns2=0.0.0.0"
                  "&SaveCfg=YES&QvRmChg=YES&CgiVer=0x0001&ChkNetChg=YES")
            << m;
    }
    // The first "v4" in the path is in the page name, so the v2 path differs from the v4 one only
    // in the page and carries the same query.
    std::string v2 = v4;
    v2.replace(v2.find("v4"), 2, "v2");
    for (const char m : {'x', 'u', 'A', '\0'}) {
        // '\0' is streamed as an int so a failure message stays readable.
        EXPECT_EQ(NetworkCgiPath(m, NewValues()), v2) << static_cast<int>(m);
    }
}

// Spaces in the server name become '+'. The web-port query depends on webMode as well as the two
// flags. In mode 0 or 2 the new port replaces HttpPort, and HTTPS keeps 443. In mode 4, only the
// HTTPS flag matters. In mode 1 both are sent disabled, even with the HTTPS flag set.
TEST(NetworkCgiPaths, ServerNameAndWebPort) {
    EXPECT_EQ(ServerNameCgiPath("front door cam"),
              "/cgi-bin/admin/sys_setsysinfo.cgi?ServerName=front+door+cam&CgiVer=0x0001");
    const struct {
        uint32_t webMode;
        uint16_t httpFlag, httpsFlag;
        const char* query;
    } cases[] = {
        {0, 1, 0, "?HttpEnable=1&HttpPort=8080&HttpsEnable=0"},
        {2, 1, 1, "?HttpEnable=1&HttpPort=8080&HttpsEnable=1&HttpsPort=443"},
        // Only HTTPS on: the new port is the HTTPS port the camera is reached on.
        {4, 0, 1, "?HttpEnable=0&HttpsEnable=1&HttpsPort=8080"},
        {4, 0, 0, "?HttpEnable=0&HttpsEnable=0"},
        {1, 0, 1, "?HttpEnable=0&HttpsEnable=0"},
    };
    for (const auto& c : cases) {
        // Only the web fields of the current camera are set; 8080 is the requested new port.
        ServerInfo current{};
        current.webMode = c.webMode;
        current.webHttpFlag = c.httpFlag;
        current.webHttpsFlag = c.httpsFlag;
        EXPECT_EQ(WebPortCgiPath(current, 8080),
                  std::string("/cgi-bin/admin/nsssetappports.cgi") + c.query +
                      "&SaveCfg=YES&QvRmChg=YES&ChkWebChg=YES&CgiVer=0x0001")
            << c.webMode << c.httpFlag << c.httpsFlag;
    }
}

// The first outcome field false means failure for both rules. Otherwise the network change accepts
// a 2xx status or an empty one. The web-port change also accepts 500 and 302 but still rejects
// 401, 404 and 400.
TEST(NetworkCgiJudgement, SuccessRules) {
    const struct {
        CgiOutcome outcome;
        bool network, webPort;
    } cases[] = {
        {{true, "200"}, true, true},   {{true, "204"}, true, true},   {{true, ""}, true, true},
        {{true, "500"}, false, true},  {{true, "401"}, false, false}, {{true, "404"}, false, false},
        {{true, "400"}, false, false}, {{true, "302"}, false, true},  {{false, ""}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkCgiSucceeded(c.outcome), c.network) << c.outcome.status;
        EXPECT_EQ(WebPortCgiSucceeded(c.outcome), c.webPort) << c.outcome.status;
    }
}

// One mutex is handed by reference to every NetworkCgi in this file, so it must outlive each run.
std::mutex tlsLock;

// A generation K camera whose web server is a simulated one on loopback.
class NetworkCgiSequence : public ::testing::TestWithParam<std::tuple<bool, CamWebAuth>> {
  protected:
    // Port 0 lets the server pick a free port, which Port() then reports. The suite parameter sets
    // TLS and the auth scheme. Only the v4 network, server-name and web-port pages are registered,
    // each answering 200. A model using the v3 page therefore gets 404.
    std::unique_ptr<CamWebServer> StartServer(const char* address, uint16_t port = 0) {
        CamWebConfig config;
        config.bindAddress = address;
        config.port = port;
        config.tls = std::get<0>(GetParam());
        config.auth = std::get<1>(GetParam());
        config.user = "admin";
        config.password = "s3cret";
        if (config.auth == CamWebAuth::kDigest) {
            config.isAuth = '2';
        }
        auto server = std::make_unique<CamWebServer>(config);
        for (const char* page :
             {"/cgi-bin/admin/net_setnetworkv4.cgi", "/cgi-bin/admin/sys_setsysinfo.cgi",
              "/cgi-bin/admin/nsssetappports.cgi"}) {
            server->SetPage(page, [](const CamWebRequest&) {
                return CamWebAnswer{200, "OK", "text/plain", "OK"};
            });
        }
        EXPECT_EQ(server->Start(), 0);
        return server;
    }

    // The row is a generation 'K' camera that is currently on loopback, over both IPv4 and
    // "::1/64". With TLS it is in web mode 4 with only HTTPS on; otherwise it is in mode 2 with
    // both on. The row and the image use the same port, so no port change is asked for unless a
    // test edits image.httpPort.
    NetworkChange Change(uint16_t port) const {
        NetworkChange change;
        change.row.hdr.kind = 'K';
        change.row.info.ipAddress = Ip("127.0.0.1");
        SetFieldText(change.row.info.ipv6Address, "::1/64");
        change.row.info.modelType = 'a';
        change.row.info.webMode = std::get<0>(GetParam()) ? 4 : 2;
        change.row.info.webHttpFlag = std::get<0>(GetParam()) ? 0 : 1;
        change.row.info.webHttpsFlag = 1;
        change.row.info.httpPort = port;
        change.image = NewValues();
        change.image.httpPort = port;
        change.adminId = "admin";
        change.password = "s3cret";
        return change;
    }

    // Only requests answered 200 whose target starts with /cgi-bin/ are kept. Challenges, faulted
    // answers and any other path are left out, so the result lists the changes the camera
    // accepted, in order.
    static std::vector<std::string> Targets(const CamWebServer& server) {
        std::vector<std::string> targets;
        for (const auto& entry : server.RequestLog()) {
            if (entry.status == 200 && entry.target.rfind("/cgi-bin/", 0) == 0) {
                targets.push_back(entry.target);
            }
        }
        return targets;
    }

    // ipv4Only false lets the run use the row's IPv6 address.
    NetworkCgi Cgi(bool ipv4Only = false) const {
        return NetworkCgi(tlsLock, {ipv4Only, 2, std::chrono::milliseconds(0), ""});
    }
};

// The server bound to ::1 receives the change even though the row's text carries "/64", so the
// prefix is dropped before connecting. Both servers share one port, so only the address family
// tells them apart.
TEST_P(NetworkCgiSequence, ChangesTheNetworkOverIpv6WithoutPrefix) {
    auto server = StartServer("::1");
    // The access probe goes to the IPv4 address, the change to the IPv6 one.
    auto ipv4 = StartServer("127.0.0.1", server->Port());
    const NetworkChange change = Change(server->Port());
    EXPECT_EQ(Cgi().Run(change).result, CgiResult::kChanged);
    EXPECT_EQ(Targets(*server), std::vector<std::string>{NetworkCgiPath('a', change.image)});
    // Exactly one request reaches the IPv4 server.
    EXPECT_EQ(ipv4->RequestLog().size(), 1u);
    const auto log = server->RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().authUser, "admin");
    EXPECT_EQ(log.back().tls, std::get<0>(GetParam()));
    const bool digest = std::get<1>(GetParam()) == CamWebAuth::kDigest;
    // A zero from rfind at position 0 means the header begins with the expected scheme name.
    EXPECT_EQ(log.back().headers.at("authorization").rfind(digest ? "Digest" : "Basic", 0), 0u);
}

// The server name and the port are both sent to the old port, in that order. The network change
// then goes to the server on the new port. The expected port query is built from the row's current
// web settings.
TEST_P(NetworkCgiSequence, NameAndPortChangesGoFirstAndMoveThePort) {
    auto oldPort = StartServer("127.0.0.1");
    auto newPort = StartServer("127.0.0.1");
    NetworkChange change = Change(oldPort->Port());
    SetFieldText(change.image.serverName, "front door");
    change.image.httpPort = newPort->Port();
    EXPECT_EQ(Cgi(true).Run(change).result, CgiResult::kChanged);
    EXPECT_EQ(Targets(*oldPort),
              (std::vector<std::string>{ServerNameCgiPath("front door"),
                                        WebPortCgiPath(change.row.info, newPort->Port())}));
    EXPECT_EQ(Targets(*newPort), std::vector<std::string>{NetworkCgiPath('a', change.image)});
}

// Time moves only by sleeps; the first real pause runs onPause once.
class PausingClock final : public Clock {
  public:
    time_point Now() const override { return time_.Now(); }
    // std::exchange clears onPause before calling it, so later sleeps, and zero-length ones, never
    // run it again.
    void SleepFor(duration d) override {
        if (d > duration::zero() && onPause) {
            std::exchange(onPause, nullptr)();
        }
        time_.SleepFor(d);
    }
    std::function<void()> onPause;

  private:
    test::FakeClock time_;
};

// The spare server is destroyed at the end of its block, freeing a port nobody listens on when the
// run starts. The new server only appears on that port during the first positive sleep. So
// kChanged here means the network change was retried on the new port after a pause.
TEST_P(NetworkCgiSequence, AMovedWebServerIsTriedUntilItListensOnItsNewPort) {
    auto oldPort = StartServer("127.0.0.1");
    uint16_t freePort = 0;
    {
        const auto spare = StartServer("127.0.0.1");
        freePort = spare->Port();
    }
    NetworkChange change = Change(oldPort->Port());
    change.image.httpPort = freePort;
    std::unique_ptr<CamWebServer> newPort;
    PausingClock clock;
    clock.onPause = [&] { newPort = StartServer("127.0.0.1", freePort); };
    // Zero retry delay as elsewhere, but every sleep goes through the pausing clock.
    CgiSessionOptions options{true, 2, std::chrono::milliseconds(0), ""};
    options.clock = &clock;
    EXPECT_EQ(NetworkCgi(tlsLock, options).Run(change).result, CgiResult::kChanged);
    // A null pointer would mean the run never slept, and the target check below would dereference
    // nothing.
    ASSERT_NE(newPort, nullptr);
    EXPECT_EQ(Targets(*newPort), std::vector<std::string>{NetworkCgiPath('a', change.image)});
}

// A 401 on the port page does not stop the run. The network change still goes to the same server,
// and it is the only accepted request.
TEST_P(NetworkCgiSequence, RefusedPortChangeKeepsThePort) {
    auto server = StartServer("127.0.0.1");
    server->SetFault("/cgi-bin/admin/nsssetappports.cgi", CamWebFault{.status = 401});
    NetworkChange change = Change(server->Port());
    change.image.httpPort = 8081;
    EXPECT_EQ(Cgi(true).Run(change).result, CgiResult::kChanged);
    EXPECT_EQ(Targets(*server), std::vector<std::string>{NetworkCgiPath('a', change.image)});
}

// Each case replaces the fault on the v4 page, so an empty fault clears the previous 500. A wrong
// password yields 401. Model 'j' asks for the unregistered v3 page and gets 404.
TEST_P(NetworkCgiSequence, Failures) {
    auto server = StartServer("127.0.0.1");
    const NetworkChange change = Change(server->Port());
    const std::string path = "/cgi-bin/admin/net_setnetworkv4.cgi";

    const struct {
        const char* what;
        CamWebFault fault;
        bool wrongPassword;
        char modelType;
        CgiResult result;
        int status;
    } cases[] = {
        {"500", {.status = 500}, false, 'a', CgiResult::kRefused, 500},
        {"wrong password", {}, true, 'a', CgiResult::kRefused, 401},
        {"missing page", {}, false, 'j', CgiResult::kRefused, 404},  // the camera has no v3 page
    };
    for (const auto& c : cases) {
        // SetFault replaces the v4 page's fault for this case, which is why an empty fault undoes
        // the 500 set before it.
        server->SetFault(path, c.fault);
        NetworkChange attempt = change;
        attempt.password = c.wrongPassword ? "wrong" : change.password;
        attempt.row.info.modelType = c.modelType;
        const CgiRun run = Cgi(true).Run(attempt);
        EXPECT_EQ(run.result, c.result) << c.what;
        // A Digest request is not sent when its challenge is answered with an error.
        const bool turnedAway = std::get<1>(GetParam()) == CamWebAuth::kDigest && c.status == 500;
        EXPECT_EQ(run.status, turnedAway ? 0 : c.status) << c.what;
    }

    // Dropping the connection after the whole request is how a camera that
    // changes its address answers.
    server->SetFault(path, CamWebFault{.dropAfterRequest = true});
    // A Digest request is not sent until the probe is answered: nothing answered it.
    const bool digest = std::get<1>(GetParam()) == CamWebAuth::kDigest;
    EXPECT_EQ(Cgi(true).Run(change).result, digest ? CgiResult::kUnreachable : CgiResult::kChanged)
        << "dropped after the request";

    // The port is read before Stop so a fresh change can still target it. A stopped server then
    // refuses the connection outright.
    const uint16_t port = server->Port();
    server->Stop();
    const CgiRun refused = Cgi(true).Run(Change(port));
    EXPECT_EQ(refused.result, CgiResult::kUnreachable) << "refused connection";
    EXPECT_EQ(refused.failure, AccessFailure::kConnectionRefused);
}

// Both the probe and the change answer only after ten minutes. A second thread cancels once a
// connection is open, and the run must report kCancelled. No CGI target is accepted, since the
// delayed answers never arrive.
TEST_P(NetworkCgiSequence, AStopEndsTheSequenceAtASilentServer) {
    auto server = StartServer("127.0.0.1");
    for (const char* path : {kAccessProbePath, "/cgi-bin/admin/net_setnetworkv4.cgi"}) {
        server->SetFault(path, CamWebFault{.delayMs = 600000});
    }
    CancelToken cancel;
    std::thread stopper([&] {
        // Once the probe waits for its answer.
        while (server->ConnectionCount() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cancel.Cancel();
    });
    NetworkCgi cgi(tlsLock, {true, 60, std::chrono::milliseconds(0), "", &cancel});
    const CgiRun run = cgi.Run(Change(server->Port()));
    // Joined after Run so the stopper's references to server and cancel stay valid.
    stopper.join();
    EXPECT_EQ(run.result, CgiResult::kCancelled);
    // Only the probe was asked: the stop came before any change request.
    EXPECT_TRUE(Targets(*server).empty());
    server->Stop();
}

// Four instances: every pairing of plain or TLS with Basic or Digest, named like "TlsDigest".
INSTANTIATE_TEST_SUITE_P(All, NetworkCgiSequence,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(CamWebAuth::kBasic,
                                                              CamWebAuth::kDigest)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param) ? "Tls" : "Plain") +
                                    (std::get<1>(p.param) == CamWebAuth::kDigest ? "Digest"
                                                                                 : "Basic");
                         });

}  // namespace
}  // namespace vistrel
