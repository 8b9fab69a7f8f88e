#pragma once

// Copying a saved configuration set onto a camera of the same model.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "access/camera_request.h"
#include "batch/batch_job.h"
#include "config/config_camera.h"
#include "config/config_files.h"
#include "security/camera_job.h"

namespace vistrel {

inline constexpr CgiProbeParams kProbeConfigApply{60, CgiHostRule::kD, CgiTlsChoice::kCaller, true};
inline constexpr const char* kDefaultCameraAddress = "10.20.30.40";
inline constexpr const char* kUploadPagePath = "/goform/admin/fileUpload";
inline constexpr const char* kApplyControlPath = "/cgi-bin/admin/qvcamctlapply.cgi?CgiVer=0x0001";
inline constexpr const char* kMoveIpFilterPath =
    "/cgi-bin/admin/qvdosyscmd.cgi?RetOpt=1&Command=mv%20-f%20/syipfilter.conf%20/etc/sysconfig/"
    "syipfilter.conf&QvCgiVer=0x0001";
inline constexpr const char* kRestartIpFilterPath =
    "/cgi-bin/admin/qvdosyscmd.cgi?RetOpt=1&Command=/usr/local/bin/ipfilter.sh%20restart&"
    "QvCgiVer=0x0001";

// The settings requests of one module; the motion detection fields go with
// the first module only. The video settings are sent only for a codec type
// of 0 or more.
std::string VideoSettingsPath(const CamModuleInfo& module);
std::string PortSettingsPath(const CamModuleInfo& module, bool firstModule);
// Moves the uploaded control file into place; model and code must be safe names.
std::string MoveControlFilePath(const std::string& model, const std::string& modelCode);

// The size the upload page says it stored: the number between the first
// '=' and ';' after "UPLD_FILEBYTESIZE" (blanks ignored); none when missing or 0.
std::optional<long> UploadedFileSize(std::string_view answer);

// The transfer trace, one line per check, written as the restore goes.
class ApplyLog {
  public:
    // Creates (or empties) the file; none when it cannot be written.
    static std::shared_ptr<ApplyLog> Create(const std::filesystem::path& path);
    void Line(std::string_view line);

  private:
    explicit ApplyLog(std::ofstream file) : file_(std::move(file)) {}
    std::mutex mutex_;
    std::ofstream file_;
};

// What the rows of one restore run share: an IP filter failure ends the run,
// and a failed transfer lets the installer try again once it is over.
struct ApplyRunState {
    std::atomic<bool> ended{false};
    std::atomic<bool> transferFailed{false};
};

struct ApplyOptions {
    bool withIpFilter = false;
    std::shared_ptr<ApplyLog> log;  // may be empty
    std::shared_ptr<ApplyRunState> run;
};

struct ApplyResult {
    RowOutcome outcome = RowOutcome::kFailed;
    // ApplyDlg keys: NoData, Fail, Success, TransferFileFail,
    // IpFilterTransferFileFail, ApplyFail, IpFilterApplyFail; empty when the
    // run ended before the row or was stopped.
    std::string statusKey;
    std::string detail;
};

// The whole sequence for one camera. set: its model's set, or none (NoData,
// the camera is not contacted). progress receives "Working", then "Success"
// once the settings were taken.
ApplyResult ApplyConfigToCamera(const ConfigCamera& camera, const LoadedSet* set,
                                const std::string& adminId, const std::string& password,
                                const ApplyOptions& options, AccessContext& context,
                                IRowProgress& progress);

// A batch job for one row, built from copies; rows run one at a time
// (BatchConcurrency::OneAtATime) at a lower priority. A row reached after
// the run ended reports nothing and ends cancelled.
BatchJob MakeApplyJob(ConfigCamera camera, std::optional<LoadedSet> set, std::string adminId,
                      std::string password, ApplyOptions options, JobAccess access,
                      std::shared_ptr<ApplyResult> result);

}  // namespace vistrel
