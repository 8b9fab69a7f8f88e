/*
 * Checks which network adapters discovery keeps and the host identifier it derives from them, and
 * that random session ids stay in range and rarely repeat. The adapters are built by hand, so no
 * real interface is read.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/network_adapters.h"
#include "platform/secure_random.h"

namespace vistrel {
namespace {

NetworkAdapter Adapter(const char* name, int index, LinkKind kind, uint32_t ip, uint8_t macTail) {
    NetworkAdapter a;
    a.name = name;
    a.index = index;
    a.kind = kind;
    a.ipv4 = ip;
    a.mac = {0x02, 0, 0, 0, 0, macTail};
    return a;
}

TEST(KdspAdapters, KeepWiredAndWirelessWithAnAddressInSystemOrder) {
    const std::vector<NetworkAdapter> all = {
        Adapter("lo", 1, LinkKind::Loopback, 0x0100007F, 0),
        Adapter("eth0", 2, LinkKind::Ethernet, 0x0A00000A, 1),
        Adapter("eth1", 3, LinkKind::Ethernet, 0, 2),
        Adapter("wlan0", 4, LinkKind::Wireless, 0x0B00000A, 3),
        Adapter("tun0", 5, LinkKind::Other, 0x0C00000A, 4),
    };
    // Only Ethernet and wireless adapters with an address are kept, in list order, so loopback,
    // the addressless eth1 and the tunnel drop out.
    const auto kept = SelectKdspAdapters(all);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "eth0");
    EXPECT_EQ(kept[1].name, "wlan0");

    // The expected identifier is eth0's MAC followed by two zero bytes; eth0 is the first adapter
    // kept.
    const auto id = KdspHostIdentifier(all);
    EXPECT_EQ(id, (std::array<uint8_t, 8>{0x02, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(KdspHostIdentifier({all[0]}), (std::array<uint8_t, 8>{}));
}

TEST(SessionId, StaysInRangeAndVaries) {
    std::set<uint16_t> seen;
    for (int i = 0; i < 200; ++i) {
        const uint16_t id = RandomSessionId();
        EXPECT_LE(id, 65534);
        seen.insert(id);
    }
    // 200 draws from 65535 values give about 0.3 expected collisions (200·199/2/65535), so needing
    // more than 150 distinct ids is a loose bound.
    EXPECT_GT(seen.size(), 150u);
}

}  // namespace
}  // namespace vistrel
