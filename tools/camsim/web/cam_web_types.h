#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace vistrel::camsim {

enum class CamWebAuth { kNone, kBasic, kDigest };

// Everything the embedded web server of one simulated camera needs.
struct CamWebConfig {
    std::string bindAddress = "127.0.0.1";  // IPv4 or IPv6 text ("::1", "fe80::1%lo")
    uint16_t port = 0;                      // 0: any free port (see CamWebServer::Port)
    bool freeBind = false;                  // bind even while the address is on no interface
    bool tls = false;                       // secure web modes: a self-signed certificate
    std::string user = "admin";
    std::string password = "admin";
    CamWebAuth auth = CamWebAuth::kBasic;
    char isAuth = '1';  // answered by "/qvaccget.asp"
    char isLimit = '0';
    std::set<std::string> openPaths = {"/qvaccget.asp"};  // served without credentials
    int idleTimeoutMs = 30000;                            // an idle connection is closed after this
    size_t logBodyLimit = 1u << 20;    // bytes of each request body kept in the log
    size_t maxBodyBytes = 256u << 20;  // larger requests are refused
    bool operator==(const CamWebConfig&) const = default;
};

struct CamWebRequest {
    std::string method;
    std::string target;  // path with query, as sent
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string authUser;  // empty for an open path
    bool tls = false;
    std::string Header(const std::string& lowerName) const {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct CamWebAnswer {
    int status = 200;
    std::string reason = "OK";
    std::string contentType = "text/html";
    std::string body;
    std::map<std::string, std::string> headers = {};  // further fields, e.g. Location
    // Runs on the connection's thread once the answer is written (or the
    // write failed): what must not happen before the client has its answer.
    std::function<void()> afterWrite = {};
    // Close the connection instead of answering (afterWrite still runs).
    bool drop = false;
};

using CamWebHandler = std::function<CamWebAnswer(const CamWebRequest&)>;

// Takes a request body piece by piece as it arrives, so a page can take
// bodies far larger than it wants to hold.
class CamWebBodySink {
  public:
    virtual ~CamWebBodySink() = default;
    // False: the page wants no more; the connection closes after the answer.
    virtual bool Write(std::string_view piece) = 0;
    // Once the whole announced body arrived; a sink whose connection ended
    // first is destroyed without it.
    virtual CamWebAnswer Finish() = 0;
};
// Waits, ending early (false) when the server stops.
using CamWebPause = std::function<bool(std::chrono::milliseconds)>;
// Makes the sink for an authorised request whose body (request.body empty)
// has not been read yet.
using CamWebStreamHandler =
    std::function<std::unique_ptr<CamWebBodySink>(const CamWebRequest&, const CamWebPause&)>;

// The answer to an authorised request for a page the server does not have.
CamWebAnswer UnknownPageAnswer();

// Fault switches for one path. A status or raw answer stands in for the
// page's own: the page does not run; nor does a missing one.
struct CamWebFault {
    int status = 0;                 // answer with this status instead (reason "Fault")
    int delayMs = 0;                // wait before answering
    bool dropAfterRequest = false;  // read the request, then close without answering
    bool chunked = false;           // answer with chunked transfer coding
    bool noLengthKeepOpen = false;  // answer without a length, keep the connection open
    size_t tlsRecordBytes = 0;      // over TLS, write the answer in records of this size
    std::string raw = {};           // when set, sent verbatim as the whole answer
    bool missing = false;           // answer as for a page the server does not have
};

// What the request log keeps of each request.
struct CamWebLogEntry {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;  // up to CamWebConfig::logBodyLimit bytes
    size_t bodySize = 0;
    std::string authUser;
    int status = 0;  // 0 when the connection was dropped
    bool tls = false;
};

}  // namespace vistrel::camsim
