/*
 * Reads one camera's configuration through its CGI pages and writes it as that model's set.
 * ExtractCameraConfig checks the model name, probes access to learn the credential form, checks
 * the firmware version and builds the target. RowRequests then carries every request of the row,
 * and turns a cancelled answer into a RowStopped throw that ExtractCameraConfig catches as a
 * cancelled outcome. ExtractFrom reads the ports, the model code, the control file and, when
 * asked, the IP filter file, and writes nothing until all of them were read.
 */
#include "config/config_extraction.h"

#include <algorithm>
#include <cstdio>

#include "access/camera_target.h"
#include "config/camera_pages.h"
#include "config/safe_name.h"
#include "platform/thread_priority.h"

namespace vistrel {

namespace {

// The access page gets a longer timeout than the port and file pages; it is fetched again before
// each port.
constexpr int kAccessPageTimeoutSec = 10;
constexpr int kPageTimeoutSec = 5;
// Ports 0 to 3 are tried, and at least two must be read for the backup to go on.
constexpr size_t kPortCount = 4;
constexpr size_t kMinCountedPorts = 2;
// A file answer: up to 2048 header bytes and a body of up to 2048 bytes.
constexpr size_t kFileAnswerLimit = 4096;
// The IP filter file's path on the camera; it is always fetched through the admin file CGI.
constexpr const char* kIpFilterCameraPath = "/etc/sysconfig/syipfilter.conf";

// Thrown out of the row's sequence when the run is stopped.
struct RowStopped {};

// files stays empty here; only the success path of ExtractFrom fills it.
ExtractionResult Outcome(RowOutcome outcome, std::string statusKey, std::string detail) {
    ExtractionResult result;
    result.outcome = outcome;
    result.statusKey = std::move(statusKey);
    result.detail = std::move(detail);
    return result;
}

ExtractionResult Failed(std::string statusKey, std::string detail) {
    return Outcome(RowOutcome::kFailed, std::move(statusKey), std::move(detail));
}

// The requests of one row: one host, one credential, one TLS choice.
class RowRequests {
  public:
    // The context is held by reference and must outlive the requests. The target, user and
    // credential are fixed for the whole row.
    RowRequests(CameraTarget target, std::string user, std::string credential,
                AccessContext& context)
        : target_(std::move(target)),
          user_(std::move(user)),
          credential_(std::move(credential)),
          context_(context) {}

    // Every request of the row passes through here, so a cancellation anywhere in the sequence
    // unwinds to the catch in ExtractCameraConfig. Other failures come back in the answer for the
    // caller to judge.
    CameraAnswer Get(const std::string& path, int timeoutSec, size_t limit = kAnswerLimit) {
        CameraAnswer answer = SendCameraRequest(target_, user_, credential_, path, context_,
                                                {timeoutSec, kPageDeadline, limit});
        if (answer.failure == AccessFailure::kCancelled) {
            throw RowStopped{};
        }
        return answer;
    }

    // A page read whole and not answered as unauthorized or missing.
    std::optional<std::string> Page(const std::string& path, int timeoutSec) {
        CameraAnswer answer = Get(path, timeoutSec);
        // A cut answer fails even when the camera did answer, because the page is parsed whole.
        // The reason is kept for the row's detail text.
        if (!answer.Answered() || answer.cut || CgiJudgeAnswer(answer.text) != kCgiAnswered) {
            lastProblem_ = path + ": " + DescribeAnswer(answer);
            return std::nullopt;
        }
        return std::move(answer.text);
    }

    // Holds only the most recent failed page; a later success does not clear it.
    const std::string& LastProblem() const { return lastProblem_; }

  private:
    const CameraTarget target_;
    const std::string user_;
    const std::string credential_;
    AccessContext& context_;
    std::string lastProblem_;
};

// Example: page "qvcamget.asp" and port 2 give
// "/asp-get/qvcamget.asp?QvModId=0&PortId=2&QvCgiVer=0x0001".
std::string PortPagePath(const char* page, size_t port) {
    char path[96];
    std::snprintf(path, sizeof path, "/asp-get/%s?QvModId=0&PortId=%zu&QvCgiVer=0x0001", page,
                  port);
    return path;
}

std::optional<CamModuleInfo> ReadPort(RowRequests& requests, size_t port) {
    // The access page's text is discarded; only whether it was read matters, and a failure there
    // fails the port.
    if (!requests.Page("/admin/aindex.asp", kAccessPageTimeoutSec)) {
        return std::nullopt;
    }
    const auto settings = requests.Page(PortPagePath("qvcamget.asp", port), kPageTimeoutSec);
    if (!settings) {
        return std::nullopt;
    }
    // The settings page yields the module, and the video format comes from a second page and is
    // set on it, so a failure of either page fails the port.
    auto module = ParsePortSettingsPage(*settings);
    if (!module) {
        return std::nullopt;
    }
    const auto format = requests.Page(PortPagePath("qvvmdget.asp", port), kPageTimeoutSec);
    if (!format) {
        return std::nullopt;
    }
    const auto videoFormat = ParseVideoFormatPage(*format);
    if (!videoFormat) {
        return std::nullopt;
    }
    module->videoFormat = *videoFormat;
    return module;
}

// Ports 0 to 3 in turn: a read port counts when it has a name or fewer than
// two were counted; an unnamed port after two ends the list, and so does a
// failed one after two. None when fewer than two could be read.
std::optional<std::vector<CamModuleInfo>> ReadPorts(RowRequests& requests) {
    std::vector<CamModuleInfo> modules;
    for (size_t port = 0; port < kPortCount; ++port) {
        auto module = ReadPort(requests, port);
        if (!module) {
            // Example: ports 0 and 1 read and port 2 fails, so the list ends with two. Port 0 read
            // and port 1 fails, so there is none.
            if (modules.size() >= kMinCountedPorts) {
                break;
            }
            return std::nullopt;
        }
        // Ports 0 and 1 are kept even without a name. Example: names "A", "", "", "B" keep ports 0
        // and 1 and stop at port 2.
        if (module->cameraName.empty() && modules.size() >= kMinCountedPorts) {
            break;
        }
        modules.push_back(std::move(*module));
    }
    return modules;
}

// adminPage picks the admin CGI. The camera path goes into the query unchanged.
std::string FileGetPath(const std::string& cameraPath, bool adminPage) {
    return std::string(adminPage ? "/cgi-bin/admin/qvfileget.cgi" : "/cgi-bin/qvfileget.cgi") +
           "?FilePath=" + cameraPath + "&QvCgiVer=0x0001";
}

struct DownloadOutcome {
    std::optional<std::string> bytes;
    std::string statusKey;  // on failure
    std::string detail;
};

// Maps JudgeFileDownload's verdict to an ExtractionDlg status key and a detail text. Bytes come
// back only for an OK verdict with a non-empty file.
DownloadOutcome DownloadFile(RowRequests& requests, const std::string& path) {
    const CameraAnswer answer = requests.Get(path, kPageTimeoutSec, kFileAnswerLimit);
    // A cut or unanswered reply is passed on as not whole.
    const FileDownload download = JudgeFileDownload(answer.text, answer.Answered() && !answer.cut);
    switch (download.result) {
        case FileDownload::Result::kOk:
            if (download.bytes.empty()) {
                return {std::nullopt, "NotSupport", path + ": the file is empty"};
            }
            return {download.bytes, "", ""};
        case FileDownload::Result::kCannotOpen:
            return {std::nullopt, "NotSupportModel", path + ": the camera has no such file"};
        case FileDownload::Result::kNoOk:
            return {std::nullopt, "NotSupport", path + ": " + DescribeAnswer(answer)};
        // A broken download falls through to the return below. Its detail names the size limit
        // when the camera answered, and the transport reason otherwise.
        case FileDownload::Result::kBroken:
            break;
    }
    return {std::nullopt, "NotSupport",
            path + ": " +
                (answer.Answered() ? "not a whole file of at most 2048 bytes"
                                   : DescribeAnswer(answer))};
}

ExtractionResult ExtractFrom(RowRequests& requests, const ConfigCamera& camera,
                             const ExtractionOptions& options) {
    auto modules = ReadPorts(requests);
    if (!modules) {
        return Failed("ExtractionFail",
                      "fewer than two ports could be read; " + requests.LastProblem());
    }
    // A missing page gives NotSupport with the page's problem. A page without a valid code gives
    // NotSupportModel.
    const auto codePage = requests.Page("/asp-get/qvsvrinf.asp?QvModId=0", kPageTimeoutSec);
    const auto modelCode = codePage ? ParseModelCode(*codePage) : std::nullopt;
    if (!modelCode) {
        return Failed(codePage ? "NotSupportModel" : "NotSupport",
                      codePage ? "the server information page holds no valid model code"
                               : requests.LastProblem());
    }
    // The model code becomes part of the control file's camera path; the firmware version decides
    // whether the plain or the admin file CGI fetches it.
    const std::string controlPath = "/opt/nss/etc/QvConf/QvCamCtlConf" + *modelCode + ".bin";
    DownloadOutcome control =
        DownloadFile(requests, FileGetPath(controlPath, !UsesPlainFileCgi(camera.version)));
    if (!control.bytes) {
        return Failed(control.statusKey, control.detail);
    }
    ConfigSet set;
    // The filter file is read only when asked and, like the control file, before anything is
    // written, so a failed download leaves the folder untouched.
    if (options.withIpFilter) {
        DownloadOutcome filter = DownloadFile(requests, FileGetPath(kIpFilterCameraPath, true));
        if (!filter.bytes) {
            return Failed(filter.statusKey, filter.detail);
        }
        set.ipFilter = std::move(filter.bytes);
    }
    // The header records the control file's byte count, which loading later uses to cut the
    // control file back to size.
    set.header = {camera.model, std::move(*modules), *modelCode,
                  static_cast<int32_t>(control.bytes->size())};
    set.controlFile = std::move(*control.bytes);
    std::string error;
    // WriteConfigSet creates the model folder under options.folder when it is missing.
    auto written = WriteConfigSet(options.folder, set, error);
    if (!written) {
        return Failed("ExtractionFail", error);
    }
    ExtractionResult result = Outcome(RowOutcome::kSucceeded, "ExtractionEnd", "");
    result.files = std::move(*written);
    return result;
}

}  // namespace

// Each camera is compared with the cameras already chosen. Example: models A, B, A, C give rows 0,
// 1 and 3.
std::vector<size_t> FirstCameraOfEachModel(std::span<const ConfigCamera> cameras) {
    std::vector<size_t> rows;
    for (size_t i = 0; i < cameras.size(); ++i) {
        const bool seen = std::any_of(rows.begin(), rows.end(), [&](size_t row) {
            return cameras[row].model == cameras[i].model;
        });
        if (!seen) {
            rows.push_back(i);
        }
    }
    return rows;
}

ExtractionResult ExtractCameraConfig(const ConfigCamera& camera, const std::string& adminId,
                                     const std::string& password, const ExtractionOptions& options,
                                     AccessContext& context, bool ipv4Only) {
    // The model text names the folder written into, so an unusable one fails before any request is
    // sent.
    if (!IsSafeModelName(camera.model)) {
        return Failed("NotSupportModel", "the model text is not a usable folder name");
    }
    const bool useTls = CgiUseTlsForExtraction(camera.cgi);
    const AccessProbe probe = ProbeCameraAccess(camera.cgi, kProbeConfigExtract, adminId, password,
                                                context, useTls, ipv4Only);
    // Only a cancellation during the probe stops the row here; the probe's isLimit and isAuth
    // later shape the credential text.
    if (context.cancel != nullptr && context.cancel->Cancelled()) {
        return Outcome(RowOutcome::kCancelled, "", AccessFailureText(AccessFailure::kCancelled));
    }
    // The version check comes after the probe, so an unsupported firmware is reported only when
    // the run was not stopped.
    if (!HasExtractionVersion(camera.version)) {
        return Failed("NotSupportTo", "firmware " + camera.version + " has no settings pages");
    }
    // A target that cannot be built is reported as ExtractionFail with the refused-target text.
    auto target = MakeCameraTarget(camera.cgi, CgiHostRule::kAPrime, useTls, ipv4Only);
    if (!target) {
        return Failed("ExtractionFail", AccessFailureText(AccessFailure::kRefusedTarget));
    }
    RowRequests requests(std::move(*target), adminId,
                         CgiCredentialText(password, probe.isLimit, probe.isAuth, useTls), context);
    try {
        return ExtractFrom(requests, camera, options);
    } catch (const RowStopped&) {
        return Outcome(RowOutcome::kCancelled, "", AccessFailureText(AccessFailure::kCancelled));
    }
}

BatchJob MakeExtractionJob(ConfigCamera camera, std::string adminId, std::string password,
                           ExtractionOptions options, JobAccess access,
                           std::shared_ptr<ExtractionResult> result) {
    // ipv4Only is read from access and captured by value, like the camera, credentials and
    // options, so the job owns copies of everything it uses.
    const bool ipv4Only = access.ipv4Only;
    return MakeSequenceJob(
        access, std::move(result),
        [camera = std::move(camera), adminId = std::move(adminId), password = std::move(password),
         options = std::move(options), ipv4Only](AccessContext& context) {
            // Lowers the priority of whichever thread runs the job, each time it runs.
            LowerCurrentThreadPriority();
            return ExtractCameraConfig(camera, adminId, password, options, context, ipv4Only);
        });
}

}  // namespace vistrel
