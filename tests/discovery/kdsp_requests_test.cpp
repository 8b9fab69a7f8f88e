// Golden bytes for every request the client sends, written from the packet
// tables: offsets and values are spelled out here, not taken from the code.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "discovery/kdsp_requests.h"

namespace vistrel {
namespace {

const KdspSender kSender{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01, 0x00}, 0x1234};
constexpr uint32_t kRequestId = 0x5F5E1000;

// Writes the low size bytes of value, least significant first.
void PutLe(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Header bytes as the table lays them out.
std::vector<uint8_t> ExpectedHeader(char kind, uint8_t flags, uint32_t length, uint16_t op,
                                    uint16_t tag, uint8_t route, uint8_t seq) {
    // Every byte not set here stays zero up to the stated length.
    std::vector<uint8_t> h(length, 0);
    h[0] = 'S';
    h[1] = 'F';
    h[2] = static_cast<uint8_t>(kind);
    h[3] = flags;
    PutLe(h, 4, length, 4);
    std::memcpy(&h[8], kSender.clientId.data(), 8);
    PutLe(h, 16, kRequestId, 4);
    PutLe(h, 20, op, 2);
    PutLe(h, 22, tag, 2);
    h[24] = route;
    h[25] = seq;
    PutLe(h, 26, kSender.sessionId, 2);
    return h;
}

// Gives each key byte its own value, (i × 7 + 3) mod 256, so a misplaced byte shows up.
std::vector<uint8_t> Keys(int count) {
    std::vector<uint8_t> keys(static_cast<size_t>(count) * 8);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return keys;
}

TEST(SearchRequest, WithoutKeysIsOneHeaderOnlyDatagramPerGeneration) {
    for (const char kind : {'J', 'K'}) {
        // The fourth argument appears as the tag at offset 22. Without keys there is one 28-byte
        // datagram, and its op is 0x0100.
        const auto fragments = BuildSearchRequest(kSender, kind, kRequestId, 1, {});
        ASSERT_EQ(fragments.size(), 1u);
        EXPECT_EQ(fragments[0], ExpectedHeader(kind, 0, 28, 0x0100, 1, 0, 0)) << kind;
    }
}

// 130 keys are 1040 bytes. The first fragment holds 128 keys (1024 bytes, length 1052) with op
// 0x0000. The last holds 2 keys (length 44) with op 0x0100, marking the end.
TEST(SearchRequest, OneHundredThirtyKeysMakeAFullAndALastFragment) {
    const auto keys = Keys(130);
    for (const char kind : {'J', 'K'}) {
        const auto fragments = BuildSearchRequest(kSender, kind, kRequestId, 1, keys);
        ASSERT_EQ(fragments.size(), 2u);
        auto first = ExpectedHeader(kind, 0, 1052, 0x0000, 1, 0, 0);
        std::copy(keys.begin(), keys.begin() + 1024, first.begin() + 28);
        auto last = ExpectedHeader(kind, 0, 44, 0x0100, 1, 0, 0);
        std::copy(keys.begin() + 1024, keys.end(), last.begin() + 28);
        EXPECT_EQ(fragments[0], first);
        EXPECT_EQ(fragments[1], last);
    }
}

// The trailing odd byte is dropped, and only the first 1024 keys are sent: 8192 payload bytes in 8
// fragments. The last fragment keeps op 0x0100.
TEST(SearchRequest, DropsAPartialKeyAndKeysBeyond1024) {
    auto keys = Keys(1030);
    keys.push_back(0xEE);
    const auto fragments = BuildSearchRequest(kSender, 'J', kRequestId, 1, keys);
    ASSERT_EQ(fragments.size(), 8u);
    size_t payload = 0;
    for (const auto& f : fragments) {
        payload += f.size() - 28;
    }
    EXPECT_EQ(payload, 8192u);
    EXPECT_EQ(fragments.back()[20], 0x00);
    EXPECT_EQ(fragments.back()[21], 0x01);
}

// Fills every byte with (i mod 251) + 1, never zero, so a byte left uncopied shows as a zero in
// the expectation.
ServerInfo EditedRecord() {
    ServerInfo info{};
    for (size_t i = 0; i < sizeof info; ++i) {
        reinterpret_cast<uint8_t*>(&info)[i] = static_cast<uint8_t>(i % 251 + 1);
    }
    return info;
}

// Per generation: the header kind, the total packet size, the record bytes copied after the
// header, where the digest is written and how long it is, and the header flags.
struct SetCase {
    char generation;
    size_t packetSize;
    size_t imageSize;
    size_t digestOffset;
    size_t digestSize;
    uint8_t flags;
};

class SetRequestTest : public ::testing::TestWithParam<SetCase> {};

// The header carries op 0x0101, tag 0x0102, route 1 and sequence 9. The digest is taken over all
// bytes before the digest offset followed by the password, and it overwrites the image bytes
// already at that offset. MD5 is used for 16 bytes and SHA-256 for 32.
TEST_P(SetRequestTest, CarriesImageOptionsAndDigestOverStatedBytes) {
    const SetCase c = GetParam();
    const ServerInfo image = EditedRecord();
    const auto payload = BuildSetPayload(c.generation, image, 1);
    ASSERT_EQ(payload.size(), c.packetSize - 28);
    const auto packet =
        BuildSetRequest(kSender, c.generation, kRequestId, 0x0102, 9, "s3cret", payload);

    auto expected = ExpectedHeader(c.generation, c.flags, static_cast<uint32_t>(c.packetSize),
                                   0x0101, 0x0102, 1, 9);
    std::memcpy(&expected[28], &image, c.imageSize);
    PutLe(expected, 28 + c.imageSize, 1, 4);  // saveConfig, then 64 reserved zero bytes
    std::vector<uint8_t> signedPart(expected.begin(), expected.begin() + c.digestOffset);
    signedPart.insert(signedPart.end(), {'s', '3', 'c', 'r', 'e', 't'});
    size_t digestSize = 0;
    ASSERT_EQ(
        EVP_Q_digest(nullptr, c.digestSize == 16 ? "MD5" : "SHA256", nullptr, signedPart.data(),
                     signedPart.size(), &expected[c.digestOffset], &digestSize),
        1);
    ASSERT_EQ(digestSize, c.digestSize);
    EXPECT_EQ(packet, expected);
}

INSTANTIATE_TEST_SUITE_P(Generations, SetRequestTest,
                         ::testing::Values(SetCase{'I', 224, 128, 140, 16, 1},
                                           SetCase{'J', 548, 452, 140, 16, 0},
                                           SetCase{'K', 912, 816, 812, 32, 0}));

// Without a password the slot at 140 keeps image bytes 112–127 (140 − 28 = 112).
TEST(SetRequest, WithoutPasswordKeepsTheImageBytesInTheDigestSlot) {
    const ServerInfo image = EditedRecord();
    const auto packet = BuildSetRequest(kSender, 'J', kRequestId, 0, 1, std::nullopt,
                                        BuildSetPayload('J', image, 0));
    ASSERT_EQ(packet.size(), 548u);
    EXPECT_EQ(0, std::memcmp(&packet[140], reinterpret_cast<const uint8_t*>(&image) + 112, 16));
}

TEST(SetRequest, RefusesAPayloadOfTheWrongGeneration) {
    const auto payload = BuildSetPayload('I', EditedRecord(), 0);
    EXPECT_TRUE(BuildSetRequest(kSender, 'K', kRequestId, 0, 1, "x", payload).empty());
    EXPECT_TRUE(BuildSetPayload('Z', EditedRecord(), 0).empty());
}

TEST(ScanRequest, IsTheKeyThenZeros) {
    const uint8_t key[8] = {0, 0, 0x0A, 0x1B, 0x2C, 1, 2, 3};
    for (const char kind : {'J', 'K'}) {
        // The fourth argument appears as the sequence byte. Each scan request is 548 bytes with op
        // 0x0104 and tag 0, and the key sits right after the header.
        const auto packet =
            BuildScanRequest(kSender, kind, kRequestId, 4, std::span<const uint8_t, 8>(key, 8));
        auto expected = ExpectedHeader(kind, 0, 548, 0x0104, 0, 0, 4);
        std::copy(key, key + 8, expected.begin() + 28);
        EXPECT_EQ(packet, expected);
    }
}

}  // namespace
}  // namespace vistrel
