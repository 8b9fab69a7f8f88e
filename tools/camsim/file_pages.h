#pragma once

// The pages that work on a camera's files: download, upload, the system
// command page (which takes only the moves and the IP filter restart that a
// configuration apply sends and the upgrade's commands, and never runs a
// shell) and the control file's apply.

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
// with the size stored, unless the camera's upload fault says otherwise. A
// firmware file is only counted and hashed (StoreFirmwareUpload). The fleet's
// servers take uploads as they stream in (firmware_upload.h) instead.
CamWebAnswer FileUploadPage(const CamWebRequest& request, SimCamera& camera);
// The upload page's answer around text.
CamWebAnswer UploadAnswer(const std::string& text);
// The name a client's file is stored under: its last path element, whichever
// separator the client's system uses.
std::string UploadBaseName(const std::string& filename);
// What FileUploadPage does with a file that is no firmware.
CamWebAnswer StoreUploadedFile(const std::string& name, std::string data, SimCamera& camera);
// Runs Command when it is one of the three the apply sends, records it when
// it is one of the upgrade's; refuses any other with 400. Every command goes
// into the camera's command log.
CamWebAnswer SystemCommandCgi(const CamWebRequest& request, SimCamera& camera);
// Takes the control file of the camera's model code as applied.
CamWebAnswer ControlApplyCgi(const CamWebRequest& request, SimCamera& camera);

std::span<const ConfigPageEntry> FilePages();

}  // namespace vistrel::camsim
