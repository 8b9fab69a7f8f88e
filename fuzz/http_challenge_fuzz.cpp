// The Digest challenge reader and the probe-answer reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/cgi_call.h"
#include "http/http_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string nonce, opaque;
    // An accepted challenge must leave both nonce and opaque shorter than kChallengeValueLimit; a
    // longer value after success traps.
    if (vistrel::ParseDigestChallenge(text, nonce, opaque) &&
        (nonce.size() >= vistrel::kChallengeValueLimit ||
         opaque.size() >= vistrel::kChallengeValueLimit)) {
        __builtin_trap();
    }
    std::string isLimit, isAuth;
    // The input length's parity picks the flag, so both modes are reached; each answer field must
    // end up empty or one character.
    vistrel::CgiReadProbeAnswer(text, size % 2 == 0, isLimit, isAuth);
    if (isLimit.size() > 1 || isAuth.size() > 1) {
        __builtin_trap();
    }
    vistrel::CgiJudgeAnswer(text);
    vistrel::ParseCredentialText(text);
    return 0;
}
