#pragma once

// The fleet's network presence beyond KDSP: each camera's web servers (on
// its IPv4 address and on its IPv6 address when it has one; on its HTTP port
// and, while plain HTTP and HTTPS are both on, on its HTTPS port too) with
// the pages that change its network identity and password and those that
// read and write its configuration (ConfigState in the records), and optionally
// its addresses held on an interface. When a camera's address or port
// changes, by KDSP or by a page, its addresses and servers follow; a new
// password is taken by the running servers.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "address_holder.h"
#include "camera_cgi.h"
#include "camera_config.h"
#include "firmware_upload.h"
#include "kdsp_responder.h"
#include "web/cam_web_server.h"

namespace vistrel::camsim {

struct FleetWebOptions {
    bool web = true;            // serve the cameras' web pages
    std::string holdInterface;  // when set, the cameras' addresses are put on it
};

// The servers a camera runs: plain or TLS, Basic or Digest, as its record
// and access values say; none while its web side is down. They bind freely:
// while nothing holds a camera's address it may be on no interface, and they
// answer once it is.
std::vector<CamWebConfig> WebConfigsOf(const SimCamera& camera);
// The addresses a camera holds, as "A.B.C.D/P" and "IPv6/P".
std::vector<std::string> HeldAddressesOf(const SimCamera& camera);

class FleetWeb {
  public:
    // The records stay with cameras, which must outlive this.
    FleetWeb(KdspResponder& cameras, FleetWebOptions options);
    ~FleetWeb();
    FleetWeb(const FleetWeb&) = delete;
    FleetWeb& operator=(const FleetWeb&) = delete;

    // Holds the addresses and starts the servers in the calling thread's
    // network namespace. False only when the interface cannot be used; a
    // server that cannot start is reported on stderr.
    bool Start(std::string& error);
    // Stops the servers and removes the addresses it added.
    void Stop();
    // Waits until every change answered so far has moved its camera.
    void Settle();
    // A fault switch for one of the camera's pages; it stays across moves.
    void SetFault(size_t camera, const std::string& path, const CamWebFault& fault);
    // Every request the camera's servers answered, across moves.
    std::vector<CamWebLogEntry> RequestLog(size_t camera) const;
    // Firmware uploads in flight across the fleet, and their most at once.
    const UploadGauge& Uploads() const { return *uploads_; }

  private:
    class ServerGroup;
    struct Station {
        std::vector<std::string> wantedAddresses;
        std::vector<std::string> heldAddresses;
        std::vector<CamWebConfig> configs;
        std::vector<std::unique_ptr<CamWebServer>> servers;
        std::shared_ptr<ServerGroup> group;  // the same servers, for their pages
        std::vector<CamWebLogEntry> pastLog;
        std::map<std::string, CamWebFault> faults;
        bool restarting = false;  // its servers stay down meanwhile
    };

    void Place(size_t camera);
    void StartServers(Station& station, size_t camera, char modelType);
    void RegisterPages(CamWebServer& server, const Station& station, size_t camera, char modelType);
    void StopServers(Station& station);
    using ApplyQuery = bool (*)(const CgiQuery&, SimCamera&, std::string&);
    CamWebHandler Page(size_t camera, ApplyQuery apply, bool moves);
    CamWebHandler PasswordPage(size_t camera, bool defaultPage, std::shared_ptr<ServerGroup> group);
    CamWebHandler ConfigHandler(size_t camera, ConfigPage page);
    // The page while the camera's firmware mode has it; unknown otherwise.
    CamWebHandler InMode(size_t camera, CamWebHandler handler);
    CamWebStreamHandler UploadPage(size_t camera);
    // The restart page: once answered, the camera's servers stop and its
    // KDSP side goes silent for its restart time, and it comes back as
    // firmware_model.h's Restart says.
    CamWebHandler RebootPage(size_t camera);
    void Restart(size_t camera);
    // A change is expected when it is made, and queued once it is answered.
    void ExpectMove();
    void QueueMove(size_t camera);
    void MoveLoop();

    KdspResponder& cameras_;
    FleetWebOptions options_;
    std::shared_ptr<UploadGauge> uploads_ = std::make_shared<UploadGauge>();

    mutable std::mutex mutex_;  // guards the stations and the holder
    std::unique_ptr<AddressHolder> holder_;
    std::vector<Station> stations_;

    std::mutex restartMutex_;
    std::condition_variable restartWake_;
    bool restartsStopping_ = false;
    std::vector<std::thread> restarters_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<size_t> queue_;
    size_t pendingMoves_ = 0;
    bool stopping_ = false;
    std::thread mover_;
};

}  // namespace vistrel::camsim
