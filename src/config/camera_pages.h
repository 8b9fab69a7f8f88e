#pragma once

// What the configuration backup reads from a camera's pages.

#include <optional>
#include <string>
#include <string_view>

#include "config/config_record.h"

namespace vistrel {

// Firmware that keeps the saved settings pages: a first character above '3'
// and a third above '2', or a third of '2' and a fourth above '6' ("4.27", "4.3").
bool HasExtractionVersion(std::string_view version);

// Some firmware serves its control file through the page without "admin".
bool UsesPlainFileCgi(std::string_view version);

// One port's settings page. None without its module id key (an error page)
// or with a number out of range; the camera name is cut to its field.
std::optional<CamModuleInfo> ParsePortSettingsPage(std::string_view answer);
// The video format of a port's format page, 0 when absent; none when unreadable.
std::optional<int32_t> ParseVideoFormatPage(std::string_view answer);
// The model code from the server information page: characters 19 and 20 of
// SYF_STR1's value (blanks and quotes removed, cut to 33); none unless safe.
std::optional<std::string> ParseModelCode(std::string_view answer);

// The result of a file download as the extraction judges it: the file's
// bytes, or why there are none.
struct FileDownload {
    enum class Result {
        kOk,
        kNoOk,        // no "200 OK" in the status line
        kCannotOpen,  // the camera has no such file ("Can't open file")
        kBroken,      // no whole answer, over 2048 bytes, or over-long headers
    } result = Result::kBroken;
    std::string bytes;
};
// answer: the whole answer as read (headers and the decoded body); whole:
// it was read to its end within the limit.
FileDownload JudgeFileDownload(std::string_view answer, bool whole);

}  // namespace vistrel
