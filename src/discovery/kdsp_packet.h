#pragma once

// KDSP wire format: the 28-byte header, the 816-byte camera record and the
// set-request options block. The layouts are the wire itself, so they are
// packed structs over little-endian integers; IPv4 addresses are kept in
// network order, exactly as they travel.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

static_assert(std::endian::native == std::endian::little, "KDSP integers are little-endian");

inline constexpr uint16_t kKdspServerPort = 51000;  // cameras listen here
inline constexpr uint16_t kKdspClientPort = 51001;  // replies arrive here

inline constexpr size_t kKdspHeaderSize = 28;
inline constexpr size_t kServerInfoSize = 816;
inline constexpr size_t kDevicePacketSize = kKdspHeaderSize + kServerInfoSize;  // 844
inline constexpr size_t kMaxDatagramSize = 1052;
inline constexpr size_t kDeviceKeySize = 8;
inline constexpr size_t kMaxSearchKeys = 1024;
inline constexpr size_t kKeysPerFragment = 128;
inline constexpr size_t kSetOptionsSize = 68;
inline constexpr size_t kScanTextSize = 512;
inline constexpr size_t kScanRequestSize = 548;

enum KdspOp : uint16_t {
    kOpSearchFragment = 0x0000,  // a search fragment that is not the last
    kOpSearch = 0x0100,          // the last (or only) search fragment
    kOpSearchReply = 0x0200,
    kOpSetRequest = 0x0101,
    kOpSetReply = 0x0201,
    kOpTextReply = 0x0203,
    kOpScanRequest = 0x0104,
    kOpScanReply = 0x0204,
};

enum KdspRoute : uint8_t { kRouteStored = 0, kRouteWindow = 1 };

// Row state kept in the first byte of authDigest of a row's own copy.
enum class RowStatus : uint8_t { Found = 0, Searching = 1, AuthFailed = 2, TimedOut = 3 };

inline constexpr uint32_t kAuthRefusedAddress = 0xFFFFFFFF;
inline constexpr char kListedReplyMark = '3';

// Packed for the wire; each struct is 4-aligned as a whole (every size is a
// multiple of 4), so a record kept inside another struct never puts its
// 32-bit fields at a misaligned address.
#pragma pack(push, 1)

struct alignas(4) _kdsp_pdu_hdr_t {
    char magic[2];  // 'S', 'F'
    char kind;      // generation letter 'I', 'J' or 'K'
    uint8_t flags;
    uint32_t length;  // whole packet, header included
    uint8_t clientId[8];
    uint32_t requestId;
    uint16_t op;
    uint16_t tag;
    uint8_t route;
    uint8_t seq;
    uint16_t sessionId;
};

struct alignas(4) ServerInfo {
    uint8_t deviceKey[8];  // bytes 2..7 are the MAC address
    char legacyModel[16];
    char serverName[64];
    uint32_t ipAddress;
    uint32_t netmask;
    uint32_t gateway;
    uint32_t dns1;
    uint32_t dns2;
    uint16_t httpPort;
    uint16_t ipType;
    uint8_t authDigest[16];
    char version[16];
    uint8_t cameraData144[8];
    char modelType;
    uint8_t cameraData153[8];
    char hostApMark;
    uint8_t cameraData162[20];
    char replyMark;
    uint8_t cameraData183[33];
    uint32_t wirelessConfig;  // low byte: wirelessFlags
    uint8_t cameraData220[8];
    char essid[32];
    char wepKey[4][32];
    char wpaKey[64];
    char model[32];
    uint32_t altIpAddress;
    uint8_t cameraData488[4];
    char ipv6Address[48];
    char ipv6Text2[48];
    char ipv6Text3[48];
    char ipv6Text4[48];
    uint8_t cameraData684[40];
    uint32_t webMode;
    uint16_t webHttpFlag;
    uint16_t webHttpsFlag;
    uint16_t webSha256Flag;
    uint8_t cameraData734[50];
    uint8_t authDigest256[32];
};

struct alignas(4) SetOptions {
    uint32_t saveConfig;  // 1: the camera keeps the settings after a restart
    uint8_t reserved[64];
};

// One search reply as a device row keeps it.
struct alignas(4) KdspPacket {
    _kdsp_pdu_hdr_t hdr;
    ServerInfo info;
};

#pragma pack(pop)

static_assert(sizeof(_kdsp_pdu_hdr_t) == kKdspHeaderSize);
static_assert(sizeof(ServerInfo) == kServerInfoSize);
static_assert(sizeof(SetOptions) == kSetOptionsSize);
static_assert(sizeof(KdspPacket) == kDevicePacketSize);
static_assert(alignof(ServerInfo) == 4 && alignof(KdspPacket) == 4);
static_assert(offsetof(ServerInfo, ipAddress) == 88);
static_assert(offsetof(ServerInfo, version) == 128);
static_assert(offsetof(ServerInfo, modelType) == 152);
static_assert(offsetof(ServerInfo, hostApMark) == 161);
static_assert(offsetof(ServerInfo, replyMark) == 182);
static_assert(offsetof(ServerInfo, wirelessConfig) == 216);
static_assert(offsetof(ServerInfo, essid) == 228);
static_assert(offsetof(ServerInfo, wpaKey) == 388);
static_assert(offsetof(ServerInfo, model) == 452);
static_assert(offsetof(ServerInfo, altIpAddress) == 484);
static_assert(offsetof(ServerInfo, ipv6Address) == 492);
static_assert(offsetof(ServerInfo, webMode) == 724);
static_assert(offsetof(ServerInfo, authDigest256) == 784);

// Set request layout per generation.
struct SetRequestLayout {
    size_t imageSize;     // bytes of ServerInfo carried
    size_t packetSize;    // header + image + SetOptions
    size_t digestOffset;  // packet offset of the digest
    size_t digestSize;    // 16 (MD5) or 32 (SHA-256)
};
inline constexpr SetRequestLayout kSetLayoutI{128, 224, 140, 16};
inline constexpr SetRequestLayout kSetLayoutJ{452, 548, 140, 16};
inline constexpr SetRequestLayout kSetLayoutK{816, 912, 812, 32};

// The generation a reply stands for: a 'J' reply with flags set is a 'K' camera.
char Generation(const _kdsp_pdu_hdr_t& hdr);
const SetRequestLayout* SetLayoutFor(char generation);

// Text fields are zero-terminated inside their field unless they fill it.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Writes text into a field, cut to the field and zero-filled behind it.
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
    const size_t n = text.size() < N ? text.size() : N;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

inline std::span<const uint8_t, 6> MacOf(const ServerInfo& info) {
    return std::span<const uint8_t, 6>(info.deviceKey + 2, 6);
}
inline uint8_t WirelessFlags(const ServerInfo& info) {
    return static_cast<uint8_t>(info.wirelessConfig & 0xFF);
}
inline bool HasWireless(const ServerInfo& info) {
    return (WirelessFlags(info) & 0x0F) != 0;
}
inline RowStatus GetRowStatus(const ServerInfo& info) {
    return static_cast<RowStatus>(info.authDigest[0]);
}
inline void SetRowStatus(ServerInfo& info, RowStatus status) {
    info.authDigest[0] = static_cast<uint8_t>(status);
}
inline bool SameDeviceKey(const ServerInfo& a, const ServerInfo& b) {
    return std::memcmp(a.deviceKey, b.deviceKey, kDeviceKeySize) == 0;
}

inline std::vector<uint8_t> PacketBytes(const KdspPacket& packet) {
    std::vector<uint8_t> bytes(sizeof packet);
    std::memcpy(bytes.data(), &packet, sizeof packet);
    return bytes;
}

}  // namespace vistrel
