#pragma once

// Saving one camera model's configuration from the first selected camera of
// that model.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "access/camera_request.h"
#include "batch/batch_job.h"
#include "config/config_camera.h"
#include "config/config_files.h"
#include "security/camera_job.h"

namespace vistrel {

inline constexpr CgiProbeParams kProbeConfigExtract{60, CgiHostRule::kAPrime,
                                                    CgiTlsChoice::kExtraction, true};

// One row per model: the index of the first camera of each model, in the
// order the models first appear.
std::vector<size_t> FirstCameraOfEachModel(std::span<const ConfigCamera> cameras);

struct ExtractionOptions {
    std::filesystem::path folder;  // the model folders go here
    bool withIpFilter = false;
};

struct ExtractionResult {
    RowOutcome outcome = RowOutcome::kFailed;
    // ExtractionDlg keys: ExtractionEnd, ExtractionFail, NotSupportTo,
    // NotSupport, NotSupportModel; empty when stopped.
    std::string statusKey;
    std::string detail;
    std::vector<std::filesystem::path> files;  // written, on success
};

// The ports, the control file and, when asked, the IP filter file of one
// camera, written as its model's set once everything was read.
ExtractionResult ExtractCameraConfig(const ConfigCamera& camera, const std::string& adminId,
                                     const std::string& password, const ExtractionOptions& options,
                                     AccessContext& context, bool ipv4Only = false);

// A batch job for one row, built from copies; it runs at a lower priority,
// reports "Working", then the result, and leaves the result in *result.
BatchJob MakeExtractionJob(ConfigCamera camera, std::string adminId, std::string password,
                           ExtractionOptions options, JobAccess access,
                           std::shared_ptr<ExtractionResult> result);

}  // namespace vistrel
