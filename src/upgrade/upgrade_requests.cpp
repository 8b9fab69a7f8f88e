/*
 * Builds each upgrade request's path, sends it through UpgradeSession::Get and turns the answer
 * code into a RequestResult whose statusKey names the row status. Get picks each request's
 * credential from its AuthRule, the probe values of SetProbe and the code of SetProductCode, so
 * both setters must run before the requests whose authentication they decide. Get also records
 * whether every request went unanswered, which together with RequestReboot's flag tells whether
 * the camera has been seen gone since a restart was asked. The polls update a page counter and a
 * value owned by the caller; the upload sends cached file bytes and checks the size the camera
 * reports.
 */
#include "upgrade/upgrade_requests.h"

#include <algorithm>
#include <array>

#include "http/http_auth.h"
#include "http/response_decoder.h"
#include "http/upload_file_cache.h"
#include "upgrade/upgrade_pages.h"

namespace vistrel {

namespace {

constexpr const char* kRebootPath =
    "/cgi-bin/admin/qvreboot.cgi?Reboot=yes&QvMkChg=YES&QvCgiVer=0x0001";
constexpr const char* kWriteLocalFlashPath = "/cgi-bin/admin/CallWriteLocalFlash.cgi";
constexpr const char* kStopStreamingPath = "/cgi-bin/admin/StopH264.cgi?StopH264=1";
constexpr const char* kEnterUpdateModePath = "/cgi-bin/admin/SetUpdateMode.cgi?Jig=1";
constexpr const char* kUpdateStatusPage = "/asp-get/qvupdatepost.asp";
constexpr const char* kUpgradeStatePage = "/asp-get/qv_upgrade_state.asp";
constexpr const char* kRefreshPage = "/admin/dm365_refresh.asp";
constexpr const char* kUpgradeRebootPage = "/admin/upgreboot.asp";
constexpr const char* kRecoverStatePage = "/asp-get/qvrcstate.asp";
constexpr const char* kSyncCommand = "sync&Pause=3&QvCgiVer=0x0001";
constexpr std::array<const char*, 4> kFlashAreas = {"ci", "wi", "si", "ri"};

constexpr int kCommandTimeoutSec = 60;
constexpr int kUpdateStatusTimeoutSec = 10;
constexpr int kUpgradeProgressTimeoutSec = 30;
constexpr int kShortPageTimeoutSec = 20;

// A request that waits long for its answer gets a whole-exchange deadline
// to match.
Clock::duration DeadlineFor(int timeoutSec) {
    // Whichever is longer of the page deadline and twice the time-out: a 60 s command gets at
    // least 120 s for the whole exchange.
    return std::max<Clock::duration>(kPageDeadline, std::chrono::seconds(2LL * timeoutSec));
}

// The body of an answer: what follows the header block.
std::string BodyOf(std::string text) {
    const size_t end = text.find("\r\n\r\n");
    // An answer without the blank line after its headers is returned whole.
    return end == std::string::npos ? std::move(text) : text.substr(end + 4);
}

RequestResult Succeeded() {
    return {true, ""};
}
RequestResult Failed(std::string statusKey = "") {
    return {false, std::move(statusKey)};
}

// Restart-like requests: no answer means the camera may already be going down.
RequestResult JudgeLikeReboot(int code) {
    if (code == kCgiUnauthorized) {
        return Failed("AuthFail");
    }
    if (code == kCgiNoAnswer) {
        return Failed("UpgradeSuccessButRebootFail");
    }
    return Succeeded();
}

// Page-missing succeeds here too; with reportNoAnswer false a lost answer fails without a status
// key, as the quiet progress poll needs.
RequestResult JudgeAnsweredOrMissing(int code, bool reportNoAnswer = true) {
    if (code == kCgiUnauthorized) {
        return Failed("AuthFail");
    }
    if (code == kCgiNoAnswer) {
        return Failed(reportNoAnswer ? "ConfigurationFail" : "");
    }
    return Succeeded();
}

// Anything but an answered code fails, page-missing included, and no status is set.
RequestResult JudgeAnswered(int code) {
    return code == kCgiAnswered ? Succeeded() : Failed();
}

void AdvancePageCounter(int& pageCounter) {
    // Cycles 0, 1, 2 and back to 0.
    pageCounter = pageCounter + 1 > 2 ? 0 : pageCounter + 1;
}

const char* RecoveryCgi(RecoveryKind kind) {
    switch (kind) {
        case RecoveryKind::kA:
            return "/cgi-bin/admin/recover_firmware_reva.cgi?UploadFile=/";
        case RecoveryKind::kG:
            return "/cgi-bin/admin/recover_firmware_revg.cgi?UploadFile=/";
        case RecoveryKind::kH:
            return "/cgi-bin/admin/recover_firmware_revh.cgi?UploadFile=/";
    }
    // Reached only for a value outside the enum; the file name is then appended to an empty path.
    return "";
}

}  // namespace

// useTls_ is computed from camera_, which is declared before it and so already holds the moved-in
// camera.
UpgradeSession::UpgradeSession(CgiCamera camera, std::string user, std::string password,
                               bool ipv4Only, AccessContext& context,
                               std::shared_ptr<UpgradeLog> log)
    : camera_(std::move(camera)),
      user_(std::move(user)),
      password_(std::move(password)),
      ipv4Only_(ipv4Only),
      useTls_(CgiUseTls(camera_)),
      context_(context),
      log_(std::move(log)) {}

void UpgradeSession::SetProbe(std::string isLimit, std::string isAuth) {
    isLimit_ = std::move(isLimit);
    isAuth_ = std::move(isAuth);
}

bool UpgradeSession::ProbeGivesDigest() const {
    return CgiChoosesDigest(isLimit_, isAuth_);
}

bool UpgradeSession::UsesDigest(AuthRule rule) const {
    switch (rule) {
        case AuthRule::kProbe:
            return ProbeGivesDigest();
        case AuthRule::kProductCode:
            // Until SetProductCode runs the code is empty, and an empty code counts as taking
            // Digest, so TLS requests under this rule then use Digest.
            return ProbeGivesDigest() || (useTls_ && ProductCodeTakesDigest(productCode_));
        case AuthRule::kBasicOnly:
            return false;
    }
    return false;
}

std::string UpgradeSession::BlankForm(std::string_view commandText) const {
    if (!ProbeGivesDigest()) {
        return std::string(commandText);
    }
    std::string text;
    for (const char c : commandText) {
        // Only blanks change: "fuc -r" becomes "fuc%20-r"; every other character is copied as it
        // is.
        text += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    return text;
}

bool UpgradeSession::Cancelled() const {
    // Without a cancel source the session is never cancelled.
    return context_.cancel != nullptr && context_.cancel->Cancelled();
}

void UpgradeSession::Log(std::string_view line) const {
    if (log_) {
        log_->Line(line);
    }
}

// The scheme the rule chose is sent over both transports, as the other
// features do; a password that merely looks tagged is still sent whole.
std::string UpgradeSession::Credential(bool digest) const {
    if (digest) {
        return "d:" + password_;
    }
    // Plain-HTTP Basic goes through UntaggedBasic instead of carrying a "b:" tag.
    return useTls_ ? "b:" + password_ : UntaggedBasic(password_);
}

int UpgradeSession::Get(std::string_view path, int timeoutSec, AuthRule rule, std::string* answer) {
    const auto target = MakeCameraTarget(camera_, CgiHostRule::kC, useTls_, ipv4Only_);
    // With no target nothing is sent, and lastUnanswered_ and seenAway_ keep their earlier values.
    if (!target) {
        return kCgiNoAnswer;
    }
    CameraAnswer reply =
        SendCameraRequest(*target, user_, Credential(UsesDigest(rule)), path, context_,
                          {timeoutSec, DeadlineFor(timeoutSec), ResponseDecoder::kBodyLimit});
    lastUnanswered_ = !reply.Answered();
    if (lastUnanswered_) {
        // Once a restart has been asked, any silent request marks the camera seen gone; only an
        // answered RequestReboot clears it again.
        seenAway_ = seenAway_ || restartAsked_;
        return kCgiNoAnswer;
    }
    // The code is judged on the full text, headers included; only the body goes to *answer, which
    // stays untouched when no answer came.
    const int code = CgiJudgeAnswer(reply.text);
    if (answer != nullptr) {
        *answer = BodyOf(std::move(reply.text));
    }
    return code;
}

RequestResult UpgradeSession::RunCameraCommand(const CameraCommand& command) {
    const int code =
        Get(kCommandCgiPath + BlankForm(command.text), command.timeoutSec, command.rule);
    return command.judge == CommandJudge::kLikeReboot ? JudgeLikeReboot(code) : JudgeAnswered(code);
}

RequestResult UpgradeSession::RequestReboot() {
    const int code = Get(kRebootPath, kCommandTimeoutSec, AuthRule::kProductCode);
    // Its own lost answer does not show the camera gone, nor undo a gone
    // camera seen before (asked again while it restarts).
    restartAsked_ = true;
    // An answered reboot request clears the seen-gone flag, so the camera must go silent again
    // before an answer counts as its return; an unanswered one keeps the flag.
    seenAway_ = seenAway_ && lastUnanswered_;
    return JudgeLikeReboot(code);
}

RequestResult UpgradeSession::RecoverFirmware(RecoveryKind kind, std::string_view fileName) {
    return JudgeLikeReboot(
        Get(RecoveryCgi(kind) + std::string(fileName), kCommandTimeoutSec, AuthRule::kProductCode));
}

RequestResult UpgradeSession::ChangeFlash(char family, std::string_view target,
                                          std::string_view fileName, int timeoutSec) {
    // ChangeFlash('a', "X", "f.bin") requests
    // "/goform/admin/chgFlash?Target=X&FilePath=/f.bin&QvMkChg=YES&CgiVer=0x0001".
    const std::string page = family == 'g' ? "/goform/admin/chgFlash2" : "/goform/admin/chgFlash";
    const std::string path = page + "?Target=" + std::string(target) + "&FilePath=/" +
                             std::string(fileName) + "&QvMkChg=YES&CgiVer=0x0001";
    return JudgeAnswered(Get(path, timeoutSec, AuthRule::kProductCode));
}

RequestResult UpgradeSession::WriteLocalFlash(int timeoutSec) {
    return JudgeAnswered(Get(kWriteLocalFlashPath, timeoutSec, AuthRule::kProductCode));
}

RequestResult UpgradeSession::StopStreaming() {
    return JudgeAnsweredOrMissing(
        Get(kStopStreamingPath, kCommandTimeoutSec, AuthRule::kProductCode));
}

RequestResult UpgradeSession::EnterUpdateMode() {
    return JudgeAnsweredOrMissing(
        Get(kEnterUpdateModePath, kCommandTimeoutSec, AuthRule::kProductCode));
}

RequestResult UpgradeSession::PollUpdateStatus(int& pageCounter, std::string& value) {
    std::string answer;
    // Counter 0 reads the update-status page, 1 or 2 the refresh page; a missing page moves the
    // counter and still succeeds, and a lost answer fails with "ConfigurationFail".
    const int code = Get(pageCounter == 0 ? kUpdateStatusPage : kRefreshPage,
                         kUpdateStatusTimeoutSec, AuthRule::kProductCode, &answer);
    if (code == kCgiPageMissing) {
        AdvancePageCounter(pageCounter);
    } else if (code == kCgiAnswered) {
        // value keeps its old text when UPDATE_STATUS is absent from the page.
        value = ReadStateValue(answer, StateKey::kUpdateStatus).value_or(value);
    }
    return JudgeAnsweredOrMissing(code);
}

RequestResult UpgradeSession::PollUpgradeProgress(int& pageCounter, bool quiet,
                                                  std::string& value) {
    std::string answer;
    const int code = Get(pageCounter == 0 ? kUpgradeStatePage : kRefreshPage,
                         kUpgradeProgressTimeoutSec, AuthRule::kProductCode, &answer);
    if (code == kCgiPageMissing) {
        AdvancePageCounter(pageCounter);
    } else if (code == kCgiAnswered) {
        value = ReadStateValue(answer, StateKey::kProgress).value_or(value);
    }
    // quiet turns a lost answer into a failure without a status key.
    return JudgeAnsweredOrMissing(code, !quiet);
}

RequestResult UpgradeSession::CheckUpgradeReboot() {
    return JudgeAnsweredOrMissing(
        Get(kUpgradeRebootPage, kShortPageTimeoutSec, AuthRule::kProductCode));
}

RequestResult UpgradeSession::PollRecoverState(std::string& value) {
    std::string answer;
    // There is no page counter here: a missing recover-state page succeeds and leaves value
    // unchanged.
    const int code = Get(kRecoverStatePage, kShortPageTimeoutSec, AuthRule::kProductCode, &answer);
    if (code == kCgiAnswered) {
        value = ReadStateValue(answer, StateKey::kRecoverState).value_or(value);
    }
    return JudgeAnsweredOrMissing(code);
}

RequestResult UpgradeSession::ReleaseFlashAreas() {
    for (const char* area : kFlashAreas) {
        // The blanks are already written as %20, so the text is the same whatever the probe says;
        // the areas go in the order ci, wi, si, ri.
        const std::string command =
            std::string("/usr/sbin/fuc%20-r%20") + area + "&Pause=3&QvCgiVer=0x0001";
        // A missing page counts as failure here as well.
        if (Get(kCommandCgiPath + command, kCommandTimeoutSec, AuthRule::kBasicOnly) !=
            kCgiAnswered) {
            return Failed();
        }
    }
    return Succeeded();
}

RequestResult UpgradeSession::SyncStorage() {
    // kSyncCommand holds no blank, so BlankForm leaves it as it is.
    const std::string path = kCommandCgiPath + BlankForm(kSyncCommand);
    // This first answer is ignored; only the Basic request below decides.
    Get(path, kCommandTimeoutSec, AuthRule::kProductCode);
    return JudgeAnswered(Get(path, kCommandTimeoutSec, AuthRule::kBasicOnly));
}

RequestResult UpgradeSession::UploadFirmwareFile(const std::filesystem::path& file,
                                                 int timeoutSec) {
    Log("PostUploadCgi Start \r\n");
    const std::string partName = file.filename().string();
    std::shared_ptr<const FileBytes> bytes;
    const auto target = MakeCameraTarget(camera_, CgiHostRule::kC, useTls_, ipv4Only_);
    // No target, or a load result of zero or less, fails before anything is sent; the bytes are
    // shared with the cache.
    if (!target || UploadFileCache::Instance().Load(file.string(), bytes) <= 0) {
        Log("PostUploadCgi Error \r\n");
        return Failed();
    }
    // The answer may take the longest of the upload answer deadline and DeadlineFor(timeoutSec).
    const RequestLimits answerLimits{
        timeoutSec, std::max<Clock::duration>(kUploadAnswerDeadline, DeadlineFor(timeoutSec)),
        kAnswerLimit};
    const CameraAnswer answer =
        SendCameraUpload(*target, user_, Credential(ProbeGivesDigest()), kFirmwareUploadPath,
                         UploadFile{partName, *bytes}, timeoutSec, context_, answerLimits);
    if (!answer.Answered() || CgiJudgeAnswer(answer.text) != kCgiAnswered) {
        Log("PostUploadCgi Error \r\n");
        return Failed();
    }
    Log("CheckServerWriteFile Start \r\n");
    // Either failure text in the answer fails the upload even though the answer code was good.
    if (answer.text.find("File open failed!") != std::string::npos ||
        answer.text.find("File write failed.") != std::string::npos) {
        Log("CheckServerWriteFile Error \r\n");
        return Failed();
    }
    Log("CheckUploadFileSize Start \r\n");
    // The bytes that went out, not a second reading of the file.
    const uint64_t sent = bytes->size();
    const UploadSizeCheck check = CheckUploadedSize(answer.text, sent);
    // The reported size is -1 when the camera's count was missing, zero or unreadable.
    Log("UpLoad File Size Check =  (Local File Size)" + std::to_string(sent) +
        " : (Upload File Size)" + std::to_string(check.reported) + " \r\n");
    if (!check.good) {
        Log("CheckUploadFileSize Error \r\n");
        return Failed();
    }
    return Succeeded();
}

}  // namespace vistrel
