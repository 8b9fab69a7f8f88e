/*
 * Checks and sends one camera row's web-server settings. CheckWebPortEntry turns the typed row
 * into WebPortSettings and CheckWebPortCredentials vets the ID and password. SetCameraWebPorts
 * probes the camera, builds a target, sends the path WebPortsCgiPath makes and classes the answer
 * through WebPortCgiSucceeded. MakeWebPortsJob wraps that call in a batch job that owns copies of
 * its inputs.
 */
#include "security/web_ports.h"

#include "access/camera_target.h"
#include "platform/number_text.h"
#include "security/password_policy.h"

namespace vistrel {

namespace {

constexpr size_t kAnswerBufferSize = 1024;
constexpr int kRequestTimeoutSec = 5;
// A one-character port text is refused as EmptyPort before any parsing, so "8" fails here while
// "80" goes on.
constexpr size_t kMinPortText = 2;

bool AllDigits(const std::string& text) {
    // Empty text, signs and blanks fail here, so ParseInteger only ever sees plain digit strings.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<uint16_t> PortOf(const std::string& text) {
    if (!AllDigits(text)) {
        return std::nullopt;
    }
    const auto value = ParseInteger(text, 1, 65535);
    return value ? std::optional<uint16_t>(static_cast<uint16_t>(*value)) : std::nullopt;
}

}  // namespace

WebPortSettings InitialWebPortSettings(const ServerInfo& camera) {
    WebPortSettings settings;
    // HTTP starts off only when the camera reports HTTP off and HTTPS on; with both flags 0 the
    // row starts with HTTP on and HTTPS off, never with both off.
    settings.httpOn = !(camera.webHttpFlag == 0 && camera.webHttpsFlag != 0);
    settings.httpsOn = camera.webHttpsFlag != 0;
    settings.sha256On = camera.webSha256Flag != 0;
    return settings;
}

TextKey CheckWebPortEntry(const WebPortEntry& entry, const ServerInfo& camera,
                          WebPortSettings& settings) {
    if (entry.httpPort.size() < kMinPortText || entry.httpsPort.size() < kMinPortText) {
        return MessageKey("EmptyPort");
    }
    const auto httpPort = PortOf(entry.httpPort);
    if (!httpPort) {
        return {"WebPortMultiCtrlDlg", "HttpPortError"};
    }
    const auto httpsPort = PortOf(entry.httpsPort);
    if (!httpsPort) {
        return {"WebPortMultiCtrlDlg", "HttpsPortError"};
    }
    if (!entry.httpOn && !entry.httpsOn) {
        return MessageKey("AllWebPortDisableError");
    }
    // While HTTP is off the record's httpPort holds the HTTPS port (see ApplyWebPortsToRecord): a
    // camera on HTTPS 443 with HTTP off has httpPort 443, so typing 443 as its new HTTP port is
    // refused.
    if (*httpsPort == *httpPort || (camera.webHttpFlag == 0 && *httpPort == camera.httpPort)) {
        return MessageKey("NotDifferentWebPort");
    }
    // settings is written only here, so a refused row leaves the caller's values as they were.
    settings = {entry.httpOn, *httpPort, entry.httpsOn, *httpsPort, entry.sha256On};
    return {};
}

TextKey CheckWebPortCredentials(const std::string& adminId, const std::string& password) {
    if (!CheckAllowedCharacters(adminId)) {
        return MessageKey("WrongIdCharacter");
    }
    // An empty admin ID passes the character check above; an empty password is stopped here.
    if (password.empty()) {
        return MessageKey("AuthKeyInvalid");
    }
    if (!CheckAllowedCharacters(password)) {
        return MessageKey("WrongPasswordCharacter");
    }
    return {};
}

std::string WebPortsCgiPath(const WebPortSettings& settings) {
    std::string path = "/cgi-bin/admin/nsssetappports.cgi?";
    // A port goes out only for a server that is on: HTTP on 8080, HTTPS off and SHA-256 off give
    // "?HttpEnable=1&HttpPort=8080&HttpsEnable=0&Sha256Enable=0" before the fixed suffix.
    path += settings.httpOn ? "HttpEnable=1&HttpPort=" + std::to_string(settings.httpPort)
                            : "HttpEnable=0";
    path += settings.httpsOn ? "&HttpsEnable=1&HttpsPort=" + std::to_string(settings.httpsPort)
                             : "&HttpsEnable=0";
    path += settings.sha256On ? "&Sha256Enable=1" : "&Sha256Enable=0";
    return path + "&SaveCfg=YES&QvRmChg=YES&ChkWebChg=YES&CgiVer=0x0001";
}

bool WebPortCgiSucceeded(const CgiOutcome& outcome) {
    // Status is compared as text, so an empty status after a complete send counts as success,
    // while anything not fully sent fails.
    return outcome.sent && outcome.status != "400" && outcome.status != "401" &&
           outcome.status != "404";
}

void ApplyWebPortsToRecord(const WebPortSettings& settings, ServerInfo& camera) {
    camera.httpPort = settings.httpOn ? settings.httpPort : settings.httpsPort;
    camera.webHttpFlag = settings.httpOn ? 1 : 0;
    camera.webHttpsFlag = settings.httpsOn ? 1 : 0;
    camera.webSha256Flag = settings.sha256On ? 1 : 0;
}

WebPortsResult SetCameraWebPorts(const CgiCamera& camera, const WebPortSettings& settings,
                                 const std::string& adminId, const std::string& password,
                                 AccessContext& context, bool ipv4Only) {
    const bool useTls = CgiUseTls(camera);
    // The probe runs before the target is built and supplies the credential the request sends; it
    // also shapes the refusal text below.
    const AccessProbe probe =
        ProbeCameraAccess(camera, kProbeWebPorts, adminId, password, context, false, ipv4Only);
    WebPortsResult result;
    const auto target = MakeCameraTarget(camera, CgiHostRule::kA, useTls, ipv4Only);
    if (!target) {
        result.statusKey = "Fail";
        result.detail = AccessFailureText(AccessFailure::kRefusedTarget);
        return result;
    }
    const CameraAnswer answer =
        SendCameraRequest(*target, adminId, probe.credential, WebPortsCgiPath(settings), context,
                          {kRequestTimeoutSec, kPageDeadline, kAnswerBufferSize});
    if (answer.failure == AccessFailure::kCancelled) {
        result.outcome = RowOutcome::kCancelled;
        result.detail = AccessFailureText(answer.failure);
        return result;
    }
    const CgiOutcome outcome{answer.sent, answer.StatusText(), answer.failure};
    if (WebPortCgiSucceeded(outcome)) {
        result.outcome = RowOutcome::kSucceeded;
        result.statusKey = "OK";
        // A camera that moves its servers may close without an answer.
        result.detail = answer.Answered() ? "" : "sent; " + DescribeAnswer(answer);
        return result;
    }
    result.statusKey = "Fail";
    result.passwordRefused = CredentialsRefused(answer, probe);
    // Only a 401 gets the refusal wording; every other failure describes the answer itself.
    result.detail = answer.status == 401 ? RefusalDetail(probe, "admin ID or password")
                                         : DescribeAnswer(answer);
    return result;
}

BatchJob MakeWebPortsJob(CgiCamera camera, WebPortSettings settings, std::string adminId,
                         std::string password, JobAccess access,
                         std::shared_ptr<WebPortsResult> result) {
    const bool ipv4Only = access.ipv4Only;
    // The lambda owns the moved copies, so the built job no longer depends on the caller's
    // strings.
    return MakeSequenceJob(access, std::move(result),
                           [camera = std::move(camera), settings, adminId = std::move(adminId),
                            password = std::move(password), ipv4Only](AccessContext& context) {
                               return SetCameraWebPorts(camera, settings, adminId, password,
                                                        context, ipv4Only);
                           });
}

}  // namespace vistrel
