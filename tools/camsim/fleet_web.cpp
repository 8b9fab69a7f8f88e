#include "fleet_web.h"

#include <arpa/inet.h>

#include <bit>
#include <cstdio>

namespace vistrel::camsim {

namespace {

std::string Ipv4Text(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &networkOrder, text, sizeof text);
    return text;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "vistrel-camsim: %s\n", message.c_str());
}

}  // namespace

std::vector<CamWebConfig> WebConfigsOf(const SimCamera& camera) {
    const ServerInfo& info = camera.info;
    if (info.httpPort == 0) {
        return {};
    }
    CamWebConfig config;
    config.port = info.httpPort;
    config.freeBind = true;
    const uint32_t mode = info.webMode;
    config.tls = (mode == 2 || mode == 4 || mode == 8) && info.webHttpFlag != 1;
    const bool digest = camera.isAuth == '2' && (camera.isLimit == '0' || camera.isLimit == '1');
    config.auth = digest ? CamWebAuth::kDigest : CamWebAuth::kBasic;
    config.user = camera.adminId;
    config.password = camera.adminPassword;
    config.isAuth = camera.isAuth;
    config.isLimit = camera.isLimit;
    std::vector<CamWebConfig> configs;
    if (info.ipAddress != 0) {
        config.bindAddress = Ipv4Text(info.ipAddress);
        configs.push_back(config);
    }
    const std::string ipv6 = FieldText(info.ipv6Address);
    if (!ipv6.empty()) {
        config.bindAddress = ipv6.substr(0, ipv6.find('/'));
        configs.push_back(config);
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
    {
        std::lock_guard lock(mutex_);
        if (!options_.holdInterface.empty()) {
            holder_ = AddressHolder::Open(options_.holdInterface, error);
            if (!holder_) {
                return false;
            }
        }
        stations_.resize(cameras_.CameraCount());
    }
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = false;
        queue_.clear();
        pendingMoves_ = 0;
    }
    // Hooked before the first placement, so no set by KDSP goes unseen.
    cameras_.SetChangeHook([this](size_t camera) {
        ExpectMove();
        QueueMove(camera);
    });
    for (size_t i = 0; i < stations_.size(); ++i) {
        Place(i);
    }
    mover_ = std::thread([this] { MoveLoop(); });
    return true;
}

void FleetWeb::Stop() {
    if (!mover_.joinable()) {
        return;
    }
    cameras_.SetChangeHook(nullptr);
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    mover_.join();
    std::lock_guard lock(mutex_);
    for (Station& station : stations_) {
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
    queueChanged_.wait(lock, [this] { return pendingMoves_ == 0 || stopping_; });
}

void FleetWeb::SetFault(size_t camera, const std::string& path, const CamWebFault& fault) {
    std::lock_guard lock(mutex_);
    if (camera >= stations_.size()) {
        return;
    }
    Station& station = stations_[camera];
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
    const auto configs = options_.web ? WebConfigsOf(*camera) : std::vector<CamWebConfig>{};
    std::lock_guard lock(mutex_);
    const auto addresses = holder_ ? HeldAddressesOf(*camera) : std::vector<std::string>{};
    Station& station = stations_[index];
    if (station.configs == configs && station.wantedAddresses == addresses) {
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
            Warn("camera " + std::to_string(index + 1) + ": " + error);
        }
    }
    for (const std::string& address : station.heldAddresses) {
        holder_->Release(address);
    }
    station.heldAddresses = std::move(held);
    station.wantedAddresses = addresses;
    station.configs = configs;
    StartServers(station, index, camera->info.modelType);
}

void FleetWeb::StartServers(Station& station, size_t index, char modelType) {
    for (const CamWebConfig& config : station.configs) {
        auto server = std::make_unique<CamWebServer>(config);
        server->SetPage(NetworkCgiPath(modelType), Page(index, ApplyNetworkQuery, true));
        server->SetPage(kServerNameCgiPath, Page(index, ApplyServerNameQuery, false));
        server->SetPage(kPortsCgiPath, Page(index, ApplyPortsQuery, true));
        for (const auto& [path, fault] : station.faults) {
            server->SetFault(path, fault);
        }
        if (server->Start() != 0) {
            Warn("camera " + std::to_string(index + 1) + ": cannot serve on " + config.bindAddress +
                 " port " + std::to_string(config.port));
            continue;
        }
        station.servers.push_back(std::move(server));
    }
}

void FleetWeb::StopServers(Station& station) {
    for (const auto& server : station.servers) {
        server->Stop();
        const auto log = server->RequestLog();
        station.pastLog.insert(station.pastLog.end(), log.begin(), log.end());
    }
    station.servers.clear();
}

CamWebHandler FleetWeb::Page(size_t index, ApplyQuery apply, bool moves) {
    return [this, index, apply, moves](const CamWebRequest& request) {
        const auto query = ParseCgiQuery(request.query);
        std::string error = "broken escape in the query";
        bool applied = false;
        if (query) {
            cameras_.UpdateCamera(index, [&](SimCamera& camera) {
                applied = apply(*query, camera.info, error);
                // Every such request asks for SaveCfg=YES.
                if (applied) {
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

void FleetWeb::ExpectMove() {
    std::lock_guard lock(queueMutex_);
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
            camera = queue_.front();
            queue_.pop_front();
        }
        Place(camera);
        {
            std::lock_guard lock(queueMutex_);
            --pendingMoves_;
        }
        queueChanged_.notify_all();
    }
}

}  // namespace vistrel::camsim
