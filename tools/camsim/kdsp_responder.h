#pragma once

// The cameras' KDSP side: answers search, set and scan requests for every
// simulated camera from one UDP socket.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "camera_fleet.h"
#include "platform/unique_fd.h"

namespace vistrel::camsim {

struct ResponderOptions {
    uint16_t listenPort = kKdspServerPort;
    uint16_t replyPort = kKdspClientPort;
    uint32_t seed = 1;  // of the fault switches' random choices
    // How long a camera with the "late" scan fault keeps its answer: longer
    // than the program waits.
    std::chrono::milliseconds lateScanDelay{7000};
};

class KdspResponder {
  public:
    explicit KdspResponder(Fleet fleet, ResponderOptions options = {});
    ~KdspResponder();
    KdspResponder(const KdspResponder&) = delete;
    KdspResponder& operator=(const KdspResponder&) = delete;

    // Binds the listening socket in the calling thread's network namespace.
    bool Start(std::string& error);
    void Stop();

    std::vector<SimCamera> Cameras() const;
    size_t CameraCount() const;
    std::optional<SimCamera> Camera(size_t index) const;
    // Changes one record under the responder's lock, so a change by another
    // way in (the web pages) cannot race a set by KDSP. False for no such camera.
    bool UpdateCamera(size_t index, const std::function<void(SimCamera&)>& change);
    // Called with the camera's index after a set by KDSP was applied, on the
    // responder's thread before the reply is sent and with the records locked:
    // it must be quick and must not call the responder.
    using ChangeHook = std::function<void(size_t)>;
    void SetChangeHook(ChangeHook hook);
    void SetFaults(const FaultSwitches& faults);
    // A silent camera answers nothing, as if unplugged.
    void SetSilent(size_t camera, bool silent);
    // The camera restarts: it comes back with its saved record, so what a
    // set without saveConfig changed is gone. The change hook is called as
    // after a set. False for no such camera.
    bool RestartCamera(size_t index);
    uint64_t RequestsSeen() const { return requestsSeen_; }

  private:
    using SearchId = std::tuple<std::string, uint16_t, uint32_t, char>;

    void Loop();
    void Handle(std::span<const uint8_t> request, int interfaceIndex);
    void HandleSearch(const _kdsp_pdu_hdr_t& hdr, std::span<const uint8_t> payload,
                      int interfaceIndex);
    void HandleSet(const _kdsp_pdu_hdr_t& hdr, std::span<const uint8_t> request,
                   int interfaceIndex);
    void HandleScan(const _kdsp_pdu_hdr_t& hdr, std::span<const uint8_t> payload,
                    int interfaceIndex);
    void SendMisbehaviour(const std::vector<uint8_t>& reply, int interfaceIndex);
    std::vector<uint8_t> ScanReply(const _kdsp_pdu_hdr_t& hdr, const SimCamera& camera) const;
    void SendDueScans();
    int MillisecondsToNextScan() const;
    void SendReply(std::span<const uint8_t> datagram, int interfaceIndex);
    SimCamera* FindCamera(std::span<const uint8_t> key);

    Fleet fleet_;
    std::vector<bool> silent_;
    ChangeHook changeHook_;
    ResponderOptions options_;
    mutable std::mutex mutex_;
    std::mt19937 random_;
    std::map<SearchId, std::vector<uint8_t>> partialSearches_;
    struct LateScan {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> reply;
        int interfaceIndex = 0;
    };
    std::vector<LateScan> lateScans_;
    UniqueFd socket_;
    UniqueFd wakeFd_;
    std::thread thread_;
    std::atomic<uint64_t> requestsSeen_{0};
};

}  // namespace vistrel::camsim
