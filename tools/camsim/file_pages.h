#pragma once

// The pages that work on a camera's files: download, upload, the system
// command page (which takes only the moves and the IP filter restart that a
// configuration apply sends, and never runs a shell) and the control file's
// apply.

#include <span>

#include "camera_config.h"

namespace vistrel::camsim {

inline constexpr const char* kOpenFileGetPath = "/cgi-bin/qvfileget.cgi";  // no login
inline constexpr const char* kFileGetPath = "/cgi-bin/admin/qvfileget.cgi";
inline constexpr const char* kFileUploadPath = "/goform/admin/fileUpload";
inline constexpr const char* kSystemCommandPath = "/cgi-bin/admin/qvdosyscmd.cgi";
inline constexpr const char* kControlApplyPath = "/cgi-bin/admin/qvcamctlapply.cgi";

// The bytes of file FilePath, or "Can't open file <path>".
CamWebAnswer FileGetPage(const CamWebRequest& request, SimCamera& camera);
// Stores the multipart upload's file as "/" + its base name and answers
// with the size stored, unless the camera's upload fault says otherwise.
CamWebAnswer FileUploadPage(const CamWebRequest& request, SimCamera& camera);
// Runs Command when it is one of the three the apply sends; refuses any
// other with 400. Every command goes into the camera's command log.
CamWebAnswer SystemCommandCgi(const CamWebRequest& request, SimCamera& camera);
// Takes the control file of the camera's model code as applied.
CamWebAnswer ControlApplyCgi(const CamWebRequest& request, SimCamera& camera);

std::span<const ConfigPageEntry> FilePages();

}  // namespace vistrel::camsim
