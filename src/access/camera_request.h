#pragma once

// The one way a feature sends a request to a camera: the connection, the
// credential line, the time-outs, the whole-answer deadline and a stop.

#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "access/access_failure.h"
#include "access/camera_target.h"
#include "http/http_stream.h"
#include "platform/cancel_token.h"
#include "platform/clock.h"

namespace vistrel {

// Whole-answer deadlines, a few times the read time-out of their requests.
inline constexpr auto kPageDeadline = std::chrono::seconds(30);
inline constexpr auto kProbeDeadline = std::chrono::seconds(30);
// An upload's sending keeps its own long time-outs; the camera's answer after
// the last byte must then come within this.
inline constexpr auto kUploadAnswerDeadline = std::chrono::seconds(120);
// Answers are read up to this; the status is read from a longer one too.
inline constexpr size_t kAnswerLimit = 64 * 1024;

// What the requests of one feature run share. tlsLock serialises making and
// freeing TLS objects; opener replaces sockets in tests.
struct AccessContext {
    std::mutex& tlsLock;
    Clock& clock = RealClock();
    const CancelToken* cancel = nullptr;
    HttpStreamOpener* opener = nullptr;
};

struct RequestLimits {
    int readTimeoutSec = 5;
    Clock::duration deadline = kPageDeadline;
    size_t answerLimit = kAnswerLimit;
};

struct CameraAnswer {
    bool sent = false;  // the request went out whole
    // The answer's status code, 0 when none was read; kept when the rest of
    // the answer broke off (failure then says why).
    int status = 0;
    std::string text;  // status line, headers and body as read, cut at the limit
    bool cut = false;  // the answer was longer than the limit
    AccessFailure failure = AccessFailure::kNone;

    // A whole answer with a status line (a cut one counts).
    bool Answered() const { return status != 0 && failure == AccessFailure::kNone; }
    std::string StatusText() const { return status != 0 ? std::to_string(status) : ""; }
};

// "answered 404", or why no answer came ("connection refused"), for a row's detail.
std::string DescribeAnswer(const CameraAnswer& answer);

// One GET. credential is a credential text ("b:", "d:", "B:", "D:" or an
// untagged password, sent as Basic).
CameraAnswer SendCameraRequest(const CameraTarget& target, std::string_view user,
                               std::string_view credential, std::string_view path,
                               AccessContext& context, const RequestLimits& limits = {});

// A file for a multipart upload, as the camera's upload page takes it.
struct UploadFile {
    std::string name;             // the file name the part announces
    std::span<const char> bytes;  // the file's contents
};

// One multipart upload. Each send and read of the body waits at most
// sendTimeoutSec; the answer after the body is bounded by answerLimits.
CameraAnswer SendCameraUpload(const CameraTarget& target, std::string_view user,
                              std::string_view credential, std::string_view path,
                              const UploadFile& file, int sendTimeoutSec, AccessContext& context,
                              const RequestLimits& answerLimits = {5, kUploadAnswerDeadline,
                                                                   kAnswerLimit});

// The access page's values and the credential text they choose.
struct AccessProbe {
    bool read = false;  // the page was read; else Basic is used
    std::string isLimit;
    std::string isAuth;
    std::string credential;
};
// The access probe with the caller's parameters (host rule, TLS choice, time-out).
AccessProbe ProbeCameraAccess(const CgiCamera& camera, const CgiProbeParams& params,
                              const std::string& user, const std::string& password,
                              AccessContext& context, bool callerUseTls = false,
                              bool ipv4Only = false);

// The request runner over the one request call: 0, -1 (unauthorized), -2 (no
// answer) or -3 (page missing); the answer is left in request.response.
int CgiGetBasic(CgiRequest& request, AccessContext& context);
int CgiGetDigest(CgiRequest& request, AccessContext& context);

}  // namespace vistrel
