/*
 * Builds the pieces of HTTP Basic and Digest authorization: Base64, MD5 hex, the Basic header
 * line, the tagged credential text, the Digest challenge values, HA1 and the response. Credential
 * text carries its scheme in a two-character tag. ParseCredentialText reads that tag, and
 * UntaggedBasic adds one when needed. DigestHa1 and DigestResponse use the fixed realm, client
 * nonce and nc=00000001, which the Digest upload header also writes, so the header and the hash
 * must stay in step.
 */
#include "http/http_auth.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

namespace vistrel {

int Base64Encode(const void* bytes, size_t length, char* out, size_t outSize) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (out == nullptr || outSize == 0) {
        return -1;
    }
    // The whole buffer is zeroed first, so any failure after this point leaves an empty string. It
    // also supplies the terminator on success.
    std::memset(out, 0, outSize);
    // Four characters are needed per started group of three bytes. Example: 5 bytes give (7 / 3) *
    // 4 = 8 characters, which needs an outSize of 9. Empty input fails instead of producing "".
    const size_t needed = (length + 2) / 3 * 4;
    if (length == 0 || bytes == nullptr || needed + 1 > outSize) {
        return -1;
    }
    const auto* in = static_cast<const unsigned char*>(bytes);
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        const unsigned b0 = in[i];
        const unsigned b1 = i + 1 < length ? in[i + 1] : 0;
        const unsigned b2 = i + 2 < length ? in[i + 2] : 0;
        // Each group of three bytes becomes four 6-bit indexes. Missing bytes read as 0 and their
        // places become '=', so 5 bytes end with one '='.
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[o++] = i + 1 < length ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out[o++] = i + 2 < length ? kAlphabet[b2 & 63] : '=';
    }
    return static_cast<int>(o);
}

// Lowercase hex of the digest: 32 characters for MD5's 16 bytes.
std::string Md5Hex(std::string_view text) {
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

int HttpBasicHeader(const char* user, const char* password, const char* headerName, char* out,
                    size_t outSize) {
    if (out == nullptr || outSize == 0) {
        return -1;
    }
    // out is left empty on every failure after this point.
    out[0] = '\0';
    // A null user or password counts as empty, so a null password gives "user:".
    const std::string joined = std::string(user ? user : "") + ":" + (password ? password : "");
    char encoded[kBasicLineSize * 2];
    const int n = Base64Encode(joined.data(), joined.size(), encoded, sizeof encoded);
    const size_t nameLength = std::strlen(headerName);
    // name + ": Basic " + text + "\r\n" + terminator
    if (n < 0 || nameLength + static_cast<size_t>(n) + 11 > outSize) {
        return -1;
    }
    // Example: "Authorization" with "admin:" encodes to 8 characters and needs 13 + 8 + 11 = 32
    // bytes. The return value is the length without the terminator.
    return std::snprintf(out, outSize, "%s: Basic %s\r\n", headerName, encoded);
}

// Text shorter than two characters matches no tag. Untagged text is a Basic password in full, and
// "b:" alone is Basic with an empty password.
Credential ParseCredentialText(std::string_view text) {
    const std::string_view tag = text.substr(0, 2);
    if (tag == "b:") {
        return {CredentialScheme::kBasicPassword, std::string(text.substr(2))};
    }
    if (tag == "d:") {
        return {CredentialScheme::kDigestPassword, std::string(text.substr(2))};
    }
    if (tag == "B:") {
        return {CredentialScheme::kBasicToken, std::string(text.substr(2))};
    }
    if (tag == "D:") {
        return {CredentialScheme::kDigestHa1, std::string(text.substr(2))};
    }
    return {CredentialScheme::kBasicPassword, std::string(text)};
}

bool IsDigest(CredentialScheme scheme) {
    return scheme == CredentialScheme::kDigestPassword || scheme == CredentialScheme::kDigestHa1;
}

// A password that starts with a tag gets "b:" added, so parsing strips only that tag: "d:xyz"
// becomes "b:d:xyz", which parses as the Basic password "d:xyz".
std::string UntaggedBasic(std::string_view password) {
    const std::string_view tag = password.substr(0, 2);
    if (tag == "b:" || tag == "d:" || tag == "B:" || tag == "D:") {
        return "b:" + std::string(password);
    }
    return std::string(password);
}

namespace {

// A missing key gives true with an empty value, so a challenge without opaque still passes. It
// fails when there is no closing quote or when the value has kChallengeValueLimit or more
// characters.
bool QuotedValue(std::string_view text, std::string_view key, std::string& value) {
    value.clear();
    const size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return true;
    }
    const size_t start = at + key.size();
    const size_t end = text.find('"', start);
    if (end == std::string_view::npos || end - start >= kChallengeValueLimit) {
        return false;
    }
    value.assign(text.substr(start, end - start));
    return true;
}

}  // namespace

bool ParseDigestChallenge(std::string_view response, std::string& nonce, std::string& opaque) {
    // The nonce is read first. If it fails, opaque is not touched.
    return QuotedValue(response, "nonce=\"", nonce) && QuotedValue(response, "opaque=\"", opaque);
}

std::string DigestHa1(const Credential& credential, std::string_view user) {
    // A "D:" secret is used directly as HA1.
    if (credential.scheme == CredentialScheme::kDigestHa1) {
        return credential.secret;
    }
    return Md5Hex(std::string(user) + ":" + kDigestRealm + ":" + credential.secret);
}

std::string DigestResponse(std::string_view ha1, std::string_view nonce, std::string_view method,
                           std::string_view path) {
    // This is the qop=auth form. nc and the client nonce must match what the request header sends.
    const std::string ha2 = Md5Hex(std::string(method) + ":" + std::string(path));
    return Md5Hex(std::string(ha1) + ":" + std::string(nonce) + ":00000001:" + kDigestClientNonce +
                  ":auth:" + ha2);
}

}  // namespace vistrel
