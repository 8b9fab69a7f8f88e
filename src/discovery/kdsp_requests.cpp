/*
 * Builds outgoing KDSP datagrams as plain byte vectors. RequestHeader fills the common header from
 * the sender's identity, and WithPayload copies that header and a payload into one buffer. The
 * public builders choose the kind, op, length and extra header fields. Search requests are split
 * into fragments that share one request id. Set requests follow the per-generation layout from
 * SetLayoutFor, and their digest is written into the finished datagram.
 */
#include "discovery/kdsp_requests.h"

#include <algorithm>
#include <cstring>

#include "discovery/kdsp_digest.h"

namespace vistrel {

namespace {

// Value-initialisation leaves flags, route, seq and every other field zero; callers that need them
// set them on the returned copy.
_kdsp_pdu_hdr_t RequestHeader(const KdspSender& sender, char kind, uint32_t length,
                              uint32_t requestId, uint16_t op, uint16_t tag) {
    _kdsp_pdu_hdr_t hdr{};
    hdr.magic[0] = 'S';
    hdr.magic[1] = 'F';
    hdr.kind = kind;
    hdr.length = length;
    std::memcpy(hdr.clientId, sender.clientId.data(), sizeof hdr.clientId);
    hdr.requestId = requestId;
    hdr.op = op;
    hdr.tag = tag;
    hdr.sessionId = sender.sessionId;
    return hdr;
}

// The datagram is the first kKdspHeaderSize bytes of the header struct followed directly by the
// payload, with nothing between.
Datagram WithPayload(const _kdsp_pdu_hdr_t& hdr, std::span<const uint8_t> payload) {
    Datagram datagram(kKdspHeaderSize + payload.size());
    std::memcpy(datagram.data(), &hdr, kKdspHeaderSize);
    std::copy(payload.begin(), payload.end(), datagram.begin() + kKdspHeaderSize);
    return datagram;
}

}  // namespace

std::vector<Datagram> BuildSearchRequest(const KdspSender& sender, char kind, uint32_t requestId,
                                         uint16_t tag, std::span<const uint8_t> keys) {
    // Only whole keys count, and at most kMaxSearchKeys: with 8-byte keys, 20 bytes give 2 keys
    // and the last 4 bytes are never sent.
    const size_t keyCount = std::min(keys.size() / kDeviceKeySize, kMaxSearchKeys);
    std::vector<Datagram> fragments;
    size_t sent = 0;
    // The do-while yields one fragment even for zero keys; it has an empty payload and carries
    // kOpSearch, because 0 + 0 == 0. For 300 keys at 128 per fragment the loop sends 128, 128 and
    // 44 keys, and only the third is marked kOpSearch.
    do {
        const size_t count = std::min(keyCount - sent, kKeysPerFragment);
        const bool last = sent + count == keyCount;
        const auto payload = keys.subspan(sent * kDeviceKeySize, count * kDeviceKeySize);
        const auto hdr =
            RequestHeader(sender, kind, static_cast<uint32_t>(kKdspHeaderSize + payload.size()),
                          requestId, last ? kOpSearch : kOpSearchFragment, tag);
        fragments.push_back(WithPayload(hdr, payload));
        sent += count;
    } while (sent < keyCount);
    return fragments;
}

std::vector<uint8_t> BuildSetPayload(char generation, const ServerInfo& image,
                                     uint32_t saveConfig) {
    const SetRequestLayout* layout = SetLayoutFor(generation);
    if (layout == nullptr) {
        return {};
    }
    // The payload is the first imageSize bytes of the record followed by SetOptions, which fills
    // the remaining kSetOptionsSize bytes.
    std::vector<uint8_t> payload(layout->imageSize + kSetOptionsSize);
    std::memcpy(payload.data(), &image, layout->imageSize);
    SetOptions options{};
    options.saveConfig = saveConfig;
    std::memcpy(payload.data() + layout->imageSize, &options, sizeof options);
    return payload;
}

Datagram BuildSetRequest(const KdspSender& sender, char generation, uint32_t requestId,
                         uint16_t tag, uint8_t seq, std::optional<std::string_view> password,
                         std::span<const uint8_t> payload) {
    const SetRequestLayout* layout = SetLayoutFor(generation);
    // A payload that does not exactly fill packetSize after the header gives an empty datagram,
    // never a short or overlong request.
    if (layout == nullptr || payload.size() != layout->packetSize - kKdspHeaderSize) {
        return {};
    }
    auto hdr = RequestHeader(sender, generation, static_cast<uint32_t>(layout->packetSize),
                             requestId, kOpSetRequest, tag);
    // Only generation 'I' sets flags to 1.
    hdr.flags = generation == 'I' ? 1 : 0;
    hdr.route = kRouteWindow;
    hdr.seq = seq;
    Datagram datagram = WithPayload(hdr, payload);
    if (password) {
        // The digest is computed over the assembled datagram, so every header field and payload
        // byte must be final before this point; a digest of the wrong length gives an empty
        // datagram.
        const auto digest = ComputeSetDigest(datagram, *layout, *password);
        if (digest.size() != layout->digestSize) {
            return {};
        }
        std::copy(digest.begin(), digest.end(), datagram.begin() + layout->digestOffset);
    }
    return datagram;
}

Datagram BuildScanRequest(const KdspSender& sender, char kind, uint32_t requestId, uint8_t seq,
                          std::span<const uint8_t, kDeviceKeySize> deviceKey) {
    auto hdr = RequestHeader(sender, kind, kScanRequestSize, requestId, kOpScanRequest, 0);
    hdr.seq = seq;
    // The payload is zero-filled to the fixed scan size, and the device key occupies its first
    // bytes.
    std::vector<uint8_t> payload(kScanRequestSize - kKdspHeaderSize, 0);
    std::copy(deviceKey.begin(), deviceKey.end(), payload.begin());
    return WithPayload(hdr, payload);
}

}  // namespace vistrel
