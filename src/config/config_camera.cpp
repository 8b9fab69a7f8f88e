#include "config/config_camera.h"

#include "access/camera_target.h"

namespace vistrel {

ConfigCamera ConfigCameraFrom(const ServerInfo& info, const std::string& interfaceName) {
    return {CgiCameraFrom(info, interfaceName), FieldText(info.model), FieldText(info.version)};
}

ConfigCamera ConfigCameraFrom(const DeviceRow& row) {
    const ServerInfo& info = row.packet.info;
    return {CgiCameraFrom(row), FieldText(info.model), FieldText(info.version)};
}

bool HasForbiddenPasswordCharacter(const std::string& password) {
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
