#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "http/http_stream.h"

namespace vistrel {

// Results of a CGI call made through the request runner.
inline constexpr int kCgiAnswered = 0;
inline constexpr int kCgiUnauthorized = -1;
inline constexpr int kCgiNoAnswer = -2;
inline constexpr int kCgiPageMissing = -3;

inline constexpr const char* kAccessProbePath = "/qvaccget.asp";

// One CGI call, passed by value.
struct CgiRequest {
    std::string path;
    std::string host;
    uint16_t port = 80;
    std::string user;
    std::string password;
    std::string response;  // out: the whole answer
    int timeoutSec = 5;
    bool useTls = false;
};

// What the CGI conventions read from a camera's search record.
struct CgiCamera {
    std::string ipAddress;    // dotted IPv4 text
    std::string ipv6Address;  // as the camera reports it, maybe with "/64"
    char modelType = 0;
    uint32_t webMode = 0;
    uint16_t webHttpFlag = 0;
    uint16_t webHttpsFlag = 0;
    uint16_t httpPort = 80;
    // Interface the camera answered on; the scope of a link-local address.
    std::string interfaceName;
};

// 0, -1 or -3 for an answer text (the page-missing test comes first).
int CgiJudgeAnswer(std::string_view answer);

// The request runner; the answer is left in request.response for 0, -1, -3.
// tlsLock serialises making and freeing TLS objects (one lock per feature).
// Connections come from opener when one is given, else from sockets.
int CgiGetBasic(CgiRequest& request, std::mutex& tlsLock, HttpStreamOpener* opener = nullptr);
int CgiGetDigest(CgiRequest& request, std::mutex& tlsLock, HttpStreamOpener* opener = nullptr);

enum class CgiHostRule {
    kA,       // IPv4 text, or the IPv6 text without its prefix for 10.20.30.40
    kAPrime,  // as A (the configuration extraction's own copy)
    kB,       // IPv6 text for model types u, U, v, V, else IPv4
    kC,       // IPv6 text unless ipv4Only
    kD,       // IPv4 text
};
std::string CgiHostText(const CgiCamera& camera, CgiHostRule rule, bool ipv4Only = false);

// TLS for web modes 2, 4 and 8 unless the camera keeps plain HTTP on.
bool CgiUseTls(const CgiCamera& camera);
// The configuration extraction also takes a set HTTPS flag.
bool CgiUseTlsForExtraction(const CgiCamera& camera);

enum class CgiTlsChoice { kStandard, kExtraction, kCaller };
// The access probe's per-caller parameters.
struct CgiProbeParams {
    int timeoutSec;
    CgiHostRule hostRule;
    CgiTlsChoice tls;
    bool test404OverTls;  // false: an answer with "404" resets only over plain HTTP
};
inline constexpr CgiProbeParams kProbeMainWindow{5, CgiHostRule::kA, CgiTlsChoice::kStandard, true};
inline constexpr CgiProbeParams kProbePasswordChange{5, CgiHostRule::kB, CgiTlsChoice::kStandard,
                                                     false};
inline constexpr CgiProbeParams kProbeWebPorts{5, CgiHostRule::kA, CgiTlsChoice::kStandard, false};
inline constexpr CgiProbeParams kProbeCustomCgi{5, CgiHostRule::kA, CgiTlsChoice::kStandard, false};
inline constexpr CgiProbeParams kProbeConfigExtract{60, CgiHostRule::kAPrime,
                                                    CgiTlsChoice::kExtraction, true};
inline constexpr CgiProbeParams kProbeConfigApply{60, CgiHostRule::kD, CgiTlsChoice::kCaller, true};
inline constexpr CgiProbeParams kProbeUpgrade{20, CgiHostRule::kC, CgiTlsChoice::kCaller, false};

// Reads "IsAuth=" and "IsLimit=" from the camera's access page. 1 when the
// page was read (outputs set), else 0 (outputs unchanged).
int CgiProbeAccess(const std::string& user, const std::string& password, const CgiCamera& camera,
                   const CgiProbeParams& params, std::string& isLimit, std::string& isAuth,
                   std::mutex& tlsLock, bool callerUseTls = false, bool ipv4Only = false,
                   HttpStreamOpener* opener = nullptr);
// The probe values from an answer text, as CgiProbeAccess reads them.
void CgiReadProbeAnswer(std::string_view answer, bool test404, std::string& isLimit,
                        std::string& isAuth);

// Digest when IsAuth reads 2 and IsLimit 0 or 1.
bool CgiChoosesDigest(const std::string& isLimit, const std::string& isAuth);
// The credential text for HttpGet.
std::string CgiCredentialText(const std::string& password, const std::string& isLimit,
                              const std::string& isAuth, bool useTls);

}  // namespace vistrel
