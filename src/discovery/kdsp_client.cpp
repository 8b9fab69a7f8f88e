/*
 * Runs the single KDSP endpoint. Start builds the reply table, the reply slots, a buffer pool, a
 * broadcast socket, a bound receive socket and an eventfd, then starts a thread that runs
 * ReceiveLoop. Each datagram read there goes through Dispatch, which uses ClassifyDatagram to pick
 * one of three paths: scan lists are latched under scanLock_, search replies and sequenced replies
 * are stored under tableLock_ and signal replyEvent_, and route-1 packets go to the routed
 * handler. Callers send with the Send* methods and collect with WaitReply, FetchReply or
 * WaitScanText. Stop sets stopping_, wakes the thread through the eventfd and joins it before it
 * releases the sockets and pool.
 */
#include "discovery/kdsp_client.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "discovery/kdsp_receive.h"
#include "discovery/udp_endpoint.h"
#include "platform/diag.h"
#include "platform/secure_random.h"

namespace vistrel {

namespace {

// Holds a burst of 1024 replies (about 2.3 KiB of kernel memory each).
constexpr int kReceiveBufferBytes = 4 << 20;
// Length of one WaitReply step; cancel is checked after each step, so a cancel is noticed within
// about a second.
constexpr auto kWaitStep = std::chrono::milliseconds(1000);

}  // namespace

// Stop tolerates a client that never started or was already stopped, so destruction only releases
// whatever is still held.
CKdspClient::~CKdspClient() {
    Stop();
}

// Returns kStartOk at once if the receive thread already runs. Otherwise each failure releases
// everything acquired so far through ReleaseAll and returns its own KdspStartError code, leaving
// the client unstarted.
int CKdspClient::Start() {
    if (Started()) {
        return kStartOk;
    }
    // Cleared so that a client stopped earlier can start again; ReceiveLoop exits as soon as it
    // sees this set.
    stopping_ = false;
    sender_.clientId = clientId;
    // A fresh random session number on every start; ClassifyDatagram drops any reply that does not
    // carry it, so replies from an earlier session are ignored.
    sender_.sessionId = RandomSessionId();
    try {
        // Both tables are rebuilt empty on every start: 1024 reply entries and 16 reply slots.
        replyTable_.assign(kReplyTableSize, ReplyEntry{});
        replySlots_.assign(kReplySlotCount, ReplySlot{});
    } catch (const std::bad_alloc&) {
        ReleaseAll();
        return kStartNoMemory;
    }
    pool_ = SbpoolCreate(kMaxDatagramSize);
    if (pool_ == nullptr) {
        ReleaseAll();
        return kStartNoPool;
    }
    broadcastSocket_ = UdpBroadcastSocket(destination_, serverPort);
    if (!broadcastSocket_) {
        ReleaseAll();
        return kStartNoBroadcastSocket;
    }
    receiveSocket_ = UdpBindPort(clientPort);
    if (!receiveSocket_) {
        ReleaseAll();
        return kStartReceivePortBusy;
    }
    // Asks for 4 << 20 bytes (4 MiB) of receive buffer; Start carries on whatever the outcome.
    EnlargeReceiveBuffer(receiveSocket_.get(), kReceiveBufferBytes);
    // Non-blocking eventfd handed to UdpReceive with the socket, so that Stop can wake a receive
    // that is waiting.
    wakeFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd_) {
        ReleaseAll();
        return kStartNoMemory;
    }
    try {
        // Started last, once every resource the thread uses exists; Started() becomes true only
        // from here.
        thread_ = std::thread([this] { ReceiveLoop(); });
    } catch (const std::system_error&) {
        ReleaseAll();
        return kStartNoThread;
    }
    return kStartOk;
}

void CKdspClient::Stop() {
    stopping_ = true;
    if (wakeFd_) {
        // Adds 1 to the eventfd counter so the waiting receive wakes; a failed write is ignored
        // because stopping_ is already set.
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_.get(), &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Released only after the join, because the receive thread uses the sockets, the eventfd and
    // the pool until it returns.
    ReleaseAll();
}

// The pool is stopped and destroyed only if one exists. This serves both Start's failure paths,
// where only some resources may be held, and Stop.
void CKdspClient::ReleaseAll() {
    receiveSocket_.reset();
    broadcastSocket_.reset();
    wakeFd_.reset();
    if (pool_ != nullptr) {
        SbpoolStop(pool_);
        SbpoolDestroy(pool_);
        pool_ = nullptr;
    }
}

// Takes one pool buffer per datagram and gives it back after Dispatch, so anything kept from a
// datagram must be copied out first. A null buffer from the pool ends the thread.
void CKdspClient::ReceiveLoop() {
    while (!stopping_) {
        auto* buffer = static_cast<uint8_t*>(SbpoolGet(pool_));
        if (buffer == nullptr) {
            return;
        }
        std::span<uint8_t, kMaxDatagramSize> datagram(buffer, kMaxDatagramSize);
        // Zeroed before every receive, so the buffer holds only bytes of the current datagram.
        std::fill(datagram.begin(), datagram.end(), uint8_t{0});
        UdpSender from;
        // n is the byte count when positive; kUdpStopped marks a wake through the eventfd, and any
        // other value is an error.
        const int n = UdpReceive(receiveSocket_.get(), wakeFd_.get(), datagram, from);
        if (n > 0) {
            // Only the n received bytes are passed on, with the interface the datagram arrived on.
            Dispatch(datagram.first(static_cast<size_t>(n)), from.interfaceIndex);
        } else if (n != kUdpStopped && !stopping_) {
            // A hard socket error; do not spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        SbpoolRelease(buffer);
    }
}

void CKdspClient::Dispatch(std::span<const uint8_t> datagram, int interfaceIndex) {
    switch (ClassifyDatagram(datagram, sender_)) {
        case DatagramKind::Dropped:
            return;
        case DatagramKind::ScanReply: {
            std::lock_guard lock(scanLock_);
            // Each list takes the next number from scanCount_, starting at 1, which WaitScanList
            // compares with the caller's latched ScanCount(). Only the newest kKeptScanLists (8)
            // lists stay, and the oldest is dropped first.
            scanLists_.push_back({++scanCount_, ScanReplyKey(datagram), ScanReplyText(datagram)});
            if (scanLists_.size() > kKeptScanLists) {
                scanLists_.pop_front();
            }
            // Wakes every waiter; each one rechecks its own predicate for its own camera and
            // count.
            scanArrived_.notify_all();
            return;
        }
        case DatagramKind::Stored:
            // replyEvent_ is set only when something was kept, so a dropped reply wakes no waiter.
            if (Store(datagram, interfaceIndex)) {
                replyEvent_.Set();
            }
            return;
        case DatagramKind::Routed:
            HandOverRouted(datagram);
            return;
    }
}

// Returns whether the datagram was kept. A search reply goes to replyTable_ with one entry per
// device key: it overwrites the entry of the same camera, or else takes the first free entry, and
// it is dropped when all 1024 entries hold other cameras. Any other op must match a slot waiting
// (state 1) on the same seq; its raw bytes go into that slot, which becomes answered (state 2).
bool CKdspClient::Store(std::span<const uint8_t> datagram, int interfaceIndex) {
    const KdspPacket packet = NormalizeReply(datagram);
    if (packet.hdr.op == kOpSearchReply) {
        std::lock_guard lock(watcherLock_);
        // The watcher runs before tableLock_ is taken, so it sees even replies the table then
        // drops. It runs under watcherLock_, the lock SetSearchReplyWatcher takes, so replacing
        // the watcher waits for a running call to finish.
        if (searchReplyWatcher_) {
            searchReplyWatcher_(packet, interfaceIndex);
        }
    }
    std::lock_guard lock(tableLock_);
    bool stored = false;
    if (packet.hdr.op == kOpSearchReply) {
        auto entry = std::find_if(replyTable_.begin(), replyTable_.end(), [&](const auto& e) {
            return e.used && SameDeviceKey(e.packet.info, packet.info);
        });
        if (entry == replyTable_.end()) {
            entry = std::find_if(replyTable_.begin(), replyTable_.end(),
                                 [](const auto& e) { return !e.used; });
        }
        // The entry is marked used and new; a later reply from the same camera overwrites it and
        // marks it new again.
        if (entry != replyTable_.end()) {
            *entry = ReplyEntry{true, true, interfaceIndex, packet};
            stored = true;
        }
    } else {
        auto slot = std::find_if(replySlots_.begin(), replySlots_.end(), [&](const auto& s) {
            return s.state == 1 && s.seq == packet.hdr.seq;
        });
        if (slot != replySlots_.end()) {
            slot->data.assign(datagram.begin(), datagram.end());
            slot->state = 2;
            stored = true;
        }
    }
    if (stored) {
        // Counts every kept reply, including overwrites from the same camera.
        ++storedCount_;
    }
    return stored;
}

// Takes routedLock_, which HandOverRouted holds while it calls the handler, so this waits for any
// running call to end.
void CKdspClient::SetRoutedHandler(RoutedHandler handler) {
    std::lock_guard lock(routedLock_);
    routedHandler_ = std::move(handler);
}

void CKdspClient::SetSearchReplyWatcher(SearchReplyWatcher watcher) {
    std::lock_guard lock(watcherLock_);
    searchReplyWatcher_ = std::move(watcher);
}

// The handler gets a normalized copy, which keeps at most 844 bytes, together with the raw
// datagram size, which can be larger.
void CKdspClient::HandOverRouted(std::span<const uint8_t> datagram) {
    std::lock_guard lock(routedLock_);
    if (routedHandler_) {
        routedHandler_(NormalizeReply(datagram), datagram.size());
    }
}

// sendLock_ serializes every send, and every send goes to destination_. A short send gives -1 just
// as an error does, and errno is logged in both cases.
int CKdspClient::Send(int socket, std::span<const uint8_t> datagram) {
    std::lock_guard lock(sendLock_);
    const int fd = socket >= 0 ? socket : broadcastSocket_.get();
    const ssize_t n =
        ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&destination_), sizeof destination_);
    if (n != static_cast<ssize_t>(datagram.size())) {
        Diag("sendto() error(erro=%d)\n", errno);
        return -1;
    }
    return static_cast<int>(n);
}

// BuildSearchRequest may split keys into several fragments, which are sent in order. The first
// failed fragment returns -1 even if earlier ones went out; otherwise the result is the total
// bytes sent.
int CKdspClient::SendSearch(int socket, char kind, uint32_t requestId,
                            std::span<const uint8_t> keys) {
    int total = 0;
    for (const Datagram& fragment : BuildSearchRequest(sender_, kind, requestId, tagValue, keys)) {
        const int n = Send(socket, fragment);
        if (n < 0) {
            return -1;
        }
        total += n;
    }
    return total;
}

int CKdspClient::SendSearchJ(int socket, uint32_t requestId, std::span<const uint8_t> keys) {
    return SendSearch(socket, 'J', requestId, keys);
}

int CKdspClient::SendSearchK(int socket, uint32_t requestId, std::span<const uint8_t> keys) {
    return SendSearch(socket, 'K', requestId, keys);
}

int CKdspClient::SendSetRequest(int socket, char generation, uint32_t requestId, uint16_t tag,
                                std::optional<std::string_view> password,
                                std::span<const uint8_t> image) {
    // fetch_add returns the old value, so adding 1 gives the new one, and the uint8_t cast wraps:
    // an old 255 gives seq 0.
    const uint8_t seq = static_cast<uint8_t>(seq_.fetch_add(1) + 1);
    const Datagram request =
        BuildSetRequest(sender_, generation, requestId, tag, seq, password, image);
    // An empty request from BuildSetRequest means nothing is sent, and the result is -1.
    if (request.empty()) {
        return -1;
    }
    return Send(socket, request);
}

int CKdspClient::SendScan(int socket, char kind, std::span<const uint8_t, kDeviceKeySize> key,
                          uint32_t requestId) {
    const uint8_t seq = static_cast<uint8_t>(seq_.fetch_add(1) + 1);
    // The slot is reserved before the send, so a reply that arrives at once already finds a slot
    // waiting on seq. The method returns 0 whatever the reservation or the send gives.
    ReserveReplySlot(seq);
    Send(socket, BuildScanRequest(sender_, kind, requestId, seq, key));
    return 0;
}

int CKdspClient::SendScanRequestJ(int socket, std::span<const uint8_t, kDeviceKeySize> deviceKey,
                                  uint32_t requestId) {
    return SendScan(socket, 'J', deviceKey, requestId);
}

int CKdspClient::SendScanRequestK(int socket, std::span<const uint8_t, kDeviceKeySize> deviceKey,
                                  uint32_t requestId) {
    return SendScan(socket, 'K', deviceKey, requestId);
}

// Each step waits on replyEvent_ until one second from now or the deadline, whichever comes first.
// A cancel seen after any wake returns 0 without touching lastError_. The first signal ends the
// wait: 1 if FetchReply finds a new reply to requestId, else 0 with kWaitNoMatch. With the default
// waitSeconds of 8 there are at most 18 steps, so without a deadline the wait gives up after about
// 18 seconds with kWaitNoReply.
int CKdspClient::WaitReply(uint32_t requestId, KdspPacket& out, const std::atomic<bool>& cancel,
                           time_point deadline, int* interfaceIndex) {
    const int steps = waitSeconds + 10;
    for (int i = 0; i < steps; ++i) {
        const auto stepEnd = std::min(std::chrono::steady_clock::now() + kWaitStep, deadline);
        const bool signalled = replyEvent_.WaitUntil(stepEnd);
        if (cancel) {
            return 0;
        }
        if (signalled) {
            if (FetchReply(requestId, out, interfaceIndex) == 1) {
                return 1;
            }
            lastError_ = kWaitNoMatch;
            return 0;
        }
        // Ends the loop early once the deadline has passed, before the step count runs out.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    lastError_ = kWaitNoReply;
    return 0;
}

// Walks replyTable_ in order under tableLock_. Every new entry it visits loses its new mark, and
// the walk stops at the first search reply carrying requestId and this client's id. A fetched
// entry stays in the table, and only a fresher reply from its camera marks it new again.
int CKdspClient::FetchReply(uint32_t requestId, KdspPacket& out, int* interfaceIndex) {
    std::lock_guard lock(tableLock_);
    for (ReplyEntry& entry : replyTable_) {
        if (!entry.used || !entry.isNew) {
            continue;
        }
        entry.isNew = false;
        const auto& hdr = entry.packet.hdr;
        if (hdr.op == kOpSearchReply && hdr.requestId == requestId &&
            std::memcmp(hdr.clientId, sender_.clientId.data(), sizeof hdr.clientId) == 0) {
            out = entry.packet;
            if (interfaceIndex != nullptr) {
                *interfaceIndex = entry.interfaceIndex;
            }
            return 1;
        }
    }
    return 0;
}

// Takes the first free (0) or consumed (3) slot, sets it waiting (1) on seq and returns its index.
// It returns -1 when all 16 slots are waiting or answered; a seq that is already waiting is not
// looked for.
int CKdspClient::ReserveReplySlot(uint8_t seq) {
    std::lock_guard lock(tableLock_);
    for (size_t i = 0; i < replySlots_.size(); ++i) {
        if (replySlots_[i].state == 0 || replySlots_[i].state == 3) {
            replySlots_[i].seq = seq;
            replySlots_[i].state = 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Empties every entry, so replies from earlier searches are neither fetched again nor matched by
// device key.
void CKdspClient::ClearReplyTable() {
    std::lock_guard lock(tableLock_);
    std::fill(replyTable_.begin(), replyTable_.end(), ReplyEntry{});
}

uint64_t CKdspClient::ScanCount() const {
    std::lock_guard lock(scanLock_);
    return scanCount_;
}

std::optional<std::string> CKdspClient::WaitScanText(uint64_t after, time_point deadline) {
    return WaitScanList(after, std::nullopt, deadline);
}

std::optional<std::string> CKdspClient::WaitScanText(uint64_t after,
                                                     std::span<const uint8_t, kDeviceKeySize> from,
                                                     time_point deadline) {
    return WaitScanList(after, from, deadline);
}

// The predicate walks the kept lists from the newest back and stops at the first whose number is
// at or below after. It picks the newest list whose key equals from, or any list when from is
// empty. For example, with after = 5 and lists 4 to 7, only 7 and then 6 are looked at. The result
// is nullopt if the deadline passes first.
std::optional<std::string> CKdspClient::WaitScanList(
    uint64_t after, std::optional<std::span<const uint8_t, kDeviceKeySize>> from,
    time_point deadline) {
    std::unique_lock lock(scanLock_);
    const ScanList* found = nullptr;
    const auto newest = [&] {
        for (auto list = scanLists_.rbegin(); list != scanLists_.rend() && list->number > after;
             ++list) {
            if (!from || std::equal(from->begin(), from->end(), list->from.begin())) {
                found = &*list;
                return true;
            }
        }
        return false;
    };
    if (!scanArrived_.wait_until(lock, deadline, newest)) {
        return std::nullopt;
    }
    // Read while the lock is still held, because a later push or pop in Dispatch could invalidate
    // the deque element that found points to.
    return found->text;
}

}  // namespace vistrel
