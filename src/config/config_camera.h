#pragma once

// What the configuration features need of a camera's search record.

#include <string>

#include "discovery/device_list.h"
#include "http/cgi_call.h"
#include "security/text_key.h"

namespace vistrel {

struct ConfigCamera {
    CgiCamera cgi;
    std::string model;
    std::string version;
};
inline constexpr size_t kConfigVersionLength = 15;

// The version is the list's version text, cut to 15 characters, as the
// firmware rules read it.
ConfigCamera ConfigCameraFrom(const DeviceRow& row);

// The passwords the backup and restore send inside their pages' texts must
// not hold quotes or ';'.
bool HasForbiddenPasswordCharacter(const std::string& password);

// Checks made before the backup asks for a folder: EmptyPassword, then
// IncorrectString.
TextKey CheckExtractionPassword(const std::string& password);
// Checks made before the restore asks for a folder: EmptyAdminId,
// AuthKeyInvalid, then IncorrectString.
TextKey CheckApplyCredentials(const std::string& adminId, const std::string& password);

}  // namespace vistrel
