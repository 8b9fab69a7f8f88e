/*
 * Turns the raw text of a camera's pages into values the configuration backup keeps: firmware
 * version tests, a port's numeric settings, the video format, the two-character model code, and
 * the verdict on a file download. Each page parser first compacts the answer, then looks fields up
 * as KEY=value through ValueOf, so the same blank and quote rules hold for every field. A parser
 * returns none rather than partial data when a required key is missing or a number does not fit.
 */
#include "config/camera_pages.h"

#include <array>
#include <cstdio>
#include <limits>

#include "config/safe_name.h"
#include "platform/number_text.h"

namespace vistrel {

namespace {

constexpr std::string_view kModuleIdKey = "QVMODID=";
// SYF_STR1's value is cut to 33 characters and the model code is read from its 0-based offsets 19
// and 20, so a value shorter than 21 characters has no code.
constexpr size_t kModelCodeText = 33;
constexpr size_t kModelCodeAt = 19;
// Only the first 60 characters are searched for "200 OK", so a match in the body cannot pass as
// the status.
constexpr size_t kStatusWindow = 60;
constexpr size_t kMaxHeaderBytes = 2048;

// The page as the parser reads it: double tabs and blanks removed.
std::string Compact(std::string_view answer) {
    std::string text;
    text.reserve(answer.size());
    // Example: "A\t\tB C\tD" compacts to "ABC\tD": blanks go, a tab pair goes, and a single tab
    // stays.
    for (size_t i = 0; i < answer.size(); ++i) {
        if (answer[i] == ' ') {
            continue;
        }
        if (answer[i] == '\t' && i + 1 < answer.size() && answer[i + 1] == '\t') {
            ++i;
            continue;
        }
        text += answer[i];
    }
    return text;
}

// The text between key and the next ';' (or the end), without double quotes.
std::optional<std::string> ValueOf(std::string_view text, std::string_view key) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t start = at + key.size();
    const size_t end = text.find(';', start);
    std::string value;
    for (const char c : text.substr(start, end == std::string_view::npos ? end : end - start)) {
        if (c != '"') {
            value += c;
        }
    }
    return value;
}

// A number field: 0 when the key is missing, none when the value is no int32.
bool ReadNumber(std::string_view text, std::string_view key, int32_t& out) {
    const auto value = ValueOf(text, key);
    if (!value) {
        out = 0;
        return true;
    }
    std::string_view digits = *value;
    const auto blank = std::string_view("\t\r\n");
    // Tabs and line ends around the digits are trimmed; blanks are already gone because callers
    // pass compacted text.
    digits.remove_prefix(std::min(digits.find_first_not_of(blank), digits.size()));
    digits = digits.substr(0, digits.find_last_not_of(blank) + 1);
    const auto number = ParseInteger(digits, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
    if (!number) {
        return false;
    }
    out = static_cast<int32_t>(*number);
    return true;
}

bool HasCodeVersion(std::string_view version, int highest, int lowest) {
    // Tries each version from highest down in hundredths: for 430 to 427 it looks for "4.30",
    // "4.29", "4.28" and "4.27" anywhere in the text.
    for (int hundredths = highest; hundredths >= lowest; --hundredths) {
        std::array<char, 16> number{};
        std::snprintf(number.data(), number.size(), "%1.2f", hundredths / 100.0);
        if (version.find(number.data()) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool HasExtractionVersion(std::string_view version) {
    if (version.size() < 3 || version[0] <= '3') {
        return false;
    }
    // This compares single characters, not numbers. A first character of '3' or below fails, so
    // "3.99" is refused, and "4.26" fails because its fourth character is not above '6'.
    return version[2] > '2' || (version[2] == '2' && version.size() >= 4 && version[3] > '6');
}

bool UsesPlainFileCgi(std::string_view version) {
    const size_t ds = version.find("ds");
    // A "ds" or "rg" at the very start does not count; "ds" firmware needs 4.27 to 4.30, and "rg"
    // firmware needs 4.26 to 4.30.
    if (ds != std::string_view::npos && ds > 0) {
        return HasCodeVersion(version, 430, 427);
    }
    const size_t rg = version.find("rg");
    return rg != std::string_view::npos && rg > 0 && HasCodeVersion(version, 430, 426);
}

std::optional<CamModuleInfo> ParsePortSettingsPage(std::string_view answer) {
    const std::string compact = Compact(answer);
    const size_t at = compact.find(kModuleIdKey);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Keys are read from the module id onward, so earlier text on the page cannot supply a field.
    const std::string_view text = std::string_view(compact).substr(at);
    CamModuleInfo module;
    const std::array<std::pair<std::string_view, int32_t CamModuleInfo::*>, 12> numbers{{
        {"QVMODID=", &CamModuleInfo::moduleId},
        {"PORTID=", &CamModuleInfo::portId},
        {"AUDIOINSTALLED=", &CamModuleInfo::audioInstalled},
        {"QUALITY=", &CamModuleInfo::quality},
        {"IMGSIZE=", &CamModuleInfo::imgSize},
        {"FRAMERATE=", &CamModuleInfo::frameRate},
        {"OSDTIMESTAMP=", &CamModuleInfo::osdTimeStamp},
        {"MDENABLE=", &CamModuleInfo::mdEnable},
        {"MDSENS=", &CamModuleInfo::mdSens},
        {"CODECTYPE=", &CamModuleInfo::codecType},
        {"GOPVALUE=", &CamModuleInfo::gopValue},
        {"CBRVALUE=", &CamModuleInfo::cbrValue},
    }};
    // Every field must read, or the whole module is refused; absent keys still give 0.
    for (const auto& [key, field] : numbers) {
        if (!ReadNumber(text, key, module.*field)) {
            return std::nullopt;
        }
    }
    module.cameraName = ValueOf(text, "CAMNAME=").value_or("").substr(0, kMaxCameraNameLength);
    return module;
}

std::optional<int32_t> ParseVideoFormatPage(std::string_view answer) {
    int32_t format = 0;
    if (!ReadNumber(Compact(answer), "VIDEO_FORMAT_CFG=", format)) {
        return std::nullopt;
    }
    return format;
}

std::optional<std::string> ParseModelCode(std::string_view answer) {
    const auto value = ValueOf(Compact(answer), "SYF_STR1=");
    if (!value) {
        return std::nullopt;
    }
    const std::string text = value->substr(0, kModelCodeText);
    if (text.size() < kModelCodeAt + 2) {
        return std::nullopt;
    }
    std::string code = text.substr(kModelCodeAt, 2);
    if (!IsSafeModelCode(code)) {
        return std::nullopt;
    }
    return code;
}

FileDownload JudgeFileDownload(std::string_view answer, bool whole) {
    FileDownload download;
    const size_t ok = answer.substr(0, kStatusWindow).find("200 OK");
    // A match at offset 0 also counts as no OK.
    if (ok == std::string_view::npos || ok == 0) {
        download.result = FileDownload::Result::kNoOk;
        return download;
    }
    if (answer.find("Can't open file") != std::string_view::npos) {
        download.result = FileDownload::Result::kCannotOpen;
        return download;
    }
    const size_t headerEnd = answer.find("\r\n\r\n");
    // An unfinished read, no blank line ending the headers, or headers past 2048 bytes leave the
    // default kBroken.
    if (!whole || headerEnd == std::string_view::npos || headerEnd + 4 > kMaxHeaderBytes) {
        return download;
    }
    const std::string_view body = answer.substr(headerEnd + 4);
    if (body.size() > kMaxControlFileSize) {
        return download;
    }
    download.result = FileDownload::Result::kOk;
    download.bytes = std::string(body);
    return download;
}

}  // namespace vistrel
