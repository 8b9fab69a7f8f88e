#pragma once

// Sending one request, typed by the installer, to every selected camera.

#include <memory>
#include <string>
#include <string_view>

#include "access/camera_request.h"
#include "batch/batch_job.h"
#include "discovery/kdsp_packet.h"
#include "security/camera_job.h"
#include "security/text_key.h"

namespace vistrel {

inline constexpr CgiProbeParams kProbeCustomCgi{5, CgiHostRule::kA, CgiTlsChoice::kStandard, false};
inline constexpr size_t kMaxCustomCgiLength = 1023;

// The request text before anything is sent: not empty, at most 1023
// characters, no control characters (a pasted line end would add header
// lines). Blanks and '%' stay as typed.
TextKey CheckCustomCgiText(std::string_view text);

// One row's checks, in order: the admin ID's characters, an empty password,
// the password's characters, and the policy on a secured camera.
TextKey CheckCustomCgiRow(const std::string& adminId, const std::string& password,
                          const ServerInfo& camera);

struct CustomCgiResult {
    RowOutcome outcome = RowOutcome::kFailed;
    std::string statusKey;  // SendCgiDlg "OK" or "Fail"; empty when stopped
    std::string detail;
    int status = 0;  // the answer's status code, 0 when none
};

// The probe, then the request as typed; 200 and 204 are OK.
CustomCgiResult SendCustomCgi(const CgiCamera& camera, const std::string& adminId,
                              const std::string& password, const std::string& path,
                              AccessContext& context, bool ipv4Only = false);

BatchJob MakeCustomCgiJob(CgiCamera camera, std::string adminId, std::string password,
                          std::string path, JobAccess access,
                          std::shared_ptr<CustomCgiResult> result);

}  // namespace vistrel
