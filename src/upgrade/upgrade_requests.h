#pragma once

// Every request the firmware upgrade sends to a camera: its path, time-out,
// authentication rule, what it reads from the answer and the row status it
// sets. One UpgradeSession per camera and run.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "access/camera_request.h"
#include "access/camera_target.h"
#include "http/cgi_call.h"
#include "platform/clock.h"
#include "upgrade/upgrade_log.h"

namespace vistrel {

// kProbe: Digest when the access page asks for it. kProductCode: also Digest
// over TLS when product code character 38 is not '0'.
enum class AuthRule { kProbe, kProductCode, kBasicOnly };

// kLikeReboot: -1 "AuthFail", -2 "UpgradeSuccessButRebootFail", 0 and -3
// succeed. kAnswered: only code 0 succeeds, no status.
enum class CommandJudge { kLikeReboot, kAnswered };

// A shell command run through the command CGI. Blanks in the text are sent
// as "%20" only when the access page asked for Digest.
struct CameraCommand {
    std::string_view text;
    AuthRule rule;
    int timeoutSec;
    CommandJudge judge;
};

inline constexpr const char* kCommandCgiPath = "/cgi-bin/admin/qvdosyscmd.cgi?Command=";

inline constexpr CameraCommand kPostUpdateScript{
    "/usr/sbin/qvupdatepost.sh&QvMkChg=YES&QvCgiVer=0x0001", AuthRule::kProductCode, 60,
    CommandJudge::kLikeReboot};
inline constexpr CameraCommand kWebUpdateScript{
    "/usr/sbin/r4qvupdate4web.sh&QvMkChg=YES&QvCgiVer=0x0001", AuthRule::kProbe, 60,
    CommandJudge::kLikeReboot};
inline constexpr CameraCommand kStopWebServer{
    "/bin/kill `/sbin/pidof hellowebs`&Pause=3&QvCgiVer=0x0001", AuthRule::kProbe, 120,
    CommandJudge::kAnswered};
inline constexpr CameraCommand kClearUpdateState{"/opt/nss/bin/clear_qv_up.sh&QvCgiVer=0x0001",
                                                 AuthRule::kProductCode, 60,
                                                 CommandJudge::kAnswered};
inline constexpr CameraCommand kRemovePackages{
    "rm -rf /ri.tar.gz /si.tar.gz /wi.tar.gz /ci.tar.gz /fes.tar.gz&QvCgiVer=0x0001",
    AuthRule::kProductCode, 60, CommandJudge::kAnswered};
inline constexpr CameraCommand kRemoveUpdateLeftovers{
    "rm -rf /qvupdate.log /qvupdate_done /uploadfile /a_ker* /a_rfs* /a_sys* "
    "/a_web*&QvCgiVer=0x0001",
    AuthRule::kProductCode, 60, CommandJudge::kAnswered};
inline constexpr CameraCommand kRemoveSnmpFiles{
    "rm -rf /libnetsnmp* /mibs /notify_run&QvCgiVer=0x0001", AuthRule::kProductCode, 60,
    CommandJudge::kAnswered};
inline constexpr CameraCommand kRemoveSnmpData{
    "rm -rf /usr/local/share/snmp;rm -rf /lib/*snmp* /opt/nss/bin/snmp*&QvCgiVer=0x0001",
    AuthRule::kProductCode, 60, CommandJudge::kAnswered};
inline constexpr CameraCommand kRemoveWebPackage{"rm /web/SmartPackage.cab&QvCgiVer=0x0001",
                                                 AuthRule::kProductCode, 60,
                                                 CommandJudge::kAnswered};
inline constexpr CameraCommand kSaveSettings{"/usr/sbin/savecfg&Pause=3&QvCgiVer=0x0001",
                                             AuthRule::kProductCode, 60, CommandJudge::kAnswered};
inline constexpr CameraCommand kClearSettings{"/usr/sbin/clearcfg&Pause=3&QvCgiVer=0x0001",
                                              AuthRule::kProductCode, 60, CommandJudge::kAnswered};
inline constexpr CameraCommand kSaveNetworkSettings{"/usr/sbin/nconfsave&Pause=3&QvCgiVer=0x0001",
                                                    AuthRule::kProductCode, 60,
                                                    CommandJudge::kAnswered};

// The firmware upload page and the part's fixed fields come from the upload
// request itself; the time-outs the sequences pass to it.
inline constexpr const char* kFirmwareUploadPath = "/goform/admin/fileUpload";
inline constexpr int kNormalUploadTimeoutSec = 5;
inline constexpr int kRecoveryUploadTimeoutSec = 5000;
inline constexpr int kFlashWriteTimeoutSec = 900;

// What a catalogue request gives its caller: whether it succeeded, and the
// "UpgradeDlg" status key it sets for the row ("" when none).
struct RequestResult {
    bool ok = false;
    std::string statusKey;
};

// The three recovery CGIs.
enum class RecoveryKind { kA, kG, kH };

// One camera's requests for one run: where they go, as whom, and the values
// that choose their authentication.
class UpgradeSession {
  public:
    // Requests go by host rule C (the IPv4 address with ipv4Only, or when
    // the camera reports no IPv6 text). log may be empty.
    UpgradeSession(CgiCamera camera, std::string user, std::string password, bool ipv4Only,
                   AccessContext& context, std::shared_ptr<UpgradeLog> log = nullptr);

    // The access page's values; without them (or with both "0") Basic is used.
    void SetProbe(std::string isLimit, std::string isAuth);
    void SetProductCode(std::string productCode) { productCode_ = std::move(productCode); }

    const CgiCamera& camera() const { return camera_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& productCode() const { return productCode_; }
    bool ipv4Only() const { return ipv4Only_; }
    bool useTls() const { return useTls_; }
    AccessContext& context() const { return context_; }

    bool ProbeGivesDigest() const;
    bool UsesDigest(AuthRule rule) const;
    // The command text with its blanks as "%20" when the probe gives Digest.
    std::string BlankForm(std::string_view commandText) const;
    // A wait of the sequence, through the context's clock.
    void Wait(Clock::duration duration) const { context_.clock.SleepFor(duration); }
    bool Cancelled() const;

    // The request runner: 0, -1 (refused), -2 (no answer, also for a path or
    // user holding CR, LF or NUL, which is never sent) or -3 (page missing).
    // The answer text goes to *answer when given.
    int Get(std::string_view path, int timeoutSec, AuthRule rule, std::string* answer = nullptr);

    RequestResult RunCameraCommand(const CameraCommand& command);
    RequestResult RequestReboot();
    RequestResult RecoverFirmware(RecoveryKind kind, std::string_view fileName);
    // chgFlash2 for family 'g'. No status.
    RequestResult ChangeFlash(char family, std::string_view target, std::string_view fileName,
                              int timeoutSec = kFlashWriteTimeoutSec);
    RequestResult WriteLocalFlash(int timeoutSec = kFlashWriteTimeoutSec);
    RequestResult StopStreaming();
    RequestResult EnterUpdateMode();
    // The progress polls. pageCounter (starts at 0) picks the page: 0 the
    // first page, else the refresh page; a missing page advances it, past 2
    // back to 0. value changes only when the page carries its key.
    RequestResult PollUpdateStatus(int& pageCounter, std::string& value);
    RequestResult PollUpgradeProgress(int& pageCounter, bool quiet, std::string& value);
    RequestResult CheckUpgradeReboot();
    RequestResult PollRecoverState(std::string& value);
    // The four "fuc -r" commands, Basic only; stops at the first failure.
    RequestResult ReleaseFlashAreas();
    // Two requests (product-code rule, then Basic); only the second decides.
    RequestResult SyncStorage();
    // Multipart upload of the file under its base name, with the log lines of
    // the transfer and the size check against the bytes sent.
    RequestResult UploadFirmwareFile(const std::filesystem::path& file, int timeoutSec);

    // Whether a restart was asked of the camera, and whether a request found
    // it silent since: an answer only means the camera came back once it
    // was seen gone.
    bool RestartAsked() const { return restartAsked_; }
    bool SeenAwaySinceRestart() const { return seenAway_; }
    // The last request went out without any answer.
    bool LastUnanswered() const { return lastUnanswered_; }

  private:
    void Log(std::string_view line) const;
    std::string Credential(bool digest) const;

    CgiCamera camera_;
    std::string user_;
    std::string password_;
    bool ipv4Only_;
    bool useTls_;
    AccessContext& context_;
    std::shared_ptr<UpgradeLog> log_;
    std::string isLimit_;
    std::string isAuth_;
    std::string productCode_;
    bool restartAsked_ = false;
    bool seenAway_ = false;
    bool lastUnanswered_ = false;
};

}  // namespace vistrel
