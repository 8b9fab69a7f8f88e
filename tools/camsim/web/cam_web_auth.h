#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "cam_web_types.h"

namespace vistrel::camsim {

// Checks Basic and Digest credentials the way the cameras do: Digest in
// realm "GoAhead" with qop "auth" and MD5, nonces issued by this server only.
class CamWebAuthenticator {
  public:
    CamWebAuthenticator(CamWebAuth mode, std::string user, std::string password);

    // Takes effect for every check that starts afterwards.
    void SetCredentials(std::string user, std::string password);
    // True when the Authorization header value is good for this request.
    bool Check(const std::string& method, const std::string& target,
               const std::string& authorization, std::string& user);
    // The WWW-Authenticate header line (with CR LF) for a 401.
    std::string Challenge(uint16_t port);

    static std::string Md5Hex(const std::string& text);
    static bool DecodeBase64(const std::string& text, std::string& out);
    // key=value and key="value" pairs of a Digest header value.
    static std::map<std::string, std::string> DigestParams(const std::string& value);

  private:
    struct Credentials {
        std::string user;
        std::string password;
    };
    Credentials Current();
    bool CheckDigest(const std::string& method, const std::string& target,
                     const std::string& params, const Credentials& credentials, std::string& user);

    CamWebAuth mode_;
    std::string opaque_;
    std::mutex mutex_;  // guards the credentials and the nonces
    Credentials credentials_;
    std::deque<std::string> nonces_;  // recent ones; the oldest are forgotten
};

}  // namespace vistrel::camsim
