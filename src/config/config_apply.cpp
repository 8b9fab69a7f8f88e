/*
 * Restores a saved configuration set onto one camera and wraps that as a batch job. RunRow reads
 * the set's files from disk first and probes the camera's access. It then builds an ApplyRow bound
 * to one target and credential, sends each module's settings, uploads the control file and the
 * optional IP filter file, moves them into place with camera commands, and applies them. A failing
 * step throws RowFailure and a cancel throws RowStopped; ApplyConfigToCamera turns both into an
 * ApplyResult. Rows share an ApplyRunState: an IP filter failure marks the run ended, and later
 * jobs then skip their camera.
 */
#include "config/config_apply.h"

#include <limits>
#include <utility>

#include "access/camera_target.h"
#include "config/safe_name.h"
#include "platform/number_text.h"
#include "platform/thread_priority.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

// Seconds each request may wait: settings and apply requests 5, the move and restart commands 100,
// and an upload 500.
constexpr int kSettingsTimeoutSec = 5;
constexpr int kCommandTimeoutSec = 100;
constexpr int kUploadTimeoutSec = 500;
// The settings pages answer with a whole page; only its status matters.
constexpr size_t kSettingsAnswerLimit = 204800;

// Thrown wherever a request reports a cancel, so a row stops at its next request and ends as
// kCancelled.
struct RowStopped {};

// A row's failure: its status and why.
struct RowFailure {
    std::string statusKey;
    std::string detail;
    // Set only for the IP filter steps; ApplyConfigToCamera then marks the shared run ended.
    bool endsRun = false;
};

void AppendIf(std::string& path, bool condition, const char* field, int32_t value) {
    if (condition) {
        path += field + std::to_string(value);
    }
}

// The size is checked before reading and the byte count again after, so a file that shrinks in
// between is refused. The control file passes equal bounds, which demands its exact size.
std::optional<std::string> ReadLocalFile(const fs::path& path, size_t minimum, size_t maximum) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || !fs::is_regular_file(path, ec) || size < minimum || size > maximum) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.size() < minimum) {
        return std::nullopt;
    }
    return bytes;
}

// The files a row uploads, read before the camera's first request.
struct RowFiles {
    std::string control;
    std::optional<std::string> ipFilter;
};

// Carries one camera's target and credential through the request steps. Each public step throws
// RowFailure or RowStopped instead of returning a status, so RunRow reads as a plain sequence.
class ApplyRow {
  public:
    ApplyRow(const ConfigCamera& camera, const LoadedSet& set, CameraTarget target,
             std::string adminId, std::string credential, const ApplyOptions& options,
             AccessContext& context)
        : camera_(camera),
          set_(set),
          target_(std::move(target)),
          adminId_(std::move(adminId)),
          credential_(std::move(credential)),
          options_(options),
          context_(context) {}

    void SendSettings() {
        // Modules go in the header's order, and index 0 gets the motion detection fields; for each
        // module the video request comes before the port request.
        for (size_t i = 0; i < set_.header.modules.size(); ++i) {
            const CamModuleInfo& module = set_.header.modules[i];
            if (module.codecType >= 0) {
                Require(VideoSettingsPath(module), kSettingsTimeoutSec, {"Fail", "", false});
            }
            // The RowFailure given here is a template: Require fills in its detail before
            // throwing.
            Require(PortSettingsPath(module, i == 0), kSettingsTimeoutSec, {"Fail", "", false});
        }
    }

    void TransferControlFile(const std::string& bytes) {
        if (!Transfer(ControlFileName(camera_.model), bytes)) {
            // A control file upload failure does not end the run; the same failure for the IP
            // filter file does.
            throw RowFailure{"TransferFileFail", "the control file upload failed", false};
        }
    }

    void TransferIpFilter(const std::string& bytes) {
        if (!Transfer(kIpFilterFileName, bytes)) {
            throw RowFailure{"IpFilterTransferFileFail", "the IP filter file upload failed", true};
        }
    }

    void MoveControlFile() {
        Require(MoveControlFilePath(camera_.model, set_.header.modelCode), kCommandTimeoutSec,
                {"TransferFileFail", "", false});
    }
    void MoveIpFilter() {
        Require(kMoveIpFilterPath, kCommandTimeoutSec, {"IpFilterTransferFileFail", "", true});
    }
    void ApplyControlFile() {
        Require(kApplyControlPath, kSettingsTimeoutSec, {"ApplyFail", "", false});
    }
    void RestartIpFilter() {
        Require(kRestartIpFilterPath, kCommandTimeoutSec, {"IpFilterApplyFail", "", true});
    }

  private:
    CameraAnswer Get(const std::string& path, int timeoutSec) {
        CameraAnswer answer = SendCameraRequest(target_, adminId_, credential_, path, context_,
                                                {timeoutSec, kPageDeadline, kSettingsAnswerLimit});
        // Any other failure is returned for Require to judge; only a cancel is thrown here.
        if (answer.failure == AccessFailure::kCancelled) {
            throw RowStopped{};
        }
        return answer;
    }

    // A request the camera must answer, and not as unauthorized or missing.
    void Require(const std::string& path, int timeoutSec, RowFailure failure) {
        const CameraAnswer answer = Get(path, timeoutSec);
        // An answer counts only if it arrived and CgiJudgeAnswer rates its text as answered.
        // Example detail: "/cgi-bin/admin/qvcamset.cgi: " followed by the answer's description,
        // with the query cut off at '?'.
        if (!answer.Answered() || CgiJudgeAnswer(answer.text) != kCgiAnswered) {
            failure.detail = path.substr(0, path.find('?')) + ": " + DescribeAnswer(answer);
            throw failure;
        }
    }

    void Log(std::string_view line) {
        // The log is optional; without one the trace lines are dropped.
        if (options_.log) {
            options_.log->Line(line);
        }
    }

    // Three checks run in turn, each traced to the log: the upload was answered and not as
    // unauthorized, the camera reports no open or write error, and the size it says it stored
    // equals the bytes sent.
    bool Transfer(const std::string& name, const std::string& bytes) {
        Log("PostUploadCgi Start \r\n");
        const CameraAnswer answer =
            SendCameraUpload(target_, adminId_, credential_, kUploadPagePath,
                             UploadFile{name, bytes}, kUploadTimeoutSec, context_);
        if (answer.failure == AccessFailure::kCancelled) {
            throw RowStopped{};
        }
        if (!answer.Answered() || answer.text.find("Unauthorized") != std::string::npos) {
            Log("PostUploadCgi Error \r\n");
            return false;
        }
        Log("CheckServerWriteFile Start \r\n");
        if (answer.text.find("File open failed!") != std::string::npos ||
            answer.text.find("File write failed.") != std::string::npos) {
            Log("CheckServerWriteFile Error \r\n");
            return false;
        }
        Log("CheckUploadFileSize Start \r\n");
        // A missing size reads as -1, which never equals a byte count, so it fails the size check.
        const long stored = UploadedFileSize(answer.text).value_or(-1);
        Log("UpLoad File Size Check =  (Local File Size)" + std::to_string(bytes.size()) +
            " : (Upload File Size)" + std::to_string(stored) + " \r\n");
        if (stored != static_cast<long>(bytes.size())) {
            Log("CheckUploadFileSize Error \r\n");
            return false;
        }
        return true;
    }

    const ConfigCamera& camera_;
    const LoadedSet& set_;
    const CameraTarget target_;
    const std::string adminId_;
    const std::string credential_;
    const ApplyOptions& options_;
    AccessContext& context_;
};

// The set's files from the folder its header came from, checked before the
// camera hears anything of this row.
RowFiles ReadRowFiles(const LoadedSet& set, const std::string& model, bool withIpFilter) {
    // Both files are read before any request, so a missing or wrong-sized file fails the row with
    // the camera untouched; a missing IP filter file also ends the run.
    RowFiles files;
    // The header's control file size is the exact size the local file must have.
    const auto size = static_cast<size_t>(set.header.controlFileSize);
    auto control = ReadLocalFile(set.folder / ControlFileName(model), size, size);
    if (!control) {
        throw RowFailure{"TransferFileFail",
                         (set.folder / ControlFileName(model)).string() + " is missing or not " +
                             std::to_string(size) + " bytes",
                         false};
    }
    files.control = std::move(*control);
    if (withIpFilter) {
        files.ipFilter = ReadLocalFile(set.folder / kIpFilterFileName, 1, kMaxControlFileSize);
        if (!files.ipFilter) {
            throw RowFailure{"IpFilterTransferFileFail",
                             (set.folder / kIpFilterFileName).string() + " is missing or unusable",
                             true};
        }
    }
    return files;
}

ApplyResult Result(RowOutcome outcome, std::string statusKey, std::string detail) {
    ApplyResult result;
    result.outcome = outcome;
    result.statusKey = std::move(statusKey);
    result.detail = std::move(detail);
    return result;
}

ApplyResult RunRow(const ConfigCamera& camera, const LoadedSet& set, const std::string& adminId,
                   const std::string& password, const ApplyOptions& options, AccessContext& context,
                   IRowProgress& progress) {
    // The model text forms file names and the move command, so an unsafe one fails the row before
    // any file is read.
    if (!IsSafeModelName(camera.model)) {
        return Result(RowOutcome::kFailed, "Fail", "the model text is not a usable file name");
    }
    const RowFiles files = ReadRowFiles(set, camera.model, options.withIpFilter);
    progress.Update({"Working", "", -1});
    const bool useTls = CgiUseTls(camera.cgi);
    const AccessProbe probe =
        ProbeCameraAccess(camera.cgi, kProbeConfigApply, adminId, password, context, useTls);
    // Checked here so that a cancel during the probe stops the row before its first settings
    // request.
    if (context.cancel != nullptr && context.cancel->Cancelled()) {
        throw RowStopped{};
    }
    auto target = MakeCameraTarget(camera.cgi, CgiHostRule::kD, useTls);
    if (!target) {
        return Result(RowOutcome::kFailed, "Fail",
                      AccessFailureText(AccessFailure::kRefusedTarget));
    }
    // When the probe's limit and auth flags choose digest, the password is passed with a "d:"
    // prefix.
    const bool digest = CgiChoosesDigest(probe.isLimit, probe.isAuth);
    ApplyRow row(camera, set, std::move(*target), adminId, digest ? "d:" + password : password,
                 options, context);
    row.SendSettings();
    progress.Update({"Success", "settings sent; transferring files", -1});
    // Only upload failures set transferFailed; the failure is rethrown so the result still comes
    // from ApplyConfigToCamera.
    try {
        row.TransferControlFile(files.control);
        if (files.ipFilter) {
            row.TransferIpFilter(*files.ipFilter);
        }
    } catch (const RowFailure&) {
        options.run->transferFailed = true;
        throw;
    }
    // Files are moved only after every upload has succeeded, and applied only after the moves.
    row.MoveControlFile();
    if (files.ipFilter) {
        row.MoveIpFilter();
    }
    row.ApplyControlFile();
    row.RestartIpFilter();
    return Result(RowOutcome::kSucceeded, "Success", "");
}

}  // namespace

std::string VideoSettingsPath(const CamModuleInfo& module) {
    // Example: module 2, port 1, codec 3, format 0 and no time stamp give
    // "...qvvmdset.cgi?QvModId=2&CodecType1=3&VideoFormat=0&QvCgiVer=0x0001".
    std::string path = "/cgi-bin/admin/qvvmdset.cgi?QvModId=" + std::to_string(module.moduleId);
    // Negative values mean absent and are left out of the query.
    AppendIf(path, module.osdTimeStamp >= 0, "&OsdTimeStamp=", module.osdTimeStamp);
    if (module.codecType >= 0) {
        path +=
            "&CodecType" + std::to_string(module.portId) + "=" + std::to_string(module.codecType);
        path += "&VideoFormat=" + std::to_string(module.videoFormat);
    }
    return path + "&QvCgiVer=0x0001";
}

std::string PortSettingsPath(const CamModuleInfo& module, bool firstModule) {
    std::string path = "/cgi-bin/admin/qvcamset.cgi?QvModId=" + std::to_string(module.moduleId) +
                       "&PortId=" + std::to_string(module.portId);
    AppendIf(path, module.audioInstalled >= 0, "&AudioInstalled=", module.audioInstalled);
    AppendIf(path, module.cbrValue >= 0, "&CbrValue=", module.cbrValue);
    AppendIf(path, module.frameRate >= 0, "&FrameRate=", module.frameRate);
    AppendIf(path, module.gopValue >= 0, "&GopValue=", module.gopValue);
    AppendIf(path, module.imgSize >= 0, "&ImgSize=", module.imgSize);
    AppendIf(path, firstModule && module.mdEnable >= 0, "&MdEnable=", module.mdEnable);
    // MdSens is kept from -100 up, so negative sensitivities are sent; the other fields need 0 or
    // more.
    AppendIf(path, firstModule && module.mdSens >= -100, "&MdSens=", module.mdSens);
    AppendIf(path, module.quality >= 0, "&Quality=", module.quality);
    return path + "&QvCgiVer=0x0001";
}

std::string MoveControlFilePath(const std::string& model, const std::string& modelCode) {
    // %20 encodes a space, so the command is "mv -f /<control file>
    // /opt/nss/etc/QvConf/QvCamCtlConf<code>.bin".
    return "/cgi-bin/admin/qvdosyscmd.cgi?RetOpt=1&Command=mv%20-f%20/" + ControlFileName(model) +
           "%20/opt/nss/etc/QvConf/QvCamCtlConf" + modelCode + ".bin&QvCgiVer=0x0001";
}

std::optional<long> UploadedFileSize(std::string_view answer) {
    std::string text;
    for (const char c : answer) {
        // Example: "UPLD_FILEBYTESIZE = 1024 ;" becomes "UPLD_FILEBYTESIZE=1024;", which gives
        // 1024.
        if (c != ' ') {
            text += c;
        }
    }
    const size_t key = text.find("UPLD_FILEBYTESIZE");
    // Each search starts from the previous find and npos carries through, so a missing key, '=' or
    // ';' all give none.
    const size_t equals = key == std::string::npos ? key : text.find('=', key);
    const size_t end = equals == std::string::npos ? equals : text.find(';', equals);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const auto size = ParseInteger(std::string_view(text).substr(equals + 1, end - equals - 1), 1,
                                   std::numeric_limits<int32_t>::max());
    if (!size) {
        return std::nullopt;
    }
    return static_cast<long>(*size);
}

std::shared_ptr<ApplyLog> ApplyLog::Create(const fs::path& path) {
    // Truncating on open means each run starts with an empty trace.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it; new is used inside the
    // shared_ptr instead.
    return std::shared_ptr<ApplyLog>(new ApplyLog(std::move(file)));
}

void ApplyLog::Line(std::string_view line) {
    // The lock keeps concurrent callers' lines whole, and the flush puts each line on disk before
    // the next step.
    const std::lock_guard lock(mutex_);
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
    file_.flush();
}

ApplyResult ApplyConfigToCamera(const ConfigCamera& camera, const LoadedSet* set,
                                const std::string& adminId, const std::string& password,
                                const ApplyOptions& options, AccessContext& context,
                                IRowProgress& progress) {
    // With no set, the row fails as NoData before any file or camera is touched.
    if (set == nullptr) {
        return Result(RowOutcome::kFailed, "NoData", "no saved set of model " + camera.model);
    }
    try {
        return RunRow(camera, *set, adminId, password, options, context, progress);
    } catch (const RowFailure& failure) {
        // Only IP filter failures end the run; later jobs see run->ended and skip their camera.
        if (failure.endsRun) {
            options.run->ended = true;
        }
        return Result(RowOutcome::kFailed, failure.statusKey, failure.detail);
    } catch (const RowStopped&) {
        return Result(RowOutcome::kCancelled, "", AccessFailureText(AccessFailure::kCancelled));
    }
}

BatchJob MakeApplyJob(ConfigCamera camera, std::optional<LoadedSet> set, std::string adminId,
                      std::string password, ApplyOptions options, JobAccess access,
                      std::shared_ptr<ApplyResult> result) {
    // Everything is captured by value, so the job owns its data after the caller's copies are
    // gone.
    return [camera = std::move(camera), set = std::move(set), adminId = std::move(adminId),
            password = std::move(password), options = std::move(options), access,
            result = std::move(result)](size_t, const CancelToken& cancel, IRowProgress& progress) {
        // Checked first, so a row reached after an IP filter failure makes no request at all.
        if (options.run->ended) {
            *result = Result(RowOutcome::kCancelled, "", "the run ended at an IP filter failure");
            return result->outcome;
        }
        LowerCurrentThreadPriority();
        // The context is built for each job from that job's own cancel token.
        AccessContext context = access.ContextFor(cancel);
        *result = ApplyConfigToCamera(camera, set ? &*set : nullptr, adminId, password, options,
                                      context, progress);
        // The final status is reported even on failure or cancel, after the steps' own progress
        // updates.
        progress.Update({result->statusKey, result->detail, -1});
        return result->outcome;
    };
}

}  // namespace vistrel
