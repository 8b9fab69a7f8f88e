#pragma once

// Changing the administrator password of a camera over its web server.

#include <memory>
#include <string>

#include "access/camera_request.h"
#include "batch/batch_job.h"
#include "discovery/kdsp_packet.h"
#include "http/cgi_call.h"
#include "security/camera_job.h"
#include "security/text_key.h"

namespace vistrel {

inline constexpr CgiProbeParams kProbePasswordChange{5, CgiHostRule::kB, CgiTlsChoice::kStandard,
                                                     false};
// Read with the new password once the camera took it: an admin page that
// changes nothing and that every camera serves.
inline constexpr const char* kPasswordConfirmPath = "/admin/aindex.asp";

struct PasswordChangeEntry {
    std::string adminId;
    std::string oldPassword;
    std::string newPassword;
    std::string confirmPassword;
};

// The admin ID's characters, then the password change checks.
TextKey CheckPasswordChangeRow(const PasswordChangeEntry& entry, const ServerInfo& camera);

enum class PasswordPage {
    kRoot,         // the change page
    kDefaultRoot,  // the page a camera still on its default password redirects to
};
// The page's path; the three passwords are encoded as query values.
std::string PasswordChangePath(PasswordPage page, const PasswordChangeEntry& entry);

enum class PasswordConfirmation {
    kNotTried,      // the change failed
    kConfirmed,     // the admin page was read with the new password
    kNotConfirmed,  // the admin page gave no answer, or none that tells
    kRefused,       // the camera refused the new password
};

struct PasswordChangeResult {
    RowOutcome outcome = RowOutcome::kFailed;
    std::string statusKey;  // "OK" or "Fail"; empty when stopped
    std::string detail;
    bool oldPasswordRefused = false;  // the change page answered 401
    PasswordConfirmation confirmation = PasswordConfirmation::kNotTried;
};

// Probe, change page (and the default-password page after a 302), then the
// confirmation with the new password.
PasswordChangeResult ChangeCameraPassword(const CgiCamera& camera, const PasswordChangeEntry& entry,
                                          AccessContext& context, bool ipv4Only = false);

// A batch job for one row, built from copies. It reports "Working", then the
// result's status and detail, and leaves the whole result in *result.
BatchJob MakePasswordChangeJob(CgiCamera camera, PasswordChangeEntry entry, JobAccess access,
                               std::shared_ptr<PasswordChangeResult> result);

}  // namespace vistrel
