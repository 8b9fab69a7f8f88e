/*
 * Changes a camera's administrator password through its CGI pages, then checks the change.
 * ChangeCameraPassword probes the camera with the old password and sends the change to the root
 * page. After a 302 it sends the same change to the default-password page and judges the last
 * answer with JudgeChange. On success it reads kPasswordConfirmPath with a credential built from
 * the new password, and Confirm adjusts the result. MakePasswordChangeJob wraps this in a batch
 * job that owns copies of the camera and the entry.
 */
#include "security/password_change.h"

#include "access/camera_target.h"
#include "security/password_policy.h"
#include "security/query_value.h"

namespace vistrel {

namespace {

// The status is all the page's answer is read for.
constexpr size_t kAnswerBufferSize = 1024;
constexpr int kRequestTimeoutSec = 5;

bool ChangeAccepted(int status) {
    // Only 200 and 204 count as accepted; other 2xx codes, or a second 302, are failures.
    return status == 200 || status == 204;
}

PasswordChangeResult Stopped() {
    PasswordChangeResult result;
    // statusKey stays empty, which marks a stopped row apart from "OK" and "Fail".
    result.outcome = RowOutcome::kCancelled;
    result.detail = AccessFailureText(AccessFailure::kCancelled);
    return result;
}

PasswordChangeResult Failed(std::string detail) {
    PasswordChangeResult result;
    result.statusKey = "Fail";
    result.detail = std::move(detail);
    return result;
}

// The change itself, its answer judged; the result is "OK" until confirmed.
PasswordChangeResult JudgeChange(const CameraAnswer& first, const CameraAnswer* second,
                                 const AccessProbe& probe) {
    // When the default-password page was tried, only its answer is judged; the first answer served
    // only to trigger it.
    const CameraAnswer& last = second != nullptr ? *second : first;
    if (last.failure == AccessFailure::kCancelled) {
        return Stopped();
    }
    if (ChangeAccepted(last.status)) {
        PasswordChangeResult result;
        result.outcome = RowOutcome::kSucceeded;
        result.statusKey = "OK";
        return result;
    }
    const std::string page = second != nullptr ? "default-password page " : "";
    PasswordChangeResult result = Failed(page + DescribeAnswer(last));
    // Set only when the probe read the access page; otherwise a 401 may only mean Basic was sent
    // to a Digest camera.
    result.oldPasswordRefused = CredentialsRefused(last, probe);
    // A 401 replaces the generic description with one naming the admin ID or old password, keeping
    // the page prefix.
    if (last.status == 401) {
        result.detail = page + RefusalDetail(probe, "admin ID or old password");
    }
    return result;
}

void Confirm(PasswordChangeResult& result, const CameraAnswer& answer) {
    if (answer.failure == AccessFailure::kCancelled) {
        // A cancelled confirmation keeps the succeeded outcome and "OK"; only the detail notes it.
        result.confirmation = PasswordConfirmation::kNotConfirmed;
        result.detail = "not confirmed: cancelled";
    } else if (answer.status == 401) {
        // The camera accepted the change yet refuses the new password, so the success becomes a
        // failure.
        result.outcome = RowOutcome::kFailed;
        result.statusKey = "Fail";
        result.confirmation = PasswordConfirmation::kRefused;
        result.detail = "the camera answered OK but does not accept the new password";
    } else if (answer.status >= 200 && answer.status < 300) {
        result.confirmation = PasswordConfirmation::kConfirmed;
    } else {
        // Any other answer, such as a 3xx, 5xx or no status at all, leaves the change counted as
        // succeeded.
        result.confirmation = PasswordConfirmation::kNotConfirmed;
        result.detail = "not confirmed: " + DescribeAnswer(answer);
    }
}

}  // namespace

TextKey CheckPasswordChangeRow(const PasswordChangeEntry& entry, const ServerInfo& camera) {
    // The admin ID's characters are checked first; an ID that fails never reaches the password
    // rules.
    if (!CheckAllowedCharacters(entry.adminId)) {
        return MessageKey("WrongIdCharacter");
    }
    return ValidatePasswordChange(entry.oldPassword, entry.newPassword, entry.confirmPassword,
                                  camera);
}

std::string PasswordChangePath(PasswordPage page, const PasswordChangeEntry& entry) {
    const char* prefix = page == PasswordPage::kRoot ? "/goform/admin/NssChangeRootPassword"
                                                     : "/goform/NssChangeDefaultRootPassword";
    return std::string(prefix) + "?OldPassword=" + EncodeQueryValue(entry.oldPassword) +
           "&Password1=" + EncodeQueryValue(entry.newPassword) +
           "&Password2=" + EncodeQueryValue(entry.confirmPassword) + "&CgiVer=0x0001";
}

PasswordChangeResult ChangeCameraPassword(const CgiCamera& camera, const PasswordChangeEntry& entry,
                                          AccessContext& context, bool ipv4Only) {
    const bool useTls = CgiUseTls(camera);
    // The probe uses the old password. Its credential and its isLimit and isAuth findings shape
    // every later request of this change.
    const AccessProbe probe = ProbeCameraAccess(camera, kProbePasswordChange, entry.adminId,
                                                entry.oldPassword, context, false, ipv4Only);
    const auto target = MakeCameraTarget(camera, CgiHostRule::kC, useTls, ipv4Only);
    if (!target) {
        // No request is sent when no target can be built, though the probe has already run.
        return Failed(AccessFailureText(AccessFailure::kRefusedTarget));
    }
    const RequestLimits limits{kRequestTimeoutSec, kPageDeadline, kAnswerBufferSize};
    auto send = [&](const std::string& path, const std::string& credential) {
        return SendCameraRequest(*target, entry.adminId, credential, path, context, limits);
    };
    const CameraAnswer first =
        send(PasswordChangePath(PasswordPage::kRoot, entry), probe.credential);
    std::optional<CameraAnswer> second;
    // A 302 from the root page leads to the default-password page, with the same query and
    // credential.
    if (first.status == 302) {
        second = send(PasswordChangePath(PasswordPage::kDefaultRoot, entry), probe.credential);
    }
    PasswordChangeResult result = JudgeChange(first, second ? &*second : nullptr, probe);
    if (result.outcome == RowOutcome::kSucceeded) {
        // The confirmation keeps entry.adminId, because send always passes it; only the password
        // changes.
        const std::string credential =
            CgiCredentialText(entry.newPassword, probe.isLimit, probe.isAuth, useTls);
        Confirm(result, send(kPasswordConfirmPath, credential));
    }
    return result;
}

BatchJob MakePasswordChangeJob(CgiCamera camera, PasswordChangeEntry entry, JobAccess access,
                               std::shared_ptr<PasswordChangeResult> result) {
    // The sequence receives only an AccessContext, which carries no ipv4Only flag, so the flag is
    // captured here.
    const bool ipv4Only = access.ipv4Only;
    return MakeSequenceJob(
        access, std::move(result),
        [camera = std::move(camera), entry = std::move(entry), ipv4Only](AccessContext& context) {
            return ChangeCameraPassword(camera, entry, context, ipv4Only);
        });
}

}  // namespace vistrel
