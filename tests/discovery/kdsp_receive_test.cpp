/*
 * Checks the receive-side functions on hand-built byte vectors. These are the datagram classifier,
 * the normaliser that turns raw bytes into a KdspPacket, the text extractors and the row text
 * helpers. Reply lays out a header at fixed offsets addressed to kSelf, and each case then changes
 * one byte or the stated length to hit a single check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "discovery/device_row_format.h"
#include "discovery/kdsp_receive.h"

namespace vistrel {
namespace {

// Every Reply carries this client id and session; a datagram that differs in either is dropped.
const KdspSender kSelf{{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x00}, 777};

// A reply laid out by packet offsets.
std::vector<uint8_t> Reply(char kind, uint16_t op, uint8_t route, size_t size = 844) {
    // Header offsets: magic at 0–1, kind at 2, length at 4–5 (bytes 6–7 stay zero), client id at
    // 8–15, op at 20–21, route at 24, session at 26–27. Multi-byte values are written
    // little-endian.
    std::vector<uint8_t> d(size, 0);
    d[0] = 'S';
    d[1] = 'F';
    d[2] = static_cast<uint8_t>(kind);
    d[4] = static_cast<uint8_t>(size);
    d[5] = static_cast<uint8_t>(size >> 8);
    std::memcpy(&d[8], kSelf.clientId.data(), 8);
    d[20] = static_cast<uint8_t>(op);
    d[21] = static_cast<uint8_t>(op >> 8);
    d[24] = route;
    d[26] = static_cast<uint8_t>(kSelf.sessionId);
    d[27] = static_cast<uint8_t>(kSelf.sessionId >> 8);
    return d;
}

// Overwrites the whole four-byte length field, in host byte order.
void SetLength(std::vector<uint8_t>& d, uint32_t length) {
    std::memcpy(&d[4], &length, 4);
}

TEST(ClassifyDatagram, AppliesTheChecksInOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        DatagramKind expected;
    };
    auto badMagic = Reply('J', 0x0200, 0);
    badMagic[1] = 'G';
    auto otherSession = Reply('J', 0x0200, 0);
    otherSession[26] ^= 1;
    auto otherClient = Reply('J', 0x0200, 0);
    otherClient[13] ^= 1;
    auto scanWithFlags = Reply('K', 0x0204, 0);
    scanWithFlags[3] = 1;
    auto kTooShortLength = Reply('K', 0x0200, 0);
    SetLength(kTooShortLength, 20);
    const Case cases[] = {
        {"shorter than a header", std::vector<uint8_t>(27, 'S'), DatagramKind::Dropped},
        {"bad magic", badMagic, DatagramKind::Dropped},
        {"another session", otherSession, DatagramKind::Dropped},
        {"another client", otherClient, DatagramKind::Dropped},
        {"J scan reply", Reply('J', 0x0204, 5), DatagramKind::ScanReply},
        {"K scan reply", Reply('K', 0x0204, 0), DatagramKind::ScanReply},
        {"I scan reply is no scan reply", Reply('I', 0x0204, 0), DatagramKind::Stored},
        {"scan reply with flags", scanWithFlags, DatagramKind::Stored},
        {"search reply", Reply('I', 0x0200, 0), DatagramKind::Stored},
        {"set reply", Reply('J', 0x0201, 1), DatagramKind::Routed},
        {"unknown route", Reply('J', 0x0200, 2), DatagramKind::Dropped},
        {"K length below header", kTooShortLength, DatagramKind::Dropped},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyDatagram(c.datagram, kSelf), c.expected) << c.what;
    }
}

// A J reply stating 600 is reported as 844. A K reply keeps its stated 600, and byte 700 beyond it
// reads zero.
TEST(NormalizeReply, FixesTheLengthOfOlderGenerations) {
    auto j = Reply('J', 0x0200, 0);
    SetLength(j, 600);
    EXPECT_EQ(NormalizeReply(j).hdr.length, 844u);

    auto k = Reply('K', 0x0200, 0);
    SetLength(k, 600);
    k[700] = 0x77;  // beyond the stated length: not kept
    const KdspPacket packet = NormalizeReply(k);
    EXPECT_EQ(packet.hdr.length, 600u);
    EXPECT_EQ(PacketBytes(packet)[700], 0);
}

// A stated 5000 from 1052 received bytes is cut at 844 (byte 843 is kept). A stated 844 from 300
// received bytes stops at 300.
TEST(NormalizeReply, NeverCopiesMoreThanReceivedOr844) {
    auto k = Reply('K', 0x0200, 0, 1052);
    SetLength(k, 5000);
    std::fill(k.begin() + 28, k.end(), 0x41);
    const KdspPacket big = NormalizeReply(k);
    EXPECT_EQ(PacketBytes(big)[843], 0x41);

    auto shortK = Reply('K', 0x0200, 0, 300);
    SetLength(shortK, 844);
    std::fill(shortK.begin() + 28, shortK.end(), 0x42);
    const KdspPacket cut = NormalizeReply(shortK);
    EXPECT_EQ(PacketBytes(cut)[299], 0x42);
    EXPECT_EQ(PacketBytes(cut)[300], 0);
}

// The legacy model field sits at offset 28 + 8 and is 16 bytes wide. An empty model takes exactly
// those bytes plus a terminator, without the server name at 28 + 24. Once the model field at 28 +
// 452 holds text, it is used instead.
TEST(NormalizeReply, EmptyModelTakesTheLegacyModelWithinSixteenBytes) {
    auto d = Reply('J', 0x0200, 0);
    const std::string legacy = "LEGACY-MODEL-16C";  // fills its field: no terminator
    std::memcpy(&d[28 + 8], legacy.data(), 16);
    d[28 + 24] = 'N';  // the server name right behind it must not leak in
    const KdspPacket packet = NormalizeReply(d);
    EXPECT_EQ(FieldText(packet.info.model), legacy);
    EXPECT_EQ(packet.info.model[16], 0);

    d[28 + 452] = 'M';
    EXPECT_EQ(FieldText(NormalizeReply(d).info.model), "M");
}

// The stated text length at 52 is 1000, but only four bytes follow at 56, so the text is "abcd". A
// 55-byte span cannot hold the length field, so it yields no value.
TEST(TextReplyText, IsBoundedByTheBytesReceived) {
    auto d = Reply('J', 0x0203, 1, 60);
    const uint32_t stated = 1000;
    std::memcpy(&d[52], &stated, 4);
    std::memcpy(&d[56], "abcd", 4);
    EXPECT_EQ(TextReplyText(d), std::string("abcd"));
    EXPECT_FALSE(TextReplyText(std::span(d).first(55)).has_value());
}

// The list starts at 36 and fills at most 512 bytes, up to the 548-byte end. It stops at a
// terminator, and a 40-byte span yields four characters.
TEST(ScanReplyText, StopsAtTheTerminatorOrTheEndOfTheList) {
    auto d = Reply('K', 0x0204, 0, 548);
    std::memcpy(&d[36], "AP1\nAP2\n", 8);
    EXPECT_EQ(ScanReplyText(d), "AP1\nAP2\n");
    std::fill(d.begin() + 36, d.end(), 'x');
    EXPECT_EQ(ScanReplyText(d).size(), 512u);
    EXPECT_EQ(ScanReplyText(std::span(d).first(40)), "xxxx");
}

// A full 16-byte version field shows as its first 15 characters, and the memcmp confirms the
// packet is untouched. With ipAddress left zero, the shown IP is the alternate address.
TEST(RowTexts, ShowTheRowWithoutChangingIt) {
    KdspPacket packet{};
    packet.hdr.kind = 'J';
    std::memcpy(packet.info.version, "V1234567890ABCDEFGH", 16);  // fills the field
    packet.info.altIpAddress = 0x140AFEA9;                        // 169.254.10.20
    const KdspPacket before = packet;
    EXPECT_EQ(VersionText(packet), "V1234567890ABCD");
    EXPECT_EQ(0, std::memcmp(&before, &packet, sizeof packet));
    EXPECT_EQ(ShownIpText(packet.info), "169.254.10.20");
    packet.hdr.kind = 'I';
    EXPECT_EQ(VersionText(packet), "Version under 4.09");

    packet.hdr.kind = 'J';
    packet.hdr.flags = 1;
    // Kind J with flags 1 reads as generation K.
    EXPECT_EQ(GenerationText(packet), "K");
    // Bits 0x10 alone give no wireless mark, while 0x02 gives one; ipType 16 has no text.
    packet.info.wirelessConfig = 0x10;  // only high bits: no wireless interface
    packet.hdr.flags = 0;
    EXPECT_FALSE(ShowsWirelessMark(packet));
    packet.info.wirelessConfig = 0x02;
    EXPECT_TRUE(ShowsWirelessMark(packet));
    packet.info.ipType = 16;
    EXPECT_EQ(IpTypeText(packet.info), "");
}

}  // namespace
}  // namespace vistrel
