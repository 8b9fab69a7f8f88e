#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cam_web_auth.h"
#include "cam_web_tls.h"
#include "cam_web_types.h"
#include "platform/unique_fd.h"

namespace vistrel::camsim {

// The embedded web server of one simulated camera: HTTP/1.1 with keep-alive,
// plain or TLS, Basic or Digest authentication, "/qvaccget.asp", a registry
// of page handlers, a request log and fault switches per path. One thread
// accepts; each connection has its own thread.
class CamWebServer {
  public:
    explicit CamWebServer(CamWebConfig config);
    ~CamWebServer();
    CamWebServer(const CamWebServer&) = delete;
    CamWebServer& operator=(const CamWebServer&) = delete;

    // 0 when listening, -1 on failure (address, port or TLS setup).
    int Start();
    // Closes the listener and every connection, then joins the threads.
    void Stop();
    uint16_t Port() const { return port_; }

    // Pages by path (without query); a later registration replaces one.
    void SetPage(const std::string& path, CamWebHandler handler);
    void RemovePage(const std::string& path);
    // A page that takes its body piece by piece; it wins over a page of the
    // same path. Faults apply as to any page.
    void SetStreamPage(const std::string& path, CamWebStreamHandler handler);
    void SetFault(const std::string& path, const CamWebFault& fault);
    void ClearFaults();
    // The access page's values.
    void SetAccess(char isAuth, char isLimit);
    // Credentials for every request checked from now on; the server keeps
    // running, so its port never refuses a connection meanwhile.
    void SetCredentials(const std::string& user, const std::string& password);

    std::vector<CamWebLogEntry> RequestLog() const;
    void ClearLog();
    // Connections accepted so far.
    size_t ConnectionCount() const { return connections_.load(); }
    // TLS connections whose client ended them with a close notification.
    size_t TlsCloseNotifyCount() const { return closeNotifies_.load(); }

  private:
    class Conn;
    void AcceptLoop();
    void Serve(UniqueFd fd);
    // One request on the connection; false ends the connection.
    bool ServeOne(Conn& conn);
    CamWebAnswer Answer(const CamWebRequest& request);
    CamWebStreamHandler StreamPage(const std::string& path) const;
    // Feeds the body to the stream page's sink; none when the connection
    // ended before the body did. logged keeps the body's head for the log.
    std::optional<CamWebAnswer> Stream(Conn& conn, const CamWebRequest& request,
                                       const CamWebStreamHandler& handler, size_t length,
                                       std::string& logged, bool& more);
    bool Pause(std::chrono::milliseconds time) const;
    void Log(const CamWebRequest& request, size_t bodySize, int status);

    CamWebConfig config_;
    CamWebAuthenticator auth_;
    SslCtxPtr tlsContext_;
    UniqueFd listener_;
    UniqueFd wake_;  // eventfd: set on Stop
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> connections_{0};
    std::atomic<size_t> closeNotifies_{0};
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // guards everything below
    std::map<std::string, CamWebHandler> pages_;
    std::map<std::string, CamWebStreamHandler> streamPages_;
    std::map<std::string, CamWebFault> faults_;
    std::vector<CamWebLogEntry> log_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers_;
    std::vector<int> openFds_;
    char isAuth_;
    char isLimit_;
};

}  // namespace vistrel::camsim
