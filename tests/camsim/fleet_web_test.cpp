// The cameras' web servers and held addresses, each test in its own lab
// namespace: pages reached by a real client, servers that move when a
// camera's address or port changes, and addresses that follow the records.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera_fleet.h"
#include "discovery/kdsp_receive.h"
#include "discovery/kdsp_requests.h"
#include "fleet_web.h"
#include "http/file_upload.h"
#include "http/http_request.h"
#include "http/http_stream.h"
#include "http/tls_client.h"
#include "kdsp_responder.h"
#include "lab_network.h"
#include "platform/unique_fd.h"

namespace vistrel::camsim {
namespace {

using namespace std::chrono_literals;

// Request paths on the simulated cameras' servers; each test appends its own query string, and
// PasswordTarget builds the password pages' query from kPasswordPage or kDefaultPasswordPage.
constexpr const char* kNamePage = "/cgi-bin/admin/sys_setsysinfo.cgi";
constexpr const char* kPortsPage = "/cgi-bin/admin/nsssetappports.cgi";
constexpr const char* kPasswordPage = "/goform/admin/NssChangeRootPassword";
constexpr const char* kDefaultPasswordPage = "/goform/NssChangeDefaultRootPassword";
constexpr const char* kAdminIndex = "/admin/aindex.asp";

// Parses dotted IPv4 text into the network-order value that both the records and sockaddr_in hold;
// text that is not IPv4, such as "::1", fails the current test and yields 0 from the zeroed
// in_addr.
uint32_t Ip(const std::string& text) {
    in_addr addr{};
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &addr), 1) << text;
    return addr.s_addr;
}

// Builds one camera object for the fleet JSON: a twelve-digit MAC whose last six hex digits are
// number (1 gives "0A1B2C000001"), password "pw", then fields, which must be comma-separated JSON
// members with no trailing comma.
std::string CameraJson(int number, const std::string& fields) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "0A1B2C%06X", number);
    // The password here is the "pw" that Get's default credential "b:pw" and the password tests
    // rely on.
    return std::string(R"({"mac": ")") + mac + R"(", "password": "pw", )" + fields + "}";
}

// Get's result; tests compare status against 0 to check that a server dropped the connection or
// spoke a protocol the client could not read.
struct Reply {
    int status = 0;  // 0: nothing answered
    // head is everything before the first blank line without its CRLFs, and body is what follows
    // it.
    std::string head;
    std::string body;
};

// Sends one GET through HttpGet with a 5 s timeout; the credential's prefix picks the scheme ("b:"
// basic, "d:" digest, as the tests use them), and only a tls call passes TLS hooks, so a plain
// call goes out on a bare socket.
Reply Get(const std::string& host, uint16_t port, const std::string& target,
          const std::string& credential = "b:pw", const std::string& user = "root",
          bool tls = false) {
    // A TLS connection object exists only for tls calls; the hooks below are built either way but
    // only handed to HttpGet when tls is set.
    TlsConnectionPtr connection(tls ? TlsNewConnection() : nullptr);
    if (tls) {
        TlsSetTimeout(connection.get(), 5);
    }
    const SockHooks hooks = TlsHooks(connection.get());
    // 16 KiB holds every reply these tests read; HttpGet is offered one byte less than the buffer.
    std::string buffer(16384, '\0');
    const int n = HttpGet(target.c_str(), host.c_str(), port, user.c_str(), credential.c_str(),
                          buffer.data(), buffer.size() - 1, nullptr, 0, 5, tls ? &hooks : nullptr);
    Reply reply;
    // A non-positive n leaves the default Reply: status 0 and empty head and body.
    if (n > 0) {
        buffer.resize(static_cast<size_t>(n));
        // Skips the minor version and reads the code: "HTTP/1.1 404 Not Found" gives 404; a first
        // line of any other shape leaves status at 0.
        std::sscanf(buffer.c_str(), "HTTP/1.%*d %d", &reply.status);
        // Without a blank line end is npos, so the whole reply becomes head and body stays empty.
        const size_t end = buffer.find("\r\n\r\n");
        reply.head = buffer.substr(0, end);
        reply.body = end == std::string::npos ? "" : buffer.substr(end + 4);
    }
    return reply;
}

// A connected socket, or none when the connection is refused.
UniqueFd Connect(const std::string& host, uint16_t port) {
    // IPv4 only, since the address comes from Ip.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = Ip(host);
    // If socket fails the descriptor is invalid, connect on it fails too, and the result is the
    // same empty UniqueFd as a refusal.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        fd.reset();
    }
    return fd;
}

// True only when a TCP connection completes; nothing is sent, so the page handlers never see it.
bool Accepts(const std::string& host, uint16_t port) {
    return static_cast<bool>(Connect(host, port));
}

// The status line of the answer to a request sent on an open connection.
std::string StatusLineOn(int fd, const std::string& request) {
    // MSG_NOSIGNAL makes a peer that already closed show up as a short send instead of a SIGPIPE
    // that would end the test binary.
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // Five seconds bounds the single recv so a server that never answers fails the check instead
    // of hanging the test.
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer(4096, '\0');
    // One recv of up to 4096 bytes is enough for the status line; the rest of the answer may stay
    // unread on the connection.
    const ssize_t n = ::recv(fd, answer.data(), answer.size(), 0);
    // On timeout or error n is negative or zero and the answer is empty, so the returned line is
    // "".
    answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return answer.substr(0, answer.find("\r\n"));
}

// The whole answer to one request, which asks the server to close after it.
std::string RawExchange(const std::string& host, uint16_t port, const std::string& request) {
    // A refused connection gives "", which no server answer equals.
    const UniqueFd fd = Connect(host, port);
    if (!fd) {
        return "";
    }
    EXPECT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    const timeval wait{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char chunk[4096];
    ssize_t n;
    // Reads until the server closes (recv returns 0) or a recv waits 5 s, so a request without
    // "Connection: close" still returns but only after that wait.
    while ((n = ::recv(fd.get(), chunk, sizeof chunk, 0)) > 0) {
        answer.append(chunk, static_cast<size_t>(n));
    }
    return answer;
}

// A socket on the client's KDSP port that hears the cameras' broadcast replies.
UniqueFd KdspClientSocket() {
    // Bound to the fixed client port on every local address, so broadcast and unicast replies from
    // any camera reach it.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // SO_REUSEADDR is set before bind so the fixed port can be bound again by the next helper's
    // socket; bind's result is not checked.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kKdspClientPort);
    ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
    // Ten seconds bounds each recv in Search and the set-reply wait in the held-address test.
    const timeval wait{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// Sends one request datagram to the responder's server port at host; a short or failed send fails
// the test.
void SendKdsp(int fd, const std::string& host, const std::vector<uint8_t>& request) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kKdspServerPort);
    to.sin_addr.s_addr = Ip(host);
    EXPECT_EQ(::sendto(fd, request.data(), request.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(request.size()));
}

// A set request for the camera whose record image is, signed with password.
UniqueFd SendSet(const std::string& host, const ServerInfo& image, const char* password) {
    // The socket is returned so a caller can wait for the set reply on it; a caller that drops it
    // gives up the reply.
    UniqueFd fd = KdspClientSocket();
    SendKdsp(fd.get(), host,
             BuildSetRequest(KdspSender{}, 'K', 7, 0, 0, password, BuildSetPayload('K', image, 1)));
    return fd;
}

// The records of the first count cameras that answer a search, as they reply.
std::vector<ServerInfo> Search(size_t count) {
    // Requests go to loopback and the fleet answers there; each camera's reply is one datagram.
    const UniqueFd fd = KdspClientSocket();
    // BuildSearchRequest may split the request into several datagrams; all of them are sent before
    // any reply is read.
    for (const auto& fragment : BuildSearchRequest(KdspSender{}, 'K', 9, 1, {})) {
        SendKdsp(fd.get(), "127.0.0.1", fragment);
    }
    std::vector<ServerInfo> records;
    uint8_t reply[kMaxDatagramSize];
    // Stops at count records or when a recv times out after 10 s, so a short vector means some
    // cameras did not answer in time.
    while (records.size() < count) {
        const ssize_t n = ::recv(fd.get(), reply, sizeof reply, 0);
        if (n <= 0) {
            break;
        }
        // Only the normalized record of each reply is kept, in arrival order.
        records.push_back(NormalizeReply({reply, static_cast<size_t>(n)}).info);
    }
    return records;
}

// Values are inserted as given, so callers percent-encode them first; ("p", "pw", "n3w") gives
// "p?OldPassword=pw&Password1=n3w&Password2=n3w&CgiVer=0x0001".
std::string PasswordTarget(const char* page, const std::string& oldPassword,
                           const std::string& newPassword) {
    return std::string(page) + "?OldPassword=" + oldPassword + "&Password1=" + newPassword +
           "&Password2=" + newPassword + "&CgiVer=0x0001";
}

// Addresses on an interface of the calling thread's namespace, as "A/P".
std::set<std::string> AddressesOn(const std::string& name) {
    // An empty set also results when getifaddrs fails, so callers see a failure as missing
    // addresses.
    std::set<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return addresses;
    }
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // Entries for other interfaces and entries with no address, such as the link-level one,
        // are skipped.
        if (a->ifa_addr == nullptr || name != a->ifa_name) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        int prefix = 0;
        if (a->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                      sizeof text);
            prefix = std::popcount(
                reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr,
                      text, sizeof text);
            // Sums the set bits of all 16 mask bytes: a /64 mask has eight 0xFF bytes, 64 bits.
            for (uint8_t byte :
                 reinterpret_cast<const sockaddr_in6*>(a->ifa_netmask)->sin6_addr.s6_addr) {
                prefix += std::popcount(byte);
            }
        } else {
            continue;
        }
        addresses.insert(std::string(text) + "/" + std::to_string(prefix));
    }
    // Freed only after every address was copied into a std::string.
    freeifaddrs(list);
    return addresses;
}

// Runs each test inside its own lab host; Start builds a KdspResponder from fleet JSON and then a
// FleetWeb over it, and tests read camera records back through Camera.
class FleetWebLab : public ::testing::Test {
  protected:
    // Skips outside the lab namespace, before any host is added.
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        // Enter moves the test thread into the new host's namespace, so the loopback addresses,
        // ports and interfaces the tests use are that host's own.
        cams = lab.AddHost("camsim");
        lab.Enter(cams);
    }

    // cameras is the comma-joined list of CameraJson objects, wrapped here into {"cameras":
    // [...]}.
    void Start(const std::string& cameras, const FleetWebOptions& options = {}) {
        std::string error;
        auto fleet = ParseFleetJson(R"({"cameras": [)" + cameras + "]}", error);
        ASSERT_TRUE(fleet) << error;
        // The responder is started before FleetWeb is built from it, so its records exist when the
        // web servers first read them.
        responder = std::make_unique<KdspResponder>(std::move(*fleet));
        ASSERT_TRUE(responder->Start(error)) << error;
        // FleetWeb keeps a reference to the responder, and web is declared after responder, so web
        // is destroyed first.
        web = std::make_unique<FleetWeb>(*responder, options);
        ASSERT_TRUE(web->Start(error)) << error;
    }
    // Returns a copy of the record at that moment; tests call it again after each change instead
    // of keeping an older copy.
    SimCamera Camera(size_t index) const { return *responder->Camera(index); }

    // Declared first, so it outlives the responder and web server built inside its namespace.
    test::LabNetwork lab;
    std::string cams;
    std::unique_ptr<KdspResponder> responder;
    std::unique_ptr<FleetWeb> web;
};

// Each camera receives all three network pages with its own address but new netmask, gateway and
// DNS; only the page matching its model type answers 200, and the server stays on its address.
TEST_F(FleetWebLab, EachModelTypeServesOnlyItsOwnNetworkPage) {
    const struct {
        char modelType;
        int version;
    } cases[] = {{'a', 4}, {'p', 4}, {'P', 4}, {'j', 3}, {'o', 3}, {'m', 3}, {'A', 2}, {'J', 2}};
    std::string cameras;
    for (size_t i = 0; i < std::size(cases); ++i) {
        cameras += (i == 0 ? "" : ",") +
                   CameraJson(static_cast<int>(i),
                              R"("ip": "127.0.0.)" + std::to_string(10 + i) +
                                  R"(", "netmask": "255.0.0.0", "httpPort": 8080, "modelType": ")" +
                                  cases[i].modelType + R"(")");
    }
    Start(cameras);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string host = "127.0.0." + std::to_string(10 + i);
        const std::string query =
            (c.version == 3 ? "WanEthMode=static&WanIp=" : "LanEthMode=static&Eth0Ip=") + host +
            (c.version == 3 ? "&WanNetMask=" : "&Eth0NetMask=") +
            "255.255.0.0&Gateway=127.0.0.1&Dns1=127.0.0.53&Dns2=127.0.0.54";
        // For 'a' this expects 404 from the v2 and v3 pages and 200 from the v4 page.
        for (int version = 2; version <= 4; ++version) {
            const std::string target =
                "/cgi-bin/admin/net_setnetworkv" + std::to_string(version) + ".cgi?" + query;
            EXPECT_EQ(Get(host, 8080, target).status, version == c.version ? 200 : 404)
                << c.modelType << " " << target;
        }
    }
    // Settle is called before the records are read, as after every change in these tests.
    web->Settle();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const SimCamera camera = Camera(i);
        for (const ServerInfo& info : {camera.info, camera.saved}) {
            EXPECT_EQ(info.netmask, Ip("255.255.0.0")) << cases[i].modelType;
            EXPECT_EQ(info.gateway, Ip("127.0.0.1")) << cases[i].modelType;
            EXPECT_EQ(info.dns1, Ip("127.0.0.53")) << cases[i].modelType;
            EXPECT_EQ(info.dns2, Ip("127.0.0.54")) << cases[i].modelType;
        }
    }
}

TEST_F(FleetWebLab, NetworkChangeMovesTheServerToTheNewAddress) {
    Start(CameraJson(1, R"("ip": "127.0.0.2", "httpPort": 8080, "modelType": "a")"));
    const std::string change =
        "/cgi-bin/admin/net_setnetworkv4.cgi?LanEthMode=static&Eth0Ip=127.0.0.3&"
        "Eth0NetMask=255.0.0.0&Gateway=127.0.0.1";
    // The answer comes from the old address, before the move.
    const Reply answer = Get("127.0.0.2", 8080, change);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "OK\n");
    web->Settle();
    // After settling the old address refuses, so the server moved rather than gaining a second
    // address.
    EXPECT_FALSE(Accepts("127.0.0.2", 8080));
    EXPECT_EQ(Get("127.0.0.3", 8080, std::string(kNamePage) + "?ServerName=moved").status, 200);
    EXPECT_EQ(Camera(0).saved.ipAddress, Ip("127.0.0.3"));
    // The log spans the move.
    const auto log = web->RequestLog(0);
    // Two entries: the change made on the old address and the name request made on the new one.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, change);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[1].authUser, "root");
}

// Each case sends the ports page to 8080 and expects the camera to serve on the new port, reached
// plainly or over TLS as the case says.
TEST_F(FleetWebLab, PortChangeMovesTheServerToTheNewPort) {
    const struct {
        const char* fields;
        const char* query;
        uint16_t port;
        bool tls;
    } cases[] = {
        {R"("ip": "127.0.0.2", "httpPort": 8080)",
         "HttpEnable=1&HttpPort=8081&HttpsEnable=0&HttpsPort=443&SaveCfg=YES", 8081, false},
        // Plain HTTP off: the camera is reached over TLS on its HTTPS port.
        {R"("ip": "127.0.0.3", "httpPort": 8080, "webMode": 4, "webHttpFlag": 1)",
         "HttpEnable=0&HttpPort=8080&HttpsEnable=1&HttpsPort=8443&SaveCfg=YES", 8443, true},
    };
    // Both cameras start at once; the loop changes them one after the other.
    Start(CameraJson(1, cases[0].fields) + "," + CameraJson(2, cases[1].fields));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string host = i == 0 ? "127.0.0.2" : "127.0.0.3";
        // Both requests are plain HTTP on 8080, including the second camera's, whose HTTP is on
        // before the change.
        EXPECT_EQ(Get(host, 8080, std::string(kPortsPage) + "?" + cases[i].query).status, 200);
        web->Settle();
        // After settling, 8080 refuses: the old listener is closed, not kept beside the new one.
        EXPECT_FALSE(Accepts(host, 8080)) << cases[i].query;
        EXPECT_EQ(Get(host, cases[i].port, std::string(kNamePage) + "?ServerName=x", "b:pw", "root",
                      cases[i].tls)
                      .status,
                  200)
            << cases[i].query;
        // The saved httpPort holds the port the camera is now reached on: 8443 in the TLS case,
        // where HTTP was turned off.
        EXPECT_EQ(Camera(i).saved.httpPort, cases[i].port);
    }
}

// The name page decodes the query before saving it, and a malformed escape changes nothing.
TEST_F(FleetWebLab, ServerNamePageDecodesTheNameAndSavesIt) {
    Start(CameraJson(1, R"("ip": "127.0.0.2", "httpPort": 8080, "name": "old")"));
    // "+" decodes to a space, "%2F" to "/" and "%21" to "!", giving "Front Door/East!".
    EXPECT_EQ(Get("127.0.0.2", 8080,
                  std::string(kNamePage) + "?ServerName=Front+Door%2FEast%21&CgiVer=0x0001")
                  .status,
              200);
    EXPECT_EQ(FieldText(Camera(0).info.serverName), "Front Door/East!");
    EXPECT_EQ(FieldText(Camera(0).saved.serverName), "Front Door/East!");
    // "%zz" is not a valid escape, so the page answers 400 and the name stays as before.
    EXPECT_EQ(Get("127.0.0.2", 8080, std::string(kNamePage) + "?ServerName=%zz").status, 400);
    EXPECT_EQ(FieldText(Camera(0).info.serverName), "Front Door/East!");
}

// Each case pairs a camera's webMode, webHttpFlag, isAuth, isLimit and admin user with the
// transport, user and credential scheme its server accepts and the text /qvaccget.asp returns.
TEST_F(FleetWebLab, ServersFollowTheRecordsWebModeAndAccessValues) {
    const struct {
        const char* fields;
        const char* user;
        bool tls;
        bool digest;
        const char* access;
    } cases[] = {
        {R"("webMode": 2, "webHttpFlag": 0, "isAuth": "2", "isLimit": "1", "adminId": "installer",
            "ipv6": "::1/128")",
         "installer", true, true, "IsAuth=2\r\nIsLimit=1\r\n"},
        {R"("webMode": 8, "webHttpFlag": 1, "isAuth": "2", "isLimit": "2")", "root", false, false,
         "IsAuth=2\r\nIsLimit=2\r\n"},
        {R"("webMode": 4, "webHttpFlag": 0, "isAuth": "1", "isLimit": "0")", "root", true, false,
         "IsAuth=1\r\nIsLimit=0\r\n"},
        {R"("webMode": 1, "webHttpFlag": 0, "isAuth": "2", "isLimit": "0")", "root", false, true,
         "IsAuth=2\r\nIsLimit=0\r\n"},
    };
    std::string cameras;
    for (size_t i = 0; i < std::size(cases); ++i) {
        cameras +=
            (i == 0 ? "" : ",") +
            CameraJson(static_cast<int>(i), R"("ip": "127.0.0.)" + std::to_string(20 + i) +
                                                R"(", "httpPort": 8080, )" + cases[i].fields);
    }
    Start(cameras);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Only the first case has an IPv6 address, so only its server is also checked on ::1.
        std::vector<std::string> hosts = {"127.0.0." + std::to_string(20 + i)};
        if (i == 0) {
            hosts.push_back("::1");
        }
        const std::string page = std::string(kNamePage) + "?ServerName=n";
        for (const std::string& host : hosts) {
            // The expected scheme with the right password answers 200.
            EXPECT_EQ(Get(host, 8080, page, c.digest ? "d:pw" : "b:pw", c.user, c.tls).status, 200)
                << host;
            // The other scheme with the same password must not answer 200; any other status
            // passes.
            EXPECT_NE(Get(host, 8080, page, c.digest ? "b:pw" : "d:pw", c.user, c.tls).status, 200)
                << host;
            // The access page is asked with an empty basic password and must return isAuth and
            // isLimit as CRLF-ended lines.
            EXPECT_EQ(Get(host, 8080, "/qvaccget.asp", "b:", c.user, c.tls).body, c.access) << host;
        }
    }
}

// A password change must hold on both addresses and both protocols at once, and on a connection
// opened before the change, then on servers started later on new ports.
TEST_F(FleetWebLab, NewPasswordHoldsOnEveryServerAtOnceWithoutARestart) {
    Start(CameraJson(1, R"("ip": "127.0.0.2", "ipv6": "::1/128", "httpPort": 8080,
                          "httpsPort": 8443, "webMode": 8, "webHttpFlag": 1, "webHttpsFlag": 1)"));
    // Open before the change: a restarted server would have closed it.
    const UniqueFd early = Connect("127.0.0.2", 8080);
    ASSERT_TRUE(early);
    // The password has characters that are special in a query, so it is sent percent-encoded
    // below.
    const std::string password = "Xy+&%#=12345";
    // "%2B" decodes to "+", "%26" to "&", "%25" to "%", "%23" to "#" and "%3D" to "=", giving the
    // password above.
    EXPECT_EQ(Get("127.0.0.2", 8080, PasswordTarget(kPasswordPage, "pw", "Xy%2B%26%25%23%3D12345"))
                  .status,
              200);
    // No settling: the client confirms as soon as it has the answer.
    const struct {
        const char* host;
        uint16_t port;
        bool tls;
    } servers[] = {{"127.0.0.2", 8080, false},
                   {"127.0.0.2", 8443, true},
                   {"::1", 8080, false},
                   {"::1", 8443, true}};
    // Each server must refuse the old password with 401 and accept the new one, with no Settle in
    // between.
    for (const auto& server : servers) {
        EXPECT_EQ(Get(server.host, server.port, kAdminIndex, "b:pw", "root", server.tls).status,
                  401)
            << server.host << " " << server.port;
        EXPECT_EQ(
            Get(server.host, server.port, kAdminIndex, "b:" + password, "root", server.tls).status,
            200)
            << server.host << " " << server.port;
    }
    // Sent raw on the connection opened before the change; a 200 here means that connection is
    // still served and checks the new password.
    EXPECT_EQ(StatusLineOn(early.get(), std::string("GET ") + kAdminIndex +
                                            " HTTP/1.1\r\nHost: 127.0.0.2\r\nAuthorization: Basic "
                                            // root:Xy+&%#=12345
                                            "cm9vdDpYeSsmJSM9MTIzNDU=\r\n\r\n"),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(Camera(0).adminPassword, password);

    // Servers started later, on new ports, take it too.
    EXPECT_EQ(
        Get("127.0.0.2", 8080,
            std::string(kPortsPage) + "?HttpEnable=1&HttpPort=8081&HttpsEnable=1&HttpsPort=8444",
            "b:" + password)
            .status,
        200);
    // The ports page was reached with the new password; after settling the new servers are up.
    web->Settle();
    // The server started after the change also refuses the old password.
    EXPECT_EQ(Get("127.0.0.2", 8081, kAdminIndex, "b:pw").status, 401);
    EXPECT_EQ(Get("127.0.0.2", 8081, kAdminIndex, "b:" + password).status, 200);
    EXPECT_EQ(Get("127.0.0.2", 8444, kAdminIndex, "b:" + password, "root", true).status, 200);
}

// Each case sets one camera switch, sends one password page and checks the status, the password
// the camera holds after, and which password logs in.
TEST_F(FleetWebLab, PasswordPagesFollowTheCamerasSwitches) {
    const struct {
        const char* fields;
        const char* page;
        const char* scheme;  // of the credential, "b:" or "d:"
        const char* credential;
        const char* oldPassword;
        int status;
        const char* after;  // the password the camera then takes
    } cases[] = {
        {R"("passwordRedirect": true)", kPasswordPage, "b:", "pw", "pw", 302, "pw"},
        {R"("passwordRedirect": true)", kDefaultPasswordPage, "b:", "pw", "pw", 200, "n3w"},
        {R"("passwordAnswer204": true)", kPasswordPage, "b:", "pw", "pw", 204, "n3w"},
        {R"("isAuth": "2")", kPasswordPage, "d:", "pw", "pw", 200, "n3w"},
        // Admin pages both: no change without the current credentials.
        {R"("isAuth": "1")", kDefaultPasswordPage, "b:", "n3w", "pw", 401, "pw"},
        {R"("isAuth": "1")", kPasswordPage, "b:", "pw", "n3w", 400, "pw"},
    };
    std::string cameras;
    for (size_t i = 0; i < std::size(cases); ++i) {
        cameras +=
            (i == 0 ? "" : ",") +
            CameraJson(static_cast<int>(i), R"("ip": "127.0.0.)" + std::to_string(30 + i) +
                                                R"(", "httpPort": 8080, )" + cases[i].fields);
    }
    Start(cameras);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string host = "127.0.0." + std::to_string(30 + i);
        // Every case asks for "n3w"; oldPassword is what the page is told the current password is.
        const std::string target = PasswordTarget(c.page, c.oldPassword, "n3w");
        // credential is what logs in, separate from oldPassword in the query; the last two cases
        // get one of them wrong.
        const Reply reply = Get(host, 8080, target, std::string(c.scheme) + c.credential);
        EXPECT_EQ(reply.status, c.status) << target;
        // A case whose page refuses or redirects leaves the password at "pw".
        EXPECT_EQ(Camera(i).adminPassword, c.after) << target;
        // The password the camera took logs in on the admin page.
        EXPECT_EQ(Get(host, 8080, kAdminIndex, std::string(c.scheme) + c.after).status, 200)
            << target;
        // When the password changed, the old one must now be refused.
        if (std::string(c.after) != "pw") {
            EXPECT_EQ(Get(host, 8080, kAdminIndex, std::string(c.scheme) + "pw").status, 401)
                << target;
        }
        // A redirect must point at the default-password page with the query it was given, checked
        // up to "OldPassword=pw&".
        if (c.status == 302) {
            EXPECT_NE(reply.head.find(std::string("\r\nLocation: ") + kDefaultPasswordPage +
                                      "?OldPassword=pw&"),
                      std::string::npos)
                << reply.head;
        }
        // A 204 answer carries no Content-Length and no body.
        if (c.status == 204) {
            EXPECT_EQ(reply.head.find("Content-Length"), std::string::npos) << reply.head;
            EXPECT_EQ(reply.body, "");
        }
    }
}

// The camera serves plain HTTP on 8080 and TLS on 8443; the ports page then moves them in steps,
// checked by search replies and by connecting to every port used.
TEST_F(FleetWebLab, BothProtocolsServeOnTheirOwnPortsAndFollowThePortsPage) {
    Start(CameraJson(1, R"("ip": "127.0.0.2", "httpPort": 8080, "httpsPort": 8443, "webMode": 8,
                          "webHttpFlag": 1, "webHttpsFlag": 1, "webSha256Flag": 0)"));
    // Plain HTTP on the HTTP port, default basic credential.
    EXPECT_EQ(Get("127.0.0.2", 8080, kAdminIndex).status, 200);
    EXPECT_EQ(Get("127.0.0.2", 8443, kAdminIndex, "b:pw", "root", true).status, 200);
    // A plain request to the TLS port gets no readable answer, so status stays 0.
    EXPECT_EQ(Get("127.0.0.2", 8443, kAdminIndex).status, 0) << "plain HTTP on the HTTPS port";

    // Each step is one ports-page request, the record fields a search must then report, and the
    // ports that must accept plain or TLS connections.
    const struct {
        uint16_t from;
        bool fromTls;
        const char* query;
        int status;
        uint16_t httpPort;  // the record's, as a search reports it
        uint16_t httpFlag;
        uint16_t sha256;
        std::vector<uint16_t> plainPorts;
        std::vector<uint16_t> tlsPorts;
    } steps[] = {
        {8080,
         false,
         "HttpEnable=0&HttpsEnable=1&HttpsPort=9443&Sha256Enable=1&SaveCfg=YES&QvRmChg=YES&"
         "ChkWebChg=YES&CgiVer=0x0001",
         200,
         9443,
         0,
         1,
         {},
         {9443}},
        {9443,
         true,
         "HttpEnable=1&HttpPort=9443&HttpsEnable=1&HttpsPort=9443&Sha256Enable=0",
         400,
         9443,
         0,
         1,
         {},
         {9443}},
        {9443,
         true,
         "HttpEnable=1&HttpPort=8081&HttpsEnable=1&HttpsPort=9443&Sha256Enable=0",
         200,
         8081,
         1,
         0,
         {8081},
         {9443}},
    };
    // Each step's request goes to where the previous step left the server: steps two and three
    // reach it over TLS on 9443.
    for (const auto& step : steps) {
        EXPECT_EQ(Get("127.0.0.2", step.from, std::string(kPortsPage) + "?" + step.query, "b:pw",
                      "root", step.fromTls)
                      .status,
                  step.status)
            << step.query;
        // The second step answers 400 because HTTP and HTTPS ask for the same port, and its
        // expected record and ports are the first step's: nothing changed.
        web->Settle();
        // The record is read back over KDSP, as a search reports it, rather than from the
        // responder.
        const auto replies = Search(1);
        ASSERT_EQ(replies.size(), 1u) << step.query;
        EXPECT_EQ(replies[0].httpPort, step.httpPort) << step.query;
        EXPECT_EQ(replies[0].webHttpFlag, step.httpFlag) << step.query;
        EXPECT_EQ(replies[0].webHttpsFlag, 1) << step.query;
        EXPECT_EQ(replies[0].webSha256Flag, step.sha256) << step.query;
        // Every port used in any step is checked, so a listener left behind on an old port fails
        // the test.
        for (const uint16_t port : std::initializer_list<uint16_t>{8080, 8081, 8443, 9443}) {
            const bool plain =
                std::count(step.plainPorts.begin(), step.plainPorts.end(), port) != 0;
            const bool tls = std::count(step.tlsPorts.begin(), step.tlsPorts.end(), port) != 0;
            // A port in neither list must refuse; after the first step 8080, 8081 and 8443 refuse
            // and only 9443 accepts.
            EXPECT_EQ(Accepts("127.0.0.2", port), plain || tls) << step.query << " port " << port;
            if (plain || tls) {
                // The protocol comes from the lists: a port in tlsPorts is reached over TLS.
                EXPECT_EQ(Get("127.0.0.2", port, kAdminIndex, "b:pw", "root", tls).status, 200)
                    << step.query << " port " << port;
            }
        }
    }
}

// A camera with webDown has no web server, yet it still answers a KDSP search like the camera
// beside it.
TEST_F(FleetWebLab, ACameraWithItsWebDownRefusesConnectionsButAnswersKdsp) {
    Start(CameraJson(1, R"("ip": "127.0.0.2", "webDown": true)") + "," +
          CameraJson(2, R"("ip": "127.0.0.3")"));
    // Neither camera sets httpPort, so both are checked on port 80.
    EXPECT_FALSE(Accepts("127.0.0.2", 80));
    EXPECT_TRUE(Accepts("127.0.0.3", 80));
    // By the last byte of their MACs.
    std::set<int> answered;
    // Search(2) waits for both replies or for a 10 s timeout; CameraJson numbers 1 and 2 end the
    // MACs, so the set must hold both.
    for (const ServerInfo& info : Search(2)) {
        answered.insert(info.deviceKey[7]);
    }
    EXPECT_EQ(answered, (std::set<int>{1, 2}));
}

// Faults set per page in the fleet file: a fixed 500, a drop after reading the request, a raw
// reply and a 300 ms delay; they must still apply after the camera moves to a new address.
TEST_F(FleetWebLab, PageFaultsFromTheFleetFileHoldAcrossMoves) {
    Start(CameraJson(1, R"("ip": "127.0.0.2", "httpPort": 8080, "modelType": "a", "pageFaults": {
        "/cgi-bin/admin/nsssetappports.cgi": {"status": 500},
        "/goform/admin/NssChangeRootPassword": {"dropAfterRequest": true},
        "/admin/aindex.asp": {"raw": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        "/qvaccget.asp": {"delayMs": 300}})"));
    // Runs every fault against one address; Settle at the end lets any change the faulted pages
    // made show in the records.
    const auto checkFaults = [&](const std::string& host) {
        EXPECT_EQ(
            Get(host, 8080, std::string(kPortsPage) + "?HttpEnable=1&HttpPort=8081&HttpsEnable=0")
                .status,
            500)
            << host;
        // The dropped connection yields no answer, so Get reports status 0.
        EXPECT_EQ(Get(host, 8080, PasswordTarget(kPasswordPage, "pw", "n3w")).status, 0) << host;
        // The raw reply is sent as given; Get's head stops before the blank line, so it is the
        // configured text without its final CRLFs.
        EXPECT_EQ(Get(host, 8080, kAdminIndex).head, "HTTP/1.1 404 Not Found\r\nContent-Length: 0")
            << host;
        // A steady clock measures the delay, so wall-clock changes cannot affect it.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get(host, 8080, "/qvaccget.asp", "b:").status, 200) << host;
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << host;
        web->Settle();
        // A failing page changes nothing.
        EXPECT_EQ(Camera(0).info.httpPort, 8080) << host;
        EXPECT_EQ(Camera(0).adminPassword, "pw") << host;
    };
    // First on the starting address, before the move.
    checkFaults("127.0.0.2");
    // The network page has no fault, so it moves the camera to 127.0.0.3.
    EXPECT_EQ(Get("127.0.0.2", 8080,
                  "/cgi-bin/admin/net_setnetworkv4.cgi?LanEthMode=static&Eth0Ip=127.0.0.3&"
                  "Eth0NetMask=255.0.0.0")
                  .status,
              200);
    web->Settle();
    // The same faults hold on the new address, and port and password are still unchanged.
    checkFaults("127.0.0.3");
}

// Without held addresses FleetWeb does not add the camera's address, and its server answers once
// the address is added by hand.
TEST_F(FleetWebLab, WithoutHeldAddressesServersAnswerOnceTheAddressIsThere) {
    Start(CameraJson(1, R"("ip": "10.40.0.5", "ipv6": "fd00:40::5/64", "httpPort": 8080)"));
    // The addresses are added only after Start, so the servers have to pick them up after startup.
    ASSERT_EQ(lab.Exec(cams, "ip addr add 10.40.0.5/32 dev lo"), 0);
    // nodad makes the IPv6 address usable at once, without duplicate address detection.
    ASSERT_EQ(lab.Exec(cams, "ip addr add fd00:40::5/128 dev lo nodad"), 0);
    // Each host is asked once, with no Settle or wait, so the server must answer on the first
    // request.
    for (const char* host : {"10.40.0.5", "fd00:40::5"}) {
        EXPECT_EQ(Get(host, 8080, std::string(kNamePage) + "?ServerName=late").status, 200) << host;
    }
}

// A bare responder, with no FleetWeb, must call its change hook for a set it accepts and not for
// one it refuses.
TEST_F(FleetWebLab, KdspSetCallsTheChangeHookForAcceptedSetsOnly) {
    std::string error;
    auto fleet = ParseFleetJson(R"({"cameras": [)" + CameraJson(1, R"("ip": "127.0.0.2")") + "," +
                                    CameraJson(2, R"("ip": "127.0.0.3")") + "]}",
                                error);
    ASSERT_TRUE(fleet) << error;
    // The fleet is moved into the responder; the hook is set before Start, so no set can arrive
    // before it.
    KdspResponder kdsp(std::move(*fleet));
    std::mutex mutex;
    std::condition_variable changedCv;
    std::vector<size_t> changed;
    // The hook records the camera's index under the mutex and wakes the waiting test.
    kdsp.SetChangeHook([&](size_t camera) {
        std::lock_guard lock(mutex);
        changed.push_back(camera);
        changedCv.notify_all();
    });
    ASSERT_TRUE(kdsp.Start(error)) << error;
    // Each set image is the camera's own record with only its address changed, so the set reaches
    // that camera.
    ServerInfo first = kdsp.Camera(0)->info;
    first.ipAddress = Ip("127.0.0.8");
    ServerInfo second = kdsp.Camera(1)->info;
    second.ipAddress = Ip("127.0.0.9");
    // Handled in order: a hook for the refused set would come first.
    SendSet("127.0.0.1", first, "wrong");
    // The returned sockets are dropped at once: the check uses the hook and the records, not the
    // set replies.
    SendSet("127.0.0.1", second, "pw");
    {
        // Released before the records are read: the hook runs with them locked.
        std::unique_lock lock(mutex);
        // Waits at most 10 s for the first call; the wrong-password set was sent first, so if it
        // called the hook its index 0 would be first.
        ASSERT_TRUE(changedCv.wait_for(lock, 10s, [&] { return !changed.empty(); }));
        EXPECT_EQ(changed, std::vector<size_t>{1});
    }
    // The accepted set moved camera 1; the refused one left camera 0 at its address.
    EXPECT_EQ(kdsp.Camera(1)->info.ipAddress, Ip("127.0.0.9"));
    EXPECT_EQ(kdsp.Camera(0)->info.ipAddress, Ip("127.0.0.2"));
}

// With a hold interface, each camera's address and IPv6 address are added there, kept while any
// camera uses them, removed when none does or when the web server stops, and addresses that were
// there before are left alone.
TEST_F(FleetWebLab, HeldAddressesFollowTheCamerasAndLeaveWithThem) {
    // The station host is the client on the other end of the link, so requests arrive over va0 and
    // not over loopback.
    const std::string station = lab.AddHost("station");
    lab.Link(cams, "10.30.0.1/16", station, "10.30.0.2/16");
    // va0 is the name the test looks up on the camera side of the link.
    const std::string interface = "va0";
    // The second camera has the link's own address; the third shares the
    // first's, which is the first address of its subnet on the interface.
    Start(CameraJson(1, R"("ip": "10.30.1.11", "netmask": "255.255.255.0",
                           "ipv6": "fd00:30::11/64")") +
              "," +
              CameraJson(2, R"("ip": "10.30.0.1", "netmask": "255.255.0.0", "httpPort": 81)") +
              "," +
              CameraJson(3, R"("ip": "10.30.1.11", "netmask": "255.255.255.0", "httpPort": 8080)"),
          FleetWebOptions{.web = true, .holdInterface = interface});
    // Read in the camera host's namespace, which SetUp entered.
    auto held = AddressesOn(interface);
    EXPECT_TRUE(held.count("10.30.1.11/24")) << ::testing::PrintToString(held);
    EXPECT_TRUE(held.count("fd00:30::11/64")) << ::testing::PrintToString(held);

    // A copy of the first camera's record with only the address changed, used as the KDSP set
    // below.
    ServerInfo image = Camera(0).info;
    image.ipAddress = Ip("10.30.1.12");
    // RunIn runs the lambda in the station's namespace; a failed ASSERT inside it only leaves the
    // lambda.
    lab.RunIn(station, [&] {
        EXPECT_EQ(Get("10.30.1.11", 80, std::string(kNamePage) + "?ServerName=a").status, 200);
        const UniqueFd socket = SendSet("10.30.1.11", image, "pw");
        uint8_t reply[kMaxDatagramSize];
        // Waits up to 10 s for the set reply, so the set was handled before Settle runs.
        ASSERT_GT(::recv(socket.get(), reply, sizeof reply, 0), 0) << "no set reply";
    });
    // After settling the new address is held and the old one is kept for the third camera, which
    // still uses it.
    web->Settle();
    held = AddressesOn(interface);
    EXPECT_TRUE(held.count("10.30.1.12/24")) << ::testing::PrintToString(held);
    EXPECT_TRUE(held.count("10.30.1.11/24")) << "the third camera still has it";
    lab.RunIn(station, [&] {
        EXPECT_EQ(Get("10.30.1.12", 80, std::string(kNamePage) + "?ServerName=b").status, 200);
        EXPECT_FALSE(Accepts("10.30.1.11", 80));
        const std::string change =
            "/cgi-bin/admin/net_setnetworkv2.cgi?LanEthMode=static&Eth0Ip=10.30.1.13&"
            "Eth0NetMask=255.255.255.0";
        EXPECT_EQ(Get("10.30.1.11", 8080, change).status, 200);
    });
    web->Settle();
    held = AddressesOn(interface);
    EXPECT_FALSE(held.count("10.30.1.11/24")) << "both cameras left it";
    // Removing a subnet's first address must not take the others with it.
    EXPECT_TRUE(held.count("10.30.1.12/24")) << ::testing::PrintToString(held);
    EXPECT_TRUE(held.count("10.30.1.13/24")) << ::testing::PrintToString(held);
    lab.RunIn(station, [&] {
        EXPECT_EQ(Get("10.30.1.13", 8080, std::string(kNamePage) + "?ServerName=c").status, 200);
    });

    // Stop removes the held addresses, the IPv6 one among them.
    web->Stop();
    held = AddressesOn(interface);
    EXPECT_EQ(
        held.count("10.30.1.12/24") + held.count("10.30.1.13/24") + held.count("fd00:30::11/64"),
        0u)
        << ::testing::PrintToString(held);
    // The link's own address stays after Stop, even though the second camera used it.
    EXPECT_TRUE(held.count("10.30.0.1/16")) << "it was there before";
}

// Pages marked missing must answer byte for byte as a page that does not exist, with and without a
// login, and must do nothing.
TEST_F(FleetWebLab, AMissingPageAnswersByteForByteAsAnUnknownPage) {
    Start(CameraJson(1, R"("ip": "127.0.0.2", "pageFaults": {
        "/cgi-bin/admin/qvcamctlapply.cgi": {"missing": true},
        "/asp-get/qvcamget.asp": {"missing": true},
        "/cgi-bin/qvfileget.cgi": {"missing": true}})"));
    // login adds the root credential; "Connection: close" lets RawExchange read to the end without
    // waiting on its timeout.
    const auto exchange = [](const std::string& target, bool login) {
        return RawExchange("127.0.0.2", 80,
                           "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.2\r\n" +
                               // root:pw
                               (login ? "Authorization: Basic cm9vdDpwdw==\r\n" : "") +
                               "Connection: close\r\n\r\n");
    };
    // The unknown page's answer is taken for each login state and is the model the missing pages
    // must match.
    for (const bool login : {true, false}) {
        const std::string unknown = exchange("/cgi-bin/admin/qvnosuch.cgi?CgiVer=0x0001", login);
        // A starts-with check: with a login an unknown page gives 404, without one 401.
        ASSERT_EQ(unknown.rfind(login ? "HTTP/1.1 404 " : "HTTP/1.1 401 ", 0), 0u) << unknown;
        for (const char* target :
             {"/cgi-bin/admin/qvcamctlapply.cgi?CgiVer=0x0001",
              "/asp-get/qvcamget.asp?QvModId=0&PortId=0&QvCgiVer=0x0001",
              // Missing, the page without a login asks for one as any unknown page.
              "/cgi-bin/qvfileget.cgi?FilePath=/etc/sysconfig/syipfilter.conf&QvCgiVer=0x0001"}) {
            // The whole answer, headers included, must equal the unknown page's.
            EXPECT_EQ(exchange(target, login), unknown)
                << target << (login ? "" : " without login");
        }
    }
    // The missing apply page must not count an apply.
    EXPECT_EQ(Camera(0).config.applyCount, 0) << "a missing page does nothing";
    // The pages beside them are there.
    EXPECT_EQ(Get("127.0.0.2", 80, "/asp-get/qvvmdget.asp?QvModId=0&PortId=0&QvCgiVer=0x0001").body,
              "VIDEO_FORMAT_CFG=0;\r\n");
}

// The configuration pages reached through the cameras' servers with the
// program's own client, their changes read back from the records.
TEST_F(FleetWebLab, ConfigurationPagesChangeTheRecordsBehindTheLogin) {
    // Two cameras with the same model code; the first has isAuth "2" and is used for the file
    // pages, the second for the upload, move and apply.
    Start(CameraJson(1, R"("ip": "127.0.0.2", "isAuth": "2", "modelCode": "Q7")") + "," +
          CameraJson(2, R"("ip": "127.0.0.3", "modelCode": "Q7")"));
    const std::string control = "/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin";
    // The control file's bytes are read from the first camera's record and become the upload sent
    // to the second.
    const std::string bytes = Camera(0).config.files.at(control);
    const std::string fileGet = "?FilePath=" + control + "&QvCgiVer=0x0001";
    // The file page without "admin" needs no login; the other does.
    EXPECT_EQ(Get("127.0.0.2", 80, "/cgi-bin/qvfileget.cgi" + fileGet, "b:", "").body, bytes);
    // On the first camera the admin file page refuses basic with 401 and answers digest with the
    // file.
    EXPECT_EQ(Get("127.0.0.2", 80, "/cgi-bin/admin/qvfileget.cgi" + fileGet, "b:pw").status, 401);
    EXPECT_EQ(Get("127.0.0.2", 80, "/cgi-bin/admin/qvfileget.cgi" + fileGet, "d:pw").body, bytes);

    // To the second camera: upload as the apply does, move, apply.
    std::string answer(4096, '\0');
    // The upload goes through HttpPostFile on a socket stream, not through Get.
    SocketStreamOpener opener;
    const int n = HttpPostFile(opener, HttpTarget{"127.0.0.3", 80, "", 0}, "root", "b:pw",
                               "/goform/admin/fileUpload", "NV-K300_cfg.bin", bytes.data(),
                               bytes.size(), answer.data(), answer.size() - 1, 5);
    ASSERT_GT(n, 0);
    answer.resize(static_cast<size_t>(n));
    // The upload answer reports the stored size, which must equal the uploaded byte count.
    EXPECT_NE(answer.find("UPLD_FILEBYTESIZE = " + std::to_string(bytes.size()) + ";"),
              std::string::npos)
        << answer;
    // RetOpt=1 is sent with both commands; spaces go as %20.
    const std::string command = "/cgi-bin/admin/qvdosyscmd.cgi?RetOpt=1&Command=";
    EXPECT_EQ(Get("127.0.0.3", 80,
                  command + "mv%20-f%20/NV-K300_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin&"
                            "QvCgiVer=0x0001")
                  .status,
              200);
    // A command the page refuses answers 400 and is still recorded, as checked below.
    EXPECT_EQ(Get("127.0.0.3", 80, command + "rm%20-rf%20/&QvCgiVer=0x0001").status, 400);
    // The apply page refuses a wrong password with 401 and must not count an apply.
    EXPECT_EQ(
        Get("127.0.0.3", 80, "/cgi-bin/admin/qvcamctlapply.cgi?CgiVer=0x0001", "b:wrong").status,
        401);
    // With the default "b:pw" the apply answers "OK\r\n".
    EXPECT_EQ(Get("127.0.0.3", 80, "/cgi-bin/admin/qvcamctlapply.cgi?CgiVer=0x0001").body,
              "OK\r\n");
    EXPECT_EQ(Get("127.0.0.3", 80,
                  "/cgi-bin/admin/qvcamset.cgi?QvModId=0&PortId=1&Quality=9&QvCgiVer=0x0001")
                  .status,
              200);

    // A copy of the second camera's configuration after all the requests.
    const ConfigState after = Camera(1).config;
    EXPECT_EQ(after.appliedControlFile, bytes);
    EXPECT_EQ(after.applyCount, 1);
    // The move took the uploaded file away from its upload path.
    EXPECT_EQ(after.files.count("/NV-K300_cfg.bin"), 0u);
    // Two commands: the move done and the rm refused; the apply and camera-set pages add none.
    ASSERT_EQ(after.commands.size(), 2u);
    EXPECT_EQ(after.commands[0].outcome, SystemCommand::Outcome::kDone);
    EXPECT_EQ(after.commands[1].text, "rm -rf /");
    EXPECT_EQ(after.commands[1].outcome, SystemCommand::Outcome::kRefused);
    ASSERT_EQ(after.ports.size(), 2u);
    EXPECT_EQ(after.ports[1].quality, 9);
    // The first camera only served file reads, so it has no commands.
    EXPECT_TRUE(Camera(0).config.commands.empty());
}

}  // namespace
}  // namespace vistrel::camsim

namespace vistrel::camsim {
namespace {

// Until the camera's port accepts (or refuses) connections, at most 5 s.
bool AwaitAccepts(const std::string& host, uint16_t port, bool accepts) {
    // Polls every 50 ms up to 100 times, 5 s in all, and returns true as soon as the port is in
    // the wanted state.
    for (int i = 0; i < 100; ++i) {
        if (Accepts(host, port) == accepts) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A camera comes back from a restart with a new version only when it received an upload, its
// upgrade state was polled, and it wrote the file to flash; a camera that drops and never returns
// stays down.
TEST_F(FleetWebLab, RestartComesBackWithTheNewVersionOnlyAfterACompleteUpgrade) {
    // The fragment leaves the firmware object open: the first two cameras close it with "}", the
    // third adds its own firmware fields first.
    const char* kFirmware = R"("httpPort": 8080, "version": "V4.20.1", "modelType": "p",
        "firmware": {"restartSeconds": 1)";
    Start(CameraJson(1, std::string(R"("ip": "127.0.0.2", )") + kFirmware + "}") + "," +
          CameraJson(2, std::string(R"("ip": "127.0.0.3", )") + kFirmware + "}") + "," +
          CameraJson(3, std::string(R"("ip": "127.0.0.4", )") + kFirmware +
                            R"(, "dropBeforeRebootAnswer": true, "neverComesBack": true})"));
    // A 100000-byte upload of one repeated byte; its content is not checked.
    const std::string file(100000, 'f');
    for (const char* host : {"127.0.0.2", "127.0.0.3"}) {
        SocketStreamOpener opener;
        std::string buffer(4096, '\0');
        ASSERT_GT(HttpPostFile(opener, HttpTarget{host, 8080, "", 0}, "root", "b:pw",
                               "/goform/admin/fileUpload", "rf_af_2.30.bin", file.data(),
                               file.size(), buffer.data(), buffer.size() - 1, 5),
                  0);
        // Three polls of the upgrade state after each upload, each answering 200.
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_EQ(Get(host, 8080, "/asp-get/qv_upgrade_state.asp").status, 200);
        }
    }
    // Only the first camera writes its file to flash.
    EXPECT_EQ(Get("127.0.0.2", 8080,
                  "/goform/admin/chgFlash?Target=RepoFile&FilePath=/rf_af_2.30.bin&QvMkChg=YES&"
                  "CgiVer=0x0001")
                  .status,
              200);
    // The reboot page is asked of all three cameras after only the first flashed its file.
    const char* kReboot = "/cgi-bin/admin/qvreboot.cgi?Reboot=yes&QvMkChg=YES&QvCgiVer=0x0001";
    EXPECT_EQ(Get("127.0.0.2", 8080, kReboot).status, 200);
    EXPECT_EQ(Get("127.0.0.3", 8080, kReboot).status, 200);
    // The third camera drops before answering, so Get reports status 0.
    EXPECT_EQ(Get("127.0.0.4", 8080, kReboot).status, 0);
    // Waiting for every port to close first makes the next wait see the restarted server, not the
    // one still running.
    for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        EXPECT_TRUE(AwaitAccepts(host, 8080, false)) << host;
    }
    // The third camera is left out: it never comes back.
    for (const char* host : {"127.0.0.2", "127.0.0.3"}) {
        EXPECT_TRUE(AwaitAccepts(host, 8080, true)) << host;
    }
    // Only the camera that flashed its file reports the new version; the second keeps V4.20.1.
    EXPECT_NE(
        Get("127.0.0.2", 8080, "/asp-get/qvsvrinf.asp?QvModId=0").body.find("SYS_VER='V4.20.2';"),
        std::string::npos);
    EXPECT_NE(
        Get("127.0.0.3", 8080, "/asp-get/qvsvrinf.asp?QvModId=0").body.find("SYS_VER='V4.20.1';"),
        std::string::npos);
    EXPECT_EQ(FieldText(Camera(0).info.version), "V4.20.2");
    EXPECT_EQ(FieldText(Camera(1).info.version), "V4.20.1");
    EXPECT_FALSE(Accepts("127.0.0.4", 8080));
    // The uploads ran one after the other, so at most one was in flight at a time and none
    // remains.
    EXPECT_EQ(web->Uploads().Max(), 1u);
    EXPECT_EQ(web->Uploads().InFlight(), 0u);
    // The log spans the restart.
    EXPECT_EQ(web->RequestLog(0).back().target, "/asp-get/qvsvrinf.asp?QvModId=0");
}

}  // namespace
}  // namespace vistrel::camsim
