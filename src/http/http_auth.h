#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vistrel {

// Fixed Digest parameters used for every request.
inline constexpr const char* kDigestRealm = "GoAhead";
inline constexpr const char* kDigestClientNonce = "4c1d7e29a0b35f68c2e91d04b7a63f5e";
// Challenge values of this length or more are refused.
inline constexpr size_t kChallengeValueLimit = 200;
// Size of the buffer the Basic line is built in.
inline constexpr size_t kBasicLineSize = 100;

// Standard Base64; length of the text, or -1 (and empty text) for no input or
// an output buffer too small. The output is zeroed first.
int Base64Encode(const void* bytes, size_t length, char* out, size_t outSize);
// Lowercase hexadecimal MD5 of the text.
std::string Md5Hex(std::string_view text);

// "Authorization: Basic <base64(user:password)>\r\n" if it fits outSize with
// its terminator; else empty text and -1.
int HttpBasicHeader(const char* user, const char* password, const char* headerName, char* out,
                    size_t outSize);

// The scheme a credential text selects by its first two characters.
enum class CredentialScheme { kBasicPassword, kDigestPassword, kBasicToken, kDigestHa1 };
struct Credential {
    CredentialScheme scheme;
    std::string secret;  // password, token or HA1
};
Credential ParseCredentialText(std::string_view text);
bool IsDigest(CredentialScheme scheme);
// A password to be sent as plain Basic: tagged "b:" when its own first two
// characters would otherwise read as a tag, else unchanged.
std::string UntaggedBasic(std::string_view password);

// Nonce and opaque of a Digest challenge: the text after the first
// `nonce="` / `opaque="` up to the next double quote. A missing value stays
// empty. False when a value is 200 characters or more or is not closed.
bool ParseDigestChallenge(std::string_view response, std::string& nonce, std::string& opaque);

// HA1 for the credential (the ready hash for "D:"), then the response value.
std::string DigestHa1(const Credential& credential, std::string_view user);
std::string DigestResponse(std::string_view ha1, std::string_view nonce, std::string_view method,
                           std::string_view path);

}  // namespace vistrel
