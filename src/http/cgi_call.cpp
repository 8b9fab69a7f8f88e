#include "http/cgi_call.h"

#include "http/http_auth.h"

namespace vistrel {

namespace {

// The IPv6 text without a "/prefix", with the interface scope added to a
// link-local address when it is known.
std::string Ipv6Host(const CgiCamera& camera, bool cutPrefix) {
    std::string text = camera.ipv6Address.c_str();  // stops at a NUL of a fixed field
    if (cutPrefix) {
        text = text.substr(0, text.find('/'));
    }
    const bool linkLocal = text.size() >= 4 && (text[0] == 'f' || text[0] == 'F') &&
                           (text[1] == 'e' || text[1] == 'E') && (text[2] == '8');
    if (linkLocal && text.find('%') == std::string::npos && !camera.interfaceName.empty()) {
        text += "%" + camera.interfaceName;
    }
    return text;
}

}  // namespace

int CgiJudgeAnswer(std::string_view answer) {
    if (answer.find("Site or Page Not Found") != std::string_view::npos) {
        return kCgiPageMissing;
    }
    if (answer.find("Unauthorized") != std::string_view::npos) {
        return kCgiUnauthorized;
    }
    return kCgiAnswered;
}

std::string CgiHostText(const CgiCamera& camera, CgiHostRule rule, bool ipv4Only) {
    switch (rule) {
        case CgiHostRule::kA:
        case CgiHostRule::kAPrime:
            if (camera.ipAddress == "10.20.30.40") {
                // A' keeps the text whole by design, but a "/64" cannot be
                // resolved, so both cut it.
                return Ipv6Host(camera, true);
            }
            return camera.ipAddress;
        case CgiHostRule::kB: {
            const char m = camera.modelType;
            return (m == 'u' || m == 'U' || m == 'v' || m == 'V') ? Ipv6Host(camera, true)
                                                                  : camera.ipAddress;
        }
        case CgiHostRule::kC:
            return ipv4Only ? camera.ipAddress : Ipv6Host(camera, true);
        case CgiHostRule::kD:
            return camera.ipAddress;
    }
    return camera.ipAddress;
}

bool CgiUseTls(const CgiCamera& camera) {
    const bool secureMode = camera.webMode == 2 || camera.webMode == 4 || camera.webMode == 8;
    return secureMode && camera.webHttpFlag != 1;
}

bool CgiUseTlsForExtraction(const CgiCamera& camera) {
    const bool secureMode = camera.webMode == 2 || camera.webMode == 4 || camera.webMode == 8;
    return CgiUseTls(camera) || (secureMode && camera.webHttpsFlag != 0);
}

void CgiReadProbeAnswer(std::string_view answer, bool test404, std::string& isLimit,
                        std::string& isAuth) {
    if (test404 && answer.find("404") != std::string_view::npos) {
        isLimit = "0";
        isAuth = "0";
        return;
    }
    // The value is the one character after the full key, if there is one.
    const auto take = [&](std::string_view key, std::string& out) {
        const size_t at = answer.find(key);
        if (at != std::string_view::npos && at + key.size() < answer.size()) {
            out.assign(1, answer[at + key.size()]);
        }
    };
    take("IsLimit=", isLimit);
    take("IsAuth=", isAuth);
}

bool CgiChoosesDigest(const std::string& isLimit, const std::string& isAuth) {
    // The reader keeps one character per value.
    return isAuth == "2" && (isLimit == "0" || isLimit == "1");
}

std::string CgiCredentialText(const std::string& password, const std::string& isLimit,
                              const std::string& isAuth, bool useTls) {
    if (CgiChoosesDigest(isLimit, isAuth)) {
        return "d:" + password;
    }
    return useTls ? "b:" + password : UntaggedBasic(password);
}

}  // namespace vistrel
