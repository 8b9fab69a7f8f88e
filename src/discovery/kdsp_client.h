#pragma once

// The program's single KDSP endpoint: its sockets, session number, receive
// thread, the table where search replies wait to be collected, the reply
// slots of sequenced replies and the last wireless scan list.

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "discovery/kdsp_packet.h"
#include "discovery/kdsp_requests.h"
#include "discovery/sbpool.h"
#include "platform/auto_reset_event.h"
#include "platform/unique_fd.h"

namespace vistrel {

enum KdspStartError {
    kStartOk = 0,
    kStartNoMemory = 1,
    kStartReceivePortBusy = 3,
    kStartNoBroadcastSocket = 4,
    kStartNoThread = 5,
    kStartNoPool = 6,
};

enum KdspWaitError { kWaitNoReply = 7, kWaitNoMatch = 8 };

inline constexpr int kReplyTableSize = 1024;
inline constexpr int kReplySlotCount = 16;

class CKdspClient {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using RoutedHandler = std::function<void(const KdspPacket& packet, size_t receivedBytes)>;
    using SearchReplyWatcher = std::function<void(const KdspPacket& packet, int interfaceIndex)>;

    CKdspClient() = default;
    CKdspClient(const CKdspClient&) = delete;
    CKdspClient& operator=(const CKdspClient&) = delete;
    virtual ~CKdspClient();

    // Set before Start.
    uint16_t tagValue = 2;
    int16_t waitSeconds = 8;
    uint16_t serverPort = kKdspServerPort;
    uint16_t clientPort = kKdspClientPort;
    ClientId clientId{};

    int Start();
    // Bounded and idempotent: stops the receive thread, then releases sockets
    // and the pool.
    void Stop();
    bool Started() const { return thread_.joinable(); }

    // handler gets each route-1 packet (set and text replies) on the receive
    // thread, as its own copy. It must not block: a window posts the copy to
    // its own thread, so a busy window never holds up reception. Once this
    // returns, the previous handler is no longer running nor called again.
    // None: such packets are dropped.
    void SetRoutedHandler(RoutedHandler handler);
    // watcher sees every search reply as it arrives, with the interface it
    // came in on, before the table keeps only the latest of each camera; on
    // the receive thread, so it must not block. Once this returns, the
    // previous watcher is no longer running nor called again.
    void SetSearchReplyWatcher(SearchReplyWatcher watcher);

    uint16_t SessionId() const { return sender_.sessionId; }
    const KdspSender& Sender() const { return sender_; }

    // Every send goes from socket, or from the client's own broadcast socket
    // when socket is negative. Results: bytes sent, or -1.
    int SendSearchJ(int socket, uint32_t requestId, std::span<const uint8_t> keys);
    int SendSearchK(int socket, uint32_t requestId, std::span<const uint8_t> keys);
    // By the camera's generation; image is the BuildSetPayload result.
    int SendSetRequest(int socket, char generation, uint32_t requestId, uint16_t tag,
                       std::optional<std::string_view> password, std::span<const uint8_t> image);
    int SendScanRequestJ(int socket, std::span<const uint8_t, kDeviceKeySize> deviceKey,
                         uint32_t requestId);
    int SendScanRequestK(int socket, std::span<const uint8_t, kDeviceKeySize> deviceKey,
                         uint32_t requestId);

    // Waits in one-second steps (at most waitSeconds + 10) for a new reply to
    // requestId, never past deadline; 1 with a packet, else 0 and LastError().
    int WaitReply(uint32_t requestId, KdspPacket& out, const std::atomic<bool>& cancel,
                  time_point deadline = time_point::max(), int* interfaceIndex = nullptr);
    // 1 with the first new reply to requestId; replies to other requests lose
    // their new mark as the walk passes them.
    int FetchReply(uint32_t requestId, KdspPacket& out, int* interfaceIndex = nullptr);
    int ReserveReplySlot(uint8_t seq);
    int LastError() const { return lastError_.load(); }
    void ResetReplyEvent() { replyEvent_.Reset(); }
    void ClearReplyTable();
    int StoredCount() const { return storedCount_.load(); }

    // The scan list is latched with a counter: take ScanCount() before sending,
    // then wait for a list newer than it, from any camera or from the camera
    // scanned (the reply carries the key of the camera that answers); lists
    // from other cameras do not end that wait.
    uint64_t ScanCount() const;
    std::optional<std::string> WaitScanText(uint64_t after, time_point deadline);
    std::optional<std::string> WaitScanText(uint64_t after,
                                            std::span<const uint8_t, kDeviceKeySize> from,
                                            time_point deadline);

  private:
    struct ReplyEntry {
        bool used = false;
        bool isNew = false;
        int interfaceIndex = 0;
        KdspPacket packet{};
    };
    struct ReplySlot {
        uint32_t state = 0;  // 0 free, 1 waiting, 2 answered, 3 consumed
        uint8_t seq = 0;
        std::vector<uint8_t> data;
    };

    int Send(int socket, std::span<const uint8_t> datagram);
    int SendSearch(int socket, char kind, uint32_t requestId, std::span<const uint8_t> keys);
    int SendScan(int socket, char kind, std::span<const uint8_t, kDeviceKeySize> key,
                 uint32_t requestId);
    void ReceiveLoop();
    void Dispatch(std::span<const uint8_t> datagram, int interfaceIndex);
    bool Store(std::span<const uint8_t> datagram, int interfaceIndex);
    void HandOverRouted(std::span<const uint8_t> datagram);
    void ReleaseAll();

    KdspSender sender_;
    UniqueFd broadcastSocket_;
    UniqueFd receiveSocket_;
    UniqueFd wakeFd_;
    sockaddr_in destination_{};
    SBPOOL* pool_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex sendLock_;
    std::atomic<uint8_t> seq_{0};

    std::mutex tableLock_;
    std::vector<ReplyEntry> replyTable_;
    std::vector<ReplySlot> replySlots_;
    AutoResetEvent replyEvent_;
    std::atomic<int> lastError_{0};
    std::atomic<int> storedCount_{0};

    std::mutex routedLock_;
    RoutedHandler routedHandler_;
    std::mutex watcherLock_;
    SearchReplyWatcher searchReplyWatcher_;

    // The last few lists, so a list from another camera right behind the
    // awaited one does not hide it.
    struct ScanList {
        uint64_t number = 0;
        std::array<uint8_t, kDeviceKeySize> from{};
        std::string text;
    };
    static constexpr size_t kKeptScanLists = 8;
    std::optional<std::string> WaitScanList(
        uint64_t after, std::optional<std::span<const uint8_t, kDeviceKeySize>> from,
        time_point deadline);

    mutable std::mutex scanLock_;
    std::condition_variable scanArrived_;
    std::deque<ScanList> scanLists_;
    uint64_t scanCount_ = 0;
};

// Sets a routed handler for a scope and clears it on every way out, so a
// handler that refers to the scope's locals is never called after them.
class RoutedHandlerScope {
  public:
    RoutedHandlerScope(CKdspClient& client, CKdspClient::RoutedHandler handler) : client_(client) {
        client_.SetRoutedHandler(std::move(handler));
    }
    ~RoutedHandlerScope() { client_.SetRoutedHandler(nullptr); }
    RoutedHandlerScope(const RoutedHandlerScope&) = delete;
    RoutedHandlerScope& operator=(const RoutedHandlerScope&) = delete;

  private:
    CKdspClient& client_;
};

}  // namespace vistrel
