/*
 * Builds the camera record the backup and restore work from, out of a discovered device row, and
 * holds the input checks both run first. Each check returns an empty TextKey when the input
 * passes, or the key of the first problem found.
 */
#include "config/config_camera.h"

#include "access/camera_target.h"
#include "discovery/device_row_format.h"

namespace vistrel {

ConfigCamera ConfigCameraFrom(const DeviceRow& row) {
    return {CgiCameraFrom(row), FieldText(row.packet.info.model),
            VersionText(row.packet).substr(0, kConfigVersionLength)};
}

bool HasForbiddenPasswordCharacter(const std::string& password) {
    // Any double quote, single quote or semicolon counts. An empty password holds none and passes
    // here, so both callers test for emptiness first.
    return password.find_first_of("\"';") != std::string::npos;
}

TextKey CheckExtractionPassword(const std::string& password) {
    if (password.empty()) {
        return MessageKey("EmptyPassword");
    }
    if (HasForbiddenPasswordCharacter(password)) {
        return {"UpgradeDlg", "IncorrectString"};
    }
    return {};
}

TextKey CheckApplyCredentials(const std::string& adminId, const std::string& password) {
    if (adminId.empty()) {
        return MessageKey("EmptyAdminId");
    }
    if (password.empty()) {
        return MessageKey("AuthKeyInvalid");
    }
    if (HasForbiddenPasswordCharacter(password)) {
        return {"UpgradeDlg", "IncorrectString"};
    }
    return {};
}

}  // namespace vistrel
