/*
 * Runs the web servers of a simulated camera fleet. Each camera record in `KdspResponder` gets a
 * `Station` holding its servers, page faults, past request log, addresses held on an interface,
 * and a `ServerGroup` for credentials. `Place` turns a record into server configs and addresses
 * and rebuilds the servers only when these differ. Record changes from KDSP and from the network
 * pages go through a queue to one mover thread, because stopping a server joins its connection
 * threads. `pendingMoves_` lets `Settle` wait for queued moves, and reboots run on restarter
 * threads that `Stop` joins. `mutex_` guards the stations, `queueMutex_` the move queue, and
 * `restartMutex_` the restarter list.
 */
#include "fleet_web.h"

#include <arpa/inet.h>

#include <bit>
#include <cstdio>
#include <utility>

#include "file_pages.h"
#include "firmware_pages.h"
#include "firmware_upload.h"
#include "port_pages.h"
#include "upgrade_pages.h"

namespace vistrel::camsim {

namespace {

std::string Ipv4Text(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    // The address is kept in network byte order, which is the order `inet_ntop` reads.
    inet_ntop(AF_INET, &networkOrder, text, sizeof text);
    return text;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "vistrel-camsim: %s\n", message.c_str());
}

// The network and name pages change the record only.
template <bool (*Apply)(const CgiQuery&, ServerInfo&, std::string&)>
bool OnRecord(const CgiQuery& query, SimCamera& camera, std::string& error) {
    // Adapts a change that touches only `ServerInfo` to the page signature taking the whole
    // camera.
    return Apply(query, camera.info, error);
}

// Credentials change on the running servers, so they need no new ones.
std::vector<CamWebConfig> WithoutCredentials(std::vector<CamWebConfig> configs) {
    for (CamWebConfig& config : configs) {
        // `Place` compares configs through this, so a credential change alone never restarts
        // servers; `ServerGroup` pushes credentials to the running ones instead.
        config.user.clear();
        config.password.clear();
    }
    return configs;
}

CamWebAnswer AdminIndex(const CamWebRequest&) {
    return {200, "OK", "text/html",
            "<html><head><title>Administration</title></head>\r\n"
            "<body><h2>Administration</h2></body></html>\r\n"};
}

CamWebAnswer PasswordRedirect(const CamWebRequest& request) {
    CamWebAnswer answer{302, "Found", "text/html", ""};
    // The query is kept: "a=b" redirects to the default password path plus "?a=b", and an empty
    // query gives the bare path.
    answer.headers["Location"] =
        std::string(kDefaultPasswordCgiPath) + (request.query.empty() ? "" : "?" + request.query);
    return answer;
}

// The server on the port the camera is reached on, and its HTTPS one while
// plain HTTP is on too; on no address yet.
std::vector<CamWebConfig> PortConfigsOf(const SimCamera& camera) {
    const ServerInfo& info = camera.info;
    CamWebConfig config;
    config.port = info.httpPort;
    config.freeBind = true;
    const uint32_t mode = info.webMode;
    // TLS is on for web modes 2, 4 or 8, unless the plain HTTP flag is 1.
    config.tls = (mode == 2 || mode == 4 || mode == 8) && info.webHttpFlag != 1;
    // Digest is used only when isAuth is '2' and isLimit is '0' or '1'; every other pair gives
    // basic.
    const bool digest = camera.isAuth == '2' && (camera.isLimit == '0' || camera.isLimit == '1');
    config.auth = digest ? CamWebAuth::kDigest : CamWebAuth::kBasic;
    config.user = camera.adminId;
    config.password = camera.adminPassword;
    config.isAuth = camera.isAuth;
    config.isLimit = camera.isLimit;
    config.openPaths.insert(kOpenFileGetPath);
    std::vector<CamWebConfig> configs = {config};
    // The second server is a copy of the first with only the port and TLS changed. It is added
    // only when both flags are 1 and the HTTPS port is set and differs from the HTTP port.
    if (info.webHttpFlag == 1 && info.webHttpsFlag == 1 && camera.httpsPort != 0 &&
        camera.httpsPort != info.httpPort) {
        config.port = camera.httpsPort;
        config.tls = true;
        configs.push_back(config);
    }
    return configs;
}

std::vector<std::string> BindAddressesOf(const ServerInfo& info) {
    std::vector<std::string> addresses;
    // An IPv4 address of zero means the camera has none.
    if (info.ipAddress != 0) {
        addresses.push_back(Ipv4Text(info.ipAddress));
    }
    const std::string ipv6 = FieldText(info.ipv6Address);
    if (!ipv6.empty()) {
        // The IPv6 field may carry a prefix; only the part before '/' is bound, so "fe80::1/64"
        // binds "fe80::1".
        addresses.push_back(ipv6.substr(0, ipv6.find('/')));
    }
    return addresses;
}

}  // namespace

// The servers a camera runs, and the credentials they check. A password page
// reaches its sibling servers through this, not through the stations, whose
// lock is held while servers (and so that page's connection) are joined.
class FleetWeb::ServerGroup {
  public:
    ServerGroup(std::string user, std::string password)
        : user_(std::move(user)), password_(std::move(password)) {}

    // Before the server starts, so it never checks old credentials.
    void Add(CamWebServer& server) {
        std::lock_guard lock(mutex_);
        // Credentials are set before the pointer is stored and under the same lock, so any later
        // `SetCredentials` reaches this server too.
        server.SetCredentials(user_, password_);
        servers_.push_back(&server);
    }
    void Remove(const CamWebServer& server) {
        std::lock_guard lock(mutex_);
        // Used for a server that failed to start, so the group never keeps a pointer to a
        // destroyed server.
        std::erase(servers_, &server);
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        // Only the pointers are dropped; the station's `servers` list owns the servers.
        servers_.clear();
    }
    void SetCredentials(const std::string& user, const std::string& password) {
        std::lock_guard lock(mutex_);
        user_ = user;
        password_ = password;
        for (CamWebServer* server : servers_) {
            server->SetCredentials(user, password);
        }
    }

  private:
    std::mutex mutex_;
    std::string user_;
    std::string password_;
    std::vector<CamWebServer*> servers_;
};

std::vector<CamWebConfig> WebConfigsOf(const SimCamera& camera) {
    // A camera whose web is down, or whose HTTP port is 0, runs no servers.
    if (camera.web.down || camera.info.httpPort == 0) {
        return {};
    }
    const std::vector<CamWebConfig> ports = PortConfigsOf(camera);
    std::vector<CamWebConfig> configs;
    // Every bind address gets every port config. IPv4 and IPv6 with the extra HTTPS port give 4
    // configs.
    for (const std::string& address : BindAddressesOf(camera.info)) {
        for (CamWebConfig config : ports) {
            config.bindAddress = address;
            configs.push_back(std::move(config));
        }
    }
    return configs;
}

std::vector<std::string> HeldAddressesOf(const SimCamera& camera) {
    const ServerInfo& info = camera.info;
    std::vector<std::string> addresses;
    if (info.ipAddress != 0) {
        const int prefix = std::countl_one(ntohl(info.netmask));
        addresses.push_back(Ipv4Text(info.ipAddress) + "/" +
                            std::to_string(prefix == 0 ? 32 : prefix));
    }
    const std::string ipv6 = FieldText(info.ipv6Address);
    if (!ipv6.empty()) {
        // An IPv6 address without a prefix is held as /128.
        addresses.push_back(ipv6.find('/') == std::string::npos ? ipv6 + "/128" : ipv6);
    }
    return addresses;
}

FleetWeb::FleetWeb(KdspResponder& cameras, FleetWebOptions options)
    : cameras_(cameras), options_(std::move(options)) {}

FleetWeb::~FleetWeb() {
    Stop();
}

bool FleetWeb::Start(std::string& error) {
    // The records are copied before `mutex_` is taken.
    const std::vector<SimCamera> records = cameras_.Cameras();
    {
        std::lock_guard lock(mutex_);
        if (!options_.holdInterface.empty()) {
            holder_ = AddressHolder::Open(options_.holdInterface, error);
            if (!holder_) {
                return false;
            }
        }
        // A station made once keeps its faults and credentials across a restart.
        for (size_t i = stations_.size(); i < records.size(); ++i) {
            Station& station = stations_.emplace_back();
            station.faults = records[i].web.pageFaults;
            station.group =
                std::make_shared<ServerGroup>(records[i].adminId, records[i].adminPassword);
        }
    }
    {
        // Queue state is reset so that `Start` works again after `Stop`.
        std::lock_guard lock(queueMutex_);
        stopping_ = false;
        queue_.clear();
        pendingMoves_ = 0;
    }
    {
        std::lock_guard lock(restartMutex_);
        restartsStopping_ = false;
    }
    // Hooked before the first placement, so no set by KDSP goes unseen.
    cameras_.SetChangeHook([this](size_t camera) {
        // Counting before queueing lets `Settle` see the move before the mover can take it.
        ExpectMove();
        QueueMove(camera);
    });
    for (size_t i = 0; i < stations_.size(); ++i) {
        Place(i);
    }
    // The mover starts after the first placements, so those run on this thread.
    mover_ = std::thread([this] { MoveLoop(); });
    return true;
}

void FleetWeb::Stop() {
    // If the mover is not running, `Start` never succeeded or `Stop` already ran.
    if (!mover_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(restartMutex_);
        restartsStopping_ = true;
    }
    // A waiting restarter wakes and returns without bringing its camera back.
    restartWake_.notify_all();
    // No restarter is added once stopping, so the list is final.
    for (std::thread& restarter : restarters_) {
        restarter.join();
    }
    restarters_.clear();
    // The hook is removed before `stopping_` is set, so KDSP changes stop adding moves.
    cameras_.SetChangeHook(nullptr);
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    // `stopping_` ends the mover and also releases any `Settle` waiter.
    queueChanged_.notify_all();
    mover_.join();
    std::lock_guard lock(mutex_);
    for (Station& station : stations_) {
        // Stations stay, with their faults, group and past log. Clearing `configs` and
        // `wantedAddresses` makes the next `Start`'s `Place` see a change and rebuild.
        station.restarting = false;
        StopServers(station);
        for (const std::string& address : station.heldAddresses) {
            holder_->Release(address);
        }
        station.heldAddresses.clear();
        station.wantedAddresses.clear();
        station.configs.clear();
    }
    holder_.reset();
}

void FleetWeb::Settle() {
    std::unique_lock lock(queueMutex_);
    // Returns once every expected move has been placed, or when stopping.
    queueChanged_.wait(lock, [this] { return pendingMoves_ == 0 || stopping_; });
}

void FleetWeb::SetFault(size_t camera, const std::string& path, const CamWebFault& fault) {
    std::lock_guard lock(mutex_);
    if (camera >= stations_.size()) {
        return;
    }
    Station& station = stations_[camera];
    // Kept on the station so servers started later get the fault from `RegisterPages`.
    station.faults[path] = fault;
    for (const auto& server : station.servers) {
        server->SetFault(path, fault);
    }
}

std::vector<CamWebLogEntry> FleetWeb::RequestLog(size_t camera) const {
    std::lock_guard lock(mutex_);
    if (camera >= stations_.size()) {
        return {};
    }
    const Station& station = stations_[camera];
    // Entries from stopped servers come first, then those of the running servers, one server after
    // another.
    std::vector<CamWebLogEntry> log = station.pastLog;
    for (const auto& server : station.servers) {
        const auto current = server->RequestLog();
        log.insert(log.end(), current.begin(), current.end());
    }
    return log;
}

void FleetWeb::Place(size_t index) {
    const auto camera = cameras_.Camera(index);
    if (!camera) {
        return;
    }
    // Configs are built before `mutex_` is taken; addresses are held only when an interface holder
    // exists.
    const auto configs = options_.web ? WebConfigsOf(*camera) : std::vector<CamWebConfig>{};
    std::lock_guard lock(mutex_);
    const auto addresses = holder_ ? HeldAddressesOf(*camera) : std::vector<std::string>{};
    Station& station = stations_[index];
    // `Restart` places a rebooting camera itself once it is back.
    if (station.restarting) {
        return;
    }
    // The servers are rebuilt only when the configs, ignoring credentials, or the wanted addresses
    // differ.
    if (WithoutCredentials(station.configs) == WithoutCredentials(configs) &&
        station.wantedAddresses == addresses) {
        return;
    }
    // New addresses are held before the old are released, so one that stays
    // (a port change) never leaves the interface.
    StopServers(station);
    std::vector<std::string> held;
    for (const std::string& address : addresses) {
        std::string error;
        if (holder_->Hold(address, error)) {
            held.push_back(address);
        } else {
            // A warning numbers cameras from 1. An address that failed is not in `held`, so it is
            // never released.
            Warn("camera " + std::to_string(index + 1) + ": " + error);
        }
    }
    for (const std::string& address : station.heldAddresses) {
        holder_->Release(address);
    }
    station.heldAddresses = std::move(held);
    // Wanted addresses include the failed ones, so a failed hold is not tried again until the
    // wanted set changes.
    station.wantedAddresses = addresses;
    station.configs = configs;
    StartServers(station, index, camera->info.modelType);
}

void FleetWeb::StartServers(Station& station, size_t index, char modelType) {
    for (const CamWebConfig& config : station.configs) {
        auto server = std::make_unique<CamWebServer>(config);
        RegisterPages(*server, station, index, modelType);
        station.group->Add(*server);
        // A server that cannot start is dropped with a warning, and the camera goes on with the
        // rest.
        if (server->Start() != 0) {
            station.group->Remove(*server);
            Warn("camera " + std::to_string(index + 1) + ": cannot serve on " + config.bindAddress +
                 " port " + std::to_string(config.port));
            continue;
        }
        station.servers.push_back(std::move(server));
    }
}

void FleetWeb::RegisterPages(CamWebServer& server, const Station& station, size_t index,
                             char modelType) {
    const auto set = [&](const std::string& path, CamWebHandler handler) {
        // Every page goes through `InMode`, so in recovery mode a path outside the recovery list
        // answers as an unknown page.
        server.SetPage(path, InMode(index, std::move(handler)));
    };
    set(NetworkCgiPath(modelType), Page(index, OnRecord<ApplyNetworkQuery>, true));
    set(kServerNameCgiPath, Page(index, OnRecord<ApplyServerNameQuery>, false));
    set(kPortsCgiPath, Page(index, ApplyPortsQuery, true));
    set(kPasswordCgiPath, PasswordPage(index, false, station.group));
    set(kDefaultPasswordCgiPath, PasswordPage(index, true, station.group));
    set(kAdminIndexPath, AdminIndex);
    set(kRebootPath, RebootPage(index));
    // These config pages also check the mode inside `ConfigHandler`, under the record's lock.
    for (const auto& pages : {PortPages(), FilePages(), FirmwarePages(), UpgradePages()}) {
        for (const auto& [path, page] : pages) {
            set(path, ConfigHandler(index, page));
        }
    }
    // The upload page is a stream page, and the mode wrapper does not apply to it.
    server.SetStreamPage(kFileUploadPath, UploadPage(index));
    // Faults are set after the pages, so each fault finds its page already registered.
    for (const auto& [path, fault] : station.faults) {
        server.SetFault(path, fault);
    }
}

CamWebHandler FleetWeb::RebootPage(size_t index) {
    return [this, index](const CamWebRequest&) {
        CamWebAnswer answer = TextAnswer();
        cameras_.UpdateCamera(index, [&](SimCamera& camera) {
            // The drop switch is read under the record's lock and applies to this answer.
            answer.drop = camera.firmware.faults.dropBeforeRebootAnswer;
        });
        // From a thread of its own: stopping the servers joins this connection.
        answer.afterWrite = [this, index] {
            std::lock_guard lock(restartMutex_);
            if (!restartsStopping_) {
                // Each reboot adds a thread, and `Stop` joins them all.
                restarters_.emplace_back([this, index] { Restart(index); });
            }
        };
        return answer;
    };
}

void FleetWeb::Restart(size_t index) {
    FirmwareFaults faults;
    int seconds = 0;
    cameras_.UpdateCamera(index, [&](SimCamera& camera) {
        // The faults and the restart time are read once, at the start of the reboot.
        faults = camera.firmware.faults;
        seconds = camera.firmware.restartSeconds;
    });
    cameras_.SetSilent(index, true);
    {
        std::lock_guard lock(mutex_);
        Station& station = stations_[index];
        // While this flag is set, `Place` leaves the station alone. Clearing `configs` makes the
        // later `Place` rebuild the servers.
        station.restarting = true;
        StopServers(station);
        station.configs.clear();
    }
    {
        std::unique_lock lock(restartMutex_);
        // The wait ends early only when `Stop` sets `restartsStopping_`.
        const bool stopped = restartWake_.wait_for(lock, std::chrono::seconds(seconds),
                                                   [this] { return restartsStopping_; });
        // With `neverComesBack`, the camera stays silent and without servers, and `restarting`
        // stays set until `Stop`.
        if (stopped || faults.neverComesBack) {
            return;
        }
    }
    cameras_.UpdateCamera(index, camsim::Restart);
    {
        std::lock_guard lock(mutex_);
        stations_[index].restarting = false;
    }
    cameras_.SetSilent(index, false);
    // `restarting` is cleared before `Place`, or `Place` would skip the station.
    Place(index);
}

CamWebStreamHandler FleetWeb::UploadPage(size_t index) {
    return [this, index](const CamWebRequest& head, const CamWebPause& pause) {
        // Each request builds a fresh sink. All sinks share one gauge, and each reaches the record
        // through `UpdateCamera`.
        return MakeUploadSink(
            head, pause,
            [this, index](const std::function<void(SimCamera&)>& change) {
                cameras_.UpdateCamera(index, change);
            },
            uploads_);
    };
}

CamWebHandler FleetWeb::InMode(size_t index, CamWebHandler handler) {
    return [this, index, handler = std::move(handler)](const CamWebRequest& request) {
        bool served = false;
        cameras_.UpdateCamera(index, [&](SimCamera& camera) {
            // The mode is read under the record's lock, once per request.
            served = ServedInMode(camera.firmware.mode, request.path);
        });
        return served ? handler(request) : UnknownPageAnswer();
    };
}

void FleetWeb::StopServers(Station& station) {
    for (const auto& server : station.servers) {
        server->Stop();
        const auto log = server->RequestLog();
        station.pastLog.insert(station.pastLog.end(), log.begin(), log.end());
    }
    station.group->Clear();
    station.servers.clear();
}

CamWebHandler FleetWeb::Page(size_t index, ApplyQuery apply, bool moves) {
    return [this, index, apply, moves](const CamWebRequest& request) {
        const auto query = ParseCgiQuery(request.query);
        // This text stands when the query cannot be parsed; `apply` may replace it.
        std::string error = "broken escape in the query";
        bool applied = false;
        if (query) {
            cameras_.UpdateCamera(index, [&](SimCamera& camera) {
                applied = apply(*query, camera, error);
                // Every such request asks for SaveCfg=YES.
                if (applied) {
                    // After a successful change, the saved copy matches the record.
                    camera.saved = camera.info;
                }
            });
        }
        if (!applied) {
            return CamWebAnswer{400, "Bad Request", "text/plain", error + "\n"};
        }
        CamWebAnswer answer{200, "OK", "text/plain", "OK\n"};
        if (moves) {
            // The servers move only once this answer is out, and from the
            // mover's thread: stopping a server joins this connection's thread.
            ExpectMove();
            answer.afterWrite = [this, index] { QueueMove(index); };
        }
        return answer;
    };
}

CamWebHandler FleetWeb::PasswordPage(size_t index, bool defaultPage,
                                     std::shared_ptr<ServerGroup> group) {
    return [this, index, defaultPage, group](const CamWebRequest& request) {
        const auto query = ParseCgiQuery(request.query);
        std::string error = "broken escape in the query";
        bool redirect = false, applied = false, noContent = false;
        cameras_.UpdateCamera(index, [&](SimCamera& camera) {
            // A redirect applies only on the non-default page when the record asks for it, and
            // then the query is not applied.
            redirect = !defaultPage && camera.web.passwordRedirect;
            applied = !redirect && query && ApplyPasswordQuery(*query, camera, error);
            noContent = camera.web.passwordAnswer204;
            // In force before the answer leaves, as the client checks the new
            // password at once; under the record's lock, so that concurrent
            // changes leave the servers with the record's password.
            if (applied) {
                group->SetCredentials(camera.adminId, camera.adminPassword);
            }
        });
        if (redirect) {
            return PasswordRedirect(request);
        }
        if (!applied) {
            return CamWebAnswer{400, "Bad Request", "text/plain", error + "\n"};
        }
        return noContent ? CamWebAnswer{204, "No Content", "text/plain", ""}
                         : CamWebAnswer{200, "OK", "text/plain", "OK\n"};
    };
}

CamWebHandler FleetWeb::ConfigHandler(size_t index, ConfigPage page) {
    return [this, index, page](const CamWebRequest& request) {
        // An unknown-page answer stands when the current mode lacks the path.
        CamWebAnswer answer = UnknownPageAnswer();
        cameras_.UpdateCamera(index, [&](SimCamera& camera) {
            if (ServedInMode(camera.firmware.mode, request.path)) {
                answer = page(request, camera);
            }
        });
        return answer;
    };
}

void FleetWeb::ExpectMove() {
    std::lock_guard lock(queueMutex_);
    // While stopping, no move is counted, matching `QueueMove`, which then queues nothing.
    if (!stopping_) {
        ++pendingMoves_;
    }
}

void FleetWeb::QueueMove(size_t camera) {
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) {
            return;
        }
        queue_.push_back(camera);
    }
    queueChanged_.notify_all();
}

void FleetWeb::MoveLoop() {
    for (;;) {
        size_t camera;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            // Moves run in arrival order, and the same camera may be queued more than once.
            camera = queue_.front();
            queue_.pop_front();
        }
        // `Place` runs without `queueMutex_`, so new moves can be queued meanwhile.
        Place(camera);
        {
            std::lock_guard lock(queueMutex_);
            // The count drops only after `Place`, so `Settle` returns once the servers have moved.
            --pendingMoves_;
        }
        queueChanged_.notify_all();
    }
}

}  // namespace vistrel::camsim
