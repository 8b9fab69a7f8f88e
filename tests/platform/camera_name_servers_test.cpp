// The name servers handed to cameras: never a loopback address, and the real
// servers behind a local stub resolver.
#include <gtest/gtest.h>

#include "platform/local_network.h"

namespace vistrel {
namespace {

// Loopback name servers are always dropped. If resolv.conf names only a stub, or is empty, the
// upstream file's servers are used instead, without its loopback entry.
TEST(CameraNameServers, LoopbackNeverAndTheStubsUpstreamInstead) {
    const std::string stub = "# systemd-resolved stub\nnameserver 127.0.0.53\noptions edns0\n";
    const std::string upstream =
        "nameserver 10.0.0.53\nnameserver 127.0.0.1\nnameserver 10.0.0.54\n";
    struct Case {
        const char* what;
        std::string resolvConf;
        std::string upstreamConf;
        std::vector<std::string> servers;
    };
    const Case cases[] = {
        {"real servers are kept as they are",
         "nameserver 10.1.1.1\nnameserver 10.1.1.2\n",
         upstream,
         {"10.1.1.1", "10.1.1.2"}},
        {"a stub alone: its upstream, without loopback",
         stub,
         upstream,
         {"10.0.0.53", "10.0.0.54"}},
        {"loopback beside a real server: only the real one",
         "nameserver 127.0.1.1\nnameserver 10.1.1.1\n",
         upstream,
         {"10.1.1.1"}},
        {"a stub with no upstream file", stub, "", {}},
        {"no resolv.conf at all", "", upstream, {"10.0.0.53", "10.0.0.54"}},
    };
    for (const Case& c : cases) {
        // With a stub and no upstream text, the result is empty rather than a loopback server.
        EXPECT_EQ(CameraNameServers(c.resolvConf, c.upstreamConf), c.servers) << c.what;
    }
}

}  // namespace
}  // namespace vistrel
