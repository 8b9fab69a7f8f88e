/*
 * Checks an installer-typed request and one row's credentials, then sends the request to one
 * camera and reduces the answer to a row result; MakeCustomCgiJob wraps that send in a batch job.
 * A send runs the access probe first, builds the camera target, and sends the path as typed with
 * the probe's credential. The outcome stays kFailed unless the answer is 200 or 204, or the send
 * was cancelled.
 */
#include "config/custom_cgi.h"

#include <algorithm>

#include "access/camera_target.h"
#include "security/password_policy.h"

namespace vistrel {

namespace {

// Only the status is read; the body is not looked at.
constexpr size_t kAnswerBufferSize = 1024;
// Passed with kPageDeadline and kAnswerBufferSize as the limits of the one request.
constexpr int kRequestTimeoutSec = 5;

bool IsControl(char c) {
    // Going through unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise be negative and counted as a control, which would reject UTF-8 text.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

// An empty key means the text passes. The first failing check picks the message, so a
// 2000-character text with a tab in it reports LongCgi.
TextKey CheckCustomCgiText(std::string_view text) {
    if (text.empty()) {
        return {"SendCgiDlg", "EmptyCgi"};
    }
    if (text.size() > kMaxCustomCgiLength) {
        return {"SendCgiDlg", "LongCgi"};
    }
    if (std::any_of(text.begin(), text.end(), IsControl)) {
        return {"SendCgiDlg", "WrongCgiCharacter"};
    }
    return {};
}

TextKey CheckCustomCgiRow(const std::string& adminId, const std::string& password,
                          const ServerInfo& camera) {
    if (!CheckAllowedCharacters(adminId)) {
        return MessageKey("WrongIdCharacter");
    }
    // Empty is tested before the characters, so an empty password reports AuthKeyInvalid whatever
    // CheckAllowedCharacters makes of it.
    if (password.empty()) {
        return MessageKey("AuthKeyInvalid");
    }
    if (!CheckAllowedCharacters(password)) {
        return MessageKey("WrongPasswordCharacter");
    }
    // The policy's key, empty or not, becomes the row's result, and only for a camera
    // IsSecuredCamera accepts.
    if (IsSecuredCamera(camera)) {
        return CheckPasswordPolicy(password, password);
    }
    return {};
}

CustomCgiResult SendCustomCgi(const CgiCamera& camera, const std::string& adminId,
                              const std::string& password, const std::string& path,
                              AccessContext& context, bool ipv4Only) {
    // The probe runs before anything else. Its credential is what the request carries, and it also
    // supplies the refusal text for a 401 below.
    const AccessProbe probe =
        ProbeCameraAccess(camera, kProbeCustomCgi, adminId, password, context, false, ipv4Only);
    CustomCgiResult result;
    const auto target = MakeCameraTarget(camera, CgiHostRule::kC, CgiUseTls(camera), ipv4Only);
    // Nothing is sent without a target, so status stays 0 and the outcome stays kFailed.
    if (!target) {
        result.statusKey = "Fail";
        result.detail = AccessFailureText(AccessFailure::kRefusedTarget);
        return result;
    }
    const CameraAnswer answer =
        SendCameraRequest(*target, adminId, probe.credential, path, context,
                          {kRequestTimeoutSec, kPageDeadline, kAnswerBufferSize});
    // Set before any branch, so a cancelled or failed row still shows the status that came back.
    result.status = answer.status;
    if (answer.failure == AccessFailure::kCancelled) {
        // A cancelled row leaves statusKey empty.
        result.outcome = RowOutcome::kCancelled;
        result.detail = AccessFailureText(answer.failure);
        return result;
    }
    if (answer.status == 200 || answer.status == 204) {
        result.outcome = RowOutcome::kSucceeded;
        result.statusKey = "OK";
        return result;
    }
    result.statusKey = "Fail";
    // Only 401 uses the probe's refusal text for the credentials. Every other status or failure is
    // described from the answer itself.
    result.detail = answer.status == 401 ? RefusalDetail(probe, "admin ID or password")
                                         : DescribeAnswer(answer);
    return result;
}

BatchJob MakeCustomCgiJob(CgiCamera camera, std::string adminId, std::string password,
                          std::string path, JobAccess access,
                          std::shared_ptr<CustomCgiResult> result) {
    // Taken out first so the lambda captures a plain bool, while access itself is handed to
    // MakeSequenceJob.
    const bool ipv4Only = access.ipv4Only;
    return MakeSequenceJob(
        access, std::move(result),
        [camera = std::move(camera), adminId = std::move(adminId), password = std::move(password),
         path = std::move(path), ipv4Only](AccessContext& context) {
            return SendCustomCgi(camera, adminId, password, path, context, ipv4Only);
        });
}

}  // namespace vistrel
