#pragma once

// A simulated camera's web server on loopback for the upgrade tests, with
// helpers that read back what the upgrade sent.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "security/camera_job.h"
#include "web/cam_web_server.h"

namespace vistrel::test {

inline std::mutex& UpgradeTlsLock() {
    static std::mutex lock;
    return lock;
}

// A product code of 40 characters: family letter at 8, the Digest mark at 38.
inline std::string ProductCode(char family, char digestMark) {
    std::string code = "KD2010AB" + std::string(1, family) + std::string(29, '1');
    code += digestMark;
    return code + "X";
}

class ScriptedUpgradeCamera {
  public:
    ScriptedUpgradeCamera(bool tls, camsim::CamWebAuth auth) {
        camsim::CamWebConfig config;
        config.tls = tls;
        config.auth = auth;
        config.isAuth = auth == camsim::CamWebAuth::kDigest ? '2' : '1';
        server = std::make_unique<camsim::CamWebServer>(config);
        started = server->Start() == 0;
        tls_ = tls;
    }

    // A page answering a fixed body.
    void Page(const std::string& path, std::string body) {
        server->SetPage(path, [body = std::move(body)](const camsim::CamWebRequest&) {
            return camsim::CamWebAnswer{200, "OK", "text/plain", body};
        });
    }

    CgiCamera Cgi() const {
        CgiCamera camera;
        camera.ipAddress = "127.0.0.1";
        camera.webMode = tls_ ? 4 : 0;
        camera.webHttpFlag = tls_ ? 0 : 1;
        camera.httpPort = server->Port();
        return camera;
    }

    // Requests since the last Mark(), without the access probe and without
    // the answered unauthenticated first leg of a Digest exchange (a dropped
    // one stands for its request).
    void Mark() { mark_ = server->RequestLog().size(); }
    std::vector<camsim::CamWebLogEntry> Sent() const {
        std::vector<camsim::CamWebLogEntry> sent;
        const auto log = server->RequestLog();
        for (size_t i = mark_; i < log.size(); ++i) {
            const bool probe = log[i].target == kAccessProbePath;
            const bool digestProbe =
                log[i].headers.count("authorization") == 0 && log[i].status != 0;
            if (!probe && !digestProbe) {
                sent.push_back(log[i]);
            }
        }
        return sent;
    }
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& entry : Sent()) {
            targets.push_back(entry.target);
        }
        return targets;
    }
    // "Basic" or "Digest" for each request sent.
    std::vector<std::string> Schemes() const {
        std::vector<std::string> schemes;
        for (const auto& entry : Sent()) {
            const auto value = entry.headers.find("authorization");
            schemes.push_back(value == entry.headers.end()
                                  ? "none"
                                  : value->second.substr(0, value->second.find(' ')));
        }
        return schemes;
    }

    std::unique_ptr<camsim::CamWebServer> server;
    bool started = false;
    FakeClock clock;
    JobAccess Access(bool ipv4Only = false) {
        return JobAccess{UpgradeTlsLock(), clock, nullptr, ipv4Only};
    }

  private:
    bool tls_ = false;
    size_t mark_ = 0;
};

}  // namespace vistrel::test
