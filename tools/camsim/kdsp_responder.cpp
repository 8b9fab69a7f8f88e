/*
 * Answers KDSP search, set and scan requests for every simulated camera from one UDP socket, on
 * one worker thread. Loop polls the socket and an eventfd; its poll timeout is cut short by the
 * earliest queued late scan reply. Each datagram is handed to Handle with mutex_ held, which picks
 * a handler by its op: search gathers fragmented key lists and answers for the cameras not listed,
 * set checks a digest before changing a record, and scan answers with a wireless list or queues
 * it. Every reply is a broadcast on the interface the request came in on. The records, the silent
 * flags and the late queue are read and changed only under mutex_, and Stop ends the thread
 * through the eventfd.
 */
#include "kdsp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "discovery/kdsp_digest.h"

namespace vistrel::camsim {

namespace {

// Bounds partialSearches_: once 64 series are open and a search with a new id arrives, every
// gathered series is dropped, not just the oldest.
constexpr size_t kMaxPendingSearches = 64;

// The request header is copied, so its client, session and request ids come back unchanged. A
// camera with kindJWithFlags answers as kind 'J' with flags 1; any other camera answers as its own
// generation with flags 0.
_kdsp_pdu_hdr_t ReplyHeader(const _kdsp_pdu_hdr_t& request, const SimCamera& camera, uint16_t op,
                            uint32_t length) {
    _kdsp_pdu_hdr_t hdr = request;
    hdr.kind = camera.kindJWithFlags ? 'J' : camera.generation;
    hdr.flags = camera.kindJWithFlags ? 1 : 0;
    hdr.length = length;
    hdr.op = op;
    return hdr;
}

// The datagram is kDevicePacketSize bytes: the header at 0, the record at kKdspHeaderSize, and
// zero bytes in whatever the two leave uncovered.
std::vector<uint8_t> RecordReply(const _kdsp_pdu_hdr_t& hdr, const ServerInfo& info) {
    std::vector<uint8_t> datagram(kDevicePacketSize);
    std::memcpy(datagram.data(), &hdr, sizeof hdr);
    std::memcpy(datagram.data() + kKdspHeaderSize, &info, sizeof info);
    return datagram;
}

// Copies the fields a set request may change out of the request's image.
void ApplySettings(ServerInfo& info, std::span<const uint8_t> image) {
    // An image shorter than ServerInfo fills only its own bytes and leaves the rest of edited
    // zero. Fields that are not copied below, such as the device key, keep their current values.
    ServerInfo edited{};
    std::memcpy(&edited, image.data(), std::min(image.size(), sizeof edited));
    std::memcpy(info.serverName, edited.serverName, sizeof info.serverName);
    info.ipAddress = edited.ipAddress;
    info.netmask = edited.netmask;
    info.gateway = edited.gateway;
    info.dns1 = edited.dns1;
    info.dns2 = edited.dns2;
    info.httpPort = edited.httpPort;
    info.ipType = edited.ipType;
    if (image.size() < offsetof(ServerInfo, model)) {
        return;  // a generation I image ends before the wireless fields
    }
    // The word as sent: the program carries the bits it does not own.
    info.wirelessConfig = edited.wirelessConfig;
    std::memcpy(info.essid, edited.essid, sizeof info.essid);
    std::memcpy(info.wepKey, edited.wepKey, sizeof info.wepKey);
    std::memcpy(info.wpaKey, edited.wpaKey, sizeof info.wpaKey);
}

}  // namespace

// Every camera starts out answering. The generator is seeded from the options, so the same seed
// gives the same drop choices for the same run of requests.
KdspResponder::KdspResponder(Fleet fleet, ResponderOptions options)
    : fleet_(std::move(fleet)),
      silent_(fleet_.cameras.size(), false),
      options_(options),
      random_(options.seed) {}

// Stops and joins the thread before the socket and the records go away.
KdspResponder::~KdspResponder() {
    Stop();
}

// SO_BROADCAST is needed for SendReply's broadcast, and IP_PKTINFO is what makes recvmsg report
// the interface a request arrived on. On any failure, error names errno from the call that failed,
// and the socket is closed again.
bool KdspResponder::Start(std::string& error) {
    socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options_.listenPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!socket_ || setsockopt(socket_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(socket_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = "cannot listen on UDP port " + std::to_string(options_.listenPort) + ": " +
                std::strerror(errno);
        socket_.reset();
        return false;
    }
    // The thread starts last, so Loop sees both descriptors already open.
    wakeFd_.reset(eventfd(0, EFD_CLOEXEC));
    thread_ = std::thread([this] { Loop(); });
    return true;
}

// Writing 1 to the eventfd makes it readable, and Loop returns at its next poll. Without Start, or
// on a second call, both checks find nothing to do.
void KdspResponder::Stop() {
    if (wakeFd_) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_.get(), &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    socket_.reset();
    wakeFd_.reset();
}

std::vector<SimCamera> KdspResponder::Cameras() const {
    std::lock_guard lock(mutex_);
    return fleet_.cameras;
}

size_t KdspResponder::CameraCount() const {
    std::lock_guard lock(mutex_);
    return fleet_.cameras.size();
}

std::optional<SimCamera> KdspResponder::Camera(size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= fleet_.cameras.size()) {
        return std::nullopt;
    }
    return fleet_.cameras[index];
}

// change runs with mutex_ held, so calling the responder from inside it would lock the same
// std::mutex a second time.
bool KdspResponder::UpdateCamera(size_t index, const std::function<void(SimCamera&)>& change) {
    std::lock_guard lock(mutex_);
    if (index >= fleet_.cameras.size()) {
        return false;
    }
    change(fleet_.cameras[index]);
    return true;
}

void KdspResponder::SetChangeHook(ChangeHook hook) {
    std::lock_guard lock(mutex_);
    changeHook_ = std::move(hook);
}

void KdspResponder::SetFaults(const FaultSwitches& faults) {
    std::lock_guard lock(mutex_);
    fleet_.faults = faults;
}

void KdspResponder::SetSilent(size_t camera, bool silent) {
    std::lock_guard lock(mutex_);
    if (camera < silent_.size()) {
        silent_[camera] = silent;
    }
}

// The silent flag is left as it is. The hook runs under the lock, as it does after a set.
bool KdspResponder::RestartCamera(size_t index) {
    std::lock_guard lock(mutex_);
    if (index >= fleet_.cameras.size()) {
        return false;
    }
    SimCamera& camera = fleet_.cameras[index];
    camera.info = camera.saved;
    if (changeHook_) {
        changeHook_(index);
    }
    return true;
}

// -1 tells poll to wait without a timeout. Rounding up keeps poll from waking just before the scan
// is due: 2.3 ms left gives 3, and an overdue scan gives 0.
int KdspResponder::MillisecondsToNextScan() const {
    std::lock_guard lock(mutex_);
    if (lateScans_.empty()) {
        return -1;
    }
    auto due = lateScans_.front().due;
    for (const LateScan& scan : lateScans_) {
        due = std::min(due, scan.due);
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, wait.count()));
}

// Each due reply is sent and removed in one pass. Replies not yet due stay queued.
void KdspResponder::SendDueScans() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(lateScans_, [&](const LateScan& scan) {
        if (scan.due > now) {
            return false;
        }
        SendReply(scan.reply, scan.interfaceIndex);
        return true;
    });
}

// A datagram longer than the 2048-byte buffer reaches Handle cut short.
void KdspResponder::Loop() {
    std::vector<uint8_t> buffer(2048);
    for (;;) {
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        const int ready = poll(fds, 2, MillisecondsToNextScan());
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (ready < 0) {
            continue;
        }
        // The wake is checked before the socket, so Stop wins even while requests are still
        // waiting.
        if (fds[1].revents != 0) {
            return;
        }
        // Runs after every wake, including a timeout, which is the case the late queue shortens
        // poll for.
        SendDueScans();
        if (ready == 0) {
            continue;
        }
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(socket_.get(), &msg, 0);
        if (n <= 0) {
            continue;
        }
        // Stays 0 when no IP_PKTINFO data came with the datagram; SendReply then sends without
        // picking an interface.
        int interfaceIndex = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                interfaceIndex = info.ipi_ifindex;
            }
        }
        // Counted before Handle checks anything, so ignored datagrams count too. It is atomic, so
        // RequestsSeen needs no lock.
        ++requestsSeen_;
        // Held for the whole of Handle, including a search's delayMs sleep, so the records cannot
        // be read or changed by the other methods during that wait.
        std::lock_guard lock(mutex_);
        Handle(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), interfaceIndex);
    }
}

// A datagram needs a whole header and 'S','F' as its first two bytes; anything else, and any
// unknown op, gets no answer. A set receives the whole request, because its digest and layout
// offsets count from the first byte, while search and scan receive only the payload.
void KdspResponder::Handle(std::span<const uint8_t> request, int interfaceIndex) {
    if (request.size() < kKdspHeaderSize || request[0] != 'S' || request[1] != 'F') {
        return;
    }
    _kdsp_pdu_hdr_t hdr;
    std::memcpy(&hdr, request.data(), sizeof hdr);
    const auto payload = request.subspan(kKdspHeaderSize);
    switch (hdr.op) {
        case kOpSearchFragment:
        case kOpSearch:
            HandleSearch(hdr, payload, interfaceIndex);
            break;
        case kOpSetRequest:
            HandleSet(hdr, request, interfaceIndex);
            break;
        case kOpScanRequest:
            HandleScan(hdr, payload, interfaceIndex);
            break;
        default:
            break;
    }
}

// A search is identified by its 8 client-id bytes, session id, request id and kind, so interleaved
// searches from different clients gather separately.
void KdspResponder::HandleSearch(const _kdsp_pdu_hdr_t& hdr, std::span<const uint8_t> payload,
                                 int interfaceIndex) {
    // Fragments carry no index: keys gather until the last fragment arrives.
    const SearchId id{std::string(reinterpret_cast<const char*>(hdr.clientId), 8), hdr.sessionId,
                      hdr.requestId, hdr.kind};
    if (partialSearches_.size() >= kMaxPendingSearches && !partialSearches_.count(id)) {
        partialSearches_.clear();
    }
    auto& keys = partialSearches_[id];
    // Only whole keys are kept: a payload holding two and a half keys adds two, and the trailing
    // bytes are dropped.
    keys.insert(
        keys.end(), payload.begin(),
        payload.begin() + static_cast<long>(payload.size() / kDeviceKeySize * kDeviceKeySize));
    // A fragment only gathers keys. A kOpSearch finishes the series, and one that arrives without
    // fragments lists just its own keys.
    if (hdr.op != kOpSearch) {
        return;
    }
    const std::vector<uint8_t> listed = std::move(keys);
    partialSearches_.erase(id);

    const FaultSwitches& faults = fleet_.faults;
    if (faults.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(faults.delayMs));
    }
    // The share is clamped to 0..1 before the draw, since bernoulli_distribution needs a
    // probability in that range.
    std::bernoulli_distribution drop(std::clamp(faults.dropShare, 0.0, 1.0));
    std::vector<uint8_t> lastReply;
    for (size_t i = 0; i < fleet_.cameras.size(); ++i) {
        const SimCamera& camera = fleet_.cameras[i];
        if (silent_[i] || !AnswersKind(camera, hdr.kind)) {
            continue;
        }
        // The listed keys are cameras the client already knows, and those cameras stay quiet.
        bool known = false;
        for (size_t k = 0; k + kDeviceKeySize <= listed.size() && !known; k += kDeviceKeySize) {
            known = std::memcmp(listed.data() + k, camera.info.deviceKey, kDeviceKeySize) == 0;
        }
        // Because of the short circuit, a drop is drawn only for unlisted cameras, so the keys
        // listed change the sequence of random choices that follows.
        if (known || drop(random_)) {
            continue;
        }
        lastReply =
            RecordReply(ReplyHeader(hdr, camera, kOpSearchReply, kDevicePacketSize), camera.info);
        SendReply(lastReply, interfaceIndex);
        if (faults.duplicate) {
            SendReply(lastReply, interfaceIndex);
        }
    }
    // The faulty replies go out once per search, after the real ones, and are built from the last
    // camera that answered; when no camera answered, none are sent.
    if (!lastReply.empty()) {
        SendMisbehaviour(lastReply, interfaceIndex);
    }
}

// malformed sends four bad datagrams: the first 10 bytes of the reply, an empty datagram, the
// reply padded with 0x5A to 1500 bytes, and a 600-byte copy whose kind byte is 'K', whose
// replyMark is 'X', whose first key byte is flipped, and whose length field claims 5000. foreign
// sends two copies of the reply that match no request, one with the session id's low byte flipped
// and one with the first client-id byte flipped.
void KdspResponder::SendMisbehaviour(const std::vector<uint8_t>& reply, int interfaceIndex) {
    const FaultSwitches& faults = fleet_.faults;
    if (faults.malformed) {
        // Too short for a header, empty, oversize, and a 'K' reply that claims
        // far more than it carries.
        SendReply(std::span(reply).first(10), interfaceIndex);
        SendReply({}, interfaceIndex);
        std::vector<uint8_t> oversize(1500, 0x5A);
        std::copy(reply.begin(), reply.end(), oversize.begin());
        SendReply(oversize, interfaceIndex);
        std::vector<uint8_t> liar = reply;
        liar[2] = 'K';
        liar[kKdspHeaderSize + offsetof(ServerInfo, replyMark)] = 'X';
        liar[kKdspHeaderSize] ^= 0xFF;  // its own key: it must not replace a real camera's reply
        const uint32_t claimed = 5000;
        std::memcpy(liar.data() + offsetof(_kdsp_pdu_hdr_t, length), &claimed, sizeof claimed);
        liar.resize(600);
        SendReply(liar, interfaceIndex);
    }
    if (faults.foreign) {
        std::vector<uint8_t> otherSession = reply;
        otherSession[offsetof(_kdsp_pdu_hdr_t, sessionId)] ^= 0x01;
        SendReply(otherSession, interfaceIndex);
        std::vector<uint8_t> otherClient = reply;
        otherClient[offsetof(_kdsp_pdu_hdr_t, clientId)] ^= 0xFF;
        SendReply(otherClient, interfaceIndex);
    }
}

// Compares the first kDeviceKeySize bytes of key and returns the first camera that matches. Silent
// cameras are never found, so they ignore sets and scans as well as searches.
SimCamera* KdspResponder::FindCamera(std::span<const uint8_t> key) {
    if (key.size() < kDeviceKeySize) {
        return nullptr;
    }
    for (size_t i = 0; i < fleet_.cameras.size(); ++i) {
        if (!silent_[i] &&
            std::memcmp(fleet_.cameras[i].info.deviceKey, key.data(), kDeviceKeySize) == 0) {
            return &fleet_.cameras[i];
        }
    }
    return nullptr;
}

// No reply at all when there is no such camera, no layout for the header's kind, the camera's
// generation differs from that kind, or the request is shorter than the layout's packet size.
void KdspResponder::HandleSet(const _kdsp_pdu_hdr_t& hdr, std::span<const uint8_t> request,
                              int interfaceIndex) {
    SimCamera* camera = FindCamera(request.subspan(kKdspHeaderSize));
    const SetRequestLayout* layout = SetLayoutFor(hdr.kind);
    if (camera == nullptr || layout == nullptr || camera->generation != hdr.kind ||
        request.size() < layout->packetSize) {
        return;
    }
    // The digest is recomputed from the request with the camera's admin password; a result of the
    // wrong size counts as refused.
    const auto expected = ComputeSetDigest(request, *layout, camera->adminPassword);
    const bool accepted =
        expected.size() == layout->digestSize &&
        std::equal(expected.begin(), expected.end(), request.begin() + layout->digestOffset);
    // A refused set leaves the record untouched and answers with it, with ipAddress replaced by
    // kAuthRefusedAddress.
    ServerInfo answer = camera->info;
    if (accepted) {
        const auto image = request.subspan(kKdspHeaderSize, layout->imageSize);
        ApplySettings(camera->info, image);
        SetOptions options;
        // The options follow the image directly. saveConfig 1 copies the new record into saved, so
        // RestartCamera keeps it; otherwise a restart undoes the change.
        std::memcpy(&options, request.data() + kKdspHeaderSize + layout->imageSize, sizeof options);
        if (options.saveConfig == 1) {
            camera->saved = camera->info;
        }
        ++camera->setCount;
        answer = camera->info;
        // The index comes from the pointer's offset into the records, and the hook runs before the
        // reply goes out.
        if (changeHook_) {
            changeHook_(static_cast<size_t>(camera - fleet_.cameras.data()));
        }
    } else {
        answer.ipAddress = kAuthRefusedAddress;
    }
    SendReply(RecordReply(ReplyHeader(hdr, *camera, kOpSetReply, kDevicePacketSize), answer),
              interfaceIndex);
    // The text reply is the header, 24 zero bytes, a 4-byte length and the text. For the 16 bytes
    // of "Settings applied" that is kKdspHeaderSize + 44 bytes, and the header's length field
    // holds that whole size.
    if (accepted && fleet_.faults.textReplyOnSet) {
        const std::string text = "Settings applied";
        std::vector<uint8_t> reply(kKdspHeaderSize + 28 + text.size());
        const auto textHdr =
            ReplyHeader(hdr, *camera, kOpTextReply, static_cast<uint32_t>(reply.size()));
        std::memcpy(reply.data(), &textHdr, sizeof textHdr);
        const uint32_t length = static_cast<uint32_t>(text.size());
        std::memcpy(reply.data() + kKdspHeaderSize + 24, &length, sizeof length);
        std::memcpy(reply.data() + kKdspHeaderSize + 28, text.data(), text.size());
        SendReply(reply, interfaceIndex);
    }
}

// Unlike ReplyHeader, this keeps the request's kind and only sets the op and clears the flags. The
// key sits right after the header and the list 8 bytes after the key.
std::vector<uint8_t> KdspResponder::ScanReply(const _kdsp_pdu_hdr_t& hdr,
                                              const SimCamera& camera) const {
    std::vector<uint8_t> reply(kScanRequestSize, 0);
    _kdsp_pdu_hdr_t replyHdr = hdr;
    replyHdr.op = kOpScanReply;
    replyHdr.flags = 0;
    std::memcpy(reply.data(), &replyHdr, sizeof replyHdr);
    // The answer names the camera that sends it.
    uint8_t* key = reply.data() + kKdspHeaderSize;
    std::memcpy(key, camera.info.deviceKey, kDeviceKeySize);
    if (camera.scanFault == ScanFault::kForeignKey) {
        key[kDeviceKeySize - 1] ^= 0xFF;
    }
    // A camera's own scanList takes precedence over the fleet-wide one.
    std::string list = camera.scanList.value_or(fleet_.faults.scanList);
    // The unterminated fault doubles the list until it fills the field, then cuts it to exactly
    // kScanTextSize bytes, leaving no zero byte. An empty list becomes all 'x'. Otherwise the list
    // is cut one byte short, so the zeroed reply keeps a terminator: with a 64-byte field, a
    // 100-byte list keeps 63 bytes.
    if (camera.scanFault == ScanFault::kUnterminated) {
        while (!list.empty() && list.size() < kScanTextSize) {
            list += list;
        }
        list.resize(kScanTextSize, 'x');
    } else {
        list.resize(std::min(list.size(), kScanTextSize - 1));
    }
    std::memcpy(reply.data() + kKdspHeaderSize + 8, list.data(), list.size());
    return reply;
}

// No answer when the camera is unknown or silent, the camera does not answer the header's kind,
// the camera has no wireless, or its scan fault is silent.
void KdspResponder::HandleScan(const _kdsp_pdu_hdr_t& hdr, std::span<const uint8_t> payload,
                               int interfaceIndex) {
    SimCamera* camera = FindCamera(payload);
    if (camera == nullptr || !AnswersKind(*camera, hdr.kind) || !HasWireless(camera->info) ||
        camera->scanFault == ScanFault::kSilent) {
        return;
    }
    auto reply = ScanReply(hdr, *camera);
    // A late reply waits lateScanDelay in the queue. Loop shortens its poll to that due time, and
    // SendDueScans sends the reply then.
    if (camera->scanFault == ScanFault::kLate) {
        lateScans_.push_back({std::chrono::steady_clock::now() + options_.lateScanDelay,
                              std::move(reply), interfaceIndex});
        return;
    }
    SendReply(reply, interfaceIndex);
}

// The send's result is not checked, so a reply that cannot be sent is lost without notice.
// MSG_NOSIGNAL keeps a failing send from raising SIGPIPE.
void KdspResponder::SendReply(std::span<const uint8_t> datagram, int interfaceIndex) {
    // Cameras answer by broadcast on the interface the request came in on, so
    // a host on another subnet still hears them.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options_.replyPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec iov{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // IP_PKTINFO with an interface index makes the kernel send the broadcast out of that
    // interface; ipi_spec_dst stays zero, so the kernel still picks the source address. With index
    // 0, no control data is attached and routing decides.
    if (interfaceIndex > 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = interfaceIndex;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    sendmsg(socket_.get(), &msg, MSG_NOSIGNAL);
}

}  // namespace vistrel::camsim
