#pragma once

// The saved configuration of one camera model: the header file's layout and
// the values it carries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vistrel {

inline constexpr size_t kModuleRecordSize = 100;
inline constexpr size_t kHeaderFileSize = 444;
inline constexpr size_t kMaxControlFileSize = 2048;
inline constexpr size_t kMaxModules = 4;
// The camera name field holds 47 bytes and a terminator.
inline constexpr size_t kMaxCameraNameLength = 47;

// One camera port's settings (a 100-byte record in the header file).
struct CamModuleInfo {
    int32_t moduleId = 0;
    int32_t portId = 0;
    std::string cameraName;
    int32_t audioInstalled = 0;
    int32_t quality = 0;
    int32_t imgSize = 0;
    int32_t frameRate = 0;
    int32_t osdTimeStamp = 0;
    int32_t mdEnable = 0;
    int32_t mdSens = 0;
    int32_t codecType = 0;
    int32_t gopValue = 0;
    int32_t cbrValue = 0;
    int32_t videoFormat = 0;
    bool operator==(const CamModuleInfo&) const = default;
};

struct CamCtlHeader {
    std::string model;
    std::vector<CamModuleInfo> modules;  // 1 to 4
    std::string modelCode;               // two characters
    int32_t controlFileSize = 0;
    bool operator==(const CamCtlHeader&) const = default;
};

// The 444 bytes of the header file, little-endian, unused bytes zero. The
// texts must fit their fields (checked by the callers' safe-name rules).
std::array<char, kHeaderFileSize> EncodeCamCtlHeader(const CamCtlHeader& header);

// A header file's contents, or none unless it is exactly 444 bytes with a
// terminated safe model text, 1 to 4 modules, a control file size of 0 to
// 2048 and a valid model code.
std::optional<CamCtlHeader> DecodeCamCtlHeader(std::span<const char> bytes);

}  // namespace vistrel
