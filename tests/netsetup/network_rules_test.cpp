// The network dialog's checks in their order, and which dialog and mode a
// selection gets.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "netsetup/network_cgi.h"
#include "netsetup/network_rules.h"
#include "netsetup/network_setup.h"

namespace vistrel {
namespace {

uint32_t Ip(const char* text) {
    in_addr addr{};
    inet_pton(AF_INET, text, &addr);
    return addr.s_addr;
}

ServerInfo Camera() {
    ServerInfo info{};
    info.ipAddress = Ip("10.20.0.5");
    info.netmask = Ip("255.255.0.0");
    info.gateway = Ip("10.20.0.1");
    info.modelType = 'a';
    info.replyMark = '1';
    info.webMode = 2;
    info.httpPort = 80;
    SetFieldText(info.serverName, "lobby");
    return info;
}

NetworkEntries Entries() {
    NetworkEntries e;
    e.serverName = "lobby";
    e.httpPort = 80;
    e.ipAddress = Ip("10.20.5.5");
    e.netmask = Ip("255.255.0.0");
    e.gateway = Ip("10.20.0.1");
    e.dns1 = Ip("10.20.0.2");
    e.adminId = "admin";
    e.password = "secret";
    return e;
}

// Each case edits one or two fields of the valid baseline and expects the first refusal in the
// dialog's order. Names may have 21 characters but not 22. Ports must lie in 80..65535. Quote,
// semicolon, ampersand, percent and control characters are refused in names; spaces are not.
TEST(NetworkRules, ChecksInOrder) {
    const struct {
        const char* name;
        std::function<void(NetworkEntries&, ServerInfo&)> edit;
        NetworkRefusal expected;
    } cases[] = {
        {"valid", [](auto&, auto&) {}, NetworkRefusal::None},
        {"name of 21", [](auto& e, auto&) { e.serverName = std::string(21, 'n'); },
         NetworkRefusal::None},
        {"name of 22", [](auto& e, auto&) { e.serverName = std::string(22, 'n'); },
         NetworkRefusal::ServerNameTooLong},
        {"port 79", [](auto& e, auto&) { e.httpPort = 79; }, NetworkRefusal::HttpPortRange},
        {"port 65536", [](auto& e, auto&) { e.httpPort = 65536; }, NetworkRefusal::HttpPortRange},
        {"quote in name", [](auto& e, auto&) { e.serverName = "a\"b"; },
         NetworkRefusal::CheckServerName},
        {"semicolon", [](auto& e, auto&) { e.serverName = "a;b"; },
         NetworkRefusal::CheckServerName},
        {"ampersand", [](auto& e, auto&) { e.serverName = "a&b"; },
         NetworkRefusal::CheckServerName},
        {"percent", [](auto& e, auto&) { e.serverName = "100%"; }, NetworkRefusal::CheckServerName},
        {"control", [](auto& e, auto&) { e.serverName = "a\tb"; }, NetworkRefusal::CheckServerName},
        {"space is fine", [](auto& e, auto&) { e.serverName = "front door"; },
         NetworkRefusal::None},
        {"empty password", [](auto& e, auto&) { e.password.clear(); },
         NetworkRefusal::AuthKeyInvalid},
        {"factory password", [](auto& e, auto&) { e.password = "qzkv"; },
         NetworkRefusal::SecurityPwdInvalid},
        {"factory password, replyMark 0",
         [](auto& e, auto& c) {
             e.password = "qzkv";
             // replyMark '0' lifts the factory-password refusal for the same model.
             c.replyMark = '0';
         },
         NetworkRefusal::None},
        {"factory password, other model",
         [](auto& e, auto& c) {
             e.password = "qzkv";
             // The factory-password refusal applies to model 'a' only among the letters shown.
             c.modelType = 'x';
         },
         NetworkRefusal::None},
        {"empty admin, web mode 2", [](auto& e, auto&) { e.adminId.clear(); },
         NetworkRefusal::EmptyAdminId},
        {"empty admin, web mode 0",
         [](auto& e, auto& c) {
             e.adminId.clear();
             c.webMode = 0;
         },
         NetworkRefusal::None},
        {"web mode 8 uses the factory login", [](auto&, auto& c) { c.webMode = 8; },
         NetworkRefusal::SecurityPwdInvalid},
        {"web mode 8, other model",
         [](auto&, auto& c) {
             c.webMode = 8;
             // Mode 8 on another model substitutes the factory login without refusing it.
             c.modelType = 'x';
         },
         NetworkRefusal::None},
        {"wireless dialog, web mode 8 keeps the typed login",
         [](auto& e, auto& c) {
             e.dialog = SetupDialog::Wireless;
             e.adminId.clear();
             // The wireless dialog does not swap in the factory login, so the empty typed admin ID
             // is still refused.
             c.webMode = 8;
         },
         NetworkRefusal::EmptyAdminId},
        {"host-AP dialog has no admin ID",
         [](auto& e, auto&) {
             e.dialog = SetupDialog::HostAp;
             e.adminId.clear();
         },
         NetworkRefusal::None},
        {"host part zero", [](auto& e, auto&) { e.ipAddress = Ip("10.20.0.0"); },
         NetworkRefusal::InvalidIpAddr},
        {"broadcast host part passes",
         [](auto& e, auto&) {
             e.ipAddress = Ip("192.168.1.255");
             e.netmask = Ip("255.255.255.0");
             e.gateway = Ip("192.168.1.1");
         },
         NetworkRefusal::None},
        {"the address is checked before the gateway",
         [](auto& e, auto&) {
             e.ipAddress = Ip("10.20.0.0");
             e.gateway = Ip("10.21.0.1");
         },
         NetworkRefusal::InvalidIpAddr},
        {"the netmask is checked before the address",
         [](auto& e, auto&) {
             e.ipAddress = Ip("10.20.0.0");
             e.netmask = Ip("255.0.255.0");
         },
         NetworkRefusal::InvalidNetmask},
        {"gateway 0.0.0.0 is no gateway", [](auto& e, auto&) { e.gateway = 0; },
         NetworkRefusal::None},
        {"subnet mismatch", [](auto& e, auto&) { e.gateway = Ip("10.21.0.1"); },
         NetworkRefusal::GatewayNotInNetwork},
        {"network option off checks current values",
         [](auto& e, auto& c) {
             e.networkOption = false;
             c.gateway = Ip("10.99.0.1");
         },
         NetworkRefusal::CheckNetwork},
        {"network option off, camera without a gateway",
         [](auto& e, auto& c) {
             e.networkOption = false;
             e.serverName = "lobby2";
             c.gateway = 0;
         },
         NetworkRefusal::None},
        {"DHCP skips address checks",
         [](auto& e, auto&) {
             e.ipType = 1;
             e.ipAddress = 0;
             // DHCP needs no address or gateway, so both may be zero.
             e.gateway = 0;
         },
         NetworkRefusal::None},
    };
    // Fresh entries and camera for each case, so one case's edits never reach the next.
    for (const auto& c : cases) {
        NetworkEntries entries = Entries();
        ServerInfo image = Camera();
        c.edit(entries, image);
        EXPECT_EQ(ApplyNetworkEntries(entries, image), c.expected) << c.name;
    }
}

TEST(NetworkRules, TheGatewayMessageSaysWhatIsWrong) {
    const struct {
        const char* address;
        const char* netmask;
        const char* gateway;
        NetworkRefusal expected;
    } cases[] = {
        {"10.20.5.5", "255.255.0.0", "10.20.0.1", NetworkRefusal::None},
        {"10.20.5.5", "255.255.0.0", "0.0.0.0", NetworkRefusal::None},
        // A narrower netmask typed over the old gateway: the usual mistake.
        {"10.20.5.5", "255.255.255.0", "10.20.0.1", NetworkRefusal::GatewayNotInNetwork},
        // Another network's own address is outside first of all.
        {"10.20.5.5", "255.255.0.0", "10.30.0.0", NetworkRefusal::GatewayNotInNetwork},
        {"10.20.5.5", "255.255.0.0", "10.20.0.0", NetworkRefusal::GatewayIsNetworkAddr},
        {"10.20.5.5", "255.255.0.0", "10.20.255.255", NetworkRefusal::GatewayIsBroadcastAddr},
        {"10.20.5.5", "255.255.0.0", "10.20.255.254", NetworkRefusal::None},
        // The smallest network with both ends reserved.
        {"10.20.5.5", "255.255.255.252", "10.20.5.6", NetworkRefusal::None},
        {"10.20.5.5", "255.255.255.252", "10.20.5.4", NetworkRefusal::GatewayIsNetworkAddr},
        {"10.20.5.5", "255.255.255.252", "10.20.5.7", NetworkRefusal::GatewayIsBroadcastAddr},
        // A /31 has no network address: its other end is refused for the netmask.
        {"10.20.5.5", "255.255.255.254", "10.20.5.4", NetworkRefusal::InvalidGateway},
        {"10.20.5.5", "255.255.255.254", "10.20.5.6", NetworkRefusal::GatewayNotInNetwork},
    };
    for (const auto& c : cases) {
        NetworkEntries entries = Entries();
        entries.ipAddress = Ip(c.address);
        entries.netmask = Ip(c.netmask);
        entries.gateway = Ip(c.gateway);
        ServerInfo image = Camera();
        EXPECT_EQ(ApplyNetworkEntries(entries, image), c.expected)
            << c.address << "/" << c.netmask << " via " << c.gateway;
    }
}

TEST(NetworkRules, NetmaskMustBeOnesThenZeros) {
    const struct {
        const char* netmask;
        NetworkRefusal expected;
    } cases[] = {
        {"255.255.255.0", NetworkRefusal::None},
        {"255.255.252.0", NetworkRefusal::None},
        {"128.0.0.0", NetworkRefusal::None},
        // A /31 keeps its point-to-point rules: both ends are hosts.
        {"255.255.255.254", NetworkRefusal::None},
        {"255.0.255.0", NetworkRefusal::InvalidNetmask},
        {"255.255.255.253", NetworkRefusal::InvalidNetmask},
        {"0.255.255.255", NetworkRefusal::InvalidNetmask},
        {"255.255.0.255", NetworkRefusal::InvalidNetmask},
        // No network part, and no host part.
        {"0.0.0.0", NetworkRefusal::InvalidNetmask},
        {"255.255.255.255", NetworkRefusal::InvalidNetmask},
    };
    for (const auto& c : cases) {
        NetworkEntries entries = Entries();
        entries.ipAddress = Ip("10.20.5.5");
        entries.netmask = Ip(c.netmask);
        entries.gateway = 0;
        ServerInfo image = Camera();
        EXPECT_EQ(ApplyNetworkEntries(entries, image), c.expected) << c.netmask;
        EXPECT_EQ(IsUsableNetmask(Ip(c.netmask)), c.expected == NetworkRefusal::None) << c.netmask;
    }
}

// Exactly four decimal parts, each from 0 to 255 with no leading zero, are accepted. A single "0"
// is allowed. Signs, spaces, a trailing newline, hex, empty parts, other separators and a bare
// 32-bit number all give nullopt.
TEST(NetworkRules, DottedQuadsAreReadStrictly) {
    EXPECT_EQ(ParseDottedQuad("10.20.0.5"), Ip("10.20.0.5"));
    EXPECT_EQ(ParseDottedQuad("0.0.0.0"), 0u);
    EXPECT_EQ(ParseDottedQuad("255.255.255.255"), Ip("255.255.255.255"));
    EXPECT_EQ(ParseDottedQuad("192.168.100.9"), Ip("192.168.100.9"));
    for (const char* text :
         {"1.2.3", "10.20.0.300", "", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4.5", "a.b.c.d", "1..2.3",
          "1.2.3.", ".1.2.3", "010.1.1.1", "1.2.3.0004", "+1.2.3.4", "1.2.-3.4", "0x1.2.3.4",
          "4294967295", "1.2.3.4\n", "1,2,3,4", "1.2.3.256"}) {
        EXPECT_EQ(ParseDottedQuad(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(NetworkRules, EachUnreadableFieldHasItsOwnRefusal) {
    const std::array<std::string, 5> good = {"10.20.5.5", "255.255.0.0", "0.0.0.0", "10.20.0.2",
                                             "0.0.0.0"};
    NetworkEntries entries;
    ASSERT_EQ(ReadAddressTexts(good, entries), NetworkRefusal::None);
    EXPECT_EQ(entries.ipAddress, Ip("10.20.5.5"));
    EXPECT_EQ(entries.netmask, Ip("255.255.0.0"));
    EXPECT_EQ(entries.gateway, 0u);
    EXPECT_EQ(entries.dns1, Ip("10.20.0.2"));

    const NetworkRefusal expected[5] = {NetworkRefusal::IpAddrFormat, NetworkRefusal::NetmaskFormat,
                                        NetworkRefusal::GatewayFormat, NetworkRefusal::Dns1Format,
                                        NetworkRefusal::Dns2Format};
    for (size_t field = 0; field < good.size(); ++field) {
        for (const char* text : {"1.2.3", "", "10.20.0.300"}) {
            auto texts = good;
            texts[field] = text;
            // Only an empty gateway has a refusal of its own. For example, field 2 with "" expects
            // EmptyGateway, while field 0 with "" expects IpAddrFormat.
            const NetworkRefusal refusal =
                field == 2 && texts[field].empty() ? NetworkRefusal::EmptyGateway : expected[field];
            EXPECT_EQ(ReadAddressTexts(texts, entries), refusal) << field << " " << text;
        }
    }
    // The first unreadable field is the one named.
    auto texts = good;
    texts[1] = "255.255.0";
    texts[3] = "x";
    EXPECT_EQ(ReadAddressTexts(texts, entries), NetworkRefusal::NetmaskFormat);
}

// Zero passes the rules and stays zero in both the binary payload and the CGI query. Models 'a',
// 'j' and 'x' cover the v4, v3 and v2 pages.
TEST(NetworkRules, NoGatewayTravelsAsZero) {
    NetworkEntries entries = Entries();
    entries.gateway = 0;
    ServerInfo image = Camera();
    ASSERT_EQ(ApplyNetworkEntries(entries, image), NetworkRefusal::None);
    EXPECT_EQ(image.gateway, 0u);
    // For a 'K' row the payload starts with the whole ServerInfo image, so copying its first bytes
    // recovers what is sent.
    KdspPacket row{};
    row.hdr.kind = 'K';
    const auto payload = NetworkSetPayload(row, image, SaveOption::SaveConfiguration);
    ServerInfo sent{};
    ASSERT_GE(payload.size(), sizeof sent);
    std::memcpy(&sent, payload.data(), sizeof sent);
    EXPECT_EQ(sent.gateway, 0u);
    EXPECT_EQ(sent.ipAddress, Ip("10.20.5.5"));
    for (const char model : {'a', 'j', 'x'}) {
        EXPECT_NE(NetworkCgiPath(model, image).find("&Gateway=0.0.0.0&"), std::string::npos)
            << model;
    }
}

// Under DHCP with AP, the wireless and host-AP dialogs write the typed DNS 1 into the image. The
// plain network dialog leaves the camera's value. The DHCP type itself is stored by all three.
TEST(NetworkRules, UnderDhcpOnlyTheWirelessDialogsSendNameServers) {
    for (const SetupDialog dialog :
         {SetupDialog::Network, SetupDialog::Wireless, SetupDialog::HostAp}) {
        NetworkEntries entries = Entries();
        entries.dialog = dialog;
        entries.ipType = kDhcpWithAp;
        entries.dns1 = Ip("10.20.0.53");
        ServerInfo image = Camera();
        const uint32_t before = image.dns1;
        ASSERT_EQ(ApplyNetworkEntries(entries, image), NetworkRefusal::None);
        EXPECT_EQ(image.dns1, dialog == SetupDialog::Network ? before : Ip("10.20.0.53"))
            << static_cast<int>(dialog);
        EXPECT_EQ(image.ipType, kDhcpWithAp);
    }
}

// A static change copies the typed addresses, and DHCP type 1 keeps the camera's current address.
// For a web mode 8 camera of another model, ApplyNetworkEntries writes the factory admin ID and
// password back into the entries it was given.
TEST(NetworkRules, WritesTheImage) {
    NetworkEntries entries = Entries();
    ServerInfo image = Camera();
    ASSERT_EQ(ApplyNetworkEntries(entries, image), NetworkRefusal::None);
    EXPECT_EQ(image.ipAddress, Ip("10.20.5.5"));
    EXPECT_EQ(image.dns1, Ip("10.20.0.2"));
    EXPECT_EQ(image.ipType, 0);

    // DHCP keeps the current addresses in the image.
    entries = Entries();
    entries.ipType = 1;
    image = Camera();
    ASSERT_EQ(ApplyNetworkEntries(entries, image), NetworkRefusal::None);
    EXPECT_EQ(image.ipType, 1);
    EXPECT_EQ(image.ipAddress, Ip("10.20.0.5"));

    // Web mode 8 cameras are changed with the factory login.
    entries = Entries();
    image = Camera();
    image.webMode = 8;
    image.modelType = 'x';
    ASSERT_EQ(ApplyNetworkEntries(entries, image), NetworkRefusal::None);
    EXPECT_EQ(entries.adminId, "root");
    EXPECT_EQ(entries.password, "qzkv");
}

KdspPacket Row(char kind, uint8_t wireless, char hostAp) {
    KdspPacket row{};
    row.hdr.kind = kind;
    row.info.wirelessConfig = wireless;
    row.info.hostApMark = hostAp;
    return row;
}

// Generation 'I' gets the plain dialog even with the wireless bit and host-AP mark set. 'K'
// chooses by the wireless bits: 0x1 gives Wireless, while 0x10 stays Network. 'J' with both set
// gets HostAp.
TEST(SetupChoice, DialogByGenerationAndWireless) {
    EXPECT_EQ(ChooseSetupDialog(Row('I', 0x1, 'A')), SetupDialog::Network);
    EXPECT_EQ(ChooseSetupDialog(Row('K', 0x10, 0)), SetupDialog::Network);
    EXPECT_EQ(ChooseSetupDialog(Row('K', 0x1, 0)), SetupDialog::Wireless);
    EXPECT_EQ(ChooseSetupDialog(Row('J', 0x1, 'A')), SetupDialog::HostAp);
}

// The arguments are the selected rows, their web modes by position, and the marked row. One row,
// or several with no web mode 8 among them, follows the multi rule. With a mode 8 camera, a single
// row is chosen: the mark if it is selected, otherwise the first selected row.
TEST(SetupChoice, SelectionMarkCountsOnlyWhenSelected) {
    EXPECT_FALSE(ChooseSetupSelection({4}, {2}, 9).multi);
    EXPECT_EQ(ChooseSetupSelection({4}, {2}, 9).row, 4u);
    EXPECT_TRUE(ChooseSetupSelection({1, 2}, {2, 4}, 2).multi);
    // A web mode 8 camera among them: single mode on the marked row...
    EXPECT_EQ(ChooseSetupSelection({1, 2}, {2, 8}, 2).row, 2u);
    EXPECT_FALSE(ChooseSetupSelection({1, 2}, {2, 8}, 2).multi);
    // ...or on the first selected row when the mark is elsewhere.
    EXPECT_EQ(ChooseSetupSelection({1, 2}, {2, 8}, 7).row, 1u);
    EXPECT_EQ(ChooseSetupSelection({1, 2}, {2, 8}, std::nullopt).row, 1u);
}

// The image part is 128 bytes for 'I', 452 for 'J' and a full ServerInfo for 'K'. SetOptions
// follows it, with saveConfig 1 for saving and 0 otherwise. A 'K' payload blanks the IPv6 text
// while keeping the IPv4 address.
TEST(SetupPayload, SaveOptionAndIpv6Texts) {
    for (const char kind : {'I', 'J', 'K'}) {
        KdspPacket row{};
        row.hdr.kind = kind;
        ServerInfo image = Camera();
        SetFieldText(image.ipv6Address, "fd00::5/64");
        for (const auto& [save, expected] :
             {std::pair{SaveOption::SaveConfiguration, 1u}, std::pair{SaveOption::NotSaving, 0u}}) {
            const auto payload = NetworkSetPayload(row, image, save);
            const size_t imageSize = kind == 'I' ? 128 : kind == 'J' ? 452 : sizeof(ServerInfo);
            ASSERT_EQ(payload.size(), imageSize + sizeof(SetOptions)) << kind;
            SetOptions options{};
            std::memcpy(&options, payload.data() + imageSize, sizeof options);
            EXPECT_EQ(options.saveConfig, expected) << kind;
        }
        if (kind == 'K') {
            const auto payload = NetworkSetPayload(row, image, SaveOption::SaveConfiguration);
            ServerInfo sent{};
            std::memcpy(&sent, payload.data(), sizeof sent);
            EXPECT_EQ(FieldText(sent.ipv6Address), "");
            EXPECT_EQ(sent.ipAddress, image.ipAddress);
        }
    }
}

// Answers every probe with one fixed result and counts the calls, so a check can show that no
// probe was sent.
class CountingProbe final : public IAddressProbe {
  public:
    explicit CountingProbe(EchoResult result) : result_(result) {}
    EchoResult Probe(uint32_t) override {
        ++probes;
        return result_;
    }
    int probes = 0;

  private:
    EchoResult result_;
};

// No probe is sent when the address is unchanged or either DHCP type is chosen. A new static
// address is probed: a reply means InUse, silence means Free, and Unavailable is passed through.
TEST(AddressCheck, PingsOnlyANewStaticAddress) {
    NetworkChange change;
    change.row.info = Camera();
    change.image = Camera();
    CountingProbe answering(EchoResult::Reply);
    EXPECT_EQ(CheckNewAddress(change, answering), AddressCheck::NotNeeded);  // unchanged
    change.image.ipAddress = Ip("10.20.5.5");
    change.image.ipType = 1;
    EXPECT_EQ(CheckNewAddress(change, answering), AddressCheck::NotNeeded);  // DHCP
    change.image.ipType = kDhcpWithAp;
    EXPECT_EQ(CheckNewAddress(change, answering), AddressCheck::NotNeeded);
    EXPECT_EQ(answering.probes, 0);

    change.image.ipType = 0;
    EXPECT_EQ(CheckNewAddress(change, answering), AddressCheck::InUse);
    CountingProbe silent(EchoResult::NoReply);
    EXPECT_EQ(CheckNewAddress(change, silent), AddressCheck::Free);
    CountingProbe unavailable(EchoResult::Unavailable);
    EXPECT_EQ(CheckNewAddress(change, unavailable), AddressCheck::Unavailable);
}

}  // namespace
}  // namespace vistrel
