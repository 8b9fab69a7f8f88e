#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel {

// Results of a CGI call made through the request runner (access/camera_request.h).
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
// The probe values from an answer text.
void CgiReadProbeAnswer(std::string_view answer, bool test404, std::string& isLimit,
                        std::string& isAuth);

// Digest when IsAuth reads 2 and IsLimit 0 or 1.
bool CgiChoosesDigest(const std::string& isLimit, const std::string& isAuth);
// The credential text for HttpGet.
std::string CgiCredentialText(const std::string& password, const std::string& isLimit,
                              const std::string& isAuth, bool useTls);

}  // namespace vistrel
