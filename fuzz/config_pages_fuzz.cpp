// The configuration backup's page readers and the saved header's reader: any
// camera on the segment, and any file in a chosen folder, can feed them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/camera_pages.h"
#include "config/config_apply.h"
#include "config/config_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto module = vistrel::ParsePortSettingsPage(text)) {
        if (module->cameraName.size() > vistrel::kMaxCameraNameLength) {
            __builtin_trap();
        }
    }
    vistrel::ParseVideoFormatPage(text);
    vistrel::ParseModelCode(text);
    vistrel::UploadedFileSize(text);
    const auto download = vistrel::JudgeFileDownload(text, true);
    if (download.bytes.size() > vistrel::kMaxControlFileSize) {
        __builtin_trap();
    }
    if (const auto header = vistrel::DecodeCamCtlHeader(std::span(text.data(), text.size()))) {
        // What was read is written back to bytes that read the same.
        const auto bytes = vistrel::EncodeCamCtlHeader(*header);
        if (vistrel::DecodeCamCtlHeader(bytes) != header) {
            __builtin_trap();
        }
    }
    return 0;
}
