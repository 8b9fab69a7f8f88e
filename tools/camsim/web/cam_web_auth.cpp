/*
 * Authenticates requests for the simulated camera web server in one of three modes: none, Basic,
 * or Digest with MD5 and qop auth in realm GoAhead. Challenge issues Digest nonces and remembers
 * them in a bounded queue, and Check accepts a Digest response only for a nonce found there. A
 * client must therefore get a 401 challenge before its Digest credentials can pass. Connection
 * threads share the credentials and the nonces under one mutex, while the opaque value is set at
 * construction and then only read.
 */
#include "cam_web_auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

namespace vistrel::camsim {

namespace {

// Once Challenge has issued more than this many nonces, the oldest is dropped and a response that
// uses it is refused.
constexpr size_t kRememberedNonces = 4096;

// Each random byte becomes two lowercase hex digits, so 16 bytes give a 32-character string.
std::string RandomHex(size_t bytes) {
    unsigned char raw[32];
    RAND_bytes(raw, static_cast<int>(bytes));
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < bytes; ++i) {
        hex += kHex[raw[i] >> 4];
        hex += kHex[raw[i] & 15];
    }
    return hex;
}

// Compares ASCII letters without regard to case, so "basic dXM6cHc=" still counts as the Basic
// scheme; a text shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The opaque value is drawn once here and stays the same in every challenge this authenticator
// sends.
CamWebAuthenticator::CamWebAuthenticator(CamWebAuth mode, std::string user, std::string password)
    : mode_(mode), opaque_(RandomHex(16)), credentials_{std::move(user), std::move(password)} {}

void CamWebAuthenticator::SetCredentials(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    credentials_ = {std::move(user), std::move(password)};
}

// Returns a copy taken under the lock, so a check works with one consistent user and password pair
// even if SetCredentials runs meanwhile.
CamWebAuthenticator::Credentials CamWebAuthenticator::Current() {
    std::lock_guard lock(mutex_);
    return credentials_;
}

// MD5 gives 16 digest bytes, so the result is always 32 lowercase hex digits.
std::string CamWebAuthenticator::Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Only whole groups of four characters are accepted. The buffer allows three bytes per group plus
// slack for EVP_DecodeBlock's output.
bool CamWebAuthenticator::DecodeBase64(const std::string& text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    std::string raw(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return false;
    }
    // EVP_DecodeBlock reports three bytes per group even when the last group ends in '=' padding.
    // For 8 characters ending "==" it returns 6, and the loop below takes off 2, leaving 4 real
    // bytes.
    size_t length = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) {
        --length;
    }
    out = raw.substr(0, length);
    return true;
}

// Keys are lowercased and later duplicates overwrite earlier ones. For username="u", nc=00000001
// the map holds username -> u and nc -> 00000001. An opening quote without a closing one stops
// parsing and keeps the pairs already read.
std::map<std::string, std::string> CamWebAuthenticator::DigestParams(const std::string& value) {
    std::map<std::string, std::string> params;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',' || value[i] == '\t')) {
            ++i;
        }
        const size_t eq = value.find('=', i);
        if (eq == std::string::npos) {
            break;
        }
        std::string key = value.substr(i, eq - i);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        i = eq + 1;
        std::string v;
        // A quoted value may contain commas; an unquoted one runs to the next comma or the end of
        // the text.
        if (i < value.size() && value[i] == '"') {
            const size_t close = value.find('"', i + 1);
            if (close == std::string::npos) {
                break;
            }
            v = value.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t comma = value.find(',', i);
            v = value.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            i = comma == std::string::npos ? value.size() : comma;
        }
        params[key] = v;
    }
    return params;
}

// Each mode accepts only its own scheme. A Basic header in Digest mode, or the reverse, is
// refused, as is an empty header in either mode.
bool CamWebAuthenticator::Check(const std::string& method, const std::string& target,
                                const std::string& authorization, std::string& user) {
    user.clear();
    if (mode_ == CamWebAuth::kNone) {
        return true;
    }
    const Credentials credentials = Current();
    // The decoded text must equal user:password exactly, with no trimming or case folding.
    if (mode_ == CamWebAuth::kBasic && StartsWithNoCase(authorization, "Basic ")) {
        std::string decoded;
        if (!DecodeBase64(authorization.substr(6), decoded) ||
            decoded != credentials.user + ":" + credentials.password) {
            return false;
        }
        user = credentials.user;
        return true;
    }
    if (mode_ == CamWebAuth::kDigest && StartsWithNoCase(authorization, "Digest ")) {
        return CheckDigest(method, target, authorization.substr(7), credentials, user);
    }
    return false;
}

bool CamWebAuthenticator::CheckDigest(const std::string& method, const std::string& target,
                                      const std::string& text, const Credentials& credentials,
                                      std::string& user) {
    auto p = DigestParams(text);
    // The uri parameter must match the request target byte for byte, query included. nc and cnonce
    // must be present because they enter the qop auth response.
    if (p["username"] != credentials.user || p["realm"] != "GoAhead" || p["uri"] != target ||
        p["qop"] != "auth" || p["nc"].empty() || p["cnonce"].empty()) {
        return false;
    }
    // The upload's header carries no opaque; one that is sent must be ours.
    if (p.count("opaque") != 0 && p["opaque"] != opaque_) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // A nonce stays accepted until it is pushed out of the queue, and it is not removed when
        // used.
        if (std::find(nonces_.begin(), nonces_.end(), p["nonce"]) == nonces_.end()) {
            return false;
        }
    }
    // The response is computed as MD5(HA1:nonce:nc:cnonce:auth:HA2), with HA1 =
    // MD5(user:GoAhead:password) and HA2 = MD5(method:target), and compared as lowercase hex.
    const std::string ha1 = Md5Hex(credentials.user + ":GoAhead:" + credentials.password);
    const std::string ha2 = Md5Hex(method + ":" + target);
    const std::string expected =
        Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    if (p["response"] != expected) {
        return false;
    }
    user = credentials.user;
    return true;
}

// Basic mode gets a fixed header and issues no nonce. In Digest mode each 401 adds a fresh nonce
// to the queue, and domain is given as a colon followed by the listening port.
std::string CamWebAuthenticator::Challenge(uint16_t port) {
    if (mode_ == CamWebAuth::kBasic) {
        return "WWW-Authenticate: Basic realm=\"GoAhead\"\r\n";
    }
    const std::string nonce = RandomHex(16);
    {
        std::lock_guard lock(mutex_);
        nonces_.push_back(nonce);
        if (nonces_.size() > kRememberedNonces) {
            nonces_.pop_front();
        }
    }
    return "WWW-Authenticate: Digest realm=\"GoAhead\", domain=\":" + std::to_string(port) +
           "\", qop=\"auth\", nonce=\"" + nonce + "\", opaque=\"" + opaque_ +
           "\", algorithm=\"MD5\", stale=\"FALSE\"\r\n";
}

}  // namespace vistrel::camsim
